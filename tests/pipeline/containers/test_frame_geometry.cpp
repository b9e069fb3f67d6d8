// Reading a frame's memory layout from its bitmap header: the numbers every
// pixel kernel's bounds rest on.
#include "pipeline/FrameGeometry.h"
#include "TestVideoTypes.h"
#include <gtest/gtest.h>
#include <climits>

namespace {

TEST(FrameGeometry, StrideAndSizeFromTheHeader)
{
    const DWORD yuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
    struct Case {
        const char *name;
        LONG width, height;
        WORD bits;
        DWORD compression, sizeImage;
        HRESULT hr;
        LONG stride, rows;
        bool topDown;
    };
    // Stride is width times bytes per pixel, rounded up to four bytes (641 × 3 = 1923 → 1924; 3 ×
    // 2 = 6 → 8; 5 × 1 → 8). A given size with whole extra bytes per row widens the stride (512 ×
    // 10 bytes over 10 rows → 512). Any size smaller than the rows need is refused.
    const Case cases[] = {
        {"RGB24 odd width, size 0", 641, 481, 24, BI_RGB, 0, S_OK, 1924, 481, false},
        {"RGB24 odd width, size given", 641, 481, 24, BI_RGB, 1924 * 481, S_OK, 1924, 481, false},
        {"RGB32 top-down, size 0", 1920, -1080, 32, BI_RGB, 0, S_OK, 7680, 1080, true},
        {"RGB32 padded rows from the size", 100, 10, 32, BI_RGB, 512 * 10, S_OK, 512, 10, false},
        {"RGB24 padded rows from the size", 641, -481, 24, BI_RGB, 2048 * 481, S_OK, 2048, 481, true},
        {"size with a tail that is no whole row", 641, 481, 24, BI_RGB, 1924 * 481 + 7, S_OK, 1924, 481,
         false},
        {"bit fields, size 0", 3, 2, 16, BI_BITFIELDS, 0, S_OK, 8, 2, false},
        {"YUY2, size 0", 720, -576, 16, yuy2, 0, S_OK, 1440, 576, true},
        {"RGB8, size 0", 5, 5, 8, BI_RGB, 0, S_OK, 8, 5, false},
        {"size too small for the rows", 640, 480, 32, BI_RGB, 640 * 4 * 480 - 4, E_FAIL, 0, 0, false},
        {"height 0", 640, 0, 32, BI_RGB, 0, E_FAIL, 0, 0, false},
        {"width 0", 0, 480, 32, BI_RGB, 0, E_FAIL, 0, 0, false},
        {"negative width", -640, 480, 32, BI_RGB, 0, E_FAIL, 0, 0, false},
        {"height LONG_MIN", 16, LONG_MIN, 32, BI_RGB, 0, E_FAIL, 0, 0, false},
        {"12 bits", 640, 480, 12, MAKEFOURCC('N', 'V', '1', '2'), 0, E_FAIL, 0, 0, false},
        {"unknown compression, size 0", 640, 480, 16, MAKEFOURCC('M', 'J', 'P', 'G'), 0, E_FAIL, 0, 0, false},
        {"overflowing size", 0x7FFFFFFF, 0x7FFFFFFF, 32, BI_RGB, 0, E_FAIL, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BITMAPINFOHEADER bih = {};
        bih.biSize = sizeof(bih);
        bih.biWidth = c.width;
        bih.biHeight = c.height;
        bih.biPlanes = 1;
        bih.biBitCount = c.bits;
        bih.biCompression = c.compression;
        bih.biSizeImage = c.sizeImage;
        FrameGeometry g;
        ASSERT_EQ(c.hr, GetFrameGeometry(&bih, &g));
        // A refused header has nothing to check beyond the result.
        if (FAILED(c.hr))
            continue;
        EXPECT_EQ(c.stride, g.stride);
        EXPECT_EQ(c.rows, g.height);
        EXPECT_EQ(c.topDown, g.topDown);
        // imageSize is always stride × rows: the 7-byte tail case still gives 1924 × 481.
        EXPECT_EQ(static_cast<DWORD>(c.stride * c.rows), g.imageSize);
        // For RGB8 this gives 1 byte per pixel.
        EXPECT_EQ(c.bits / 8, g.bytesPerPixel);
        // The drawing kernels lay the same frame out by the same rule.
        FrameBuffer f;
        // Every accepted header of 16 bits or more must also work in DescribeFrame; the else
        // branch catches one that fails.
        if (c.bits >= 16 && DescribeFrame(&bih, nullptr, &f)) {
            EXPECT_EQ(c.stride, f.stride);
            EXPECT_EQ(static_cast<size_t>(g.imageSize), f.size);
        } else {
            EXPECT_LT(c.bits, 16);
        }
    }
    // A size that does not hold the rows is refused by both.
    BITMAPINFOHEADER shortSize = {sizeof(BITMAPINFOHEADER), 640, 480, 1, 32, BI_RGB,
                                  640 * 4 * 480 - 4,        0,   0,   0, 0};
    FrameBuffer f;
    // This size is 4 bytes short of 640 × 4 × 480, so both readers refuse it.
    EXPECT_FALSE(DescribeFrame(&shortSize, nullptr, &f));
    FrameGeometry g;
    // A null header is refused rather than read.
    EXPECT_EQ(E_FAIL, GetFrameGeometry(nullptr, &g));
}

TEST(FrameGeometry, BitmapHeaderOnlyFromAWholeVideoBlock)
{
    CMediaType vih = MakeVideoType(64, 48, 32);
    CMediaType vih2 = MakeVideoType(64, 48, 32, true);
    // Without the last argument the type is a plain VIDEOINFOHEADER.
    ASSERT_NE(nullptr, GetVideoBitmapHeader(&vih));
    EXPECT_EQ(64, GetVideoBitmapHeader(&vih2)->biWidth);
    vih.cbFormat = sizeof(VIDEOINFOHEADER) - 1;  // as a sender with a short block would state it
    EXPECT_EQ(nullptr, GetVideoBitmapHeader(&vih));
    vih.cbFormat = sizeof(VIDEOINFOHEADER);
    vih2.formattype = FORMAT_VideoInfo;  // a VIH2 block claimed as VIH is still long enough
    EXPECT_NE(nullptr, GetVideoBitmapHeader(&vih2));
    vih2.formattype = FORMAT_VideoInfo2;
    vih2.cbFormat = sizeof(VIDEOINFOHEADER2) - 1;
    EXPECT_EQ(nullptr, GetVideoBitmapHeader(&vih2));
    vih2.cbFormat = sizeof(VIDEOINFOHEADER2);
    // A null media type gives no header.
    EXPECT_EQ(nullptr, GetVideoBitmapHeader(nullptr));
}

TEST(FrameGeometry, CopyAsVideoInfo2LeavesOtherFormatsAlone)
{
    CMediaType wave(&MEDIATYPE_Audio);
    wave.SetFormatType(&FORMAT_WaveFormatEx);
    wave.AllocFormatBuffer(sizeof(WAVEFORMATEX));
    CMediaType out;
    // Non-video formats come back as an unchanged copy with S_OK.
    ASSERT_EQ(S_OK, CopyAsVideoInfo2(wave, &out));
    EXPECT_TRUE(out == wave);
    CMediaType vih2 = MakeVideoType(64, -48, 24, true);
    ASSERT_EQ(S_OK, CopyAsVideoInfo2(vih2, &out));
    // A type that is already VIDEOINFOHEADER2 comes back unchanged.
    EXPECT_TRUE(out == vih2);
    // A null output type is an error.
    EXPECT_EQ(E_FAIL, CopyAsVideoInfo2(vih2, nullptr));
}

}  // namespace
