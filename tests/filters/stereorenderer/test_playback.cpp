// Real movies made by ffmpeg play through DirectShow's RenderFile into the
// stereo renderer filter, to the end of the stream, and the window shows each
// eye where the output mode puts it, for each drawing library.
#include "StereoRendererTestSupport.h"
#include "pipeline/StereoFormats.h"

using namespace stereotest;

namespace {

// Where to look in the client area and what should be there.
struct Spot {
    double fx, fy;
    DWORD colour;
};

const DWORD kAnaglyphRedCyan = (kLeft & 0xFF0000) | (kRight & 0x00FFFF);

struct PlayCase {
    const char *name;
    const char *file;
    const GUID *layout;
    const GUID *mode;
    int library;
    Spot spots[2];
};

const PlayCase kCases[] = {
    {"side by side MJPEG, HLR, Direct3D via GDI",
     "sbs-full.avi",
     &GUID_StereoLayout_HLR,
     &GUID_StereoOutput_HLR,
     0,
     {{0.25, 0.5, kLeft}, {0.75, 0.5, kRight}}},
    {"side by side read right first, HLR, Direct3D",
     "sbs-full.avi",
     &GUID_StereoLayout_HRL,
     &GUID_StereoOutput_HLR,
     5,
     {{0.25, 0.5, kRight}, {0.75, 0.5, kLeft}}},
    {"side by side MJPEG, HLR, OpenGL",
     "sbs-full.avi",
     &GUID_StereoLayout_HLR,
     &GUID_StereoOutput_HLR,
     3,
     {{0.25, 0.5, kLeft}, {0.75, 0.5, kRight}}},
    {"top and bottom raw, VLR, OpenGL",
     "tb-full.avi",
     &GUID_StereoLayout_VLR,
     &GUID_StereoOutput_VLR,
     3,
     {{0.5, 0.25, kLeft}, {0.5, 0.75, kRight}}},
    {"half top and bottom MJPEG, HLR, GDI+",
     "tb-half.avi",
     &GUID_StereoLayout_VHalfLR,
     &GUID_StereoOutput_HLR,
     2,
     {{0.25, 0.5, kLeft}, {0.75, 0.5, kRight}}},
    {"half side by side MP4, MonoRight, DrawDib",
     "sbs-half.mp4",
     &GUID_StereoLayout_HHalfLR,
     &GUID_StereoOutput_MonoRight,
     1,
     {{0.5, 0.5, kRight}, {0.3, 0.4, kRight}}},
    {"half top and bottom MJPEG, VRL, Direct3D",
     "tb-half.avi",
     &GUID_StereoLayout_VHalfLR,
     &GUID_StereoOutput_VRL,
     5,
     {{0.5, 0.25, kRight}, {0.5, 0.75, kLeft}}},
    {"half top and bottom MJPEG, red-cyan, Direct3D",
     "tb-half.avi",
     &GUID_StereoLayout_VHalfLR,
     &GUID_StereoOutput_AnaglyphRedCyan,
     0,
     {{0.5, 0.5, kAnaglyphRedCyan}, {0.3, 0.6, kAnaglyphRedCyan}}},
    {"side by side MJPEG, red-cyan, OpenGL",
     "sbs-full.avi",
     &GUID_StereoLayout_HLR,
     &GUID_StereoOutput_AnaglyphRedCyan,
     3,
     {{0.5, 0.5, kAnaglyphRedCyan}, {0.7, 0.3, kAnaglyphRedCyan}}},
    {"half side by side MP4, MonoLeft, OpenGL",
     "sbs-half.mp4",
     &GUID_StereoLayout_HHalfLR,
     &GUID_StereoOutput_MonoLeft,
     3,
     {{0.5, 0.5, kLeft}, {0.6, 0.6, kLeft}}},
};

class Playback : public ::testing::TestWithParam<PlayCase> {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

TEST_P(Playback, PlaysToTheEndAndShowsEachEyeWhereTheModePutsIt)
{
    const PlayCase &c = GetParam();
    ScopedLeftFirst leftFirst(1);
    jovplay::PlaybackGraph g;
    ASSERT_EQ(S_OK, g.Create());
    g.jov->SetDrawLibrary(c.library);
    g.jov->SetOutputMode(*c.mode);
    g.jov->SetInputLayout(*c.layout);
    ASSERT_EQ(S_OK, g.Render(Fixture(c.file).c_str()));
    ASSERT_EQ(S_OK, MoveToPlace(g, 300, 420));
    ASSERT_EQ(S_OK, g.RunToCompletion(60000));
    g.jov->Repaint();
    // Each spot is waited for in turn: the screen may show a picture whose
    // first spot is already drawn and another not yet, and a wrong colour
    // fails only once it has stayed.
    for (const Spot &spot : c.spots) {
        Shot s = WaitForColour(g, spot.fx, spot.fy, spot.colour);
        ASSERT_GT(s.width, 0) << s.seen;
        EXPECT_TRUE(Near(spot.colour, s.At(spot.fx, spot.fy)))
            << "at " << spot.fx << ", " << spot.fy << ": " << Hex(s.At(spot.fx, spot.fy)) << " instead of "
            << Hex(spot.colour) << "; " << s.seen;
    }
    int drawn = 0, dropped = -1;
    IQualProp *q = nullptr;
    ASSERT_EQ(S_OK, g.renderer->QueryInterface(IID_IQualProp, reinterpret_cast<void **>(&q)));
    q->get_FramesDrawn(&drawn);
    q->get_FramesDroppedInRenderer(&dropped);
    q->Release();
    EXPECT_GT(drawn, 0);
    EXPECT_GT(g.renderer->DrawCount(), 0);
    // The next case's window takes this place: this one must be gone first.
    HWND hwnd = g.VideoWindow();
    g.Close();
    jovplay::Pump(100);
    EXPECT_FALSE(IsWindow(hwnd)) << "the filter outlived its graph";
}

INSTANTIATE_TEST_SUITE_P(Movies, Playback, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlayCase> &i) { return std::to_string(i.index); });

}  // namespace
