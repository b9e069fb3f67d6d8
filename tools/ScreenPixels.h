// What the screen shows in a rectangle, as 0x00RRGGBB pixels, row 0 at the
// top. Where the session names the X server's own framebuffer file
// (JOV_SCREEN_FILE, an XWD image the virtual server keeps current), the
// pixels are read from that file: the reading process then makes no X call.
// A process whose Direct3D thread presents while another of its threads
// reads the screen through GDI can deadlock inside the X library of this
// platform (both wait on the display's reply lock), so reading the file is
// what keeps such a process alive. Elsewhere the screen is read through GDI.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace jovtools {

// The format of the pixels read here: 32 bits, row 0 at the top.
inline BITMAPINFO TopDown32(int width, int height)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

namespace screen_detail {

inline DWORD BigEndian32(const BYTE *p)
{
    return static_cast<DWORD>(p[0]) << 24 | static_cast<DWORD>(p[1]) << 16 | static_cast<DWORD>(p[2]) << 8 | p[3];
}

// The framebuffer file's name, or empty when the session has none.
inline std::wstring FramebufferFile()
{
    wchar_t name[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"JOV_SCREEN_FILE", name, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(name, n) : std::wstring();
}

// Reads the rectangle from the XWD file. Pixels outside the screen are black.
// Fails on a file that is not the 32-bit, least-significant-byte-first image
// the virtual server writes.
inline bool ReadFromFile(const std::wstring &file, const RECT &rc, std::vector<DWORD> *pixels)
{
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = false;
    BYTE header[100];
    DWORD got = 0;
    if (ReadFile(h, header, sizeof header, &got, nullptr) && got == sizeof header) {
        const DWORD headerSize = BigEndian32(header), format = BigEndian32(header + 8);
        const LONG width = static_cast<LONG>(BigEndian32(header + 16)),
                   height = static_cast<LONG>(BigEndian32(header + 20));
        const DWORD byteOrder = BigEndian32(header + 28), bitsPerPixel = BigEndian32(header + 44),
                    bytesPerLine = BigEndian32(header + 48), colours = BigEndian32(header + 76);
        const LONG w = rc.right - rc.left, hgt = rc.bottom - rc.top;
        // ZPixmap, 32 bits, LSB first: 0x00RRGGBB as a little-endian word.
        if (headerSize >= sizeof header && headerSize < 4096 && format == 2 && byteOrder == 0 &&
            bitsPerPixel == 32 && width > 0 && height > 0 && width <= 16384 && height <= 16384 &&
            bytesPerLine >= static_cast<DWORD>(width) * 4 && colours <= 65536 && w > 0 && hgt > 0) {
            pixels->assign(static_cast<size_t>(w) * hgt, 0);
            const LONG top = rc.top < 0 ? 0 : rc.top, bottom = rc.bottom > height ? height : rc.bottom;
            const LONG left = rc.left < 0 ? 0 : rc.left, right = rc.right > width ? width : rc.right;
            ok = true;
            if (top < bottom && left < right) {
                // One read of the rows the rectangle spans.
                std::vector<BYTE> rows(static_cast<size_t>(bottom - top) * bytesPerLine);
                LARGE_INTEGER at;
                at.QuadPart = static_cast<LONGLONG>(headerSize) + static_cast<LONGLONG>(colours) * 12 +
                              static_cast<LONGLONG>(top) * bytesPerLine;
                ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
                     ReadFile(h, rows.data(), static_cast<DWORD>(rows.size()), &got, nullptr) &&
                     got == rows.size();
                for (LONG y = top; ok && y < bottom; ++y) {
                    const BYTE *src = rows.data() + static_cast<size_t>(y - top) * bytesPerLine + left * 4;
                    DWORD *dst = pixels->data() + static_cast<size_t>(y - rc.top) * w + (left - rc.left);
                    memcpy(dst, src, static_cast<size_t>(right - left) * 4);
                    for (LONG x = 0; x < right - left; ++x)
                        dst[x] &= 0xFFFFFF;
                }
            }
        }
    }
    CloseHandle(h);
    return ok;
}

inline bool ReadThroughGdi(const RECT &rc, std::vector<DWORD> *pixels)
{
    const LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return false;
    BITMAPINFO bi = TopDown32(w, h);
    void *bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (mem && dib && bits) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY) != FALSE;
        GdiFlush();
        const DWORD *p = static_cast<const DWORD *>(bits);
        pixels->assign(p, p + static_cast<size_t>(w) * h);
        for (DWORD &px : *pixels)
            px &= 0xFFFFFF;
        SelectObject(mem, old);
    }
    if (dib)
        DeleteObject(dib);
    if (mem)
        DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

}  // namespace screen_detail

// A rectangle of the screen (screen coordinates).
inline bool ReadScreen(const RECT &rc, std::vector<DWORD> *pixels)
{
    const std::wstring file = screen_detail::FramebufferFile();
    if (!file.empty())
        return screen_detail::ReadFromFile(file, rc, pixels);
    return screen_detail::ReadThroughGdi(rc, pixels);
}

// A window's client area as the screen shows it.
inline bool ReadClient(HWND hwnd, std::vector<DWORD> *pixels, int *width, int *height)
{
    RECT rc;
    if (!hwnd || !GetClientRect(hwnd, &rc) || rc.right <= 0 || rc.bottom <= 0)
        return false;
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    *width = rc.right;
    *height = rc.bottom;
    return ReadScreen(RECT{origin.x, origin.y, origin.x + rc.right, origin.y + rc.bottom}, pixels);
}

// One pixel of the screen as 0x00RRGGBB; CLR_INVALID where it cannot be read.
inline DWORD ScreenPixel(int x, int y)
{
    std::vector<DWORD> p;
    return ReadScreen(RECT{x, y, x + 1, y + 1}, &p) && p.size() == 1 ? p[0] : CLR_INVALID;
}

// Top-down 0x00RRGGBB pixels as a bottom-up 24-bit image (the rows of a BMP).
inline std::vector<BYTE> BottomUp24(const std::vector<DWORD> &pixels, int width, int height)
{
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    std::vector<BYTE> out(stride * height, 0);
    for (int y = 0; y < height; ++y) {
        BYTE *row = out.data() + stride * (height - 1 - y);
        const DWORD *src = pixels.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<BYTE>(src[x]);
            row[x * 3 + 1] = static_cast<BYTE>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<BYTE>(src[x] >> 16);
        }
    }
    return out;
}

}  // namespace jovtools
