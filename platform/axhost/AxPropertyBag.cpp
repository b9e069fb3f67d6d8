/*
 * Keeps named VARIANTs in a map, each one an owned copy. A control saves into it through Write and
 * loads from it through Read, and Clear and the destructor clear each stored VARIANT.
 */
#include "platform/axhost/AxPropertyBag.h"

CAxPropertyBag::~CAxPropertyBag() { Clear(); }

const AxInterfaceEntry *CAxPropertyBag::Interfaces(size_t &count)
{
    static const AxInterfaceEntry table[] = {AxEntry<CAxPropertyBag, IPropertyBag>()};
    count = 1;
    return table;
}

void CAxPropertyBag::Clear()
{
    for (auto &kv : m_values)
        VariantClear(&kv.second);
    m_values.clear();
}

STDMETHODIMP CAxPropertyBag::Read(LPCOLESTR name, VARIANT *value, IErrorLog *)
{
    if (!name || !value)
        return E_POINTER;
    auto it = m_values.find(name);
    if (it == m_values.end())
        return E_INVALIDARG;
    // The caller's preset vt chooses the type. VT_EMPTY gets an exact copy; anything else is
    // coerced, so a stored VT_I4 42 read with a VT_BSTR preset comes back as the string "42".
    VARTYPE wanted = value->vt;
    VariantInit(value);
    if (wanted == VT_EMPTY)
        return VariantCopy(value, &it->second);
    return VariantChangeType(value, &it->second, 0, wanted);
}

STDMETHODIMP CAxPropertyBag::Write(LPCOLESTR name, VARIANT *value)
{
    if (!name || !value)
        return E_POINTER;
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, value);
    if (FAILED(hr))
        return hr;
    // A rewrite clears the old value before storing the new copy, so its strings or interfaces are
    // freed.
    auto it = m_values.find(name);
    if (it != m_values.end()) {
        VariantClear(&it->second);
        it->second = copy;
    } else {
        m_values.emplace(name, copy);
    }
    return S_OK;
}

VARIANT CAxPropertyBag::Get(const wchar_t *name) const
{
    VARIANT v;
    VariantInit(&v);
    auto it = m_values.find(name);
    if (it != m_values.end())
        VariantCopy(&v, const_cast<VARIANT *>(&it->second));
    return v;
}
