// The media-center program: the main window with the player control, the
// about box and the hidden camera auto-detection form, then the message
// loop. The first command-line argument, if any, is a file to open.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "mediacenter/AboutPlayer.h"
#include "mediacenter/CameraAutoSetupForm.h"
#include "mediacenter/MoviePlayerForm.h"

TfrmAutoSetup *frmAutoSetup = nullptr;

namespace {

// Wide text in the ANSI code page the program's names are held in; false
// when a character has no place in it. UTF-8 holds every character (and
// the system refuses to report lost ones for it).
bool ToAnsi(const wchar_t *w, std::string *out)
{
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, flags, w, -1, nullptr, 0, nullptr, utf8 ? nullptr : &lost);
    if (n <= 0 || lost)
        return false;
    out->assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, flags, w, -1, &(*out)[0], n, nullptr, nullptr);
    out->resize(static_cast<size_t>(n) - 1);
    return true;
}

// The file named first on the command line, read wide. The program and the
// player control hold names in the process's ANSI code page, which the
// program's manifest makes UTF-8; where the system does not honour that, a
// name with letters beyond the code page (CJK letters on a Western system)
// is passed on by its short form, which names the same file in ASCII.
// Empty when there is none.
std::string CommandLineFile()
{
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string name;
    if (argv && argc > 1 && argv[1][0] && !ToAnsi(argv[1], &name)) {
        wchar_t shortName[MAX_PATH] = {};
        const DWORD n = GetShortPathNameW(argv[1], shortName, MAX_PATH);
        // Without a short form the name is passed on as the code page has
        // it, and the open that fails says so as for any missing file.
        if (n == 0 || n >= MAX_PATH || !ToAnsi(shortName, &name)) {
            const int k = WideCharToMultiByte(CP_ACP, 0, argv[1], -1, nullptr, 0, nullptr, nullptr);
            name.assign(k > 0 ? static_cast<size_t>(k) : 1, '\0');
            if (k > 0)
                WideCharToMultiByte(CP_ACP, 0, argv[1], -1, &name[0], k, nullptr, nullptr);
            name.resize(name.size() - 1);
        }
    }
    if (argv)
        LocalFree(argv);
    return name;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    Application().Initialize();
    Application().Title = "Vistrel Media Center";
    std::unique_ptr<TfrmMoviePlayer> main(new TfrmMoviePlayer(nullptr));
    if (FAILED(main->ControlResult)) {
        char text[160];
        snprintf(text, sizeof text,
                 "The player control could not be created (error 0x%08lX). Is it registered?",
                 static_cast<unsigned long>(main->ControlResult));
        SystemDialogs().MessageBox(nullptr, text, Application().Title, MB_OK | MB_ICONERROR);
        main.reset();
        OleUninitialize();
        return 1;
    }
    Application().SetMainForm(main.get());
    main->CommandLineFile = CommandLineFile();
    std::unique_ptr<TAboutBox> about(new TAboutBox(main.get()));
    AboutBox = about.get();
    std::unique_ptr<TfrmAutoSetup> autoSetup(new TfrmAutoSetup(nullptr));
    frmAutoSetup = autoSetup.get();
    Application().Run();
    frmAutoSetup = nullptr;
    autoSetup.reset();
    AboutBox = nullptr;
    about.reset();
    main.reset();
    OleUninitialize();
    return 0;
}
