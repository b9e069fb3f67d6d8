/*
 * Implements one output branch that accepts only the tee's current input type, connects only after
 * the input has, and owns an allocator sized by the tee. DeliverCopy copies each sample's data,
 * times and flags into one of that allocator's buffers and delivers it. A refused or oversize
 * sample marks the branch failed until Active starts the next run, and the tee skips the branch
 * meanwhile.
 */
#include "platform/tee/InfTeeOutputPin.h"

#include <cstring>

#include "platform/tee/InfTee.h"
#include "platform/tee/InfTeeInputPin.h"

namespace {
// Buffers per branch: one being filled, one downstream, one spare.
constexpr long kBuffers = 3;
}  // namespace

CInfTeeOutputPin::CInfTeeOutputPin(CInfTee *tee, HRESULT *phr, LPCWSTR name)
    : CBaseOutputPin("Infinite Pin Tee output", tee, tee->StateLock(), phr, name), m_tee(tee)
{
}

HRESULT CInfTeeOutputPin::CheckMediaType(const CMediaType *mt)
{
    if (!mt)
        return E_POINTER;
    CInfTeeInputPin *input = m_tee->Input();
    if (!input->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // Only the exact input type passes, so every branch carries the same bytes unchanged.
    return *mt == input->CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CInfTeeOutputPin::GetMediaType(int position, CMediaType *mt)
{
    if (!mt)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    CInfTeeInputPin *input = m_tee->Input();
    // Exactly one type is offered, at position 0, and none is offered before the input connects.
    if (position > 0 || !input->IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    *mt = input->CurrentMediaType();
    return S_OK;
}

HRESULT CInfTeeOutputPin::CheckConnect(IPin *pin)
{
    if (!m_tee->Input()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CInfTeeOutputPin::CompleteConnect(IPin *receivePin)
{
    HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
    if (FAILED(hr))
        return hr;
    // Once this output is taken, the tee adds a fresh free one.
    return m_tee->OnOutputConnected();
}

HRESULT CInfTeeOutputPin::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request)
{
    if (!allocator || !request)
        return E_POINTER;
    const long size = m_tee->SampleSize();
    if (size <= 0)
        return VFW_E_SIZENOTSET;
    // Requests are only raised, never lowered: a downstream request for 5 buffers is kept, while
    // one for 1 becomes 3.
    if (request->cbBuffer < size)
        request->cbBuffer = size;
    if (request->cBuffers < kBuffers)
        request->cBuffers = kBuffers;
    if (request->cbAlign < 1)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may settle on other values, and buffers smaller than one sample would cut
    // data, so that outcome fails the connection.
    return actual.cbBuffer >= size && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CInfTeeOutputPin::Active()
{
    // A failure is forgotten at each new run, which gives the branch another chance.
    m_failed = false;
    return CBaseOutputPin::Active();
}

HRESULT CInfTeeOutputPin::DeliverCopy(IMediaSample *sample, const AM_SAMPLE2_PROPERTIES &props)
{
    if (!IsConnected() || m_failed || !sample)
        return S_OK;
    IMediaSample *out = nullptr;
    // This may wait until downstream frees a buffer, which is why the tee holds no lock while
    // calling here.
    HRESULT hr = GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;  // decommitted while stopping: not a fault of the branch
    BYTE *to = nullptr;
    const long length = props.lActual;
    if (FAILED(out->GetPointer(&to)) || length < 0 || length > out->GetSize() ||
        (length > 0 && !props.pbBuffer)) {
        // A sample larger than the branch's buffers would be cut: the branch
        // gets nothing more rather than damaged frames.
        out->Release();
        m_failed = true;
        return VFW_E_BUFFER_OVERFLOW;
    }
    if (length > 0)
        memcpy(to, props.pbBuffer, static_cast<size_t>(length));
    out->SetActualDataLength(length);
    REFERENCE_TIME start = props.tStart, stop = props.tStop;
    if (props.dwSampleFlags & AM_SAMPLE_TIMEVALID)
        out->SetTime(&start, (props.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr);
    else
        out->SetTime(nullptr, nullptr);
    LONGLONG mediaStart = 0, mediaStop = 0;
    // Media times are not in the properties, so they are read from the sample itself.
    if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        out->SetMediaTime(&mediaStart, &mediaStop);
    else
        out->SetMediaTime(nullptr, nullptr);
    out->SetSyncPoint((props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
    out->SetPreroll((props.dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
    out->SetDiscontinuity((props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? TRUE : FALSE);
    if ((props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props.pMediaType)
        out->SetMediaType(props.pMediaType);
    hr = Deliver(out);
    out->Release();
    // S_FALSE: the branch wants nothing more (after its end of stream).
    if (hr != S_OK)
        m_failed = true;
    return hr;
}
