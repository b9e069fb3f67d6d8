/*
 * Implements IVideoWindow on top of CBaseWindow for the stereo renderer's window. Most properties
 * act directly on m_hwnd through Win32 calls. Full-screen and topmost changes instead go to the
 * window as m_ShowStageTop messages, with 1 to enter and 0 to leave. SetWindowPosition stores
 * m_rcPending and has the window apply it by sending m_WindowPositionMessage, whose handling is
 * ApplyPendingPosition. m_bLeavePending, touched only through interlocked calls, links a queued
 * full-screen leave to put_Visible, which may arrive from another thread before the leave has run.
 */
#include "filters/stereorenderer/JovControlWindow.h"

#include "common/OutParam.h"

namespace {

// OATRUE is -1, so a plain 1 is refused; for example put_AutoShow(1) answers E_INVALIDARG and
// stores nothing.
bool IsOaBool(long v) { return v == OATRUE || v == OAFALSE; }

// An IVideoWindow flag takes OATRUE or OAFALSE only.
HRESULT StoreOaBool(long value, LONG *pFlag)
{
    if (!IsOaBool(value))
        return E_INVALIDARG;
    *pFlag = value == OATRUE;
    return S_OK;
}

long OaBool(bool set) { return set ? OATRUE : OAFALSE; }

// All four out pointers are required; width and height are derived from the rectangle's edges.
HRESULT AnswerRect(const RECT &rc, long *pLeft, long *pTop, long *pWidth, long *pHeight)
{
    if (!pLeft || !pTop || !pWidth || !pHeight)
        return E_POINTER;
    *pLeft = rc.left;
    *pTop = rc.top;
    *pWidth = rc.right - rc.left;
    *pHeight = rc.bottom - rc.top;
    return S_OK;
}

bool IsKeyboardOrMouse(UINT m)
{
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
}

}  // namespace

CJovControlWindow::CJovControlWindow(CBaseFilter *pFilter, CCritSec *pInterfaceLock, LPCTSTR pName,
                                     LPUNKNOWN pUnk, HRESULT *)
    : CBaseVideoWindow(pName, pUnk), CBaseWindow(TRUE, false), m_pFilter(pFilter),
      m_pInterfaceLock(pInterfaceLock)
{
    // Registering the same name returns the same message id across the system, so the handler and
    // this sender agree on it.
    m_WindowPositionMessage = RegisterWindowMessageA("WM_WINDOWPOSITIONMESSAGE");
}

// IVideoWindow

STDMETHODIMP CJovControlWindow::put_Caption(BSTR strCaption)
{
    if (!strCaption)
        return E_POINTER;
    // The window gets ANSI text of at most 255 bytes; the zeroed last byte keeps the buffer
    // terminated.
    char text[256] = {};
    WideCharToMultiByte(CP_ACP, 0, strCaption, -1, text, sizeof(text) - 1, nullptr, nullptr);
    SetWindowTextA(m_hwnd, text);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::get_Caption(BSTR *strCaption)
{
    if (!strCaption)
        return E_POINTER;
    char text[256] = {};
    GetWindowTextA(m_hwnd, text, sizeof(text));
    WCHAR wide[256] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 256);
    *strCaption = SysAllocString(wide);
    return *strCaption ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CJovControlWindow::put_WindowStyle(long WindowStyle)
{
    // Any one of these bits refuses the whole call, and the style is left unchanged.
    const long refused = WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE | WS_HSCROLL | WS_VSCROLL;
    if (WindowStyle & refused)
        return E_INVALIDARG;
    SetWindowLongPtrA(m_hwnd, GWL_STYLE, static_cast<LONG>(WindowStyle));
    return S_OK;
}

STDMETHODIMP CJovControlWindow::get_WindowStyle(long *WindowStyle)
{
    return Answer(WindowStyle, GetWindowLongPtrA(m_hwnd, GWL_STYLE));
}

STDMETHODIMP CJovControlWindow::put_WindowStyleEx(long WindowStyleEx)
{
    // WS_EX_TOPMOST is never written directly. Example: from topmost, a value of 0 sends the leave
    // and then stores 0; WS_EX_TOPMOST | WS_EX_TOOLWINDOW sends the enter and then stores only
    // WS_EX_TOOLWINDOW.
    const bool wasTopmost = (GetWindowLongPtrA(m_hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    if (wasTopmost && !(WindowStyleEx & WS_EX_TOPMOST))
        SendMessageA(m_hwnd, m_ShowStageTop, 0, 0);
    if (!(WindowStyleEx & WS_EX_TOPMOST)) {
        SetWindowLongPtrA(m_hwnd, GWL_EXSTYLE, static_cast<LONG>(WindowStyleEx));
        return S_OK;
    }
    SendMessageA(m_hwnd, m_ShowStageTop, 1, 0);
    // A value of WS_EX_TOPMOST alone leaves the other extended bits as they were.
    if (WindowStyleEx & ~WS_EX_TOPMOST)
        SetWindowLongPtrA(m_hwnd, GWL_EXSTYLE, static_cast<LONG>(WindowStyleEx & ~WS_EX_TOPMOST));
    return S_OK;
}

STDMETHODIMP CJovControlWindow::get_WindowStyleEx(long *WindowStyleEx)
{
    return Answer(WindowStyleEx, GetWindowLongPtrA(m_hwnd, GWL_EXSTYLE));
}

STDMETHODIMP CJovControlWindow::put_AutoShow(long AutoShow) { return StoreOaBool(AutoShow, &m_bAutoShow); }

STDMETHODIMP CJovControlWindow::get_AutoShow(long *AutoShow)
{
    return Answer(AutoShow, OaBool(m_bAutoShow == 1));
}

STDMETHODIMP CJovControlWindow::put_WindowState(long WindowState)
{
    // The value goes straight to ShowWindow as an SW_ command and is not checked.
    ShowWindow(m_hwnd, WindowState);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::get_WindowState(long *WindowState)
{
    if (!WindowState)
        return E_POINTER;
    // Hidden answers 0 even for a minimized window, because visibility is tested before iconic and
    // zoomed.
    if (!IsWindowVisible(m_hwnd))
        *WindowState = 0;
    else if (IsIconic(m_hwnd))
        *WindowState = SW_MINIMIZE;
    else if (IsZoomed(m_hwnd))
        *WindowState = SW_MAXIMIZE;
    else
        *WindowState = SW_SHOW;
    return S_OK;
}

STDMETHODIMP CJovControlWindow::put_BackgroundPalette(long BackgroundPalette)
{
    if (!IsOaBool(BackgroundPalette))
        return E_INVALIDARG;
    // The flag changes under m_WindowLock; realizing the palette is posted to the window's thread,
    // and the invalidation repaints without erasing.
    CAutoLock lock(&m_WindowLock);
    m_bBackground = BackgroundPalette == OATRUE;
    PostMessageA(m_hwnd, m_RealizePalette, 0, 0);
    InvalidateRect(m_hwnd, nullptr, FALSE);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::get_BackgroundPalette(long *pBackgroundPalette)
{
    if (!pBackgroundPalette)
        return E_POINTER;
    CAutoLock lock(&m_WindowLock);
    *pBackgroundPalette = OaBool(m_bBackground);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::put_Visible(long Visible)
{
    if (!IsOaBool(Visible))
        return E_INVALIDARG;
    // A host hides the window, asks it out of full screen and shows it
    // again (the control does so): shown before the posted leaving has run,
    // it would cover the screen once more with a picture laid out for the
    // window. Leaving shows it where it belongs.
    if (Visible == OATRUE && InterlockedCompareExchange(&m_bLeavePending, 0, 0))
        return S_OK;
    // SW_SHOWNORMAL also restores a minimized or maximized window.
    ShowWindow(m_hwnd, Visible == OATRUE ? SW_SHOWNORMAL : SW_HIDE);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::get_Visible(long *pVisible)
{
    return Answer(pVisible, OaBool(IsWindowVisible(m_hwnd)));
}

HRESULT CJovControlWindow::PutEdge(Edge edge, long value)
{
    RECT rc;
    GetWindowRect(m_hwnd, &rc);
    HWND parent = GetParent(m_hwnd);
    // SetWindowPos places a child in its parent's client coordinates, so the screen rectangle is
    // mapped there first; width and height not being set keep their current values.
    if (parent)
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT *>(&rc), 2);
    LONG width = rc.right - rc.left;
    LONG height = rc.bottom - rc.top;
    switch (edge) {
    case Edge::Left:
        rc.left = value;
        break;
    case Edge::Top:
        rc.top = value;
        break;
    case Edge::Width:
        width = value;
        break;
    case Edge::Height:
        height = value;
        break;
    }
    if (!SetWindowPos(m_hwnd, nullptr, rc.left, rc.top, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED))
        return E_INVALIDARG;
    return S_OK;
}

STDMETHODIMP CJovControlWindow::put_Left(long Left) { return PutEdge(Edge::Left, Left); }
STDMETHODIMP CJovControlWindow::put_Top(long Top) { return PutEdge(Edge::Top, Top); }
STDMETHODIMP CJovControlWindow::put_Width(long Width) { return PutEdge(Edge::Width, Width); }
STDMETHODIMP CJovControlWindow::put_Height(long Height) { return PutEdge(Edge::Height, Height); }

// Each edge getter reads one value of the window rectangle.
STDMETHODIMP CJovControlWindow::get_Left(long *pLeft)
{
    // The getters read screen coordinates from GetWindowRect, while PutEdge sets parent-relative
    // ones, so for a child window the two differ.
    long top, width, height;
    return pLeft ? GetWindowPosition(pLeft, &top, &width, &height) : E_POINTER;
}

STDMETHODIMP CJovControlWindow::get_Top(long *pTop)
{
    long left, width, height;
    return pTop ? GetWindowPosition(&left, pTop, &width, &height) : E_POINTER;
}

STDMETHODIMP CJovControlWindow::get_Width(long *pWidth)
{
    long left, top, height;
    return pWidth ? GetWindowPosition(&left, &top, pWidth, &height) : E_POINTER;
}

STDMETHODIMP CJovControlWindow::get_Height(long *pHeight)
{
    long left, top, width;
    return pHeight ? GetWindowPosition(&left, &top, &width, pHeight) : E_POINTER;
}

STDMETHODIMP CJovControlWindow::put_Owner(OAHWND Owner)
{
    m_hwndOwner = reinterpret_cast<HWND>(Owner);
    LONG_PTR style = GetWindowLongPtrA(m_hwnd, GWL_STYLE);
    // An owner makes the window a child and a null owner makes it top-level again; the style is
    // changed before SetParent, and the whole window is then repainted with erasing.
    style = m_hwndOwner ? (style | WS_CHILD) : (style & ~static_cast<LONG_PTR>(WS_CHILD));
    SetWindowLongPtrA(m_hwnd, GWL_STYLE, style);
    SetParent(m_hwnd, m_hwndOwner);
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::get_Owner(OAHWND *Owner)
{
    return Answer(Owner, reinterpret_cast<OAHWND>(m_hwndOwner));
}

STDMETHODIMP CJovControlWindow::put_MessageDrain(OAHWND Drain)
{
    // Only stored here; PossiblyEatMessage posts keyboard and mouse input to it.
    m_hwndDrain = reinterpret_cast<HWND>(Drain);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::get_MessageDrain(OAHWND *Drain)
{
    return Answer(Drain, reinterpret_cast<OAHWND>(m_hwndDrain));
}

STDMETHODIMP CJovControlWindow::get_BorderColor(long *Color) { return Answer(Color, m_BorderColour); }

STDMETHODIMP CJovControlWindow::put_BorderColor(long Color)
{
    // Any value is accepted; the window is repainted with erasing.
    m_BorderColour = static_cast<COLORREF>(Color);
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::get_FullScreenMode(long *FullScreenMode)
{
    return Answer(FullScreenMode, m_bFullScreen);
}

STDMETHODIMP CJovControlWindow::put_FullScreenMode(long FullScreenMode)
{
    // Only OAFALSE leaves; any other value, 1 included, enters.
    if (FullScreenMode == OAFALSE) {
        // Leaving when not full screen would pop the hidden window up as a
        // topmost window: nothing to do then.
        if (!m_bFullScreen)
            return S_OK;
        // The window's deactivation handling runs synchronously before the leave is queued.
        SendMessageA(m_hwnd, WM_ACTIVATEAPP, 0, 0);
        // The flag is set before the post so that a put_Visible arriving before the leave runs
        // already sees it; if the post fails it is reset, as no leave is queued.
        InterlockedExchange(&m_bLeavePending, 1);
        if (!PostMessageA(m_hwnd, m_ShowStageTop, 0, 0))
            InterlockedExchange(&m_bLeavePending, 0);
        return S_OK;
    }
    SendMessageA(m_hwnd, m_ShowStageTop, 1, 0);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::SetWindowForeground(long Focus)
{
    if (!IsOaBool(Focus))
        return E_INVALIDARG;
    // The comparison passes 1 for OATRUE and 0 for OAFALSE as wParam.
    SendMessageA(m_hwnd, m_ShowStageMessage, Focus == OATRUE, 0);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::NotifyOwnerMessage(OAHWND, long uMsg, LONG_PTR wParam, LONG_PTR lParam)
{
    switch (uMsg) {
    // While visible, an owner move posts a repaint and calls OnOwnerMoved; while hidden it is
    // ignored.
    case WM_MOVE:
        if (IsWindowVisible(m_hwnd)) {
            PostMessageA(m_hwnd, WM_PAINT, 0, 0);
            OnOwnerMoved();
        }
        break;
    case WM_SYSCOLORCHANGE:
    case WM_DEVMODECHANGE:
    case WM_ACTIVATEAPP:
    case WM_DISPLAYCHANGE:
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
        // These display and palette messages reach the window only when it has an owner, and they
        // are sent synchronously; every other message is ignored, and the call always answers
        // S_OK.
        if (m_hwndOwner)
            SendMessageA(m_hwnd, static_cast<UINT>(uMsg), static_cast<WPARAM>(wParam),
                         static_cast<LPARAM>(lParam));
        break;
    default:
        break;
    }
    return S_OK;
}

void CJovControlWindow::ApplyPendingPosition()
{
    const RECT rc = m_rcPending;
    const LONG width = rc.right - rc.left;
    const LONG height = rc.bottom - rc.top;
    // An empty or inverted rectangle is ignored. Example: {0, 0, 0, 480} has width 0, so nothing
    // moves.
    if (width < 1 || height < 1)
        return;
    SetWindowPos(m_hwnd, nullptr, rc.left, rc.top, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

STDMETHODIMP CJovControlWindow::SetWindowPosition(long Left, long Top, long Width, long Height)
{
    // Stored first so that the handler of the sent message reads the new rectangle.
    m_rcPending = {Left, Top, Left + Width, Top + Height};
    // When this thread is handling a message sent from another thread, the position is applied
    // here directly instead of by another send; this path skips the size check of
    // ApplyPendingPosition.
    if (InSendMessage()) {
        SetWindowPos(m_hwnd, nullptr, Left, Top, Width, Height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return S_OK;
    }
    SendMessageA(m_hwnd, m_WindowPositionMessage, 0, 0);
    return S_OK;
}

STDMETHODIMP CJovControlWindow::GetWindowPosition(long *pLeft, long *pTop, long *pWidth, long *pHeight)
{
    RECT rc = {};
    GetWindowRect(m_hwnd, &rc);
    return AnswerRect(rc, pLeft, pTop, pWidth, pHeight);
}

STDMETHODIMP CJovControlWindow::GetMinIdealImageSize(long *pWidth, long *pHeight)
{
    if (!pWidth || !pHeight)
        return E_POINTER;
    FILTER_STATE fs = State_Stopped;
    // The result is not checked; only a state read as stopped refuses with VFW_E_WRONG_STATE.
    m_pFilter->GetState(0, &fs);
    if (fs == State_Stopped)
        return VFW_E_WRONG_STATE;
    RECT rc = GetDefaultRect();
    *pWidth = rc.right - rc.left;
    *pHeight = rc.bottom - rc.top;
    return S_OK;
}

STDMETHODIMP CJovControlWindow::GetMaxIdealImageSize(long *pWidth, long *pHeight)
{
    // Minimum and maximum are the same: the default rectangle's size.
    return GetMinIdealImageSize(pWidth, pHeight);
}

STDMETHODIMP CJovControlWindow::GetRestorePosition(long *pLeft, long *pTop, long *pWidth, long *pHeight)
{
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof(wp);
    GetWindowPlacement(m_hwnd, &wp);
    RECT rc = wp.rcNormalPosition;
    if (!GetParent(m_hwnd)) {
        // The normal position is in work-area coordinates for a top-level window.
        RECT work;
        if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
            OffsetRect(&rc, work.left, work.top);
    }
    return AnswerRect(rc, pLeft, pTop, pWidth, pHeight);
}

STDMETHODIMP CJovControlWindow::HideCursor(long HideCursor)
{
    // Only the flag is stored here, as 1 or 0.
    return StoreOaBool(HideCursor, &m_bCursorHidden);
}

STDMETHODIMP CJovControlWindow::IsCursorHidden(long *CursorHidden)
{
    return Answer(CursorHidden, OaBool(m_bCursorHidden == 1));
}

// CBaseWindow

BOOL CJovControlWindow::PossiblyEatMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // With a drain set, every keyboard and mouse message is posted to it and reported as eaten, so
    // this window does not handle it; without a drain nothing is eaten.
    if (!m_hwndDrain || !IsKeyboardOrMouse(uMsg))
        return FALSE;
    PostMessageA(m_hwndDrain, uMsg, wParam, lParam);
    return TRUE;
}
