// Every Direct3D output mode drawn into a real window with solid-colour eyes
// and read back from the screen.
#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "pipeline/d3d/D3DPageFlippingRenderers.h"
#include "D3DRendererTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr DWORD L = 0xE04020; // left eye
constexpr DWORD R = 0x2060C0; // right eye
constexpr DWORD K = 0x000000; // nothing drawn
constexpr int X = 100, Y = 100, W = 64, H = 48;

using Make = std::function<CBaseDirect3DStereoSampleRenderer *()>;
template <class T> Make Of() { return [] { return new T(); }; }

std::string Hex(DWORD c)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%06lX", static_cast<unsigned long>(c));
    return buf;
}

// What one probe point shows, as "L", "R", "-" (black) or the colour.
std::string Name(DWORD c) { return c == L ? "L" : c == R ? "R" : c == K ? "-" : Hex(c); }

bool Inside(const RECT &rc, int x, int y, int margin)
{
    return x >= rc.left + margin && x < rc.right - margin && y >= rc.top + margin && y < rc.bottom - margin;
}

// Every pixel well inside an eye's rectangle shows that eye and every pixel
// well outside both shows black; a 2-pixel band along each edge is left out,
// where filtering may blend. Returns the first few misplaced pixels.
std::string Misplaced(const Pixels &p, const RECT &left, const RECT &right)
{
    std::string wrong;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            DWORD want;
            if (Inside(left, x, y, 2))
                want = L;
            else if (Inside(right, x, y, 2))
                want = R;
            else if (!Inside(left, x, y, -2) && !Inside(right, x, y, -2))
                want = K;
            else
                continue;
            if (p.at(x, y) != want && wrong.size() < 120)
                wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ")=" + Name(p.at(x, y)) + " ";
        }
    return wrong;
}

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

TEST_P(D3DLayoutModes, PutEachEyeWhereTheModeSays)
{
    const LayoutCase &c = GetParam();
    std::unique_ptr<CBaseDirect3DStereoSampleRenderer> r(c.make());
    r->SetSwapEyes(c.swap);
    ASSERT_TRUE(ShowInWindow(r.get(), X, Y, W, H));
    EyeFrame left = SolidEye(c.eye.cx, c.eye.cy, L), right = SolidEye(c.eye.cx, c.eye.cy, R);
    CStereoSampleContainer pair;
    AttachSeparateEyes(pair, left, right);
    EXPECT_EQ(Misplaced(DrawAndRead(r.get(), pair), c.left, c.right), "");
}

constexpr SIZE kFull = {W, H}, kHalfW = {W / 2, H}, kHalfH = {W, H / 2};
constexpr RECT kNone = {0, 0, 0, 0}, kAll = {0, 0, W, H}, kMiddle = {W / 4, 0, 3 * W / 4, H};
constexpr RECT kLeftHalf = {0, 0, W / 2, H}, kRightHalf = {W / 2, 0, W, H};
constexpr RECT kTopHalf = {0, 0, W, H / 2}, kBottomHalf = {0, H / 2, W, H};

INSTANTIATE_TEST_SUITE_P(
    Modes, D3DLayoutModes,
    testing::Values(
        LayoutCase{"MonoLeft", Of<CMonoLeftD3DStereoSampleRenderer>(), kFull, false, kAll, kNone},
        LayoutCase{"MonoLeftSwapIgnored", Of<CMonoLeftD3DStereoSampleRenderer>(), kFull, true, kAll, kNone},
        // Half width: the eye is drawn at half its width, in the middle.
        LayoutCase{"MonoLeftHalfWidth", Of<CMonoLeftHalfWidthD3DStereoSampleRenderer>(), kFull, false, kMiddle,
                   kNone},
        LayoutCase{"MonoRight", Of<CMonoRightD3DStereoSampleRenderer>(), kFull, false, kNone, kAll},
        LayoutCase{"MonoRightHalfWidth", Of<CMonoRightHalfWidthD3DStereoSampleRenderer>(), kFull, false, kNone,
                   kMiddle},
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
        LayoutCase{"FullScreenTopBottomSwapped", Of<CFullScreenTopBottomD3DStereoSampleRenderer>(), kFull, true,
                   kTopHalf, kBottomHalf},
        LayoutCase{"FullScreenSideBySide", Of<CFullScreenSideBySideD3DStereoSampleRenderer>(), kHalfW, false,
                   kLeftHalf, kRightHalf},
        LayoutCase{"FullScreenSideBySideSwapped", Of<CFullScreenSideBySideD3DStereoSampleRenderer>(), kHalfW,
                   true, kRightHalf, kLeftHalf}),
    [](const testing::TestParamInfo<LayoutCase> &i) { return std::string(i.param.name); });

} // namespace
