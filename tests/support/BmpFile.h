// Saves a bottom-up 24-bit picture (a DIB section's bits) as a .bmp file, for
// tests that keep what the screen showed for a person to look at.
#pragma once
#include <windows.h>

#include <vector>

#include "tools/ScreenPixels.h"

inline void WriteBmpFile(const char *file, const BITMAPINFOHEADER &header, const void *bits, int w, int h)
{
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(header);
    fh.bfSize = fh.bfOffBits + stride * static_cast<DWORD>(h);
    HANDLE f = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, &fh, sizeof(fh), &written, nullptr);
    WriteFile(f, &header, sizeof(header), &written, nullptr);
    WriteFile(f, bits, stride * static_cast<DWORD>(h), &written, nullptr);
    CloseHandle(f);
}

// A rectangle of the screen saved as a .bmp file; its pixels (0x00RRGGBB, row
// 0 at the top) go to pixels. False where the screen could not be read.
inline bool SaveScreenBmp(const char *file, const RECT &rc, std::vector<DWORD> *pixels)
{
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (!jovtools::ReadScreen(rc, pixels))
        return false;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 24;
    const std::vector<BYTE> rows = jovtools::BottomUp24(*pixels, w, h);
    WriteBmpFile(file, header, rows.data(), w, h);
    return true;
}
