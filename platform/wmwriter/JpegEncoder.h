// A baseline JPEG encoder for the writer stand-in's MJPEG video: 4:2:0
// sampling, the standard Huffman tables. The platform's reader decodes such
// frames on one fixed path (uncompressed frames it was seen to turn upside
// down at random). Fast enough for live stereo video: colour conversion,
// forward DCT and quantisation in fixed point (SSE2, see JpegKernels.h), one
// row of MCUs at a time, and a bit writer that puts 32 bits at once. Buffers
// are kept between frames.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

class CJpegEncoder {
public:
    explicit CJpegEncoder(int quality = 90);

    // top points at the picture's top row, BGR or BGRx pixels (bytesPerPixel
    // 3 or 4); stride is negative for a bottom-up bitmap. The frame replaces
    // *out.
    HRESULT Encode(const BYTE *top, LONG stride, int width, int height, int bytesPerPixel,
                   std::vector<BYTE> *out);

    struct Code {
        WORD bits = 0;
        BYTE length = 0;
    };

private:
    BYTE m_quant[2][64];  // zigzag order, as the header stores them
    // Quantise's reciprocals and biases, in the DCT's (transposed) order.
    alignas(16) WORD m_reciprocals[2][64];
    alignas(16) WORD m_biases[2][64];
    Code m_dc[2][12];
    Code m_ac[2][256];
    std::vector<short> m_planes;  // one row of MCUs: Y, then Cb, then Cr
    std::vector<BYTE> m_buffer;   // the frame as it is written
};
