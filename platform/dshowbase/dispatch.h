// IDispatch support for the automation interfaces of quartz's type library
// (IMediaPosition, IVideoWindow, IBasicVideo): the type information comes
// from that library, so dispatch ids match what scripts expect.
#pragma once
#include "platform/dshowbase/combase.h"
#include <oaidl.h>

class CBaseDispatch {
public:
    CBaseDispatch() = default;
    ~CBaseDispatch();
    CBaseDispatch(const CBaseDispatch &) = delete;
    CBaseDispatch &operator=(const CBaseDispatch &) = delete;

    // IDispatch helpers for the interface riid.
    STDMETHODIMP GetTypeInfoCount(UINT *pctinfo);
    STDMETHODIMP GetTypeInfo(REFIID riid, UINT itinfo, LCID lcid, ITypeInfo **pptinfo);
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid, DISPID *rgdispid);

private:
    ITypeInfo *m_pti = nullptr;
};

// Invoke through the type information of riid on the interface pointer pThis.
HRESULT DShowDispatchInvoke(CBaseDispatch &disp, REFIID riid, void *pThis, DISPID dispidMember,
                            REFIID riidArgs, LCID lcid, WORD wFlags, DISPPARAMS *pdispparams,
                            VARIANT *pvarResult, EXCEPINFO *pexcepinfo, UINT *puArgErr);

// The IDispatch methods of an automation interface I (described in quartz's
// type library under *piid).
template <class I, const IID *piid> class CQuartzDispatch : public I {
public:
    STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override { return m_BaseDispatch.GetTypeInfoCount(pctinfo); }
    STDMETHODIMP GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo **pptinfo) override
    {
        return m_BaseDispatch.GetTypeInfo(*piid, itinfo, lcid, pptinfo);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                               DISPID *rgdispid) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        return m_BaseDispatch.GetIDsOfNames(*piid, rgszNames, cNames, lcid, rgdispid);
    }
    STDMETHODIMP Invoke(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS *pdispparams,
                        VARIANT *pvarResult, EXCEPINFO *pexcepinfo, UINT *puArgErr) override
    {
        return DShowDispatchInvoke(m_BaseDispatch, *piid, static_cast<I *>(this), dispidMember, riid, lcid,
                                   wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
    }

protected:
    CBaseDispatch m_BaseDispatch;
};

// The IDispatch part of IMediaPosition, for objects that implement it.
class CMediaPosition : public CQuartzDispatch<IMediaPosition, &IID_IMediaPosition>, public CUnknown {
public:
    CMediaPosition(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr = nullptr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
};
