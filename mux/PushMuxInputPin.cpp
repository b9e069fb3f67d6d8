/*
 * Accepts only progressive, fixed-size RGB video from one upstream pin and keeps its connection
 * type in VIDEOINFOHEADER2 form. Each received sample is parked in m_parked, and only then is the
 * multiplexer told through OnInputSample. Connecting and disconnecting reach the multiplexer
 * through OnInputConnected and OnInputDisconnected. Other threads read the parked sample and the
 * connection type through GetParkedSample and GetConnectionType. The pin offers its own allocator
 * and makes any upstream allocator hold RequiredBuffers buffers.
 */
#include "mux/PushMuxInputPin.h"
#include "mux/PushMux.h"
#include "pipeline/SharedHelpers.h"
#include <dvdmedia.h>
#include <iterator>

namespace {

// The sample formats the composition reads.
constexpr const GUID *AcceptedSubtypes[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB24};

// AMINTERLACE_IsInterlaced: frames carrying two fields are refused.
constexpr DWORD InterlacedFlag = 0x1;

}  // namespace

CPushMuxInputPin::CPushMuxInputPin(CPushMux *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName)
    : CBaseInputPin(TEXT("CPushMuxInputPin"), pFilter, pLock, phr, pName), m_pMux(pFilter)
{
    // The system memory allocator is tried first. If both allocators fail, m_pOwnAllocator stays
    // null and GetAllocator returns VFW_E_NO_ALLOCATOR.
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                  reinterpret_cast<void **>(&m_pOwnAllocator));
    if (FAILED(hr)) {
        // The project's own allocator serves when the system one is missing.
        HRESULT hrOwn = S_OK;
        auto *own = new (std::nothrow) CMemAllocator(TEXT("CPushMuxInputPin allocator"), nullptr, &hrOwn);
        if (own && SUCCEEDED(hrOwn)) {
            // The query adds the single reference that the destructor releases.
            own->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void **>(&m_pOwnAllocator));
        } else {
            delete own;
            // Only a success is overwritten, so an error the base class already wrote into *phr is
            // kept.
            if (phr && SUCCEEDED(*phr))
                *phr = E_OUTOFMEMORY;
        }
    }
}

CPushMuxInputPin::~CPushMuxInputPin()
{
    // The parked sample is let go before the allocator is released.
    m_parked.Replace(nullptr);
    if (m_pOwnAllocator)
        m_pOwnAllocator->Release();
}

HRESULT CPushMuxInputPin::CheckInputType(const AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    CMediaType mt;
    // The check works on a converted copy, so an offered VIDEOINFO type is judged in
    // VIDEOINFOHEADER2 form and passes the formattype test below.
    if (FAILED(mt.Set(*pmt)) || FAILED(ConvertVideoInfoToVideoInfo2(&mt)))
        return E_INVALIDARG;
    if (!IsEqualGUID(mt.majortype, MEDIATYPE_Video) || !mt.bFixedSizeSamples)
        return E_INVALIDARG;
    bool known = false;
    for (const GUID *subtype : AcceptedSubtypes)
        known = known || IsEqualGUID(mt.subtype, *subtype);
    if (!known)
        return E_INVALIDARG;
    if (!IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) || !mt.pbFormat ||
        mt.cbFormat < sizeof(VIDEOINFOHEADER2))
        return E_INVALIDARG;
    const auto *vih2 = reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat);
    // A frame is refused when its type marks it as interlaced.
    if (vih2->dwInterlaceFlags & InterlacedFlag)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CPushMuxInputPin::CheckMediaType(const CMediaType *pmt)
{
    CAutoLock lock(m_pLock);
    return CheckInputType(pmt);
}

HRESULT CPushMuxInputPin::SetMediaType(const CMediaType *pmt)
{
    {
        // The type lock covers only the update of m_mt and is released before the multiplexer is
        // told.
        CAutoLock lock(&m_csType);
        HRESULT hr = CBaseInputPin::SetMediaType(pmt);
        if (FAILED(hr))
            return hr;
        hr = ConvertVideoInfoToVideoInfo2(&m_mt);
        if (FAILED(hr))
            return hr;
    }
    m_pMux->OnInputConnected(this, &m_mt);
    return S_OK;
}

HRESULT CPushMuxInputPin::CompleteConnect(IPin *pReceivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    // The multiplexer is told again here, after SetMediaType, so one connection can reach
    // OnInputConnected twice.
    m_pMux->OnInputConnected(this, &m_mt);
    return S_OK;
}

HRESULT CPushMuxInputPin::BreakConnect()
{
    HRESULT hr = CBaseInputPin::BreakConnect();
    // A sample from the old upstream allocator is no frame of this pin any
    // more; holding it would keep that allocator alive.
    m_parked.Replace(nullptr);
    // The base result is returned even when it failed, but the slot is cleared and the multiplexer
    // told in any case.
    m_pMux->OnInputDisconnected(this);
    return hr;
}

STDMETHODIMP CPushMuxInputPin::GetAllocator(IMemAllocator **ppAllocator)
{
    if (!ppAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *ppAllocator = m_pOwnAllocator;
    if (!m_pOwnAllocator)
        return VFW_E_NO_ALLOCATOR;
    m_pOwnAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CPushMuxInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps)
{
    if (!pProps)
        return E_POINTER;
    // Only the buffer count is set; the caller's other fields are left as given.
    pProps->cBuffers = RequiredBuffers;
    return S_OK;
}

STDMETHODIMP CPushMuxInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    ALLOCATOR_PROPERTIES wanted{};
    GetAllocatorRequirements(&wanted);
    ALLOCATOR_PROPERTIES props{};
    HRESULT hr = pAllocator->GetProperties(&props);
    if (FAILED(hr))
        return hr;
    // For example, an upstream allocator with 4 buffers is asked for 10. The SetProperties result
    // is not checked; the connection fails with E_FAIL unless the count read back is exactly
    // RequiredBuffers.
    if (props.cBuffers != wanted.cBuffers) {
        // One buffer stays parked here and the composition may hold another:
        // fewer would stall the camera.
        ALLOCATOR_PROPERTIES request = props, actual{};
        request.cBuffers = wanted.cBuffers;
        pAllocator->SetProperties(&request, &actual);
        if (FAILED(pAllocator->GetProperties(&props)) || props.cBuffers != wanted.cBuffers)
            return E_FAIL;
    }
    return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CPushMuxInputPin::Receive(IMediaSample *pSample)
{
    if (!pSample)
        return E_POINTER;
    // Parked before the checks: even a refused sample is the newest frame.
    // One swap, the old sample released outside the lock, so a reader never
    // finds the slot empty between two frames.
    m_parked.Replace(pSample);
    // The base class checks the pin state and sample type. Any result other than S_OK is returned
    // without telling the multiplexer, but the sample stays parked.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    m_pMux->OnInputSample(this, pSample);
    return S_OK;
}

HRESULT CPushMuxInputPin::GetParkedSample(IMediaSample **ppSample)
{
    if (!ppSample)
        return E_POINTER;
    *ppSample = nullptr;
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    *ppSample = m_parked.Get();
    return S_OK;
}

HRESULT CPushMuxInputPin::GetConnectionType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The copy is taken under the type lock, so it never sees a type halfway through an update in
    // SetMediaType.
    CAutoLock lock(&m_csType);
    return CopyMediaType(pmt, &m_mt);
}
