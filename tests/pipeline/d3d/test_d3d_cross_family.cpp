// The Direct3D family shows the same eye in the same place as the GDI family
// for the same bottom-up frame cut by a vertical input layout (the splitter's
// rows count from the frame's first buffer row, the picture's bottom), by a
// horizontal one, and by TriDefBB (whose layout rotation neither family
// applies without a rotation correction).
#include "pipeline/LayoutRenderers.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "D3DRendererTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Its own corner of the screen, apart from the other test programs' windows.
constexpr int X = 1180, Y = 900, W = 64, H = 48;
// The picture as the viewer sees it: upper half A, lower half B (vertical
// layouts), or left half A, right half B (horizontal layouts).
constexpr DWORD A = 0xE08010, B = 0x1080E0;

struct CrossCase {
    const char *name;
    GUID layout;
    DWORD left, right; // the half of the picture each eye is cut from
    bool sideBySide = false;
};

// A bottom-up frame whose picture holds A and B in its two halves.
TestFrame TwoHalves(bool sideBySide)
{
    if (!sideBySide) {
        const LONG rows = 2 * H;
        return MakeFrame(W, rows, 32, [rows](LONG row) { return row >= rows / 2 ? A : B; });
    }
    TestFrame f = MakeFrame(2 * W, H, 32, [](LONG) { return A; });
    for (LONG y = 0; y < f.rows; ++y) {
        DWORD *row = reinterpret_cast<DWORD *>(f.sample->data() + static_cast<size_t>(y) * f.stride);
        for (LONG x = W; x < 2 * W; ++x)
            row[x] = B;
    }
    return f;
}

void PrintTo(const CrossCase &c, std::ostream *os) { *os << c.name; }

class D3DCrossFamily : public testing::TestWithParam<CrossCase> {};

TEST_P(D3DCrossFamily, ShowsTheSameEyeAsTheGdiFamily)
{
    const CrossCase &c = GetParam();
    TestFrame frame = TwoHalves(c.sideBySide);
    std::unique_ptr<CBaseStereoSampleSplitter> splitter(CreateStereoSampleSplitter(c.layout));
    ASSERT_NE(splitter, nullptr);
    ASSERT_TRUE(SUCCEEDED(splitter->SetInputType(frame.mt)));
    ASSERT_TRUE(splitter->SetSample(frame.sample.get()));
    CStereoSampleContainer *pair = splitter->GetContainer();

    struct Eye {
        int eye;
        CBaseStereoSampleRenderer *gdi;
        CBaseDirect3DStereoSampleRenderer *d3d;
        DWORD want;
    };
    CMonoLeftStereoSampleRenderer gdiLeft;
    CMonoRightStereoSampleRenderer gdiRight;
    CMonoLeftD3DStereoSampleRenderer d3dLeft;
    CMonoRightD3DStereoSampleRenderer d3dRight;
    for (const Eye &e : {Eye{0, &gdiLeft, &d3dLeft, c.left}, Eye{1, &gdiRight, &d3dRight, c.right}}) {
        DibCanvas canvas(W, H);
        e.gdi->SetDrawLibrary(0);
        e.gdi->SetTargetRect(RECT{0, 0, W, H});
        e.gdi->Draw(pair, canvas.dc(), false);
        ASSERT_TRUE(ShowInWindow(e.d3d, X, Y, W, H));
        Pixels p = DrawAndRead(e.d3d, *pair);
        EXPECT_EQ(canvas.At(W / 2, H / 2), e.want) << "GDI eye " << e.eye;
        EXPECT_EQ(p.at(W / 2, H / 2), e.want) << "Direct3D eye " << e.eye;
    }
    splitter->ReleaseSamples();
}

// Both eyes in one frame (one texture), each view magnified from its half
// through the linear filter: no edge of a view may take colour from the
// other eye across the seam or from the far side of the frame.
TEST(D3DSeams, AMagnifiedViewKeepsToItsEyesRectangle)
{
    const DWORD first = 0xE01010, second = 0x1010E0;
    // A corner no other test program's window covers.
    const int x = 1150, y = 930, w = 120, h = 90;
    for (bool sideBySide : {true, false}) {
        RECT leftRect, rightRect;
        TestFrame frame = TwoEyeFrame(40, 30, 32, sideBySide, first, second, &leftRect, &rightRect);
        for (int eye : {0, 1}) {
            SCOPED_TRACE(std::string(sideBySide ? "side by side" : "stacked") + " eye " + std::to_string(eye));
            CStereoSampleContainer pair;
            AttachEye(pair.GetLeft(), frame, leftRect);
            AttachEye(pair.GetRight(), frame, rightRect);
            pair.SetViewsPresent(2);
            std::unique_ptr<CBaseDirect3DStereoSampleRenderer> r(
                eye == 0 ? static_cast<CBaseDirect3DStereoSampleRenderer *>(new CMonoLeftD3DStereoSampleRenderer())
                         : new CMonoRightD3DStereoSampleRenderer());
            ASSERT_TRUE(ShowInWindow(r.get(), x, y, w, h));
            Pixels p = DrawAndRead(r.get(), pair);
            const RECT v = (eye == 0 ? pair.GetLeft() : pair.GetRight())->GetTargetRect();
            ExpectMagnifiedViewKeepsToItsEye(p, v, eye == 0 ? leftRect : rightRect, first, second);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    VerticalLayouts, D3DCrossFamily,
    testing::Values(CrossCase{"VLR", GUID_StereoLayout_VLR, A, B}, CrossCase{"VRL", GUID_StereoLayout_VRL, B, A},
                    CrossCase{"VHalfLR", GUID_StereoLayout_VHalfLR, A, B},
                    CrossCase{"VHalfRL", GUID_StereoLayout_VHalfRL, B, A}),
    [](const testing::TestParamInfo<CrossCase> &i) { return std::string(i.param.name); });

// TriDefBB gives the left eye the right half of the frame.
INSTANTIATE_TEST_SUITE_P(
    HorizontalLayouts, D3DCrossFamily,
    testing::Values(CrossCase{"HLR", GUID_StereoLayout_HLR, A, B, true},
                    CrossCase{"HRL", GUID_StereoLayout_HRL, B, A, true},
                    CrossCase{"HHalfLR", GUID_StereoLayout_HHalfLR, A, B, true},
                    CrossCase{"HHalfRL", GUID_StereoLayout_HHalfRL, B, A, true},
                    CrossCase{"TriDefBB", GUID_StereoLayout_TriDefBB, B, A, true}),
    [](const testing::TestParamInfo<CrossCase> &i) { return std::string(i.param.name); });

} // namespace
