/*
 * Probes a double-buffered stereo OpenGL pixel format and lets window-owning threads take locks
 * without deadlocking on messages sent to them. LockAnsweringSentMessages polls TryLock and,
 * between tries, answers only sent messages. CCallerFirstLock counts waiting callers under its own
 * lock. It resets NoCallerWaiting when the first caller starts waiting and sets it again when the
 * last one has the lock.
 */
#include "pipeline/WindowHelpers.h"
#include "pipeline/WarningBox.h"
#include "platform/com/ComPtr.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

bool CanPresentToWindow(HWND) { return true; }

bool ProbeStereoPixelFormat(HDC dc, bool enable, bool *stereoGranted, bool *doubleBufferGranted)
{
    // The outputs are cleared first, so every false return leaves both false.
    if (stereoGranted)
        *stereoGranted = false;
    if (doubleBufferGranted)
        *doubleBufferGranted = false;
    if (!enable || !dc)
        return false;
    PIXELFORMATDESCRIPTOR wanted = {};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DOUBLEBUFFER | PFD_STEREO | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    wanted.cDepthBits = 16;
    wanted.cStencilBits = 1;
    wanted.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc, &wanted);
    if (!format || !SetPixelFormat(dc, format, &wanted))
        return false;
    PIXELFORMATDESCRIPTOR set = {};
    const int current = GetPixelFormat(dc);
    // Reads back the format actually set, using the chosen index when GetPixelFormat returns 0.
    if (!DescribePixelFormat(dc, current ? current : format, sizeof set, &set))
        return false;
    // Shows a warning but keeps going when the granted format has no stencil bits.
    if (set.cStencilBits == 0)
        ShowErrorMessage("oh no");
    const bool stereo = (set.dwFlags & PFD_STEREO) != 0;
    const bool doubleBuffer = (set.dwFlags & PFD_DOUBLEBUFFER) != 0;
    if (stereoGranted)
        *stereoGranted = stereo;
    if (doubleBufferGranted)
        *doubleBufferGranted = doubleBuffer;
    return stereo || doubleBuffer;
}

bool ProbeWindowStereoPixelFormat(HWND window, bool enable, bool *stereoGranted, bool *doubleBufferGranted)
{
    if (stereoGranted)
        *stereoGranted = false;
    if (doubleBufferGranted)
        *doubleBufferGranted = false;
    // GetDC(null) would hand back the whole screen's context.
    if (!window)
        return false;
    HDC dc = GetDC(window);
    if (!dc)
        return false;
    const bool granted = ProbeStereoPixelFormat(dc, enable, stereoGranted, doubleBufferGranted);
    // Every successful GetDC is paired with this release.
    ReleaseDC(window, dc);
    return granted;
}

void AnswerSentMessages(DWORD ms)
{
    // Returns when a sent message arrives or after ms; the peek then dispatches only sent messages
    // and leaves posted ones queued.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_SENDMESSAGE);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

void LockAnsweringSentMessages(CCritSec *lock)
{
    // There is no timeout: it loops until the lock is taken, about one try per millisecond.
    while (!lock->TryLock())
        AnswerSentMessages(1);
}

CCallerFirstLock::CCallerFirstLock() : m_hNoCallerWaiting(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}

CCallerFirstLock::~CCallerFirstLock()
{
    if (m_hNoCallerWaiting)
        CloseHandle(m_hNoCallerWaiting);
}

void CCallerFirstLock::LockForCaller()
{
    // The fast path leaves the count and event untouched.
    if (TryLock())
        return;
    {
        CAutoLock count(&m_csCount);
        // Only the first waiter resets the event, which holds the looping thread back between
        // passes.
        if (m_nWaiting++ == 0 && m_hNoCallerWaiting)
            ResetEvent(m_hNoCallerWaiting);
    }
    // m_csCount is free here, so other callers can register while this one waits.
    LockAnsweringSentMessages(this);
    CAutoLock count(&m_csCount);
    // Only the last waiter to get the lock lets the looping thread resume.
    if (--m_nWaiting == 0 && m_hNoCallerWaiting)
        SetEvent(m_hNoCallerWaiting);
}
