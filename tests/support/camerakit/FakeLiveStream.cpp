/*
 * Runs the worker loop of a kit source pin. Each pass waits in WaitUntilDue for the next buffer's
 * time, asks the derived pin to fill a buffer, stamps it n x period to (n+1) x period and delivers
 * it. Waits end early on a worker request or on the filter's wake event, so state changes are seen
 * promptly. The loop ends on a device loss, on a fill failure (after end of stream and
 * EC_ERRORABORT), or when delivery is refused. The tick event receives the clock's advise.
 */
#include "FakeLiveStream.h"

CFakeLiveStream::CFakeLiveStream(LPCTSTR name, HRESULT *phr, CFakeLiveSource *filter, LPCWSTR pinName)
    : CSourceStream(name, phr, filter, pinName), m_live(filter)
{
    // An auto-reset event that the clock signals when a frame is due.
    m_tick = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (phr && SUCCEEDED(*phr) && !m_tick)
        *phr = E_OUTOFMEMORY;
}

CFakeLiveStream::~CFakeLiveStream()
{
    // The worker uses the tick event: it must be gone before the event is.
    if (ThreadExists()) {
        Exit();
        Close();
    }
    if (m_tick)
        CloseHandle(m_tick);
}

STDMETHODIMP CFakeLiveStream::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IKsPropertySet)
        return GetInterface(static_cast<IKsPropertySet *>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFakeLiveStream::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataSize,
                                  DWORD *returned)
{
    if (set != AMPROPSETID_Pin)
        return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    // A size-only query (data null, returned set) is allowed.
    if (!data && !returned)
        return E_POINTER;
    if (returned)
        *returned = sizeof(GUID);
    if (!data)
        return S_OK;
    if (dataSize < sizeof(GUID))
        return E_UNEXPECTED;
    *static_cast<GUID *>(data) = PIN_CATEGORY_CAPTURE;
    return S_OK;
}

STDMETHODIMP CFakeLiveStream::QuerySupported(REFGUID set, DWORD id, DWORD *support)
{
    if (set != AMPROPSETID_Pin)
        return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    if (support)
        *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

HRESULT CFakeLiveStream::RequestBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request, LONG bytes)
{
    // Raises the request to at least 4 buffers of at least the given size, with alignment at least
    // 1. If the allocator still grants smaller buffers, the result is E_FAIL.
    if (request->cBuffers < 4)
        request->cBuffers = 4;
    if (request->cbBuffer < bytes)
        request->cbBuffer = bytes;
    if (request->cbAlign < 1)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

HRESULT CFakeLiveStream::OnThreadCreate()
{
    // Buffer numbering restarts at 0 whenever the worker thread starts.
    m_next = 0;
    return S_OK;
}

bool CFakeLiveStream::WaitUntilDue()
{
    const REFERENCE_TIME period = Period();
    REFERENCE_TIME start = 0;
    IReferenceClock *clock = nullptr;
    const bool running = m_live->RunState(&start, &clock);
    HANDLE handles[3] = {GetRequestHandle(), m_live->WakeEvent(), m_tick};
    if (!running) {
        // Not running: waits only for a request or a state change, and returns false so the loop
        // checks the request again.
        WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        return false;
    }
    if (!clock) {
        // Without a clock, waits one period in milliseconds, at least 1. A period of 333,333 waits
        // 33 ms. The buffer is due only if the wait timed out.
        const DWORD ms = static_cast<DWORD>(Period() / 10000);
        return WaitForMultipleObjects(2, handles, FALSE, ms ? ms : 1) == WAIT_TIMEOUT;
    }
    // A camera that falls behind drops frames rather than catching up.
    REFERENCE_TIME now = 0;
    // Jumps m_next to the current period when more than one period behind. With period 100, m_next
    // 2 and 450 elapsed (more than 300), m_next becomes 4 and frames 2 and 3 are skipped.
    if (SUCCEEDED(clock->GetTime(&now)) && now - start > (m_next + 1) * period)
        m_next = (now - start) / period;
    const REFERENCE_TIME streamTime = m_next * period;
    // Clears any signal left by an earlier advise before setting a new one.
    ResetEvent(m_tick);
    DWORD_PTR cookie = 0;
    bool due = false;
    if (SUCCEEDED(clock->AdviseTime(start, streamTime, reinterpret_cast<HEVENT>(m_tick), &cookie))) {
        // Due only if the tick (handle index 2) fired. A request or wake cancels the pending
        // advise. A failed AdviseTime never yields a due buffer.
        due = WaitForMultipleObjects(3, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 2;
        if (!due)
            clock->Unadvise(cookie);
    } else {
        WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    }
    // Releases the reference RunState added.
    clock->Release();
    return due;
}

HRESULT CFakeLiveStream::DoBufferProcessingLoop()
{
    DWORD request = 0;
    // CheckRequest does not block; a pending request ends the loop and returns control to the base
    // thread procedure.
    while (!CheckRequest(&request)) {
        if (!WaitUntilDue())
            continue;
        if (DeviceGone()) {
            // A removed device sends no end of stream: the graph learns of it
            // only from the event.
            m_pFilter->NotifyEvent(EC_DEVICE_LOST,
                                   reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(m_pFilter)), 0);
            OnFaultReported();
            return S_OK;
        }
        const REFERENCE_TIME period = Period();
        // Times come from m_next, taken before it advances.
        REFERENCE_TIME start = m_next * period;
        IMediaSample *sample = nullptr;
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) {
            // Decommitted by a stop that is on its way: wait for its request.
            WaitForSingleObject(GetRequestHandle(), 10);
            continue;
        }
        HRESULT hr = FillNext(sample, m_next);
        if (FAILED(hr)) {
            sample->Release();
            // End of stream goes downstream first, then the graph gets the error.
            DeliverEndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
            OnFaultReported();
            return hr;
        }
        REFERENCE_TIME stop = start + period;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        hr = Deliver(sample);
        sample->Release();
        // m_next advances even when delivery fails.
        ++m_next;
        // Downstream stopping before us refuses the buffer: produce nothing
        // more until the next state change reaches this worker.
        if (FAILED(hr))
            return S_OK;
        OnDelivered();
    }
    return S_OK;
}
