// The media center's "Preview Live 3D" with the real player control and the
// camera kit's fake heads: the capture format dialog is accepted, the
// auto-detection finds both heads and saves the virtual camera setup, and
// the control previews the stereo camera; the live session is set only
// then, and "Stop" clears it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FakeCameraKit.h"
#include "FormsTestSupport.h"
#include "ScopedViewerKey.h"
#include "WizardScript.h"
#include "mediacenter/CameraCaptureFormatForm.h"
#include "mediacenter/JovCameraSetup.h"
#include "mediacenter/MoviePlayerForm.h"

namespace {

std::string WinPath(const char *unixPath)
{
    std::string path = std::string("Z:") + unixPath;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

class Registered : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(0u, RunChildProcess("regsvr32.exe /s \"" + WinPath(JOV_CONTROL_PATH) + "\"", 60000));
    }
    void TearDown() override
    {
        RunChildProcess("regsvr32.exe /s /u \"" + WinPath(JOV_CONTROL_PATH) + "\"", 60000);
    }
};
::testing::Environment *const g_registered = ::testing::AddGlobalTestEnvironment(new Registered);

constexpr char kVirtualCamera[] = "\\Software\\Quendara\\Virtual Camera";
constexpr char kSourcesKey[] = "Software\\Quendara\\MediaPlayer\\Sources";

// One machine key, put back as it was: deleted at the end when it was not
// there at the start (the detection writes the virtual camera setup).
class ScopedNewKey {
public:
    ScopedNewKey(HKEY root, std::string path, REGSAM view)
        : m_root(root), m_path(std::move(path)), m_view(view)
    {
        HKEY k = nullptr;
        m_had = RegOpenKeyExA(root, m_path.c_str(), 0, KEY_READ | view, &k) == ERROR_SUCCESS;
        if (k)
            RegCloseKey(k);
    }
    ~ScopedNewKey()
    {
        if (!m_had)
            RegDeleteKeyExA(m_root, m_path.c_str(), m_view, 0);
    }

private:
    HKEY m_root;
    std::string m_path;
    REGSAM m_view;
    bool m_had = false;
};

struct LiveCamera : ::testing::Test {
    ScopedViewerKey preferences;
    ScopedNewKey virtualCamera{HKEY_LOCAL_MACHINE, CameraSetupSubKey(kVirtualCamera), KEY_WOW64_32KEY};
    FakeCameraSession session;
    CRecordingDialogs dialogs;
    std::unique_ptr<TfrmMoviePlayer> form;

    void SetUp() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSourcesKey);
        ASSERT_TRUE(session.Ready());
        session.ResetHeads();
        for (int head = 0; head < kFakeCamHeadCount; ++head)
            session.SetFormats(head, {{kFakeCamRGB32, 320, 240}, {kFakeCamRGB24, 320, 240}});
        Application().Initialize();
        form.reset(new TfrmMoviePlayer(nullptr));
        ASSERT_NE(nullptr, form->player->ControlWindow()) << "the real control is hosted";
        form->SetBounds(40, 40, 640, 520);
        form->Show();
    }
    void TearDown() override
    {
        form.reset();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSourcesKey);
    }
    void Command(const char *path)
    {
        CMenuItem *item = form->MenuItem(path);
        ASSERT_NE(nullptr, item) << path;
        SendMessageA(form->Handle(), WM_COMMAND, item->Command(), 0);
    }
};

TEST_F(LiveCamera, PreviewLive3DFromTheMenuPreviewsTheStereoCamera)
{
    // The camera state timer marks the camera attached when it sees the heads.
    form->camconnectedTimer->Trigger();
    ASSERT_TRUE(form->CameraAttached) << "the kit's heads are seen as the stereo camera";
    ASSERT_EQ(0, form->player->IsCameraSharing());
    int shown = 0;
    TModalScript<TfrmCaptureFormat> script({[&](TfrmCaptureFormat &f) {
        ++shown;
        f.SetModalResult(mrOk);
    }});
    Command("File/Preview Live 3D");
    EXPECT_EQ(1, shown) << "the capture format dialog asks first";
    EXPECT_TRUE(dialogs.boxes.empty());
    // The detection saved the heads it found as the virtual camera.
    TJovCameraSetup setup(kVirtualCamera);
    EXPECT_FALSE(setup.LeftSource.empty());
    EXPECT_FALSE(setup.RightSource.empty());
    EXPECT_EQ(1, form->player->IsPreview());
    EXPECT_EQ(2, form->player->GetState());
    EXPECT_TRUE(form->LiveSession);
    Command("File/Close");
    EXPECT_FALSE(form->LiveSession);
    EXPECT_EQ(0, form->player->IsPreview());
}

}  // namespace
