// centershot: starts the VistrelCenter program on a movie, switches its
// picture to full screen with the F key once the movie plays, and saves what
// the screen shows as a PNG; then closes the program.
//   centershot --program VistrelCenter.exe --file MOVIE [--mode N]
//              [--library N] [--out shot.png] [--timeout 60]
// --mode and --library are the output mode and drawing library the program
// starts with (the machine-wide viewing preferences, put back afterwards).
// Arguments arrive wide (wmain) and are held and printed as UTF-8, so any
// file name the system can hold passes to the program.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/StereoFormats.h"
#include "tools/centershot/ProgramWindow.h"
#include "tools/centershot/ScopedViewerValue.h"
#include "tools/Utf8Text.h"

namespace {

int Usage()
{
    jovtools::PrintErr("usage: centershot --program VistrelCenter.exe --file MOVIE [--mode N] [--library N]\n"
                       "                  [--out shot.png] [--timeout SECONDS]\n");
    return 2;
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
    std::string program, file, out = "shot.png";
    long mode = 11, library = 0, timeout = 60;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc)
            return Usage();
        const char *o = args[i].c_str(), *v = args[++i].c_str();
        if (!strcmp(o, "--program"))
            program = v;
        else if (!strcmp(o, "--file"))
            file = v;
        else if (!strcmp(o, "--out"))
            out = v;
        else if (!strcmp(o, "--mode")) {
            if (!ParseLong(v, &mode) || !ValidMode(mode))
                return Refuse(o, v, "an output-mode index of the player control (0 to 28, not 20)");
        } else if (!strcmp(o, "--library")) {
            if (!ParseLong(v, &library) || !ValidLibrary(library))
                return Refuse(o, v, "a drawing library from -1 to 5");
        } else if (!strcmp(o, "--timeout")) {
            if (!ParseLong(v, &timeout) || timeout <= 0)
                return Refuse(o, v, "a number of seconds");
        } else {
            return Usage();
        }
    }
    if (program.empty() || file.empty())
        return Usage();
    ScopedViewerValue renderer("Renderer", mode);
    ScopedViewerValue drawing("DrawLibrary", library);
    const DWORD ms = static_cast<DWORD>(timeout) * 1000;
    centershot::TProgram center;
    if (!center.Start(program, file, ms)) {
        jovtools::PrintErr("centershot: %s\n", center.Error().c_str());
        return 1;
    }
    if (!center.WaitFor([&] { return center.Playing(); }, ms)) {
        jovtools::PrintErr("centershot: the program did not play %s\n", file.c_str());
        center.Close(10000);
        return 1;
    }
    // The screen with the main window, to tell the full-screen picture from
    // what the screen still shows of the window before the picture is drawn.
    const RECT menu = center.MenuBarOnScreen();
    const centershot::ScreenCopy before = centershot::CopyScreen();
    center.ToggleFullscreen();
    // Shown: in one copy of the screen, the main window's menu bar is covered
    // and a pixel that is not black shows anywhere, however small the picture
    // is; that copy is the one saved.
    centershot::ScreenCopy shot;
    const bool shown = center.WaitFor(
        [&] {
            if (!center.FullScreenWindow())
                return false;
            shot = centershot::CopyScreen();
            return centershot::DiffersIn(before, shot, menu) && centershot::ShowsPicture(shot, nullptr);
        },
        ms);
    const bool saved = shown && center.SaveScreen(shot, out);
    center.ToggleFullscreen();
    center.Close(10000);
    if (!shown) {
        jovtools::PrintErr("centershot: no picture on the screen\n");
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
    return Run(argc, argv);
}
