// A hidden top-level window per control instance: broadcasts reach only
// top-level windows and the control's own window is a child of its host.
// It receives "the viewing preferences were saved" from other instances and
// the camera-sharing change from the multiplexer that owns the cameras, and
// sends the first after its own control saved.
#pragma once
#include <windows.h>

class CJovMediaPlayerXCtrl;

class CMessageReceiverWnd {
public:
    // Creates the window and registers both messages.
    explicit CMessageReceiverWnd(CJovMediaPlayerXCtrl *control);
    ~CMessageReceiverWnd();
    CMessageReceiverWnd(const CMessageReceiverWnd &) = delete;
    CMessageReceiverWnd &operator=(const CMessageReceiverWnd &) = delete;

    HWND GetHwnd() const { return m_hwnd; }
    void BroadcastPreferencesChanged();

    // Registered message names, the same for every instance of the control class.
    static const char *PreferencesMessageName();
    static const char *CameraSharingMessageName();

private:
    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnPreferencesChanged(WPARAM wp, LPARAM lp);
    LRESULT OnCameraSharingChange(WPARAM wp, LPARAM lp);
    void OnSharingChangePosted();

    CJovMediaPlayerXCtrl *m_control;  // not owned
    HWND m_hwnd = nullptr;
    UINT m_preferencesMessage = 0;
    UINT m_cameraSharingMessage = 0;
};
