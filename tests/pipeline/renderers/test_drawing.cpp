// Drawing a pair through StretchDIBits, DrawDib and GDI+ into a DIB section
// and reading the pixels back: every layout mode puts each eye where its
// layout says with the right picture half, and the background shows around.
#include "pipeline/LayoutRenderers.h"
#include <algorithm>
#include "RendererTestSupport.h"
#include <functional>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

namespace {

const DWORD kLeft = 0xC02010;   // reddish
const DWORD kRight = 0x1040D0;  // bluish
const DWORD kBack = 0x00A000;   // background colour 0x00RRGGBB
const COLORREF kBackRef = RGB(0x00, 0xA0, 0x00);

typedef std::function<CBaseStereoSampleRenderer *()> Factory;
template <class T> Factory Make()
{
    return [] { return new T(); };
}

struct ModeCase {
    const char *name;
    Factory make;
    bool swap;
    // A point that must show the left eye, one that must show the right eye
    // (x < 0: that eye is not drawn), in a 400 x 300 window with 160 x 120 eyes.
    POINT left, right;
};

const ModeCase kModes[] = {
    {"MonoLeft", Make<CMonoLeftStereoSampleRenderer>(), false, {200, 150}, {-1, -1}},
    {"MonoRight", Make<CMonoRightStereoSampleRenderer>(), false, {-1, -1}, {200, 150}},
    {"MonoLeftHalfWidth", Make<CMonoLeftHalfWidthStereoSampleRenderer>(), false, {200, 150}, {-1, -1}},
    {"MonoRightHalfWidth", Make<CMonoRightHalfWidthStereoSampleRenderer>(), false, {-1, -1}, {200, 150}},
    {"HLR", Make<CHLRStereoSampleRenderer>(), false, {100, 150}, {300, 150}},
    {"HRL", Make<CHRLStereoSampleRenderer>(), false, {300, 150}, {100, 150}},
    {"HHalfLR", Make<CHHalfLRStereoSampleRenderer>(), false, {150, 150}, {250, 150}},
    {"HHalfRL", Make<CHHalfRLStereoSampleRenderer>(), false, {250, 150}, {150, 150}},
    {"VLR", Make<CVLRStereoSampleRenderer>(), false, {200, 75}, {200, 225}},
    {"VRL", Make<CVRLStereoSampleRenderer>(), false, {200, 225}, {200, 75}},
    {"VHalfLR", Make<CVHalfLRStereoSampleRenderer>(), false, {200, 110}, {200, 190}},
    {"VHalfRL", Make<CVHalfRLStereoSampleRenderer>(), false, {200, 190}, {200, 110}},
    {"FullScreenSideBySide",
     Make<CFullScreenSideBySideStereoSampleRenderer>(),
     false,
     {100, 150},
     {300, 150}},
    {"FullScreenSideBySideSwapped",
     Make<CFullScreenSideBySideStereoSampleRenderer>(),
     true,
     {300, 150},
     {100, 150}},
    {"FullScreenTopBottom", Make<CFullScreenTopBottomStereoSampleRenderer>(), false, {200, 225}, {200, 75}},
    {"FullScreenTopBottomSwapped",
     Make<CFullScreenTopBottomStereoSampleRenderer>(),
     true,
     {200, 75},
     {200, 225}},
};

const int kLibraries[] = {DrawLibrary_GDI, DrawLibrary_DrawDib, DrawLibrary_GdiPlus};

struct DrawFixture : ::testing::Test {
    TestFrame left = SolidFrame(160, 120, 24, kLeft);
    TestFrame right = SolidFrame(160, 120, 24, kRight);
    CStereoSampleContainer pair;
    void SetUp() override { AttachPair(pair, left, right); }
};

TEST_F(DrawFixture, EveryModeDrawsEachEyeInItsPlaceWithEveryLibrary)
{
    for (const ModeCase &m : kModes) {
        for (int library : kLibraries) {
            SCOPED_TRACE(std::string(m.name) + " library " + std::to_string(library));
            std::unique_ptr<CBaseStereoSampleRenderer> r(m.make());
            r->SetDrawLibrary(library);
            r->SetDrawLibraryQuality(5);  // nearest neighbour: solid colours stay exact
            r->SetSwapEyes(m.swap);
            r->SetBackgroundColor(kBackRef);
            r->SetTargetRect({0, 0, 400, 300});
            DibCanvas canvas(400, 300);
            ASSERT_EQ(S_OK, r->Draw(&pair, canvas.dc(), false));
            if (m.left.x >= 0) {
                EXPECT_EQ(kLeft, canvas.At(m.left.x, m.left.y));
            }
            if (m.right.x >= 0) {
                EXPECT_EQ(kRight, canvas.At(m.right.x, m.right.y));
            }
            // Outside both eyes the background colour is filled in.
            const RECT lt = pair.GetLeft()->GetTargetRect(), rt = pair.GetRight()->GetTargetRect();
            const POINT corner = {1, 1};
            if (!PtInRect(&lt, corner) && !PtInRect(&rt, corner)) {
                EXPECT_EQ(kBack, canvas.At(1, 1));
            }
        }
    }
}

TEST_F(DrawFixture, Direct3DLibraryDrawsNothingOnTheHdcPath)
{
    CHLRStereoSampleRenderer r;  // the library stays at its default, 5
    r.SetTargetRect({0, 0, 400, 300});
    DibCanvas canvas(400, 300, RGB(255, 0, 255));
    r.Draw(&pair, canvas.dc(), false);
    EXPECT_EQ(0xFF00FFu, canvas.At(100, 150));
}

TEST_F(DrawFixture, NothingIsDrawnWithoutAContainerOrSurface)
{
    CMonoLeftStereoSampleRenderer r;
    r.SetDrawLibrary(DrawLibrary_GDI);
    r.SetTargetRect({0, 0, 400, 300});
    DibCanvas canvas(400, 300);
    EXPECT_EQ(E_FAIL, r.DrawFrame(canvas.dc(), false));
    EXPECT_EQ(E_FAIL, r.Draw(&pair, static_cast<HDC>(nullptr), false));
    EXPECT_EQ(0xFF00FFu, canvas.At(200, 150));
}

// A frame whose picture has a red top half and a green bottom half; the eye
// takes the first buffer rows, which are the picture's bottom for a bottom-up
// frame and its top for a top-down one. Every library must show that half.
TEST(DrawOrientation, EveryLibraryReadsTheSameHalfOfTheFrame)
{
    const DWORD red = 0xE00000, green = 0x00E000;
    for (bool topDown : {false, true}) {
        // Buffer rows 0..59 are the first rows in memory.
        TestFrame f = MakeFrame(160, topDown ? -120 : 120, 24, [&](LONG y) {
            const bool pictureTop = topDown ? y < 60 : y >= 60;
            return pictureTop ? red : green;
        });
        const DWORD expected = topDown ? red : green;
        for (int library : kLibraries) {
            // Wine's DrawDib refuses top-down frames outright (it draws nothing).
            if (topDown && library == DrawLibrary_DrawDib)
                continue;
            SCOPED_TRACE(std::string(topDown ? "top-down" : "bottom-up") + " library " +
                         std::to_string(library));
            CStereoSampleContainer pair;
            AttachEye(pair.GetLeft(), f, {0, 0, 160, 60});
            CMonoLeftStereoSampleRenderer r;
            r.SetDrawLibrary(library);
            r.SetDrawLibraryQuality(5);
            r.SetTargetRect({0, 0, 160, 60});
            DibCanvas canvas(160, 60);
            r.Draw(&pair, canvas.dc(), false);
            EXPECT_EQ(expected, canvas.At(80, 5));
            EXPECT_EQ(expected, canvas.At(80, 55));
        }
    }
}

// Both eyes in one frame, each view magnified from its half: filtering must
// not reach across the seam into the other eye, nor past the frame's edge, at
// any library's default quality. Every edge of each view shows its own eye.
TEST(DrawSeams, AMagnifiedViewKeepsToItsEyesRectangle)
{
    const DWORD first = 0xE01010, second = 0x1010E0, kCanvas = 0xFF00FF;
    for (bool sideBySide : {true, false}) {
        RECT leftRect, rightRect;
        TestFrame f = TwoEyeFrame(80, 60, 32, sideBySide, first, second, &leftRect, &rightRect);
        for (int library : kLibraries) {
            for (int eye : {0, 1}) {
                SCOPED_TRACE(std::string(sideBySide ? "side by side" : "stacked") + " library " +
                             std::to_string(library) + " eye " + std::to_string(eye));
                CStereoSampleContainer pair;
                AttachEye(pair.GetLeft(), f, leftRect);
                AttachEye(pair.GetRight(), f, rightRect);
                pair.SetViewsPresent(2);
                std::unique_ptr<CBaseStereoSampleRenderer> r(
                    eye == 0 ? static_cast<CBaseStereoSampleRenderer *>(new CMonoLeftStereoSampleRenderer())
                             : new CMonoRightStereoSampleRenderer());
                r->SetDrawLibrary(library);
                r->SetTargetRect({0, 0, 240, 180});
                DibCanvas canvas(240, 180);
                ASSERT_EQ(S_OK, r->Draw(&pair, canvas.dc(), false));
                const RECT v = (eye == 0 ? pair.GetLeft() : pair.GetRight())->GetTargetRect();
                const RECT &source = eye == 0 ? leftRect : rightRect;
                ASSERT_GT(v.right - v.left, source.right - source.left) << "the view is not magnified";
                ASSERT_GT(v.bottom - v.top, source.bottom - source.top) << "the view is not magnified";
                const DWORD want = eye == 0 ? first : second;
                const LONG mx = (v.left + v.right) / 2, my = (v.top + v.bottom) / 2;
                // Wine's GDI+ leaves the first row of a vertically magnified
                // view unpainted (the canvas colour shows); what is painted
                // must be the eye's own colour, never a blend.
                auto own = [&](DWORD c) {
                    return c == want || (library == DrawLibrary_GdiPlus && c == kCanvas);
                };
                EXPECT_EQ(want, canvas.At(v.left, my)) << "first column";
                EXPECT_EQ(want, canvas.At(v.right - 1, my)) << "last column";
                EXPECT_PRED1(own, canvas.At(mx, v.top)) << "first row";
                EXPECT_EQ(want, canvas.At(mx, v.bottom - 1)) << "last row";
            }
        }
    }
}

// A frame handed over as a device context is copied with StretchBlt.
TEST(DrawDirectBuffer, FrameHandleIsDrawnAsASourceDC)
{
    DibCanvas source(160, 120, RGB(0x12, 0x34, 0x56));
    CStereoSampleContainer pair;
    pair.GetLeft()->SetSourceRect({0, 0, 160, 120});
    pair.GetLeft()->SetDirectBuffer(source.dc());
    CMonoLeftStereoSampleRenderer r;
    r.SetDrawLibrary(DrawLibrary_GDI);
    r.SetTargetRect({0, 0, 160, 120});
    DibCanvas canvas(160, 120);
    r.Draw(&pair, canvas.dc(), false);
    EXPECT_EQ(0x123456u, canvas.At(80, 60));
}

// A sample shorter than the frame its type describes is never handed to GDI.
TEST(DrawSafety, ShortSampleIsNotDrawn)
{
    TestFrame f = SolidFrame(160, 120, 24, kLeft);
    CMediaType big = MakeVideoType(160, 480, 24, true);  // claims four times the rows
    CStereoSampleContainer pair;
    ASSERT_EQ(S_OK, pair.GetLeft()->SetMediaType(big));
    pair.GetLeft()->SetSourceRect({0, 0, 160, 480});
    pair.GetLeft()->SetSample(f.sample.get());
    for (int library : kLibraries) {
        CMonoLeftStereoSampleRenderer r;
        r.SetDrawLibrary(library);
        r.SetTargetRect({0, 0, 160, 480});
        DibCanvas canvas(160, 480);
        r.Draw(&pair, canvas.dc(), false);
        EXPECT_EQ(0xFF00FFu, canvas.At(80, 240)) << "library " << library;
    }
}

// The Graphics path draws with GDI+ whatever the library, and turns the eyes
// only while a theta correction is set.
TEST_F(DrawFixture, GraphicsPathDrawsWithGdiPlusAndRotatesOnlyWithTheta)
{
    for (double theta : {0.0, 20.0}) {
        SCOPED_TRACE(theta);
        CHLRStereoSampleRenderer r;  // library 5: the HDC path would draw nothing
        r.SetDrawLibraryQuality(5);
        r.SetThetaCorrection(theta);
        r.SetTargetRect({0, 0, 400, 300});
        DibCanvas canvas(400, 300);
        {
            Gdiplus::Graphics graphics(canvas.dc());
            ASSERT_EQ(S_OK, r.DrawToGraphics(&pair, &graphics, false));
        }
        // Eyes of 200 x 150 centred in their halves; their centres always show
        // them, their outer corners only while they are not turned.
        EXPECT_EQ(kLeft, canvas.At(100, 150));
        EXPECT_EQ(kRight, canvas.At(300, 150));
        const bool upright = theta == 0.0;
        EXPECT_EQ(upright, canvas.At(2, 77) == kLeft);
        EXPECT_EQ(upright, canvas.At(397, 222) == kRight);
    }
}

}  // namespace
