// The stereo renderer filter in a camera graph: two camera stand-ins feed the
// multiplexer, whose output goes to the stereo renderer. The renderer finds
// the multiplexer by the names it is added under and splits its composed
// frames in the multiplexer's output mode, or in camera mode draws the
// multiplexer's own input samples. What the window shows is read back from
// the screen.
#include <gtest/gtest.h>
#include "MuxTestSupport.h"
#include "TestCamera.h"
#include "filters/stereorenderer/JovStereoRenderer.h"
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
    LeftOnly,      // the whole window shows the left eye
    RightOnly,     // the whole window shows the right eye
    AlternateRows, // neighbouring rows show the two eyes
    RedCyan,       // the left eye in red, the right one in green and blue
};

struct Case {
    const char *what;
    const wchar_t *muxName;
    const GUID *muxMode;
    short useMuxSource;
    const GUID *rendererMode;
    Expect expect;
};

bool Shows(const Shot &s, Expect expect, std::string *why)
{
    if (s.width < 20 || s.height < 20) {
        *why = "no window";
        return false;
    }
    const int cx = s.width / 2, cy = s.height / 2;
    const DWORD a = s.Pixel(cx, cy), b = s.Pixel(cx, cy + 1);
    *why = Hex(a) + " " + Hex(b) + " " + Hex(s.At(0.25, 0.2)) + " " + Hex(s.At(0.75, 0.8));
    switch (expect) {
    case Expect::LeftOnly:
    case Expect::RightOnly: {
        const DWORD want = expect == Expect::LeftOnly ? LeftColour : RightColour;
        return Near(s.At(0.25, 0.2), want) && Near(s.At(0.75, 0.8), want) && Near(a, want);
    }
    case Expect::AlternateRows:
        return (Near(a, LeftColour) && Near(b, RightColour)) || (Near(a, RightColour) && Near(b, LeftColour));
    case Expect::RedCyan:
        return Near(a, LeftColour | RightColour) && Near(s.At(0.25, 0.2), LeftColour | RightColour);
    }
    return false;
}

class MuxRenderer : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

}  // namespace

TEST_P(MuxRenderer, ShowsTheCameraPair)
{
    const Case &c = GetParam();
    PrivateMachineKey machineKey;
    ASSERT_TRUE(machineKey.ok());
    ScopedLeftFirst leftFirst(1);
    const LONG objectsBefore = CBaseObject::ObjectsActive();

    auto *left = new CTestCamera(EyeWidth, EyeHeight, 32, Solid(LeftColour));
    auto *right = new CTestCamera(EyeWidth, EyeHeight, 32, Solid(RightColour));
    left->NonDelegatingAddRef();
    right->NonDelegatingAddRef();
    HRESULT hr = S_OK;
    auto *renderer = new CJovStereoRenderer(nullptr, &hr);
    renderer->AddRef();
    ASSERT_EQ(S_OK, hr);
    IJovStereoRenderer *jov = nullptr;
    IVideoWindow *window = nullptr;
    ASSERT_EQ(S_OK, renderer->QueryInterface(IID_IJovStereoRenderer, reinterpret_cast<void **>(&jov)));
    ASSERT_EQ(S_OK, renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&window)));
    auto mux = std::make_unique<MuxHolder>();
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, graph.Add(left, L"LeftSource"));
        ASSERT_EQ(S_OK, graph.Add(right, L"RightSource"));
        ASSERT_EQ(S_OK, graph.Add(mux->Filter(), c.muxName));
        ASSERT_EQ(S_OK, graph.Add(renderer, CJovStereoRenderer::kFilterName));
        ASSERT_EQ(S_OK, mux->source->SetOutputMode(c.muxMode));
        ASSERT_EQ(S_OK, jov->SetUseMuxSource(c.useMuxSource));
        ASSERT_EQ(S_OK, jov->SetOutputMode(*c.rendererMode));
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(left->Pin(), mux->mux->GetPin(1), nullptr));
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(right->Pin(), mux->mux->GetPin(2), nullptr));
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(mux->mux->GetPin(0), renderer->GetPin(0), nullptr));

        long w = 0, h = 0;
        window->get_Width(&w);
        window->get_Height(&h);
        window->SetWindowPosition(60, 560, w, h);
        window->put_Visible(OATRUE);
        SetWindowPos(renderer->GetVideo()->GetWindowHWND(), HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ASSERT_EQ(S_OK, graph.Run());

        // Frames keep coming; the window is read until it shows the pair or
        // the bound runs out.
        Shot shot;
        std::string why;
        bool shown = false;
        const DWORD start = GetTickCount();
        while (!shown && GetTickCount() - start < 20000) {
            jovplay::Pump(50);
            shown = jovplay::CaptureClient(renderer->GetVideo()->GetWindowHWND(), &shot.pixels, &shot.width,
                                           &shot.height) &&
                    Shows(shot, c.expect, &why);
        }
        EXPECT_TRUE(shown) << c.what << ": " << why;
        EXPECT_GT(renderer->DrawCount(), 0);
        ASSERT_EQ(S_OK, graph.Stop());
    }
    window->Release();
    jov->Release();
    EXPECT_EQ(0u, renderer->Release());
    EXPECT_EQ(0u, mux->Reset());
    EXPECT_EQ(0u, left->NonDelegatingRelease());
    EXPECT_EQ(0u, right->NonDelegatingRelease());
    EXPECT_EQ(objectsBefore, CBaseObject::ObjectsActive());
}

// The multiplexer composes its output mode; the renderer splits it with the
// matching layout under each of the multiplexer's names, and not when the
// multiplexer goes by another name (the default side-by-side, right-first
// layout then takes the right half as the left eye). In camera mode the
// renderer draws the multiplexer's two input samples itself.
INSTANTIATE_TEST_SUITE_P(
    CameraGraphs, MuxRenderer,
    ::testing::Values(
        Case{"composed side by side, row interlaced", L"3D Multiplexer", &GUID_StereoOutput_HLR, 0,
             &GUID_StereoOutput_RowInterlaced, Expect::AlternateRows},
        Case{"composed top and bottom, red-cyan", L"3D Camera", &GUID_StereoOutput_VHalfLR, 0,
             &GUID_StereoOutput_AnaglyphRedCyan, Expect::RedCyan},
        Case{"composed right-first side by side, left eye only", L"FStereoMuxFilter", &GUID_StereoOutput_HRL, 0,
             &GUID_StereoOutput_MonoLeft, Expect::LeftOnly},
        Case{"composed left-first side by side, unknown name", L"Some Camera", &GUID_StereoOutput_HLR, 0,
             &GUID_StereoOutput_MonoLeft, Expect::RightOnly},
        Case{"camera mode, row interlaced", L"3D Multiplexer", &GUID_StereoOutput_HLR, 1,
             &GUID_StereoOutput_RowInterlaced, Expect::AlternateRows},
        Case{"camera mode, red-cyan", L"3D Camera", &GUID_StereoOutput_VHalfLR, 1,
             &GUID_StereoOutput_AnaglyphRedCyan, Expect::RedCyan},
        Case{"camera mode, left eye only", L"FStereoMuxFilter", &GUID_StereoOutput_MonoRight, 1,
             &GUID_StereoOutput_MonoLeft, Expect::LeftOnly}));
