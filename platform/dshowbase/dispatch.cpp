/*
 * Loads one ITypeInfo per CBaseDispatch on first use, from quartz's type library, and routes name
 * lookup and Invoke through it; CMediaPosition answers the same pointer for IMediaPosition and
 * IDispatch.
 */
#include "platform/dshowbase/dispatch.h"

CBaseDispatch::~CBaseDispatch()
{
    if (m_pti)
        m_pti->Release();
}

STDMETHODIMP CBaseDispatch::GetTypeInfoCount(UINT *pctinfo)
{
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 1;
    return S_OK;
}

STDMETHODIMP CBaseDispatch::GetTypeInfo(REFIID riid, UINT itinfo, LCID lcid, ITypeInfo **pptinfo)
{
    if (!pptinfo)
        return E_POINTER;
    *pptinfo = nullptr;
    // GetTypeInfoCount reports exactly one type info, so any index other than 0 is refused.
    if (itinfo != 0)
        return TYPE_E_ELEMENTNOTFOUND;
    if (!m_pti) {
        ITypeLib *ptlib = nullptr;
        // The registered library is tried first; loading quartz.dll directly is the fallback.
        HRESULT hr = LoadRegTypeLib(LIBID_QuartzTypeLib, 1, 0, lcid, &ptlib);
        if (FAILED(hr)) {
            // Not registered: quartz carries the library as a resource.
            hr = LoadTypeLib(L"quartz.dll", &ptlib);
            if (FAILED(hr))
                return hr;
        }
        // m_pti is filled once, for the riid of the first successful call; CQuartzDispatch always
        // passes its own *piid, so the cached info matches later calls.
        hr = ptlib->GetTypeInfoOfGuid(riid, &m_pti);
        ptlib->Release();
        if (FAILED(hr))
            return hr;
    }
    *pptinfo = m_pti;
    // The caller gets its own reference; the cache keeps its reference until the destructor
    // releases it.
    m_pti->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseDispatch::GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                                          DISPID *rgdispid)
{
    ITypeInfo *pti = nullptr;
    HRESULT hr = GetTypeInfo(riid, 0, lcid, &pti);
    if (FAILED(hr))
        return hr;
    hr = pti->GetIDsOfNames(rgszNames, cNames, rgdispid);
    pti->Release();
    return hr;
}

HRESULT DShowDispatchInvoke(CBaseDispatch &disp, REFIID riid, void *pThis, DISPID dispidMember,
                            REFIID riidArgs, LCID lcid, WORD wFlags, DISPPARAMS *pdispparams,
                            VARIANT *pvarResult, EXCEPINFO *pexcepinfo, UINT *puArgErr)
{
    // Only IID_NULL is accepted for the reserved riidArgs.
    if (riidArgs != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo *pti = nullptr;
    HRESULT hr = disp.GetTypeInfo(riid, 0, lcid, &pti);
    if (FAILED(hr))
        return hr;
    // The type info calls through pThis's vtable, so pThis must point at the interface that riid
    // describes.
    hr = pti->Invoke(pThis, dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
    pti->Release();
    return hr;
}

CMediaPosition::CMediaPosition(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr) : CUnknown(pName, pUnk, phr) {}

STDMETHODIMP CMediaPosition::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    // Both IIDs answer with the IMediaPosition pointer, whose vtable begins with IDispatch's
    // methods.
    if (riid == IID_IMediaPosition || riid == IID_IDispatch)
        return GetInterface(static_cast<IMediaPosition *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}
