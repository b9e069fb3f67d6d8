/*
 * Builds a DirectShow source filter around a single output pin, the stream the constructor
 * creates, and passes each IOrvOleSource call on to that stream. When the stream could not be
 * allocated, every call answers E_FAIL. The filter also answers for IAMStreamConfig itself.
 * DeliverFrame checks the filter's state under its state lock and refuses while stopped.
 */
#include "filters/OrvOleSource.h"
#include "filters/OrvOleSourceStream.h"
#include <new>

COrvOleSource::COrvOleSource(LPUNKNOWN pUnk, HRESULT *phr)
    : CSource(TEXT("OrvOleSource"), pUnk, CLSID_OrvOleSource, phr)
{
    HRESULT hr = S_OK;
    m_pStream = new (std::nothrow) COrvOleSourceStream(&hr, this);
    if (!m_pStream) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    // hr stays S_OK when the stream builds, so *phr keeps whatever CSource set; only a stream
    // failure overwrites it.
    if (FAILED(hr) && phr)
        *phr = hr;
}

COrvOleSource::~COrvOleSource() = default;

CUnknown *WINAPI COrvOleSource::CreateInstance(LPUNKNOWN pUnk, HRESULT *phr)
{
    auto *filter = new (std::nothrow) COrvOleSource(pUnk, phr);
    // A constructor failure reaches the caller only through *phr, while the filter is still
    // returned.
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

STDMETHODIMP COrvOleSource::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IOrvOleSource)
        return GetInterface(static_cast<IOrvOleSource *>(this), ppv);
    if (riid == IID_IAMStreamConfig)
        return GetInterface(static_cast<IAMStreamConfig *>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// IOrvOleSource

STDMETHODIMP COrvOleSource::SetObject(IUnknown *pObject)
{
    return m_pStream ? m_pStream->SetObject(pObject) : E_FAIL;
}

STDMETHODIMP COrvOleSource::GetObject(IUnknown **ppObject)
{
    return m_pStream ? m_pStream->GetObject(ppObject) : E_FAIL;
}

STDMETHODIMP COrvOleSource::SetRect(RECT rc)
{
    return m_pStream ? m_pStream->SetRect(rc) : E_FAIL;
}

STDMETHODIMP COrvOleSource::GetRect(RECT *prc)
{
    return m_pStream ? m_pStream->GetRect(prc) : E_FAIL;
}

STDMETHODIMP COrvOleSource::SetFramePeriod(LONG periodMs)
{
    return m_pStream ? m_pStream->SetFramePeriod(periodMs) : E_FAIL;
}

STDMETHODIMP COrvOleSource::GetFramePeriod(LONG *pPeriodMs)
{
    return m_pStream ? m_pStream->GetFramePeriod(pPeriodMs) : E_FAIL;
}

STDMETHODIMP COrvOleSource::DeliverFrame()
{
    if (!m_pStream)
        return E_FAIL;
    {
        // The lock covers only the state read and is released before the stream draws.
        CAutoLock lock(pStateLock());
        if (m_State == State_Stopped)
            return E_FAIL;
    }
    return m_pStream->DeliverFrame();
}
