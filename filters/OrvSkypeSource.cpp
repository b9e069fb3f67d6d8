/*
 * The same single-pin source filter pattern as the OLE source, here passing SetKey and GetKey on
 * to its stream. GetState marks the filter as a live source.
 */
#include "filters/OrvSkypeSource.h"
#include "filters/OrvSkypeSourceStream.h"
#include <new>

COrvSkypeSource::COrvSkypeSource(LPUNKNOWN pUnk, HRESULT *phr)
    : CSource(TEXT("OrvSkypeSource"), pUnk, CLSID_OrvSkypeSource, phr)
{
    HRESULT hr = S_OK;
    m_pStream = new (std::nothrow) COrvSkypeSourceStream(&hr, this);
    if (!m_pStream) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    // hr starts at S_OK, so a stream that builds leaves any failure CSource already put in *phr
    // untouched.
    if (FAILED(hr) && phr)
        *phr = hr;
}

COrvSkypeSource::~COrvSkypeSource() = default;

CUnknown *WINAPI COrvSkypeSource::CreateInstance(LPUNKNOWN pUnk, HRESULT *phr)
{
    auto *filter = new (std::nothrow) COrvSkypeSource(pUnk, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

STDMETHODIMP COrvSkypeSource::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IOrvSkypeSource)
        return GetInterface(static_cast<IOrvSkypeSource *>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP COrvSkypeSource::GetState(DWORD dwMSecs, FILTER_STATE *State)
{
    HRESULT hr = CSource::GetState(dwMSecs, State);
    // VFW_S_CANT_CUE is DirectShow's answer for a live source while paused, so the graph does not
    // wait for preroll samples that will not come.
    if (SUCCEEDED(hr) && *State == State_Paused)
        return VFW_S_CANT_CUE;
    return hr;
}

STDMETHODIMP COrvSkypeSource::SetKey(ULONG key)
{
    return m_pStream ? m_pStream->SetKey(key) : E_FAIL;
}

STDMETHODIMP COrvSkypeSource::GetKey(ULONG *pKey)
{
    return m_pStream ? m_pStream->GetKey(pKey) : S_OK;
}
