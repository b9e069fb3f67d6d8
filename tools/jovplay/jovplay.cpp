// jovplay: plays a stereo movie through the stereo renderer filter in a window
// and saves what the window showed at the end as a PNG.
//
//   jovplay --file movie.avi [--layout HLR] [--mode AnaglyphRedCyan]
//           [--library GDI] [--out shot.png] [--timeout 120] [--wait 60]
//           [--size WxH] [--position X,Y] [--name NAME] [--out-name NAME]
//                                                   (jovplay --help says more)
//
// The window's client area is the size at which the output mode shows the
// video unscaled (or --size); a picture as wide or as high as the screen is
// shown in a window without a frame, and only one larger than the screen is
// scaled down. At the end of the stream (or at the time
// limit, which the output says) the last frame is repainted, and the
// picture is saved only once the renderer has counted that draw: a window
// that never showed its frame is an error, never a saved picture. The
// picture replaces an older file only once it is whole.
//
// Arguments arrive wide (wmain), so that any file name the system can hold
// plays; what it prints is UTF-8, file names included.
#include "tools/MovieFileKind.h"
#include "tools/jovplay/PlaybackGraph.h"
#include "tools/PictureFile.h"
#include "tools/Utf8Text.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/factory/OutputModeTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using jovtools::Utf8;

struct Named {
    const char *name;
    int index;
};

const Named kLayouts[] = {
    {"VHalfRL", StereoLayout_VHalfRL},   {"VRL", StereoLayout_VRL},
    {"HRL", StereoLayout_HRL},           {"MonoLeft", StereoLayout_MonoLeft},
    {"HHalfRL", StereoLayout_HHalfRL},   {"Interlaced", StereoLayout_Interlaced},
    {"TriDefBB", StereoLayout_TriDefBB}, {"HLR", StereoLayout_HLR},
    {"HHalfLR", StereoLayout_HHalfLR},   {"VLR", StereoLayout_VLR},
    {"VHalfLR", StereoLayout_VHalfLR},
};

// Every output mode with a Renderer index, by the output-mode table's names.
constexpr size_t CountIndexedModes()
{
    size_t n = 0;
    for (const OutputModeRow &row : kOutputModes)
        n += row.index != kNoIndex ? 1 : 0;
    return n;
}

struct IndexedModes {
    Named names[CountIndexedModes()];
};

constexpr IndexedModes MakeIndexedModes()
{
    IndexedModes m{};
    size_t n = 0;
    for (const OutputModeRow &row : kOutputModes) {
        if (row.index != kNoIndex)
            m.names[n++] = {row.name, row.index};
    }
    return m;
}

constexpr IndexedModes kIndexedModes = MakeIndexedModes();
constexpr const Named (&kModes)[CountIndexedModes()] = kIndexedModes.names;

const Named kLibraries[] = {
    {"GDI", DrawLibrary_GDI},         {"DrawDib", DrawLibrary_DrawDib}, {"GDI+", DrawLibrary_GdiPlus},
    {"GdiPlus", DrawLibrary_GdiPlus}, {"OpenGL", DrawLibrary_OpenGL},   {"Direct3D", DrawLibrary_Direct3D},
};

// The index of a name of the table, or of a number that `valid` accepts; -1
// for anything else.
template <size_t N, class Valid> int Lookup(const Named (&table)[N], const char *text, Valid valid)
{
    for (const Named &n : table) {
        if (_stricmp(n.name, text) == 0)
            return n.index;
    }
    char *end = nullptr;
    const long v = strtol(text, &end, 10);
    if (end == text || *end != 0 || v < 0 || v > 0xFFFF || !valid(static_cast<int>(v)))
        return -1;
    return static_cast<int>(v);
}

template <size_t N> std::string NameList(const Named (&table)[N], bool withIndex)
{
    std::string list;
    for (const Named &n : table) {
        if (!list.empty())
            list += ", ";
        list += n.name;
        if (withIndex)
            list += " (" + std::to_string(n.index) + ")";
    }
    return list;
}

template <size_t N>
int Refuse(const char *option, const std::string &value, const Named (&table)[N], bool withIndex)
{
    jovtools::PrintErr("jovplay: unknown %s \"%s\"; valid: %s%s\n", option, value.c_str(),
                       NameList(table, withIndex).c_str(), withIndex ? "" : ", or an index");
    return 2;
}

const char kHelp[] = "usage: jovplay --file MOVIE [options]\n"
                     "Plays MOVIE through the stereo renderer filter in a window and saves what\n"
                     "the window showed at the end as a PNG.\n"
                     "\n"
                     "  --file MOVIE       the movie to play (required)\n"
                     "  --layout NAME      input layout, by name or index (default HLR): HLR, HRL,\n"
                     "                     HHalfLR, HHalfRL, VLR, VRL, VHalfLR, VHalfRL, MonoLeft,\n"
                     "                     Interlaced, TriDefBB\n"
                     "  --mode NAME        output mode, by name or index (default AnaglyphRedCyan):\n"
                     "                     RowInterlaced, ColumnInterlaced, HLR, VLR, MonoLeft,\n"
                     "                     AnaglyphRedCyan, ... (a wrong name lists them all)\n"
                     "  --library NAME     drawing library, by name or number (default GDI):\n"
                     "                     GDI (0), DrawDib (1), GDI+ (2), OpenGL (3), Direct3D (5)\n"
                     "  --out FILE.png     where to save the picture, as PNG (.png) or JPEG (.jpg)\n"
                     "                     (default shot.png)\n"
                     "  --timeout SECONDS  the longest the movie plays (default 120); a longer movie's\n"
                     "                     picture is taken there and the output says how far in;\n"
                     "                     0 plays it to its end\n"
                     "  --wait SECONDS     the longest wait with no sign of progress: for the decoder\n"
                     "                     to answer, for the next frame, for the window's draw\n"
                     "                     (default 60; 0 waits without limit)\n"
                     "  --size WxH         the window's client size, each side 1 to 16384 pixels\n"
                     "                     (default: the video unscaled, scaled down to fit the\n"
                     "                     screen when it is larger)\n"
                     "  --position X,Y     the window's place on the screen (default 0,0)\n"
                     "  --name NAME        how messages name the movie (default: as --file names\n"
                     "                     it); the commands they give are written for a POSIX\n"
                     "                     shell, so a script passes the name its user gave\n"
                     "  --out-name NAME    how messages name the picture (default: as --out names\n"
                     "                     it); a script passes the path its user can open\n"
                     "  --help             this text\n"
                     "\n"
                     "Exit code: 0 when the picture was saved; 1 when the movie could not be\n"
                     "played, stopped making progress, or the window never showed its last\n"
                     "frame; 2 for wrong arguments.\n";

// One line that says what is wrong, and where the options are listed.
int Usage(const std::string &why)
{
    jovtools::PrintErr("jovplay: %s\nusage: jovplay --file MOVIE [options] (jovplay --help lists them)\n",
                       why.c_str());
    return 2;
}

struct Explained {
    HRESULT hr;
    const char *words;
};

// Words for the codes a playback graph answers most; system codes take the
// system's own message.
const Explained kExplained[] = {
    {VFW_E_UNKNOWN_FILE_TYPE, "the file's format is not one any filter reads"},
    {VFW_E_UNSUPPORTED_STREAM, "no filter reads the file's streams"},
    {VFW_E_INVALID_FILE_FORMAT, "the file is damaged or not a movie"},
    {VFW_E_CANNOT_RENDER, "no chain of filters can play the file"},
    {VFW_E_CANNOT_CONNECT, "no chain of filters can play the file"},
    {VFW_E_NOT_CONNECTED, "the file's video did not reach the stereo renderer"},
    {VFW_E_NO_ACCEPTABLE_TYPES, "the file's video has no format the stereo renderer takes"},
    {VFW_E_TYPE_NOT_ACCEPTED, "the file's video has no format the stereo renderer takes"},
    {E_OUTOFMEMORY, "out of memory"},
};

// How long the player waits with no sign of progress, in words, and how to
// allow more.
std::string Waited(DWORD ms)
{
    return "within " + std::to_string(ms / 1000) + " s (--wait SECONDS waits longer, --wait 0 without limit)";
}

std::string Words(HRESULT hr)
{
    for (const Explained &e : kExplained) {
        if (e.hr == hr)
            return e.words;
    }
    wchar_t text[512] = {};
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(hr), 0, text, ARRAYSIZE(text), nullptr)) {
        std::string w = Utf8(text);
        while (!w.empty() && (w.back() == '\n' || w.back() == '\r' || w.back() == ' ' || w.back() == '.'))
            w.pop_back();
        if (!w.empty())
            return w;
    }
    return "an unknown error";
}

// One line: what failed, on which file, in words (the code's unless
// others are given), with the code.
void Fail(const char *what, const std::string &file, HRESULT hr, const std::string &words = std::string())
{
    jovtools::PrintErr("jovplay: %s %s: %s (0x%08lx)\n", what, file.c_str(),
                       (words.empty() ? Words(hr) : words).c_str(), static_cast<unsigned long>(hr));
}

// The codes with which the graph says it found no way to read the file.
bool NoWayToRead(HRESULT hr)
{
    return hr == VFW_E_UNKNOWN_FILE_TYPE || hr == VFW_E_UNSUPPORTED_STREAM || hr == VFW_E_INVALID_FILE_FORMAT ||
           hr == VFW_E_CANNOT_RENDER || hr == VFW_E_CANNOT_CONNECT;
}

// Why a file did not play, by what it is: its own words where its first
// bytes say more than the graph's code hr, else empty. Whether it is a
// movie at all is said only where the graph found no way to read it.
std::string WhyNot(const std::wstring &path, const std::string &file, HRESULT hr)
{
    const jovtools::FileLook look = jovtools::LookAtFile(path);
    if ((look.kind == jovtools::FileKind::Container || look.kind == jovtools::FileKind::Unknown) &&
        !NoWayToRead(hr))
        return std::string();
    return jovtools::WhyNotPlayed(look, file);
}

// The largest window side --size takes.
constexpr int kMaxSide = 16384;

std::string SizeText(SIZE s) { return std::to_string(s.cx) + "x" + std::to_string(s.cy); }

// The outer window size that gives the window the client size asked for.
SIZE OuterSizeFor(HWND hwnd, SIZE client)
{
    RECT rc = {0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&rc, static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE)));
    return {rc.right - rc.left, rc.bottom - rc.top};
}

// Repaints the last frame until the renderer has counted enough draws of it
// for the screen to show it, running the window messages after each draw so
// that what GDI drew reaches the screen; Direct3D queues up to three
// presents before they are shown, so four draws put the frame on the screen
// whatever drawing library drew it. Each draw may take up to waitMs
// (INFINITE: no limit): a slow machine that keeps drawing is waited for.
// False when a draw did not come in time.
bool RepaintAndWait(jovplay::PlaybackGraph &g, DWORD waitMs)
{
    constexpr LONG kDraws = 4;
    const LONG target = g.renderer->DrawCount() + kDraws;
    for (LONG seen = g.renderer->DrawCount(); seen < target; seen = g.renderer->DrawCount()) {
        g.jov->Repaint();
        const DWORD start = GetTickCount();
        while (g.renderer->DrawCount() == seen) {
            const DWORD elapsed = GetTickCount() - start;
            if (elapsed >= waitMs)
                return false;
            jovplay::PumpUntil(g.renderer->DrawnEvent(), waitMs == INFINITE ? INFINITE : waitMs - elapsed);
        }
        jovplay::PumpPending();
    }
    return true;
}

// Moves the mouse pointer to a corner of the screen the window does not
// cover, so that the picture read from the screen does not hold it.
void MovePointerOff(HWND hwnd)
{
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    const POINT corners[] = {{w - 1, h - 1}, {0, h - 1}, {w - 1, 0}, {0, 0}};
    for (const POINT &p : corners) {
        if (!PtInRect(&rc, p)) {
            SetCursorPos(p.x, p.y);
            return;
        }
    }
    SetCursorPos(w - 1, h - 1);
}

// Seconds as the output prints them.
std::string Seconds(double s)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

// Reads --size's value; empty when it is good, else the message that says
// what is wrong.
std::string CheckSize(const std::string &v, SIZE *size)
{
    int w = 0, h = 0;
    char tail = 0;
    if (sscanf(v.c_str(), "%dx%d%c", &w, &h, &tail) != 2)
        return "--size takes WIDTHxHEIGHT in pixels, for example 640x360";
    if (w < 1 || h < 1)
        return "--size " + v + ": the width and the height must be at least 1 pixel";
    if (w > kMaxSide || h > kMaxSide)
        return "--size " + v + ": the width and the height must be at most " + std::to_string(kMaxSide) +
               " pixels";
    *size = {w, h};
    return std::string();
}

// A number of seconds from 0 to a day, as --timeout and --wait take it; 0
// is no limit (INFINITE).
bool ParseSeconds(const std::string &v, DWORD *ms)
{
    int seconds = 0;
    char tail = 0;
    if (sscanf(v.c_str(), "%d%c", &seconds, &tail) != 1 || seconds < 0 || seconds > 86400)
        return false;
    *ms = seconds == 0 ? INFINITE : static_cast<DWORD>(seconds) * 1000;
    return true;
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    jovtools::Utf8Console console;
    std::string file, given, outGiven;
    std::string layout = "HLR";
    std::string mode = "AnaglyphRedCyan";
    std::string library = "GDI";
    std::string out = "shot.png";
    DWORD playMs = 120000, waitMs = 60000;
    SIZE size = {0, 0};
    POINT position = {0, 0};
    for (int i = 1; i < argc; ++i) {
        const std::string a = Utf8(argv[i]);
        if (a == "--help" || a == "-h" || a == "/?") {
            jovtools::PrintOut("%s", kHelp);
            return 0;
        }
        if (a.compare(0, 2, "--") != 0)
            return Usage("unexpected argument \"" + a + "\"");
        // An option followed by nothing, by an empty value or by the next
        // option lacks its value.
        if (i + 1 >= argc || !argv[i + 1][0] || wcsncmp(argv[i + 1], L"--", 2) == 0)
            return Usage(a + " needs a value");
        const std::string v = Utf8(argv[++i]);
        char tail = 0;
        if (a == "--file") {
            file = v;
        } else if (a == "--name") {
            given = v;
        } else if (a == "--out-name") {
            outGiven = v;
        } else if (a == "--layout") {
            layout = v;
        } else if (a == "--mode") {
            mode = v;
        } else if (a == "--library") {
            library = v;
        } else if (a == "--out") {
            out = v;
        } else if (a == "--timeout") {
            if (!ParseSeconds(v, &playMs))
                return Usage("--timeout takes a number of seconds from 0 (no limit) to 86400");
        } else if (a == "--wait") {
            if (!ParseSeconds(v, &waitMs))
                return Usage("--wait takes a number of seconds from 0 (no limit) to 86400");
        } else if (a == "--size") {
            const std::string wrong = CheckSize(v, &size);
            if (!wrong.empty())
                return Usage(wrong);
        } else if (a == "--position") {
            int x = 0, y = 0;
            if (sscanf(v.c_str(), "%d,%d%c", &x, &y, &tail) != 2)
                return Usage("--position takes X,Y in screen pixels, for example 100,50");
            position = {x, y};
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (file.empty())
        return Usage("--file is required");
    // How the user named the movie: what every message says.
    const std::string name = given.empty() ? file : given;
    const std::string outName = outGiven.empty() ? out : outGiven;
    const int layoutIndex = Lookup(kLayouts, layout.c_str(),
                                   [](int i) { return !IsEqualGUID(StereoLayoutIndexToGuid(i), GUID_NULL); });
    if (layoutIndex < 0)
        return Refuse("--layout", layout, kLayouts, false);
    const int modeIndex = Lookup(kModes, mode.c_str(),
                                 [](int i) { return !IsEqualGUID(StereoOutputIndexToGuid(i), GUID_NULL); });
    if (modeIndex < 0)
        return Refuse("--mode", mode, kModes, false);
    const int libraryIndex = Lookup(kLibraries, library.c_str(), [](int i) {
        return std::any_of(std::begin(kLibraries), std::end(kLibraries),
                           [i](const Named &n) { return n.index == i; });
    });
    if (libraryIndex < 0)
        return Refuse("--library", library, kLibraries, true);
    const std::wstring outPath = jovtools::WideOfUtf8(out);
    if (!jovtools::PictureMimeType(outPath))
        return Usage("--out " + out + ": the picture is saved as PNG or JPEG, so give " +
                     jovtools::kPictureNames);

    // A file that cannot be read, and a picture that could not be saved, are
    // said so before any filter tries the file.
    const std::wstring path = jovtools::WideOfUtf8(file);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        jovtools::PrintErr("jovplay: cannot play %s: it is a folder, not a movie file\n", name.c_str());
        return 1;
    }
    HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        Fail("cannot read", name, HRESULT_FROM_WIN32(GetLastError()));
        return 1;
    }
    CloseHandle(probe);
    // An empty file, a still picture or no movie at all never plays, and a
    // kind of file that never plays here never will: said at once, as the
    // scripts say it before they start this.
    const jovtools::FileLook look = jovtools::LookAtFile(path);
    if (jovtools::RefusedAtOnce(look.kind)) {
        jovtools::PrintErr("jovplay: %s\n", jovtools::RefusalLine(look, name).c_str());
        return 1;
    }
    HRESULT hr = jovtools::CheckPictureWritable(outPath);
    if (FAILED(hr)) {
        Fail("cannot save the picture as", outName, hr);
        return 1;
    }

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = 1;
    {
        jovplay::PlaybackGraph g;
        hr = g.Create();
        if (FAILED(hr)) {
            Fail("cannot make the playback graph for", name, hr);
        } else {
            g.jov->SetDrawLibrary(libraryIndex);
            g.jov->SetOutputMode(StereoOutputIndexToGuid(modeIndex));
            g.jov->SetInputLayout(StereoLayoutIndexToGuid(layoutIndex));
            hr = g.Render(path.c_str(), waitMs);
            if (FAILED(hr)) {
                // What the file is says more than the graph's code; a
                // decoder that never answered is said as well.
                std::string why = WhyNot(path, name, hr);
                if (hr == jov::kNoAnswerInTime)
                    why += (why.empty() ? "" : "; ") + std::string("the decoder did not answer ") + Waited(waitMs);
                Fail("cannot play", name, hr, why);
            }
            // A worker is still inside the platform's parser: the process ends
            // here, neither waiting for it nor tearing the graph down under it.
            if (hr == jov::kNoAnswerInTime)
                jov::EndProcessLeavingStuckCalls(1);
        }
        if (SUCCEEDED(hr)) {
            // The client area shows the video unscaled unless another size
            // was asked for; a window larger than the screen is fitted into it.
            SIZE natural = g.renderer->NaturalOutputSize();
            if (natural.cx <= 0 || natural.cy <= 0)
                natural = {g.renderer->VideoWidth(), g.renderer->VideoHeight()};
            SIZE client = size.cx > 0 ? size : natural;
            std::string scaled = size.cx > 0 && (size.cx != natural.cx || size.cy != natural.cy)
                                     ? ", scaled from " + SizeText(natural) + " by --size"
                                     : "";
            const HWND hwnd = g.VideoWindow();
            SIZE outer = OuterSizeFor(hwnd, client);
            const LONG maxW = GetSystemMetrics(SM_CXSCREEN), maxH = GetSystemMetrics(SM_CYSCREEN);
            if ((outer.cx > maxW || outer.cy > maxH) && client.cx <= maxW && client.cy <= maxH) {
                // A picture the screen holds, but not with the window's frame
                // around it (as wide or as high as the screen): shown at its
                // own size in a window without a frame, not resampled for the
                // frame's few pixels.
                const long style = static_cast<long>(GetWindowLongPtrA(hwnd, GWL_STYLE));
                g.window->put_WindowStyle(style & ~static_cast<long>(WS_CAPTION | WS_BORDER | WS_DLGFRAME |
                                                                     WS_THICKFRAME | WS_SYSMENU));
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
                outer = OuterSizeFor(hwnd, client);
            }
            if (outer.cx > maxW || outer.cy > maxH) {
                const double s =
                    std::min(static_cast<double>(maxW) / outer.cx, static_cast<double>(maxH) / outer.cy);
                const SIZE asked = client;
                client = {std::max<LONG>(1, static_cast<LONG>(outer.cx * s) - (outer.cx - client.cx)),
                          std::max<LONG>(1, static_cast<LONG>(outer.cy * s) - (outer.cy - client.cy))};
                outer = OuterSizeFor(hwnd, client);
                scaled = ", scaled down from " + SizeText(asked) + " to fit the " + SizeText({maxW, maxH}) +
                         " screen";
            }
            g.window->SetWindowPosition(position.x, position.y, outer.cx, outer.cy);
            using RunEnd = jovplay::PlaybackGraph::RunEnd;
            const RunEnd end = g.RunToCompletion(playMs, waitMs, &hr);
            const jovplay::PlaybackGraph::Progress done = g.Now();
            const bool decoded = g.renderer->HasCurrentSample();
            bool ok = false;
            if (end == RunEnd::Stalled) {
                jovtools::PrintErr("jovplay: cannot play %s: no frame came and the stream did not move %s\n",
                                   name.c_str(), Waited(waitMs).c_str());
            } else if (!decoded) {
                // Nothing reached the renderer: the stream is what is wrong,
                // not the window. A graph that ended well or ran out of
                // time has only a success code: the code said is then that
                // no decoder made a picture of the stream.
                // (The kinds that never play here were refused before the
                // graph was built.)
                const HRESULT code = FAILED(hr) ? hr : VFW_E_NO_DECOMPRESSOR;
                const std::string why = WhyNot(path, name, S_OK);
                const std::string how = end == RunEnd::TimeLimit ? "did not end within --timeout"
                                        : FAILED(hr)             ? "stopped: " + Words(hr)
                                                                 : "ended with no error";
                jovtools::PrintErr("jovplay: cannot play %s: %sno frame was decoded (the graph %s, 0x%08lx)\n",
                                   name.c_str(), why.empty() ? "" : (why + "; ").c_str(), how.c_str(),
                                   static_cast<unsigned long>(code));
            } else if (end == RunEnd::Failed) {
                Fail("playback stopped on", name, hr);
            } else {
                ok = true;
                if (end == RunEnd::TimeLimit) {
                    // Said on the output: the picture is what the README
                    // describes, taken before the end.
                    const double length = g.DurationSeconds();
                    jovtools::PrintOut("the time limit of %lu s came before the end: the picture is taken %s into "
                                       "the movie%s (--timeout SECONDS plays longer, --timeout 0 to the end)\n",
                                       playMs / 1000, Seconds(g.PositionSeconds()).c_str(),
                                       length > 0 ? (", which lasts " + Seconds(length)).c_str() : "");
                }
            }
            // The last frame stays the current sample: show it once more and
            // save only what the renderer has drawn.
            SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
            MovePointerOff(hwnd);
            const bool shown = ok && RepaintAndWait(g, waitMs);
            // Counts of nothing are left out when no frame came: the line
            // that says so is all.
            if (decoded)
                jovtools::PrintOut("frames drawn %d, dropped %d, window draws %ld\n", done.drawn, done.dropped,
                                   g.renderer->DrawCount());
            std::vector<DWORD> pixels;
            int cw = 0, ch = 0;
            if (ok) {
                if (!shown) {
                    jovtools::PrintErr("jovplay: the window did not draw the last frame %s; %s not saved\n",
                                       Waited(waitMs).c_str(), outName.c_str());
                } else if (!g.Capture(&pixels, &cw, &ch)) {
                    jovtools::PrintErr("jovplay: could not read the window back; %s not saved\n",
                                       outName.c_str());
                } else if (FAILED(hr = jovtools::SavePicture(pixels, cw, ch, outPath))) {
                    Fail("could not save", outName, hr, Words(hr) + "; nothing was replaced");
                } else {
                    jovtools::PrintOut("saved %s (%dx%d%s)\n", outName.c_str(), cw, ch, scaled.c_str());
                    rc = 0;
                }
            }
        }
    }
    CoUninitialize();
    return rc;
}
