// An in-memory media property bag: the names and values a multiplexer's
// IPersistMediaPropertyBag reads (for example "INFO/SPLT"), kept in the order
// they were first written. Stands in for DirectShow's own bag where the system
// does not register one.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <strmif.h>

#include <string>
#include <vector>

// Final: Release deletes it as itself, so its destructor need not be virtual.
class CMediaPropertyBag final : public IMediaPropertyBag {
public:
    // A new bag with one reference.
    static HRESULT Create(IMediaPropertyBag **bag);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IPropertyBag
    STDMETHODIMP Read(LPCOLESTR name, VARIANT *value, IErrorLog *log) override;
    STDMETHODIMP Write(LPCOLESTR name, VARIANT *value) override;
    // IMediaPropertyBag
    STDMETHODIMP EnumProperty(ULONG index, VARIANT *name, VARIANT *value) override;

private:
    CMediaPropertyBag() = default;
    ~CMediaPropertyBag();

    struct Entry {
        std::wstring name;
        VARIANT value;
    };
    Entry *Find(LPCOLESTR name);

    LONG m_refs = 1;
    CRITICAL_SECTION m_csEntries;
    bool m_lockReady = false;
    std::vector<Entry> m_entries;
};

// The system's media property bag when it is registered, otherwise the
// project's own.
HRESULT CreateMediaPropertyBag(IMediaPropertyBag **bag);
