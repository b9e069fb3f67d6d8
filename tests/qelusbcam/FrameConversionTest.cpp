// Native frame packings to the YUY2 that clients receive.
#include "DriverTestFixture.h"
#include "SimCameraHead.h"
#include "qelusbcam/FrameConversion.h"
#include "qelusbcam/USBIsoFrameBuffer.h"

#include <vector>

namespace {

// Adds nothing to KernelTest, so each conversion test is also checked for pool leaks and
// freed-pool writes at TearDown.
class Conversion : public KernelTest {};

// Output is always YUY2 at 16 bits, and the stream is the native packing at the same width and
// height. Every other field is zero.
CAMERA_CONTEXT Formats(ULONG streamFourCC, ULONG streamBits, ULONG width, ULONG height)
{
    CAMERA_CONTEXT c = {};
    SetFrameFormat(&c.OutputFormat, kFourCCYUY2, width, height, 16);
    SetFrameFormat(&c.StreamFormat, streamFourCC, width, height, streamBits);
    return c;
}

// Runs one native frame through a frame buffer as a reader would.
std::vector<UCHAR> Convert(const CAMERA_CONTEXT &c, const std::vector<UCHAR> &native)
{
    // The helper goes through the same steps a reader does: fill from offset 0, convert, then copy
    // out with the output stride. Release frees the buffer, so the fixture's leak check covers it.
    auto *buffer = new CUSBIsoFrameBuffer(0, c);
    EXPECT_EQ(buffer->CopyFromFrame(0, native.data(), ULONG(native.size()), FALSE), ULONG(native.size()));
    buffer->ConvertToOutput();
    std::vector<UCHAR> image(c.OutputFormat.ImageSize);
    EXPECT_EQ(buffer->CopyToImageBuffer(image.data(), c.OutputFormat.Stride, ULONG(image.size()), FALSE),
              ULONG(image.size()));
    buffer->Release();
    return image;
}

TEST_F(Conversion, KnownVectors)
{
    // Y211: one group of four pixels.
    std::vector<UCHAR> y211 = {0x40, 0x80, 0x60, 0x90};
    // In the expected lumas 0x20, 0x40, 0x50, 0x60, the source lumas 0x40 and 0x60 pass through,
    // 0x50 is their midpoint and 0x20 is half of 0x40. The chroma bytes 0x80 and 0x90 repeat in
    // both pixel pairs.
    EXPECT_EQ(Convert(Formats(kFourCCY211, 8, 4, 1), y211),
              (std::vector<UCHAR>{0x20, 0x80, 0x40, 0x90, 0x50, 0x80, 0x60, 0x90}));
    // Y411: one row pair of width 2, main bytes then the lower row's lumas.
    std::vector<UCHAR> y411 = {0x10, 0x80, 0x20, 0x90, 0x30, 0x40};
    // The six bytes are copied into a zero-filled buffer of the full native ImageSize. In the
    // expected output, the lower row takes lumas 0x30 and 0x40 but reuses the chroma 0x80 and 0x90
    // of the upper row.
    CAMERA_CONTEXT c = Formats(kFourCCY411, 12, 2, 2);
    std::vector<UCHAR> native(c.StreamFormat.ImageSize, 0);
    std::copy(y411.begin(), y411.end(), native.begin());
    EXPECT_EQ(Convert(c, native), (std::vector<UCHAR>{0x10, 0x80, 0x20, 0x90, 0x30, 0x80, 0x40, 0x90}));
}

struct RampCase {
    ULONG fourCC;
    ULONG bits;
    ULONG width;
    ULONG height;
};

TEST_F(Conversion, RampsOfEveryNativePacking)
{
    // Each packing is tested at 64x32, plus two small frames of 8x2 and 4x3.
    const RampCase cases[] = {
        {kFourCCYUY2, 16, 64, 32}, {kFourCCY411, 12, 64, 32}, {kFourCCY211, 8, 64, 32},
        {kFourCCY411, 12, 8, 2},   {kFourCCY211, 8, 4, 3},
    };
    for (const auto &c : cases) {
        // The label prints the FourCC's four bytes as characters, in memory order.
        SCOPED_TRACE(testing::Message() << std::string(reinterpret_cast<const char *>(&c.fourCC), 4) << " "
                                        << c.width << "x" << c.height);
        CAMERA_CONTEXT context = Formats(c.fourCC, c.bits, c.width, c.height);
        NativeFrame frame = MakeNativeFrame(c.fourCC, c.width, c.height, 3);
        // The generator and SetFrameFormat must agree on the native size, or the comparison below
        // would test nothing.
        ASSERT_EQ(frame.native.size(), context.StreamFormat.ImageSize);
        EXPECT_EQ(Convert(context, frame.native), frame.expected);
    }
}

TEST_F(Conversion, FrameIsConvertedOnceUntilRefilled)
{
    CAMERA_CONTEXT c = Formats(kFourCCY211, 8, 4, 1);
    auto *buffer = new CUSBIsoFrameBuffer(0, c);
    const UCHAR first[] = {0x40, 0x80, 0x60, 0x90}, second[] = {0x00, 0x00, 0x00, 0x00};
    buffer->CopyFromFrame(0, first, 4, FALSE);
    buffer->ConvertToOutput();
    buffer->CopyFromFrame(0, second, 4, FALSE);
    // The second fill is not converted, so image[1] still holds the first frame's 0x80 chroma
    // byte.
    buffer->ConvertToOutput();  // the frame was converted already
    UCHAR image[8];
    buffer->CopyToImageBuffer(image, 8, 8, FALSE);
    EXPECT_EQ(image[1], 0x80);
    // After ClearFrameBuffer, the stream buffer starts 0x80, 0x00 rather than the zeros of the
    // second fill, and the next fill is converted again.
    buffer->ClearFrameBuffer();  // the next frame is converted again
    EXPECT_EQ(buffer->StreamBuffer()[0], 0x80);
    EXPECT_EQ(buffer->StreamBuffer()[1], 0x00);
    buffer->CopyFromFrame(0, second, 4, FALSE);
    buffer->ConvertToOutput();
    buffer->CopyToImageBuffer(image, 8, 8, FALSE);
    EXPECT_EQ(image[1], 0x00);
    buffer->Release();
}

TEST_F(Conversion, MismatchedFormatsAreNotConverted)
{
    // Same packing in both buffers but of a different size: only the smaller is copied.
    CAMERA_CONTEXT c = Formats(kFourCCYUY2, 16, 8, 2);
    // An 8x2 YUY2 frame with a 16-byte stride is 32 bytes. Taking 8 off leaves 24, so only 24
    // bytes are accepted and copied to the output.
    c.StreamFormat.ImageSize -= 8;
    NativeFrame frame = MakeNativeFrame(kFourCCYUY2, 8, 2, 1);
    frame.native.resize(c.StreamFormat.ImageSize);
    auto *buffer = new CUSBIsoFrameBuffer(0, c);
    ASSERT_EQ(buffer->CopyFromFrame(0, frame.native.data(), ULONG(frame.native.size()), FALSE), 24u);
    buffer->ConvertToOutput();
    EXPECT_TRUE(std::equal(frame.native.begin(), frame.native.end(), buffer->OutputBuffer()));
    buffer->Release();

    // Different sizes or an unexplained bit count: the output is left alone.
    CAMERA_CONTEXT wrongSize = Formats(kFourCCY211, 8, 8, 2);
    wrongSize.StreamFormat.Width = 16;
    CAMERA_CONTEXT wrongBits = Formats(kFourCCYUY2, 16, 8, 2);
    wrongBits.StreamFormat.BitCount = 12;
    for (const CAMERA_CONTEXT &bad : {wrongSize, wrongBits}) {
        auto *b = new CUSBIsoFrameBuffer(0, bad);
        std::vector<UCHAR> zeros(bad.StreamFormat.ImageSize, 0);
        b->CopyFromFrame(0, zeros.data(), ULONG(zeros.size()), FALSE);
        b->ConvertToOutput();
        EXPECT_EQ(b->OutputBuffer()[0], 0xCD);  // the stand-in's fill of fresh pool
        b->Release();
    }
}

TEST_F(Conversion, CopiesAreBoundedByBothBuffers)
{
    CAMERA_CONTEXT c = Formats(kFourCCYUY2, 16, 8, 2);
    auto *buffer = new CUSBIsoFrameBuffer(0, c);
    std::vector<UCHAR> data(40, 1);
    // The buffer holds 32 bytes. Offset 0 plus 32 fits; offset 8 plus 32 reaches 40 and copies
    // nothing. Offset 0xFFFFFFF0 plus 32 goes past 2^32 and is also rejected, with a trace line.
    EXPECT_EQ(buffer->CopyFromFrame(0, data.data(), 32, FALSE), 32u);
    EXPECT_EQ(buffer->CopyFromFrame(8, data.data(), 32, FALSE), 0u);  // would pass the end
    EXPECT_EQ(buffer->CopyFromFrameRaw(0xFFFFFFF0u, data.data(), 32, FALSE), 0u);
    EXPECT_TRUE(kstest::DebugContains("CopyFromFrameRaw error"));
    buffer->ConvertToOutput();
    UCHAR image[32];
    // The image stride must equal the output stride (16 for 8-pixel YUY2), or nothing is copied. A
    // length of 10 copies exactly 10 bytes, and a null destination copies nothing.
    EXPECT_EQ(buffer->CopyToImageBuffer(image, 20, 32, FALSE), 0u);
    EXPECT_TRUE(kstest::DebugContains("stride mismatch  imagestride='20'  m_OutputFormat.stride='16'"));
    EXPECT_EQ(buffer->CopyToImageBuffer(image, 16, 10, FALSE), 10u);
    EXPECT_EQ(buffer->CopyToImageBuffer(nullptr, 16, 10, FALSE), 0u);
    buffer->Release();
}

struct TruncatedCase {
    ULONG fourCC;
    ULONG bits;
    LONG sourceShort;  // bytes missing from the end of the source
    LONG outputShort;  // bytes missing from the end of the output
    const char *trace;
};

TEST_F(Conversion, StopsAtTheEndOfEitherBuffer)
{
    const ULONG width = 8, height = 4;
    // Each case shortens one buffer so that a row cannot be completed, and the trace names the end
    // that was hit and the row index. For Y211 at 8x4, rows are 8 bytes out of 32; cutting 4
    // leaves 28, so row 3 (bytes 24 to 31) would pass the end.
    const TruncatedCase cases[] = {
        {kFourCCY211, 8, 4, 0, "pMainEndBuffer>pSrcEndBuffer  i=3"},
        {kFourCCY211, 8, 0, 2, "pDstLineEndBuffer>pDstEndBuffer  i=3"},
        {kFourCCY411, 12, 4, 0, "pExtraEndBuffer>pSrcEndBuffer  i=2"},
        {kFourCCY411, 12, 14, 0, "pMainEndBuffer>pSrcEndBuffer  i=2"},
        {kFourCCY411, 12, 0, 2, "pDstNextLineEndBuffer>pDstEndBuffer  i=2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trace);
        kstest::ClearDebugLines();
        FRAME_FORMAT sourceFormat, outputFormat;
        SetFrameFormat(&sourceFormat, c.fourCC, width, height, c.bits);
        SetFrameFormat(&outputFormat, kFourCCYUY2, width, height, 16);
        // Guard bytes past the declared ends must survive.
        std::vector<UCHAR> source(sourceFormat.ImageSize + 16, 0x11),
            output(outputFormat.ImageSize + 16, 0xEE);
        // The views declare the shortened sizes. The 16 extra bytes beyond them hold 0x11 in the
        // source and 0xEE in the output.
        FrameView s{source.data(), ULONG(sourceFormat.ImageSize - c.sourceShort), &sourceFormat};
        FrameView o{output.data(), ULONG(outputFormat.ImageSize - c.outputShort), &outputFormat};
        if (c.fourCC == kFourCCY211)
            ConvertY211ToYuy2(s, o);
        else
            ConvertY411ToYuy2(s, o);
        EXPECT_TRUE(kstest::DebugContains(c.trace));
        for (size_t i = o.size; i < output.size(); ++i)
            ASSERT_EQ(output[i], 0xEE) << "written past the end at " << i;
        // output[1] is the first pixel pair's chroma byte, copied from the 0x11 source, so at
        // least row 0 was written.
        EXPECT_EQ(output[1], 0x11);  // rows before the short one were converted
    }
}

}  // namespace
