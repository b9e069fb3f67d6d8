/*
 * Drives every CTimer through one hidden message-only window. Each timer's own address is its
 * Win32 timer id, so WM_TIMER carries the object pointer back to the window procedure. The
 * constructor and both setters go through Arm, which kills any running system timer before setting
 * a new one. A set of live timers lets the procedure drop messages meant for timers already
 * destroyed.
 */
#include "platform/forms/Timer.h"

#include <set>

#include "platform/forms/Application.h"

namespace {
// Timers alive; a WM_TIMER that arrives after its timer was freed is dropped.
std::set<CTimer *> &LiveTimers()
{
    static std::set<CTimer *> timers;
    return timers;
}
}  // namespace

CTimer::CTimer(CComponent *owner) : CComponent(owner)
{
    LiveTimers().insert(this);
    Arm();
}

CTimer::~CTimer()
{
    LiveTimers().erase(this);
    if (m_armed)
        KillTimer(TimerWindow(), reinterpret_cast<UINT_PTR>(this));
}

HWND CTimer::TimerWindow()
{
    static HWND window = [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &CTimer::TimerWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "JovFormsTimer";
        RegisterClassExA(&wc);
        return CreateWindowExA(0, "JovFormsTimer", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }();
    return window;
}

LRESULT CALLBACK CTimer::TimerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TIMER) {
        auto *timer = reinterpret_cast<CTimer *>(wp);
        // A WM_TIMER queued before its timer was destroyed carries a dangling address, so only
        // registered timers are touched.
        if (LiveTimers().count(timer)) {
            try {
                timer->Trigger();
            } catch (const std::exception &e) {
                Application().HandleException(timer, e.what());
            } catch (...) {
                Application().HandleException(timer, "Unknown error");
            }
        }
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void CTimer::Arm()
{
    HWND w = TimerWindow();
    UINT_PTR id = reinterpret_cast<UINT_PTR>(this);
    if (m_armed) {
        KillTimer(w, id);
        m_armed = false;
    }
    // An interval of zero, or a SetTimer that fails, leaves the timer disarmed.
    if (m_enabled && m_interval > 0)
        m_armed = SetTimer(w, id, m_interval, nullptr) != 0;
}

void CTimer::SetInterval(UINT ms)
{
    m_interval = ms;
    Arm();
}

void CTimer::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    Arm();
}

void CTimer::Trigger()
{
    if (OnTimer)
        OnTimer(this);
}
