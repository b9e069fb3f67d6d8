// A window owned by a filter object: class registration, creation, a DC
// kept for the window's life when asked, palette realisation and the
// registered messages used to move work onto the window's thread.
#pragma once
#include "platform/dshowbase/wxutil.h"

class CBaseWindow {
public:
    // bDoGetDC: take the window DC at creation and keep it until the window
    // goes; bPostToDestroy: destroy through a posted message (from any
    // thread, without waiting) instead of destroying at once.
    explicit CBaseWindow(BOOL bDoGetDC = TRUE, bool bPostToDestroy = false);
    virtual ~CBaseWindow();
    CBaseWindow(const CBaseWindow &) = delete;
    CBaseWindow &operator=(const CBaseWindow &) = delete;

    // Registers the class and creates the window on the calling thread.
    virtual HRESULT PrepareWindow();
    virtual HRESULT DoneWithWindow();
    virtual HRESULT ActivateWindow();
    virtual HRESULT InactivateWindow();
    virtual HRESULT InitialiseWindow(HWND hwnd);
    virtual HRESULT UninitialiseWindow();

    // The class name, with class, window and extended window styles.
    virtual LPTSTR GetClassWindowStyles(DWORD *pClassStyles, DWORD *pWindowStyles,
                                        DWORD *pWindowStylesEx) = 0;
    virtual LRESULT OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // TRUE when the message was handled elsewhere (a message drain).
    virtual BOOL PossiblyEatMessage(UINT, WPARAM, LPARAM) { return FALSE; }
    virtual BOOL OnSize(LONG Width, LONG Height);
    virtual BOOL OnClose();
    virtual RECT GetDefaultRect();
    virtual HRESULT OnPaletteChange();

    HRESULT DoShowWindow(LONG ShowCmd);
    void PaintWindow(BOOL bErase);
    void DoSetWindowForeground(BOOL bFocus);
    HRESULT PerformanceAlignWindow();
    HRESULT SetPalette(HPALETTE hPalette);
    HRESULT SetPalette();
    void UnsetPalette();
    HRESULT RealisePalette(BOOL bForceBackground = FALSE);
    void SetRealize(BOOL bRealize) { m_bNoRealize = !bRealize; }
    void LockPaletteLock() { m_PaletteLock.Lock(); }
    void UnlockPaletteLock() { m_PaletteLock.Unlock(); }

    HWND GetWindowHWND() const { return m_hwnd; }
    HDC GetWindowHDC() const { return m_hdc; }
    HDC GetMemoryHDC() const { return m_MemoryDC; }
    LONG GetWindowWidth() const { return m_Width; }
    LONG GetWindowHeight() const { return m_Height; }
    BOOL IsActivated() const { return m_bActivated; }
    // Both registered at construction.
    UINT ShowStageMessage() const { return m_ShowStageMessage; }
    UINT ShowStageTopMessage() const { return m_ShowStageTop; }
    UINT RealizePaletteMessage() const { return m_RealizePalette; }

protected:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    HDC GetDCForWindow();
    void ReleaseDCForWindow();

    HINSTANCE m_hInstance = nullptr;
    HWND m_hwnd = nullptr;
    HDC m_hdc = nullptr;
    LONG m_Width = 0;
    LONG m_Height = 0;
    BOOL m_bActivated = FALSE;
    LPTSTR m_pClassName = nullptr;
    DWORD m_ClassStyles = 0;
    DWORD m_WindowStyles = 0;
    DWORD m_WindowStylesEx = 0;
    UINT m_ShowStageMessage = 0;
    UINT m_ShowStageTop = 0;
    UINT m_RealizePalette = 0;
    UINT m_DestroyMessage = 0;
    HDC m_MemoryDC = nullptr;
    HPALETTE m_hPalette = nullptr;
    BYTE m_bNoRealize = FALSE;
    BYTE m_bBackground = FALSE;
    BYTE m_bRealizing = FALSE;
    CCritSec m_WindowLock;
    CCritSec m_PaletteLock;
    BOOL m_bDoGetDC;
    bool m_bDoPostToDestroy;
    DWORD m_dwThreadId = 0;
};
