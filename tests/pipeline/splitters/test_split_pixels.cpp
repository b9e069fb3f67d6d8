// A stereo frame drawn with GDI the way a viewer sees it, split, and each eye
// cut out with the view-copy kernel: the eye must hold the picture half its
// layout names. Bottom-up frames keep the picture's bottom in buffer row 0.
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include "pipeline/kernels/TransformKernels.h"
#include "TestVideoTypes.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr COLORREF kLeftColour = RGB(200, 30, 10);
constexpr COLORREF kRightColour = RGB(10, 40, 220);

// A DIB section of the given height sign; the left eye's half painted in one
// colour and the right eye's in another, in picture coordinates.
struct DrawnFrame {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    BYTE *bits = nullptr;
    LONG width, height;

    DrawnFrame(LONG w, LONG h, bool topDown) : width(w), height(h)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = topDown ? -h : h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        dc = CreateCompatibleDC(nullptr);
        void *p = nullptr;
        bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<BYTE *>(p);
        old = SelectObject(dc, bitmap);
    }
    ~DrawnFrame()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    void paint(const RECT &rc, COLORREF c)
    {
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &rc, b);
        DeleteObject(b);
        GdiFlush();
    }
};

// Whether every pixel of the cut-out eye has the colour (DIB bytes are B, G, R).
bool AllOf(const std::vector<BYTE> &eye, COLORREF c)
{
    for (size_t i = 0; i < eye.size(); i += 4)
        if (eye[i] != GetBValue(c) || eye[i + 1] != GetGValue(c) || eye[i + 2] != GetRValue(c))
            return false;
    return !eye.empty();
}

TEST(SplitPixels, EachEyeHoldsItsPictureHalf)
{
    struct Case {
        const char *name;
        const GUID *layout;
        bool topDown;
        RECT leftPicture, rightPicture;  // where the eyes are drawn, as the viewer sees the frame
    };
    const LONG w = 64, h = 48;
    // Bottom-up frames: the V layouts' first buffer rows are the picture's
    // bottom, so VLR shows its left eye on top. Top-down frames keep the same
    // rectangles in buffer row order.
    const Case cases[] = {
        {"HLR", &GUID_StereoLayout_HLR, false, {0, 0, 32, 48}, {32, 0, 64, 48}},
        {"HRL", &GUID_StereoLayout_HRL, false, {32, 0, 64, 48}, {0, 0, 32, 48}},
        {"VLR bottom-up", &GUID_StereoLayout_VLR, false, {0, 0, 64, 24}, {0, 24, 64, 48}},
        {"VRL bottom-up", &GUID_StereoLayout_VRL, false, {0, 24, 64, 48}, {0, 0, 64, 24}},
        {"VHalfLR bottom-up", &GUID_StereoLayout_VHalfLR, false, {0, 0, 64, 24}, {0, 24, 64, 48}},
        {"VLR top-down", &GUID_StereoLayout_VLR, true, {0, 24, 64, 48}, {0, 0, 64, 24}},
        {"HHalfRL top-down", &GUID_StereoLayout_HHalfRL, true, {32, 0, 64, 48}, {0, 0, 32, 48}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DrawnFrame frame(w, h, c.topDown);
        ASSERT_NE(nullptr, frame.bits);
        frame.paint(c.leftPicture, kLeftColour);
        frame.paint(c.rightPicture, kRightColour);
        std::unique_ptr<CBaseStereoSampleSplitter> s(CreateStereoSampleSplitter(*c.layout));
        ASSERT_EQ(S_OK, s->SetInputType(MakeVideoType(w, c.topDown ? -h : h, 32)));
        const PixelSpan span = {frame.bits, w * 4, w, h, 4};
        COLORREF expected[] = {kLeftColour, kRightColour};
        for (int eye = 0; eye < 2; ++eye) {
            RECT rc = s->GetContainer()->GetView(eye)->GetSourceRect();
            const LONG ew = rc.right - rc.left, eh = rc.bottom - rc.top;
            std::vector<BYTE> out(static_cast<size_t>(ew) * eh * 4);
            ASSERT_TRUE(CopyViewRect(span, rc, 1, {out.data(), ew * 4, ew, eh, 4}, 0, 0));
            EXPECT_TRUE(AllOf(out, expected[eye])) << "eye " << eye;
        }
    }
}

// Row-interlaced: the right eye on the first buffer row of every pair, the
// left on the second; the pair type's rows are two frame rows long.
TEST(SplitPixels, InterlacedEyesAlternateRows)
{
    const LONG w = 32, h = 20;
    DrawnFrame frame(w, h, false);
    for (LONG row = 0; row < h; ++row) {
        // Buffer row r is picture row h - 1 - r in a bottom-up frame.
        const LONG pictureRow = h - 1 - row;
        frame.paint({0, pictureRow, w, pictureRow + 1}, row % 2 == 0 ? kRightColour : kLeftColour);
    }
    std::unique_ptr<CBaseStereoSampleSplitter> s(CreateStereoSampleSplitter(GUID_StereoLayout_Interlaced));
    ASSERT_EQ(S_OK, s->SetInputType(MakeVideoType(w, h, 32)));
    const BITMAPINFOHEADER *pairs = s->GetContainer()->GetLeft()->GetBitmapHeader();
    const LONG pairStride = static_cast<LONG>(pairs->biSizeImage / pairs->biHeight);
    const PixelSpan span = {frame.bits, pairStride, pairs->biWidth, pairs->biHeight, 4};
    COLORREF expected[] = {kLeftColour, kRightColour};
    for (int eye = 0; eye < 2; ++eye) {
        RECT rc = s->GetContainer()->GetView(eye)->GetSourceRect();
        const LONG ew = rc.right - rc.left, eh = rc.bottom - rc.top;
        ASSERT_EQ(w, ew);
        ASSERT_EQ(h / 2, eh);
        std::vector<BYTE> out(static_cast<size_t>(ew) * eh * 4);
        ASSERT_TRUE(CopyViewRect(span, rc, 1, {out.data(), ew * 4, ew, eh, 4}, 0, 0));
        EXPECT_TRUE(AllOf(out, expected[eye])) << "eye " << eye;
    }
}

}  // namespace
