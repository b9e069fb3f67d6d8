/*
 * Receives upstream samples and stream notifications and passes each one to the tee. Samples and
 * end of stream are serialized on m_csReceive, while flushes deliberately bypass that lock.
 */
#include "platform/tee/InfTeeInputPin.h"

#include "platform/tee/InfTee.h"

CInfTeeInputPin::CInfTeeInputPin(CInfTee *tee, HRESULT *phr)
    : CBaseInputPin("Infinite Pin Tee input", tee, tee->StateLock(), phr, L"Input"), m_tee(tee)
{
}

HRESULT CInfTeeInputPin::CheckMediaType(const CMediaType *mt)
{
    if (!mt)
        return E_POINTER;
    // Once branches hang off the tee, a new input type must suit each of them.
    return m_tee->OutputsAccept(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CInfTeeInputPin::BreakConnect() { return CBaseInputPin::BreakConnect(); }

long CInfTeeInputPin::UpstreamBufferSize()
{
    if (!m_pAllocator)
        return 0;
    ALLOCATOR_PROPERTIES props{};
    if (FAILED(m_pAllocator->GetProperties(&props)))
        return 0;
    return props.cbBuffer;
}

STDMETHODIMP CInfTeeInputPin::Receive(IMediaSample *sample)
{
    CAutoLock lock(&m_csReceive);
    // The base Receive refuses samples while stopped or flushing, and it fills m_SampleProps,
    // which Deliver then reads.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return m_tee->Deliver(sample, m_SampleProps);
}

STDMETHODIMP CInfTeeInputPin::EndOfStream()
{
    CAutoLock lock(&m_csReceive);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_tee->DeliverEndOfStream();
}

STDMETHODIMP CInfTeeInputPin::BeginFlush()
{
    // Not under the receive lock: the flush is what frees a blocked Receive.
    const HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return m_tee->DeliverBeginFlush();
}

STDMETHODIMP CInfTeeInputPin::EndFlush()
{
    // Branches end their flush before the base clears its flushing state, so no new sample reaches
    // them mid-flush.
    const HRESULT hr = m_tee->DeliverEndFlush();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CInfTeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // Records the segment on this pin before it is passed to every branch.
    CBasePin::NewSegment(start, stop, rate);
    return m_tee->DeliverNewSegment(start, stop, rate);
}
