// The I/O engine of the asynchronous file source: queues read requests and
// completes them, straight into the callers' buffers, on one worker thread.
#pragma once
#include "filters/asyncsource/OrvAsyncStream.h"
#include <list>

class COrvAsyncIo;

// One read request.
struct OrvAsyncRequest {
    COrvAsyncIo *pIo = nullptr;
    COrvAsyncStream *pStream = nullptr;
    LONGLONG llPos = 0;
    BOOL bAligned = FALSE;
    LONG lLength = 0;  // asked; after completion, read
    BYTE *pBuffer = nullptr;
    LPVOID pContext = nullptr;  // the media sample of an asynchronous request
    DWORD_PTR dwUser = 0;
    HRESULT hr = VFW_E_TIMEOUT;  // until completed

    // Reads on the calling thread and keeps the result.
    HRESULT Complete();
};

class COrvAsyncIo {
public:
    explicit COrvAsyncIo(COrvAsyncStream *pStream);
    ~COrvAsyncIo();
    COrvAsyncIo(const COrvAsyncIo &) = delete;
    COrvAsyncIo &operator=(const COrvAsyncIo &) = delete;

    // Queues a read; with bAligned, position, length and buffer must be aligned.
    HRESULT Request(LONGLONG llPos, LONG lLength, BOOL bAligned, BYTE *pBuffer, LPVOID pContext,
                    DWORD_PTR dwUser);
    // Collects one completed request, waiting up to dwTimeout ms.
    HRESULT WaitForNext(DWORD dwTimeout, LPVOID *ppContext, DWORD_PTR *pdwUser, LONG *pcbActual);
    // Reads on the calling thread.
    HRESULT SyncReadAligned(LONGLONG llPos, LONG lLength, BYTE *pBuffer, LONG *pcbActual, LPVOID pvContext);
    HRESULT SyncRead(LONGLONG llPos, LONG lLength, BYTE *pBuffer);
    HRESULT Length(LONGLONG *pllTotal, LONGLONG *pllAvailable);
    LONG Alignment();
    bool IsAligned(LONGLONG l);
    // Cancels queued requests (they come back from WaitForNext with
    // VFW_E_TIMEOUT), waits for those being read, and refuses new ones until
    // EndFlush.
    HRESULT BeginFlush();
    HRESULT EndFlush();
    // Between BeginFlush taking the queue and EndFlush.
    bool IsFlushing();

    COrvAsyncStream *Stream() const { return m_pStream; }

private:
    // Builds a request on the spot and reads it on the calling thread.
    HRESULT CompleteHere(LONGLONG llPos, LONG lLength, BOOL bAligned, BYTE *pBuffer, LPVOID pvContext,
                         LONG *pcbActual);
    HRESULT PutWorkItem(OrvAsyncRequest *pRequest);
    OrvAsyncRequest *GetWorkItem();
    OrvAsyncRequest *GetDoneItem();
    void PutDoneItem(OrvAsyncRequest *pRequest);
    HRESULT StartThread();
    void ProcessRequests();
    static DWORD WINAPI InitialThreadProc(LPVOID pv);
    DWORD ThreadProc();

    COrvAsyncStream *m_pStream;
    CCritSec m_csLists;  // guards everything below
    bool m_bFlushing = false;
    std::list<OrvAsyncRequest *> m_listWork;
    std::list<OrvAsyncRequest *> m_listDone;
    HANDLE m_evWork = nullptr;  // manual: work list not empty
    HANDLE m_evDone = nullptr;  // manual: a completed request may be collected
    LONG m_cItemsOut = 0;
    bool m_bWaiting = false;
    HANDLE m_evAllDone = nullptr;  // auto: the last item out finished during a flush
    HANDLE m_evStop = nullptr;     // manual: ends the worker
    HANDLE m_hThread = nullptr;
};
