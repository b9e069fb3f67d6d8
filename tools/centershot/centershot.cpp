// centershot: starts the VistrelCenter program on a movie, switches its
// picture to full screen with the F key once the movie plays, and saves what
// the screen shows as a PNG; then closes the program.
//   centershot --program VistrelCenter.exe --file MOVIE [--mode N]
//              [--library N] [--out shot.png] [--timeout 60]
// --mode and --library are the output mode and drawing library the program
// starts with (the machine-wide viewing preferences, put back afterwards).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/centershot/ProgramWindow.h"
#include "tools/centershot/ScopedViewerValue.h"

namespace {

int Usage()
{
    fprintf(stderr, "usage: centershot --program VistrelCenter.exe --file MOVIE [--mode N] [--library N]\n"
                    "                  [--out shot.png] [--timeout SECONDS]\n");
    return 2;
}

bool NotBlack(COLORREF c) { return (GetRValue(c) | GetGValue(c) | GetBValue(c)) > 24; }

// The middle of the screen and a point right of it (past the program's own
// window) show something other than the black around a full-screen picture.
bool PictureShown(COLORREF centre)
{
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    return NotBlack(centre) && NotBlack(centershot::ScreenPixel(w / 2 + 160, h / 2));
}

}  // namespace

int main(int argc, char **argv)
{
    std::string program, file, out = "shot.png";
    long mode = 11, library = 0, timeout = 60;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc)
            return Usage();
        const char *o = argv[i], *v = argv[++i];
        if (!strcmp(o, "--program"))
            program = v;
        else if (!strcmp(o, "--file"))
            file = v;
        else if (!strcmp(o, "--out"))
            out = v;
        else if (!strcmp(o, "--mode"))
            mode = strtol(v, nullptr, 10);
        else if (!strcmp(o, "--library"))
            library = strtol(v, nullptr, 10);
        else if (!strcmp(o, "--timeout"))
            timeout = strtol(v, nullptr, 10);
        else
            return Usage();
    }
    if (program.empty() || file.empty() || timeout <= 0)
        return Usage();
    ScopedViewerValue renderer("Renderer", mode);
    ScopedViewerValue drawing("DrawLibrary", library);
    const DWORD ms = static_cast<DWORD>(timeout) * 1000;
    centershot::TProgram center;
    if (!center.Start(program, file, ms)) {
        fprintf(stderr, "centershot: %s\n", center.Error().c_str());
        return 1;
    }
    if (!center.WaitFor([&] { return center.Playing(); }, ms)) {
        fprintf(stderr, "centershot: the program did not play %s\n", file.c_str());
        center.Close(10000);
        return 1;
    }
    center.ToggleFullscreen();
    COLORREF c = 0;
    const bool shown = center.WaitForPicture(&PictureShown, ms, &c);
    const bool saved = shown && center.SaveScreen(out);
    center.ToggleFullscreen();
    center.Close(10000);
    if (!shown) {
        fprintf(stderr, "centershot: no picture on the screen\n");
        return 1;
    }
    if (!saved) {
        fprintf(stderr, "centershot: %s\n", center.Error().c_str());
        return 1;
    }
    printf("centershot: saved %s\n", out.c_str());
    return 0;
}
