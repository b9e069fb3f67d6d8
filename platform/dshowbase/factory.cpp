/*
 * Serves the module's classes from g_Templates: DShowDllGetClassObject makes a CClassFactory for
 * the matching template, and the factory builds objects through that template's CreateInstance.
 * DShowDllCanUnloadNow combines the LockServer count with the live-object count. DllEntryPoint
 * records the module handle and calls each template's init hook on process attach and detach. The
 * registration helpers write HKCR\CLSID keys for each template and, through IFilterMapper2, each
 * template's setup data, ordered so the class keys exist while the mapper works.
 */
#include "platform/dshowbase/factory.h"
#include <new>

HINSTANCE g_hInst = nullptr;
// Static, so a lock taken through any factory keeps the whole module loaded until it is matched by
// an unlock.
volatile LONG CClassFactory::m_cLocked = 0;

CClassFactory::CClassFactory(const CFactoryTemplate *pTemplate)
    : CBaseObject(TEXT("class factory")), m_pTemplate(pTemplate)
{
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    LONG c = InterlockedDecrement(&m_cRef);
    if (c == 0)
        delete this;
    return static_cast<ULONG>(c);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void **pv)
{
    if (!pv)
        return E_POINTER;
    *pv = nullptr;
    // An aggregating outer object may only ask for the inner IUnknown.
    if (pUnkOuter && riid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    // The template may return an object while setting hr to a failure; that object is still
    // released below and so destroyed.
    CUnknown *obj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    if (!obj)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // The temporary reference keeps the object alive across the query: on success the caller holds
    // the only remaining reference, on failure the Release below destroys the object.
    obj->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = obj->NonDelegatingQueryInterface(riid, pv);
    obj->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        InterlockedIncrement(&m_cLocked);
    else
        InterlockedDecrement(&m_cLocked);
    return S_OK;
}

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID)
{
    switch (ulReason) {
    case DLL_PROCESS_ATTACH:
        // Only process attach and detach are handled, so thread notifications are switched off.
        DisableThreadLibraryCalls(hInstance);
        // AMovieDllRegisterServer2 reads g_hInst to find this module's path.
        g_hInst = hInstance;
        for (int i = 0; i < g_cTemplates; ++i)
            if (g_Templates[i].m_lpfnInit)
                g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
        break;
    case DLL_PROCESS_DETACH:
        for (int i = 0; i < g_cTemplates; ++i)
            if (g_Templates[i].m_lpfnInit)
                g_Templates[i].m_lpfnInit(FALSE, g_Templates[i].m_ClsID);
        break;
    default:
        break;
    }
    return TRUE;
}

STDAPI DShowDllGetClassObject(REFCLSID rClsID, REFIID riid, void **pv)
{
    if (!pv)
        return E_POINTER;
    *pv = nullptr;
    // Other interfaces are refused before any factory is made.
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!g_Templates[i].IsClassID(rClsID))
            continue;
        // Each call makes a new factory; the AddRef and Release around QueryInterface leave the
        // caller's reference as the only one, or destroy the factory if the query fails.
        auto *cf = new (std::nothrow) CClassFactory(&g_Templates[i]);
        if (!cf)
            return E_OUTOFMEMORY;
        cf->AddRef();
        HRESULT hr = cf->QueryInterface(riid, pv);
        cf->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DShowDllCanUnloadNow()
{
    // Each CClassFactory is itself a CBaseObject, so a factory still held by a client also keeps
    // the module loaded.
    return (CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0) ? S_FALSE : S_OK;
}

// Registry helpers: HKCR\CLSID\{clsid} and below.
static void ClsidKeyName(REFCLSID clsid, char *out, size_t cch)
{
    WCHAR wide[64];
    // A braced GUID is 38 characters, so the 64-character buffers fit it and its terminator.
    StringFromGUID2(clsid, wide, 64);
    char narrow[64];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof(narrow), nullptr, nullptr);
    StringCchPrintfA(out, cch, "CLSID\\%s", narrow);
}

static LONG SetStringValue(HKEY key, const char *name, LPCWSTR value)
{
    char narrow[MAX_PATH * 2];
    WideCharToMultiByte(CP_ACP, 0, value, -1, narrow, sizeof(narrow), nullptr, nullptr);
    // The size counts the terminating null that REG_SZ data carries.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(narrow),
                          static_cast<DWORD>(lstrlenA(narrow) + 1));
}

STDAPI AMovieSetupRegisterServer(CLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                 LPCWSTR szThreadingModel, LPCWSTR szServerType)
{
    char keyName[128];
    ClsidKeyName(clsServer, keyName, sizeof(keyName));
    HKEY key = nullptr;
    LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(r);
    // A null description is stored as an empty default value of the CLSID key.
    r = SetStringValue(key, nullptr, szDescription ? szDescription : L"");
    HKEY server = nullptr;
    if (r == ERROR_SUCCESS) {
        char serverType[64];
        WideCharToMultiByte(CP_ACP, 0, szServerType, -1, serverType, sizeof(serverType), nullptr, nullptr);
        // The server-type subkey holds the module path as its default value and the threading
        // model beside it.
        r = RegCreateKeyExA(key, serverType, 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
    }
    if (r == ERROR_SUCCESS) {
        r = SetStringValue(server, nullptr, szFileName);
        if (r == ERROR_SUCCESS)
            r = SetStringValue(server, "ThreadingModel", szThreadingModel);
        RegCloseKey(server);
    }
    RegCloseKey(key);
    // HRESULT_FROM_WIN32 of ERROR_SUCCESS is S_OK, so the last registry result becomes the return
    // value.
    return HRESULT_FROM_WIN32(r);
}

STDAPI AMovieSetupUnregisterServer(CLSID clsServer)
{
    char keyName[128];
    ClsidKeyName(clsServer, keyName, sizeof(keyName));
    LONG r = RegDeleteTreeA(HKEY_CLASSES_ROOT, keyName);
    // A class that was never registered counts as already removed.
    if (r == ERROR_FILE_NOT_FOUND)
        return S_OK;
    return HRESULT_FROM_WIN32(r);
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister)
{
    WCHAR path[MAX_PATH];
    if (!GetModuleFileNameW(g_hInst, path, MAX_PATH))
        return HRESULT_FROM_WIN32(GetLastError());

    // COM is needed for CoCreateInstance of the mapper; it is uninitialized only when this call
    // succeeded, which includes S_FALSE when the thread already had COM.
    HRESULT hrCo = CoInitialize(nullptr);
    HRESULT hr = S_OK;
    // Server keys first on registration (the mapper needs the class), last
    // on removal.
    if (bRegister) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
            hr = AMovieSetupRegisterServer(*g_Templates[i].m_ClsID, g_Templates[i].m_Name, path);
    }
    if (SUCCEEDED(hr)) {
        IFilterMapper2 *mapper = nullptr;
        // If the mapper cannot be made, hr fails and the loop below does nothing.
        hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void **>(&mapper));
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
            if (g_Templates[i].m_pAMovieSetup_Filter)
                hr = AMovieSetupRegisterFilter2(g_Templates[i].m_pAMovieSetup_Filter, mapper, bRegister);
        if (mapper)
            mapper->Release();
    }
    // On removal the server keys go last, after the mapper entries are gone.
    if (!bRegister && SUCCEEDED(hr)) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
            hr = AMovieSetupUnregisterServer(*g_Templates[i].m_ClsID);
    }
    if (SUCCEEDED(hrCo))
        CoUninitialize();
    return hr;
}
