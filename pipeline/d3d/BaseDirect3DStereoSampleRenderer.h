// Draws the two views of a stereo pair into a window with Direct3D 9. Each
// view is uploaded into a texture and drawn as a textured quad; interlacing
// uses stencil masks drawn once per device, anaglyphs per-eye colour write
// masks. The device lives on a thread of its own, which creates, re-creates
// and releases it on request and when the window moves to another monitor,
// and tries again, less often each time, after a creation that failed;
// drawing runs on the caller's thread under the device lock.
//
// Constructed with an AnaglyphColorScheme of 1 to 6 this class is itself the
// Direct3D anaglyph output; with 0 it is the base of the layout, interlaced
// and page-flipping outputs.
#pragma once
#include "pipeline/BaseStereoSampleRenderer.h"

#include <d3d9.h>

class CBaseDirect3DStereoSampleRenderer : public CBaseStereoSampleRenderer, private CAMThread {
public:
    explicit CBaseDirect3DStereoSampleRenderer(int colorScheme);
    ~CBaseDirect3DStereoSampleRenderer() override;

    // CBaseStereoSampleRenderer
    bool StretchBltRect(HDC hdc, HDC hdcSource, int eye, const RECT &rcSource, const RECT &rcDest,
                        DWORD rop) override;
    bool DrawSampleToDC(HDC hdc, const CMediaType *pmt, IMediaSample *pSample, int eye, const RECT &rcSource,
                        const RECT &rcDest, DWORD rop) override;
    void BuildRegions() override {}
    bool IsOddScreenPosition() override;
    void Update() override;
    // The device thread makes textures from the pair: forgotten under its lock.
    void ForgetContainer() override;
    void FillBackground(HDC) override {}
    int GetColorTransformType() override;
    bool IsStereoOutput() override { return false; }
    void BeginFrame(HDC hdc, bool repaint) override;
    void EndFrame(HDC hdc) override;
    void BeginLeftEye(HDC hdc) override;
    void EndLeftEye(HDC hdc) override;
    void BeginRightEye(HDC hdc) override;
    void EndRightEye(HDC hdc) override;
    HRESULT DrawFrame(HDC hdc, bool repaint) override;
    void SetFullScreenState(int state) override;
    void OnWindowChanged(HWND hwndOld, HWND hwndNew) override;
    void DrawViewAtTarget(CSampleContainer *pView, int eye, HDC hdc) override;
    void GetOutputSize(SIZE *pOut, SIZE video) override;
    using CBaseStereoSampleRenderer::GetOutputSize;
    void ComputeLayout() override;
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;
    bool NeedsContinuousRedraw() override { return true; }
    using CBaseStereoSampleRenderer::BeginFrame;
    using CBaseStereoSampleRenderer::BeginLeftEye;
    using CBaseStereoSampleRenderer::BeginRightEye;
    using CBaseStereoSampleRenderer::DrawFrame;
    using CBaseStereoSampleRenderer::DrawViewAtTarget;
    using CBaseStereoSampleRenderer::EndFrame;
    using CBaseStereoSampleRenderer::EndLeftEye;
    using CBaseStereoSampleRenderer::EndRightEye;

    // Device and resources
    virtual void StopDeviceThread();
    // A display-switch operation that nothing in the system calls.
    virtual void SwitchHeadMountedDisplay(bool) {}
    virtual UINT GetAdapterForWindow();
    virtual void CreateDevice();
    virtual void ReleaseDevice();
    virtual void CreateTextures();
    virtual void CreateTexture(IDirect3DTexture9 **ppTexture, CSampleContainer *pView, SIZE *pSize);
    virtual void ReleaseTextures();
    virtual void ReleaseTexture(IDirect3DTexture9 **ppTexture, SIZE *pSize);
    virtual bool UploadSample(CSampleContainer *pView, IDirect3DTexture9 *pTexture, SIZE texSize);
    virtual void SelectEyeStencil(int eye);
    virtual void SetLeftColorMask();
    virtual void SetRightColorMask();
    virtual void SetAllColorsMask();
    virtual void ClearEyeStencil();
    virtual void CreateResources();
    virtual bool DrawWithoutTexture() { return false; }
    virtual bool IsColumnInterlaced() { return m_bColumnInterlaced; }
    virtual bool IsInterlaced() { return m_bInterlaced; }
    // Hooks around each eye's own present (page flipping).
    virtual void BeforeLeftPresent() {}
    virtual void BeforeRightPresent() {}
    virtual void AfterLeftPresent() {}
    virtual void AfterRightPresent() {}
    virtual int GetPresentValue() { return 0; }

    // For callers that wait for the device thread (tests, diagnostics).
    bool HasDevice();
    SIZE GetDeviceSize();
    bool IsDeviceThreadRunning() const { return m_bThreadRunning; }
    bool IsRequestPending();

protected:
    DWORD ThreadProc() override;
    // The monitor the window is on (the primary one when it is on none).
    virtual HMONITOR GetWindowMonitor() { return MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY); }

    volatile bool m_bThreadRunning = false;
    bool m_bExclusiveFullScreenAllowed = false;
    bool m_bColumnInterlaced = false;
    bool m_bInterlaced = false;
    bool m_bLastUploadSucceeded = false;
    bool m_bPresentPerEye = false;
    unsigned m_nPresents = 0;  // successful presents, under m_csDevice
    // An eye of the frame being drawn was left out until the device of the
    // window's new size exists: the frame is not presented. Under m_csDevice.
    bool m_bFrameAwaitsDevice = false;
    SIZE m_szDevice = {0, 0};
    int m_nColorScheme = 0;
    IDirect3DQuery9 *m_pQuery = nullptr;
    IDirect3DSwapChain9 *m_pSwapChain = nullptr;
    HANDLE m_hQuit = nullptr;
    HANDLE m_hCreate = nullptr;
    HANDLE m_hRelease = nullptr;
    HANDLE m_hBusy = nullptr;
    HANDLE m_hIdle = nullptr;  // manual reset: set while no frame is being drawn
    HMONITOR m_hMonitor = nullptr;
    CCritSec m_csDevice;  // every field below and every device call
    SIZE m_szLeftTexture = {0, 0};
    SIZE m_szRightTexture = {0, 0};
    IDirect3D9 *m_pD3D = nullptr;
    IDirect3DDevice9 *m_pDevice = nullptr;
    IDirect3DTexture9 *m_pLeftTexture = nullptr;
    IDirect3DTexture9 *m_pRightTexture = nullptr;
    D3DDISPLAYMODE m_displayMode = {};
    D3DPRESENT_PARAMETERS m_presentParams = {};
    IDirect3DSurface9 *m_pOddStencil = nullptr;
    IDirect3DSurface9 *m_pEvenStencil = nullptr;
    // The views' frame sizes the textures were last made for on this device
    // (none after a release: the next device makes its own).
    SIZE m_szTexturesFor[2] = {{0, 0}, {0, 0}};
    bool m_bTexturesForSingle = false;

private:
    // Makes the last back buffer the render target and clears it to black.
    void ClearBackBuffer();
    // A viewport of the size at the back buffer's top left, under the device lock.
    void SetViewportSize(SIZE size);
    void BeginEye(int eye);
    void EndEye(int eye);
    // Presents the swap chain, or idles a millisecond when the window cannot
    // take it; a frame with an eye left out for a new device is not presented.
    void PresentFrame(int eye);
    template <class Work> void RunWhenIdle(Work work);
    // True when the window's (non-empty) client area no longer has the size
    // the back buffer was made for.
    bool ClientSizeDiffersFromDevice();
    bool TexturesMatchViews();
    static bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
};
