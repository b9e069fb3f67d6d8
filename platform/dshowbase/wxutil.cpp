/*
 * Implements the event wrapper and a one-request-at-a-time worker thread. CallWorker sets the
 * manual-reset send event and waits for the worker's Reply, or for the thread to end. The worker
 * takes requests with GetRequest or CheckRequest. Each new thread joins the multithreaded COM
 * apartment while it runs.
 */
#include "platform/dshowbase/wxutil.h"
#include <objbase.h>

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT *phr)
{
    m_hEvent = CreateEventA(nullptr, fManualReset, FALSE, nullptr);
    if (!m_hEvent && phr)
        *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent()
{
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

CAMThread::CAMThread(HRESULT *phr)
{
    // The events are created as members before this body runs; a null handle on either one is
    // reported as E_OUTOFMEMORY.
    if (phr && (!static_cast<HANDLE>(m_EventSend) || !static_cast<HANDLE>(m_EventComplete)))
        *phr = E_OUTOFMEMORY;
}

CAMThread::~CAMThread() { Close(); }

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv)
{
    HRESULT hrCo = CoInitializeHelper();
    DWORD r = static_cast<CAMThread *>(pv)->ThreadProc();
    // S_FALSE also counts as success, and CoUninitialize must balance it as well.
    if (SUCCEEDED(hrCo))
        CoUninitialize();
    return r;
}

HRESULT CAMThread::CoInitializeHelper() { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

BOOL CAMThread::Create()
{
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists())
        return FALSE;
    // Clears a request left from a previous thread so the new worker does not pick it up.
    m_EventSend.Reset();
    DWORD id = 0;
    m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
    return m_hThread != nullptr;
}

DWORD CAMThread::CallWorker(DWORD dwParam)
{
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists())
        return static_cast<DWORD>(E_FAIL);
    m_dwParam = dwParam;
    m_EventSend.Set();
    // Waiting on the thread as well keeps a caller from hanging on a worker
    // that has already ended; a reply given just before ending still wins.
    HANDLE waits[2] = {m_EventComplete, m_hThread};
    DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (w == WAIT_OBJECT_0)
        return m_dwReturnVal;
    // The worker ended without replying, so the unclaimed request is withdrawn.
    m_EventSend.Reset();
    return static_cast<DWORD>(E_FAIL);
}

void CAMThread::Close()
{
    // The exchange lets only one caller wait on and close the handle; later callers find null and
    // return.
    HANDLE h = InterlockedExchangePointer(&m_hThread, nullptr);
    if (!h)
        return;
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}

DWORD CAMThread::GetRequest()
{
    m_EventSend.Wait();
    DWORD dw = m_dwParam;
    // The event is manual reset, so it stays signalled until the request is taken here.
    m_EventSend.Reset();
    return dw;
}

BOOL CAMThread::CheckRequest(DWORD *pParam)
{
    if (!m_EventSend.Check())
        return FALSE;
    if (pParam)
        *pParam = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD dw)
{
    m_dwReturnVal = dw;
    m_EventComplete.Set();
}
