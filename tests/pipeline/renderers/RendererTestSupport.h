// Helpers for the renderer tests: stereo pairs of solid or striped eyes held
// in fake samples, and a DIB-section canvas to draw into and read back.
#pragma once
#include "pipeline/StereoSampleContainer.h"
#include "FakeMediaSample.h"
#include "TestVideoTypes.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>

inline bool SameRect(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string RectText(const RECT &r)
{
    char buf[96];
    snprintf(buf, sizeof(buf), "{%ld, %ld, %ld, %ld}", static_cast<long>(r.left), static_cast<long>(r.top),
             static_cast<long>(r.right), static_cast<long>(r.bottom));
    return buf;
}

#define EXPECT_RECT(expected, actual) EXPECT_EQ(RectText(expected), RectText(actual))

// A 24- or 32-bit RGB frame (or YUY2 for 16 bits) whose buffer rows are
// filled by a function of the buffer row: BGR(A) bytes, or Y, U, Y, V.
struct TestFrame {
    CMediaType mt;
    std::unique_ptr<FakeMediaSample> sample;
    LONG stride = 0;
    LONG rows = 0;
};

inline LONG TestStride(LONG width, WORD bits) { return ((width * bits + 31) / 32) * 4; }

template <class RowColour>
TestFrame MakeFrame(LONG width, LONG height, WORD bits, RowColour colourOfBufferRow, LONG sizeImage = -1)
{
    TestFrame f;
    f.mt = MakeVideoType(width, height, bits, true, sizeImage);
    f.stride = TestStride(width, bits);
    f.rows = height < 0 ? -height : height;
    f.sample.reset(new FakeMediaSample(static_cast<size_t>(f.stride) * f.rows));
    BYTE *p = f.sample->data();
    for (LONG y = 0; y < f.rows; ++y) {
        const DWORD c = colourOfBufferRow(y);  // 0xAARRGGBB, or Y U Y V for 16 bits
        BYTE *row = p + static_cast<size_t>(y) * f.stride;
        for (LONG x = 0; x < width; ++x) {
            if (bits == 16) {
                row[x * 2] = static_cast<BYTE>(c >> 24);                                       // luma
                row[x * 2 + 1] = static_cast<BYTE>((x & 1) ? (c & 0xFF) : ((c >> 8) & 0xFF));  // U or V
            } else {
                BYTE *px = row + x * (bits / 8);
                px[0] = static_cast<BYTE>(c);
                px[1] = static_cast<BYTE>(c >> 8);
                px[2] = static_cast<BYTE>(c >> 16);
                if (bits == 32)
                    px[3] = static_cast<BYTE>(c >> 24);
            }
        }
    }
    return f;
}

inline TestFrame SolidFrame(LONG width, LONG height, WORD bits, DWORD colour)
{
    return MakeFrame(width, height, bits, [colour](LONG) { return colour; });
}

// Two eyes in one frame, as a side-by-side or stacked movie holds them: the
// first half of the columns (or buffer rows) in one colour, the rest in the
// other; the eyes' rectangles are given back.
inline TestFrame TwoEyeFrame(LONG width, LONG height, WORD bits, bool sideBySide, DWORD first, DWORD second,
                             RECT *firstRect, RECT *secondRect)
{
    TestFrame f =
        MakeFrame(width, height, bits, [&](LONG y) { return sideBySide || y < height / 2 ? first : second; });
    if (sideBySide) {
        for (LONG y = 0; y < f.rows; ++y)
            for (LONG x = width / 2; x < width; ++x)
                for (int b = 0; b < bits / 8; ++b)
                    f.sample->data()[static_cast<size_t>(y) * f.stride + x * (bits / 8) + b] =
                        static_cast<BYTE>(second >> (8 * b));
        *firstRect = RECT{0, 0, width / 2, height};
        *secondRect = RECT{width / 2, 0, width, height};
    } else {
        *firstRect = RECT{0, 0, width, height / 2};
        *secondRect = RECT{0, height / 2, width, height};
    }
    return f;
}

// Gives one frame to both eyes with the given source rectangles, or two frames
// one to each eye with whole-frame rectangles.
inline void AttachEye(CSampleContainer *eye, TestFrame &f, const RECT &rcSource)
{
    ASSERT_EQ(S_OK, eye->SetMediaType(f.mt));
    eye->SetSourceRect(rcSource);
    eye->SetSample(f.sample.get());
}

inline void AttachPair(CStereoSampleContainer &pair, TestFrame &left, TestFrame &right)
{
    AttachEye(pair.GetLeft(), left, {0, 0, left.mt.pbFormat ? HeaderOf(left.mt)->biWidth : 0, left.rows});
    AttachEye(pair.GetRight(), right, {0, 0, HeaderOf(right.mt)->biWidth, right.rows});
    pair.SetViewsPresent(2);
}

// A view magnified from its eye's rectangle of a two-eye frame (source) to
// v in the read-back pixels p: its middle shows one of the two eye colours,
// and so do its first and last column and row, with no colour taken from the
// other eye across the seam or from the far side of the frame.
template <class Pixels>
void ExpectMagnifiedViewKeepsToItsEye(const Pixels &p, const RECT &v, const RECT &source, DWORD first,
                                      DWORD second)
{
    ASSERT_GT(v.right - v.left, source.right - source.left) << "the view is not magnified";
    ASSERT_GT(v.bottom - v.top, source.bottom - source.top) << "the view is not magnified";
    const LONG mx = (v.left + v.right) / 2, my = (v.top + v.bottom) / 2;
    const DWORD want = p.at(mx, my);
    EXPECT_TRUE(want == first || want == second) << std::hex << want;
    EXPECT_EQ(want, p.at(v.left, my)) << "first column";
    EXPECT_EQ(want, p.at(v.right - 1, my)) << "last column";
    EXPECT_EQ(want, p.at(mx, v.top)) << "first row";
    EXPECT_EQ(want, p.at(mx, v.bottom - 1)) << "last row";
}

// A top-down 32-bit DIB section selected into a memory DC.
class DibCanvas {
public:
    DibCanvas(LONG width, LONG height, COLORREF fill = RGB(255, 0, 255)) : m_width(width), m_height(height)
    {
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = width;
        bmi.bmiHeader.biHeight = -height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        m_hdc = CreateCompatibleDC(nullptr);
        m_hbm = CreateDIBSection(m_hdc, &bmi, DIB_RGB_COLORS, reinterpret_cast<void **>(&m_bits), nullptr, 0);
        m_old = SelectObject(m_hdc, m_hbm);
        Fill(fill);
    }
    ~DibCanvas()
    {
        SelectObject(m_hdc, m_old);
        DeleteObject(m_hbm);
        DeleteDC(m_hdc);
    }
    HDC dc() const { return m_hdc; }
    void Fill(COLORREF c)
    {
        GdiFlush();
        for (LONG i = 0; i < m_width * m_height; ++i)
            m_bits[i] = RGB(GetBValue(c), GetGValue(c), GetRValue(c));
    }
    // 0x00RRGGBB of the pixel at window (x, y).
    DWORD At(LONG x, LONG y) const
    {
        GdiFlush();
        return m_bits[y * m_width + x] & 0xFFFFFF;
    }

private:
    LONG m_width, m_height;
    HDC m_hdc = nullptr;
    HBITMAP m_hbm = nullptr;
    HGDIOBJ m_old = nullptr;
    DWORD *m_bits = nullptr;
};
