// The main window's live sessions: the camera preview, the capture to a
// file, the Windows Media broadcast and the reception of a broadcast. The
// camera is checked (and set up through the capture format dialog and the
// auto-detection) first; the session settings are asked through the wizards
// and kept in the session keys; what the user typed is checked before the
// control gets it.
#include <memory>

#include "mediacenter/AbstractWizardForm.h"
#include "mediacenter/CameraAutoSetupForm.h"
#include "mediacenter/CameraCaptureFormatForm.h"
#include "mediacenter/CursorHolder.h"
#include "mediacenter/DuvoCameraWizardForm.h"
#include "mediacenter/DuvoCaptureFrame.h"
#include "mediacenter/DuvoConferenceConnectFrame.h"
#include "mediacenter/DuvoConferenceWizardForm.h"
#include "mediacenter/MoviePlayerForm.h"
#include "mediacenter/SessionInputs.h"
#include "mediacenter/WMEConferenceCameraFrame.h"

namespace {

constexpr char kCaptureKey[] = "\\Software\\Quendara\\Jov Media Player\\Capture to File";
constexpr char kHostKey[] = "\\Software\\Quendara\\Jov Media Player\\WME Conference";
constexpr char kConnectKey[] = "\\Software\\Quendara\\Jov Media Player\\WME Connect";
// The first pages are named by their units' own names: the reference also
// links the units, which register their page classes.
const char *const kCaptureCameraPage = kDuvoCaptureCameraPage;
const char *const kHostCameraPage = kWMEConferenceCameraPage;
const char *const kConnectPage = kDuvoConferenceConnectPage;

constexpr char kNoCamera[] =
    "3D Camera is not attached, is in use without the sharing tool, or is malfunctioning.";
constexpr char kCompressedCaptureFailed[] =
    "There was an error.  One of the following is usually the cause. \n - Codec supplied for audio or video "
    "does "
    "not support encoding \n - General DMO codec incompatibility \n - The video or audio compressor is "
    "malfunctioning. \n\nTry another compressor.";
constexpr char kWindowsMediaCaptureFailed[] =
    "There was an error.  One of the following is usually the cause:\n - Windows Media Encoder is not "
    "installed \n"
    " - WME profile selected has audio settings, with no audio device selected \n - Video output size is "
    "specified in WME profile that does not match camera format \n";

constexpr long kPortMin = 1;
constexpr long kPortMax = 65535;

}  // namespace

void TfrmMoviePlayer::LiveMessage(const std::string &text, UINT icon)
{
    SystemDialogs().MessageBox(Handle(), text, Application().Title, MB_OK | icon);
}

int TfrmMoviePlayer::CheckCamera()
{
    if (!CameraAttached) {
        LiveMessage(kNoCamera, MB_ICONINFORMATION);
        return -1;
    }
    // Another program owns the camera and shares it: used as it is.
    if (player->IsCameraSharing() > 0)
        return 1;
    std::unique_ptr<TfrmCaptureFormat> dialog(new TfrmCaptureFormat(this));
    dialog->LoadFromRegistry("Quendara");
    if (dialog->ShowModal() != mrOk)
        return 0;
    TCursorHolder hourglass;
    int found = 0;
    {
        std::unique_ptr<TfrmAutoSetup> detect(new TfrmAutoSetup(
            this, dialog->GetFrameRate(), static_cast<unsigned char>(dialog->GetSizePreset())));
        found = detect->AutoSetup(dialog->GetOutputFormat());
        detect->SetExposure(dialog->GetExposureAuto(), dialog->GetExposure());
    }
    if (dialog->GetViewerRenderer() != kKeepOutputMode)
        player->SetRenderer(dialog->GetViewerRenderer());
    return found;
}

void TfrmMoviePlayer::LiveCameraUpdate(CComponent *sender)
{
    static_cast<CAction *>(sender)->SetEnabled(CameraAttached);
}

void TfrmMoviePlayer::actDualJovDuvoViewExecute(CComponent *)
{
    if (CheckCamera() <= 0)
        return;
    if (player->PreviewVirtualCamera(1) >= 0)
        LiveSession = true;
}

void TfrmMoviePlayer::actDuvoCaptureExecute(CComponent *)
{
    if (CheckCamera() <= 0)
        return;
    std::unique_ptr<TJovCameraSetup> setup(new TJovCameraSetup(kCaptureKey));
    TJovCameraSetup *record = setup.get();
    if (!TfrmAbstractWizard::RunWizard(&TfrmDuvoCameraWizard::Create, this, kCaptureCameraPage, record))
        return;
    record->Save();
    // A name the capture cannot write is refused here, with what is wrong,
    // rather than as the capture's general failure.
    const TSessionInput file = CheckCaptureFileName(record->CaptureFilename);
    if (!file.ok) {
        LiveMessage(file.message, MB_ICONWARNING);
        return;
    }
    long hr = 0;
    if (record->CaptureType != 0) {
        hr = player->OpenDSFileCapture(record->AudioSource, record->AudioCompressor, record->Compressor,
                                       file.value);
        if (hr < 0) {
            LiveMessage(kCompressedCaptureFailed, MB_ICONINFORMATION);
            return;
        }
    } else {
        hr = player->OpenWMEFileCapture(record->AudioSource, record->WMEProfileFileName, file.value);
        if (hr < 0) {
            LiveMessage(kWindowsMediaCaptureFailed, MB_ICONINFORMATION);
            return;
        }
    }
    LiveSession = true;
}

void TfrmMoviePlayer::actWMEHostExecute(CComponent *)
{
    if (CheckCamera() <= 0)
        return;
    std::unique_ptr<TJovCameraSetup> setup(new TJovCameraSetup(kHostKey));
    TJovCameraSetup *record = setup.get();
    if (!TfrmAbstractWizard::RunWizard(&TfrmDuvoCameraWizard::Create, this, kHostCameraPage, record))
        return;
    record->Save();
    if (record->Port < kPortMin || record->Port > kPortMax) {
        LiveMessage("The port " + std::to_string(record->Port) + " is not a number from 1 to 65535.",
                    MB_ICONWARNING);
        return;
    }
    if (player->OpenWMEHttpHost(record->AudioSource, record->Port, record->WMEProfileFileName) >= 0)
        LiveSession = true;
}

void TfrmMoviePlayer::actWMEReceiveExecute(CComponent *)
{
    std::unique_ptr<TJovCameraSetup> setup(new TJovCameraSetup(kConnectKey));
    TJovCameraSetup *record = setup.get();
    if (!TfrmAbstractWizard::RunWizard(&TfrmDuvoConferenceWizard::Create, this, kConnectPage, record))
        return;
    record->Save();
    PlaylistActive = false;
    // "host:port" alone would open nothing for a bare host name and would
    // put the port after the path of a URL.
    const TSessionInput address = CheckBroadcastAddress(record->HostName, record->Port);
    if (!address.ok) {
        LiveMessage(address.message, MB_ICONWARNING);
        return;
    }
    OpenMediaFile(address.value);
}
