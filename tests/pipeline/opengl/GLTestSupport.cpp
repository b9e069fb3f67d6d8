/*
 * Implements the shared OpenGL test window and the draw-and-read-back helpers declared in its
 * header. The window is built on the first `SharedGLWindow` call and afterwards only moved and
 * resized. `DrawInWindowAt` gives the window to a renderer and draws a pair. `ReadBack` turns the
 * renderer's bottom-up read into top-row-first `GLPixels`. Queued messages are pumped after
 * creating or placing the window, so the move and resize are handled before anything is drawn.
 */
#include "GLTestSupport.h"
#include "pipeline/WindowHelpers.h"

namespace {

// Drains every message queued for this thread without blocking, then returns.
void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

GLTestWindow::GLTestWindow()
{
    WNDCLASSA wc = {};
    // `CS_OWNDC` gives the window one device context for its whole life, so the `m_hdc` from
    // `GetDC` stays valid across tests.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "GLTestWindow";
    RegisterClassA(&wc);
    // Born in the corner the OpenGL tests use, apart from other programs' windows.
    m_hwnd = CreateWindowExA(WS_EX_TOPMOST, "GLTestWindow", "", WS_POPUP | WS_VISIBLE, 1000, 600, 16, 16,
                             nullptr, nullptr, wc.hInstance, nullptr);
    m_hdc = GetDC(m_hwnd);
    ProbeStereoPixelFormat(m_hdc, true, &m_bStereo, &m_bDouble);
    PumpMessages();
}

void GLTestWindow::Place(int x, int y, int w, int h)
{
    SetWindowPos(m_hwnd, HWND_TOPMOST, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    PumpMessages();
}

GLTestWindow &SharedGLWindow(int x, int y, int w, int h)
{
    // Function-local static: constructed on the first call only, so class registration and window
    // creation happen once per program.
    static GLTestWindow window;
    window.Place(x, y, w, h);
    return window;
}

GLPixels ReadBack(CBaseOpenGLStereoSampleRenderer *r, int w, int h)
{
    GLPixels p;
    p.width = w;
    p.height = h;
    // Pre-filled with magenta so that, if `MakeCurrent` fails, the result shows a recognisable
    // colour instead of zeros that would read as black.
    std::vector<DWORD> bottomUp(static_cast<size_t>(w) * h, 0xFF00FF);
    if (r->MakeCurrent()) {
        r->ReadPixels(reinterpret_cast<BYTE *>(bottomUp.data()), w, h, 32);
        r->ReleaseCurrent();
    }
    p.data.resize(bottomUp.size());
    // Flips rows: result row `y` comes from read row `h - 1 - y`. For `h` 24, the top row 0 is
    // read row 23.
    for (int y = 0; y < h; ++y)
        std::copy_n(&bottomUp[static_cast<size_t>(h - 1 - y) * w], w, &p.data[static_cast<size_t>(y) * w]);
    return p;
}

GLPixels DrawInWindowAt(CBaseOpenGLStereoSampleRenderer *r, CStereoSampleContainer &pair, int x, int y, int w,
                        int h, POINT origin, bool repaint)
{
    // Remembers the shared window's last size across calls. It starts at 0 x 0, so the first call
    // always draws twice.
    static SIZE lastSize = {0, 0};
    GLTestWindow &window = SharedGLWindow(x, y, w, h);
    r->SetWindow(window.hwnd());
    r->SetScreenOrigin(origin);
    r->SetTargetRect(RECT{0, 0, w, h});
    r->Draw(&pair, window.dc(), repaint);
    // Wine gives a context its resized drawable only after the first frame
    // drawn following the resize: that frame reads back black.
    if (lastSize.cx != w || lastSize.cy != h)
        r->Draw(&pair, window.dc(), true);
    lastSize = SIZE{w, h};
    return ReadBack(r, w, h);
}

GLPixels DrawInWindow(CBaseOpenGLStereoSampleRenderer *r, CStereoSampleContainer &pair, int x, int y, int w,
                      int h, bool repaint)
{
    return DrawInWindowAt(r, pair, x, y, w, h, POINT{x, y}, repaint);
}
