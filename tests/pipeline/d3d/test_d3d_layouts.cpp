// Every Direct3D layout output mode drawn into a real window with solid-colour
// eyes and read back from the screen.
#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "D3DModeChecks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Its own corner of the screen, apart from the other test programs' windows.
constexpr int X = 900, Y = 560;

struct LayoutCase {
    const char *name;
    Make make;
    SIZE eye;   // frame size of each eye
    bool swap;  // the swap flag
    RECT left;  // where each eye must show
    RECT right;
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

class D3DLayoutModes : public testing::TestWithParam<LayoutCase> {};

// 24-bit eyes are widened to the 32-bit texture on upload and land in the
// same places. One renderer (one device) draws both depths, the 24-bit eyes
// in colours of their own, so a frame that failed to upload cannot pass on
// the picture of the one before.
TEST_P(D3DLayoutModes, PutEachEyeWhereTheModeSays)
{
    const LayoutCase &c = GetParam();
    struct Depth {
        WORD bits;
        DWORD left, right;
    };
    const Depth depths[] = {{32, L, R}, {24, 0xC07030, 0x3080B0}};
    // The frames outlive the pairs that hold their samples, the pairs the
    // renderer that was given them.
    std::vector<TestFrame> frames;
    for (const Depth &d : depths) {
        frames.push_back(SolidFrame(c.eye.cx, c.eye.cy, d.bits, d.left));
        frames.push_back(SolidFrame(c.eye.cx, c.eye.cy, d.bits, d.right));
    }
    CStereoSampleContainer pairs[2];
    std::unique_ptr<CBaseDirect3DStereoSampleRenderer> r(c.make());
    r->SetSwapEyes(c.swap);
    ASSERT_TRUE(ShowInWindow(r.get(), X, Y, W, H));
    for (size_t i = 0; i < 2; ++i) {
        AttachPair(pairs[i], frames[2 * i], frames[2 * i + 1]);
        EXPECT_EQ(Misplaced(DrawAndRead(r.get(), pairs[i]), c.left, c.right, depths[i].left, depths[i].right), "")
            << depths[i].bits << " bits";
    }
}

constexpr SIZE kFull = {W, H}, kHalfW = {W / 2, H}, kHalfH = {W, H / 2};
constexpr RECT kMiddle = {W / 4, 0, 3 * W / 4, H};
constexpr RECT kLeftHalf = {0, 0, W / 2, H}, kRightHalf = {W / 2, 0, W, H};
constexpr RECT kTopHalf = {0, 0, W, H / 2}, kBottomHalf = {0, H / 2, W, H};

INSTANTIATE_TEST_SUITE_P(
    Modes, D3DLayoutModes,
    testing::Values(
        LayoutCase{"MonoLeft", Of<CMonoLeftD3DStereoSampleRenderer>(), kFull, false, kAll, kNone},
        LayoutCase{"MonoLeftSwapIgnored", Of<CMonoLeftD3DStereoSampleRenderer>(), kFull, true, kAll, kNone},
        // Half width: the eye is drawn at half its width, in the middle.
        LayoutCase{"MonoLeftHalfWidth", Of<CMonoLeftHalfWidthD3DStereoSampleRenderer>(), kFull, false,
                   kMiddle, kNone},
        LayoutCase{"MonoRight", Of<CMonoRightD3DStereoSampleRenderer>(), kFull, false, kNone, kAll},
        LayoutCase{"MonoRightHalfWidth", Of<CMonoRightHalfWidthD3DStereoSampleRenderer>(), kFull, false,
                   kNone, kMiddle},
        LayoutCase{"HLR", Of<CHLRD3DStereoSampleRenderer>(), kHalfW, false, kLeftHalf, kRightHalf},
        LayoutCase{"HLRSwapIgnored", Of<CHLRD3DStereoSampleRenderer>(), kHalfW, true, kLeftHalf, kRightHalf},
        LayoutCase{"HHalfLR", Of<CHHalfLRD3DStereoSampleRenderer>(), kFull, false, kLeftHalf, kRightHalf},
        LayoutCase{"HRL", Of<CHRLD3DStereoSampleRenderer>(), kHalfW, false, kRightHalf, kLeftHalf},
        LayoutCase{"HHalfRL", Of<CHHalfRLD3DStereoSampleRenderer>(), kFull, false, kRightHalf, kLeftHalf},
        LayoutCase{"VLR", Of<CVLRD3DStereoSampleRenderer>(), kHalfH, false, kTopHalf, kBottomHalf},
        LayoutCase{"VHalfLR", Of<CVHalfLRD3DStereoSampleRenderer>(), kFull, false, kTopHalf, kBottomHalf},
        LayoutCase{"VRL", Of<CVRLD3DStereoSampleRenderer>(), kHalfH, false, kBottomHalf, kTopHalf},
        LayoutCase{"VHalfRL", Of<CVHalfRLD3DStereoSampleRenderer>(), kFull, false, kBottomHalf, kTopHalf},
        LayoutCase{"FullScreenTopBottom", Of<CFullScreenTopBottomD3DStereoSampleRenderer>(), kFull, false,
                   kBottomHalf, kTopHalf},
        LayoutCase{"FullScreenTopBottomSwapped", Of<CFullScreenTopBottomD3DStereoSampleRenderer>(), kFull,
                   true, kTopHalf, kBottomHalf},
        LayoutCase{"FullScreenSideBySide", Of<CFullScreenSideBySideD3DStereoSampleRenderer>(), kHalfW, false,
                   kLeftHalf, kRightHalf},
        LayoutCase{"FullScreenSideBySideSwapped", Of<CFullScreenSideBySideD3DStereoSampleRenderer>(), kHalfW,
                   true, kRightHalf, kLeftHalf}),
    [](const testing::TestParamInfo<LayoutCase> &i) { return std::string(i.param.name); });

}  // namespace
