// A broadcast between two media-center processes, as two users would run it:
// this program hosts the main window with the real control and the camera
// kit's heads and starts "Host 3D Window Media Encoder Session" from its menu;
// the VistrelCenter program, started beside it with the test variant of the
// control (which lets it open the loopback address), connects from its own
// menu and shows the camera's picture full screen, read back from the screen.
// Then the receiving process dies (the host goes on and serves the next
// receiver) and the host closes (the receiver's stream ends; it leaves full
// screen and still answers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackHttpServer.h"
#include "WindowsMediaProfile.h"
#include "ModuleRegistration.h"
#include "FakeCameraKit.h"
#include "FormsTestSupport.h"
#include "ScopedNewKey.h"
#include "ScopedViewerKey.h"
#include "WizardScript.h"
#include "mediacenter/AbstractWizardForm.h"
#include "mediacenter/CameraCaptureFormatForm.h"
#include "mediacenter/JovCameraSetup.h"
#include "mediacenter/MoviePlayerForm.h"
#include "testsite/TestSiteAllowance.h"
#include "tools/centershot/ProgramWindow.h"
#include "tools/centershot/ScopedViewerValue.h"

namespace {

// The test variant of the control is what both processes create.
::testing::Environment *const g_registered =
    ::testing::AddGlobalTestEnvironment(new RegisteredModule(JOV_TEST_CONTROL_PATH));

constexpr char kVirtualCamera[] = "\\Software\\Quendara\\Virtual Camera";
constexpr char kHostKey[] = "\\Software\\Quendara\\Jov Media Player\\WME Conference";
constexpr char kConnectKey[] = "\\Software\\Quendara\\Jov Media Player\\WME Connect";
constexpr char kSourcesKey[] = "Software\\Quendara\\MediaPlayer\\Sources";

// One video stream of the camera's frames, 30 a second.
const std::wstring kProfile = OneVideoStreamProfile(640, 480, 30, 3000000, L"broadcast");

// Head colours (0xRRGGBB).
constexpr DWORD kLeftHead = 0xD02020;
constexpr DWORD kRightHead = 0x2040D0;

bool NearColour(COLORREF screen, DWORD rgb)
{
    const int d[3] = {GetRValue(screen) - static_cast<int>((rgb >> 16) & 0xFF),
                      GetGValue(screen) - static_cast<int>((rgb >> 8) & 0xFF),
                      GetBValue(screen) - static_cast<int>(rgb & 0xFF)};
    return std::abs(d[0]) <= 40 && std::abs(d[1]) <= 40 && std::abs(d[2]) <= 40;
}

std::string Hex(COLORREF c)
{
    char b[16];
    snprintf(b, sizeof b, "0x%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return b;
}

// A visible top-level window of the process other than its main window: the
// modal wizard.
HWND FindDialog(DWORD pid, HWND main)
{
    struct Search {
        DWORD pid;
        HWND main;
        HWND found;
    } s = {pid, main, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto *s = reinterpret_cast<Search *>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == s->pid && w != s->main && IsWindowVisible(w) && GetWindow(w, GW_OWNER) == s->main) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The VistrelCenter program with the test variable that lets its control
// open the loopback address.
class Receiver {
public:
    bool Start()
    {
        SetEnvironmentVariableA(kTestAllowedSiteVariable, "127.0.0.1");
        const bool started = program.Start(WinPath(JOV_CENTER_PATH), "", 60000);
        SetEnvironmentVariableA(kTestAllowedSiteVariable, nullptr);
        if (!started)
            return false;
        GetWindowThreadProcessId(program.Window(), &m_pid);
        m_process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, m_pid);
        return m_process != nullptr;
    }
    ~Receiver()
    {
        if (m_process)
            CloseHandle(m_process);
    }
    // Waits until done answers true, running this program's messages (the
    // host's control lives on them) and looking again whenever a message
    // comes, the receiver ends or 50 ms pass.
    bool WaitFor(const std::function<bool()> &done, DWORD timeoutMs)
    {
        const DWORD start = GetTickCount();
        for (;;) {
            Application().ProcessMessages();
            if (done())
                return true;
            if (GetTickCount() - start >= timeoutMs)
                return false;
            MsgWaitForMultipleObjects(1, &m_process, FALSE, 50, QS_ALLINPUT);
        }
    }
    // "Connect to 3D Windows Media Host" from the menu (the command the menu
    // item sends: the program numbers its items as this program's main window
    // does, and Wine's menus cannot be read from another process); the
    // wizard, filled from the session key, is passed with the Enter key.
    bool Connect(UINT id, std::string *why)
    {
        PostMessageA(program.Window(), WM_COMMAND, id, 0);
        HWND wizard = nullptr;
        if (!WaitFor([&] { return (wizard = FindDialog(m_pid, program.Window())) != nullptr; }, 30000)) {
            *why = "no wizard";
            return false;
        }
        PostMessageA(wizard, WM_KEYUP, VK_RETURN, 0);
        if (!WaitFor([&] { return !IsWindow(wizard) || !IsWindowVisible(wizard); }, 30000)) {
            *why = "the wizard stayed";
            return false;
        }
        return true;
    }
    // Full screen, showing both heads: row interlaced (the saved output mode;
    // the capture format dialog's default keeps it) puts one head on each of
    // two neighbouring rows.
    bool ShowsTheCamera(COLORREF *row, COLORREF *next)
    {
        program.ToggleFullscreen();
        const int x = GetSystemMetrics(SM_CXSCREEN) / 2 + 10, y = GetSystemMetrics(SM_CYSCREEN) / 2;
        return WaitFor(
            [&] {
                *row = centershot::ScreenPixel(x, y);
                *next = centershot::ScreenPixel(x, y + 1);
                return program.FullScreenWindow() &&
                       ((NearColour(*row, kLeftHead) && NearColour(*next, kRightHead)) ||
                        (NearColour(*row, kRightHead) && NearColour(*next, kLeftHead)));
            },
            30000);
    }
    bool Answers()
    {
        DWORD_PTR result = 0;
        return SendMessageTimeoutA(program.Window(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result) != 0;
    }
    bool Alive() const { return WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }
    void Kill()
    {
        TerminateProcess(m_process, 9);
        WaitForSingleObject(m_process, 30000);
    }

    centershot::TProgram program;

private:
    DWORD m_pid = 0;
    HANDLE m_process = nullptr;
};

struct CenterBroadcast : ::testing::Test {
    ScopedViewerKey preferences;
    ScopedViewerValue rowInterlaced{"Renderer", 0};
    ScopedNewKey virtualCamera{HKEY_LOCAL_MACHINE, CameraSetupSubKey(kVirtualCamera), KEY_WOW64_32KEY};
    ScopedNewKey hostKey{HKEY_LOCAL_MACHINE, CameraSetupSubKey(kHostKey), KEY_WOW64_32KEY};
    ScopedNewKey connectKey{HKEY_LOCAL_MACHINE, CameraSetupSubKey(kConnectKey), KEY_WOW64_32KEY};
    FakeCameraSession session;
    CRecordingDialogs dialogs;
    std::unique_ptr<TfrmMoviePlayer> form;
    int port = 0;

    void SetUp() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSourcesKey);
        ASSERT_TRUE(session.Ready());
        session.ResetHeads();
        for (int head = 0; head < kFakeCamHeadCount; ++head)
            session.SetFormats(head, {{kFakeCamRGB24, 320, 240}, {kFakeCamRGB32, 320, 240}});
        session.SetSolid(kFakeCamLeft, kLeftHead);
        session.SetSolid(kFakeCamRight, kRightHead);
        Application().Initialize();
        port = FreeLoopbackPort();
        const std::string profile = TestFolder() + "\\broadcast.prx";
        WriteProfileFile(profile, kProfile);
        TJovCameraSetup host(kHostKey);
        host.Port = port;
        host.WMEProfileFileName = profile;
        // The session page asks for a sound device: the kit's microphone.
        const std::wstring mic = FakeCamDisplayName(kFakeCamMicrophone, kFakeCamAudioInputCategory);
        ASSERT_FALSE(mic.empty());
        host.AudioSource.assign(mic.begin(), mic.end());
        host.Save();
        TJovCameraSetup connect(kConnectKey);
        connect.HostName = "http://127.0.0.1";
        connect.Port = port;
        connect.Save();

        form.reset(new TfrmMoviePlayer(nullptr));
        ASSERT_NE(nullptr, form->player->ControlWindow()) << "the real control is hosted";
        form->SetBounds(40, 40, 480, 400);
        form->Show();
    }
    void TearDown() override
    {
        form.reset();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSourcesKey);
    }
    UINT ConnectCommand() { return form->MenuItem("File/Connect to 3D Windows Media Host")->Command(); }
    void Command(const char *path)
    {
        CMenuItem *item = form->MenuItem(path);
        ASSERT_NE(nullptr, item) << path;
        SendMessageA(form->Handle(), WM_COMMAND, item->Command(), 0);
    }
    // The host's side: the capture format dialog and the session wizard
    // (filled from the session key) accepted as they come.
    void Host()
    {
        form->camconnectedTimer->Trigger();
        ASSERT_TRUE(form->CameraAttached) << "the kit's heads are seen as the stereo camera";
        std::vector<std::string> shown;
        TModalScript<CForm> script({[&](CForm &f) {
                                        shown.push_back("format");
                                        ASSERT_NE(nullptr, dynamic_cast<TfrmCaptureFormat *>(&f));
                                        f.SetModalResult(mrOk);
                                    },
                                    [&](CForm &f) {
                                        shown.push_back("wizard");
                                        auto *w = dynamic_cast<TfrmAbstractWizard *>(&f);
                                        ASSERT_NE(nullptr, w);
                                        ASSERT_TRUE(w->pbNext->Enabled()) << "the saved session is complete";
                                        PostMessageA(w->pbNext->Handle(), BM_CLICK, 0, 0);
                                    }});
        Command("File/Host 3D Window Media Encoder Session");
        EXPECT_EQ((std::vector<std::string>{"format", "wizard"}), shown);
    }
};

TEST_F(CenterBroadcast, AnotherCenterReceivesTheCameraAndSurvivesEitherSideGoingAway)
{
    ASSERT_NO_FATAL_FAILURE(Host());
    EXPECT_TRUE(dialogs.boxes.empty()) << (dialogs.boxes.empty() ? "" : dialogs.boxes[0].text);
    ASSERT_EQ(2, form->player->GetState());
    EXPECT_TRUE(form->LiveSession);
    form->updater->Trigger();
    EXPECT_FALSE(form->progress->Enabled()) << "no seeking in a live session";
    // Out of sight while the screen is read: under this run time, reading the
    // screen while Direct3D presents into a shown child window of this
    // process (the host's preview) can hang.
    ShowWindow(form->Handle(), SW_HIDE);

    std::string why;
    COLORREF row = 0, next = 0;
    {
        Receiver receiver;
        ASSERT_TRUE(receiver.Start()) << receiver.program.Error();
        ASSERT_TRUE(receiver.Connect(ConnectCommand(), &why)) << why;
        // Reception is playback of a URL (its seek bar follows the control),
        // not a camera session of its own.
        ASSERT_TRUE(receiver.WaitFor([&] { return receiver.program.Playing(); }, 30000))
            << "the broadcast opens and plays";
        const bool shown = receiver.ShowsTheCamera(&row, &next);
        receiver.program.SaveScreen("center_broadcast.png");
        EXPECT_TRUE(shown) << Hex(row) << " " << Hex(next);

        // The receiving process dies; the host goes on.
        receiver.Kill();
    }
    Application().ProcessMessages();
    EXPECT_EQ(2, form->player->GetState());
    EXPECT_TRUE(form->LiveSession);

    // The host serves the next receiver; then it closes its session.
    Receiver second;
    ASSERT_TRUE(second.Start()) << second.program.Error();
    ASSERT_TRUE(second.Connect(ConnectCommand(), &why)) << why;
    EXPECT_TRUE(second.ShowsTheCamera(&row, &next)) << Hex(row) << " " << Hex(next);
    Command("File/Close");
    EXPECT_FALSE(form->LiveSession);
    EXPECT_EQ(4, form->player->GetState());
    // The receiver's stream ends: it leaves full screen, and it still answers.
    EXPECT_TRUE(second.WaitFor([&] { return second.program.FullScreenWindow() == nullptr; }, 30000));
    EXPECT_TRUE(second.Alive());
    EXPECT_TRUE(second.Answers());
    EXPECT_EQ(0u, second.program.Close(30000));
    EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
