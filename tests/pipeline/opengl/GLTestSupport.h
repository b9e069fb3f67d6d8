// A real window with an OpenGL pixel format for the OpenGL renderer tests,
// stereo pairs of solid eyes, and read-back of what a renderer drew.
#pragma once
#include "pipeline/opengl/BaseOpenGLStereoSampleRenderer.h"
#include "../renderers/RendererTestSupport.h"

#include <vector>

// One visible popup window for the whole test program, its client area moved
// and sized by each caller. Hiding or destroying a visible window costs
// seconds under Wine without a window manager, and a window takes one pixel
// format for life, so tests share it.
class GLTestWindow {
public:
    HWND hwnd() const { return m_hwnd; }
    HDC dc() const { return m_hdc; }
    bool stereoGranted() const { return m_bStereo; }
    bool doubleBuffered() const { return m_bDouble; }
    void Place(int x, int y, int w, int h);

private:
    friend GLTestWindow &SharedGLWindow(int x, int y, int w, int h);
    GLTestWindow();
    HWND m_hwnd = nullptr;
    HDC m_hdc = nullptr;
    bool m_bStereo = false;
    bool m_bDouble = false;
};
GLTestWindow &SharedGLWindow(int x, int y, int w, int h);

// A 32-bit picture, 0x00RRGGBB per pixel, row 0 at the top.
struct GLPixels {
    int width = 0, height = 0;
    std::vector<DWORD> data;
    DWORD at(int x, int y) const { return data[static_cast<size_t>(y) * width + x] & 0x00FFFFFF; }
};

// What the renderer's context reads back (w x h from the bottom-left), turned
// top row first. For a window that is the back buffer: Wine's swap copies it
// to the screen and keeps it, while its front buffer reads black.
GLPixels ReadBack(CBaseOpenGLStereoSampleRenderer *r, int w, int h);

// Places the shared window's client area at (x, y, w, h) on screen, gives the
// renderer the window, the screen origin and the target, draws the pair and
// reads the result back.
GLPixels DrawInWindow(CBaseOpenGLStereoSampleRenderer *r, CStereoSampleContainer &pair, int x, int y, int w,
                      int h, bool repaint = false);
// The same with the screen origin the renderer is told, which decides the
// interlace parity (the window itself stays where it can be read back).
GLPixels DrawInWindowAt(CBaseOpenGLStereoSampleRenderer *r, CStereoSampleContainer &pair, int x, int y, int w,
                        int h, POINT origin, bool repaint = false);
