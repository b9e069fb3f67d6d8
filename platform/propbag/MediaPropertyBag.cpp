/*
 * Keeps named VARIANT values in an in-process property bag, one copy per name in the order first
 * written, with reads, writes and enumeration serialized by one critical section.
 * CreateMediaPropertyBag asks COM for the registered MediaPropertyBag class first and builds this
 * one only when that fails. Create initializes the lock before handing the object out, and the
 * destructor frees each stored value.
 */
#include "platform/propbag/MediaPropertyBag.h"

#include <uuids.h>

#include <new>

HRESULT CMediaPropertyBag::Create(IMediaPropertyBag **bag)
{
    if (!bag)
        return E_POINTER;
    // *bag is set before the check, so a failed allocation leaves it null.
    CMediaPropertyBag *object = new (std::nothrow) CMediaPropertyBag();
    *bag = object;
    if (!object)
        return E_OUTOFMEMORY;
    InitializeCriticalSection(&object->m_csEntries);
    object->m_lockReady = true;
    return S_OK;
}

CMediaPropertyBag::~CMediaPropertyBag()
{
    for (Entry &e : m_entries)
        VariantClear(&e.value);
    // The lock is deleted only if Create got as far as initializing it.
    if (m_lockReady)
        DeleteCriticalSection(&m_csEntries);
}

STDMETHODIMP CMediaPropertyBag::QueryInterface(REFIID iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag) ||
        IsEqualIID(iid, IID_IMediaPropertyBag)) {
        *ppv = static_cast<IMediaPropertyBag *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaPropertyBag::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

STDMETHODIMP_(ULONG) CMediaPropertyBag::Release()
{
    const LONG left = InterlockedDecrement(&m_refs);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// Linear search for an exact name match. The shown callers hold the lock, and the pointer stays
// valid only until the entries change.
CMediaPropertyBag::Entry *CMediaPropertyBag::Find(LPCOLESTR name)
{
    for (Entry &e : m_entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

STDMETHODIMP CMediaPropertyBag::Read(LPCOLESTR name, VARIANT *value, IErrorLog *)
{
    if (!name || !value)
        return E_POINTER;
    EnterCriticalSection(&m_csEntries);
    const Entry *e = Find(name);
    HRESULT hr = E_INVALIDARG;
    if (e) {
        // A caller that names a type gets the value converted to it.
        const VARTYPE wanted = V_VT(value);
        VariantInit(value);
        hr = wanted == VT_EMPTY ? VariantCopy(value, const_cast<VARIANT *>(&e->value))
                                : VariantChangeType(value, const_cast<VARIANT *>(&e->value), 0, wanted);
        // A failed copy or conversion leaves the caller VT_EMPTY; an unknown name returns
        // E_INVALIDARG.
        if (FAILED(hr))
            VariantInit(value);
    }
    LeaveCriticalSection(&m_csEntries);
    return hr;
}

STDMETHODIMP CMediaPropertyBag::Write(LPCOLESTR name, VARIANT *value)
{
    if (!name || !value)
        return E_POINTER;
    if (!*name)
        return E_INVALIDARG;
    // The copy is made before the lock is taken, and ownership of it passes to the entry.
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, value);
    if (FAILED(hr))
        return hr;
    EnterCriticalSection(&m_csEntries);
    // A name already present keeps its position and has its old value freed.
    if (Entry *e = Find(name)) {
        VariantClear(&e->value);
        e->value = copy;
    } else {
        try {
            m_entries.push_back(Entry{name, copy});
        } catch (...) {
            // push_back can throw while growing; the copy is freed so it does not leak.
            VariantClear(&copy);
            hr = E_OUTOFMEMORY;
        }
    }
    LeaveCriticalSection(&m_csEntries);
    return hr;
}

STDMETHODIMP CMediaPropertyBag::EnumProperty(ULONG index, VARIANT *name, VARIANT *value)
{
    if (!name || !value)
        return E_POINTER;
    EnterCriticalSection(&m_csEntries);
    HRESULT hr = E_INVALIDARG;
    // An index past the end returns E_INVALIDARG; indexes follow insertion order, so counting up
    // from zero visits each entry.
    if (index < m_entries.size()) {
        const Entry &e = m_entries[index];
        VariantInit(name);
        VariantInit(value);
        V_VT(name) = VT_BSTR;
        V_BSTR(name) = SysAllocStringLen(e.name.data(), static_cast<UINT>(e.name.size()));
        hr = V_BSTR(name) ? VariantCopy(value, const_cast<VARIANT *>(&e.value)) : E_OUTOFMEMORY;
        if (FAILED(hr))
            VariantClear(name);
    }
    LeaveCriticalSection(&m_csEntries);
    return hr;
}

HRESULT CreateMediaPropertyBag(IMediaPropertyBag **bag)
{
    if (!bag)
        return E_POINTER;
    *bag = nullptr;
    // The system's registered bag is preferred, and any failure falls back to the local
    // implementation.
    if (SUCCEEDED(CoCreateInstance(CLSID_MediaPropertyBag, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IMediaPropertyBag, reinterpret_cast<void **>(bag))))
        return S_OK;
    return CMediaPropertyBag::Create(bag);
}
