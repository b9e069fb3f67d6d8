// The stereo renderer filter in a camera graph: two camera stand-ins feed the
// multiplexer, whose output goes to the stereo renderer. The renderer finds
// the multiplexer by the names it is added under and splits its composed
// frames in the multiplexer's output mode, or in camera mode draws the
// multiplexer's own input samples; the window is laid out for what it cuts,
// and what it shows is read back from the screen. The camera kit's YUY2 heads
// reach it through the AVI Decompressors the multiplexer adds itself.
#include <gtest/gtest.h>
#include "MuxTestSupport.h"
#include "FakeCameraControl.h"
#include "MuxDebugLines.h"
#include "TestCamera.h"
#include "filters/stereorenderer/JovStereoRenderer.h"
#include "mux/PushMuxOutputPin.h"
#include "pipeline/StereoFormats.h"
#include "../filters/olesource/PixelSink.h"
#include "../filters/stereorenderer/StereoRendererTestSupport.h"

using namespace stereotest;

namespace {

constexpr DWORD LeftColour = 0xC00000;
constexpr DWORD RightColour = 0x00C0C0;
constexpr LONG EyeWidth = 160, EyeHeight = 120;

CameraPainter Solid(DWORD rgb)
{
    return [rgb](TestFrame &f, LONG n) {
        if (n == 0)
            FillFrame(f, rgb);
    };
}

enum class Expect {
    LeftOnly,       // the whole window shows the left eye
    LeftOverRight,  // the upper half the left eye, the lower half the right one
    AlternateRows,  // neighbouring rows show the two eyes
    RedCyan,        // the left eye in red, the right one in green and blue
};

struct Case {
    const char *what;
    const wchar_t *muxName;
    const GUID *muxMode;
    short useMuxSource;
    const GUID *rendererMode;
    // The video size the renderer lays its window out for: its left view
    // plus 10 each way, which shows how it cut what it draws.
    LONG videoWidth, videoHeight;
    Expect expect;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

bool Shows(const Shot &s, Expect expect, std::string *why)
{
    if (s.width < 20 || s.height < 20) {
        *why = "no window";
        return false;
    }
    const int cx = s.width / 2, cy = s.height / 2;
    const DWORD a = s.Pixel(cx, cy), b = s.Pixel(cx, cy + 1), top = s.At(0.5, 0.2), bottom = s.At(0.5, 0.8);
    *why = Hex(a) + " " + Hex(b) + " top " + Hex(top) + " bottom " + Hex(bottom);
    switch (expect) {
    case Expect::LeftOnly:
        return Near(top, LeftColour) && Near(bottom, LeftColour) && Near(a, LeftColour);
    case Expect::LeftOverRight:
        return Near(top, LeftColour) && Near(bottom, RightColour);
    case Expect::AlternateRows:
        return (Near(a, LeftColour) && Near(b, RightColour)) || (Near(a, RightColour) && Near(b, LeftColour));
    case Expect::RedCyan:
        return Near(a, LeftColour | RightColour) && Near(top, LeftColour | RightColour) &&
               Near(bottom, LeftColour | RightColour);
    }
    return false;
}

// The stereo renderer filter with the two interfaces the tests drive, each
// holding one reference.
struct ShownRenderer {
    ShownRenderer()
    {
        renderer = new CJovStereoRenderer(nullptr, &created);
        renderer->AddRef();
        if (SUCCEEDED(created))
            created = renderer->QueryInterface(IID_IJovStereoRenderer, reinterpret_cast<void **>(&jov));
        if (SUCCEEDED(created))
            created = renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&window));
    }
    ~ShownRenderer() { Release(); }
    bool Ready() const { return created == S_OK && jov && window; }
    // Releases every reference; answers the count the last one left.
    ULONG Release()
    {
        if (window)
            window->Release();
        if (jov)
            jov->Release();
        window = nullptr;
        jov = nullptr;
        const ULONG left = renderer ? renderer->Release() : 0;
        renderer = nullptr;
        return left;
    }

    HRESULT created = S_OK;
    CJovStereoRenderer *renderer = nullptr;
    IJovStereoRenderer *jov = nullptr;
    IVideoWindow *window = nullptr;
};

// The renderer's window at its own size, above every other window.
void ShowOnTop(IVideoWindow *window, CJovStereoRenderer *renderer)
{
    long w = 0, h = 0;
    window->get_Width(&w);
    window->get_Height(&h);
    window->SetWindowPosition(60, 40, w, h);
    window->put_Visible(OATRUE);
    SetWindowPos(renderer->GetVideo()->GetWindowHWND(), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Frames keep coming: waits (bounded) for the draw thread to draw some.
bool WaitForDraws(CJovStereoRenderer *renderer)
{
    const DWORD start = GetTickCount();
    while (renderer->DrawCount() < 5 && GetTickCount() - start < 20000)
        jovplay::Pump(20);
    return renderer->DrawCount() >= 5;
}

// What the screen shows, read until it is the expected picture or the bound ends.
bool ScreenShows(CJovStereoRenderer *renderer, Expect expect, std::string *why)
{
    Shot shot;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 20000) {
        jovplay::Pump(50);
        if (jovplay::CaptureClient(renderer->GetVideo()->GetWindowHWND(), &shot.pixels, &shot.width,
                                   &shot.height) &&
            Shows(shot, expect, why))
            return true;
    }
    return false;
}

// The multiplexer's camera settings in the machine's keys, cleared for the
// test and put back as they were after it. (The screen cannot be read while
// HKEY_LOCAL_MACHINE is sent to a private key: the display's setup lives
// there.)
class ScopedMuxSettings {
public:
    ScopedMuxSettings()
    {
        for (int i = 0; i < 2; ++i) {
            HKEY key = nullptr;
            m_had[i] = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeys[i], 0, KEY_READ | KEY_WOW64_32KEY, &key) ==
                       ERROR_SUCCESS;
            if (!m_had[i])
                continue;
            HKEY copy = nullptr;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, Backup(i).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &copy, nullptr) == ERROR_SUCCESS) {
                RegCopyTreeA(key, nullptr, copy);
                RegCloseKey(copy);
            }
            RegCloseKey(key);
            // Start from the multiplexer's defaults: other programs of the
            // suite (the control's camera tests, the wizard) leave their own
            // calibration and modes in these keys.
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, Wow32(kKeys[i]).c_str());
        }
    }
    ~ScopedMuxSettings()
    {
        for (int i = 0; i < 2; ++i) {
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, Wow32(kKeys[i]).c_str());
            if (!m_had[i])
                continue;
            HKEY copy = nullptr, key = nullptr;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, Backup(i).c_str(), 0, KEY_READ, &copy) == ERROR_SUCCESS &&
                RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeys[i], 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                nullptr, &key, nullptr) == ERROR_SUCCESS)
                RegCopyTreeA(copy, nullptr, key);
            if (key)
                RegCloseKey(key);
            if (copy)
                RegCloseKey(copy);
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, BackupRoot().c_str());
    }

private:
    static constexpr const char *kKeys[2] = {"Software\\Quendara\\Virtual Camera",
                                             "Software\\Quendara\\Shared Camera"};
    static std::string Wow32(const char *path) { return std::string("Software\\Wow6432Node") + (path + 8); }
    static std::string BackupRoot()
    {
        return "Software\\JovMuxRendererTest\\" + std::to_string(GetCurrentProcessId());
    }
    static std::string Backup(int i) { return BackupRoot() + "\\" + std::to_string(i); }
    bool m_had[2] = {false, false};
};

// The multiplexer composes each eye at a fixed 400 x 300 (top and bottom:
// a 400 x 600 frame), so a view cut from it differs from a camera's own
// 160 x 120 picture.
constexpr LONG ComposedWidth = 400, ComposedHeight = 300;

class MuxRenderer : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

}  // namespace

TEST_P(MuxRenderer, ShowsTheCameraPair)
{
    const Case &c = GetParam();
    ScopedLeftFirst leftFirst(1);
    const LONG objectsBefore = CBaseObject::ObjectsActive();

    auto *left = new CTestCamera(EyeWidth, EyeHeight, 32, Solid(LeftColour));
    auto *right = new CTestCamera(EyeWidth, EyeHeight, 32, Solid(RightColour));
    left->NonDelegatingAddRef();
    right->NonDelegatingAddRef();
    ShownRenderer shown;
    ASSERT_TRUE(shown.Ready());
    CJovStereoRenderer *renderer = shown.renderer;
    IJovStereoRenderer *jov = shown.jov;
    IVideoWindow *window = shown.window;
    ScopedMuxSettings settings;
    auto mux = std::make_unique<MuxHolder>(true, ComposedWidth, ComposedHeight);
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, graph.Add(left, L"LeftSource"));
        ASSERT_EQ(S_OK, graph.Add(right, L"RightSource"));
        ASSERT_EQ(S_OK, graph.Add(mux->Filter(), c.muxName));
        ASSERT_EQ(S_OK, graph.Add(renderer, CJovStereoRenderer::kFilterName));
        ASSERT_EQ(S_OK, mux->source->SetOutputMode(c.muxMode));
        ASSERT_EQ(S_OK, jov->SetUseMuxSource(c.useMuxSource));
        ASSERT_EQ(S_OK, jov->SetOutputMode(*c.rendererMode));
        // GDI whatever library the viewing preferences hold: a Direct3D child
        // window is not read back from the screen here.
        ASSERT_EQ(S_OK, jov->SetDrawLibrary(0));
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(left->Pin(), mux->mux->GetPin(1), nullptr));
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(right->Pin(), mux->mux->GetPin(2), nullptr));
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(mux->mux->GetPin(0), renderer->GetPin(0), nullptr));

        ShowOnTop(window, renderer);
        // The renderer may still be pausing on its first frame (S_FALSE).
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        EXPECT_TRUE(WaitForDraws(renderer)) << c.what;
        LONG videoWidth = 0, videoHeight = 0;
        jov->GetVideoWidth(&videoWidth);
        jov->GetVideoHeight(&videoHeight);
        EXPECT_EQ(c.videoWidth, videoWidth) << c.what;
        EXPECT_EQ(c.videoHeight, videoHeight) << c.what;

        std::string why;
        EXPECT_TRUE(ScreenShows(renderer, c.expect, &why)) << c.what << ": " << why;
        // A renderer still completing its pause answers S_FALSE.
        ASSERT_TRUE(SUCCEEDED(graph.Stop()));
    }
    EXPECT_EQ(0u, shown.Release());
    EXPECT_EQ(0u, mux->Reset());
    EXPECT_EQ(0u, left->NonDelegatingRelease());
    EXPECT_EQ(0u, right->NonDelegatingRelease());
    EXPECT_EQ(objectsBefore, CBaseObject::ObjectsActive());
}

// The multiplexer composes its output mode; the renderer cuts it with the
// matching layout under each of the multiplexer's names (top and bottom:
// a 400 x 300 left view), and not when the multiplexer goes by another name
// (the default right-first side-by-side layout: a 200 x 600 half). In camera
// mode the renderer draws the multiplexer's two input samples, whose own
// 160 x 120 pictures are its views. The unknown name leaves the right half
// of the composed frame as the left eye: its upper half left, lower right.
INSTANTIATE_TEST_SUITE_P(
    CameraGraphs, MuxRenderer,
    ::testing::Values(Case{"composed top and bottom, row interlaced", L"3D Multiplexer",
                           &GUID_StereoOutput_VLR, 0, &GUID_StereoOutput_RowInterlaced, 410, 310,
                           Expect::AlternateRows},
                      Case{"composed bottom and top, red-cyan", L"3D Camera", &GUID_StereoOutput_VRL, 0,
                           &GUID_StereoOutput_AnaglyphRedCyan, 410, 310, Expect::RedCyan},
                      Case{"composed top and bottom, left eye only", L"FStereoMuxFilter",
                           &GUID_StereoOutput_VLR, 0, &GUID_StereoOutput_MonoLeft, 410, 310,
                           Expect::LeftOnly},
                      Case{"composed top and bottom, unknown name", L"Some Camera", &GUID_StereoOutput_VLR, 0,
                           &GUID_StereoOutput_MonoLeft, 210, 610, Expect::LeftOverRight},
                      Case{"camera mode, row interlaced", L"3D Multiplexer", &GUID_StereoOutput_VLR, 1,
                           &GUID_StereoOutput_RowInterlaced, 170, 130, Expect::AlternateRows},
                      Case{"camera mode, red-cyan", L"3D Camera", &GUID_StereoOutput_VLR, 1,
                           &GUID_StereoOutput_AnaglyphRedCyan, 170, 130, Expect::RedCyan},
                      Case{"camera mode, unknown name", L"Some Camera", &GUID_StereoOutput_VLR, 1,
                           &GUID_StereoOutput_MonoLeft, 210, 610, Expect::LeftOverRight}));

// The camera's own road: two heads that deliver only YUY2, as the camera
// driver does. The multiplexer opens them itself (it finds the kit's pair by
// product id) and puts an AVI Decompressor behind each; the stereo renderer
// shows the left head above the right one. A right head whose first type
// misstates its image size is refused by the decompressor: the multiplexer
// writes its fallback line and lets the graph choose the filters between
// that head and its input.
struct RoadCase {
    const char *what;
    bool rightTypeMisstated;
};

void PrintTo(const RoadCase &c, std::ostream *os) { *os << c.what; }

class MuxRendererYuy2 : public ::testing::TestWithParam<RoadCase> {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

// The class of the filter whose pin is connected to the pin.
CLSID PeerFilterClass(IPin *pin)
{
    CLSID clsid = GUID_NULL;
    IPin *peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer)
        return clsid;
    PIN_INFO info{};
    if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
        info.pFilter->GetClassID(&clsid);
        info.pFilter->Release();
    }
    peer->Release();
    return clsid;
}

TEST_P(MuxRendererYuy2, YuvHeadsReachTheScreenThroughTheDecompressors)
{
    const RoadCase &c = GetParam();
    FakeCameraSession session;
    ASSERT_TRUE(session.Ready());
    session.ResetHeads();
    for (int head = 0; head < kFakeCamHeadCount; ++head)
        session.SetFormats(head, {{kFakeCamYUY2, 320, 240}, {kFakeCamYUY2, 320, 240}});
    if (c.rightTypeMisstated)
        session.SetShortImageTypes(kFakeCamRight, 1);
    session.SetSolid(kFakeCamLeft, LeftColour);
    session.SetSolid(kFakeCamRight, RightColour);
    ScopedLeftFirst leftFirst(1);
    MuxDebugLines lines;

    ShownRenderer shown;
    ASSERT_TRUE(shown.Ready());
    CJovStereoRenderer *renderer = shown.renderer;
    IJovStereoRenderer *jov = shown.jov;
    IVideoWindow *window = shown.window;
    ScopedMuxSettings settings;
    auto mux = std::make_unique<MuxHolder>(true, 0, 0, true);
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, graph.Add(mux->Filter(), L"3D Multiplexer"));
        ASSERT_EQ(1, mux->source->IsStereoConnected());
        const bool fellBack = lines.Has("could not connect avi dec right side to yuy2 src.  using normal "
                                        "connect...no guarantee of wid/hei \n");
        EXPECT_EQ(c.rightTypeMisstated, fellBack);
        EXPECT_FALSE(lines.Has("CPushMux::AddSourceFilters() Error 50\n"));
        for (const wchar_t *name :
             {L"LeftSource", L"RightSource", L"YUY2 Decompressor Left", L"YUY2 Decompressor Right"}) {
            IBaseFilter *found = nullptr;
            const bool gone = c.rightTypeMisstated && wcscmp(name, L"YUY2 Decompressor Right") == 0;
            EXPECT_EQ(gone ? VFW_E_NOT_FOUND : S_OK, graph.Graph()->FindFilterByName(name, &found)) << name;
            if (found)
                found->Release();
        }
        // Whoever chose them, both inputs are fed by an AVI Decompressor.
        EXPECT_TRUE(IsEqualCLSID(CLSID_AVIDec, PeerFilterClass(mux->mux->GetPin(1))));
        EXPECT_TRUE(IsEqualCLSID(CLSID_AVIDec, PeerFilterClass(mux->mux->GetPin(2))));
        ASSERT_EQ(S_OK, graph.Add(renderer, CJovStereoRenderer::kFilterName));
        ASSERT_EQ(S_OK, jov->SetOutputMode(GUID_StereoOutput_VLR));
        ASSERT_EQ(S_OK, jov->SetDrawLibrary(0));
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(mux->mux->GetPin(0), renderer->GetPin(0), nullptr));

        ShowOnTop(window, renderer);
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        EXPECT_TRUE(WaitForDraws(renderer));
        std::string why;
        EXPECT_TRUE(ScreenShows(renderer, Expect::LeftOverRight, &why)) << why;
        EXPECT_GT(session.FramesDelivered(kFakeCamLeft), 0);
        EXPECT_GT(session.FramesDelivered(kFakeCamRight), 0);
        ASSERT_TRUE(SUCCEEDED(graph.Stop()));
    }
    EXPECT_EQ(0u, shown.Release());
    EXPECT_EQ(0u, mux->Reset());
}

INSTANTIATE_TEST_SUITE_P(YuvCameras, MuxRendererYuy2,
                         ::testing::Values(RoadCase{"decompressors the multiplexer adds", false},
                                           RoadCase{"right head through the graph's own choice", true}));
