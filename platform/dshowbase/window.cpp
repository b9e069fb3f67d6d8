/*
 * Wraps one Win32 window for a filter. PrepareWindow registers the class that the subclass names
 * and creates the window on the calling thread, passing the object along so WndProc can store it
 * in GWLP_USERDATA. WndProc then routes each later message through PossiblyEatMessage and
 * OnReceiveMessage. InitialiseWindow can keep the window DC and a compatible memory DC for the
 * window's life; UninitialiseWindow and DoneWithWindow release them and detach the object before
 * the window is destroyed. Palette changes made from other threads reach the window thread through
 * a registered message, and the code takes the window lock before the palette lock.
 */
#include "platform/dshowbase/window.h"
#include <objbase.h>

CBaseWindow::CBaseWindow(BOOL bDoGetDC, bool bPostToDestroy)
    : m_bDoGetDC(bDoGetDC), m_bDoPostToDestroy(bPostToDestroy)
{
    // RegisterWindowMessageA returns the same number for the same string anywhere in the session,
    // so every instance and WndProc agree on these message values.
    m_ShowStageMessage = RegisterWindowMessageA("WM_SHOWSTAGE");
    m_ShowStageTop = RegisterWindowMessageA("WM_SHOWSTAGETOP");
    m_RealizePalette = RegisterWindowMessageA("WM_REALIZEPALETTE");
    m_DestroyMessage = RegisterWindowMessageA("JovDShowBaseDestroyWindow");
}

CBaseWindow::~CBaseWindow()
{
    // Owners call DoneWithWindow; this only keeps a forgotten window from
    // calling into a dead object.
    if (m_hwnd) {
        // With the user data cleared, WndProc sends any later message to DefWindowProcA instead of
        // into this object.
        SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, 0);
        // DestroyWindow works only on the thread that created the window; from any other thread a
        // posted message lets WndProc destroy it there.
        if (GetWindowThreadProcessId(m_hwnd, nullptr) == GetCurrentThreadId())
            DestroyWindow(m_hwnd);
        else
            PostMessageA(m_hwnd, m_DestroyMessage, 0, 0);
        m_hwnd = nullptr;
    }
    if (m_MemoryDC)
        DeleteDC(m_MemoryDC);
}

LRESULT CALLBACK CBaseWindow::WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_NCCREATE) {
        auto *cs = reinterpret_cast<CREATESTRUCTA *>(lParam);
        // The object pointer passed to CreateWindowExA arrives here, so even messages sent during
        // creation after WM_NCCREATE reach the object.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto *self = reinterpret_cast<CBaseWindow *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // The same string as m_DestroyMessage, so this matches it. The check comes before the self
    // test because DoneWithWindow and the destructor clear the user data before they ask for
    // destruction.
    static const UINT destroyMsg = RegisterWindowMessageA("JovDShowBaseDestroyWindow");
    if (uMsg == destroyMsg) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (!self)
        return DefWindowProcA(hwnd, uMsg, wParam, lParam);
    // Clearing the pointer on the last message leaves nothing pointing at the object once the
    // handle is gone.
    if (uMsg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        return DefWindowProcA(hwnd, uMsg, wParam, lParam);
    }
    // A nonzero answer from the hook means the message was dealt with, and it gets 0 without
    // further handling.
    if (self->PossiblyEatMessage(uMsg, wParam, lParam))
        return 0;
    return self->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

HRESULT CBaseWindow::PrepareWindow()
{
    if (m_hwnd)
        return S_OK;
    // A null class name from the subclass stops creation with E_FAIL before any class is
    // registered.
    m_pClassName = GetClassWindowStyles(&m_ClassStyles, &m_WindowStyles, &m_WindowStylesEx);
    if (!m_pClassName)
        return E_FAIL;
    // A DC kept for the window's life must be the window's own, so that
    // what is selected into it (a pixel format, a palette) stays.
    if (m_bDoGetDC)
        m_ClassStyles |= CS_OWNDC;
    m_hInstance = GetModuleHandleA(nullptr);
    WNDCLASSA existing{};
    // The class is registered once per module; later windows reuse it, together with the class
    // styles of the first registration.
    if (!GetClassInfoA(m_hInstance, m_pClassName, &existing)) {
        WNDCLASSA wc{};
        wc.style = m_ClassStyles;
        wc.lpfnWndProc = WndProc;
        wc.hInstance = m_hInstance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = m_pClassName;
        // ERROR_CLASS_ALREADY_EXISTS is tolerated because another thread may register the same
        // class between the lookup and this call.
        if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return HRESULT_FROM_WIN32(GetLastError());
    }
    HWND hwnd =
        CreateWindowExA(m_WindowStylesEx, m_pClassName, "ActiveMovie Window", m_WindowStyles, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, m_hInstance, this);
    if (!hwnd)
        return E_FAIL;
    // Records the creating thread, which is the thread that owns the window's messages.
    m_dwThreadId = GetCurrentThreadId();
    return InitialiseWindow(hwnd);
}

HRESULT CBaseWindow::InitialiseWindow(HWND hwnd)
{
    m_hwnd = hwnd;
    if (m_bDoGetDC) {
        m_hdc = GetDC(hwnd);
        if (!m_hdc)
            return E_FAIL;
        // The memory DC matches the window DC's format so blits between them need no conversion.
        m_MemoryDC = CreateCompatibleDC(m_hdc);
        if (!m_MemoryDC)
            return E_FAIL;
        // COLORONCOLOR deletes rows and columns when shrinking instead of blending them.
        SetStretchBltMode(m_hdc, COLORONCOLOR);
        SetStretchBltMode(m_MemoryDC, COLORONCOLOR);
    }
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Starts the cached size from the client area; WM_SIZE keeps it current through OnSize.
    m_Width = rc.right - rc.left;
    m_Height = rc.bottom - rc.top;
    return S_OK;
}

HRESULT CBaseWindow::UninitialiseWindow()
{
    if (!m_hwnd)
        return S_OK;
    // Puts the stock palette back before the DCs go, so no DC is released with the application
    // palette still selected.
    UnsetPalette();
    if (m_MemoryDC) {
        DeleteDC(m_MemoryDC);
        m_MemoryDC = nullptr;
    }
    if (m_hdc) {
        ReleaseDC(m_hwnd, m_hdc);
        m_hdc = nullptr;
    }
    return S_OK;
}

HRESULT CBaseWindow::DoneWithWindow()
{
    if (!m_hwnd)
        return S_OK;
    HWND hwnd = m_hwnd;
    UninitialiseWindow();
    // Detaching before destroying means messages sent during destruction never reach an object
    // that has already let go of its window.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    m_hwnd = nullptr;
    m_bActivated = FALSE;
    // A posted destroy returns at once. Otherwise the window is destroyed directly on its own
    // thread, or a sent message makes the owning thread destroy it while the caller waits.
    if (m_bDoPostToDestroy)
        PostMessageA(hwnd, m_DestroyMessage, 0, 0);
    else if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
        DestroyWindow(hwnd);
    else
        SendMessageA(hwnd, m_DestroyMessage, 0, 0);  // windows die on their own thread
    return S_OK;
}

RECT CBaseWindow::GetDefaultRect()
{
    RECT rc = {0, 0, 320, 240};
    return rc;
}

HRESULT CBaseWindow::ActivateWindow()
{
    if (m_bActivated)
        return S_FALSE;
    // Size the window so its client area is the default rectangle.
    RECT rc = GetDefaultRect();
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(m_hwnd, GWL_STYLE));
    DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(m_hwnd, GWL_EXSTYLE));
    // AdjustWindowRectEx grows the client rectangle by the frame. If the frame added 16 pixels of
    // width and 39 of height, the 320 by 240 default would become a 336 by 279 window.
    AdjustWindowRectEx(&rc, style, FALSE, exStyle);
    // Only the size changes; the window is not shown here.
    SetWindowPos(m_hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_bActivated = TRUE;
    return S_OK;
}

HRESULT CBaseWindow::InactivateWindow()
{
    if (!m_bActivated)
        return S_FALSE;
    m_bActivated = FALSE;
    // Hiding here pairs with ActivateWindow, and a second call returns S_FALSE without touching
    // the window.
    ShowWindow(m_hwnd, SW_HIDE);
    return S_OK;
}

HRESULT CBaseWindow::PerformanceAlignWindow()
{
    // Blits are fastest when the client area starts on a 8-pixel column;
    // only top-level windows that the user is not sizing are moved.
    if (!m_hwnd || GetParent(m_hwnd) || IsZoomed(m_hwnd) || IsIconic(m_hwnd))
        return S_OK;
    POINT origin = {0, 0};
    ClientToScreen(m_hwnd, &origin);
    // The client area's screen x modulo 8. A client edge at 205 gives 5, and moving the window 5
    // pixels left puts the client at 200. At -3 the result is also 5, which moves it to -8.
    LONG shift = origin.x & 7;
    if (shift == 0)
        return S_OK;
    RECT wr;
    GetWindowRect(m_hwnd, &wr);
    // Moves the outer window by the shift; the client area moves with it by the same amount.
    SetWindowPos(m_hwnd, nullptr, wr.left - shift, wr.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CBaseWindow::DoShowWindow(LONG ShowCmd)
{
    ShowWindow(m_hwnd, ShowCmd);
    return S_OK;
}

void CBaseWindow::PaintWindow(BOOL bErase) { InvalidateRect(m_hwnd, nullptr, bErase); }

void CBaseWindow::DoSetWindowForeground(BOOL bFocus)
{
    SendMessageA(m_hwnd, m_ShowStageMessage, static_cast<WPARAM>(bFocus), 0);
}

// With a kept DC the same handle comes back on every call; otherwise each call takes a new DC from
// the window.
HDC CBaseWindow::GetDCForWindow() { return m_bDoGetDC ? m_hdc : GetDC(m_hwnd); }

void CBaseWindow::ReleaseDCForWindow()
{
    // Nothing when the DC is kept for the window's life.
}

HRESULT CBaseWindow::SetPalette(HPALETTE hPalette)
{
    {
        // Both locks are taken only while the handle is stored; the selection that follows runs
        // under the window lock alone.
        CAutoLock lock(&m_WindowLock);
        CAutoLock plock(&m_PaletteLock);
        m_hPalette = hPalette;
    }
    return SetPalette();
}

HRESULT CBaseWindow::SetPalette()
{
    CAutoLock lock(&m_WindowLock);
    if (!m_hPalette || !m_hdc)
        return S_OK;
    // By default nothing is selected here. The window thread does the work when the posted message
    // reaches OnPaletteChange.
    if (!m_bNoRealize) {
        // Palettes are realised on the window's own thread.
        PostMessageA(m_hwnd, m_RealizePalette, 0, 0);
        return S_OK;
    }
    // With realisation turned off through SetRealize, the palette is only selected into the DCs
    // and never realised.
    SelectPalette(m_hdc, m_hPalette, m_bBackground);
    if (m_MemoryDC)
        SelectPalette(m_MemoryDC, m_hPalette, m_bBackground);
    return S_OK;
}

void CBaseWindow::UnsetPalette()
{
    CAutoLock lock(&m_WindowLock);
    CAutoLock plock(&m_PaletteLock);
    if (!m_hPalette)
        return;
    // The stock palette is selected as a background palette, so it never claims foreground
    // colours.
    HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    if (m_hdc)
        SelectPalette(m_hdc, stock, TRUE);
    if (m_MemoryDC)
        SelectPalette(m_MemoryDC, stock, TRUE);
    m_hPalette = nullptr;
}

HRESULT CBaseWindow::RealisePalette(BOOL bForceBackground)
{
    if (!m_hdc || !m_hPalette)
        return S_OK;
    // A forced background selection lets the window realise without taking colours from the
    // foreground application.
    SelectPalette(m_hdc, m_hPalette, bForceBackground || m_bBackground);
    if (m_MemoryDC)
        SelectPalette(m_MemoryDC, m_hPalette, bForceBackground || m_bBackground);
    // Only the window DC is realised; the memory DC just shares the selection so its bitmaps map
    // to the same entries.
    RealizePalette(m_hdc);
    return S_OK;
}

HRESULT CBaseWindow::OnPaletteChange()
{
    if (!m_hwnd || !m_hPalette)
        return S_OK;
    // m_bRealizing stays set only for the duration of the realisation call.
    m_bRealizing = TRUE;
    RealisePalette();
    m_bRealizing = FALSE;
    // Invalidating without erasing makes the window repaint with the new colour mapping.
    PaintWindow(FALSE);
    return S_OK;
}

BOOL CBaseWindow::OnSize(LONG Width, LONG Height)
{
    m_Width = Width;
    m_Height = Height;
    return TRUE;
}

BOOL CBaseWindow::OnClose()
{
    // A filter's window hides; the filter destroys it when it goes.
    ShowWindow(m_hwnd, SW_HIDE);
    // Because WM_CLOSE returns 0 without DefWindowProcA, the window is only hidden, never
    // destroyed, by a user close.
    return TRUE;
}

LRESULT CBaseWindow::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Registered message numbers are not constants, so they are tested here before the switch.
    if (uMsg == m_ShowStageMessage) {
        // Only a top-level window is raised in the z-order; a child window is left where it is.
        if (!GetParent(hwnd))
            SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (wParam)
            SetForegroundWindow(hwnd);
        return 1;
    }
    if (uMsg == m_ShowStageTop) {
        // A nonzero wParam makes the window topmost and zero takes that away; SWP_SHOWWINDOW also
        // shows it in both cases.
        HWND after = wParam ? HWND_TOPMOST : HWND_NOTOPMOST;
        SetWindowPos(hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        return 1;
    }
    if (uMsg == m_RealizePalette) {
        OnPaletteChange();
        return 1;
    }
    switch (uMsg) {
    case WM_SIZE:
        // The low and high words of lParam are the new client width and height.
        OnSize(static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam)));
        return 0;
    case WM_CLOSE:
        OnClose();
        // Returning 0 here keeps DefWindowProcA from destroying the window.
        return 0;
    case WM_PALETTECHANGED:
        // Skips the change this window caused itself, which would otherwise realise it again in a
        // loop.
        if (reinterpret_cast<HWND>(wParam) != hwnd)
            OnPaletteChange();
        return 0;
    case WM_QUERYNEWPALETTE:
        OnPaletteChange();
        // Answers 1 only when there is a palette, telling the system that this window realised
        // colours.
        return m_hPalette ? 1 : 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}
