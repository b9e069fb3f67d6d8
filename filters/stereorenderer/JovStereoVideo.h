// The stereo renderer's window and the object behind its IVideoWindow and
// IBasicVideo: rectangles live in the drawing bridge, full screen restyles the
// window into a topmost popup over its monitor (and back), and the draw thread
// draws each pair through DrawPair.
#pragma once
#include "filters/stereorenderer/JovControlWindow.h"

class CJovStereoRenderer;
class CBaseStereoSampleSplitter;

class CJovStereoVideo : public CJovControlWindow, public CBaseControlVideo {
public:
    CJovStereoVideo(CJovStereoRenderer *pRenderer, CCritSec *pInterfaceLock, LPUNKNOWN pUnk, HRESULT *phr);
    ~CJovStereoVideo() override;

    // IVideoWindow to the window part, everything else to the basic-video part.
    HRESULT QueryVideoInterface(REFIID riid, void **ppv);

    // On the draw thread: true only when the pair reached the window.
    bool DrawPair(CBaseStereoSampleSplitter *pSplitter, bool repaint);
    bool NeedsContinuousRedraw();
    LONG GetLeftFirstFlag() const { return m_nLeftFirst; }
    void SetLeftFirstFlag(LONG v) { m_nLeftFirst = v; }
    void SetProbePixelFormat(bool probe) { m_bProbePixelFormat = probe; }
    void ProbeStereoPixelFormat();

    // CBaseWindow
    LPTSTR GetClassWindowStyles(DWORD *pClassStyles, DWORD *pWindowStyles, DWORD *pWindowStylesEx) override;
    LRESULT OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnSize(LONG Width, LONG Height) override;
    RECT GetDefaultRect() override;
    HRESULT InitialiseWindow(HWND hwnd) override;

    // CBaseControlVideo
    HRESULT IsDefaultTargetRect() override;
    HRESULT SetDefaultTargetRect() override;
    HRESULT SetTargetRect(RECT *pTargetRect) override;
    HRESULT GetTargetRect(RECT *pTargetRect) override;
    HRESULT IsDefaultSourceRect() override;
    HRESULT SetDefaultSourceRect() override;
    HRESULT SetSourceRect(RECT *pSourceRect) override;
    HRESULT GetSourceRect(RECT *pSourceRect) override;
    HRESULT GetStaticImage(long *pBufferSize, long *pDIBImage) override;
    VIDEOINFOHEADER *GetVideoFormat() override;
    HRESULT OnUpdateRectangles() override { return S_OK; }

protected:
    void OnOwnerMoved() override;

private:
    HRESULT OnBridgeRect(void (CDrawImage::*op)(RECT *), RECT *pRect);
    void EnterFullScreen(WPARAM how);
    void LeaveFullScreen();
    void FillClientBlack(HDC hdc);

    CJovStereoRenderer *m_pRenderer;  // not a reference: the renderer owns this object
    HWND m_hwndSavedOwner = nullptr;
    RECT m_rcSaved = {0, 0, 0, 0};
    LONG m_nSavedStyle = WS_CHILD;
    LONG m_nSavedExStyle = 0;
    bool m_bProbePixelFormat = true;
    bool m_bPixelFormatProbed = false;
    LONG m_nLeftFirst = 1;
};
