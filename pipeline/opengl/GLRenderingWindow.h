// A hidden window with its own OpenGL context that owns the off-screen pixel
// buffer the OpenGL renderers draw into when they render into video frames.
#pragma once
#include "platform/dshowbase/streams.h"
#include "platform/dshowbase/window.h"
#include <GL/gl.h>

class OrvPBuffer;

class CGLRenderingWindow : public CBaseWindow {
public:
    CGLRenderingWindow();
    ~CGLRenderingWindow() override;

    // CBaseWindow
    HRESULT PrepareWindow() override;
    HRESULT DoneWithWindow() override;
    LPTSTR GetClassWindowStyles(DWORD *pClassStyles, DWORD *pWindowStyles, DWORD *pWindowStylesEx) override;
    LRESULT OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    virtual void ReleaseGLResources();
    // Replaces the pixel buffer by one of the size: 24 bits asks for an "rgb"
    // buffer, any other positive value for "rgba". A zero size only frees it.
    void SetOffscreenSize(int bits, int width, int height);
    void FreePBuffer();

    HDC GetWindowDC() const { return m_hdcWindow; }
    HGLRC GetWindowContext() const { return m_hglrcWindow; }
    HDC GetPBufferDC() const { return m_hdcPBuffer; }
    HGLRC GetPBufferContext() const { return m_hglrcPBuffer; }
    OrvPBuffer *GetPBuffer() const { return m_pPBuffer; }
    int GetOffscreenWidth() const { return m_nWidth; }
    int GetOffscreenHeight() const { return m_nHeight; }
    int GetOffscreenBits() const { return m_nBits; }

private:
    HDC m_hdcWindow = nullptr;
    HGLRC m_hglrcWindow = nullptr;
    HDC m_hdcPBuffer = nullptr;
    HGLRC m_hglrcPBuffer = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBits = 0;
    OrvPBuffer *m_pPBuffer = nullptr;
};
