// Window helpers: whether a window can be presented to, the OpenGL stereo
// pixel-format probe, and answering messages sent to this thread's windows
// while it waits for a lock another thread may hold.
#pragma once
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <cstddef>
#include "platform/dshowbase/streams.h"

bool CanPresentToWindow(HWND window);

// Sets a double-buffered stereo OpenGL pixel format on the context and reports
// which of the two the driver granted; true when either was.
bool ProbeStereoPixelFormat(HDC dc, bool enable, bool *stereoGranted, bool *doubleBufferGranted);
bool ProbeWindowStereoPixelFormat(HWND window, bool enable, bool *stereoGranted, bool *doubleBufferGranted);

// Waits up to ms for a message sent to a window of this thread and answers
// every one that came. A thread that owns windows calls this while it waits
// for a thread that may be sending to those windows.
void AnswerSentMessages(DWORD ms);
// Takes the lock, answering sent messages while another thread holds it.
void LockAnsweringSentMessages(CCritSec *lock);

// A lock that a thread looping over it (the draw loop: a late draw starts as
// the last ends) shares with callers who take it answering sent messages. A
// caller polls for it, and the looping thread leaves it free only for the
// instant between two passes, so on a busy machine a caller could wait for
// seconds, or tens of them, for a setting to reach the renderer. So a caller
// goes first: while one waits for the lock, the looping thread waits for
// NoCallerWaiting (between passes, holding no lock, and for a bounded time)
// until it has had it.
class CCallerFirstLock : public CCritSec {
public:
    CCallerFirstLock();
    ~CCallerFirstLock();
    CCallerFirstLock(const CCallerFirstLock &) = delete;
    CCallerFirstLock &operator=(const CCallerFirstLock &) = delete;
    // Takes the lock as LockAnsweringSentMessages does, ahead of the loop.
    void LockForCaller();
    // Set while no caller waits for the lock; the looping thread waits for it
    // (with its quit event) before a pass.
    HANDLE NoCallerWaiting() const { return m_hNoCallerWaiting; }

private:
    CCritSec m_csCount;
    LONG m_nWaiting = 0;
    HANDLE m_hNoCallerWaiting;
};

class CAnsweringAutoLock {
public:
    explicit CAnsweringAutoLock(CCritSec *lock) : m_pLock(lock) { LockAnsweringSentMessages(lock); }
    explicit CAnsweringAutoLock(CCallerFirstLock *lock) : m_pLock(lock) { lock->LockForCaller(); }
    ~CAnsweringAutoLock() { m_pLock->Unlock(); }
    CAnsweringAutoLock(const CAnsweringAutoLock &) = delete;
    CAnsweringAutoLock &operator=(const CAnsweringAutoLock &) = delete;

private:
    CCritSec *m_pLock;
};
