// The media-center program: the main window with the player control, the
// about box and the hidden camera auto-detection form, then the message
// loop. The first command-line argument, if any, is a file to open.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "mediacenter/AboutPlayer.h"
#include "mediacenter/CameraAutoSetupForm.h"
#include "mediacenter/MoviePlayerForm.h"

TfrmAutoSetup *frmAutoSetup = nullptr;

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
    if (__argc > 1 && __argv[1])
        main->CommandLineFile = __argv[1];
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
