// A timer component: OnTimer every Interval milliseconds while enabled.
// Setting the interval re-arms it. Tests fire it at once with Trigger.
#pragma once
#include <windows.h>

#include "platform/forms/Component.h"
#include "platform/forms/FormTypes.h"

class CTimer : public CComponent {
public:
    explicit CTimer(CComponent *owner);
    ~CTimer() override;

    void SetInterval(UINT ms);
    UINT Interval() const { return m_interval; }
    void SetEnabled(bool enabled);
    bool Enabled() const { return m_enabled; }
    TNotifyEvent OnTimer;

    // Runs the handler now, as an elapsed interval would (test hook).
    void Trigger();

private:
    static LRESULT CALLBACK TimerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static HWND TimerWindow();
    void Arm();

    UINT m_interval = 1000;
    bool m_enabled = true;
    bool m_armed = false;
};
