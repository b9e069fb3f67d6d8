// A baseline JPEG encoder for the writer stand-in's MJPEG video: 4:2:0
// sampling, the standard Huffman tables, a fast separable DCT. The platform's
// reader decodes such frames on one fixed path (uncompressed frames it was seen
// to turn upside down at random). Buffers are kept between frames.
#pragma once
#include <windows.h>
#include <vector>

class CJpegEncoder {
public:
    explicit CJpegEncoder(int quality = 90);

    // top points at the picture's top row, BGR or BGRx pixels (bytesPerPixel
    // 3 or 4); stride is negative for a bottom-up bitmap. The frame replaces
    // *out.
    HRESULT Encode(const BYTE *top, LONG stride, int width, int height, int bytesPerPixel,
                   std::vector<BYTE> *out);

private:
    struct Code {
        WORD bits = 0;
        BYTE length = 0;
    };
    void PutBits(DWORD bits, int count);
    void FlushBits();
    void EncodeBlock(float *block, const float *divisors, int *previousDc, const Code *dc, const Code *ac);

    BYTE m_quant[2][64];
    float m_divisors[2][64];
    Code m_dc[2][12];
    Code m_ac[2][256];
    std::vector<BYTE> *m_out = nullptr;
    DWORD m_bitBuffer = 0;
    int m_bitCount = 0;
};
