// The renderer's own video window with IVideoWindow: every property works at
// any time (no connection needed), the window moves on its own thread through
// a registered message, and full screen is done by restyling the window (the
// derived video window handles the show-stage-top message that does it).
#pragma once
#include "platform/dshowbase/streams.h"

class CJovControlWindow : public CBaseVideoWindow, public CBaseWindow {
public:
    CJovControlWindow(CBaseFilter *pFilter, CCritSec *pInterfaceLock, LPCTSTR pName, LPUNKNOWN pUnk,
                      HRESULT *phr);

    void SetControlWindowPin(CBasePin *pPin) { m_pPin = pPin; }
    bool IsFullScreen() const { return m_bFullScreen != 0; }
    bool IsAutoShow() const { return m_bAutoShow != 0; }
    bool IsCursorHiddenFlag() const { return m_bCursorHidden != 0; }
    UINT WindowPositionMessage() const { return m_WindowPositionMessage; }

    // IVideoWindow
    STDMETHODIMP put_Caption(BSTR strCaption) override;
    STDMETHODIMP get_Caption(BSTR *strCaption) override;
    STDMETHODIMP put_WindowStyle(long WindowStyle) override;
    STDMETHODIMP get_WindowStyle(long *WindowStyle) override;
    STDMETHODIMP put_WindowStyleEx(long WindowStyleEx) override;
    STDMETHODIMP get_WindowStyleEx(long *WindowStyleEx) override;
    STDMETHODIMP put_AutoShow(long AutoShow) override;
    STDMETHODIMP get_AutoShow(long *AutoShow) override;
    STDMETHODIMP put_WindowState(long WindowState) override;
    STDMETHODIMP get_WindowState(long *WindowState) override;
    STDMETHODIMP put_BackgroundPalette(long BackgroundPalette) override;
    STDMETHODIMP get_BackgroundPalette(long *pBackgroundPalette) override;
    STDMETHODIMP put_Visible(long Visible) override;
    STDMETHODIMP get_Visible(long *pVisible) override;
    STDMETHODIMP put_Left(long Left) override;
    STDMETHODIMP get_Left(long *pLeft) override;
    STDMETHODIMP put_Width(long Width) override;
    STDMETHODIMP get_Width(long *pWidth) override;
    STDMETHODIMP put_Top(long Top) override;
    STDMETHODIMP get_Top(long *pTop) override;
    STDMETHODIMP put_Height(long Height) override;
    STDMETHODIMP get_Height(long *pHeight) override;
    STDMETHODIMP put_Owner(OAHWND Owner) override;
    STDMETHODIMP get_Owner(OAHWND *Owner) override;
    STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
    STDMETHODIMP get_MessageDrain(OAHWND *Drain) override;
    STDMETHODIMP get_BorderColor(long *Color) override;
    STDMETHODIMP put_BorderColor(long Color) override;
    STDMETHODIMP get_FullScreenMode(long *FullScreenMode) override;
    STDMETHODIMP put_FullScreenMode(long FullScreenMode) override;
    STDMETHODIMP SetWindowForeground(long Focus) override;
    STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, long uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
    STDMETHODIMP SetWindowPosition(long Left, long Top, long Width, long Height) override;
    STDMETHODIMP GetWindowPosition(long *pLeft, long *pTop, long *pWidth, long *pHeight) override;
    STDMETHODIMP GetMinIdealImageSize(long *pWidth, long *pHeight) override;
    STDMETHODIMP GetMaxIdealImageSize(long *pWidth, long *pHeight) override;
    STDMETHODIMP GetRestorePosition(long *pLeft, long *pTop, long *pWidth, long *pHeight) override;
    STDMETHODIMP HideCursor(long HideCursor) override;
    STDMETHODIMP IsCursorHidden(long *CursorHidden) override;

    // CBaseWindow
    BOOL PossiblyEatMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    // Replaces one edge of the window rectangle, in the parent's client
    // coordinates for a child window.
    enum class Edge { Left, Top, Width, Height };
    HRESULT PutEdge(Edge edge, long value);
    // Moves the window to the pending position (ignored when it is empty).
    void ApplyPendingPosition();
    // The owner window moved while this one is visible.
    virtual void OnOwnerMoved() {}

    CBaseFilter *m_pFilter;
    CBasePin *m_pPin = nullptr;
    CCritSec *m_pInterfaceLock;
    COLORREF m_BorderColour = 0;
    LONG m_bAutoShow = 1;
    HWND m_hwndOwner = nullptr;
    HWND m_hwndDrain = nullptr;
    LONG m_bCursorHidden = 0;
    LONG m_bFullScreen = 0;
    // Leaving full screen was posted to the window's thread and has not run
    // yet: the window is still the full-screen one until then.
    volatile LONG m_bLeavePending = 0;
    RECT m_rcPending = {0, 0, 0, 0};
    UINT m_WindowPositionMessage = 0;
};
