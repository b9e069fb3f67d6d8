#include "pipeline/opengl/GLRenderingWindow.h"
#include "pipeline/WindowHelpers.h"
#include "pipeline/opengl/GLExtensions.h"
#include "pipeline/opengl/OrvPBuffer.h"

// The window DC is kept for the window's whole life (the context lives on
// it), and the window is destroyed at once rather than through a posted
// message: the renderer deletes it on its own thread.
CGLRenderingWindow::CGLRenderingWindow() : CBaseWindow(TRUE, false) {}

CGLRenderingWindow::~CGLRenderingWindow() { ReleaseGLResources(); }

// CBaseWindow

HRESULT CGLRenderingWindow::PrepareWindow()
{
    HRESULT hr = CBaseWindow::PrepareWindow();
    if (FAILED(hr))
        return hr;
    bool stereo = false, doubleBuffer = false;
    if (!ProbeWindowStereoPixelFormat(m_hwnd, true, &stereo, &doubleBuffer))
        return E_FAIL;
    m_hdcWindow = m_hdc ? m_hdc : ::GetDC(m_hwnd);
    m_hglrcWindow = wglCreateContext(m_hdcWindow);
    return S_OK;
}

HRESULT CGLRenderingWindow::DoneWithWindow()
{
    ReleaseGLResources();
    return CBaseWindow::DoneWithWindow();
}

LPTSTR CGLRenderingWindow::GetClassWindowStyles(DWORD *pClassStyles, DWORD *pWindowStyles,
                                                DWORD *pWindowStylesEx)
{
    // Own DC: the context lives on the DC kept for the window's whole life.
    *pClassStyles = CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNCLIENT | CS_OWNDC;
    *pWindowStyles = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER | WS_SYSMENU;
    *pWindowStylesEx = 0;
    return const_cast<LPTSTR>("GLRenderer");
}

LRESULT CGLRenderingWindow::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return CBaseWindow::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

void CGLRenderingWindow::ReleaseGLResources()
{
    FreePBuffer();
    if (m_hglrcWindow) {
        if (wglGetCurrentContext() == m_hglrcWindow)
            wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(m_hglrcWindow);
        m_hglrcWindow = nullptr;
    }
    // The base window keeps and releases its own DC; a DC taken here is ours.
    if (m_hdcWindow && m_hdcWindow != m_hdc && m_hwnd)
        ReleaseDC(m_hwnd, m_hdcWindow);
    m_hdcWindow = nullptr;
}

void CGLRenderingWindow::SetOffscreenSize(int bits, int width, int height)
{
    if (bits == m_nBits && width == m_nWidth && height == m_nHeight)
        return;
    FreePBuffer();
    if (m_hdcWindow && m_hglrcWindow && bits > 0 && width >= 1 && height >= 1) {
        const char *mode = bits == 24 ? "rgb" : "rgba";
        m_pPBuffer = new OrvPBuffer(m_hdcWindow, m_hglrcWindow, mode, false);
        HDC hdcBefore = wglGetCurrentDC();
        HGLRC hglrcBefore = wglGetCurrentContext();
        if (wglMakeCurrent(m_hdcWindow, m_hglrcWindow)) {
            if (GLExtensionsSupported("WGL_ARB_pbuffer WGL_ARB_pixel_format "))
                m_pPBuffer->Create(width, height, false, false);
            else
                ReportMissingGLExtensions();
            wglMakeCurrent(hdcBefore, hglrcBefore);
        }
        m_hdcPBuffer = m_pPBuffer->GetDC();
        m_hglrcPBuffer = m_pPBuffer->GetContext();
    }
    m_nBits = bits;
    m_nWidth = width;
    m_nHeight = height;
}

void CGLRenderingWindow::FreePBuffer()
{
    if (m_pPBuffer) {
        m_pPBuffer->Destroy();
        delete m_pPBuffer;
        m_pPBuffer = nullptr;
    }
    m_hdcPBuffer = nullptr;
    m_hglrcPBuffer = nullptr;
}
