/*
 * Tests the two converters between `VIDEOINFOHEADER` and `VIDEOINFOHEADER2` format blocks held in
 * a `CMediaType`. A round trip must restore every byte. Types in another format, or already in the
 * target form, are left untouched. Blocks too short for their header are refused and left as they
 * were. `VideoInfoBlock` builds input blocks whose fields all hold distinct values, so a field
 * copied to the wrong offset shows up.
 */
#include <gtest/gtest.h>
#include <vector>
#include "pipeline/PinHelpers.h"

namespace {

// A VIDEOINFOHEADER block with every field set to something recognisable and
// a tail of `extra` bytes (palette or bit fields) after the bitmap header.
std::vector<BYTE> VideoInfoBlock(LONG width, LONG height, size_t extra)
{
    // `bmiHeader` is the last member of `VIDEOINFOHEADER`, so the `extra` tail lies right after
    // it, as a palette or bit masks would.
    std::vector<BYTE> block(sizeof(VIDEOINFOHEADER) + extra);
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(block.data());
    SetRect(&vih->rcSource, 1, 2, 3, 4);
    SetRect(&vih->rcTarget, 5, 6, 7, 8);
    vih->dwBitRate = 0x11223344;
    vih->dwBitErrorRate = 0x55667788;
    vih->AvgTimePerFrame = 0x0102030405060708LL;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = extra ? 8 : 24;
    vih->bmiHeader.biSizeImage = 0xABCDEF;
    for (size_t i = 0; i < extra; ++i)
        block[sizeof(VIDEOINFOHEADER) + i] = static_cast<BYTE>(i * 7 + 1);
    return block;
}

TEST(VideoFormatConversion, RoundTripIsByteExact)
{
    struct Case {
        LONG width, height;
        size_t extra;
    } cases[] = {
        {640, 480, 0},    {1920, -1080, 0},  // top-down
        {320, 240, 1024},                    // 256-colour palette
        {17, 9, 12},                         // bit-field masks
        {33, 5, 3},                          // odd tail length
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const std::vector<BYTE> original = VideoInfoBlock(c.width, c.height, c.extra);
        CMediaType mt(&MEDIATYPE_Video);
        mt.SetFormatType(&FORMAT_VideoInfo);
        ASSERT_TRUE(mt.SetFormat(original.data(), static_cast<ULONG>(original.size())));

        ASSERT_EQ(S_OK, ConvertVideoInfoToVideoInfo2(&mt));
        ASSERT_TRUE(IsEqualGUID(FORMAT_VideoInfo2, mt.formattype));
        // `VIDEOINFOHEADER2` adds six `DWORD`s (interlace, copy-protect, two aspect-ratio, control
        // and reserved fields) before its bitmap header, so the block grows by 24 bytes, tail
        // included.
        ASSERT_EQ(original.size() + 24, mt.cbFormat);
        const auto *src = reinterpret_cast<const VIDEOINFOHEADER *>(original.data());
        const auto *v2 = reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat);
        EXPECT_TRUE(EqualRect(&src->rcSource, &v2->rcSource));
        EXPECT_TRUE(EqualRect(&src->rcTarget, &v2->rcTarget));
        EXPECT_EQ(src->dwBitRate, v2->dwBitRate);
        EXPECT_EQ(src->dwBitErrorRate, v2->dwBitErrorRate);
        EXPECT_EQ(src->AvgTimePerFrame, v2->AvgTimePerFrame);
        EXPECT_EQ(0u, v2->dwInterlaceFlags);
        EXPECT_EQ(0u, v2->dwCopyProtectFlags);
        EXPECT_EQ(0u, v2->dwControlFlags);
        EXPECT_EQ(0u, v2->dwReserved2);
        // The aspect-ratio fields take width and height as given. For the top-down case, -1080 is
        // expected as its `DWORD` cast, 4294966216.
        EXPECT_EQ(static_cast<DWORD>(c.width), v2->dwPictAspectRatioX);
        EXPECT_EQ(static_cast<DWORD>(c.height), v2->dwPictAspectRatioY);
        // Compares from `bmiHeader` to the end of the original, so the bitmap header and the whole
        // tail must move over unchanged.
        EXPECT_EQ(0, memcmp(&src->bmiHeader, &v2->bmiHeader,
                            original.size() - offsetof(VIDEOINFOHEADER, bmiHeader)));

        ASSERT_EQ(S_OK, ConvertVideoInfo2ToVideoInfo(&mt));
        ASSERT_TRUE(IsEqualGUID(FORMAT_VideoInfo, mt.formattype));
        ASSERT_EQ(original.size(), mt.cbFormat);
        EXPECT_EQ(0, memcmp(original.data(), mt.pbFormat, original.size()));
    }
}

TEST(VideoFormatConversion, OtherFormatsAreLeftAlone)
{
    const std::vector<BYTE> block = VideoInfoBlock(8, 8, 0);
    const GUID *others[] = {&FORMAT_WaveFormatEx, &FORMAT_MPEGVideo, &GUID_NULL};
    for (const GUID *format : others) {
        CMediaType mt(&MEDIATYPE_Video);
        mt.SetFormatType(format);
        // The `GUID`s differ but the block is a valid `VIDEOINFOHEADER`. Only the format type
        // decides whether a converter acts. An unchanged pointer and size show the block was
        // neither replaced nor resized.
        mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
        BYTE *before = mt.pbFormat;
        EXPECT_EQ(S_OK, ConvertVideoInfoToVideoInfo2(&mt));
        EXPECT_EQ(S_OK, ConvertVideoInfo2ToVideoInfo(&mt));
        EXPECT_EQ(before, mt.pbFormat);
        EXPECT_EQ(block.size(), mt.cbFormat);
        EXPECT_TRUE(IsEqualGUID(*format, mt.formattype));
    }
    // Already in the target form.
    CMediaType v2(&MEDIATYPE_Video);
    v2.SetFormatType(&FORMAT_VideoInfo2);
    // The buffer's contents are left as allocated. Only the pointer and size are checked, so what
    // it holds does not matter here.
    v2.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2));
    BYTE *before = v2.pbFormat;
    EXPECT_EQ(S_OK, ConvertVideoInfoToVideoInfo2(&v2));
    EXPECT_EQ(before, v2.pbFormat);
    EXPECT_EQ(sizeof(VIDEOINFOHEADER2), v2.cbFormat);
}

// A block shorter than its header must not be read past its end: the type is
// refused and left exactly as it was.
TEST(VideoFormatConversion, ShortBlocksAreRefused)
{
    // `sizeof(VIDEOINFOHEADER)` under `FORMAT_VideoInfo2` is long enough for the first header but
    // 24 bytes short of the second, so it must be refused as well.
    struct Case {
        const GUID *format;
        ULONG length;
        HRESULT (*convert)(AM_MEDIA_TYPE *);
    } cases[] = {
        {&FORMAT_VideoInfo, 0, ConvertVideoInfoToVideoInfo2},
        {&FORMAT_VideoInfo, 4, ConvertVideoInfoToVideoInfo2},
        {&FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER) - 1, ConvertVideoInfoToVideoInfo2},
        {&FORMAT_VideoInfo2, 0, ConvertVideoInfo2ToVideoInfo},
        {&FORMAT_VideoInfo2, 23, ConvertVideoInfo2ToVideoInfo},
        {&FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER), ConvertVideoInfo2ToVideoInfo},
        {&FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2) - 1, ConvertVideoInfo2ToVideoInfo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        CMediaType mt(&MEDIATYPE_Video);
        mt.SetFormatType(c.format);
        // With length 0 no buffer is allocated, so the converter sees a null `pbFormat` with
        // `cbFormat` 0.
        if (c.length) {
            // Exactly the given length on the heap, so a read past it is caught by
            // address checkers and the block stays the same object.
            ASSERT_NE(nullptr, mt.AllocFormatBuffer(c.length));
            memset(mt.pbFormat, 0x42, c.length);
        }
        BYTE *before = mt.pbFormat;
        EXPECT_EQ(E_FAIL, c.convert(&mt));
        EXPECT_EQ(before, mt.pbFormat);
        EXPECT_EQ(c.length, mt.cbFormat);
        EXPECT_TRUE(IsEqualGUID(*c.format, mt.formattype));
    }
    // A null media type is refused by both converters rather than dereferenced.
    EXPECT_EQ(E_FAIL, ConvertVideoInfoToVideoInfo2(nullptr));
    EXPECT_EQ(E_FAIL, ConvertVideoInfo2ToVideoInfo(nullptr));
}

}  // namespace
