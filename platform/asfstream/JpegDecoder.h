// A baseline JPEG decoder for MJPEG frames received over HTTP: 8-bit
// sequential Huffman frames of one (grey) or three (YCbCr) components with
// sampling factors of 1 or 2, restart intervals included. Every length, table
// and code is checked: a malformed frame is refused, never read past its end.
// A frame has one frame header, of at most the limits of AsfObjects.h, and
// entropy-coded data enough for the blocks it declares (every block takes at
// least two bits), so a few bytes never cost the memory and time of a large
// picture.
//
// Fast enough for live stereo video: Huffman codes are read through
// lookahead tables from a 64-bit bit buffer, the inverse DCT is in fixed
// point (SSE2, with shortcuts for blocks of only a DC or only low
// frequencies), and the colour conversion runs in fixed point over whole
// rows, one row of MCUs at a time, so the planes stay in the cache. Chroma is
// upsampled by repeating samples (what this decoder always did).
#pragma once
#include <windows.h>
#include <cstdint>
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

    // Lookahead bits of the Huffman tables: codes up to this long are read
    // with one table look-up.
    static constexpr int kLookBits = 9;
    struct Huffman {
        bool present = false;
        int maxCode[18] = {};
        int valueOffset[17] = {};
        BYTE symbols[256] = {};
        // By the next kLookBits bits: (code length << 8) | symbol, 0 for a
        // longer code.
        WORD look[1 << kLookBits] = {};
        // AC tables: (value << 8) | (run << 4) | bits taken, for a code and
        // its value bits that fit in kLookBits together; 0 otherwise.
        int32_t fastAc[1 << kLookBits] = {};
    };

private:
    struct Component {
        int id = 0, h = 1, v = 1, quant = 0, dcTable = 0, acTable = 0, previousDc = 0;
        std::vector<BYTE> plane;  // one row of MCUs at the component's resolution
        int planeWidth = 0;
    };

    WORD m_quant[4][64] = {};
    Huffman m_dc[4], m_ac[4];
    std::vector<Component> m_components;
    std::vector<BYTE> m_rows;  // components upsampled to the picture's width, one row each
    const volatile LONG *m_cancel = nullptr;
};
