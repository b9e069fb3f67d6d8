#include "filters/asfsource/ORVASFOutputPin.h"
#include "filters/asfsource/ORVASFReaderBaseFilter.h"
#include <algorithm>
#include <cstring>

namespace {
constexpr long kBufferCount = 10;
constexpr long kBufferAlign = 64;
constexpr DWORD kSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                               AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                               AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
}  // namespace

CORVASFOutputPin::CORVASFOutputPin(CORVASFReaderBaseFilter *pFilter, WORD streamNumber, CCritSec *pLock,
                                   HRESULT *phr, LPCWSTR pName)
    : CBaseOutputPin("ASF output pin", pFilter, pLock, phr, pName), CAMThread(phr),
      CSourceSeeking("ASF output pin seeking", static_cast<IPin *>(this), phr, pLock), m_pFilter(pFilter),
      m_wStreamNumber(streamNumber)
{
    m_dwSeekingCaps = kSeekingCaps;
}

CORVASFOutputPin::~CORVASFOutputPin()
{
    SetParkedSample(nullptr);
    ClearTypes();
}

STDMETHODIMP CORVASFOutputPin::QueryInterface(REFIID riid, void **ppv)
{
    return CBaseOutputPin::GetOwner()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CORVASFOutputPin::AddRef() { return CBaseOutputPin::GetOwner()->AddRef(); }

STDMETHODIMP_(ULONG) CORVASFOutputPin::Release() { return CBaseOutputPin::GetOwner()->Release(); }

STDMETHODIMP_(ULONG) CORVASFOutputPin::NonDelegatingAddRef() { return CBaseOutputPin::NonDelegatingAddRef(); }

STDMETHODIMP_(ULONG) CORVASFOutputPin::NonDelegatingRelease()
{
    return CBaseOutputPin::NonDelegatingRelease();
}

STDMETHODIMP CORVASFOutputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking *>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Media types

void CORVASFOutputPin::ClearTypes()
{
    delete[] m_pTypes;
    m_pTypes = nullptr;
    m_nTypes = 0;
}

HRESULT CORVASFOutputPin::SetMediaTypes(const CMediaType *pTypes, int count)
{
    if (!pTypes || count < 0)
        return E_FAIL;
    CAutoLock lock(CBasePin::m_pLock);
    ClearTypes();
    if (count == 0)
        return S_OK;
    m_pTypes = new (std::nothrow) CMediaType[count];
    if (!m_pTypes)
        return E_OUTOFMEMORY;
    for (int i = 0; i < count; ++i)
        m_pTypes[i] = pTypes[i];
    m_nTypes = count;
    return S_OK;
}

HRESULT CORVASFOutputPin::CheckMediaType(const CMediaType *pmt)
{
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(CBasePin::m_pLock);
    for (int i = 0; i < m_nTypes; ++i)
        if (m_pTypes[i] == *pmt)
            return S_OK;
    return S_FALSE;
}

HRESULT CORVASFOutputPin::GetMediaType(int iPosition, CMediaType *pmt)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    CAutoLock lock(CBasePin::m_pLock);
    if (iPosition >= m_nTypes)
        return VFW_S_NO_MORE_ITEMS;
    *pmt = m_pTypes[iPosition];
    return S_OK;
}

int CORVASFOutputPin::FindFormatIndex(const AM_MEDIA_TYPE *pmt) const
{
    if (!pmt)
        return -1;
    for (int i = 0; i < m_nTypes; ++i) {
        const AM_MEDIA_TYPE &t = m_pTypes[i];
        if (t.majortype == pmt->majortype && t.subtype == pmt->subtype && t.formattype == pmt->formattype)
            return i;
    }
    return -1;
}

HRESULT CORVASFOutputPin::CompleteConnect(IPin *pReceivePin)
{
    if (FindFormatIndex(&m_mt) < 0)
        return E_FAIL;
    if (FAILED(m_pFilter->ConfigureStreams(this)))
        return E_FAIL;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

STDMETHODIMP CORVASFOutputPin::QueryInternalConnections(IPin **, ULONG *) { return E_NOTIMPL; }

HRESULT CORVASFOutputPin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest)
{
    if (!pAlloc || !pRequest)
        return E_POINTER;
    CAutoLock lock(CBasePin::m_pLock);
    pRequest->cBuffers = kBufferCount;
    pRequest->cbAlign = kBufferAlign;
    pRequest->cbBuffer = static_cast<long>(std::max<DWORD>(m_mt.lSampleSize, m_cbMaxSample));
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cbBuffer < pRequest->cbBuffer)
        return E_FAIL;
    return S_OK;
}

// Worker

HRESULT CORVASFOutputPin::Active()
{
    if (m_pFilter->IsActive())
        return S_FALSE;
    if (!IsConnected())
        return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    if (!Create()) {
        // The allocator was committed above: give it back.
        CBaseOutputPin::Inactive();
        return E_FAIL;
    }
    {
        CAutoLock lock(&m_csHandOver);
        m_bAccepting = true;
    }
    CallWorker(CmdInit);
    CallWorker(CmdPause);
    return S_OK;
}

HRESULT CORVASFOutputPin::Inactive()
{
    if (IsConnected())
        CBaseOutputPin::Inactive();
    {
        // Waits for a hand-over in progress; the decommitted allocator makes the
        // reader's later samples fail before they reach the worker.
        CAutoLock lock(&m_csHandOver);
        m_bAccepting = false;
    }
    if (ThreadExists()) {
        if (m_bWorkerRunning) {
            CallWorker(CmdStop);
            CallWorker(CmdExit);
        }
        Close();
    }
    SetParkedSample(nullptr);
    return S_OK;
}

DWORD CORVASFOutputPin::ThreadProc()
{
    m_bWorkerRunning = true;
    InterlockedExchange64(&m_rtCurrent, 0);
    // Not under the seeking lock: the control thread holds it while it waits
    // for this thread's first reply.
    m_rtDuration = static_cast<REFERENCE_TIME>(m_pFilter->Duration());
    m_rtStart = static_cast<REFERENCE_TIME>(m_pFilter->StartPosition());
    m_rtStop = static_cast<REFERENCE_TIME>(m_pFilter->PlayDuration());

    for (;;) {
        DWORD cmd = GetRequest();
        if (cmd == CmdInit)
            break;
        Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        m_bWorkerRunning = false;
        return 1;
    }
    Reply(S_OK);

    for (;;) {
        DWORD cmd = GetRequest();
        switch (cmd) {
        case CmdPause:
        case CmdRun:
        case CmdStop:
            Reply(S_OK);
            break;
        case CmdDeliver: {
            // The sample leaves the hand-over slot before the reply, so the
            // reader's next sample cannot replace it before it went downstream.
            IMediaSample *pSample = TakeParkedSample();
            {
                CAutoLock lock(&m_csSample);
                if (m_pInFlight)
                    m_pInFlight->Release();
                m_pInFlight = pSample;
            }
            Reply(S_OK);
            DeliverParkedSample();
            break;
        }
        case CmdExit:
            Reply(S_OK);
            OnThreadDestroy();
            m_bWorkerRunning = false;
            return 0;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    }
}

HRESULT CORVASFOutputPin::DeliverParkedSample()
{
    if (!IsConnected())
        return E_FAIL;
    IMediaSample *pSample = nullptr;
    {
        CAutoLock lock(&m_csSample);
        pSample = m_pInFlight;
        m_pInFlight = nullptr;
    }
    if (!pSample)
        return S_OK;
    HRESULT hr = Deliver(pSample);
    LONGLONG tStart = 0, tEnd = 0;
    if (hr == S_OK && SUCCEEDED(pSample->GetMediaTime(&tStart, &tEnd)))
        SetDeliveredEnd(tEnd);
    pSample->Release();
    return hr;
}

void CORVASFOutputPin::SetParkedSample(IMediaSample *pSample)
{
    CAutoLock lock(&m_csSample);
    if (pSample)
        pSample->AddRef();
    if (m_pParkedSample)
        m_pParkedSample->Release();
    m_pParkedSample = pSample;
    if (!pSample && m_pInFlight) {
        m_pInFlight->Release();
        m_pInFlight = nullptr;
    }
}

IMediaSample *CORVASFOutputPin::TakeParkedSample()
{
    CAutoLock lock(&m_csSample);
    IMediaSample *p = m_pParkedSample;
    m_pParkedSample = nullptr;
    return p;
}

HRESULT CORVASFOutputPin::DeliverStreamSample(QWORD sampleTime, QWORD duration, DWORD flags,
                                              INSSBuffer *pBuffer)
{
    InterlockedExchange64(&m_rtCurrent, static_cast<LONGLONG>(sampleTime));
    if (!pBuffer)
        return E_POINTER;
    BYTE *pData = nullptr;
    DWORD cbData = 0;
    HRESULT hr = pBuffer->GetBufferAndLength(&pData, &cbData);
    if (FAILED(hr))
        return hr;
    if (cbData == 0 || !pData)
        return S_OK;  // nothing to show: no delivery
    if (static_cast<LONGLONG>(sampleTime) < InterlockedCompareExchange64(&m_rtSkipBefore, 0, 0))
        return S_OK;  // went downstream before the reader stopped

    IMediaSample *pSample = nullptr;
    hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE *pDest = nullptr;
    hr = pSample->GetPointer(&pDest);
    if (SUCCEEDED(hr) && cbData > static_cast<DWORD>(pSample->GetSize()))
        hr = VFW_E_BUFFER_OVERFLOW;  // a cut compressed frame would only corrupt the picture downstream
    if (FAILED(hr)) {
        pSample->Release();
        return hr;
    }
    memcpy(pDest, pData, cbData);
    pSample->SetActualDataLength(static_cast<long>(cbData));
    pSample->SetSyncPoint((flags & WM_SF_CLEANPOINT) ? TRUE : FALSE);
    pSample->SetDiscontinuity((flags & WM_SF_DISCONTINUITY) ? TRUE : FALSE);
    LONGLONG tStart = static_cast<LONGLONG>(sampleTime);
    LONGLONG tEnd = static_cast<LONGLONG>(sampleTime + duration);
    pSample->SetMediaTime(&tStart, &tEnd);

    CAutoLock lock(&m_csHandOver);
    if (!m_bAccepting) {
        pSample->Release();
        return VFW_E_NOT_COMMITTED;
    }
    SetParkedSample(pSample);
    pSample->Release();
    // Blocks while the worker still delivers the previous sample: back-pressure
    // reaches the reader instead of a sample being dropped.
    return static_cast<HRESULT>(CallWorker(CmdDeliver));
}

void CORVASFOutputPin::WaitForDeliveryDone()
{
    // The reader's callback returns as soon as the worker took the sample, not
    // when it went downstream. The worker answers a command only between
    // deliveries, and a pause command changes nothing.
    CAutoLock lock(&m_csHandOver);
    if (m_bAccepting && m_bWorkerRunning)
        CallWorker(CmdPause);
}

REFERENCE_TIME CORVASFOutputPin::CurrentPosition() const
{
    return InterlockedCompareExchange64(const_cast<volatile LONGLONG *>(&m_rtCurrent), 0, 0);
}

REFERENCE_TIME CORVASFOutputPin::DeliveredEnd() const
{
    return InterlockedCompareExchange64(const_cast<volatile LONGLONG *>(&m_rtDeliveredEnd), 0, 0);
}

void CORVASFOutputPin::SetDeliveredEnd(REFERENCE_TIME t) { InterlockedExchange64(&m_rtDeliveredEnd, t); }

void CORVASFOutputPin::SkipBefore(REFERENCE_TIME t) { InterlockedExchange64(&m_rtSkipBefore, t); }

// IMediaSeeking

STDMETHODIMP CORVASFOutputPin::GetCurrentPosition(LONGLONG *pCurrent)
{
    if (!pCurrent)
        return E_FAIL;
    *pCurrent = CurrentPosition();
    return S_OK;
}

HRESULT CORVASFOutputPin::ChangeStart() { return Restart(); }

HRESULT CORVASFOutputPin::ChangeStop() { return S_OK; }

HRESULT CORVASFOutputPin::ChangeRate() { return Restart(); }

HRESULT CORVASFOutputPin::Restart()
{
    if (!m_bWorkerRunning)
        return S_OK;
    DeliverBeginFlush();
    CallWorker(CmdStop);
    // The reader stops while downstream still refuses samples: a sample it
    // delivered after the flush would stay in a paused renderer, with the
    // worker and the reader's callback waiting behind it.
    if (m_bClockPin)
        m_pFilter->HaltReader();
    // A sample the worker took from the reader before the stop reaches
    // downstream, and is refused there, while the flush is still on. Waited for
    // after the flush ends, a worker that had not yet handed such a sample on
    // would have it held by a paused renderer and never answer.
    WaitForDeliveryDone();
    DeliverEndFlush();
    HRESULT hr = S_OK;
    if (m_bClockPin) {
        REFERENCE_TIME start = 0, duration = 0;
        {
            // A seek from another thread may be storing new values.
            CAutoLock lock(CSourceSeeking::m_pLock);
            start = m_rtStart;
            duration = m_rtDuration;
        }
        const REFERENCE_TIME length = duration > start ? duration - start : 0;
        // The reader runs at the pin's new-segment rate, not the seeking rate.
        hr = m_pFilter->StartReader(static_cast<QWORD>(start), static_cast<QWORD>(length), CBasePin::m_dRate);
    }
    // No command to the worker here: in a paused graph it is already handing
    // the first new sample to a renderer that holds it until the graph runs,
    // and would never answer.
    return hr;
}
