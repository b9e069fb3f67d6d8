// Module plumbing for a filter library: the table of classes it serves
// (g_Templates, defined by the module), the class factory over it, the
// DLL entry helper and self-registration of the table.
#pragma once
#include "platform/dshowbase/combase.h"

typedef CUnknown *(CALLBACK *LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT *phr);
typedef void(CALLBACK *LPFNInitRoutine)(BOOL bLoading, const CLSID *rclsid);

class CFactoryTemplate {
public:
    const WCHAR *m_Name;
    const CLSID *m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER *m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return m_ClsID && IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown *CreateInstance(LPUNKNOWN pUnk, HRESULT *phr) const { return m_lpfnNew(pUnk, phr); }
};

// Defined by the module that links this layer.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
// The module's instance, recorded by DllEntryPoint.
extern HINSTANCE g_hInst;

class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate *pTemplate);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IClassFactory
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void **pv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    static BOOL IsLocked() { return m_cLocked > 0; }

private:
    const CFactoryTemplate *m_pTemplate;
    volatile LONG m_cRef = 0;
    static volatile LONG m_cLocked;
};

// Call from DllMain: records the instance, stops thread notifications and
// runs the templates' initialisation routines.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

// The class factory and unload test over g_Templates. Modules export them
// as DllGetClassObject and DllCanUnloadNow (see dllexports.cpp), or call
// them from their own exports.
STDAPI DShowDllGetClassObject(REFCLSID rClsID, REFIID riid, void **pv);
STDAPI DShowDllCanUnloadNow();

// Registers (TRUE) or removes (FALSE) every template: the in-process server
// key with threading model "Both", and the legacy filter entry from the
// setup data through IFilterMapper2.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);
STDAPI AMovieSetupRegisterServer(CLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                 LPCWSTR szThreadingModel = L"Both",
                                 LPCWSTR szServerType = L"InprocServer32");
STDAPI AMovieSetupUnregisterServer(CLSID clsServer);
