// Opening media, ".jov" playlists and per-movie alignment files. Every
// open goes through OpenMediaFile; files the user names are outside input:
// a missing, unreadable or malformed one never stops the program, and a
// message shows only where the program has one to give.
#include "mediacenter/MoviePlayerForm.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "mediacenter/AlignmentFile.h"
#include "mediacenter/CursorHolder.h"
#include "mediacenter/GetURLForm.h"
#include "mediacenter/HalvsUtils.h"

namespace {

using F = TfrmMoviePlayer;

// The control's answer for a playlist that holds a URL it may not open.
constexpr long kAccessDenied = static_cast<long>(0x80070005);
// The control's answer for a movie it did not try because earlier opens are
// still stuck in the system's decoder or waiting for their server: none
// opens until the program restarts.
constexpr long kEarlierOpensStuck = static_cast<long>(0x8007009B);
constexpr char kEarlierOpensStuckText[] =
    "This movie was not opened: earlier movies that were opened have not come back from the system's "
    "decoder or their server, and until they do no other movie can be opened. Restart the program to "
    "open movies again.";
// A playlist larger than this is not a list of paths.
constexpr DWORD kMaxPlaylistBytes = 16 * 1024 * 1024;
// Entries past this many are not read: nobody plays more, and each entry
// costs file look-ups on the window's thread when it comes to play.
constexpr size_t kMaxPlaylistEntries = 10000;

bool IsUrl(const std::string &name) { return name.find("://") != std::string::npos; }

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool IsPlaylistName(const std::string &name) { return Lower(ExtractFileExt(name)) == ".jov"; }

// Blanks and control characters around a line go.
std::string TrimLine(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

// A playlist line as the program's own (UTF-8) text. Playlists written
// before the program ran in UTF-8 hold names in the user's ANSI code page:
// a line that is no valid UTF-8 is read in that code page instead. (A
// process in another code page reads every line as it always did.)
std::string PlaylistLineText(const std::string &line)
{
    if (line.empty() || GetACP() != CP_UTF8 ||
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(), static_cast<int>(line.size()), nullptr,
                            0) > 0)
        return line;
    UINT codePage = CP_ACP;
    WCHAR number[8] = L"";
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, number, 8) > 0 && _wtoi(number) > 0)
        codePage = static_cast<UINT>(_wtoi(number));
    const int n = MultiByteToWideChar(codePage, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    if (n <= 0)
        return line;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, line.data(), static_cast<int>(line.size()), &wide[0], n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    if (m <= 0)
        return line;
    std::string out(static_cast<size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
    return out;
}

// An entry longer than this is no path (Windows takes 32,767 UTF-16 units,
// at most three UTF-8 bytes each): it is left out, not kept.
constexpr size_t kMaxPlaylistEntryBytes = 3 * 32767;

// A playlist's entries: each line trimmed, blank lines and URLs left out, at
// most kMaxPlaylistEntries kept. The file is read a piece at a time and
// reading stops at the cap, so what is held stays bounded by the cap, not by
// what the file holds. A UTF-8 byte-order mark before the first line is no
// part of its entry.
bool ReadPlaylistEntries(const std::string &path, std::vector<std::string> &entries)
{
    entries.clear();
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(f, &size) || size.QuadPart > kMaxPlaylistBytes) {
        CloseHandle(f);
        return false;
    }
    std::string line;
    bool tooLong = false;
    // A line ends at CR or LF; the empty line between the two of a CRLF is
    // left out like any blank one.
    auto endLine = [&] {
        std::string item = tooLong ? std::string() : PlaylistLineText(TrimLine(line));
        if (!item.empty() && !IsUrl(item))
            entries.push_back(std::move(item));
        line.clear();
        tooLong = false;
    };
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    std::vector<char> chunk(64 * 1024);
    bool ok = true, first = true;
    while (entries.size() < kMaxPlaylistEntries) {
        DWORD got = 0;
        if (!ReadFile(f, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) {
            endLine();
            break;
        }
        DWORD i = 0;
        if (first && got >= 3 && memcmp(chunk.data(), kByteOrderMark, 3) == 0)
            i = 3;
        first = false;
        for (; i < got && entries.size() < kMaxPlaylistEntries; ++i) {
            const char c = chunk[i];
            if (c == '\r' || c == '\n')
                endLine();
            else if (line.size() < kMaxPlaylistEntryBytes)
                line += c;
            else
                tooLong = true;
        }
    }
    CloseHandle(f);
    return ok;
}

// Runs one step of applying an alignment; false when the control raised an
// error for it.
template <class Fn> bool Applied(Fn fn)
{
    try {
        fn();
        return true;
    } catch (const EOleException &) {
        return false;
    }
}

// Sets one value of an alignment file; a line that is not a number, and a
// number the control does not take (it keeps its old value without a word
// for one out of its range), fall back to 0 alone.
template <class T, class Set, class Get> void ApplyOrZero(bool parsed, T value, Set set, Get get)
{
    if (parsed && Applied([&] { set(value); })) {
        bool taken = false;
        if (Applied([&] { taken = get() == value; }) && taken)
            return;
    }
    Applied([&] { set(T(0)); });
}

}  // namespace

bool F::HasAlignment(const std::string &movie) { return !TAlignmentFile::Find(movie).empty(); }

void F::ResetAlignment()
{
    player->SetVerticalCorrection(0);
    player->SetThetaCorrection(0);
    player->SetCrossCorrection(0);
}

void F::ApplyAlignment(const std::string &movie)
{
    const std::string file = TAlignmentFile::Find(movie);
    std::vector<std::string> lines;
    if (file.empty() || !TAlignmentFile::ReadLines(file, lines)) {
        ResetAlignment();
        return;
    }
    TJovMediaPlayerX *p = player;
    long splitter = 0;
    const bool hasSplitter = TAlignmentFile::ParseInteger(lines[1], splitter);
    ApplyOrZero(
        hasSplitter, splitter, [p](long v) { p->SetSplitter(v); }, [p] { return p->Splitter(); });
    auto correction = [&](const std::string &line, void (TJovMediaPlayerX::*set)(double),
                          double (TJovMediaPlayerX::*get)()) {
        double v = 0.0;
        const bool parsed = TAlignmentFile::ParseFloat(line, v);
        ApplyOrZero(
            parsed, v, [&](double x) { (p->*set)(x); }, [&] { return (p->*get)(); });
    };
    correction(lines[3], &TJovMediaPlayerX::SetVerticalCorrection, &TJovMediaPlayerX::VerticalCorrection);
    correction(lines[2], &TJovMediaPlayerX::SetCrossCorrection, &TJovMediaPlayerX::CrossCorrection);
    correction(lines[6], &TJovMediaPlayerX::SetThetaCorrection, &TJovMediaPlayerX::ThetaCorrection);
    long flipped = 0;
    if (TAlignmentFile::ParseInteger(lines[7], flipped) && flipped >= -32768 && flipped <= 32767)
        Applied([&] { player->SetFlipped(static_cast<short>(flipped)); });
}

bool F::OpenMediaFile(const std::string &name)
{
    player->Close();
    CurrentFileName.clear();
    TCursorHolder hourglass;
    if (IsUrl(name) || FileExists(name)) {
        // The movie's own alignment file is applied once the movie is open, so
        // that it wins over the layout the control falls back to for a movie
        // without stereo metadata (and over the movie's own metadata: the
        // user saved it for this movie).
        const bool aligned = HasAlignment(name);
        if (!aligned)
            ResetAlignment();
        // An exception from opening a file carries the control's answer; one
        // from a URL is a failure with nothing more to say.
        const bool url = IsUrl(name);
        long result = -1;
        try {
            result = url ? player->OpenURL(name) : player->OpenFile(name);
        } catch (const EOleException &e) {
            if (!url)
                result = e.Result;
        }
        if (result == 0) {
            CurrentFileName = name;
            if (aligned)
                ApplyAlignment(name);
        } else if (!url && result == kAccessDenied) {
            SystemDialogs().MessageBox(
                Handle(),
                "The playlist file contained a URL and you are not authorized to open URL media files.",
                Application().Title, MB_OK | MB_ICONERROR);
        } else if (result == kEarlierOpensStuck) {
            SystemDialogs().MessageBox(Handle(), kEarlierOpensStuckText, Application().Title,
                                       MB_OK | MB_ICONERROR);
        }
    }
    return player->IsStopEnabled() > 0;
}

// Entries are read as they stand (URLs are not played from a playlist) and
// looked for only when they come to play, as given or in the playlist's own
// folder; one found in neither place is dropped then.
void F::OpenPlaylist(const std::string &path)
{
    PlaylistFileName.clear();
    if (!ReadPlaylistEntries(path, Playlist)) {
        Playlist.clear();
        PlaylistActive = false;
        return;
    }
    PlaylistActive = !Playlist.empty();
    if (!PlaylistActive)
        return;
    PlaylistFileName = path;
    PlaylistIndex = 0;
    PlayPlaylistItem();
    if (Playlist.empty()) {
        PlaylistActive = false;
        PlaylistFileName.clear();
    }
}

bool F::PlayPlaylistItem()
{
    while (PlaylistIndex >= 0 && PlaylistIndex < static_cast<int>(Playlist.size())) {
        std::string item = Playlist[static_cast<size_t>(PlaylistIndex)];
        if (!FileExists(item))
            item = ExtractFilePath(PlaylistFileName) + item;
        if (FileExists(item))
            return OpenMediaFile(item);
        Playlist.erase(Playlist.begin() + PlaylistIndex);
        if (Looping && PlaylistIndex >= static_cast<int>(Playlist.size()))
            PlaylistIndex = 0;
    }
    return false;
}

void F::NextPlaylistItem()
{
    ++PlaylistIndex;
    if (Looping && !Playlist.empty())
        PlaylistIndex %= static_cast<int>(Playlist.size());
}

void F::SaveAlignment()
{
    if (!FileExists(CurrentFileName))
        return;
    const long splitter = player->Splitter();
    const double vertical = player->VerticalCorrection();
    const double cross = player->CrossCorrection();
    const double rotation = player->ThetaCorrection();
    const long flipped = player->Flipped();
    TAlignmentFile::Write(TAlignmentFile::SaveName(CurrentFileName),
                          TAlignmentFile::Format(splitter, cross, vertical, rotation, flipped));
}

void F::actOpenExecute(CComponent *)
{
    TFileDialogOptions options;
    if (!SystemDialogs().OpenFileDialog(Handle(), options))
        return;
    if (IsPlaylistName(options.fileName)) {
        OpenPlaylist(options.fileName);
    } else {
        PlaylistActive = false;
        OpenMediaFile(options.fileName);
    }
}

void F::actOpenURLExecute(CComponent *)
{
    PlaylistActive = false;
    const std::string url = TfrmGetURL::GetURL(this);
    if (url.empty())
        return;
    if (IsPlaylistName(url))
        OpenPlaylist(url);
    else
        OpenMediaFile(url);
}
