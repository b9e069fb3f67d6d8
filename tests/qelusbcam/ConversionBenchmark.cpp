// Measures the per-frame conversion of the native packings at the largest
// size of each width class. Not a test: run it by hand under Wine.
#include "platform/kstest/KsTest.h"
#include "qelusbcam/FrameConversion.h"

#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    struct Case {
        const char *name;
        ULONG fourCC, bits, width, height;
        void (*convert)(const FrameView &, const FrameView &);
    };
    // Each case pairs a native packing and its bits per pixel with the routine that turns it into
    // YUY2. Native YUY2 is only copied. The output format is always YUY2 at 16 bits.
    const Case cases[] = {
        {"Y211 1024x768", kFourCCY211, 8, 1024, 768, ConvertY211ToYuy2},
        {"Y411 800x600", kFourCCY411, 12, 800, 600, ConvertY411ToYuy2},
        {"YUY2 640x480", kFourCCYUY2, 16, 640, 480, CopyNativeFrame},
    };
    for (const Case &c : cases) {
        FRAME_FORMAT in, out;
        SetFrameFormat(&in, c.fourCC, c.width, c.height, c.bits);
        SetFrameFormat(&out, kFourCCYUY2, c.width, c.height, 16);
        // The source holds one constant byte throughout. Only the time is reported; the output is
        // never checked.
        std::vector<UCHAR> source(in.ImageSize, 0x55), output(out.ImageSize);
        FrameView s{source.data(), in.ImageSize, &in}, o{output.data(), out.ImageSize, &out};
        const int frames = 300;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            c.convert(s, o);
        // Elapsed milliseconds over all 300 frames, divided by the frame count, gives the average
        // cost per frame.
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-14s %.3f ms per frame\n", c.name, ms / frames);
    }
    return 0;
}
