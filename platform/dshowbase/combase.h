// COM object plumbing: the non-delegating IUnknown that makes aggregation
// work, a live-object count for module unloading, and reference times.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <dshow.h>
#include <vfwmsgs.h>

#ifndef DECLSPEC_NOVTABLE
#define DECLSPEC_NOVTABLE
#endif

// The inner IUnknown of an aggregatable object; its slots line up with
// IUnknown so a pointer to it can be handed out as the object's identity.
struct DECLSPEC_NOVTABLE INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown *PNDUNKNOWN;

// Counts live objects so DllCanUnloadNow (and tests) can tell when every
// object of the module is gone.
class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject &) = delete;
    CBaseObject &operator=(const CBaseObject &) = delete;
    static LONG ObjectsActive();

protected:
    LPCTSTR m_pName = nullptr;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr = nullptr);
    virtual ~CUnknown() = default;

    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // INonDelegatingUnknown
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

protected:
    volatile LONG m_cRef = 0;

private:
    LPUNKNOWN m_pUnknown;
};

// Hands out pUnk through ppv with a new reference.
HRESULT WINAPI GetInterface(LPUNKNOWN pUnk, void **ppv);

// Makes a helper object on first use: make(&hr) answers a new CUnknown-derived
// object (or null); held then keeps the one reference to it. A failed
// construction leaves held empty.
template <class Held, class Make> HRESULT CreateOnce(Held *&held, Make make)
{
    if (held)
        return S_OK;
    HRESULT hr = S_OK;
    auto *made = make(&hr);
    if (!made)
        return E_OUTOFMEMORY;
    made->NonDelegatingAddRef();
    if (FAILED(hr)) {
        made->NonDelegatingRelease();
        return hr;
    }
    held = made;
    return S_OK;
}

// The outer IUnknown of a class derived from CUnknown: forwards to the owner.
#define DECLARE_IUNKNOWN                                                                                     \
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override                                            \
    {                                                                                                        \
        return GetOwner()->QueryInterface(riid, ppv);                                                        \
    }                                                                                                        \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                                  \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// Reference time in 100 ns units, with millisecond helpers.
class CRefTime {
public:
    REFERENCE_TIME m_time = 0;

    CRefTime() = default;
    CRefTime(LONG msecs) : m_time(static_cast<REFERENCE_TIME>(msecs) * 10000) {}
    CRefTime(REFERENCE_TIME rt) : m_time(rt) {}
    operator REFERENCE_TIME() const { return m_time; }
    CRefTime &operator=(REFERENCE_TIME rt)
    {
        m_time = rt;
        return *this;
    }
    CRefTime &operator+=(const CRefTime &rt)
    {
        m_time += rt.m_time;
        return *this;
    }
    CRefTime &operator-=(const CRefTime &rt)
    {
        m_time -= rt.m_time;
        return *this;
    }
    LONG Millisecs() const { return static_cast<LONG>(m_time / 10000); }
    REFERENCE_TIME GetUnits() const { return m_time; }
};

// Legacy filter setup data, written into the filter mapper at registration.
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;
struct AMOVIESETUP_FILTER {
    const CLSID *clsID;
    const WCHAR *strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN *lpPin;
};

// Writes (or removes) the setup data as the filter's entry in the legacy
// filter category. A null mapper means: create one for the call.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER *psetupdata, IFilterMapper2 *pIFM2,
                                   BOOL bRegister);

const LONGLONG MILLISECONDS = 1000;
const LONGLONG UNITS = 10000000;
