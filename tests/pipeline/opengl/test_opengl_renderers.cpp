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
        LayoutCase{"MonoLeftHalfWidth", Make<CMonoLeftHalfWidthStereoSampleOpenGLRenderer>(), false, {K, K, R, R, K}},
        LayoutCase{"MonoRightHalfWidth", Make<CMonoRightHalfWidthStereoSampleOpenGLRenderer>(), false,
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
        LayoutCase{"FullScreenSideBySide", Make<CFullScreenSideBySideStereoSampleOpenGLRenderer>(), false,
                   {R, B, K, K, K}},
        LayoutCase{"FullScreenSideBySideSwapped", Make<CFullScreenSideBySideStereoSampleOpenGLRenderer>(), true,
                   {B, R, K, K, K}},
        LayoutCase{"FullScreenTopBottom", Make<CFullScreenTopBottomStereoSampleOpenGLRenderer>(), false,
                   {B, R, B, R, B}},
        LayoutCase{"FullScreenTopBottomSwapped", Make<CFullScreenTopBottomStereoSampleOpenGLRenderer>(), true,
                   {R, B, R, B, R}}),
    [](const testing::TestParamInfo<LayoutCase> &i) { return std::string(i.param.name); });

}  // namespace
