// A filter library built on the base classes' module support, registered
// and unregistered by regsvr32 in the registration test.
#include "RegModule.h"
#include "../TestFilters.h"

// The outer unknown is ignored. The nothrow new yields null rather than throwing when memory runs
// out, and the constructor reports through phr.
static CUnknown *CALLBACK CreateRegTestRenderer(LPUNKNOWN, HRESULT *phr)
{
    return new (std::nothrow) CTestVideoRenderer(phr, CLSID_RegTestRenderer);
}

static const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
// One input pin named In that is rendered, required and single, and takes video of any subtype.
// MERIT_DO_NOT_USE keeps automatic graph building from picking it.
static const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"In"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes}};
static const AMOVIESETUP_FILTER kSetup = {&CLSID_RegTestRenderer, REG_TEST_FILTER_NAME, MERIT_DO_NOT_USE, 1,
                                          kPins};

CFactoryTemplate g_Templates[] = {
    {REG_TEST_FILTER_NAME, &CLSID_RegTestRenderer, CreateRegTestRenderer, nullptr, &kSetup},
};
// Taken from the array size, so adding a template keeps the count right.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved)
{
    return DllEntryPoint(hInstance, reason, reserved);
}

// Runs fn on a filter mapper under its own COM initialization. If the mapper cannot be created,
// that error is returned and fn never runs. CoUninitialize is called only when CoInitialize
// succeeded, including S_FALSE, which keeps the two balanced.
static HRESULT WithMapper(HRESULT (*fn)(IFilterMapper2 *))
{
    HRESULT hrCo = CoInitialize(nullptr);
    IFilterMapper2 *mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void **>(&mapper));
    if (SUCCEEDED(hr)) {
        hr = fn(mapper);
        mapper->Release();
    }
    if (SUCCEEDED(hrCo))
        CoUninitialize();
    return hr;
}

STDAPI DllRegisterServer()
{
    // Base-class registration writes the server keys first. If it fails, the category entry is
    // never written.
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    if (FAILED(hr))
        return hr;
    return WithMapper([](IFilterMapper2 *m) {
        m->CreateCategory(CLSID_RegTestCategory, MERIT_NORMAL, REG_TEST_CATEGORY_NAME);
        REGFILTER2 rf2{};
        rf2.dwVersion = 1;
        rf2.dwMerit = MERIT_DO_NOT_USE;
        rf2.cPins = 1;
        rf2.rgPins = kPins;
        return m->RegisterFilter(CLSID_RegTestRenderer, REG_TEST_FILTER_NAME, nullptr, &CLSID_RegTestCategory,
                                 REG_TEST_FILTER_NAME, &rf2);
    });
}

STDAPI DllUnregisterServer()
{
    // The category entry is removed before the server keys, the reverse of registration. If
    // removing it fails, the keys stay.
    HRESULT hr = WithMapper([](IFilterMapper2 *m) {
        return m->UnregisterFilter(&CLSID_RegTestCategory, REG_TEST_FILTER_NAME, CLSID_RegTestRenderer);
    });
    if (FAILED(hr))
        return hr;
    return AMovieDllRegisterServer2(FALSE);
}
