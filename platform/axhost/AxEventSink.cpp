/*
 * Implements a sink that forwards dispinterface calls and property change notices to std::function
 * handlers given at construction.
 */
#include "platform/axhost/AxEventSink.h"

CAxEventSink::CAxEventSink(const IID &iid, EventHandler onEvent, ChangeHandler onChanged)
    : m_iid(iid), m_onEvent(std::move(onEvent)), m_onChanged(std::move(onChanged))
{
}

const AxInterfaceEntry *CAxEventSink::Interfaces(size_t &count)
{
    static const AxInterfaceEntry table[] = {
        AxEntry<CAxEventSink, IDispatch>(),
        AxEntry<CAxEventSink, IPropertyNotifySink>(),
    };
    count = sizeof table / sizeof table[0];
    return table;
}

STDMETHODIMP CAxEventSink::QueryInterface(REFIID iid, void **ppv)
{
    // An event interface is a dispinterface, so the IDispatch pointer serves for it; callers
    // asking for m_iid get that same vtable.
    if (ppv && IsEqualIID(iid, m_iid)) {
        *ppv = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    size_t count = 0;
    const AxInterfaceEntry *table = Interfaces(count);
    return TableQueryInterface(this, table, count, iid, ppv);
}

STDMETHODIMP CAxEventSink::GetTypeInfoCount(UINT *count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CAxEventSink::GetTypeInfo(UINT, LCID, ITypeInfo **info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CAxEventSink::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) { return E_NOTIMPL; }

STDMETHODIMP CAxEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *params, VARIANT *result,
                                  EXCEPINFO *, UINT *)
{
    if (result)
        VariantInit(result);
    // The VARIANTs are copied as plain structs, so strings and references in them still belong to
    // the caller and are valid only during the handler call.
    std::vector<VARIANT> args;
    // rgvarg holds arguments last to first, so walking it backwards restores declaration order:
    // with cArgs 2, rgvarg[1] becomes args[0].
    if (params)
        for (UINT i = params->cArgs; i-- > 0;)
            args.push_back(params->rgvarg[i]);
    if (m_onEvent)
        m_onEvent(id, args);
    return S_OK;
}

STDMETHODIMP CAxEventSink::OnChanged(DISPID id)
{
    if (m_onChanged)
        m_onChanged(id);
    return S_OK;
}

// S_OK lets the property change go ahead.
STDMETHODIMP CAxEventSink::OnRequestEdit(DISPID) { return S_OK; }
