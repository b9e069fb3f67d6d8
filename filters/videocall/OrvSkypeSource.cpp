/*
 * Video-call source filter built on CSource. Its constructor creates the one output pin, and that
 * pin does all the streaming. The filter also answers IOrvSkypeSource by forwarding SetKey and
 * GetKey to the pin. It reports a paused graph as a live source with no cued data.
 */
#include "filters/videocall/OrvSkypeSource.h"
#include "filters/videocall/OrvSkypeSourceStream.h"

COrvSkypeSource::COrvSkypeSource(LPUNKNOWN pUnk, HRESULT *phr)
    : CSource(TEXT("OrvSkypeSource"), pUnk, CLSID_OrvSkypeSource, phr)
{
    m_pStream = CreateLiveSourceStream<COrvSkypeSourceStream>(this, phr);
}

COrvSkypeSource::~COrvSkypeSource() = default;

CUnknown *WINAPI COrvSkypeSource::CreateInstance(LPUNKNOWN pUnk, HRESULT *phr)
{
    return CreateLiveSource<COrvSkypeSource>(pUnk, phr);
}

STDMETHODIMP COrvSkypeSource::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // The pin answers IOrvSkypeSource too, so a caller holding either the filter or the pin
    // reaches the same key.
    if (riid == IID_IOrvSkypeSource)
        return GetInterface(static_cast<IOrvSkypeSource *>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP COrvSkypeSource::GetState(DWORD dwMSecs, FILTER_STATE *State)
{
    HRESULT hr = CSource::GetState(dwMSecs, State);
    // VFW_S_CANT_CUE is a success code, so callers testing SUCCEEDED still see the paused state;
    // it tells the graph not to wait for a first sample.
    if (SUCCEEDED(hr) && *State == State_Paused)
        return VFW_S_CANT_CUE;
    return hr;
}

// Without a pin there is no transport to bind, so the call fails.
STDMETHODIMP COrvSkypeSource::SetKey(ULONG key) { return m_pStream ? m_pStream->SetKey(key) : E_FAIL; }

STDMETHODIMP COrvSkypeSource::GetKey(ULONG *pKey) { return m_pStream ? m_pStream->GetKey(pKey) : S_OK; }
