/*
 * Adds IKsPropertySet to a CSourceStream pin, so graph builders can query the pin and read its
 * category. Get and QuerySupported forward to the shared preview-pin helpers, and Set is refused.
 */
#include "filters/common/LiveSourceStream.h"

#include "filters/common/LiveSourcePin.h"

CLiveSourceStream::CLiveSourceStream(LPCTSTR pObjectName, HRESULT *phr, CSource *pFilter, LPCWSTR pPinName)
    : CSourceStream(pObjectName, phr, pFilter, pPinName)
{
}

CLiveSourceStream::~CLiveSourceStream() = default;

STDMETHODIMP CLiveSourceStream::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // The pin answers IKsPropertySet itself; any other interface goes to CSourceStream.
    if (riid == IID_IKsPropertySet)
        return GetInterface(static_cast<IKsPropertySet *>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// IKsPropertySet

STDMETHODIMP CLiveSourceStream::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_NOTIMPL; }

STDMETHODIMP CLiveSourceStream::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData,
                                    DWORD cbPropData, DWORD *pcbReturned)
{
    // Instance data is ignored, since the only property answered takes none.
    return GetPreviewPinProperty(guidPropSet, dwPropID, pPropData, cbPropData, pcbReturned);
}

STDMETHODIMP CLiveSourceStream::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD *pTypeSupport)
{
    return QueryPreviewPinPropertySupport(guidPropSet, dwPropID, pTypeSupport);
}
