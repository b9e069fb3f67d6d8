// The media center's live sessions against a recording fake of the control:
// the camera check's three answers (no camera, cancelled or not detected,
// ready) as a table, the preview marking the live session only when the
// control accepted it, and the reception of a broadcast opening the checked
// address (a bare host name works, the port goes after the host, a wrong
// host is refused with a message). The machine key is private to the test.
#include "CenterFakeFixture.h"
#include "WizardScript.h"

#include <functional>
#include <string>
#include <vector>

#include "mediacenter/AbstractWizardForm.h"
#include "mediacenter/CameraCaptureFormatForm.h"
#include "mediacenter/DeviceList.h"
#include "mediacenter/DuvoConferenceConnectFrame.h"
#include "mediacenter/JovCameraSetup.h"

namespace {

// The only category for which the substituted device list source answers with the test's video
// entries; every other category gets an empty list.
const GUID kVideoInputs = {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// Display names of the two heads; a check that finds heads must save exactly these strings as the
// left and right sources.
const char kLeft[] = "@device:pnp:\\\\?\\usb#vid_0ac8&pid_2751&mi_00#6&1#{65e8773d}\\global";
const char kRight[] = "@device:pnp:\\\\?\\usb#vid_0ac8&pid_2750&mi_00#6&2#{65e8773d}\\global";
// Setup key read back through TJovCameraSetup after a detection; each check case first deletes the
// tree above it, so a setup saved by an earlier case cannot satisfy a later one.
constexpr char kVirtualCamera[] = "\\Software\\Quendara\\Virtual Camera";

// This process's HKEY_LOCAL_MACHINE goes to a private key for the test.
class PrivateMachine {
public:
    // Creates a key under the current user, named by process id so that concurrent test processes
    // stay apart, and points this process's HKEY_LOCAL_MACHINE at it, so the machine keys the form
    // reads and writes land in a tree the test owns.
    PrivateMachine()
    {
        m_path = "Software\\JovCenterLiveTest\\" + std::to_string(GetCurrentProcessId());
        RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_root,
                        nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_root);
    }
    // The override is lifted before the root handle is closed, and only then is the whole
    // per-process tree deleted from the current user's hive.
    ~PrivateMachine()
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(m_root);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }

private:
    std::string m_path;
    HKEY m_root = nullptr;
};

// The machine member is built with the fixture and destroyed after TearDown, so the registry
// redirection covers SetUp, the test body and TearDown.
struct Live : CenterFake {
    PrivateMachine machine;
    // Filled per case before the form is called; the device list source returns it for video input
    // queries.
    std::vector<TDeviceEntry> videos;
    void SetUp() override
    {
        CenterFake::SetUp();
        // The source captures this fixture, so TearDown clears it before the fixture is destroyed.
        SetDeviceListSource([this](const GUID &category) {
            return IsEqualGUID(category, kVideoInputs) ? videos : std::vector<TDeviceEntry>();
        });
    }
    void TearDown() override
    {
        SetDeviceListSource(nullptr);
        CenterFake::TearDown();
    }
    // Counts the control calls recorded with this dispatch id, whatever their arguments.
    int Calls(DISPID id) const
    {
        int n = 0;
        for (const auto &c : fake.calls)
            n += c.id == id;
        return n;
    }
    // Keeps the first argument of each OpenURL call that is a BSTR, narrowed one character at a
    // time, so only plain ASCII addresses compare as written.
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> out;
        for (const auto &c : fake.calls)
            if (c.id == JovDispId::OpenURL && !c.args.empty() && c.args[0].vt == VT_BSTR) {
                std::wstring w(c.args[0].bstrVal);
                out.push_back(std::string(w.begin(), w.end()));
            }
        return out;
    }
};

using FormatScript = TModalScript<TfrmCaptureFormat>;

// One camera check case: the attached flag, the fake's sharing answer, the dialog's result,
// whether both heads are listed, the expected CheckCamera result and whether the setup must hold
// both sources.
struct CheckCase {
    const char *what;
    bool attached;
    short sharing;
    int dialogResult;  // mrNone: the dialog must not show
    bool heads;
    int answer;
    bool keyWritten;
};
// A shared camera answers 1 with no dialog, while a cancelled dialog answers 0 and an unattached
// camera -1.
const CheckCase kChecks[] = {
    {"no camera", false, 0, mrNone, true, -1, false},
    {"shared by another program", true, 1, mrNone, true, 1, false},
    {"format dialog cancelled", true, 0, mrCancel, true, 0, false},
    {"heads detected", true, 0, mrOk, true, 1, true},
    {"heads not found", true, 0, mrOk, false, 0, false},
};

TEST_F(Live, TheCameraCheckAnswersByCameraSharingDialogAndDetection)
{
    for (const CheckCase &c : kChecks) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quendara");
        fake.Reset();
        dialogs.boxes.clear();
        form->CameraAttached = c.attached;
        AnswerShort(JovDispId::IsCameraSharing, c.sharing);
        videos.clear();
        if (c.heads)
            videos = {{"Left", kLeft, GUID_NULL}, {"Right", kRight, GUID_NULL}};
        int shown = 0;
        // For cases expecting no dialog the script still answers mrAbort, so a dialog shown by
        // mistake closes and fails the count check instead of blocking the test.
        FormatScript script({[&](TfrmCaptureFormat &f) {
            ++shown;
            f.SetModalResult(c.dialogResult == mrNone ? mrAbort : c.dialogResult);
        }});
        EXPECT_EQ(c.answer, form->CheckCamera());
        EXPECT_EQ(c.dialogResult == mrNone ? 0 : 1, shown);
        // Only an unattached camera produces a message box, and then the control is never asked
        // about sharing.
        EXPECT_EQ(c.attached ? 0u : 1u, dialogs.boxes.size());
        if (!c.attached) {
            EXPECT_EQ("3D Camera is not attached, is in use without the sharing tool, or is malfunctioning.",
                      dialogs.boxes[0].text);
            EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONINFORMATION), dialogs.boxes[0].type);
            EXPECT_EQ(0, Calls(JovDispId::IsCameraSharing));
        }
        if (c.keyWritten) {
            TJovCameraSetup setup(kVirtualCamera);
            EXPECT_EQ(kLeft, setup.LeftSource);
            EXPECT_EQ(kRight, setup.RightSource);
        }
        // The viewer's output mode is applied after the dialog's OK, found or not.
        EXPECT_EQ(c.dialogResult == mrOk ? 1 : 0, Calls(JovDispId::Renderer));
    }
}

TEST_F(Live, PreviewMarksTheLiveSessionOnlyWhenTheControlAcceptedIt)
{
    // Accepted by an attached camera marks the session live; an E_FAIL answer leaves it off; with
    // no camera the control is never asked to preview.
    const struct {
        bool attached;
        long answer;
        bool live;
    } cases[] = {{true, S_OK, true}, {true, E_FAIL, false}, {false, S_OK, false}};
    for (const auto &c : cases) {
        fake.Reset();
        form->LiveSession = false;
        form->CameraAttached = c.attached;
        // 1 is the sharing answer for which the check returns 1 without the format dialog, and
        // this test scripts no dialog.
        AnswerShort(JovDispId::IsCameraSharing, 1);
        Answer(JovDispId::PreviewVirtualCamera, c.answer);
        form->Action("actDualJovDuvoView")->Execute();
        EXPECT_EQ(c.live, form->LiveSession) << c.attached << " " << c.answer;
        EXPECT_EQ(c.attached ? 1 : 0, Calls(JovDispId::PreviewVirtualCamera));
    }
    // With no camera the preview action turns disabled on Update, while reception stays enabled.
    form->CameraAttached = false;
    form->Action("actDualJovDuvoView")->Update();
    EXPECT_FALSE(form->Action("actDualJovDuvoView")->Enabled());
    EXPECT_TRUE(form->Action("actWMEReceive")->Enabled()) << "reception needs no camera";
}

TEST_F(Live, ReceivingOpensTheCheckedAddressOfTheConnectPage)
{
    // The port field goes after the host unless the host text carries its own:
    // "camera-pc/live:8080" with 2001 opens port 8080, keeping the path "/live".
    const struct {
        const char *host;
        const char *port;
        const char *url;  // null: refused with a message
    } cases[] = {
        {"camera-pc", "2001", "http://camera-pc:2001/"},
        {"http://camera-pc/live", "2001", "http://camera-pc:2001/live"},
        {"camera-pc/live:8080", "2001", "http://camera-pc:8080/live"},
        {"bad host", "2001", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        fake.Reset();
        dialogs.boxes.clear();
        Answer(JovDispId::OpenURL, S_OK);
        // Next is clicked by a posted message, so the click is handled by the wizard's modal loop
        // after this step returns.
        TModalScript<TfrmAbstractWizard> script({[&](TfrmAbstractWizard &w) {
            auto *page = dynamic_cast<TframeDuvoConferenceConnect *>(w.CurrentPage());
            ASSERT_NE(nullptr, page);
            page->cmbHost->SetText(c.host);
            page->edtPort->SetText(c.port);
            PostMessageA(w.pbNext->Handle(), BM_CLICK, 0, 0);
        }});
        form->Action("actWMEReceive")->Execute();
        EXPECT_EQ(1u, script.StepsRun());
        if (c.url) {
            EXPECT_EQ(std::vector<std::string>{c.url}, Opened());
            EXPECT_TRUE(dialogs.boxes.empty());
        } else {
            EXPECT_TRUE(Opened().empty());
            ASSERT_EQ(1u, dialogs.boxes.size());
            EXPECT_EQ("\"bad host\" is not a valid host address.", dialogs.boxes[0].text);
        }
        // The host text is saved even when it was refused.
        TJovCameraSetup kept("\\Software\\Quendara\\Jov Media Player\\WME Connect");
        EXPECT_EQ(c.host, kept.HostName) << "the user's choice is kept for the next time";
    }
}

}  // namespace
