/*
 * Implements the renderer's video window and its IBasicVideo side in one object. That object
 * derives from both a control window and CBaseControlVideo, and both are built over the same
 * renderer and interface lock. Window messages become renderer calls: a paint becomes a draw
 * request when a sample is held, and otherwise the client is filled black. A registered message
 * enters or leaves full screen, saving and restoring the owner, styles and rectangle. DrawPair
 * draws under the drawing bridge's lock. Source and target rectangles are never stored here; they
 * are forwarded to that bridge.
 */
#include "filters/stereorenderer/JovStereoVideo.h"

#include "filters/stereorenderer/JovStereoDrawImage.h"
#include "filters/stereorenderer/JovStereoRenderer.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/WindowHelpers.h"

CJovStereoVideo::CJovStereoVideo(CJovStereoRenderer *pRenderer, CCritSec *pInterfaceLock, LPUNKNOWN pUnk,
                                 HRESULT *phr)
    : CJovControlWindow(pRenderer, pInterfaceLock, TEXT("stereo video window"), pUnk, phr),
      CBaseControlVideo(pRenderer, pInterfaceLock, TEXT("stereo basic video"), pUnk, phr),
      m_pRenderer(pRenderer)
{
}

CJovStereoVideo::~CJovStereoVideo()
{
    // The window is made inactive before it is destroyed.
    InactivateWindow();
    DoneWithWindow();
}

HRESULT CJovStereoVideo::QueryVideoInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // Only IVideoWindow goes to the control-window half; every other interface is asked of
    // CBaseControlVideo.
    if (riid == IID_IVideoWindow)
        return CJovControlWindow::NonDelegatingQueryInterface(riid, ppv);
    return CBaseControlVideo::NonDelegatingQueryInterface(riid, ppv);
}

LPTSTR CJovStereoVideo::GetClassWindowStyles(DWORD *pClassStyles, DWORD *pWindowStyles,
                                             DWORD *pWindowStylesEx)
{
    static char className[] = "VideoTextRenderer";
    *pClassStyles = CS_VREDRAW | CS_HREDRAW | CS_BYTEALIGNCLIENT;
    *pWindowStylesEx = 0;
    OSVERSIONINFOA vi = {};
    vi.dwOSVersionInfoSize = sizeof(vi);
    GetVersionExA(&vi);
    if (vi.dwPlatformId & 2)
        *pWindowStyles = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER | WS_SYSMENU;
    else
        *pWindowStyles = WS_POPUP | WS_CAPTION;
    return className;
}

HRESULT CJovStereoVideo::InitialiseWindow(HWND hwnd)
{
    // The stereo pixel format is set just before the first OpenGL drawing
    // (DrawPair), not here: a window carrying an OpenGL format makes Wine's
    // Direct3D switch the window's format back and forth on every present,
    // re-creating its X drawable each time and flooding the window's thread
    // with exposures, and most windows never draw through OpenGL.
    return CBaseWindow::InitialiseWindow(hwnd);
}

void CJovStereoVideo::ProbeStereoPixelFormat()
{
    // Lets OpenGL renderers drawing here use quad-buffered stereo; what was
    // granted is not needed further.
    bool stereo = false, doubleBuffer = false;
    // Without a cached window DC, nothing is probed.
    if (m_hdc)
        ::ProbeStereoPixelFormat(m_hdc, true, &stereo, &doubleBuffer);
}

BOOL CJovStereoVideo::OnSize(LONG Width, LONG Height)
{
    RECT rc = {0, 0, Width, Height};
    // The target becomes the whole new client before the base handler runs. For example, a resize
    // to 800x600 gives the target {0, 0, 800, 600}.
    if (CJovStereoDrawImage *bridge = m_pRenderer->GetDrawImage())
        bridge->SetTargetRect(&rc);
    CBaseWindow::OnSize(Width, Height);
    if (IsWindowVisible(m_hwnd))
        m_pRenderer->Repaint();
    return TRUE;
}

RECT CJovStereoVideo::GetDefaultRect()
{
    // The default rectangle sits at the origin with the window's stored width and height.
    RECT rc = {0, 0, m_Width, m_Height};
    return rc;
}

void CJovStereoVideo::FillClientBlack(HDC hdc)
{
    if (!hdc)
        return;
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    // The clip region is cleared so the fill covers the whole client even if the DC carries a
    // clip.
    SelectClipRgn(hdc, nullptr);
    FillRect(hdc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

LRESULT CJovStereoVideo::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    const bool visible = IsWindowVisible(hwnd) != FALSE;
    switch (uMsg) {
    case WM_CLOSE:
        // Close is swallowed so it never reaches the base handler.
        return 0;
    case WM_ACTIVATEAPP:
        // The message is posted, not sent, to the drain window, and only when not inside a sent
        // message. The graph then gets EC_ACTIVATE carrying the filter pointer.
        if (m_hwndDrain && !InSendMessage())
            PostMessageA(m_hwndDrain, uMsg, wParam, lParam);
        m_pRenderer->NotifyEvent(EC_ACTIVATE, static_cast<LONG_PTR>(wParam),
                                 reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(m_pRenderer)));
        return 0;
    case WM_ERASEBKGND:
        // With a frame held on a visible window the background is left alone. The handler returns
        // 0 in either case, so the default erase never runs.
        if (!(visible && m_pRenderer->HasCurrentSample()))
            FillClientBlack(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SETCURSOR:
        if (m_bCursorHidden) {
            SetCursor(nullptr);
            // Returning 1 keeps the base handler from setting a cursor back.
            return 1;
        }
        break;
    case WM_DISPLAYCHANGE:
        // The display type is refreshed first so the renderer's display-change handling sees the
        // new format.
        m_pRenderer->GetDisplay()->RefreshDisplayType();
        m_pRenderer->OnDisplayChange();
        return 0;
    case WM_PAINT:
        if (visible) {
            // Painting only signals the draw request; the frame itself is drawn by the renderer's
            // draw thread.
            if (m_pRenderer->HasCurrentSample())
                m_pRenderer->RequestDraw();
            else
                FillClientBlack(m_hdc);
        }
        break;
    case WM_MOVE:
        if (visible)
            m_pRenderer->Repaint();
        break;
    case WM_WINDOWPOSCHANGED:
        if (visible && !m_pRenderer->HasCurrentSample())
            FillClientBlack(m_hdc);
        break;
    default:
        if (uMsg == m_WindowPositionMessage) {
            ApplyPendingPosition();
            return 1;
        }
        if (uMsg == m_ShowStageTop) {
            // A nonzero wParam is the full-screen mode passed to EnterFullScreen. Zero leaves full
            // screen and clears the pending-leave flag. Either way the renderer repaints and the
            // message returns 1.
            if (wParam) {
                EnterFullScreen(wParam);
            } else {
                LeaveFullScreen();
                InterlockedExchange(&m_bLeavePending, 0);
            }
            m_pRenderer->Repaint();
            return 1;
        }
        break;
    }
    return CBaseWindow::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

void CJovStereoVideo::EnterFullScreen(WPARAM how)
{
    m_pRenderer->SetFullScreenState(FullScreen_Entering);
    // By default the target is the whole virtual screen across all monitors. Mode 1 narrows it to
    // the monitor holding the window, or the primary one. For example, with two 1920x1080 monitors
    // side by side the target is {0,0,3840,1080}; from the right monitor, mode 1 gives
    // {1920,0,3840,1080}.
    RECT target = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    target.right = target.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    target.bottom = target.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (how == 1) {
        MONITORINFO mi = {};
        mi.cbSize = sizeof(mi);
        if (GetMonitorInfoA(MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTOPRIMARY), &mi))
            target = mi.rcMonitor;
    }
    // State is saved only for an owned window not already full screen, so entering twice keeps the
    // windowed values. The rectangle is stored in the owner's client coordinates.
    if (m_hwndOwner && !m_bFullScreen) {
        GetWindowRect(m_hwnd, &m_rcSaved);
        MapWindowPoints(HWND_DESKTOP, m_hwndOwner, reinterpret_cast<POINT *>(&m_rcSaved), 2);
        m_hwndSavedOwner = m_hwndOwner;
        m_nSavedStyle = static_cast<LONG>(GetWindowLongPtrA(m_hwnd, GWL_STYLE));
        m_nSavedExStyle = static_cast<LONG>(GetWindowLongPtrA(m_hwnd, GWL_EXSTYLE));
    }
    // The window stays hidden while it is unowned, restyled and moved, and is shown only after it
    // is topmost.
    ShowWindow(m_hwnd, SW_HIDE);
    put_Owner(0);
    put_WindowStyle(WS_POPUP);
    HideCursor(OATRUE);
    SetWindowLongPtrA(m_hwnd, GWL_EXSTYLE, WS_EX_TOPMOST);
    SetWindowPos(m_hwnd, HWND_TOPMOST, target.left, target.top, target.right - target.left,
                 target.bottom - target.top, SWP_NOOWNERZORDER);
    SetForegroundWindow(m_hwnd);
    ShowWindow(m_hwnd, SW_SHOW);
    m_pRenderer->SetFullScreenState(FullScreen_On);
    m_bFullScreen = 1;
}

void CJovStereoVideo::LeaveFullScreen()
{
    ShowWindow(m_hwnd, SW_HIDE);
    m_pRenderer->SetFullScreenState(FullScreen_Leaving);
    // The saved owner is used in preference to the current owner.
    HWND owner = m_hwndSavedOwner ? m_hwndSavedOwner : m_hwndOwner;
    if (owner) {
        // The owner shows through where the video was until the next draw.
        HDC hdc = GetDC(owner);
        if (hdc) {
            RECT client;
            GetClientRect(m_hwnd, &client);
            // The black area has the video client's size and starts at the owner's client origin.
            FillRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            ReleaseDC(owner, hdc);
        }
    }
    RECT rc;
    HWND insertAfter = HWND_TOPMOST;
    if (m_hwndSavedOwner) {
        put_Owner(reinterpret_cast<OAHWND>(m_hwndSavedOwner));
        SetWindowLongPtrA(m_hwnd, GWL_STYLE, m_nSavedStyle);
        SetWindowLongPtrA(m_hwnd, GWL_EXSTYLE, m_nSavedExStyle);
        rc = m_rcSaved;
        // A child window takes no topmost place of its own.
        insertAfter = HWND_TOP;
    } else {
        // An unowned window keeps its current rectangle and stays topmost.
        GetWindowRect(m_hwnd, &rc);
    }
    SetWindowPos(m_hwnd, insertAfter, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOOWNERZORDER);
    HideCursor(OAFALSE);
    // The saved state is cleared so the next entry saves afresh.
    m_hwndSavedOwner = nullptr;
    m_rcSaved = {0, 0, 0, 0};
    m_bFullScreen = 0;
    m_pRenderer->SetFullScreenState(FullScreen_Windowed);
    ShowWindow(m_hwnd, SW_SHOW);
}

void CJovStereoVideo::OnOwnerMoved() { m_pRenderer->Repaint(); }

bool CJovStereoVideo::DrawPair(CBaseStereoSampleSplitter *pSplitter, bool repaint)
{
    CJovStereoDrawImage *bridge = m_pRenderer->GetDrawImage();
    // Drawing fails without a window, a bridge or a sample renderer.
    if (!m_hwnd || !bridge)
        return false;
    // The sample renderer is fetched and used only while the bridge's lock is held.
    CAutoLock lock(bridge->GetLock());
    CBaseStereoSampleRenderer *r = bridge->GetRenderer();
    if (!r)
        return false;
    // OpenGL draws with the window DC's own format, which must be set first.
    if (m_bProbePixelFormat && !m_bPixelFormatProbed && r->DrawsWithWindowPixelFormat()) {
        ProbeStereoPixelFormat();
        m_bPixelFormatProbed = true;
    }
    POINT origin = {0, 0};
    // The client origin in screen coordinates goes to the bridge; for example, a client at screen
    // (100, 50) gives that point.
    ClientToScreen(m_hwnd, &origin);
    bridge->SetScreenOrigin(origin);
    r->SetSwapEyes(m_nLeftFirst != 0);
    // Success needs a window DC and Draw returning exactly S_OK; S_FALSE counts as not drawn.
    return bridge->HasWindowDC() && bridge->Draw(pSplitter, repaint) == S_OK;
}

bool CJovStereoVideo::NeedsContinuousRedraw()
{
    CJovStereoDrawImage *bridge = m_pRenderer->GetDrawImage();
    if (!bridge)
        return false;
    CAutoLock lock(bridge->GetLock());
    CBaseStereoSampleRenderer *r = bridge->GetRenderer();
    // Without a sample renderer, no continuous redraw is asked for.
    return r && r->NeedsContinuousRedraw();
}

// CBaseControlVideo

HRESULT CJovStereoVideo::IsDefaultTargetRect()
{
    RECT rc;
    m_pRenderer->GetDrawImage()->GetTargetRect(&rc);
    const VIDEOINFOHEADER *vih = GetVideoFormat();
    const LONG width = vih ? vih->bmiHeader.biWidth : 0;
    // Only the right edge is compared with the format width. For example, with width 1920 any
    // target whose right is 1920 reports S_OK.
    return rc.right != width ? S_FALSE : S_OK;
}

// The rectangles live in the drawing bridge.
HRESULT CJovStereoVideo::OnBridgeRect(void (CDrawImage::*op)(RECT *), RECT *pRect)
{
    // A null rectangle gives E_FAIL. Otherwise the given bridge member is called on it.
    if (!pRect)
        return E_FAIL;
    (m_pRenderer->GetDrawImage()->*op)(pRect);
    return S_OK;
}

HRESULT CJovStereoVideo::SetDefaultTargetRect()
{
    RECT rc = GetDefaultRect();
    m_pRenderer->GetDrawImage()->SetTargetRect(&rc);
    return S_OK;
}

HRESULT CJovStereoVideo::SetTargetRect(RECT *pTargetRect)
{
    return OnBridgeRect(&CDrawImage::SetTargetRect, pTargetRect);
}

HRESULT CJovStereoVideo::GetTargetRect(RECT *pTargetRect)
{
    return OnBridgeRect(&CDrawImage::GetTargetRect, pTargetRect);
}

HRESULT CJovStereoVideo::IsDefaultSourceRect()
{
    CAutoLock lock(&m_WindowLock);
    RECT rc;
    m_pRenderer->GetDrawImage()->GetSourceRect(&rc);
    // The default is exactly {0, 0, VideoWidth, VideoHeight}, read under the window lock.
    const bool isDefault = rc.left == 0 && rc.top == 0 && rc.right == m_pRenderer->VideoWidth() &&
                           rc.bottom == m_pRenderer->VideoHeight();
    return isDefault ? S_OK : S_FALSE;
}

HRESULT CJovStereoVideo::SetDefaultSourceRect()
{
    RECT rc = {0, 0, m_pRenderer->VideoWidth(), m_pRenderer->VideoHeight()};
    m_pRenderer->GetDrawImage()->SetSourceRect(&rc);
    return S_OK;
}

HRESULT CJovStereoVideo::SetSourceRect(RECT *pSourceRect)
{
    return OnBridgeRect(&CDrawImage::SetSourceRect, pSourceRect);
}

HRESULT CJovStereoVideo::GetSourceRect(RECT *pSourceRect)
{
    return OnBridgeRect(&CDrawImage::GetSourceRect, pSourceRect);
}

HRESULT CJovStereoVideo::GetStaticImage(long *pBufferSize, long *pDIBImage)
{
    IMediaSample *sample = nullptr;
    HRESULT hr = m_pRenderer->GetCurrentSample(&sample);
    if (FAILED(hr))
        return hr;
    // From here on the sample's reference is released on every path.
    if (!sample)
        return E_UNEXPECTED;
    VIDEOINFOHEADER *vih = GetVideoFormat();
    if (!vih) {
        sample->Release();
        return E_UNEXPECTED;
    }
    CJovStereoDrawImage *bridge = m_pRenderer->GetDrawImage();
    RECT src = {0, 0, 0, 0};
    bridge->GetSourceRect(&src);
    src = bridge->ScaleSourceRect(&src);
    // The video size this renderer reports is its laid-out view, not the
    // stereo frame it receives: the default source rectangle, or one that
    // does not lie inside the frame, copies the whole frame (it used to make
    // every copy fail).
    const LONG width = vih->bmiHeader.biWidth, height = std::abs(vih->bmiHeader.biHeight);
    // For example, in a 1920x1080 frame a source of {0,0,2000,1080} passes the right edge, so the
    // whole frame is copied.
    if (IsDefaultSourceRect() == S_OK || src.left < 0 || src.top < 0 || src.right > width ||
        src.bottom > height || src.right <= src.left || src.bottom <= src.top)
        src = {0, 0, width, height};
    hr = CopyImage(sample, vih, src, pBufferSize, reinterpret_cast<BYTE *>(pDIBImage));
    sample->Release();
    return hr;
}

VIDEOINFOHEADER *CJovStereoVideo::GetVideoFormat()
{
    const CMediaType &mt = m_pRenderer->ConnectionType();
    // Returns null unless the format is FORMAT_VideoInfo with at least a VIDEOINFOHEADER of bytes.
    // The pointer is into the renderer's connection type.
    if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<VIDEOINFOHEADER *>(mt.pbFormat);
}
