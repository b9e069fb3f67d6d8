// An event sink for any dispinterface: every call arrives at a handler with the
// dispatch id and the arguments in declaration order; IPropertyNotifySink
// changes arrive at a second handler.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <functional>
#include <vector>

#include "platform/axcontrol/AxModule.h"

class CAxEventSink : public CAxObjectRoot, public IDispatch, public IPropertyNotifySink {
public:
    using EventHandler = std::function<void(DISPID id, const std::vector<VARIANT> &args)>;
    using ChangeHandler = std::function<void(DISPID id)>;

    // iid: the event dispinterface this sink answers to besides IDispatch.
    CAxEventSink(const IID &iid, EventHandler onEvent, ChangeHandler onChanged = nullptr);

    static const AxInterfaceEntry *Interfaces(size_t &count);
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return InternalAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return InternalRelease(); }
    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT *count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *params, VARIANT *result, EXCEPINFO *,
                        UINT *) override;
    // IPropertyNotifySink
    STDMETHODIMP OnChanged(DISPID id) override;
    STDMETHODIMP OnRequestEdit(DISPID id) override;

private:
    IID m_iid;
    EventHandler m_onEvent;
    ChangeHandler m_onChanged;
};
