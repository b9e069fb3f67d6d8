// The OpenGL renderer base in a real window: context discipline under the GL
// lock, texture growth and failed uploads, rotation, read-back, and the same
// eye as the GDI family for frames of either row order.
#include "pipeline/LayoutRenderers.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include "pipeline/opengl/OpenGLLayoutRenderers.h"
#include "GLTestSupport.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int X = 1000, Y = 600;
constexpr DWORD R = 0xFF0000, B = 0x0000FF, G = 0x00FF00;

struct Pair {
    TestFrame left, right;
    CStereoSampleContainer container;
    Pair(TestFrame l, TestFrame r) : left(std::move(l)), right(std::move(r))
    {
        AttachPair(container, left, right);
    }
};

// Upper half `top`, lower half `bottom` of the picture as the viewer sees it.
TestFrame HalvesFrame(LONG w, LONG h, DWORD top, DWORD bottom, bool topDown = false)
{
    return MakeFrame(w, topDown ? -h : h, 32, [=](LONG row) {
        const bool upper = topDown ? row < h / 2 : row >= h / 2;
        return upper ? top : bottom;
    });
}

TEST(OpenGLContext, MakeCurrentHoldsTheLockUntilReleased)
{
    Pair pair(SolidFrame(32, 24, 32, R), SolidFrame(32, 24, 32, B));
    CMonoLeftStereoSampleOpenGLRenderer r;
    DrawInWindow(&r, pair.container, X, Y, 32, 24);
    ASSERT_NE(nullptr, r.GetContext());
    ASSERT_TRUE(r.MakeCurrent());
    // Already current on this thread and DC: nothing more to do.
    EXPECT_FALSE(r.MakeCurrent());

    std::atomic<int> state{0};
    std::thread other([&] {
        const bool made = r.MakeCurrent();
        state = made ? 1 : 2;
        if (made)
            r.ReleaseCurrent();
    });
    Sleep(150);
    EXPECT_EQ(0, state.load()) << "another thread drew while the context was held";
    r.ReleaseCurrent();
    for (int i = 0; i < 200 && state == 0; ++i)
        Sleep(10);
    other.join();
    EXPECT_EQ(1, state.load());
}

TEST(OpenGLContext, AttachingAnotherContextReplacesTheOwnedOne)
{
    Pair pair(SolidFrame(32, 24, 32, R), SolidFrame(32, 24, 32, B));
    CMonoLeftStereoSampleOpenGLRenderer r;
    DrawInWindow(&r, pair.container, X, Y, 32, 24);
    HGLRC own = r.GetContext();
    HGLRC mine = wglCreateContext(r.GetDC());
    r.AttachWindow(r.GetDC(), mine, false);
    EXPECT_EQ(mine, r.GetContext());
    // The renderer's own context is gone; the attached one stays the caller's.
    EXPECT_FALSE(wglDeleteContext(own));
    GLPixels p = DrawInWindow(&r, pair.container, X, Y, 32, 24);
    EXPECT_EQ(R, p.at(16, 12));
    r.DetachWindow();
    EXPECT_TRUE(wglDeleteContext(mine));
}

TEST(OpenGLTextures, GrowWithTheFrameAndNeverShrink)
{
    CMonoLeftStereoSampleOpenGLRenderer r;
    {
        Pair small(SolidFrame(64, 48, 32, R), SolidFrame(64, 48, 32, B));
        EXPECT_EQ(R, DrawInWindow(&r, small.container, X, Y, 72, 58).at(36, 29));
        EXPECT_EQ(64, r.GetTextureSize(0).cx);
        EXPECT_EQ(48, r.GetTextureSize(0).cy);
        r.ClearStereoContainer();
    }
    {
        Pair large(SolidFrame(72, 58, 32, G), SolidFrame(72, 58, 32, B));
        EXPECT_EQ(G, DrawInWindow(&r, large.container, X, Y, 72, 58).at(70, 56));
        EXPECT_EQ(72, r.GetTextureSize(0).cx);
        EXPECT_EQ(58, r.GetTextureSize(0).cy);
        r.ClearStereoContainer();
    }
    {
        // Back to the small frame: the larger texture stays and only its
        // 64 x 48 part is drawn, fitted to the window as before.
        Pair small(HalvesFrame(64, 48, R, B), SolidFrame(64, 48, 32, B));
        GLPixels p = DrawInWindow(&r, small.container, X, Y, 64, 48);
        EXPECT_EQ(72, r.GetTextureSize(0).cx);
        EXPECT_EQ(R, p.at(32, 2));
        EXPECT_EQ(B, p.at(32, 45));
        EXPECT_EQ(R, p.at(63, 0));
        r.ClearStereoContainer();
    }
}

TEST(OpenGLTextures, AFrameThatCannotBeUploadedLeavesThePreviousPicture)
{
    CMonoLeftStereoSampleOpenGLRenderer r;
    Pair rgb(SolidFrame(32, 24, 32, R), SolidFrame(32, 24, 32, B));
    EXPECT_EQ(R, DrawInWindow(&r, rgb.container, X, Y, 32, 24).at(16, 12));
    EXPECT_TRUE(r.LastUploadSucceeded());
    r.ClearStereoContainer();
    // YUY2 has no OpenGL upload here.
    Pair yuy2(SolidFrame(32, 24, 16, 0x80808080), SolidFrame(32, 24, 16, 0x80808080));
    EXPECT_EQ(R, DrawInWindow(&r, yuy2.container, X, Y, 32, 24).at(16, 12));
    EXPECT_FALSE(r.LastUploadSucceeded());
    r.ClearStereoContainer();
}

TEST(OpenGLTextures, ARepaintShowsTheLastUploadWithoutUploadingAgain)
{
    CMonoLeftStereoSampleOpenGLRenderer r;
    Pair pair(SolidFrame(32, 24, 32, R), SolidFrame(32, 24, 32, B));
    EXPECT_EQ(R, DrawInWindow(&r, pair.container, X, Y, 32, 24).at(16, 12));
    // The same sample with new pixels: a repaint keeps the picture, a new
    // frame shows them.
    DWORD *pixels = reinterpret_cast<DWORD *>(pair.left.sample->data());
    std::fill(pixels, pixels + 32 * 24, G);
    EXPECT_EQ(R, DrawInWindow(&r, pair.container, X, Y, 32, 24, true).at(16, 12));
    EXPECT_EQ(G, DrawInWindow(&r, pair.container, X, Y, 32, 24, false).at(16, 12));
    r.ClearStereoContainer();
}

TEST(OpenGLDrawing, ThetaTurnsEachEyeTheOtherWay)
{
    for (double theta : {180.0, -180.0}) {
        Pair pair(HalvesFrame(32, 24, R, B), HalvesFrame(32, 24, R, B));
        CMonoLeftStereoSampleOpenGLRenderer left;
        CMonoRightStereoSampleOpenGLRenderer right;
        left.SetThetaCorrection(theta);
        right.SetThetaCorrection(theta);
        GLPixels l = DrawInWindow(&left, pair.container, X, Y, 32, 24);
        EXPECT_EQ(B, l.at(16, 3)) << theta;
        EXPECT_EQ(R, l.at(16, 20)) << theta;
        GLPixels r = DrawInWindow(&right, pair.container, X, Y, 32, 24);
        EXPECT_EQ(B, r.at(16, 3)) << theta;
    }
}

TEST(OpenGLReadPixels, FillsBottomUpRowsAndRefusesOtherDepths)
{
    Pair pair(HalvesFrame(32, 24, R, B), SolidFrame(32, 24, 32, B));
    CMonoLeftStereoSampleOpenGLRenderer r;
    DrawInWindow(&r, pair.container, X, Y, 32, 24);
    std::vector<BYTE> buffer(32 * 24 * 4, 0xAB);
    ASSERT_TRUE(r.MakeCurrent());
    EXPECT_FALSE(r.ReadPixels(buffer.data(), 32, 24, 16));
    EXPECT_EQ(std::vector<BYTE>(buffer.size(), 0xAB), buffer);
    EXPECT_TRUE(r.ReadPixels(buffer.data(), 32, 24, 32));
    std::vector<BYTE> rgb(32 * 24 * 3, 0xAB);
    EXPECT_TRUE(r.ReadPixels(rgb.data(), 32, 24, 24));
    r.ReleaseCurrent();
    // Row 0 is the picture's bottom (blue), the last row its top (red): BGRA bytes.
    EXPECT_EQ(0xFF, buffer[0]);
    EXPECT_EQ(0x00, buffer[2]);
    EXPECT_EQ(0xFF, buffer[(23 * 32) * 4 + 2]);
    EXPECT_EQ(0x00, buffer[(23 * 32) * 4]);
    EXPECT_EQ(0xFF, rgb[0]);
    EXPECT_EQ(0xFF, rgb[23 * 96 + 2]);
}

// A vertical input layout cut from one frame: the OpenGL family shows the
// same eye in the same place as the GDI family, for a bottom-up and a
// top-down frame alike. The source rectangle counts rows in the frame's
// buffer order, so for a top-down frame the left eye of VLR is the lower half
// of the picture. (StretchDIBits under Wine counts a top-down frame's rows
// from the bottom too, and DrawDib draws no top-down frame there, so the
// top-down cases compare with GDI+.)
struct CrossCase {
    const char *name;
    GUID layout;
    bool topDown;
    int gdiLibrary;     // the GDI family's drawing library to compare with
    DWORD left, right;  // the half of the picture each eye is cut from
};

void PrintTo(const CrossCase &c, std::ostream *os) { *os << c.name; }

class OpenGLCrossFamily : public testing::TestWithParam<CrossCase> {};

// The same renderers drawing with pixel transfers instead of textures.
template <class T> class WithoutTextures : public T {
public:
    WithoutTextures() { this->m_bUseTextures = false; }
};

constexpr DWORD Top = 0xE08010, Bottom = 0x1080E0;

TEST_P(OpenGLCrossFamily, ShowsTheSameEyeAsTheGdiFamily)
{
    const CrossCase &c = GetParam();
    constexpr int W = 64, H = 48;
    TestFrame frame = HalvesFrame(W, 2 * H, Top, Bottom, c.topDown);
    std::unique_ptr<CBaseStereoSampleSplitter> splitter(CreateStereoSampleSplitter(c.layout));
    ASSERT_NE(nullptr, splitter);
    ASSERT_TRUE(SUCCEEDED(splitter->SetInputType(frame.mt)));
    ASSERT_TRUE(splitter->SetSample(frame.sample.get()));
    CStereoSampleContainer *pair = splitter->GetContainer();

    CMonoLeftStereoSampleRenderer gdiLeft;
    CMonoRightStereoSampleRenderer gdiRight;
    CMonoLeftStereoSampleOpenGLRenderer glLeft;
    CMonoRightStereoSampleOpenGLRenderer glRight;
    WithoutTextures<CMonoLeftStereoSampleOpenGLRenderer> pixelsLeft;
    WithoutTextures<CMonoRightStereoSampleOpenGLRenderer> pixelsRight;
    struct Eye {
        CBaseStereoSampleRenderer *gdi;
        CBaseOpenGLStereoSampleRenderer *gl, *pixels;
        DWORD want;
    };
    for (const Eye &e :
         {Eye{&gdiLeft, &glLeft, &pixelsLeft, c.left}, Eye{&gdiRight, &glRight, &pixelsRight, c.right}}) {
        DibCanvas canvas(W, H);
        e.gdi->SetDrawLibrary(c.gdiLibrary);
        e.gdi->SetTargetRect(RECT{0, 0, W, H});
        e.gdi->Draw(pair, canvas.dc(), false);
        EXPECT_EQ(e.want, canvas.At(W / 2, H / 2)) << "GDI";
        for (CBaseOpenGLStereoSampleRenderer *gl : {e.gl, e.pixels}) {
            GLPixels p = DrawInWindow(gl, *pair, X, Y, W, H);
            EXPECT_EQ(e.want, p.at(W / 2, H / 2)) << (gl == e.gl ? "textures" : "pixel transfers");
            EXPECT_EQ(e.want, p.at(W / 2, 1)) << (gl == e.gl ? "textures" : "pixel transfers");
            EXPECT_EQ(e.want, p.at(W / 2, H - 2)) << (gl == e.gl ? "textures" : "pixel transfers");
            gl->ClearStereoContainer();
        }
    }
    splitter->ReleaseSamples();
}

INSTANTIATE_TEST_SUITE_P(
    VerticalLayouts, OpenGLCrossFamily,
    testing::Values(CrossCase{"VLR", GUID_StereoLayout_VLR, false, 0, Top, Bottom},
                    CrossCase{"VRL", GUID_StereoLayout_VRL, false, 0, Bottom, Top},
                    CrossCase{"VHalfLR", GUID_StereoLayout_VHalfLR, false, 0, Top, Bottom},
                    CrossCase{"VHalfRL", GUID_StereoLayout_VHalfRL, false, 0, Bottom, Top},
                    CrossCase{"VLRGdiPlus", GUID_StereoLayout_VLR, false, 2, Top, Bottom},
                    CrossCase{"VLRTopDownGdiPlus", GUID_StereoLayout_VLR, true, 2, Bottom, Top},
                    CrossCase{"VRLTopDownGdiPlus", GUID_StereoLayout_VRL, true, 2, Top, Bottom}),
    [](const testing::TestParamInfo<CrossCase> &i) { return std::string(i.param.name); });

}  // namespace
