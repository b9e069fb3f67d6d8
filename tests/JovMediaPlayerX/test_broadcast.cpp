// The control's network reading path against its own broadcast: one control
// serves the camera kit's stereo camera over HTTP on a loopback port, a
// second control in the same program opens that URL, plays it and shows the
// camera's two heads (read back from the screen in full screen); closing the
// broadcast ends the receiver's stream with an end of stream and no hang.
#include "LoopbackHttpServer.h"  // winsock2.h before windows.h
#include "WindowsMediaProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ControlTestHost.h"
#include "FakeCameraKit.h"
#include "KitStereoCamera.h"
#include "MediaFixtures.h"
#include "../mux/MuxTestSupport.h"
#include "common/UrlAllowList.h"
#include "mux/MuxCameraSettings.h"
#include "pipeline/StereoFormats.h"
#include "platform/axhost/AxEventSink.h"
#include "JovMediaPlayerX/JovMediaPlayerXIds.h"

namespace {

using media::kLeft;
using media::kRight;
using media::PathOf;

enum : DISPID {
    kOnGraphEvent = 1,
    kOpenURL = 9,
    kClose = 10,
    kRenderer = 15,
    kGetState = 17,
    kFullscreen = 20,
    kSplitter = 34,
    kOpenWMEHttpHost = 69,
    kDrawLibrary = 70,
    kColorTransformType = 104,
};
constexpr long kRedCyan = 11;
constexpr long kDirect3D = 5;
constexpr long kEcComplete = 1;  // EC_COMPLETE

using controltest::Hex;
using controltest::Near;
using controltest::Ole;
using controltest::RedCyan;
using controltest::Shot;

template <class Condition> bool PumpUntil(Condition done, DWORD timeoutMs = 30000)
{
    return controltest::PumpUntil(done, timeoutMs);
}

// One video stream of the multiplexer's 640x480 frames at 30 frames a second.
const std::wstring kCameraProfile = OneVideoStreamProfile(640, 480, 30, 3000000, L"broadcast");

// A control in place that also records the graph events it fires.
class Hosted : public controltest::ControlHost {
public:
    Hosted(const char *title, int x) : ControlHost(Place(title, x))
    {
        m_sink =
            new CAxEventSink(DIID_DJovMediaPlayerXEvents, [this](DISPID id, const std::vector<VARIANT> &a) {
                if (id == kOnGraphEvent && !a.empty())
                    events.push_back(a[0].lVal);
            });
        DWORD cookie = 0;
        m_ok = m_ok && SUCCEEDED(m_host.Advise(DIID_DJovMediaPlayerXEvents, static_cast<IDispatch *>(m_sink),
                                               &cookie));
        m_ok = m_ok && PumpUntil([this] { return control->VideoWindow() != nullptr; });
    }
    ~Hosted() override
    {
        m_host.Destroy();
        m_sink->Release();
    }
    // Out of sight: under this run time, reading the screen while Direct3D
    // presents into a shown child window can hang the presenting thread.
    void Hide() { ShowWindow(m_parent, SW_HIDE); }
    int Count(long code) const
    {
        int n = 0;
        for (long e : events)
            n += e == code;
        return n;
    }

    std::vector<long> events;

private:
    static controltest::Placement Place(const char *title, int x)
    {
        controltest::Placement p;
        p.title = title;
        p.x = x;
        p.waitForVideo = false;  // waited for above, as long as the camera tests wait
        return p;
    }
    CAxEventSink *m_sink = nullptr;
};

// Lets the receiving control open loopback URLs for as long as it lives.
struct LoopbackAllowed {
    LoopbackAllowed() { SetExtraAllowedSite("127.0.0.1"); }
    ~LoopbackAllowed() { SetExtraAllowedSite(""); }
};

// ---- a host in another process

constexpr char kHostPortVariable[] = "JOV_BROADCAST_HOST_PORT";
constexpr char kHostReadyEvent[] = "JovBroadcastTestHostReady";

// This program again, running only the host role: one control broadcasts the
// kit's heads (the camera setup and the profile are the parent's) until the
// test ends the process.
class HostChild {
public:
    explicit HostChild(int port) : m_child("BroadcastHostRole.*", kHostPortVariable, std::to_string(port)) {}
    ~HostChild()
    {
        m_child.Kill();
        CloseHandle(m_ready);
    }
    // The broadcast is on (false when the child ended first or took too long).
    bool WaitReady()
    {
        HANDLE both[2] = {m_ready, m_child.Process()};
        return m_child.Process() && WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
    }
    void Kill() { m_child.Kill(); }

private:
    static HANDLE MakeReadyEvent()
    {
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kHostReadyEvent);
        ResetEvent(ready);
        return ready;
    }
    // Made before the child starts, so that the child's signal is not lost.
    HANDLE m_ready = MakeReadyEvent();
    CRoleChild m_child;
};

TEST(BroadcastHostRole, Run)
{
    char port[16] = "";
    const DWORD n = GetEnvironmentVariableA(kHostPortVariable, port, sizeof port);
    if (n == 0 || n >= sizeof port)
        GTEST_SKIP() << "runs as a child";
    Ole ole;
    Hosted host("broadcast host process", 700);
    ASSERT_TRUE(host.Ok());
    host.Hide();
    host.Put(kDrawLibrary, AxArgI4(kDirect3D));
    ASSERT_EQ(S_OK, host.Call(kOpenWMEHttpHost, {AxArgStr(""), AxArgI4(atoi(port)),
                                                 AxArgStr(PathOf("broadcast.prx").c_str())}));
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, kHostReadyEvent);
    ASSERT_NE(nullptr, ready);
    SetEvent(ready);
    CloseHandle(ready);
    // Serves until the test kills this process.
    PumpUntil([] { return false; }, 120000);
}

class Broadcast : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drawing needs the real machine key (the run time's own settings live
        // there), so the camera setup names the kit's heads there.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer");
        ASSERT_TRUE(UseKitHeadsAsStereoCamera(session, kLeft, kRight));
        for (Hosted *h : {&host, &receiver}) {
            ASSERT_TRUE(h->Ok());
            h->Put(kDrawLibrary, AxArgI4(kDirect3D));
            h->Put(kColorTransformType, AxArgI4(0));
        }
        host.Hide();
        profile = PathOf("broadcast.prx");
        std::ofstream(profile, std::ios::binary) << Utf16WithBom(kCameraProfile);
        port = FreeLoopbackPort();
        url = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override
    {
        receiver.Put(kFullscreen, AxArgI2(0));
        receiver.Call(kClose);
        host.Call(kClose);
    }
    long StartBroadcast()
    {
        return host.Call(kOpenWMEHttpHost, {AxArgStr(""), AxArgI4(port), AxArgStr(profile.c_str())});
    }
    // The receiver shows the left head in red and the right head in green and
    // blue, full screen, within the time given.
    bool ShowsTheCamera(Shot *s, DWORD timeoutMs = 30000)
    {
        const DWORD expected = RedCyan(kLeft, kRight);
        return PumpUntil(
            [&] {
                *s = receiver.Capture();
                return s->width > 0 && Near(s->At(0.5, 0.5), expected);
            },
            timeoutMs);
    }

    Ole ole;
    FakeCameraSession session;
    Hosted host{"broadcast host", 700};
    Hosted receiver{"broadcast receiver", 380};
    std::string profile, url;
    int port = 0;
};

TEST_F(Broadcast, ASecondControlPlaysTheBroadcastAndItsStreamEndsWhenTheHostCloses)
{
    ASSERT_EQ(S_OK, StartBroadcast());
    ASSERT_EQ(2, host.Call(kGetState));

    LoopbackAllowed loopback;
    receiver.Put(kFullscreen, AxArgI2(1));
    ASSERT_EQ(S_OK, receiver.Call(kOpenURL, {AxArgStr(url.c_str())}));
    EXPECT_EQ(2, receiver.Call(kGetState));
    EXPECT_EQ(url, receiver.control->CurrentUrl());
    // The stream carries the multiplexer's layout; the receiver takes it.
    const GUID layout = StereoOutputToLayoutGuid(GUID_StereoOutput_VHalfLR);
    EXPECT_EQ(StereoLayoutGuidToIndex(layout), receiver.GetI4(kSplitter));
    receiver.Put(kRenderer, AxArgI4(kRedCyan));
    Shot s;
    EXPECT_TRUE(ShowsTheCamera(&s)) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0) << " for "
                                    << Hex(RedCyan(kLeft, kRight));

    // A new picture from the heads reaches the receiver: it is live.
    const DWORD green = 0x20C040, blue = 0x3030C0;
    session.SetSolid(kFakeCamLeft, green);
    session.SetSolid(kFakeCamRight, blue);
    EXPECT_TRUE(PumpUntil([&] {
        s = receiver.Capture();
        return s.width > 0 && Near(s.At(0.5, 0.5), RedCyan(green, blue));
    })) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0);

    // The broadcast goes away: the receiver's stream ends, and it still answers.
    ASSERT_EQ(S_OK, host.Call(kClose));
    EXPECT_TRUE(PumpUntil([&] { return receiver.Count(kEcComplete) >= 1; }))
        << "events " << receiver.events.size();
    EXPECT_EQ(S_OK, receiver.Call(kClose));
    EXPECT_EQ(4, receiver.Call(kGetState));
    EXPECT_EQ(nullptr, receiver.control->Graph());
}

TEST_F(Broadcast, NothingListeningOrAHostOutsideTheListFailsTheOpenAndLeavesNothingOpen)
{
    {
        LoopbackAllowed loopback;
        // Nobody serves the port yet.
        EXPECT_EQ(E_FAIL, receiver.Call(kOpenURL, {AxArgStr(url.c_str())}));
        EXPECT_EQ(4, receiver.Call(kGetState));
        EXPECT_EQ(nullptr, receiver.control->Graph());
    }
    ASSERT_EQ(S_OK, StartBroadcast());
    // Served now, but the loopback host is no allowed site of a deployed control.
    EXPECT_EQ(E_FAIL, receiver.Call(kOpenURL, {AxArgStr(url.c_str())}));
    EXPECT_EQ(4, receiver.Call(kGetState));
    EXPECT_EQ(nullptr, receiver.control->Graph());
}

// Closing while the stream flows pauses the graph with the reader still
// delivering; opening again joins the broadcast in the middle of the stream.
TEST_F(Broadcast, AReceiverClosedWhilePlayingOpensAgainAsANewClient)
{
    ASSERT_EQ(S_OK, StartBroadcast());
    LoopbackAllowed loopback;
    receiver.Put(kFullscreen, AxArgI2(1));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(S_OK, receiver.Call(kOpenURL, {AxArgStr(url.c_str())}));
        receiver.Put(kRenderer, AxArgI4(kRedCyan));
        Shot s;
        EXPECT_TRUE(ShowsTheCamera(&s)) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0);
        EXPECT_EQ(S_OK, receiver.Call(kClose));
    }
    EXPECT_EQ(2, host.Call(kGetState));
}

// The host's process dies while the receiver plays: the receiver's stream
// ends and it still answers.
TEST_F(Broadcast, WhenTheHostsProcessDiesTheReceiversStreamEnds)
{
    HostChild child(port);
    ASSERT_TRUE(child.WaitReady());
    LoopbackAllowed loopback;
    receiver.Put(kFullscreen, AxArgI2(1));
    ASSERT_EQ(S_OK, receiver.Call(kOpenURL, {AxArgStr(url.c_str())}));
    receiver.Put(kRenderer, AxArgI4(kRedCyan));
    Shot s;
    EXPECT_TRUE(ShowsTheCamera(&s)) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0);
    child.Kill();
    EXPECT_TRUE(PumpUntil([&] { return receiver.Count(kEcComplete) >= 1; }))
        << "events " << receiver.events.size();
    EXPECT_EQ(S_OK, receiver.Call(kClose));
    EXPECT_EQ(4, receiver.Call(kGetState));
}

}  // namespace
