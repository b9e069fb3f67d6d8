/*
 * Tests that a CMediaType copy or assignment gets its own format block and that CreateMediaType
 * makes a separate copy that DeleteMediaType frees.
 */
#include <gtest/gtest.h>
#include "platform/dshowbase/streams.h"

TEST(CMediaType, CopyOwnsItsOwnFormatBlock)
{
    CMediaType a(&MEDIATYPE_Video);
    VIDEOINFOHEADER *vih = reinterpret_cast<VIDEOINFOHEADER *>(a.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    ASSERT_NE(vih, nullptr);
    vih->bmiHeader.biWidth = 640;
    a.SetFormatType(&FORMAT_VideoInfo);

    CMediaType b(a);
    // Different addresses with equal contents. Changing the copy's width to 320 leaves the
    // original at 640.
    ASSERT_NE(b.Format(), a.Format());
    EXPECT_TRUE(a == b);
    reinterpret_cast<VIDEOINFOHEADER *>(b.Format())->bmiHeader.biWidth = 320;
    EXPECT_FALSE(a == b);
    EXPECT_EQ(640, vih->bmiHeader.biWidth);

    b = a;
    EXPECT_TRUE(a == b);
    b = b;  // self-assignment keeps the block
    EXPECT_EQ(640, reinterpret_cast<VIDEOINFOHEADER *>(b.Format())->bmiHeader.biWidth);
}

TEST(CMediaType, CreateAndDeleteMediaType)
{
    CMediaType a(&MEDIATYPE_Video);
    a.SetFormat(reinterpret_cast<const BYTE *>("abcd"), 4);
    // The heap copy holds its own 4-byte format, and DeleteMediaType frees both the format and the
    // structure.
    AM_MEDIA_TYPE *p = CreateMediaType(&a);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(4u, p->cbFormat);
    EXPECT_EQ(0, memcmp(p->pbFormat, "abcd", 4));
    DeleteMediaType(p);
}
