// The tools hold names as UTF-8 text and print them so: wide arguments and
// the system's wide answers are turned into UTF-8, and UTF-8 into the wide
// text the system's calls take, so that any name the system can hold passes.
#pragma once
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace jovtools {

inline std::string Utf8(const wchar_t *w)
{
    const int n = w ? WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr) : 0;
    if (n <= 1)
        return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n) - 1);
    return s;
}

inline std::wstring WideOfUtf8(const std::string &s)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// A console shows what is printed as UTF-8 while the tool runs; its code
// page is put back afterwards. Pipes and files get the bytes as they are.
class Utf8Console {
public:
    Utf8Console() : m_old(GetConsoleOutputCP())
    {
        if (m_old)
            SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console()
    {
        if (m_old)
            SetConsoleOutputCP(m_old);
    }
    Utf8Console(const Utf8Console &) = delete;
    Utf8Console &operator=(const Utf8Console &) = delete;

private:
    UINT m_old;
};

// Prints UTF-8 text to a standard handle with the system's own call: a
// console shows it in its code page (UTF-8 while a Utf8Console lives; the C
// library's printf would read the bytes in the ANSI code page), pipes and
// files get the bytes as they are.
inline void VPrint(DWORD standardHandle, const char *format, va_list args)
{
    va_list again;
    va_copy(again, args);
    char small[1024];
    const int n = vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= static_cast<int>(sizeof small)) {
        text.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    } else if (n > 0) {
        text.assign(small, static_cast<size_t>(n));
    }
    va_end(again);
    DWORD wrote = 0;
    if (!text.empty())
        WriteFile(GetStdHandle(standardHandle), text.data(), static_cast<DWORD>(text.size()), &wrote,
                  nullptr);
}

inline void PrintOut(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    VPrint(STD_OUTPUT_HANDLE, format, args);
    va_end(args);
}

inline void PrintErr(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    VPrint(STD_ERROR_HANDLE, format, args);
    va_end(args);
}

}  // namespace jovtools
