/*
 * Static helpers for the per-movie alignment file. ReadLines splits raw text into exactly kLines
 * strings, and ParseInteger and ParseFloat accept a line only when all of it is a valid number.
 * Format and FormatFloat build the text that Write stores. DecimalSeparator is asked of the system
 * on each call and serves both the float parser and the formatter.
 */
#include "mediacenter/AlignmentFile.h"

#include <windows.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "mediacenter/HalvsUtils.h"

namespace {

// An alignment file is eight short lines; anything past this is not read.
constexpr DWORD kMaxReadBytes = 64 * 1024;

std::string Trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    // Any byte up to space, control characters included, counts as blank; the unsigned cast keeps
    // bytes above 127 from counting.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

std::string SystemMessage(DWORD code)
{
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string s = text ? Trimmed(text) : std::string();
    LocalFree(text);
    // The system's text ends with CR LF, which is trimmed here; when no text is found, the code is
    // given as "error N".
    return s.empty() ? "error " + std::to_string(code) : s;
}

}  // namespace

std::string TAlignmentFile::Find(const std::string &movie)
{
    const std::string candidates[] = {ChangeFileExt(movie, ".lic"), ChangeFileExt(movie, ".txt"),
                                      ChangeFileExt(movie, ".lic") + ".txt"};
    for (const std::string &c : candidates)
        if (FileExists(c))
            return c;
    return std::string();
}

std::string TAlignmentFile::SaveName(const std::string &movie) { return ChangeFileExt(movie, ".lic"); }

bool TAlignmentFile::ReadLines(const std::string &path, std::vector<std::string> &lines)
{
    // The lines are filled first, so a caller gets eight empty strings even when opening or
    // reading fails.
    lines.assign(kLines, std::string());
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    std::string text(kMaxReadBytes, '\0');
    DWORD got = 0;
    // There is one read of at most kMaxReadBytes; anything past it is ignored.
    const BOOL ok = ReadFile(f, &text[0], kMaxReadBytes, &got, nullptr);
    CloseHandle(f);
    if (!ok)
        return false;
    text.resize(got);
    size_t line = 0;
    for (size_t i = 0; i < text.size() && line < kLines; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR followed by LF is one break, so "1" CR LF CR LF "2" gives the lines "1", "" and
            // "2"; reading stops once kLines breaks are seen.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            ++line;
        } else {
            lines[line] += c;
        }
    }
    return true;
}

bool TAlignmentFile::ParseInteger(const std::string &text, long &value)
{
    const std::string t = Trimmed(text);
    // An embedded NUL is refused because c_str would stop at it and strtoll would accept only the
    // part before it.
    if (t.empty() || t.find('\0') != std::string::npos)
        return false;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // All of the text must be used and must fit a signed 32-bit value: " 42 " gives 42, while "4x"
    // and "3000000000" are refused.
    if (errno || *end || v < -2147483647LL - 1 || v > 2147483647LL)
        return false;
    value = static_cast<long>(v);
    return true;
}

bool TAlignmentFile::ParseFloat(const std::string &text, double &value)
{
    std::string t = Trimmed(text);
    if (t.empty() || t.find('\0') != std::string::npos)
        return false;
    const char user = DecimalSeparator();
    int separators = 0;
    for (char &c : t)
        if (c == user || c == ',' || c == '.') {
            // Every kind of separator becomes '.', which strtod reads in the C locale: "1,5"
            // becomes "1.5", while "1.234,5" holds two separators and is refused below.
            c = '.';
            ++separators;
        }
    // strtod reads hexadecimal, "inf" and "nan" too; a number here is digits,
    // one separator, a sign and an exponent.
    for (char c : t)
        if (!(c >= '0' && c <= '9') && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E')
            return false;
    if (separators > 1)
        return false;
    char *end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // This refuses text that strtod leaves unread, text with no number at all such as "+", and
    // overflow such as "1e999", which comes back infinite.
    if (*end || end == t.c_str() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

std::string TAlignmentFile::FormatFloat(double value)
{
    char buffer[64];
    // %.15g writes '.' under the C locale, and it is swapped for the user's separator: 0.1 is
    // written "0,1" where that separator is a comma.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string s = buffer;
    const char user = DecimalSeparator();
    for (char &c : s)
        if (c == '.')
            c = user;
    return s;
}

std::string TAlignmentFile::Format(long splitter, double cross, double vertical, double theta, long flipped)
{
    const std::string lines[kLines] = {
        "",  std::to_string(splitter), FormatFloat(cross),     FormatFloat(vertical), "0",
        "0", FormatFloat(theta),       std::to_string(flipped)};
    std::string text;
    for (const std::string &l : lines)
        text += l + "\r\n";
    return text;
}

void TAlignmentFile::Write(const std::string &path, const std::string &text)
{
    // Written beside it under another name and then put in its place, so
    // that the file is never there half written: a reader (another program,
    // the next open) sees the old alignment or the whole new one.
    const std::string temporary = path + ".new";
    HANDLE f = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        throw std::runtime_error("Cannot create file \"" + path + "\". " + SystemMessage(GetLastError()));
    DWORD written = 0;
    BOOL ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // The error is taken before CloseHandle can change it.
    DWORD error = GetLastError();
    CloseHandle(f);
    // A short write counts as a failure, and the temporary file is deleted on any failure.
    if (ok && written == text.size()) {
        ok = MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        error = GetLastError();
    } else {
        ok = FALSE;
    }
    if (!ok) {
        DeleteFileA(temporary.c_str());
        throw std::runtime_error("Cannot write file \"" + path + "\". " + SystemMessage(error));
    }
}

// The C runtime's locale is not the user's: ask the system.
char TAlignmentFile::DecimalSeparator()
{
    char sep[8] = {};
    // The returned count includes the terminating NUL, so more than 1 means a character was
    // written; otherwise '.' is used.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, sizeof sep) > 1 && sep[0])
        return sep[0];
    return '.';
}
