/*
 * Implements a filter with one input and one output: both pins pass connection, media type, flush,
 * segment and sample calls to CTransformFilter. The filter creates both pins together on the first
 * GetPin call, owns them and deletes them. m_csFilter guards state changes and flushing, and
 * m_csReceive serialises Receive and EndOfStream with Stop and with the start of streaming. Each
 * media sample gets an output buffer from the output pin's allocator, with timing and flags copied
 * over; Transform fills it, and it is then delivered, or dropped on S_FALSE with a one-time
 * EC_QUALITY_CHANGE event. Seeking on the output pin is passed upstream through a CPosPassThru
 * built on the input pin.
 */
#include "platform/dshowbase/transform.h"
#include "platform/dshowbase/seeking.h"
#include <new>

static HRESULT DupId(LPCWSTR id, LPWSTR *out)
{
    if (!out)
        return E_POINTER;
    // Copies the string with its terminator into CoTaskMemAlloc memory, which the caller frees
    // with CoTaskMemFree.
    size_t n = wcslen(id) + 1;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
    if (!*out)
        return E_OUTOFMEMORY;
    memcpy(*out, id, n * sizeof(WCHAR));
    return S_OK;
}

// CTransformInputPin

CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter *pTransformFilter, HRESULT *phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter)
{
}

STDMETHODIMP CTransformInputPin::QueryId(LPWSTR *Id) { return DupId(L"In", Id); }

HRESULT CTransformInputPin::CheckConnect(IPin *pPin)
{
    // The filter's own check runs first, so a derived filter can refuse a peer before the base pin
    // checks it.
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect()
{
    // The filter is told before the base pin clears its connection state.
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin *pReceivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType *mtIn)
{
    // Only S_OK accepts a type. A success code such as S_FALSE is turned into
    // VFW_E_TYPE_NOT_ACCEPTED.
    HRESULT hr = m_pTransformFilter->CheckInputType(mtIn);
    if (hr != S_OK)
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    // A new input type must still suit the connected output.
    CTransformOutputPin *out = m_pTransformFilter->m_pOutput;
    if (out && out->IsConnected())
        return m_pTransformFilter->CheckTransform(mtIn, &out->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType *mt)
{
    // The base pin stores the type first, so the filter sees it already in place on the pin.
    HRESULT hr = CBasePin::SetMediaType(mt);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::CheckStreaming()
{
    CTransformOutputPin *out = m_pTransformFilter->m_pOutput;
    // Samples have nowhere to go without a connected output, so streaming is refused.
    if (!out || !out->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CBaseInputPin::CheckStreaming();
}

STDMETHODIMP CTransformInputPin::EndOfStream()
{
    // Holding the receive lock keeps end-of-stream from overtaking a Receive that is still in
    // progress.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->EndOfStream();
}

STDMETHODIMP CTransformInputPin::BeginFlush()
{
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    CTransformOutputPin *out = m_pTransformFilter->m_pOutput;
    if (!IsConnected() || !out || !out->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The input is marked as flushing before the flush goes downstream, so new Receive calls are
    // refused. EndFlush uses the reverse order.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush()
{
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    CTransformOutputPin *out = m_pTransformFilter->m_pOutput;
    if (!IsConnected() || !out || !out->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // Downstream ends its flush before the input pin accepts samples again.
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // The base pin records the segment values. Its result is ignored and the filter's result is
    // returned.
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample *pSample)
{
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    // The base Receive checks the streaming state and fills SampleProps, which the filter reads.
    // Any result other than S_OK rejects the sample.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->Receive(pSample);
}

// CTransformOutputPin

CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter *pTransformFilter,
                                         HRESULT *phr, LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter)
{
}

CTransformOutputPin::~CTransformOutputPin()
{
    // The pass-through was created with this pin as its outer unknown, so its own reference is
    // dropped through the non-delegating Release.
    if (m_pPosition)
        m_pPosition->NonDelegatingRelease();
}

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
        if (!ppv)
            return E_POINTER;
        // Holding the pin lock while creating makes concurrent queries share one pass-through.
        CAutoLock lock(m_pLock);
        // Seeking passes through to whatever feeds our input.
        HRESULT hr = CreateOnce(m_pPosition, [this](HRESULT *phr) {
            // The input pin is given to the pass-through, which asks the pin connected to it.
            return new (std::nothrow) CPosPassThru(TEXT("transform seeking"), static_cast<IPin *>(this), phr,
                                                   m_pTransformFilter->m_pInput);
        });
        if (FAILED(hr))
            return hr;
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTransformOutputPin::QueryId(LPWSTR *Id) { return DupId(L"Out", Id); }

HRESULT CTransformOutputPin::CheckConnect(IPin *pPin)
{
    // The output type follows from the input, so the input comes first.
    CTransformInputPin *in = m_pTransformFilter->m_pInput;
    // An output connection before the input is connected fails with E_UNEXPECTED.
    if (!in || !in->IsConnected())
        return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin *pReceivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProp)
{
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType *pmt)
{
    HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType *mtOut)
{
    CTransformInputPin *in = m_pTransformFilter->m_pInput;
    // With no input type to transform from, every output type is refused.
    if (!in || !in->IsConnected())
        return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&in->CurrentMediaType(), mtOut);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    CTransformInputPin *in = m_pTransformFilter->m_pInput;
    // No output types are offered until the input is connected.
    if (!in || !in->IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter *, Quality q)
{
    // S_FALSE from AlterQuality means the filter did not handle the message, so it is passed
    // upstream through the input pin.
    HRESULT hr = m_pTransformFilter->AlterQuality(q);
    if (hr != S_FALSE)
        return hr;
    CTransformInputPin *in = m_pTransformFilter->m_pInput;
    return in ? in->PassNotify(q) : VFW_E_NOT_FOUND;
}

// CTransformFilter

CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid)
{
}

CTransformFilter::~CTransformFilter()
{
    delete m_pInput;
    delete m_pOutput;
}

// The count is 2 even before the pins exist.
int CTransformFilter::GetPinCount() { return 2; }

CBasePin *CTransformFilter::GetPin(int n)
{
    // Both pins are made together on first use, so derived constructors
    // have run by then.
    if (!m_pInput) {
        HRESULT hr = S_OK;
        // Both constructors report into the same hr, which is checked after the second one.
        m_pInput = new (std::nothrow) CTransformInputPin(TEXT("Transform input pin"), this, &hr, L"XForm In");
        if (!m_pInput)
            return nullptr;
        m_pOutput =
            new (std::nothrow) CTransformOutputPin(TEXT("Transform output pin"), this, &hr, L"XForm Out");
        // On any failure both pins are dropped, so a later GetPin tries again from scratch.
        if (!m_pOutput || FAILED(hr)) {
            delete m_pInput;
            delete m_pOutput;
            m_pInput = nullptr;
            m_pOutput = nullptr;
            return nullptr;
        }
    }
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    if (!Id)
        return E_POINTER;
    CBasePin *pin = nullptr;
    // These ids match what the pins return from QueryId.
    if (wcscmp(Id, L"In") == 0)
        pin = GetPin(0);
    else if (wcscmp(Id, L"Out") == 0)
        pin = GetPin(1);
    if (!pin)
        return VFW_E_NOT_FOUND;
    *ppPin = pin;
    pin->AddRef();
    return S_OK;
}

STDMETHODIMP CTransformFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    // The pins are created together, so a non-null input implies the output exists. Without both
    // connections, the state changes without StopStreaming.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }
    // Decommit the input first so an upstream thread blocked in Receive or
    // GetBuffer is released before we wait for the receive lock.
    m_pInput->Inactive();
    CAutoLock lockReceive(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    // The state changes only when StopStreaming succeeds. On failure the filter keeps its old
    // state and returns the error.
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}

STDMETHODIMP CTransformFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused)
        return S_OK;
    if (!m_pInput || !m_pInput->IsConnected()) {
        // Nothing will ever arrive: tell downstream at once.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
        return S_OK;
    }
    // An unconnected output needs no streaming. The filter just records Paused.
    if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
        return S_OK;
    }
    // StartStreaming runs only on the move from Stopped, not from Running, and under the receive
    // lock so no sample is being processed meanwhile.
    if (m_State == State_Stopped) {
        CAutoLock lockReceive(&m_csReceive);
        hr = StartStreaming();
    }
    if (SUCCEEDED(hr))
        hr = CBaseFilter::Pause();
    // The skip and quality flags are reset each time the filter pauses, so the one-time quality
    // event can fire again.
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample *pSample, IMediaSample **ppOutSample)
{
    AM_SAMPLE2_PROPERTIES *const props = m_pInput->SampleProps();
    // Tells the allocator that a frame was dropped before this one, and that this is not a sync
    // point when the input was not a splice point.
    DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT))
        flags |= AM_GBF_NOTASYNCPOINT;
    IMediaSample *out = nullptr;
    // Times are passed only when the input sample marks them as valid.
    HRESULT hr = m_pOutput->GetDeliveryBuffer(
        &out, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &props->tStart : nullptr,
        (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr, flags);
    if (FAILED(hr))
        return hr;
    *ppOutSample = out;

    IMediaSample2 *out2 = nullptr;
    if (SUCCEEDED(out->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(&out2)))) {
        // A type the downstream allocator attached to the buffer (a renderer
        // changing format on the fly) goes downstream with it. It is put back
        // with SetMediaType, which copies: samples differ in whether
        // SetProperties copies the type or keeps the pointer it is given.
        AM_MEDIA_TYPE *attached = nullptr;
        if (out->GetMediaType(&attached) != S_OK)
            attached = nullptr;
        AM_SAMPLE2_PROPERTIES op{};
        // Reading up to dwStreamId fetches the first six fields: cbData, dwTypeSpecificFlags,
        // dwSampleFlags, lActual, tStart and tStop. The rest of op stays zero.
        out2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<BYTE *>(&op));
        op.dwTypeSpecificFlags = props->dwTypeSpecificFlags;
        // The input's type-change flag is not copied. The output carries a type only if the
        // allocator attached one, and SetMediaType below puts that back.
        op.dwSampleFlags = props->dwSampleFlags & ~AM_SAMPLE_TYPECHANGED;
        op.tStart = props->tStart;
        op.tStop = props->tStop;
        // Writing the same length changes only those six fields, so lActual keeps the output
        // buffer's own value.
        op.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
        hr = out2->SetProperties(op.cbData, reinterpret_cast<BYTE *>(&op));
        if (SUCCEEDED(hr) && attached)
            hr = out->SetMediaType(attached);
        // The copy returned by GetMediaType is freed on every path.
        if (attached)
            DeleteMediaType(attached);
        out2->Release();
        if (FAILED(hr)) {
            // On failure the buffer is released and the out pointer cleared, so the caller has
            // nothing to release.
            out->Release();
            *ppOutSample = nullptr;
            return hr;
        }
    } else {
        // For samples without IMediaSample2, only the times and three flags are carried over.
        if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID)
            out->SetTime(&props->tStart, &props->tStop);
        if (props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)
            out->SetSyncPoint(TRUE);
        if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY)
            out->SetDiscontinuity(TRUE);
        if (props->dwSampleFlags & AM_SAMPLE_PREROLL)
            out->SetPreroll(TRUE);
    }
    // A frame dropped before this one breaks continuity downstream.
    if (m_bSampleSkipped)
        out->SetDiscontinuity(TRUE);
    LONGLONG ms = 0, me = 0;
    // Media times are copied only when the input sample has them.
    if (pSample->GetMediaTime(&ms, &me) == S_OK)
        out->SetMediaTime(&ms, &me);
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample *pSample)
{
    AM_SAMPLE2_PROPERTIES *const props = m_pInput->SampleProps();
    // Samples outside the media stream are delivered unchanged, with no transform.
    if (props->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);

    IMediaSample *out = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &out);
    if (FAILED(hr))
        return hr;
    hr = Transform(pSample, out);
    // The output buffer is released, and TransformFailed decides what Receive returns.
    if (FAILED(hr)) {
        out->Release();
        return TransformFailed(hr);
    }
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out);
        // A delivered frame clears the skip flag, so the next output buffer is not marked
        // discontinuous.
        m_bSampleSkipped = FALSE;
    } else {
        // S_FALSE: the transform chose to drop this frame.
        m_bSampleSkipped = TRUE;
        // The quality event is sent once per pause, because Pause resets m_bQualityChanged.
        if (!m_bQualityChanged) {
            NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
            m_bQualityChanged = TRUE;
        }
        hr = S_OK;
    }
    out->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream()
{
    // The pin pointers are null until the first GetPin call, so these calls fail until the pins
    // exist.
    if (!m_pOutput)
        return VFW_E_NOT_CONNECTED;
    return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush()
{
    if (!m_pOutput)
        return VFW_E_NOT_CONNECTED;
    return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush()
{
    if (!m_pOutput)
        return VFW_E_NOT_CONNECTED;
    return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (!m_pOutput)
        return VFW_E_NOT_CONNECTED;
    return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}
