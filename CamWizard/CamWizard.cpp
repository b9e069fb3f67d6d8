// CamWizard: the camera connection wizard program. Its main window walks the
// user through attaching, focusing and aligning the stereo camera; the hidden
// camera auto-detection form holds the virtual camera setup it writes.
#include <windows.h>

#include "CamWizard/WizardForm.h"
#include "mediacenter/CameraAutoSetupForm.h"
#include "platform/forms/Forms.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    Application().Initialize();
    Application().Title = "Camera Connection Wizard";
    try {
        // The wizard finds the auto-setup form through this pointer only
        // once it exists, which is before its first hardware check (on show).
        TfrmAutoSetup *autoSetup = nullptr;
        auto *wizard = new TfrmCamWizard(nullptr, nullptr);
        Application().SetMainForm(wizard);
        autoSetup = new TfrmAutoSetup(wizard);
        wizard->SetAutoSetup(autoSetup);
        Application().Run();
        delete wizard;
    } catch (const std::exception &e) {
        MessageBoxA(nullptr, e.what(), "Camera Connection Wizard", MB_OK | MB_ICONERROR);
        return 1;
    }
    return 0;
}
