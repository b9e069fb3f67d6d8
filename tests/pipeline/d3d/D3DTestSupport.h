// Real windows, devices and pixel readback for the Direct3D tests.
#pragma once
#include <windows.h>
#include <d3d9.h>

#include <vector>

// A borderless top-level window whose client area is exactly (x, y, w, h) on screen.
class TestWindow {
public:
    TestWindow(int x, int y, int w, int h);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;
    HWND hwnd() const { return m_hwnd; }
    int width() const { return m_w; }
    int height() const { return m_h; }
    void MoveTo(int x, int y);
    void Resize(int w, int h);
    // Moves and sizes the client area to (x, y, w, h) on screen.
    void Place(int x, int y, int w, int h);
    static void Pump();

private:
    HWND m_hwnd = nullptr;
    int m_w = 0, m_h = 0;
};

// One window for the whole test program, placed anew by each caller. Hiding or
// destroying a visible window costs two seconds under Wine without a window
// manager (Xvfb), so tests share this one and never destroy it.
TestWindow &SharedTestWindow(int x, int y, int w, int h);

// A 32-bit picture read back from a surface or the screen, 0x00RRGGBB per pixel.
struct Pixels {
    int width = 0, height = 0;
    std::vector<DWORD> data;
    // A pixel outside the picture (or of a failed readback) reads as kNoPixel.
    DWORD at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height || data.size() < static_cast<size_t>(width) * height)
            return kNoPixel;
        return data[static_cast<size_t>(y) * width + x] & 0x00FFFFFF;
    }
    static constexpr DWORD kNoPixel = 0xFF000000;
};

// What the screen shows in the window's client area (read through the screen
// DC: the window DC reads black after a present under Wine).
Pixels ReadScreen(HWND hwnd);
// The device's current render target, through GetRenderTargetData.
Pixels ReadRenderTarget(IDirect3DDevice9 *device);

// A windowed HAL device on the window without an automatic depth-stencil.
IDirect3DDevice9 *CreateTestDevice(HWND hwnd, IDirect3D9 **ppD3D);

// A managed texture in the device's back buffer format filled with one colour per pixel.
IDirect3DTexture9 *CreateFilledTexture(IDirect3DDevice9 *device, int w, int h, DWORD (*colour)(int x, int y));
