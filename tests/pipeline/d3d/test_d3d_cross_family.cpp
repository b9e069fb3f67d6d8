// Every drawing family (GDI, GDI+, Direct3D, OpenGL) shows the same eye in the
// same place for the same bottom-up frame cut by a vertical input layout (the
// splitter's rows count from the frame's first buffer row, the picture's
// bottom), by a horizontal one, and by TriDefBB. TriDefBB's layout rotation
// turns a view only while a rotation correction is set, and then in every
// family that turns views (GDI+ and OpenGL) the same way; StretchDIBits and
// Direct3D never turn one.
#include "pipeline/LayoutRenderers.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "pipeline/opengl/OpenGLLayoutRenderers.h"
#include "D3DRendererTestSupport.h"
#include "../opengl/GLTestSupport.h"

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Its own corner of the screen, apart from the other test programs' windows.
constexpr int X = 1180, Y = 900, W = 64, H = 48;
// The OpenGL window (read back from its own buffer) beside it, clear of the
// Direct3D windows, which are read back from the screen.
constexpr int GLX = 1060, GLY = 900;
// The picture as the viewer sees it: upper half A, lower half B (vertical
// layouts), or left half A, right half B (horizontal layouts).
constexpr DWORD A = 0xE08010, B = 0x1080E0;

struct CrossCase {
    const char *name;
    GUID layout;
    DWORD left, right;  // the half of the picture each eye is cut from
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
        CBaseOpenGLStereoSampleRenderer *gl;
        DWORD want;
    };
    CMonoLeftStereoSampleRenderer gdiLeft;
    CMonoRightStereoSampleRenderer gdiRight;
    CMonoLeftD3DStereoSampleRenderer d3dLeft;
    CMonoRightD3DStereoSampleRenderer d3dRight;
    CMonoLeftStereoSampleOpenGLRenderer glLeft;
    CMonoRightStereoSampleOpenGLRenderer glRight;
    for (const Eye &e :
         {Eye{0, &gdiLeft, &d3dLeft, &glLeft, c.left}, Eye{1, &gdiRight, &d3dRight, &glRight, c.right}}) {
        DibCanvas canvas(W, H);
        e.gdi->SetDrawLibrary(0);
        e.gdi->SetTargetRect(RECT{0, 0, W, H});
        e.gdi->Draw(pair, canvas.dc(), false);
        EXPECT_EQ(canvas.At(W / 2, H / 2), e.want) << "GDI eye " << e.eye;
        DibCanvas gdiPlus(W, H);
        e.gdi->SetDrawLibrary(DrawLibrary_GdiPlus);
        {
            Gdiplus::Graphics graphics(gdiPlus.dc());
            ASSERT_EQ(S_OK, e.gdi->DrawToGraphics(pair, &graphics, false));
        }
        EXPECT_EQ(gdiPlus.At(W / 2, H / 2), e.want) << "GDI+ eye " << e.eye;
        ASSERT_TRUE(ShowInWindow(e.d3d, X, Y, W, H));
        Pixels p = DrawAndRead(e.d3d, *pair);
        EXPECT_EQ(p.at(W / 2, H / 2), e.want) << "Direct3D eye " << e.eye;
        GLPixels g = DrawInWindow(e.gl, *pair, GLX, GLY, W, H);
        EXPECT_EQ(g.at(W / 2, H / 2), e.want) << "OpenGL eye " << e.eye;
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
            SCOPED_TRACE(std::string(sideBySide ? "side by side" : "stacked") + " eye " +
                         std::to_string(eye));
            CStereoSampleContainer pair;
            AttachEye(pair.GetLeft(), frame, leftRect);
            AttachEye(pair.GetRight(), frame, rightRect);
            pair.SetViewsPresent(2);
            std::unique_ptr<CBaseDirect3DStereoSampleRenderer> r(
                eye == 0
                    ? static_cast<CBaseDirect3DStereoSampleRenderer *>(new CMonoLeftD3DStereoSampleRenderer())
                    : new CMonoRightD3DStereoSampleRenderer());
            ASSERT_TRUE(ShowInWindow(r.get(), x, y, w, h));
            Pixels p = DrawAndRead(r.get(), pair);
            const RECT v = (eye == 0 ? pair.GetLeft() : pair.GetRight())->GetTargetRect();
            ExpectMagnifiedViewKeepsToItsEye(p, v, eye == 0 ? leftRect : rightRect, first, second);
        }
    }
}

// A TriDefBB frame whose eyes show which way they stand: each eye's picture
// has a band across its top third and, below it, a left and a right half of
// other colours (left eye from the frame's right half, as TriDefBB cuts it).
struct EyeMarks {
    DWORD top, lowerLeft, lowerRight;
};
constexpr EyeMarks kLeftEye = {0xE02020, 0x20E020, 0x2020E0};
constexpr EyeMarks kRightEye = {0xE0E020, 0x20E0E0, 0xE020E0};

TestFrame MarkedTriDefFrame()
{
    TestFrame f = MakeFrame(2 * W, H, 32, [](LONG) { return 0u; });
    for (LONG row = 0; row < f.rows; ++row) {
        const LONG y = H - 1 - row;  // bottom-up: picture row of this buffer row
        DWORD *px = reinterpret_cast<DWORD *>(f.sample->data() + static_cast<size_t>(row) * f.stride);
        for (LONG x = 0; x < 2 * W; ++x) {
            const EyeMarks &m = x >= W ? kLeftEye : kRightEye;
            const LONG ex = x % W;
            px[x] = y < H / 3 ? m.top : ex < W / 2 ? m.lowerLeft : m.lowerRight;
        }
    }
    return f;
}

// What an eye shows at three points: above the centre, lower left, lower right.
struct Probe {
    DWORD top, lowerLeft, lowerRight;
};
template <class P> Probe ProbeOf(const P &p)
{
    return {p.at(W / 2, 6), p.at(W / 4, 3 * H / 4), p.at(3 * W / 4, 3 * H / 4)};
}
Probe ProbeOf(const DibCanvas &c)
{
    return {c.At(W / 2, 6), c.At(W / 4, 3 * H / 4), c.At(3 * W / 4, 3 * H / 4)};
}
std::string Text(const Probe &p)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%06lx %06lx %06lx", static_cast<unsigned long>(p.top),
             static_cast<unsigned long>(p.lowerLeft), static_cast<unsigned long>(p.lowerRight));
    return buf;
}

TEST(TriDefBBRotation, TurnsAViewOnlyWithACorrectionAndAlikeInEveryFamilyThatTurns)
{
    TestFrame frame = MarkedTriDefFrame();
    std::unique_ptr<CBaseStereoSampleSplitter> splitter(
        CreateStereoSampleSplitter(GUID_StereoLayout_TriDefBB));
    ASSERT_NE(splitter, nullptr);
    ASSERT_TRUE(SUCCEEDED(splitter->SetInputType(frame.mt)));
    ASSERT_TRUE(splitter->SetSample(frame.sample.get()));
    CStereoSampleContainer *pair = splitter->GetContainer();
    ASSERT_EQ(90.0, pair->GetBaseRotation());

    // A correction of a hundredth of a degree turns the views by the layout's
    // 90 degrees plus it: the left eye counterclockwise as the viewer sees
    // it, so its right half comes up to the top; the right eye clockwise.
    for (double theta : {0.0, 0.01}) {
        for (int eye : {0, 1}) {
            SCOPED_TRACE(std::string("theta ") + std::to_string(theta) + " eye " + std::to_string(eye));
            const EyeMarks &m = eye == 0 ? kLeftEye : kRightEye;
            const Probe upright = {m.top, m.lowerLeft, m.lowerRight};
            std::unique_ptr<CBaseStereoSampleRenderer> gdi(
                eye == 0 ? static_cast<CBaseStereoSampleRenderer *>(new CMonoLeftStereoSampleRenderer())
                         : new CMonoRightStereoSampleRenderer());
            std::unique_ptr<CBaseDirect3DStereoSampleRenderer> d3d(
                eye == 0
                    ? static_cast<CBaseDirect3DStereoSampleRenderer *>(new CMonoLeftD3DStereoSampleRenderer())
                    : new CMonoRightD3DStereoSampleRenderer());
            std::unique_ptr<CBaseOpenGLStereoSampleRenderer> gl(
                eye == 0 ? static_cast<CBaseOpenGLStereoSampleRenderer *>(
                               new CMonoLeftStereoSampleOpenGLRenderer())
                         : new CMonoRightStereoSampleOpenGLRenderer());
            for (CBaseStereoSampleRenderer *r :
                 {gdi.get(), static_cast<CBaseStereoSampleRenderer *>(d3d.get()),
                  static_cast<CBaseStereoSampleRenderer *>(gl.get())})
                r->SetThetaCorrection(theta);

            DibCanvas gdiCanvas(W, H);
            gdi->SetDrawLibrary(DrawLibrary_GDI);
            gdi->SetTargetRect(RECT{0, 0, W, H});
            gdi->Draw(pair, gdiCanvas.dc(), false);
            const Probe byGdi = ProbeOf(gdiCanvas);

            DibCanvas gdiPlusCanvas(W, H);
            gdi->SetDrawLibrary(DrawLibrary_GdiPlus);
            {
                Gdiplus::Graphics graphics(gdiPlusCanvas.dc());
                ASSERT_EQ(S_OK, gdi->DrawToGraphics(pair, &graphics, false));
            }
            const Probe byGdiPlus = ProbeOf(gdiPlusCanvas);

            ASSERT_TRUE(ShowInWindow(d3d.get(), X, Y, W, H));
            const Probe byD3D = ProbeOf(DrawAndRead(d3d.get(), *pair));
            const Probe byGL = ProbeOf(DrawInWindow(gl.get(), *pair, GLX, GLY, W, H));

            EXPECT_EQ(Text(upright), Text(byGdi)) << "StretchDIBits never turns a view";
            EXPECT_EQ(Text(upright), Text(byD3D)) << "Direct3D never turns a view";
            if (theta == 0.0) {
                EXPECT_EQ(Text(upright), Text(byGdiPlus)) << "GDI+";
                EXPECT_EQ(Text(upright), Text(byGL)) << "OpenGL";
            } else {
                EXPECT_EQ(eye == 0 ? m.lowerRight : m.lowerLeft, byGdiPlus.top) << "GDI+";
                EXPECT_EQ(Text(byGdiPlus), Text(byGL)) << "OpenGL turns the view as GDI+ does";
            }
        }
    }
    splitter->ReleaseSamples();
}

INSTANTIATE_TEST_SUITE_P(VerticalLayouts, D3DCrossFamily,
                         testing::Values(CrossCase{"VLR", GUID_StereoLayout_VLR, A, B},
                                         CrossCase{"VRL", GUID_StereoLayout_VRL, B, A},
                                         CrossCase{"VHalfLR", GUID_StereoLayout_VHalfLR, A, B},
                                         CrossCase{"VHalfRL", GUID_StereoLayout_VHalfRL, B, A}),
                         [](const testing::TestParamInfo<CrossCase> &i) {
                             return std::string(i.param.name);
                         });

// TriDefBB gives the left eye the right half of the frame.
INSTANTIATE_TEST_SUITE_P(HorizontalLayouts, D3DCrossFamily,
                         testing::Values(CrossCase{"HLR", GUID_StereoLayout_HLR, A, B, true},
                                         CrossCase{"HRL", GUID_StereoLayout_HRL, B, A, true},
                                         CrossCase{"HHalfLR", GUID_StereoLayout_HHalfLR, A, B, true},
                                         CrossCase{"HHalfRL", GUID_StereoLayout_HHalfRL, B, A, true},
                                         CrossCase{"TriDefBB", GUID_StereoLayout_TriDefBB, B, A, true}),
                         [](const testing::TestParamInfo<CrossCase> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
