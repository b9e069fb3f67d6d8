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
HRESULT DShowDispatchInvoke(CBaseDispatch &disp, REFIID riid, void *pThis, DISPID dispidMember, REFIID riidArgs,
                            LCID lcid, WORD wFlags, DISPPARAMS *pdispparams, VARIANT *pvarResult,
                            EXCEPINFO *pexcepinfo, UINT *puArgErr);

// The IDispatch part of IMediaPosition, for objects that implement it.
class CMediaPosition : public IMediaPosition, public CUnknown {
public:
    CMediaPosition(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr = nullptr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo **pptinfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid, DISPID *rgdispid) override;
    STDMETHODIMP Invoke(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS *pdispparams,
                        VARIANT *pvarResult, EXCEPINFO *pexcepinfo, UINT *puArgErr) override;

protected:
    CBaseDispatch m_basedisp;
};
