// The MJPEG decoder under libFuzzer, built natively with clang and the
// sanitizers by tests/bench/jpeg_compare.sh --fuzz (not a test: the test
// programs run a short fixed-seed loop of the same kind under Wine). Frames
// up to 512x512 are decoded at their own size, others into a small picture
// they must be refused for.
#include <windows.h>
#include <vector>
#include "platform/asfstream/JpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CJpegDecoder decoder;
    static std::vector<BYTE> picture(512 * 512 * 3);
    int width = 0, height = 0;
    if (FAILED(CJpegDecoder::ReadSize(data, size, &width, &height)) || width > 512 || height > 512) {
        width = 64;
        height = 48;
    }
    // Bottom-up for odd heights, so both directions are run.
    const LONG stride = width * 3;
    if (height % 2)
        decoder.Decode(data, size, picture.data() + (height - 1) * stride, -stride, width, height);
    else
        decoder.Decode(data, size, picture.data(), stride, width, height);
    return 0;
}
