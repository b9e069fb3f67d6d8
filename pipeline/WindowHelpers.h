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

class CAnsweringAutoLock {
public:
    explicit CAnsweringAutoLock(CCritSec *lock) : m_pLock(lock) { LockAnsweringSentMessages(lock); }
    ~CAnsweringAutoLock() { m_pLock->Unlock(); }
    CAnsweringAutoLock(const CAnsweringAutoLock &) = delete;
    CAnsweringAutoLock &operator=(const CAnsweringAutoLock &) = delete;

private:
    CCritSec *m_pLock;
};
