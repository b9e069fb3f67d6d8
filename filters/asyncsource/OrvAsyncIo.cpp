/*
 * Queues read requests against a COrvAsyncStream and completes them on one worker thread, which is
 * started by the first request that gets queued. Each request moves from the work list to the done
 * list, and WaitForNext collects done requests one at a time, oldest first. The lock m_csLists
 * guards both lists, the flushing flag and the count of requests being read. Events signal queued
 * work (m_evWork), a result to collect (m_evDone), the last in-flight read ending during a flush
 * (m_evAllDone) and shutdown (m_evStop). BeginFlush hands queued requests back unread and waits
 * for reads in progress; EndFlush must follow before Request accepts work again.
 */
#include "filters/asyncsource/OrvAsyncIo.h"
#include <new>

// SetPointer and Read run between the stream's Lock and Unlock, because Read starts at the
// position SetPointer leaves.
HRESULT OrvAsyncRequest::Complete()
{
    pStream->Lock();
    hr = pStream->SetPointer(llPos);
    if (hr == S_OK) {
        DWORD got = 0;
        hr = pStream->Read(pBuffer, static_cast<DWORD>(lLength), bAligned, &got);
        // OLE_S_FIRST counts as success but marks the sample as a discontinuity; pContext is null
        // for SyncRead, so the flag is set only when a sample was passed.
        if (hr == OLE_S_FIRST) {
            if (pContext)
                static_cast<IMediaSample *>(pContext)->SetDiscontinuity(TRUE);
            hr = S_OK;
        }
        // A short read keeps the count actually read and turns the result into S_FALSE: asking
        // 4096 bytes and getting 1000 leaves lLength at 1000. WaitForNext then decides whether the
        // stream simply ended there.
        if (SUCCEEDED(hr) && static_cast<LONG>(got) != lLength) {
            lLength = static_cast<LONG>(got);
            hr = S_FALSE;
        }
    } else if (SUCCEEDED(hr)) {
        lLength = 0;  // nothing was read at a position outside the stream
    }
    pStream->Unlock();
    return hr;
}

// m_evAllDone is auto-reset so each signal releases one wait in BeginFlush; the other events are
// manual and stay set until reset.
COrvAsyncIo::COrvAsyncIo(COrvAsyncStream *pStream)
    : m_pStream(pStream), m_evWork(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_evDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_evAllDone(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_evStop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

COrvAsyncIo::~COrvAsyncIo()
{
    // Flushing first sends queued requests to the done list and waits out any read in progress, so
    // the worker is idle when it is told to stop.
    BeginFlush();
    if (m_hThread) {
        SetEvent(m_evStop);
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    // Requests that nobody collected with WaitForNext are still owned here.
    for (OrvAsyncRequest *p : m_listDone)
        delete p;
    m_listDone.clear();
    for (HANDLE h : {m_evWork, m_evDone, m_evAllDone, m_evStop})
        if (h)
            CloseHandle(h);
}

LONG COrvAsyncIo::Alignment()
{
    // Falls back to 1 when there is no stream or it reports 0, so IsAligned never takes a
    // remainder by zero.
    DWORD a = m_pStream ? m_pStream->Alignment() : 1;
    return a ? static_cast<LONG>(a) : 1;
}

bool COrvAsyncIo::IsAligned(LONGLONG l) { return (l % Alignment()) == 0; }

HRESULT COrvAsyncIo::Request(LONGLONG llPos, LONG lLength, BOOL bAligned, BYTE *pBuffer, LPVOID pContext,
                             DWORD_PTR dwUser)
{
    // A zero length with a null buffer is accepted. With bAligned and alignment 512, position 1024
    // and length 512 pass, but position 100 returns VFW_E_BADALIGN.
    if (llPos < 0 || lLength < 0 || (lLength > 0 && !pBuffer))
        return E_INVALIDARG;
    if (bAligned && (!IsAligned(llPos) || !IsAligned(lLength) ||
                     !IsAligned(static_cast<LONGLONG>(reinterpret_cast<DWORD_PTR>(pBuffer)))))
        return VFW_E_BADALIGN;
    OrvAsyncRequest *pRequest = new (std::nothrow) OrvAsyncRequest;
    if (!pRequest)
        return E_OUTOFMEMORY;
    pRequest->pIo = this;
    pRequest->pStream = m_pStream;
    pRequest->llPos = llPos;
    pRequest->bAligned = bAligned;
    pRequest->lLength = lLength;
    pRequest->pBuffer = pBuffer;
    pRequest->pContext = pContext;
    pRequest->dwUser = dwUser;
    HRESULT hr = PutWorkItem(pRequest);
    // A request that was not queued (flushing, out of memory, no thread) is freed here; a queued
    // one belongs to the lists until WaitForNext deletes it.
    if (FAILED(hr))
        delete pRequest;
    return hr;
}

HRESULT COrvAsyncIo::PutWorkItem(OrvAsyncRequest *pRequest)
{
    CAutoLock lock(&m_csLists);
    if (m_bFlushing)
        return VFW_E_WRONG_STATE;
    try {
        m_listWork.push_back(pRequest);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // The event is set before the thread starts, so a newly created worker finds work at once.
    SetEvent(m_evWork);
    HRESULT hr = StartThread();
    // Only this request, the last one pushed, is taken back; the event stays set if earlier
    // requests are still queued.
    if (FAILED(hr)) {
        m_listWork.pop_back();
        if (m_listWork.empty())
            ResetEvent(m_evWork);
    }
    return hr;
}

HRESULT COrvAsyncIo::StartThread()
{
    if (m_hThread)
        return S_OK;
    // Cleared before creating the worker so its first wait cannot see a stale stop.
    ResetEvent(m_evStop);
    DWORD id = 0;
    m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
    if (!m_hThread)
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

DWORD WINAPI COrvAsyncIo::InitialThreadProc(LPVOID pv)
{
    return static_cast<COrvAsyncIo *>(pv)->ThreadProc();
}

DWORD COrvAsyncIo::ThreadProc()
{
    // Stop comes first: when both events are set, WaitForMultipleObjects reports the lowest index,
    // so stop wins over pending work.
    HANDLE events[2] = {m_evStop, m_evWork};
    for (;;) {
        DWORD rc = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (rc == WAIT_OBJECT_0 + 1)
            ProcessRequests();
        else
            return 0;  // stop, or a wait that can no longer work
    }
}

OrvAsyncRequest *COrvAsyncIo::GetWorkItem()
{
    CAutoLock lock(&m_csLists);
    if (m_listWork.empty())
        return nullptr;
    OrvAsyncRequest *p = m_listWork.front();
    m_listWork.pop_front();
    if (m_listWork.empty())
        ResetEvent(m_evWork);
    // The request leaves the work list and joins the count under one lock, so BeginFlush always
    // sees it in one place or the other.
    ++m_cItemsOut;
    return p;
}

void COrvAsyncIo::PutDoneItem(OrvAsyncRequest *pRequest)
{
    // Called with the list lock held.
    m_listDone.push_back(pRequest);
    SetEvent(m_evDone);
}

void COrvAsyncIo::ProcessRequests()
{
    while (OrvAsyncRequest *p = GetWorkItem()) {
        // The read runs without the list lock, so Request and WaitForNext are not blocked while
        // data is read.
        p->hr = p->Complete();
        CAutoLock lock(&m_csLists);
        PutDoneItem(p);
        // Only a flush that is waiting gets the signal, and only when the last request in progress
        // has finished.
        if (--m_cItemsOut == 0 && m_bWaiting)
            SetEvent(m_evAllDone);
    }
}

OrvAsyncRequest *COrvAsyncIo::GetDoneItem()
{
    // Called with the list lock held.
    if (m_listDone.empty())
        return nullptr;
    OrvAsyncRequest *p = m_listDone.front();
    m_listDone.pop_front();
    // While a flush runs with nobody waiting for items out, keep the event set
    // so every caller wakes and learns of the flush.
    if (m_listDone.empty() && (!m_bFlushing || m_bWaiting))
        ResetEvent(m_evDone);
    return p;
}

HRESULT COrvAsyncIo::WaitForNext(DWORD dwTimeout, LPVOID *ppContext, DWORD_PTR *pdwUser, LONG *pcbActual)
{
    // Outputs are cleared first, so a timeout or a flush leaves them zero or null.
    if (ppContext)
        *ppContext = nullptr;
    if (pdwUser)
        *pdwUser = 0;
    if (pcbActual)
        *pcbActual = 0;
    OrvAsyncRequest *p = nullptr;
    // The loop is needed because m_evDone is manual-reset: another caller may have taken the item,
    // leaving the event set over an empty list.
    for (;;) {
        // A failed wait is reported as a timeout too.
        if (WaitForSingleObject(m_evDone, dwTimeout) != WAIT_OBJECT_0)
            return VFW_E_TIMEOUT;
        CAutoLock lock(&m_csLists);
        p = GetDoneItem();
        if (p)
            break;
        // A flush that no longer waits for reads, with nothing left to collect, tells the caller
        // to stop waiting.
        if (m_bFlushing && !m_bWaiting)
            return VFW_E_WRONG_STATE;
    }
    if (ppContext)
        *ppContext = p->pContext;
    if (pdwUser)
        *pdwUser = p->dwUser;
    if (pcbActual)
        *pcbActual = p->lLength;
    HRESULT hr = p->hr;
    if (hr == S_FALSE) {
        // Short only because the stream ended there: a complete read.
        LONGLONG total = 0, available = 0;
        Length(&total, &available);
        // With a total of 10000, a read at 8192 asking 2048 that gets 1808 ends exactly at 10000
        // and becomes S_OK; a short read ending anywhere else becomes E_FAIL.
        hr = (p->llPos + p->lLength == total) ? S_OK : E_FAIL;
    }
    delete p;
    return hr;
}

HRESULT COrvAsyncIo::CompleteHere(LONGLONG llPos, LONG lLength, BOOL bAligned, BYTE *pBuffer,
                                  LPVOID pvContext, LONG *pcbActual)
{
    // The request lives on the stack and never enters the lists, so it is not refused during a
    // flush and leaves dwUser at 0.
    OrvAsyncRequest request;
    request.pIo = this;
    request.pStream = m_pStream;
    request.llPos = llPos;
    request.bAligned = bAligned;
    request.lLength = lLength;
    request.pBuffer = pBuffer;
    request.pContext = pvContext;
    HRESULT hr = request.Complete();
    if (pcbActual)
        *pcbActual = request.lLength;
    return hr;
}

HRESULT COrvAsyncIo::SyncReadAligned(LONGLONG llPos, LONG lLength, BYTE *pBuffer, LONG *pcbActual,
                                     LPVOID pvContext)
{
    // Zeroed first, so a rejected call reports no bytes.
    if (pcbActual)
        *pcbActual = 0;
    if (llPos < 0 || lLength < 0 || (lLength > 0 && !pBuffer))
        return E_INVALIDARG;
    if (!IsAligned(llPos) || !IsAligned(lLength) ||
        !IsAligned(static_cast<LONGLONG>(reinterpret_cast<DWORD_PTR>(pBuffer))))
        return VFW_E_BADALIGN;
    return CompleteHere(llPos, lLength, TRUE, pBuffer, pvContext, pcbActual);
}

HRESULT COrvAsyncIo::SyncRead(LONGLONG llPos, LONG lLength, BYTE *pBuffer)
{
    // Aligned input takes the checked aligned path; otherwise the stream is asked for an unaligned
    // read. A short read here keeps its S_FALSE.
    if (IsAligned(llPos) && IsAligned(lLength) &&
        IsAligned(static_cast<LONGLONG>(reinterpret_cast<DWORD_PTR>(pBuffer)))) {
        LONG actual = 0;
        return SyncReadAligned(llPos, lLength, pBuffer, &actual, nullptr);
    }
    if (llPos < 0 || lLength < 0 || (lLength > 0 && !pBuffer))
        return E_INVALIDARG;
    return CompleteHere(llPos, lLength, FALSE, pBuffer, nullptr, nullptr);
}

HRESULT COrvAsyncIo::Length(LONGLONG *pllTotal, LONGLONG *pllAvailable)
{
    LONGLONG available = 0;
    // Without a stream, both lengths are 0 and the call still succeeds.
    LONGLONG total = m_pStream ? m_pStream->Size(&available) : 0;
    if (pllTotal)
        *pllTotal = total;
    if (pllAvailable)
        *pllAvailable = available;
    return S_OK;
}

bool COrvAsyncIo::IsFlushing()
{
    CAutoLock lock(&m_csLists);
    return m_bFlushing;
}

HRESULT COrvAsyncIo::BeginFlush()
{
    {
        CAutoLock lock(&m_csLists);
        m_bFlushing = true;
        while (!m_listWork.empty()) {
            // Queued requests are returned unread and still carry their initial result.
            PutDoneItem(m_listWork.front());  // keeps VFW_E_TIMEOUT as its result
            m_listWork.pop_front();
        }
        ResetEvent(m_evWork);
        // m_bWaiting asks ProcessRequests to signal m_evAllDone when the last request in progress
        // finishes.
        if (m_cItemsOut > 0)
            m_bWaiting = true;
    }
    for (;;) {
        {
            CAutoLock lock(&m_csLists);
            // The count is checked again under the lock before each wait, so a read that finished
            // before the wait began does not leave the flush hanging.
            if (m_cItemsOut == 0) {
                m_bWaiting = false;
                break;
            }
        }
        WaitForSingleObject(m_evAllDone, INFINITE);
    }
    // Wake every WaitForNext caller.
    SetEvent(m_evDone);
    return S_OK;
}

HRESULT COrvAsyncIo::EndFlush()
{
    CAutoLock lock(&m_csLists);
    // m_evDone is set again only if results are still waiting to be collected.
    m_bFlushing = false;
    if (m_listDone.empty())
        ResetEvent(m_evDone);
    else
        SetEvent(m_evDone);
    return S_OK;
}
