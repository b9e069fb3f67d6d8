// Every OpenGL output mode drawn into a real window and read back with
// glReadPixels: where each eye lands for the layout modes, the interlaced
// rows and columns tied to the screen, the anaglyph channels and the
// nine-view sub-pixel pattern.
#include "pipeline/opengl/OpenGLAnaglyphRenderers.h"
#include "pipeline/opengl/OpenGLInterlacedRenderers.h"
#include "pipeline/opengl/OpenGLLayoutRenderers.h"
#include "GLTestSupport.h"

#include <functional>
#include <memory>
#include <string>

namespace {

// This program's own corner of the screen.
constexpr int X = 1000, Y = 600;
constexpr DWORD R = 0xFF0000, B = 0x0000FF, K = 0x000000;

struct Pair {
    TestFrame left = SolidFrame(64, 48, 32, 0x00FF0000);
    TestFrame right = SolidFrame(64, 48, 32, 0x000000FF);
    CStereoSampleContainer container;
    Pair() { AttachPair(container, left, right); }
};

using Factory = std::function<CBaseOpenGLStereoSampleRenderer *()>;

struct LayoutCase {
    const char *name;
    Factory make;
    bool swap;
    DWORD probe[5];  // at (16,40), (112,56), (40,12), (88,84), (2,2) of a 128 x 96 window
};

template <class T> Factory Make()
{
    return [] { return new T(); };
}

class OpenGLLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(OpenGLLayout, PutsEachEyeWhereTheGdiRulesPlaceIt)
{
    const LayoutCase &c = GetParam();
    static const POINT probes[5] = {{16, 40}, {112, 56}, {40, 12}, {88, 84}, {2, 2}};
    Pair pair;
    std::unique_ptr<CBaseOpenGLStereoSampleRenderer> r(c.make());
    r->SetSwapEyes(c.swap);
    GLPixels p = DrawInWindow(r.get(), pair.container, X, Y, 128, 96);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c.probe[i], p.at(probes[i].x, probes[i].y)) << "probe " << i;
    EXPECT_FALSE(r->IsStereoOutput());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OpenGLLayout,
    testing::Values(
        LayoutCase{"MonoLeft", Make<CMonoLeftStereoSampleOpenGLRenderer>(), false, {R, R, R, R, R}},
        LayoutCase{"MonoRight", Make<CMonoRightStereoSampleOpenGLRenderer>(), false, {B, B, B, B, B}},
        LayoutCase{"MonoLeftHalfWidth",
                   Make<CMonoLeftHalfWidthStereoSampleOpenGLRenderer>(),
                   false,
                   {K, K, R, R, K}},
        LayoutCase{"MonoRightHalfWidth",
                   Make<CMonoRightHalfWidthStereoSampleOpenGLRenderer>(),
                   false,
                   {K, K, B, B, K}},
        LayoutCase{"HLR", Make<CHLRStereoSampleOpenGLRenderer>(), false, {R, B, K, K, K}},
        LayoutCase{"HLRSwapFlagIgnored", Make<CHLRStereoSampleOpenGLRenderer>(), true, {R, B, K, K, K}},
        LayoutCase{"HRL", Make<CHRLStereoSampleOpenGLRenderer>(), false, {B, R, K, K, K}},
        LayoutCase{"HHalfLR", Make<CHHalfLRStereoSampleOpenGLRenderer>(), false, {R, B, R, B, R}},
        LayoutCase{"HHalfRL", Make<CHHalfRLStereoSampleOpenGLRenderer>(), false, {B, R, B, R, B}},
        LayoutCase{"VLR", Make<CVLRStereoSampleOpenGLRenderer>(), false, {K, K, R, B, K}},
        LayoutCase{"VRL", Make<CVRLStereoSampleOpenGLRenderer>(), false, {K, K, B, R, K}},
        LayoutCase{"VHalfLR", Make<CVHalfLRStereoSampleOpenGLRenderer>(), false, {R, B, R, B, R}},
        LayoutCase{"VHalfRL", Make<CVHalfRLStereoSampleOpenGLRenderer>(), false, {B, R, B, R, B}},
        LayoutCase{"FullScreenSideBySide",
                   Make<CFullScreenSideBySideStereoSampleOpenGLRenderer>(),
                   false,
                   {R, B, K, K, K}},
        LayoutCase{"FullScreenSideBySideSwapped",
                   Make<CFullScreenSideBySideStereoSampleOpenGLRenderer>(),
                   true,
                   {B, R, K, K, K}},
        LayoutCase{"FullScreenTopBottom",
                   Make<CFullScreenTopBottomStereoSampleOpenGLRenderer>(),
                   false,
                   {B, R, B, R, B}},
        LayoutCase{"FullScreenTopBottomSwapped",
                   Make<CFullScreenTopBottomStereoSampleOpenGLRenderer>(),
                   true,
                   {R, B, R, B, R}}),
    [](const testing::TestParamInfo<LayoutCase> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

// Both eyes the size of the window, so each covers all of it.
struct WindowPair {
    TestFrame left, right;
    CStereoSampleContainer container;
    WindowPair(int w, int h, DWORD leftColour, DWORD rightColour)
        : left(SolidFrame(w, h, 32, leftColour)), right(SolidFrame(w, h, 32, rightColour))
    {
        AttachPair(container, left, right);
    }
};

struct InterlaceCase {
    bool columns;
    LONG origin;  // the window's screen row (column)
    int w, h;
    bool swap;
    double vertical = 0.0;  // correction in percent: the eyes' common area moves off centre
};

void PrintTo(const InterlaceCase &c, std::ostream *os)
{
    *os << (c.columns ? "columns" : "rows") << " origin " << c.origin << " size " << c.w << "x" << c.h
        << (c.swap ? " swapped" : "") << " vertical " << c.vertical;
}

class OpenGLInterlace : public testing::TestWithParam<InterlaceCase> {};

// With the swap flag clear the left eye is on even screen rows (columns),
// whatever the window's size and wherever it is, negative odd origins
// included; the swap flag exchanges them.
TEST_P(OpenGLInterlace, LeftEyeOnEvenScreenLinesUnlessSwapped)
{
    const InterlaceCase &c = GetParam();
    WindowPair pair(c.w, c.h, R, B);
    std::unique_ptr<CBaseOpenGLStereoSampleRenderer> r;
    if (c.columns)
        r.reset(new CColumnInterlacedStereoSampleOpenGLRenderer());
    else
        r.reset(new CRowInterlacedStereoSampleOpenGLRenderer());
    r->SetSwapEyes(c.swap);
    r->SetVerticalCorrection(c.vertical);
    const POINT origin = c.columns ? POINT{c.origin, 0} : POINT{0, c.origin};
    GLPixels p = DrawInWindowAt(r.get(), pair.container, X, Y, c.w, c.h, origin);
    const int lines = c.columns ? c.w : c.h;
    // Only the eyes' common area is drawn (all of the window without corrections).
    const RECT common = r->GetCommonArea();
    const LONG first = c.columns ? common.left : common.top, end = c.columns ? common.right : common.bottom;
    EXPECT_GT(end - first, lines / 2);
    int wrong = 0;
    for (int i = 0; i < lines; ++i) {
        const bool evenOnScreen = ((c.origin + i) & 1) == 0;
        const DWORD want = i < first || i >= end ? K : evenOnScreen != c.swap ? R : B;
        const DWORD got = c.columns ? p.at(i, c.h / 2) : p.at(c.w / 2, i);
        if (got != want && ++wrong <= 4)
            ADD_FAILURE() << "line " << i << " shows " << std::hex << got << " instead of " << want;
    }
    EXPECT_EQ(0, wrong);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OpenGLInterlace,
    testing::Values(InterlaceCase{false, 0, 64, 48, false}, InterlaceCase{false, 0, 64, 47, false},
                    InterlaceCase{false, 1, 64, 48, false}, InterlaceCase{false, -1, 64, 48, false},
                    InterlaceCase{false, -3, 64, 49, false}, InterlaceCase{false, 2, 64, 48, true},
                    InterlaceCase{false, -1, 64, 47, true}, InterlaceCase{false, 0, 64, 48, false, 20.0},
                    InterlaceCase{false, 1, 64, 47, false, -30.0},
                    InterlaceCase{false, 0, 64, 49, true, 30.0}));

INSTANTIATE_TEST_SUITE_P(
    Columns, OpenGLInterlace,
    testing::Values(InterlaceCase{true, 0, 64, 40, false}, InterlaceCase{true, 0, 65, 40, false},
                    InterlaceCase{true, 0, 66, 40, false}, InterlaceCase{true, 0, 67, 40, false},
                    InterlaceCase{true, 1, 66, 40, false}, InterlaceCase{true, -1, 65, 40, false},
                    InterlaceCase{true, 0, 67, 40, true}, InterlaceCase{true, -3, 64, 40, true}));

// Both eyes in one frame, each view magnified from its half through the
// texture's linear filter: no edge of a view may take colour from the other
// eye across the seam or from the far side of the frame.
TEST(OpenGLSeams, AMagnifiedViewKeepsToItsEyesRectangle)
{
    const DWORD first = 0xE01010, second = 0x1010E0;
    for (bool sideBySide : {true, false}) {
        RECT leftRect, rightRect;
        TestFrame f = TwoEyeFrame(40, 30, 32, sideBySide, first, second, &leftRect, &rightRect);
        for (int eye : {0, 1}) {
            SCOPED_TRACE(std::string(sideBySide ? "side by side" : "stacked") + " eye " +
                         std::to_string(eye));
            CStereoSampleContainer pair;
            AttachEye(pair.GetLeft(), f, leftRect);
            AttachEye(pair.GetRight(), f, rightRect);
            pair.SetViewsPresent(2);
            std::unique_ptr<CBaseOpenGLStereoSampleRenderer> r(
                eye == 0 ? static_cast<CBaseOpenGLStereoSampleRenderer *>(
                               new CMonoLeftStereoSampleOpenGLRenderer())
                         : new CMonoRightStereoSampleOpenGLRenderer());
            GLPixels p = DrawInWindow(r.get(), pair, X, Y, 120, 90);
            const RECT v = (eye == 0 ? pair.GetLeft() : pair.GetRight())->GetTargetRect();
            ExpectMagnifiedViewKeepsToItsEye(p, v, eye == 0 ? leftRect : rightRect, first, second);
        }
    }
}

TEST(OpenGLInterlaceOutput, RowInterlacedCountsAsStereoOutputColumnsDoNot)
{
    EXPECT_TRUE(CRowInterlacedStereoSampleOpenGLRenderer().IsStereoOutput());
    EXPECT_FALSE(CColumnInterlacedStereoSampleOpenGLRenderer().IsStereoOutput());
}

// Channels: the left eye is 0xC0 in each, the right eye 0x40.
struct AnaglyphCase {
    const char *name;
    Factory make;
    bool swap;
    DWORD want;
};

void PrintTo(const AnaglyphCase &c, std::ostream *os) { *os << c.name << (c.swap ? " swapped" : ""); }

class OpenGLAnaglyph : public testing::TestWithParam<AnaglyphCase> {};

TEST_P(OpenGLAnaglyph, WritesEachEyeIntoItsChannels)
{
    const AnaglyphCase &c = GetParam();
    WindowPair pair(48, 32, 0xC0C0C0, 0x404040);
    std::unique_ptr<CBaseOpenGLStereoSampleRenderer> r(c.make());
    r->SetSwapEyes(c.swap);
    GLPixels p = DrawInWindow(r.get(), pair.container, X, Y, 48, 32);
    EXPECT_EQ(c.want, p.at(24, 16)) << std::hex << p.at(24, 16);
    EXPECT_EQ(c.want, p.at(0, 0));
    EXPECT_EQ(c.want, p.at(47, 31));
}

// An eye that is not swapped goes into the second colour of the scheme's
// name; the renderer filter's default eye order (swap set) puts the left eye
// into the first.
INSTANTIATE_TEST_SUITE_P(
    Schemes, OpenGLAnaglyph,
    testing::Values(AnaglyphCase{"RedCyan", Make<COpenGLRedCyanAnaglyphRenderer>(), false, 0x40C0C0},
                    AnaglyphCase{"RedCyan", Make<COpenGLRedCyanAnaglyphRenderer>(), true, 0xC04040},
                    AnaglyphCase{"RedBlue", Make<COpenGLRedBlueAnaglyphRenderer>(), false, 0x4000C0},
                    AnaglyphCase{"RedBlue", Make<COpenGLRedBlueAnaglyphRenderer>(), true, 0xC00040},
                    AnaglyphCase{"RedGreen", Make<COpenGLRedGreenAnaglyphRenderer>(), false, 0x40C000},
                    AnaglyphCase{"RedGreen", Make<COpenGLRedGreenAnaglyphRenderer>(), true, 0xC04000},
                    AnaglyphCase{"GreenPurple", Make<COpenGLGreenPurpleAnaglyphRenderer>(), false, 0xC040C0},
                    AnaglyphCase{"GreenPurple", Make<COpenGLGreenPurpleAnaglyphRenderer>(), true, 0x40C040},
                    AnaglyphCase{"GreenBlue", Make<COpenGLGreenBlueAnaglyphRenderer>(), false, 0x0040C0},
                    AnaglyphCase{"GreenBlue", Make<COpenGLGreenBlueAnaglyphRenderer>(), true, 0x00C040},
                    AnaglyphCase{"BlueYellow", Make<COpenGLBlueYellowAnaglyphRenderer>(), false, 0xC0C040},
                    AnaglyphCase{"BlueYellow", Make<COpenGLBlueYellowAnaglyphRenderer>(), true, 0x4040C0},
                    AnaglyphCase{"RedCyanPixelTransfers",
                                 [] { return new COpenGLRedCyanAnaglyphRenderer(false); }, true, 0xC04040}),
    [](const testing::TestParamInfo<AnaglyphCase> &i) {
        return std::string(i.param.name) + (i.param.swap ? "Swapped" : "");
    });

// Counts, per view, the sub-pixels of a block whose channel shows that view's
// value (0xC0 left, 0x40 right); a sub-pixel showing neither is counted apart.
struct SubPixelCount {
    int left = 0, right = 0, neither = 0;
};
SubPixelCount CountSubPixels(const GLPixels &p, int x0, int y0, int w, int h)
{
    SubPixelCount n;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            for (int shift : {0, 8, 16}) {
                const DWORD v = (p.at(x, y) >> shift) & 0xFF;
                (v == 0xC0 ? n.left : v == 0x40 ? n.right : n.neither)++;
            }
    return n;
}

TEST(OpenGLNineView, FirstViewTakesFourRowsOfNineSecondViewFive)
{
    constexpr int W = 27, H = 36;
    for (bool swap : {false, true}) {
        WindowPair pair(W, H, 0xC0C0C0, 0x404040);
        CMulti9ViewTo3ViewRenderer r;
        r.SetSwapEyes(swap);
        GLPixels p = DrawInWindow(&r, pair.container, X, Y, W, H);
        // The block of 3 x 9 pixels at the bottom-left corner of the area.
        SubPixelCount corner = CountSubPixels(p, 0, H - 9, 3, 9);
        const int first = swap ? corner.right : corner.left;
        const int second = swap ? corner.left : corner.right;
        EXPECT_EQ(4 * 3 * 3, first) << "swap " << swap;
        EXPECT_EQ(5 * 3 * 3, second) << "swap " << swap;
        EXPECT_EQ(0, corner.neither);
        // Every sub-pixel of the window is written by exactly one view.
        SubPixelCount all = CountSubPixels(p, 0, 0, W, H);
        EXPECT_EQ(0, all.neither);
        EXPECT_EQ(4 * W * H / 9 * 3, swap ? all.right : all.left);
    }
}

// Quad-buffered stereo draws each eye into its own back buffer. This display
// grants no stereo pixel format: drawing must still go through without harm.
TEST(OpenGLQuadBuffered, DrawsWithoutStereoBuffers)
{
    WindowPair pair(32, 24, R, B);
    CBaseOpenGLStereoSampleRenderer r(0, 0, true);
    EXPECT_TRUE(r.IsStereoOutput());
    GLPixels p = DrawInWindow(&r, pair.container, X, Y, 32, 24);
    EXPECT_EQ(32, p.width);
    CBaseOpenGLStereoSampleRenderer pixels(0, 0, false);
    DrawInWindow(&pixels, pair.container, X, Y, 32, 24);
    if (SharedGLWindow(X, Y, 32, 24).stereoGranted())
        GTEST_SKIP() << "this display grants stereo buffers";
}

}  // namespace
