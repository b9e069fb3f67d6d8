/*
 * Runs a pin's worker thread through a command protocol. Active creates the thread and sends
 * CMD_INIT, which the worker answers only after OnThreadCreate. It then sends CMD_PAUSE, which
 * starts DoBufferProcessingLoop. Inactive decommits the allocator, sends stop and exit, and closes
 * the thread. The loop pulls a buffer, calls FillBuffer and delivers the sample, leaving stop and
 * exit pending so that ThreadProc answers them.
 */
#include "mux/PushSourceStream.h"

CPushSourceStream::CPushSourceStream(HRESULT *phr, CBaseFilter *pFilter, CCritSec *pLock, LPCWSTR pName)
    : CAMThread(phr), CBaseOutputPin(TEXT("CPushSourceStream"), pFilter, pLock, phr, pName), m_pOwner(pFilter)
{
}

CPushSourceStream::~CPushSourceStream()
{
    // A pin destroyed while its worker lives (a filter released without Stop)
    // still ends it before the members it uses go.
    if (ThreadExists()) {
        Send(CMD_STOP);
        Send(CMD_EXIT);
        Close();
    }
}

HRESULT CPushSourceStream::Active()
{
    CAutoLock lock(m_pLock);
    // An already active filter makes this a no-op answering S_FALSE, and an unconnected pin starts
    // no worker.
    if (m_pOwner->IsActive())
        return S_FALSE;
    if (!IsConnected())
        return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    // A failed thread creation decommits the allocator again, so no committed buffers stay behind.
    if (!Create()) {
        CBaseOutputPin::Inactive();
        return E_FAIL;
    }
    hr = Send(CMD_INIT);
    if (FAILED(hr)) {
        // The worker ended after its failed start: no thread stays behind
        // and the buffers go back.
        Close();
        CBaseOutputPin::Inactive();
        return hr;
    }
    // ThreadProc enters the buffer loop on CMD_PAUSE, so frames flow from pause, not only from
    // run.
    return Send(CMD_PAUSE);
}

HRESULT CPushSourceStream::Inactive()
{
    CAutoLock lock(m_pLock);
    if (IsConnected()) {
        // Decommit first: a worker waiting for a buffer wakes up and sees the
        // stop request.
        HRESULT hr = CBaseOutputPin::Inactive();
        if (FAILED(hr))
            return hr;
    }
    // A worker that ended after a failed OnThreadCreate has cleared m_bWorkerRunning and is only
    // closed.
    if (ThreadExists() && IsWorkerRunning()) {
        HRESULT hr = Send(CMD_STOP);
        if (FAILED(hr)) {
            Close();
            return hr;
        }
        hr = Send(CMD_EXIT);
        if (FAILED(hr)) {
            Close();
            return hr;
        }
    }
    Close();
    return S_OK;
}

DWORD CPushSourceStream::ThreadProc()
{
    InterlockedExchange(&m_bWorkerRunning, 1);
    DWORD cmd;
    // Every request before CMD_INIT is refused, so nothing is filled before OnThreadCreate has
    // run.
    while ((cmd = GetRequest()) != CMD_INIT)
        Reply(static_cast<DWORD>(E_UNEXPECTED));

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        InterlockedExchange(&m_bWorkerRunning, 0);
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);

    for (;;) {
        cmd = GetRequest();
        switch (cmd) {
        case CMD_EXIT:
            // The reply precedes OnThreadDestroy; the caller's Close then waits for the thread to
            // end.
            Reply(S_OK);
            hr = OnThreadDestroy();
            InterlockedExchange(&m_bWorkerRunning, 0);
            return SUCCEEDED(hr) ? 0 : 1;
        case CMD_PAUSE:
        case CMD_RUN:
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(S_OK);
            // After a stop the worker idles in GetRequest until pause, run or exit arrives.
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    }
}

HRESULT CPushSourceStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    for (;;) {
        DWORD req = 0;
        if (CheckRequest(&req)) {
            // CheckRequest only looks at the request. Pause and run are taken and answered here,
            // and the loop continues.
            if (req == CMD_PAUSE || req == CMD_RUN) {
                GetRequest();
                Reply(S_OK);
                continue;
            }
            if (req == CMD_STOP || req == CMD_EXIT)
                return S_FALSE;  // left pending for ThreadProc
            GetRequest();
            Reply(static_cast<DWORD>(E_UNEXPECTED));
            continue;
        }
        IMediaSample *sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr) || !sample) {
            // Decommitted under us: the request that follows ends the loop.
            WaitForSingleObject(GetRequestHandle(), INFINITE);
            continue;
        }
        hr = FillBuffer(sample);
        // Any value other than S_OK or S_FALSE ends the stream and raises EC_ERRORABORT carrying
        // that value.
        if (hr == S_OK) {
            Deliver(sample);
            sample->Release();
        } else if (hr == S_FALSE) {
            sample->Release();
            DeliverEndOfStream();
            return S_OK;
        } else {
            sample->Release();
            DeliverEndOfStream();
            m_pOwner->NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
    }
}
