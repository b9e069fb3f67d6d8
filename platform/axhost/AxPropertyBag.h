// An in-memory property bag for saving and loading controls.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <map>
#include <string>

#include "platform/axcontrol/AxModule.h"

class CAxPropertyBag : public CAxObjectRoot, public IPropertyBag {
public:
    CAxPropertyBag() = default;
    ~CAxPropertyBag() override;

    static const AxInterfaceEntry *Interfaces(size_t &count);
    AX_IMPLEMENT_IUNKNOWN(CAxPropertyBag)

    // IPropertyBag: Read coerces to the caller's preset type when it is not VT_EMPTY.
    STDMETHODIMP Read(LPCOLESTR name, VARIANT *value, IErrorLog *log) override;
    STDMETHODIMP Write(LPCOLESTR name, VARIANT *value) override;

    bool Has(const wchar_t *name) const { return m_values.count(name) != 0; }
    // A copy of the stored value (VT_EMPTY when absent); the caller clears it.
    VARIANT Get(const wchar_t *name) const;
    size_t Count() const { return m_values.size(); }
    void Clear();

private:
    std::map<std::wstring, VARIANT> m_values;
};
