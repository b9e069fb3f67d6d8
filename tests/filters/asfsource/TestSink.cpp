/*
 * A recording input pin and its one-pin filter for tests. The pin accepts media of the sink's
 * major type, or any type when that is GUID_NULL. For each sample it copies the times, length,
 * first byte and flags into the sink's list under a mutex. It also counts end-of-stream and flush
 * calls in the sink. A manual-reset gate event lets a test hold deliveries inside Receive. When a
 * buffer cap is set, the pin offers its own allocator that shrinks buffer requests and refuses
 * every other allocator.
 */
#include "TestSink.h"
#include <algorithm>

// {6B4F36C2-4E38-4F4C-9C3C-0B7A1D1E5A11}
static const GUID CLSID_TestSink = {
    0x6b4f36c2, 0x4e38, 0x4f4c, {0x9c, 0x3c, 0x0b, 0x7a, 0x1d, 0x1e, 0x5a, 0x11}};

CTestSinkPin::CTestSinkPin(CTestSink *pFilter, CCritSec *pLock, HRESULT *phr)
    : CBaseInputPin("test sink pin", pFilter, pLock, phr, L"In"), m_pSink(pFilter)
{
}

HRESULT CTestSinkPin::CheckMediaType(const CMediaType *pmt)
{
    if (m_pSink->Major() == GUID_NULL || pmt->majortype == m_pSink->Major())
        return S_OK;
    return S_FALSE;
}

HRESULT CTestSinkPin::CompleteConnect(IPin *pReceivePin)
{
    m_pSink->SetConnected(pReceivePin);
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

STDMETHODIMP CTestSinkPin::Receive(IMediaSample *pSample)
{
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // Samples the base class turns away, for example while stopped or flushing, return its result
    // and are not recorded.
    if (hr != S_OK)
        return hr;
    // Held: wait for the release, a flush or a stop.
    for (int i = 0; i < 1000 && WaitForSingleObject(m_pSink->m_gate, 10) == WAIT_TIMEOUT; ++i)
        if (IsFlushing() || IsStopped())
            return S_FALSE;
    SinkSample s;
    pSample->GetMediaTime(&s.mediaStart, &s.mediaEnd);
    pSample->GetTime(&s.start, &s.stop);
    s.length = pSample->GetActualDataLength();
    BYTE *p = nullptr;
    // An empty or unreadable buffer leaves first at 0.
    if (SUCCEEDED(pSample->GetPointer(&p)) && p && s.length > 0)
        s.first = p[0];
    s.syncPoint = pSample->IsSyncPoint() == S_OK;
    s.discontinuity = pSample->IsDiscontinuity() == S_OK;
    m_pSink->Add(s);
    return S_OK;
}

namespace {

// An allocator that grants less than it is asked for, as some renderers do.
class CCappedAllocator : public CMemAllocator {
public:
    CCappedAllocator(long cap, HRESULT *phr) : CMemAllocator("capped allocator", nullptr, phr), m_cap(cap) {}
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual) override
    {
        ALLOCATOR_PROPERTIES capped = *pRequest;
        // With a cap of 900, a request for 1000 bytes reaches the base allocator as 900.
        capped.cbBuffer = std::min(capped.cbBuffer, m_cap);
        return CMemAllocator::SetProperties(&capped, pActual);
    }

private:
    long m_cap;
};

}  // namespace

STDMETHODIMP CTestSinkPin::GetAllocator(IMemAllocator **ppAllocator)
{
    // Uncapped, or once the capped allocator exists, the base class answers.
    if (!ppAllocator || !m_pSink->BufferCap() || m_pAllocator)
        return CBaseInputPin::GetAllocator(ppAllocator);
    HRESULT hr = S_OK;
    auto *a = new CCappedAllocator(m_pSink->BufferCap(), &hr);
    // This reference is the one m_pAllocator holds; AddRef then adds the caller's.
    a->NonDelegatingAddRef();
    m_pAllocator = a;
    m_pAllocator->AddRef();
    *ppAllocator = m_pAllocator;
    return S_OK;
}

STDMETHODIMP CTestSinkPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    // A capped sink works only with its own buffers.
    if (m_pSink->BufferCap() && pAllocator != m_pAllocator)
        return E_FAIL;
    return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CTestSinkPin::EndOfStream()
{
    // Interlocked because tests read the count from another thread.
    InterlockedIncrement(&m_pSink->m_endOfStreams);
    SetEvent(m_pSink->m_ended);
    // In a graph, the renderer's end of stream completes playback.
    m_pSink->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

STDMETHODIMP CTestSinkPin::BeginFlush()
{
    InterlockedIncrement(&m_pSink->m_flushes);
    return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CTestSinkPin::EndFlush() { return CBaseInputPin::EndFlush(); }

CTestSink::CTestSink(const GUID &major)
    : CBaseFilter("test sink", nullptr, &m_csFilter, CLSID_TestSink), m_pin(this, &m_csFilter, nullptr),
      m_major(major), m_gate(CreateEventA(nullptr, TRUE, TRUE, nullptr)),
      m_ended(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

CTestSink::~CTestSink()
{
    CloseHandle(m_gate);
    CloseHandle(m_ended);
}

void CTestSink::Add(const SinkSample &s)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.push_back(s);
}

std::vector<SinkSample> CTestSink::Samples()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

size_t CTestSink::Count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples.size();
}

bool CTestSink::WaitForCount(size_t n, DWORD timeoutMs)
{
    DWORD t0 = GetTickCount();
    while (Count() < n) {
        // Unsigned subtraction keeps the elapsed time right across a tick-count wrap.
        if (GetTickCount() - t0 > timeoutMs)
            return false;
        Sleep(5);
    }
    return true;
}

void CTestSink::Hold() { ResetEvent(m_gate); }

void CTestSink::ReleaseHold() { SetEvent(m_gate); }
