// A baseline JPEG decoder for MJPEG frames received over HTTP: 8-bit
// sequential Huffman frames of one (grey) or three (YCbCr) components with
// sampling factors of 1 or 2, restart intervals included. Every length, table
// and code is checked: a malformed frame is refused, never read past its end.
// A frame has one frame header, of at most the limits of AsfObjects.h, and
// entropy-coded data enough for the blocks it declares (every block takes at
// least two bits), so a few bytes never cost the memory and time of a large
// picture.
#pragma once
#include <windows.h>
#include <vector>

class CJpegDecoder {
public:
    // The frame's size from its header.
    static HRESULT ReadSize(const BYTE *data, size_t size, int *width, int *height);
    // Decodes into BGR 24-bit pixels: top points at the output's top row,
    // stride is negative for a bottom-up bitmap. The frame must be width x height.
    HRESULT Decode(const BYTE *data, size_t size, BYTE *top, LONG stride, int width, int height);
    // Bytes held for the planes of the last frame decoded.
    size_t HeldBytes() const;
    // A flag another thread sets to end a decode in progress (E_ABORT).
    void SetCancel(const volatile LONG *flag) { m_cancel = flag; }

private:
    struct Huffman {
        bool present = false;
        int maxCode[18] = {};
        int valueOffset[17] = {};
        BYTE symbols[256] = {};
    };
    struct Component {
        int id = 0, h = 1, v = 1, quant = 0, dcTable = 0, acTable = 0, previousDc = 0;
        std::vector<BYTE> plane;  // samples at the component's resolution
        int planeWidth = 0, planeHeight = 0;
    };
    bool Bit(int *bit);
    bool Bits(int count, int *value);
    bool DecodeSymbol(const Huffman &h, int *symbol);
    bool DecodeBlock(Component &c, float *out);

    const BYTE *m_data = nullptr;
    size_t m_size = 0, m_at = 0;
    DWORD m_bitBuffer = 0;
    int m_bitCount = 0;
    bool m_marker = false;  // a marker was met in the entropy-coded data
    WORD m_quant[4][64] = {};
    Huffman m_dc[4], m_ac[4];
    std::vector<Component> m_components;
    const volatile LONG *m_cancel = nullptr;
};
