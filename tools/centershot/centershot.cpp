// centershot: starts the VistrelCenter program on a movie, switches its
// picture to full screen with the F key once the movie plays (and again when
// the program left full screen at the movie's end, holding its last frame),
// and saves what the screen shows as a PNG or JPEG; then closes the program.
//   centershot --program VistrelCenter.exe --file MOVIE [--mode N]
//              [--library N] [--out shot.png] [--timeout 120] [--name NAME]
// --mode and --library are the output mode and drawing library the program
// starts with (the machine-wide viewing preferences, put back afterwards;
// scripts/center runs it in a copy of the Wine prefix of its own, so that
// not even a killed run leaves them changed). --timeout bounds each wait: for
// the program's window, for the movie to play, for the full-screen picture.
// --name is how messages name the movie: as its user gave it (scripts/center
// passes the name from its own command line, so that a conversion command a
// message gives runs as printed in the user's shell; --file may be a link of
// the run's own, which gives the movie another alignment file).
// Arguments arrive wide (wmain) and are held and printed as UTF-8, so any
// file name the system can hold passes to the program.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/StereoFormats.h"
#include "tools/PictureFile.h"
#include "tools/centershot/FittedPicture.h"
#include "tools/centershot/ProgramWindow.h"
#include "tools/MovieFileKind.h"
#include "tools/centershot/ScopedViewerValue.h"
#include "tools/Utf8Text.h"

namespace {

int Usage()
{
    jovtools::PrintErr("usage: centershot --program VistrelCenter.exe --file MOVIE [--mode N] [--library N]\n"
                       "                  [--out shot.png|shot.jpg] [--timeout SECONDS] [--name NAME]\n");
    return 2;
}

// How long a wait lasted, and how to allow more.
std::string Waited(long seconds)
{
    return "within " + std::to_string(seconds) + " s (--timeout SECONDS waits longer)";
}

// Moves the mouse pointer to the screen's last pixel, where it covers
// nothing of the picture but that pixel.
void MovePointerOff()
{
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
}

int Refuse(const char *option, const char *value, const char *wanted)
{
    jovtools::PrintErr("centershot: %s \"%s\" is not %s\n", option, value, wanted);
    return 2;
}

// A whole decimal number and nothing else.
bool ParseLong(const char *text, long *value)
{
    char *end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE)
        return false;
    *value = v;
    return true;
}

// The values the player control takes: an index of its output-mode table,
// and a drawing library from -1 (not chosen) to 5.
bool ValidMode(long v) { return !IsEqualGUID(StereoOutputIndexToGuid(static_cast<int>(v)), GUID_NULL); }
bool ValidLibrary(long v) { return v >= -1 && v <= 5; }

int Run(int argc, wchar_t **wideArgv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(jovtools::Utf8(wideArgv[i]));
    std::string program, file, name, out = "shot.png";
    long mode = 11, library = 0, timeout = 120;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc || args[i + 1].empty() || args[i + 1].compare(0, 2, "--") == 0) {
            jovtools::PrintErr("centershot: %s needs a value\n", args[i].c_str());
            return Usage();
        }
        const char *o = args[i].c_str(), *v = args[++i].c_str();
        if (!strcmp(o, "--program"))
            program = v;
        else if (!strcmp(o, "--file"))
            file = v;
        else if (!strcmp(o, "--name"))
            name = v;
        else if (!strcmp(o, "--out"))
            out = v;
        else if (!strcmp(o, "--mode")) {
            if (!ParseLong(v, &mode) || !ValidMode(mode))
                return Refuse(o, v, "an output-mode index of the player control (0 to 28, not 20)");
        } else if (!strcmp(o, "--library")) {
            if (!ParseLong(v, &library) || !ValidLibrary(library))
                return Refuse(o, v, "a drawing library from -1 to 5");
        } else if (!strcmp(o, "--timeout")) {
            if (!ParseLong(v, &timeout) || timeout <= 0 || timeout > 86400)
                return Refuse(o, v, "a number of seconds from 1 to 86400");
        } else {
            return Usage();
        }
    }
    if (program.empty() || file.empty())
        return Usage();
    if (name.empty())
        name = file;
    if (!jovtools::PictureMimeType(jovtools::WideOfUtf8(out)))
        return Refuse("--out", out.c_str(), jovtools::kPictureNames);
    const HRESULT writable = jovtools::CheckPictureWritable(jovtools::WideOfUtf8(out));
    if (FAILED(writable)) {
        jovtools::PrintErr("centershot: cannot save the picture as %s (0x%08lx)\n", out.c_str(),
                           static_cast<unsigned long>(writable));
        return 1;
    }
    // What never plays here is refused at once, in the words and with the
    // code scripts/play gives, before the program is started on it.
    const jovtools::FileLook look = jovtools::LookAtFile(jovtools::WideOfUtf8(file));
    if (jovtools::RefusedAtOnce(look.kind)) {
        jovtools::PrintErr("centershot: %s\n", jovtools::RefusalLine(look, name).c_str());
        return 1;
    }
    // The movie's frame size and alignment, which place its picture.
    centershot::PictureSource source;
    if (!centershot::MovieFrameSize(file, &source.frame)) {
        jovtools::PrintErr("centershot: cannot read the frame size of %s\n", name.c_str());
        return 1;
    }
    centershot::ReadAlignment(file, &source);
    ScopedViewerValue renderer("Renderer", mode);
    ScopedViewerValue drawing("DrawLibrary", library);
    const DWORD ms = static_cast<DWORD>(timeout) * 1000;
    centershot::TProgram center;
    if (!center.Start(program, file, ms)) {
        jovtools::PrintErr("centershot: %s\n", center.Error().c_str());
        return 1;
    }
    // The program's message box or its end says at once that it will not
    // play the movie.
    if (!center.WaitFor([&] { return center.Playing() || center.ShownBox(); }, ms) || !center.Playing()) {
        // The program's own words first, then what the file is, then how
        // long it was given.
        std::string why = center.OwnWords();
        if (why.empty()) {
            if (look.kind != jovtools::FileKind::Container)
                why = jovtools::WhyNotPlayed(look, name);
        }
        if (why.empty())
            why = "it did not start playing " + Waited(timeout);
        jovtools::PrintErr("centershot: the program did not play %s: %s\n", name.c_str(), why.c_str());
        center.Close(10000);
        return 1;
    }
    // The screen with the main window, to tell the full-screen picture from
    // what the screen still shows of the window before the picture is drawn;
    // and where each window inside it is, the movie's among them (the one
    // that goes full screen).
    const RECT window = center.WindowOnScreen();
    const std::vector<std::pair<HWND, RECT>> inner = center.InnerWindowsOnScreen();
    const auto placeOf = [&](HWND w) {
        for (const auto &i : inner) {
            if (i.first == w)
                return i.second;
        }
        return RECT{};
    };
    MovePointerOff();
    const centershot::ScreenCopy before = centershot::CopyScreen();
    // Where the picture belongs on the screen: worked out from the movie,
    // not from anything the screen showed.
    const SIZE screen = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const std::vector<RECT> places = centershot::FittedRects(source, mode, centershot::ViewerZoom(), screen);
    const RECT fitted = places.front();
    const auto belongs = [&](const RECT &lit) {
        for (const RECT &place : places) {
            if (centershot::SameRect(lit, place))
                return true;
        }
        return false;
    };
    // Full screen with the F key, as a user presses it. The program leaves
    // full screen when a movie ends (a user who did not ask it to loop gets
    // the window back), so a short movie, or any movie on a slow machine,
    // may end before its picture is taken. The ended movie stays open,
    // held at its last frame, and the program then stays in full screen
    // once asked again: F is pressed again, as a user would, whenever the
    // program left full screen, or (where that came too quickly to be seen)
    // once the seek bar stands at the end with no full-screen picture since
    // the last press. The latter waits longer each time, so a press still
    // on its way is answered before the next. A press may also come before
    // the program takes it (the movie not yet open there), and the seek bar
    // of a movie shorter than its unit, a second, never moves: so F is
    // pressed again whenever no full-screen window came within that wait,
    // wherever the seek bar stands.
    centershot::ScreenCopy shot;
    int presses = 0, leftAtEnd = 0;
    bool seen = false;
    DWORD pressedAt = 0, settleMs = 3000;
    const auto press = [&] {
        center.ToggleFullscreen();
        ++presses;
        seen = false;
        pressedAt = GetTickCount();
    };
    press();
    // Shown: the lit pixels of a copy of the screen fill exactly the place
    // worked out for the picture (a picture still laid out for the window,
    // or drawn before the window took the screen's size, fills another),
    // the main window is covered (its menu bar, buttons and seek bar, not
    // merely a redrawn pixel of them), and a second copy taken at least
    // kApartMs later shows the same; the later copy is the one saved. Each
    // counts only when the same full-screen window was there before and
    // after it was taken: a copy taken while the program leaves full screen
    // may show the picture as the window that goes draws it last.
    constexpr DWORD kApartMs = 500;
    RECT lastLit = {};
    bool lastFull = false, ended = false;
    DWORD matchedAt = 0;
    bool matched = false;
    const bool shown = center.WaitFor(
        [&] {
            const HWND full = center.FullScreenWindow();
            if (full) {
                seen = true;
                shot = centershot::CopyScreen();
                lastLit = centershot::LitBounds(shot);
                lastFull = true;
                const bool right = center.FullScreenWindow() == full && belongs(lastLit) &&
                                   centershot::Covers(before, shot, window, placeOf(full));
                if (!right) {
                    matched = false;
                    return false;
                }
                if (!matched) {
                    matched = true;
                    matchedAt = GetTickCount();
                    return false;
                }
                return GetTickCount() - matchedAt >= kApartMs;
            }
            matched = false;
            if (seen) {
                ++leftAtEnd;
                press();
            } else if (GetTickCount() - pressedAt >= settleMs) {
                ended = ended || center.AtEnd();
                settleMs *= 2;
                press();
            }
            return false;
        },
        ms);
    ended = ended || leftAtEnd > 0 || (!shown && center.AtEnd());
    const bool saved = shown && center.SaveScreen(shot, out);
    const std::string words = shown ? std::string() : center.OwnWords();
    if (center.FullScreenWindow())
        center.ToggleFullscreen();
    center.Close(10000);
    if (!shown) {
        // What the screen showed, against where the picture belongs.
        const std::string showed =
            (!lastFull ? std::string("no full-screen window")
                       : IsRectEmpty(&lastLit) ? std::string("a black screen")
                                               : "its lit picture at " + centershot::Describe(lastLit)) +
            ", where the movie's " + std::to_string(source.frame.cx) + "x" + std::to_string(source.frame.cy) +
            " frame fitted to the " + std::to_string(screen.cx) + "x" + std::to_string(screen.cy) +
            " screen fills " + centershot::Describe(fitted) +
            (places.size() > 1 ? " (or another layout's place: the movie has no alignment file)" : "");
        // A movie that has ended is held at its last frame: a longer wait
        // would show nothing more.
        const std::string why =
            ended ? ": the movie has ended and its last frame did not show in full screen (F pressed " +
                        std::to_string(presses) + " times, the program left full screen " +
                        std::to_string(leftAtEnd) + " times)"
                  : " " + Waited(timeout);
        jovtools::PrintErr("centershot: the full-screen picture did not show%s; the screen showed %s%s\n",
                           why.c_str(), showed.c_str(), words.empty() ? "" : ("; " + words).c_str());
        return 1;
    }
    if (!saved) {
        jovtools::PrintErr("centershot: %s\n", center.Error().c_str());
        return 1;
    }
    jovtools::PrintOut("centershot: saved %s\n", out.c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    jovtools::Utf8Console console;
    // The media detector that reads the movie's frame size is a COM object.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int code = Run(argc, argv);
    CoUninitialize();
    return code;
}
