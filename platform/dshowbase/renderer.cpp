/*
 * Implements a renderer filter with one input pin that holds each incoming sample on the streaming
 * thread until its reference-clock time, then draws it. CRendererInputPin forwards its connection,
 * flush, end-of-stream and sample calls to CBaseRenderer, which owns the single pending sample,
 * the clock advise and three events. m_RenderEvent wakes the waiting thread to draw,
 * m_ThreadSignal releases it without drawing, and m_evComplete marks a finished pause.
 * m_InterfaceLock serialises state changes and is always taken before m_RendererLock, which guards
 * the sample and end-of-stream flags. CBaseVideoRenderer adds per-frame lateness and interval
 * statistics, read through IQualProp.
 */
#include "platform/dshowbase/renderer.h"
#include <cmath>
#include <mmsystem.h>
#include <new>

// CRendererInputPin

CRendererInputPin::CRendererInputPin(CBaseRenderer *pRenderer, HRESULT *phr, LPCWSTR Name)
    : CBaseInputPin(TEXT("renderer input pin"), pRenderer, pRenderer->GetInterfaceLock(), phr, Name),
      m_pRenderer(pRenderer)
{
}

// The caller frees the returned string with CoTaskMemFree.
STDMETHODIMP CRendererInputPin::QueryId(LPWSTR *Id)
{
    // A null out-pointer is refused before anything is allocated.
    if (!Id)
        return E_POINTER;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(3 * sizeof(WCHAR)));
    if (!*Id)
        return E_OUTOFMEMORY;
    // Three WCHARs are the two letters plus the terminating zero.
    memcpy(*Id, L"In", 3 * sizeof(WCHAR));
    return S_OK;
}

STDMETHODIMP CRendererInputPin::EndOfStream()
{
    // Any answer other than S_OK from the base pin's streaming check goes back unchanged, and the
    // renderer never sees the end of stream.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pRenderer->EndOfStream();
}

STDMETHODIMP CRendererInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    // The base pin enters its flushing state before the renderer cancels its advise and releases a
    // thread blocked in Receive.
    CBaseInputPin::BeginFlush();
    return m_pRenderer->BeginFlush();
}

STDMETHODIMP CRendererInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    // The renderer re-arms its wait before the base pin leaves flushing, and the base pin runs
    // only if the renderer succeeded.
    HRESULT hr = m_pRenderer->EndFlush();
    if (SUCCEEDED(hr))
        hr = CBaseInputPin::EndFlush();
    return hr;
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample *pMediaSample)
{
    // The base pin vets the sample first; any non-S_OK result is returned without involving the
    // renderer.
    HRESULT hr = CBaseInputPin::Receive(pMediaSample);
    if (hr != S_OK)
        return hr;
    return m_pRenderer->Receive(pMediaSample);
}

HRESULT CRendererInputPin::BreakConnect()
{
    // A failure in the renderer's hook keeps the pin connected, because the base disconnect is
    // skipped.
    HRESULT hr = m_pRenderer->BreakConnect();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin *pReceivePin)
{
    // The renderer can veto the connection before the base pin completes it.
    HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType *pmt)
{
    // The base pin records the type first; the renderer is told only after that succeeds.
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType *pmt) { return m_pRenderer->CheckMediaType(pmt); }

HRESULT CRendererInputPin::Active() { return m_pRenderer->Active(); }

HRESULT CRendererInputPin::Inactive()
{
    // The renderer lets go of the streaming thread before the allocator is
    // decommitted under it.
    m_pRenderer->Inactive();
    // The renderer's result is ignored; only the base pin's result reaches the caller.
    return CBaseInputPin::Inactive();
}

// CBaseRenderer

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass, phr)
{
    // A filter that is not paused counts as having finished its state change, so GetState does not
    // wait.
    Ready();
}

CBaseRenderer::~CBaseRenderer()
{
    // Drops the reference PrepareReceive took on a sample still pending at destruction.
    if (m_pMediaSample)
        m_pMediaSample->Release();
    // The position object was created aggregated with this filter's owner, so it is released
    // through its non-delegating count.
    if (m_pPosition)
        m_pPosition->NonDelegatingRelease();
    // The pin is deleted only if GetPin built it; a pin recorded in another way is left alone.
    if (m_bInputPinOwned)
        delete m_pInputPin;
}

STDMETHODIMP CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    // The seeking object is created on first request under m_ObjectCreationLock, and both
    // interfaces come from that one object. GetPin takes the same lock again, which a Windows
    // critical section allows on the same thread.
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
        if (!ppv)
            return E_POINTER;
        CAutoLock lock(&m_ObjectCreationLock);
        CBasePin *pin = GetPin(0);
        // Without an input pin there is nothing to seek through. Failure to build the pin is
        // reported as out of memory.
        if (!pin)
            return E_OUTOFMEMORY;
        // CreateOnce receives a factory that builds the pass-through on the input pin. Creation
        // failure is returned, and no interface is given out.
        HRESULT hr = CreateOnce(m_pPosition, [&](HRESULT *phr) {
            return new (std::nothrow) CRendererPosPassThru(TEXT("renderer seeking"), GetOwner(), phr, pin);
        });
        if (FAILED(hr))
            return hr;
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    }
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Calling GetPin makes the pin on demand, so the count is 0 only when the pin cannot be built.
int CBaseRenderer::GetPinCount() { return GetPin(0) ? 1 : 0; }

CBasePin *CBaseRenderer::GetPin(int n)
{
    CAutoLock lock(&m_ObjectCreationLock);
    // Only index 0 exists.
    if (n != 0)
        return nullptr;
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CRendererInputPin(this, &hr, L"In");
        // A pin that was built but reported failure through hr is destroyed and left null. The
        // next call then tries again.
        if (m_pInputPin && FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
        m_bInputPinOwned = m_pInputPin != nullptr;
    }
    return m_pInputPin;
}

STDMETHODIMP CBaseRenderer::FindPin(LPCWSTR Id, IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    if (!Id)
        return E_POINTER;
    if (wcscmp(Id, L"In") == 0) {
        CBasePin *pin = GetPin(0);
        if (!pin)
            return VFW_E_NOT_FOUND;
        *ppPin = pin;
        // The returned pin carries a reference the caller must release.
        pin->AddRef();
        return S_OK;
    }
    return CBaseFilter::FindPin(Id, ppPin);
}

void CBaseRenderer::SourceThreadCanWait(BOOL bCanWait)
{
    // Resetting the event keeps WaitForRenderTime blocked on the clock. Setting it wakes the
    // thread with VFW_E_STATE_CHANGED so the sample is dropped.
    if (bCanWait)
        m_ThreadSignal.Reset();
    else
        m_ThreadSignal.Set();
}

HRESULT CBaseRenderer::CompleteStateChange(FILTER_STATE)
{
    // The change is complete when no sample can arrive (no pin or not connected), the stream has
    // ended, or a frame is already held.
    if (!m_pInputPin || !m_pInputPin->IsConnected() || IsEndOfStream() || HaveCurrentSample()) {
        Ready();
        return S_OK;
    }
    // Paused and waiting for a sample to show.
    NotReady();
    // S_FALSE tells the graph that the pause is still in progress.
    return S_FALSE;
}

STDMETHODIMP CBaseRenderer::Stop()
{
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped)
        return S_OK;
    // Release a streaming thread that waits in Receive first.
    SourceThreadCanWait(FALSE);
    // The filter is stopped before streaming ends, so CBaseFilter::Stop runs before the renderer
    // lock is taken, in the same lock order that EndOfStream relies on.
    HRESULT hr = CBaseFilter::Stop();
    {
        CAutoLock lockR(&m_RendererLock);
        // Streaming ends, any clock advise is cancelled, and end-of-stream is cleared under the
        // renderer lock so Receive and EndOfStream see a consistent state.
        StopStreaming();
        CancelNotification();
        ResetEndOfStream();
    }
    // Clears an abort raised by OnDisplayChange so the next run accepts samples again.
    m_bAbort = FALSE;
    Ready();
    return hr;
}

STDMETHODIMP CBaseRenderer::Pause()
{
    CAutoLock lock(&m_InterfaceLock);
    FILTER_STATE old = m_State;
    // A repeated Pause only re-reports whether the first frame has arrived.
    if (old == State_Paused)
        return CompleteStateChange(State_Paused);
    // Coming from Stopped starts a fresh stream: no end of stream, no frame yet, and no recorded
    // media time.
    if (old == State_Stopped) {
        m_bAbort = FALSE;
        CAutoLock lockR(&m_RendererLock);
        ResetEndOfStream();
        NotReady();
        if (m_pPosition)
            m_pPosition->ResetMediaTime();
    }
    // Re-arms SendRepaint before the pause takes effect.
    SetRepaintStatus(TRUE);
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    {
        CAutoLock lockR(&m_RendererLock);
        // A sample waiting for its time stays held until we run again.
        StopStreaming();
        CancelNotification();
        // Blocks the streaming thread in WaitForRenderTime again after Stop or a flush released
        // it.
        SourceThreadCanWait(TRUE);
    }
    // The old state is passed, but CompleteStateChange decides only from the current pin, sample
    // and end-of-stream state.
    return CompleteStateChange(old);
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME StartTime)
{
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Running)
        return S_OK;
    if (m_State == State_Stopped) {
        // Goes through Paused first, so a run from Stopped does all the stopped-to-paused work
        // before the clock starts.
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = CBaseFilter::Run(StartTime);
    if (FAILED(hr))
        return hr;
    // Running never waits on a first frame.
    Ready();
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        // Nothing can ever arrive: the stream is complete at once.
        NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    CAutoLock lockR(&m_RendererLock);
    // StartStreaming schedules the held frame or delivers an end of stream that arrived during the
    // pause.
    return StartStreaming();
}

STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE *State)
{
    if (!State)
        return E_POINTER;
    // The wait happens without m_InterfaceLock, so Stop and Run can proceed while GetState waits
    // up to dwMSecs for the first frame.
    if (m_State == State_Paused && !CheckReady())
        WaitForSingleObject(m_evComplete, dwMSecs);
    // The state is read again under the lock because the filter may have changed state during the
    // wait.
    CAutoLock lock(&m_InterfaceLock);
    *State = m_State;
    if (m_State == State_Paused && !CheckReady())
        return VFW_S_STATE_INTERMEDIATE;
    return S_OK;
}

HRESULT CBaseRenderer::BreakConnect()
{
    // A disconnected renderer sends no repaint requests.
    SetRepaintStatus(FALSE);
    return S_OK;
}

HRESULT CBaseRenderer::CompleteConnect(IPin *)
{
    m_bAbort = FALSE;
    // A new connection re-arms repaints and clears any abort from a display change.
    SetRepaintStatus(TRUE);
    return S_OK;
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType *) { return S_OK; }

HRESULT CBaseRenderer::Active() { return S_OK; }

HRESULT CBaseRenderer::Inactive()
{
    // Forgets the last drawn time, so position queries go upstream until a new frame is drawn.
    if (m_pPosition)
        m_pPosition->ResetMediaTime();
    return S_OK;
}

void CBaseRenderer::OnRenderStart(IMediaSample *pMediaSample)
{
    // Records the sample's times as the current position for IMediaPosition and IMediaSeeking
    // queries.
    if (m_pPosition)
        m_pPosition->RegisterMediaTime(pMediaSample);
}

HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample *, REFERENCE_TIME *, REFERENCE_TIME *)
{
    // The base answer is an error, which GetSampleTimes treats as a request to wait for the clock.
    return E_FAIL;
}

// S_OK: draw now; S_FALSE: wait for the start time; an error: drop it.
HRESULT CBaseRenderer::GetSampleTimes(IMediaSample *pMediaSample, REFERENCE_TIME *pStartTime,
                                      REFERENCE_TIME *pEndTime)
{
    // The start and end times are in the reference clock's 100 ns units and are relative to the
    // stream start in m_tStart.
    HRESULT hr = pMediaSample->GetTime(pStartTime, pEndTime);
    if (FAILED(hr))
        return S_OK;  // no time stamp: show it as it comes
    // Without a clock there is nothing to wait for.
    if (!m_pClock)
        return S_OK;
    // Maps ShouldDrawSampleNow's results to this method's own: S_OK stays S_OK, S_FALSE (drop)
    // becomes VFW_E_SAMPLE_REJECTED, and any error becomes S_FALSE (wait).
    hr = ShouldDrawSampleNow(pMediaSample, pStartTime, pEndTime);
    if (hr == S_OK)
        return S_OK;
    if (hr == S_FALSE)
        return VFW_E_SAMPLE_REJECTED;
    return S_FALSE;
}

HRESULT CBaseRenderer::ScheduleSample(IMediaSample *pMediaSample)
{
    REFERENCE_TIME start = 0, end = 0;
    HRESULT hr = GetSampleTimes(pMediaSample, &start, &end);
    if (FAILED(hr))
        return hr;
    // Draws at once by setting the event that WaitForRenderTime waits on.
    if (hr == S_OK) {
        m_RenderEvent.Set();
        return S_OK;
    }
    // For example, a stream started at reference time 50,000,000 and a sample stamped 4,000,000
    // are due at 54,000,000.
    m_SignalTime = m_tStart.m_time + start;
    // The clock sets m_RenderEvent when the time is reached. The advise cookie is kept in
    // m_dwAdvise so CancelNotification can withdraw it.
    hr = m_pClock->AdviseTime(m_tStart.m_time, start,
                              reinterpret_cast<HEVENT>(static_cast<HANDLE>(m_RenderEvent)), &m_dwAdvise);
    if (FAILED(hr)) {
        // The clock refused (a time long gone, say): show it at once.
        m_dwAdvise = 0;
        m_RenderEvent.Set();
    }
    return S_OK;
}

HRESULT CBaseRenderer::CancelNotification()
{
    // m_dwAdvise is 0 when no advise is outstanding, so Unadvise is skipped.
    if (m_dwAdvise && m_pClock)
        m_pClock->Unadvise(m_dwAdvise);
    m_dwAdvise = 0;
    // Resetting the event keeps an advise that has already fired from waking the thread.
    m_RenderEvent.Reset();
    return S_OK;
}

HRESULT CBaseRenderer::ClearPendingSample()
{
    CAutoLock lock(&m_RendererLock);
    // Releases the reference that PrepareReceive took on the sample.
    if (m_pMediaSample) {
        m_pMediaSample->Release();
        m_pMediaSample = nullptr;
    }
    return S_OK;
}

IMediaSample *CBaseRenderer::GetCurrentSample()
{
    CAutoLock lock(&m_RendererLock);
    // The caller receives its own reference and must release it. The result is null when no sample
    // is held.
    if (m_pMediaSample)
        m_pMediaSample->AddRef();
    return m_pMediaSample;
}

BOOL CBaseRenderer::HaveCurrentSample()
{
    CAutoLock lock(&m_RendererLock);
    return m_pMediaSample != nullptr;
}

HRESULT CBaseRenderer::StartStreaming()
{
    // Repeated calls do nothing until StopStreaming clears the flag.
    if (m_bStreaming)
        return S_OK;
    m_bStreaming = TRUE;
    HRESULT hr = OnStartStreaming();
    if (m_pMediaSample) {
        // Any scheduling failure, including a too-late verdict, makes the held frame draw at once
        // rather than stay held.
        if (FAILED(ScheduleSample(m_pMediaSample)))
            m_RenderEvent.Set();
    } else {
        // With no frame held, an end of stream that arrived during the pause is delivered now.
        SendEndOfStream();
    }
    return hr;
}

HRESULT CBaseRenderer::StopStreaming()
{
    if (!m_bStreaming)
        return S_OK;
    m_bStreaming = FALSE;
    return OnStopStreaming();
}

HRESULT CBaseRenderer::PrepareReceive(IMediaSample *pMediaSample)
{
    CAutoLock lock(&m_RendererLock);
    // Only one sample is held at a time. A sample that arrives after end of stream or an abort is
    // refused with E_UNEXPECTED.
    if (m_pMediaSample || m_bEOS || m_bAbort)
        return E_UNEXPECTED;
    m_pMediaSample = pMediaSample;
    m_pMediaSample->AddRef();
    // Clears a stale wake-up left over from the previous sample.
    m_RenderEvent.Reset();
    // While paused, the sample is held without a clock advise. StartStreaming schedules it on Run.
    if (m_bStreaming) {
        HRESULT hr = ScheduleSample(pMediaSample);
        // A rejected or failed schedule releases the sample at once, so nothing is left held.
        if (FAILED(hr)) {
            m_pMediaSample->Release();
            m_pMediaSample = nullptr;
            return hr;
        }
    }
    return S_OK;
}

HRESULT CBaseRenderer::WaitForRenderTime()
{
    // Index 0 is the release signal and index 1 is the draw signal. When both are set, the lower
    // index wins, so a stop or flush takes precedence over drawing.
    HANDLE waits[2] = {m_ThreadSignal, m_RenderEvent};
    OnWaitStart();
    DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    OnWaitEnd();
    if (w == WAIT_OBJECT_0 + 1) {
        // The advise has fired, so no cookie remains to cancel.
        SignalTimerFired();
        return S_OK;
    }
    return VFW_E_STATE_CHANGED;
}

HRESULT CBaseRenderer::Receive(IMediaSample *pMediaSample)
{
    HRESULT hr = PrepareReceive(pMediaSample);
    if (FAILED(hr)) {
        // A sample too late to show is dropped, not an error upstream.
        return hr == VFW_E_SAMPLE_REJECTED ? S_OK : hr;
    }
    // The frame becomes the paused picture. PrepareRender and OnReceiveFirstSample let a derived
    // renderer show it.
    if (m_State == State_Paused) {
        // The pause completes once the first frame has been shown, so a
        // caller that waits for the paused state sees the picture.
        PrepareRender();
        OnReceiveFirstSample(pMediaSample);
        Ready();
    }
    // The loop runs once per wake-up and exits after the sample is drawn, dropped, or cleared by
    // someone else.
    for (;;) {
        hr = WaitForRenderTime();
        if (hr != S_OK) {
            // Stopped or flushing: let the sample go without showing it.
            ClearPendingSample();
            return S_OK;
        }
        CAutoLock lock(&m_RendererLock);
        // Another thread has already cleared the sample.
        if (!m_pMediaSample)
            return S_OK;
        if (!m_bStreaming)
            continue;  // paused while the timer ran: keep holding it
        PrepareRender();
        Render(m_pMediaSample);
        m_pMediaSample->Release();
        m_pMediaSample = nullptr;
        // The advise has fired or was never made, so there is nothing left to cancel.
        m_dwAdvise = 0;
        // Delivers an end of stream that was waiting for this last frame.
        SendEndOfStream();
        return S_OK;
    }
}

HRESULT CBaseRenderer::Render(IMediaSample *pMediaSample)
{
    // A null sample is reported with S_FALSE and skips every hook.
    if (!pMediaSample)
        return S_FALSE;
    OnRenderStart(pMediaSample);
    HRESULT hr = DoRenderSample(pMediaSample);
    // OnRenderEnd runs even when DoRenderSample fails, and the drawing result is returned.
    OnRenderEnd(pMediaSample);
    return hr;
}

HRESULT CBaseRenderer::EndOfStream()
{
    // The position at the end is the upstream pin's stop position, and
    // finding that pin takes the filter's lock: asked under the renderer's
    // lock, it would deadlock with Stop, which takes the renderer's lock
    // inside the filter's (a host closing its media as a clip ends).
    if (m_State == State_Stopped || (m_pInputPin && m_pInputPin->IsFlushing()))
        return S_OK;
    // EOS asks upstream for the stop position, so it is called before the renderer lock is taken.
    if (m_pPosition)
        m_pPosition->EOS();
    CAutoLock lock(&m_RendererLock);
    // Checked again under the lock because a stop or flush may have begun after the first check.
    if (m_State == State_Stopped || (m_pInputPin && m_pInputPin->IsFlushing()))
        return S_OK;
    m_bEOS = TRUE;
    // End of stream completes a pause just as a sample would.
    Ready();
    return SendEndOfStream();
}

HRESULT CBaseRenderer::SendEndOfStream()
{
    // EC_COMPLETE is sent once per stream, only after end of stream has arrived, no frame is still
    // held, and the filter is running.
    if (!m_bEOS || m_bEOSDelivered || m_pMediaSample || !m_bStreaming)
        return S_OK;
    m_bEOSDelivered = TRUE;
    return NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT CBaseRenderer::ResetEndOfStream()
{
    // Also clears the delivered flag, so the next stream can report EC_COMPLETE again.
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush()
{
    CAutoLock lock(&m_RendererLock);
    CancelNotification();
    SourceThreadCanWait(FALSE);
    ResetEndOfStream();
    // A flush during a pause throws away the shown frame, so the pause waits for a new one.
    if (m_State == State_Paused)
        NotReady();
    // After a flush, the position is taken from upstream until a new frame is drawn.
    if (m_pPosition)
        m_pPosition->ResetMediaTime();
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush()
{
    CAutoLock lock(&m_RendererLock);
    // A pause waits again for the first frame after the flush.
    if (m_State == State_Paused)
        NotReady();
    // Undoes BeginFlush's release so new samples wait for their time.
    SourceThreadCanWait(TRUE);
    // The flushed picture is gone, so a repaint may be requested again.
    SetRepaintStatus(TRUE);
    return S_OK;
}

void CBaseRenderer::SetRepaintStatus(BOOL bRepaint)
{
    CAutoLock lock(&m_RendererLock);
    m_bRepaintStatus = bRepaint;
}

void CBaseRenderer::SendRepaint()
{
    CAutoLock lock(&m_RendererLock);
    // No repaint is requested while aborting, when repaints are disarmed, or while the pin is
    // missing, unconnected, or flushing.
    if (m_bAbort || !m_bRepaintStatus || !m_pInputPin || !m_pInputPin->IsConnected() ||
        m_pInputPin->IsFlushing())
        return;
    if (IsEndOfStream())
        return;
    // The pin pointer is the event parameter. The flag is cleared so that only one request goes
    // out until something re-arms it.
    NotifyEvent(EC_REPAINT, reinterpret_cast<LONG_PTR>(static_cast<IPin *>(m_pInputPin)), 0);
    m_bRepaintStatus = FALSE;
}

void CBaseRenderer::SendNotifyWindow(IPin *pPin, HWND hwnd)
{
    if (!pPin)
        return;
    IMediaEventSink *sink = nullptr;
    // The peer pin's owner is told about the window if it accepts media events. The graph is told
    // in every case.
    if (SUCCEEDED(pPin->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&sink)))) {
        sink->Notify(EC_NOTIFY_WINDOW, reinterpret_cast<LONG_PTR>(hwnd), 0);
        sink->Release();
    }
    NotifyEvent(EC_NOTIFY_WINDOW, reinterpret_cast<LONG_PTR>(hwnd), 0);
}

BOOL CBaseRenderer::OnDisplayChange()
{
    CAutoLock lock(&m_RendererLock);
    if (!m_pInputPin || !m_pInputPin->IsConnected())
        return FALSE;
    // The graph is told the display changed, with this pin as the parameter.
    NotifyEvent(EC_DISPLAY_CHANGED, reinterpret_cast<LONG_PTR>(static_cast<IPin *>(m_pInputPin)), 0);
    // The abort makes PrepareReceive refuse samples until CompleteConnect, Stop or a Pause from
    // Stopped clears it.
    SetAbortSignal(TRUE);
    return TRUE;
}

// CBaseVideoRenderer

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr)
    : CBaseRenderer(RenderClass, pName, pUnk, phr)
{
}

STDMETHODIMP CBaseVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IQualProp)
        return GetInterface(static_cast<IQualProp *>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl *>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseVideoRenderer::ResetStreamingTimes()
{
    CAutoLock lock(&m_statsLock);
    // A last-draw time of -1 marks that no frame has been drawn yet, so the first frame adds no
    // interval.
    m_cFramesDropped = 0;
    m_cFramesDrawn = 0;
    m_iTotAcc = 0;
    m_iSumSqAcc = 0;
    m_trLastDraw = -1;
    m_iSumFrameTime = 0;
    m_iSumSqFrameTime = 0;
    // Records the start of streaming in timeGetTime's milliseconds.
    m_tStreamingStart = timeGetTime();
    return S_OK;
}

// Statistics restart each time streaming starts, that is, on every Run.
HRESULT CBaseVideoRenderer::OnStartStreaming() { return ResetStreamingTimes(); }

HRESULT CBaseVideoRenderer::OnStopStreaming() { return S_OK; }

HRESULT CBaseVideoRenderer::ShouldDrawSampleNow(IMediaSample *, REFERENCE_TIME *ptrStart, REFERENCE_TIME *)
{
    CRefTime now;
    // Without a stream time the frame is drawn at once.
    if (FAILED(StreamTime(now)))
        return S_OK;
    // Already late: show it without waiting for a timer that has passed.
    return now.m_time >= *ptrStart ? S_OK : E_FAIL;
}

// trLate and trFrame are in milliseconds. A negative trFrame means no interval is known, so only
// lateness is recorded.
void CBaseVideoRenderer::RecordFrameLateness(int trLate, int trFrame)
{
    CAutoLock lock(&m_statsLock);
    m_iTotAcc += trLate;
    // The squares are widened to 64 bits before multiplying, so that a large value cannot overflow
    // int.
    m_iSumSqAcc += static_cast<LONGLONG>(trLate) * trLate;
    if (trFrame >= 0) {
        m_iSumFrameTime += trFrame;
        m_iSumSqFrameTime += static_cast<LONGLONG>(trFrame) * trFrame;
    }
}

void CBaseVideoRenderer::OnRenderStart(IMediaSample *pMediaSample)
{
    CBaseRenderer::OnRenderStart(pMediaSample);
    REFERENCE_TIME start = 0, end = 0;
    CRefTime now;
    int lateMs = 0;
    if (SUCCEEDED(pMediaSample->GetTime(&start, &end)) && SUCCEEDED(StreamTime(now)))
        lateMs = static_cast<int>((now.m_time - start) / 10000);
    REFERENCE_TIME tick = static_cast<REFERENCE_TIME>(timeGetTime());
    int frameMs = -1;
    {
        CAutoLock lock(&m_statsLock);
        // The interval to the previous frame uses timeGetTime's wall-clock milliseconds, not
        // stream time.
        if (m_trLastDraw >= 0)
            frameMs = static_cast<int>(tick - m_trLastDraw);
        m_trLastDraw = tick;
        ++m_cFramesDrawn;
    }
    RecordFrameLateness(lateMs, frameMs);
}

void CBaseVideoRenderer::OnRenderEnd(IMediaSample *) {}

// Gives the population standard deviation as sqrt(sumSq/n − mean²). For example, intervals of 30
// and 50 ms give a mean of 40 and a variance of 1700 − 1600 = 100, so the result is 10.
static int StdDev(LONGLONG sum, LONGLONG sumSq, int n)
{
    // Fewer than two values give 0.
    if (n < 2)
        return 0;
    double mean = static_cast<double>(sum) / n;
    double var = static_cast<double>(sumSq) / n - mean * mean;
    // A negative variance from rounding is treated as 0.
    return var > 0 ? static_cast<int>(std::sqrt(var)) : 0;
}

STDMETHODIMP CBaseVideoRenderer::get_FramesDroppedInRenderer(int *cFramesDropped)
{
    if (!cFramesDropped)
        return E_POINTER;
    CAutoLock lock(&m_statsLock);
    *cFramesDropped = m_cFramesDropped;
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_FramesDrawn(int *pcFramesDrawn)
{
    if (!pcFramesDrawn)
        return E_POINTER;
    CAutoLock lock(&m_statsLock);
    *pcFramesDrawn = m_cFramesDrawn;
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_AvgFrameRate(int *piAvgFrameRate)
{
    if (!piAvgFrameRate)
        return E_POINTER;
    CAutoLock lock(&m_statsLock);
    // Frames per second times 100, over the intervals between drawn frames.
    int intervals = m_cFramesDrawn - 1;
    *piAvgFrameRate = (intervals > 0 && m_iSumFrameTime > 0)
                          ? static_cast<int>(static_cast<LONGLONG>(intervals) * 100000 / m_iSumFrameTime)
                          : 0;
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_Jitter(int *piJitter)
{
    if (!piJitter)
        return E_POINTER;
    CAutoLock lock(&m_statsLock);
    *piJitter = StdDev(m_iSumFrameTime, m_iSumSqFrameTime, m_cFramesDrawn - 1);
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_AvgSyncOffset(int *piAvg)
{
    if (!piAvg)
        return E_POINTER;
    CAutoLock lock(&m_statsLock);
    *piAvg = m_cFramesDrawn > 0 ? static_cast<int>(m_iTotAcc / m_cFramesDrawn) : 0;
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::get_DevSyncOffset(int *piDev)
{
    if (!piDev)
        return E_POINTER;
    CAutoLock lock(&m_statsLock);
    *piDev = StdDev(m_iTotAcc, m_iSumSqAcc, m_cFramesDrawn);
    return S_OK;
}

STDMETHODIMP CBaseVideoRenderer::Notify(IBaseFilter *pSelf, Quality q)
{
    // A sink set through SetSink takes the message. Otherwise the input pin passes it upstream.
    if (m_pQSink)
        return m_pQSink->Notify(pSelf, q);
    return m_pInputPin ? m_pInputPin->PassNotify(q) : VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseVideoRenderer::SetSink(IQualityControl *piqc)
{
    CAutoLock lock(&m_statsLock);
    // The pointer is stored as given. A null pointer brings back passing through the pin.
    m_pQSink = piqc;
    return S_OK;
}
