// The output pin shared by the live sources (the OLE source and the video-call
// source): a CSourceStream whose IKsPropertySet names the pin's category
// ("preview"), and which keeps the newest sample that one thread hands to
// another.
#pragma once
#include "common/HeldSample.h"
#include "platform/dshowbase/streams.h"
#include <new>

class CLiveSourceStream : public CSourceStream, public IKsPropertySet {
public:
    CLiveSourceStream(LPCTSTR pObjectName, HRESULT *phr, CSource *pFilter, LPCWSTR pPinName);
    ~CLiveSourceStream() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                     LPVOID pPropData, DWORD cbPropData) override;
    STDMETHODIMP Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                     LPVOID pPropData, DWORD cbPropData, DWORD *pcbReturned) override;
    STDMETHODIMP QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD *pTypeSupport) override;

protected:
    // The newest sample, handed from the thread that makes it to the one that
    // delivers it.
    CHeldSample m_Pending;
};

// Makes a live source's one pin; the pin joins the filter's pin list, which
// owns it. phr carries the failure.
template <class TStream> TStream *CreateLiveSourceStream(CSource *pFilter, HRESULT *phr)
{
    HRESULT hr = S_OK;
    auto *stream = new (std::nothrow) TStream(&hr, pFilter);
    if (phr && (!stream || FAILED(hr)))
        *phr = stream ? hr : E_OUTOFMEMORY;
    return stream;
}

// The class-factory entry of a live source filter.
template <class TFilter> CUnknown *CreateLiveSource(LPUNKNOWN pUnk, HRESULT *phr)
{
    auto *filter = new (std::nothrow) TFilter(pUnk, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}
