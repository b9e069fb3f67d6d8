/*
 * Keeps a module-wide count of live CBaseObjects and implements the non-delegating IUnknown that
 * CUnknown-derived objects forward to when they are not aggregated.
 */
#include "platform/dshowbase/combase.h"

static volatile LONG g_cActiveObjects = 0;

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName) { InterlockedIncrement(&g_cActiveObjects); }

CBaseObject::~CBaseObject() { InterlockedDecrement(&g_cActiveObjects); }

LONG CBaseObject::ObjectsActive() { return g_cActiveObjects; }

// With no outer object, the owner is this object's own non-delegating interface, so the
// DECLARE_IUNKNOWN forwarders come back to NonDelegating* here.
CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *)
    : CBaseObject(pName), m_pUnknown(pUnk ? pUnk : reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this)))
{
}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown)
        return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this)), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// m_cRef starts at zero, so the first AddRef after construction brings it to one.
STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease()
{
    LONG c = InterlockedDecrement(&m_cRef);
    if (c == 0) {
        // A reference taken and dropped during destruction must not delete
        // the object a second time.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(c);
}

// pUnk is dereferenced unchecked and must not be null; the caller receives a counted reference.
HRESULT WINAPI GetInterface(LPUNKNOWN pUnk, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
