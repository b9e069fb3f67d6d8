// Saves a bottom-up 24-bit picture (a DIB section's bits) as a .bmp file, for
// tests that keep what the screen showed for a person to look at.
#pragma once
#include <windows.h>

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
