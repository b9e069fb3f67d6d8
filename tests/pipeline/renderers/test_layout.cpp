// Placement of the two eyes in the window: fit and zoom, the alignment shift,
// centring of side-by-side pairs, clipping to the cells, the common area, and
// the rules for when a setting re-runs the layout.
#include "pipeline/LayoutRenderers.h"
#include "RendererTestSupport.h"
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Each call returns a new renderer owned by the caller. In the table test, a unique_ptr takes it.
typedef std::function<CBaseStereoSampleRenderer *()> Factory;

template <class T> Factory Make()
{
    return [] { return new T(); };
}

// An all-zero rect marks a table entry as not given.
const RECT kNone = {0, 0, 0, 0};

struct LayoutCase {
    const char *name;
    Factory make;
    SIZE eye;
    RECT target;
    // These fields are passed in this order to SetZoom, SetCrossCorrection and
    // SetVerticalCorrection.
    double zoom, cross, vertical;
    // Copied straight into m_bCentreViews.
    bool centre;
    bool swap;
    RECT leftDest, rightDest;
    RECT leftTarget, rightTarget;  // all zero: same as the destinations
    RECT leftClip, rightClip;      // all zero: not checked
};

// Worked examples of the layout arithmetic, one row per case.
const LayoutCase kLayoutCases[] = {
    {"side-by-side pair fitted",
     Make<CHLRStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     0,
     0,
     0,
     true,
     false,
     {0, 62, 500, 438},
     {500, 62, 1000, 438},
     kNone,
     kNone,
     kNone,
     kNone},
    {"cross shift without centring",
     Make<CHLRStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     0,
     10,
     0,
     false,
     false,
     {23, 80, 477, 420},
     {523, 80, 977, 420},
     {1, 80, 455, 420},
     {545, 80, 999, 420},
     kNone,
     kNone},
    {"cross shift pulled back to the middle",
     Make<CHLRStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     0,
     10,
     0,
     true,
     false,
     {23, 80, 477, 420},
     {523, 80, 977, 420},
     {45, 80, 499, 420},
     {501, 80, 955, 420},
     kNone,
     kNone},
    {"small pair meets in the middle",
     Make<CHLRStereoSampleRenderer>(),
     {320, 240},
     {0, 0, 1000, 500},
     50,
     0,
     0,
     true,
     false,
     {170, 190, 330, 310},
     {670, 190, 830, 310},
     {339, 190, 499, 310},
     {501, 190, 661, 310},
     kNone,
     kNone},
    {"vertical shift crops both eyes to common rows",
     Make<CHLRStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     0,
     0,
     10,
     true,
     false,
     {0, 63, 500, 437},
     {500, 63, 1000, 437},
     {0, 45, 500, 419},
     {500, 81, 1000, 455},
     {0, 81, 500, 419},
     {500, 81, 1000, 419}},
    {"zoomed pair clipped to its cells",
     Make<CHLRStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     200,
     0,
     0,
     true,
     false,
     {-390, -230, 890, 730},
     {110, -230, 1390, 730},
     kNone,
     kNone,
     {0, 0, 500, 500},
     {500, 0, 1000, 500}},
    {"half-width mono keeps the odd column",
     Make<CMonoLeftHalfWidthStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     0,
     0,
     0,
     true,
     false,
     {333, 0, 667, 500},
     kNone,
     kNone,
     kNone,
     kNone,
     kNone},
    {"mono right leaves the left eye empty",
     Make<CMonoRightStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     0,
     0,
     0,
     true,
     false,
     kNone,
     {167, 0, 833, 500},
     kNone,
     kNone,
     kNone,
     kNone},
    {"zoom 200 overhangs the window",
     Make<CMonoLeftStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     200,
     0,
     0,
     true,
     false,
     {-140, -230, 1140, 730},
     kNone,
     kNone,
     kNone,
     kNone,
     kNone},
    {"top and bottom puts the left eye on top",
     Make<CVLRStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 1000},
     0,
     0,
     0,
     true,
     false,
     {167, 0, 833, 500},
     {167, 500, 833, 1000},
     kNone,
     kNone,
     kNone,
     kNone},
    {"bottom and top",
     Make<CVRLStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 1000},
     0,
     0,
     0,
     true,
     false,
     {167, 500, 833, 1000},
     {167, 0, 833, 500},
     kNone,
     kNone,
     kNone,
     kNone},
    {"half-height top and bottom",
     Make<CVHalfLRStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 1000},
     0,
     0,
     0,
     true,
     false,
     {0, 62, 1000, 438},
     {0, 562, 1000, 938},
     kNone,
     kNone,
     kNone,
     kNone},
    {"full-screen top and bottom has the right eye on top",
     Make<CFullScreenTopBottomStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 1000},
     0,
     0,
     0,
     true,
     false,
     {0, 562, 1000, 938},
     {0, 62, 1000, 438},
     kNone,
     kNone,
     kNone,
     kNone},
    {"full-screen top and bottom swapped",
     Make<CFullScreenTopBottomStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 1000},
     0,
     0,
     0,
     true,
     true,
     {0, 62, 1000, 438},
     {0, 562, 1000, 938},
     kNone,
     kNone,
     kNone,
     kNone},
    {"full-screen side by side",
     Make<CFullScreenSideBySideStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     0,
     0,
     0,
     true,
     false,
     {0, 62, 500, 438},
     {500, 62, 1000, 438},
     kNone,
     kNone,
     kNone,
     kNone},
    {"full-screen side by side swapped puts the left eye right",
     Make<CFullScreenSideBySideStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     0,
     0,
     0,
     true,
     true,
     {500, 62, 1000, 438},
     {0, 62, 500, 438},
     kNone,
     kNone,
     kNone,
     kNone},
    {"half-width eyes right-left, centred",
     Make<CHHalfRLStereoSampleRenderer>(),
     {640, 480},
     {0, 0, 1000, 500},
     0,
     0,
     0,
     true,
     false,
     {583, 0, 917, 500},
     {83, 0, 417, 500},
     {501, 0, 835, 500},
     {165, 0, 499, 500},
     kNone,
     kNone},
};

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

// Worked example from the table: at zoom 200, a 640x480 mono eye becomes 1280x960. Centred in
// 1000x500, that gives left = (1000-1280)/2 = -140 and top = (500-960)/2 = -230, so it overhangs
// every edge.
TEST_P(LayoutTable, PlacesBothEyes)
{
    const LayoutCase &c = GetParam();
    CStereoSampleContainer pair;
    pair.GetLeft()->SetSourceRect({0, 0, c.eye.cx, c.eye.cy});
    pair.GetRight()->SetSourceRect({0, 0, c.eye.cx, c.eye.cy});
    std::unique_ptr<CBaseStereoSampleRenderer> r(c.make());
    // The container is attached last. Setters with no container do not lay out, so the single
    // layout run by SetStereoContainer sees every setting made above.
    r->m_bCentreViews = c.centre;
    r->SetZoom(c.zoom);
    r->SetCrossCorrection(c.cross);
    r->SetVerticalCorrection(c.vertical);
    r->SetSwapEyes(c.swap);
    r->SetTargetRect(c.target);
    r->SetStereoContainer(&pair);

    // In the first case, a 640x480 eye fitted into a 500-wide cell is 375 rows high, centred
    // between about 62.5 and 437.5. The table expects 62 and 438.
    EXPECT_RECT(c.leftDest, pair.GetLeft()->GetDestRect());
    EXPECT_RECT(c.rightDest, pair.GetRight()->GetDestRect());
    const bool sameTargets = SameRect(c.leftTarget, kNone) && SameRect(c.rightTarget, kNone);
    // With centring, each eye is pulled toward the cell border. In "small pair meets in the
    // middle", the 160x120 eyes are centred at 170 and 670 in their cells, then moved to end at
    // 499 and start at 501.
    EXPECT_RECT(sameTargets ? c.leftDest : c.leftTarget, pair.GetLeft()->GetTargetRect());
    EXPECT_RECT(sameTargets ? c.rightDest : c.rightTarget, pair.GetRight()->GetTargetRect());
    if (!SameRect(c.leftClip, kNone)) {
        // In the vertical case, the targets cover rows 45..419 on the left and 81..455 on the
        // right. Their overlap, 81..419, is what both clip rects keep.
        EXPECT_RECT(c.leftClip, pair.GetLeft()->GetClipRect());
        EXPECT_RECT(c.rightClip, pair.GetRight()->GetClipRect());
    }
}

// The names are derived from the case text. Characters other than letters and digits become '_',
// as gtest parameter names require. The cast to unsigned char keeps isalnum defined for negative
// char values.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, LayoutTable, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) {
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// With a width of 1001, the first cell takes columns 0..500 and the second takes 500..1001, which
// is 501 columns. Here the first cell holds the right eye.
TEST(LayoutCells, OddTargetWidthGivesTheRightHalfTheExtraColumn)
{
    CHRLStereoSampleRenderer r;
    r.SetTargetRect({0, 0, 1001, 500});
    EXPECT_RECT(RECT({0, 0, 500, 500}), r.GetRightDestRect());
    EXPECT_RECT(RECT({500, 0, 1001, 500}), r.GetLeftDestRect());
}

TEST(FitOrZoom, WithoutCellsCentresInTheTargetAndGivesTheExtent)
{
    // A mono picture: one placement centred in the target.
    auto mono = CBaseStereoSampleRenderer::FitOrZoom({640, 480}, 0, 0, 0, {0, 0, 1000, 500}, 1.0f, 1.0f,
                                                     nullptr, nullptr);
    // A 640x480 picture fitted to a height of 500 is about 666.7 wide. Centred in 1000, it spans
    // about 166.7 to 833.3, expected as 167 and 833.
    EXPECT_RECT(RECT({167, 0, 833, 500}), mono.bounds);
    // A side-by-side pair at aspect scale (0.5, 1): the right placement sits one
    // scaled target width to the right.
    auto pair = CBaseStereoSampleRenderer::FitOrZoom({1280, 480}, 0, 0, 0, {0, 0, 1000, 500}, 0.5f, 1.0f,
                                                     nullptr, nullptr);
    // The 1280x480 pair at a scale of 0.5 is fitted as 640x480 into 1000x500 and spans rows
    // 62..437.
    EXPECT_RECT(RECT({0, 62, 1000, 437}), pair.bounds);
    // With no shift requested, the shift comes back zero.
    EXPECT_EQ(0, pair.shiftX);
}

TEST(FitOrZoom, EmptyPictureOrTargetFitsAsNothing)
{
    // A zero-width picture still fits as zero width, even with non-zero third and fourth
    // arguments.
    auto a = CBaseStereoSampleRenderer::FitOrZoom({0, 480}, 0, 10, 10, {0, 0, 1000, 500}, 1.0f, 1.0f, nullptr,
                                                  nullptr);
    EXPECT_EQ(0, a.bounds.right - a.bounds.left);
    // An all-zero target likewise yields zero height.
    auto b = CBaseStereoSampleRenderer::FitOrZoom({640, 480}, 0, 10, 10, {0, 0, 0, 0}, 1.0f, 1.0f, nullptr,
                                                  nullptr);
    EXPECT_EQ(0, b.bounds.bottom - b.bounds.top);
}

// Counts layouts so the update rules can be seen.
class CountingRenderer : public CHLRStereoSampleRenderer {
public:
    // Counts each completed layout, so a test can see which setters trigger one.
    void OnLayoutDone() override { ++layouts; }
    int layouts = 0;
};

struct UpdateFixture : ::testing::Test {
    CStereoSampleContainer pair;
    CountingRenderer r;
    void SetUp() override
    {
        pair.GetLeft()->SetSourceRect({0, 0, 640, 480});
        pair.GetRight()->SetSourceRect({0, 0, 640, 480});
        r.SetTargetRect({0, 0, 1000, 500});
        r.SetStereoContainer(&pair);
        // Clears the layouts caused by SetUp itself, so each test counts from zero.
        r.layouts = 0;
    }
};

TEST_F(UpdateFixture, PlacementSettingsRelayoutOnlyWhenTheyChange)
{
    // The first call changes the value from 0 to 5 and lays out. The repeat with the same value
    // does not.
    r.SetCrossCorrection(5.0);
    r.SetCrossCorrection(5.0);
    EXPECT_EQ(1, r.layouts);
    // Each call here repeats the current value: zero corrections, zoom 0, no swap, and the same
    // target and container.
    r.SetVerticalCorrection(0.0);
    r.SetZoom(0.0);
    r.SetSwapEyes(false);
    r.SetTargetRect({0, 0, 1000, 500});
    r.SetStereoContainer(&pair);
    EXPECT_EQ(1, r.layouts);
    // Each of these five calls changes something, bringing the total to 1 + 5.
    r.SetThetaCorrection(1.5);
    r.SetBarrelCorrection(0.2);
    r.SetZoom(50.0);
    r.SetDrawLibraryQuality(5);
    r.SetDrawLibrary(DrawLibrary_GDI);
    EXPECT_EQ(6, r.layouts);
}

TEST_F(UpdateFixture, NaNAlwaysCountsAsAChange)
{
    // NaN never compares equal to itself, so a repeated NaN is still seen as a change.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    r.SetCrossCorrection(nan);
    r.SetCrossCorrection(nan);
    EXPECT_EQ(2, r.layouts);
    r.SetCrossCorrection(0.0);  // back to a real value before drawing
}

TEST_F(UpdateFixture, PlainStoresDoNotRelayout)
{
    // None of these setters triggers a layout.
    r.SetScreenOrigin({101, -3});
    r.SetBackgroundColor(RGB(1, 2, 3));
    r.SetColorTransformType(1);
    r.SetBrightness(0.5f);
    r.SetGammaRed(2.0f);
    r.SetVideoSize(320, 240);
    r.SetFullScreenState(1);
    EXPECT_EQ(0, r.layouts);
}

TEST_F(UpdateFixture, DrawLibraryTakesEffectAtTheNextUpdate)
{
    // The active library defaults to Direct3D.
    EXPECT_EQ(DrawLibrary_Direct3D, r.GetActiveDrawLibrary());
    r.SetDrawLibrary(DrawLibrary_DrawDib);
    EXPECT_EQ(DrawLibrary_DrawDib, r.GetActiveDrawLibrary());
    // Leaves the renderer without a container, so the next setter has nothing to lay out.
    r.ClearStereoContainer();
    EXPECT_EQ(nullptr, r.GetStereoContainer());
    const int before = r.layouts;
    r.SetDrawLibrary(DrawLibrary_GdiPlus);  // no container: no layout, library still switches
    EXPECT_EQ(before, r.layouts);
    EXPECT_EQ(DrawLibrary_GdiPlus, r.GetActiveDrawLibrary());
}

TEST_F(UpdateFixture, ForcedVideoSizeReplacesTheEyeSize)
{
    r.SetVideoSize(320, 240);
    r.SetZoom(100.0);  // runs the layout with the forced size
    // At zoom 100, the forced 320x240 picture is centred in the 500x500 left cell: (500-320)/2 =
    // 90 and (500-240)/2 = 130.
    EXPECT_RECT(RECT({90, 130, 410, 370}), pair.GetLeft()->GetDestRect());
    r.SetVideoSize(0, 240);  // a part of 0 falls back to the eye's own size
    r.SetZoom(25.0);
    // The width of 0 falls back to the eye's 640x480. At zoom 25 that gives 160x120, centred at
    // 170 and 190.
    EXPECT_RECT(RECT({170, 190, 330, 310}), pair.GetLeft()->GetDestRect());
}

// A layout whose aspect numerator is 0 is drawn at aspect (1, 1).
class ZeroAspectRenderer : public CMonoLeftStereoSampleRenderer {
public:
    // Lets the base compute the output, then zeroes the aspect numerator that GetAspectScale
    // reads.
    void GetOutputSize(SIZE *pOut, SIZE video) override
    {
        CMonoLeftStereoSampleRenderer::GetOutputSize(pOut, video);
        m_fAspectNumX = 0.0f;
    }
    using CMonoLeftStereoSampleRenderer::GetOutputSize;
};

TEST(AspectScale, ZeroNumeratorGivesUnitScale)
{
    ZeroAspectRenderer r;
    SIZE out;
    r.GetOutputSize(&out, {640, 480});
    float x = 0, y = 0;
    // A zero numerator yields a unit scale on both axes.
    r.GetAspectScale(&x, &y);
    EXPECT_EQ(1.0f, x);
    EXPECT_EQ(1.0f, y);
    // The half-width layout scales x by 0.5, leaves y unscaled, and reports 640 as the output
    // width for a 640-wide video.
    CHHalfLRStereoSampleRenderer half;
    half.GetOutputSize(&out, {640, 480});
    half.GetAspectScale(&x, &y);
    EXPECT_EQ(0.5f, x);
    EXPECT_EQ(1.0f, y);
    EXPECT_EQ(640, out.cx);
}

// The side-by-side renderer ignores the swap flag. The full-screen one applies it to both eyes.
TEST(Swapping, OnlyParitySwapClassesEverSwap)
{
    CHLRStereoSampleRenderer plain;
    plain.SetSwapEyes(true);
    EXPECT_FALSE(plain.ShouldSwapEyes(Eye_Left));
    CFullScreenSideBySideStereoSampleRenderer fs;
    EXPECT_FALSE(fs.ShouldSwapEyes(Eye_Left));
    fs.SetSwapEyes(true);
    EXPECT_TRUE(fs.ShouldSwapEyes(Eye_Left));
    EXPECT_TRUE(fs.ShouldSwapEyes(Eye_Right));
    fs.SetScreenOrigin({-1, -3});  // no parity test in the layout classes
    // Both origin parts are odd, yet the swap holds, because screen parity plays no part here.
    EXPECT_TRUE(fs.ShouldSwapEyes(Eye_Left));
}

// The common area stays all-zero unless both eyes are placed and the renderer computes it.
TEST(CommonArea, EmptyUnlessBothEyesArePlaced)
{
    CStereoSampleContainer pair;
    pair.GetLeft()->SetSourceRect({0, 0, 640, 480});
    pair.GetRight()->SetSourceRect({0, 0, 640, 480});
    CMonoLeftStereoSampleRenderer mono;  // computes it, but the right eye is empty
    mono.SetTargetRect({0, 0, 640, 480});
    mono.SetStereoContainer(&pair);
    EXPECT_RECT(kNone, mono.GetCommonArea());
    CHLRStereoSampleRenderer sbs;  // does not compute it
    sbs.SetTargetRect({0, 0, 640, 480});
    sbs.SetStereoContainer(&pair);
    EXPECT_RECT(kNone, sbs.GetCommonArea());
}

}  // namespace
