// Synthetic camera frames for the multiplexer's tests: a dark background
// with the calibration target (a bright square whose middle is a dark and
// bright chequer, so a circle around its centre crosses its outline four
// times) at a chosen place, as RGB frames in memory.
#pragma once
#include <windows.h>
#include <vector>

struct TestFrame {
    LONG width = 0, height = 0;
    WORD bits = 32;
    bool topDown = false;
    std::vector<BYTE> data;

    LONG Stride() const { return ((width * bits + 31) / 32) * 4; }
    // Picture row y (from the top) in the buffer.
    BYTE *Pixel(LONG x, LONG y)
    {
        const LONG row = topDown ? y : height - 1 - y;
        return data.data() + static_cast<size_t>(row) * Stride() + static_cast<size_t>(x) * (bits / 8);
    }
    void Set(LONG x, LONG y, DWORD rgb)
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        BYTE *p = Pixel(x, y);
        p[0] = static_cast<BYTE>(rgb);
        p[1] = static_cast<BYTE>(rgb >> 8);
        p[2] = static_cast<BYTE>(rgb >> 16);
    }
    DWORD Get(LONG x, LONG y)
    {
        BYTE *p = Pixel(x, y);
        return (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[1]) << 8) | p[0];
    }
    BITMAPINFOHEADER Header() const
    {
        BITMAPINFOHEADER bih = {};
        bih.biSize = sizeof(bih);
        bih.biWidth = width;
        bih.biHeight = topDown ? -height : height;
        bih.biPlanes = 1;
        bih.biBitCount = bits;
        bih.biCompression = BI_RGB;
        bih.biSizeImage = static_cast<DWORD>(Stride() * height);
        return bih;
    }
};

constexpr DWORD TargetBackground = 0x282828;
constexpr DWORD TargetBright = 0xFFFFFF;

inline void FillFrame(TestFrame &f, DWORD rgb)
{
    for (LONG y = 0; y < f.height; ++y)
        for (LONG x = 0; x < f.width; ++x)
            f.Set(x, y, rgb);
}

inline TestFrame MakeFrame(LONG width, LONG height, WORD bits = 32, bool topDown = false,
                           DWORD background = TargetBackground)
{
    TestFrame f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.topDown = topDown;
    f.data.assign(static_cast<size_t>(f.Stride()) * height, 0);
    FillFrame(f, background);
    return f;
}

// The target of side `side` centred on (cx, cy): the square is bright except
// the upper-right and lower-left quarters of its middle half.
inline void DrawTarget(TestFrame &f, LONG cx, LONG cy, LONG side)
{
    const LONG left = cx - side / 2, top = cy - side / 2;
    const LONG q = side / 4;
    for (LONG y = top; y < top + side; ++y) {
        for (LONG x = left; x < left + side; ++x) {
            const bool inner = x >= cx - q && x < cx + q && y >= cy - q && y < cy + q;
            const bool darkQuarter = inner && ((x >= cx && y < cy) || (x < cx && y >= cy));
            f.Set(x, y, darkQuarter ? TargetBackground : TargetBright);
        }
    }
}
