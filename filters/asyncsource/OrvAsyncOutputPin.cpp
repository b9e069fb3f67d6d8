/*
 * Serves a COrvAsyncIo engine to a pull-mode peer through IAsyncReader. ConvertSample turns each
 * sample's start and stop times into a byte range by dividing by UNITS, then clips and checks it
 * before the read goes straight into the sample's buffer. For Request, the sample travels as the
 * request's context and comes back from WaitForNext with its data length set. A connection
 * completes only if the peer asked for IAsyncReader after CheckConnect. The media type offered and
 * accepted is the reader's LoadType, read under the filter lock.
 */
#include "filters/asyncsource/OrvAsyncOutputPin.h"
#include "filters/asyncsource/OrvAsyncReader.h"

COrvAsyncOutputPin::COrvAsyncOutputPin(HRESULT *phr, COrvAsyncReader *pReader, COrvAsyncIo *pIo,
                                       CCritSec *pLock)
    : CBasePin("async output pin", pReader, pLock, phr, L"Output", PINDIR_OUTPUT), m_pReader(pReader),
      m_pIo(pIo)
{
}

STDMETHODIMP COrvAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IAsyncReader) {
        // Only a pull-mode peer asks for this; CompleteConnect checks it did.
        m_bQueriedForAsyncReader = true;
        return GetInterface(static_cast<IAsyncReader *>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT COrvAsyncOutputPin::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    // Exactly one type is offered, at position 0.
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!pMediaType)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pMediaType = *m_pReader->LoadType();
    return S_OK;
}

HRESULT COrvAsyncOutputPin::CheckMediaType(const CMediaType *pType)
{
    if (!pType)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    const CMediaType *offered = m_pReader->LoadType();
    // Major types must match; when the subtype is GUID_NULL, any subtype of that major type is
    // accepted.
    if (offered->majortype != pType->majortype)
        return S_FALSE;
    // A null subtype means the content was not recognised: any parser may try.
    if (offered->subtype == GUID_NULL || offered->subtype == pType->subtype)
        return S_OK;
    return S_FALSE;
}

HRESULT COrvAsyncOutputPin::CheckConnect(IPin *pPin)
{
    // Cleared at each connection attempt, so a query made by an earlier peer does not count.
    m_bQueriedForAsyncReader = false;
    return CBasePin::CheckConnect(pPin);
}

HRESULT COrvAsyncOutputPin::CompleteConnect(IPin *pReceivePin)
{
    if (!m_bQueriedForAsyncReader)
        return VFW_E_NO_TRANSPORT;
    return CBasePin::CompleteConnect(pReceivePin);
}

HRESULT COrvAsyncOutputPin::BreakConnect()
{
    m_bQueriedForAsyncReader = false;
    return CBasePin::BreakConnect();
}

// IAsyncReader

STDMETHODIMP COrvAsyncOutputPin::RequestAllocator(IMemAllocator *pPreferred, ALLOCATOR_PROPERTIES *pProps,
                                                  IMemAllocator **ppActual)
{
    if (!pProps || !ppActual)
        return E_POINTER;
    *ppActual = nullptr;
    ALLOCATOR_PROPERTIES props = *pProps;
    // An alignment that is not positive or not a multiple of the engine's is replaced: with an
    // engine alignment of 512, a cbAlign of 1 becomes 512.
    if (props.cbAlign <= 0 || !m_pIo->IsAligned(props.cbAlign))
        props.cbAlign = m_pIo->Alignment();

    ALLOCATOR_PROPERTIES actual = {};
    // The peer's allocator is kept only if it accepts the properties and grants an alignment the
    // engine can read into.
    if (pPreferred && SUCCEEDED(pPreferred->SetProperties(&props, &actual)) &&
        m_pIo->IsAligned(actual.cbAlign)) {
        // The caller gets its own reference to the allocator it passed in.
        pPreferred->AddRef();
        *ppActual = pPreferred;
        return S_OK;
    }

    HRESULT hr = S_OK;
    CMemAllocator *pMem = new (std::nothrow) CMemAllocator("async source allocator", nullptr, &hr);
    if (!pMem)
        return E_OUTOFMEMORY;
    IMemAllocator *pAlloc = nullptr;
    // The query gives the reference that owns the new object; if it fails, no reference exists, so
    // the object is deleted directly.
    pMem->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void **>(&pAlloc));
    if (!pAlloc) {
        delete pMem;
        return E_NOINTERFACE;
    }
    if (FAILED(hr)) {
        pAlloc->Release();
        return hr;
    }
    hr = pAlloc->SetProperties(&props, &actual);
    if (FAILED(hr)) {
        pAlloc->Release();
        return hr;
    }
    // Alignment is checked again because an allocator may grant something other than what was
    // asked.
    if (!m_pIo->IsAligned(actual.cbAlign)) {
        pAlloc->Release();
        return VFW_E_BADALIGN;
    }
    *ppActual = pAlloc;
    return S_OK;
}

HRESULT COrvAsyncOutputPin::ConvertSample(IMediaSample *pSample, LONGLONG *pllPos, LONG *plLength,
                                          BYTE **ppBuffer)
{
    if (!pSample)
        return E_POINTER;
    REFERENCE_TIME tStart = 0, tStop = 0;
    HRESULT hr = pSample->GetTime(&tStart, &tStop);
    if (FAILED(hr))
        return hr;
    // Sample times 0 to 4096*UNITS give position 0 and length 4096.
    LONGLONG llPos = tStart / UNITS;
    LONGLONG llLength = (tStop - tStart) / UNITS;
    // The length must fit the LONG that the engine takes.
    if (llPos < 0 || llLength < 0 || llLength > 0x7FFFFFFF)
        return E_INVALIDARG;

    LONGLONG llTotal = 0, llAvailable = 0;
    m_pIo->Length(&llTotal, &llAvailable);
    if (llPos + llLength > llTotal) {
        // Past the end: cut at the end (rounded up to the alignment).
        LONGLONG align = m_pIo->Alignment();
        // The end is rounded up so an aligned read stays aligned: with a total of 1000 and
        // alignment 512 the end is 1024, and a sample 0 to 2048 is cut to length 1024 with its
        // stop time reset.
        llTotal = (llTotal + align - 1) / align * align;
        if (llPos + llLength > llTotal) {
            llLength = llTotal - llPos;
            if (llLength < 0)
                return E_INVALIDARG;  // starts beyond the end
            tStop = llTotal * UNITS;
            pSample->SetTime(&tStart, &tStop);
        }
    }
    // The read goes straight into the sample's buffer: never more than it holds.
    if (llLength > pSample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    hr = pSample->GetPointer(ppBuffer);
    if (FAILED(hr))
        return hr;
    *pllPos = llPos;
    *plLength = static_cast<LONG>(llLength);
    return S_OK;
}

STDMETHODIMP COrvAsyncOutputPin::Request(IMediaSample *pSample, DWORD_PTR dwUser)
{
    LONGLONG llPos = 0;
    LONG lLength = 0;
    BYTE *pBuffer = nullptr;
    HRESULT hr = ConvertSample(pSample, &llPos, &lLength, &pBuffer);
    if (FAILED(hr))
        return hr;
    // Pin requests are always aligned reads; the sample itself is the context that WaitForNext
    // hands back.
    return m_pIo->Request(llPos, lLength, TRUE, pBuffer, pSample, dwUser);
}

STDMETHODIMP COrvAsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample **ppSample, DWORD_PTR *pdwUser)
{
    if (!ppSample)
        return E_POINTER;
    LONG cbActual = 0;
    IMediaSample *pSample = nullptr;
    HRESULT hr = m_pIo->WaitForNext(dwTimeout, reinterpret_cast<LPVOID *>(&pSample), pdwUser, &cbActual);
    // The data length is set only on success, while the sample is returned in every case: a
    // flushed request brings its sample back with VFW_E_TIMEOUT.
    if (SUCCEEDED(hr) && pSample)
        pSample->SetActualDataLength(cbActual);
    *ppSample = pSample;
    return hr;
}

STDMETHODIMP COrvAsyncOutputPin::SyncReadAligned(IMediaSample *pSample)
{
    LONGLONG llPos = 0;
    LONG lLength = 0;
    BYTE *pBuffer = nullptr;
    HRESULT hr = ConvertSample(pSample, &llPos, &lLength, &pBuffer);
    if (FAILED(hr))
        return hr;
    LONG cbActual = 0;
    hr = m_pIo->SyncReadAligned(llPos, lLength, pBuffer, &cbActual, pSample);
    // Set even on failure; a request refused by the engine leaves 0.
    pSample->SetActualDataLength(cbActual);
    return hr;
}

STDMETHODIMP COrvAsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE *pBuffer)
{
    return m_pIo->SyncRead(llPosition, lLength, pBuffer);
}

STDMETHODIMP COrvAsyncOutputPin::Length(LONGLONG *pTotal, LONGLONG *pAvailable)
{
    return m_pIo->Length(pTotal, pAvailable);
}

// Flushes go straight to the engine, which refuses Request until EndFlush.
STDMETHODIMP COrvAsyncOutputPin::BeginFlush() { return m_pIo->BeginFlush(); }

STDMETHODIMP COrvAsyncOutputPin::EndFlush() { return m_pIo->EndFlush(); }
