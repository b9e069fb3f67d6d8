// VistrelMux.ax: offers the camera multiplexer to any DirectShow capture
// program as the video input device "3D Camera". A program that opens it gets
// a multiplexer that builds its own camera sources from the camera setup, or
// delivers the frames another process publishes when that process holds the
// heads. The module adds its entry, the factory template, the setup data and
// the registration; everything else is the multiplexer library.
#include "platform/dshowbase/streams.h"
#include "platform/dshowbase/factory.h"
#include "mux/PushMux.h"
#include "mux/CameraSharingMessage.h"
#include "muxfilter/VistrelMuxGuids.h"

#include <new>

namespace {

constexpr DWORD kCameraMerit = 0x200000;    // MERIT_DO_NOT_USE: never picked by intelligent connect
constexpr DWORD kCategoryMerit = 0x600000;  // MERIT_NORMAL
constexpr const WCHAR kCameraName[] = L"3D Camera";
constexpr const WCHAR kMultiplexerName[] = L"3D Multiplexer";
constexpr const WCHAR kCategoryName[] = L"Vistrel";

// Set by the entry point; creation refuses until it is.
HINSTANCE g_module = nullptr;

// Legacy setup data: one capture output and the two head inputs.
const AMOVIESETUP_MEDIATYPE kVideoAnyType[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_PIN kSetupPins[] = {
    {const_cast<LPWSTR>(L"Capture"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kVideoAnyType},
    {const_cast<LPWSTR>(L"InputLeft"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kVideoAnyType},
    {const_cast<LPWSTR>(L"InputRight"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kVideoAnyType},
};
const AMOVIESETUP_FILTER kSetupFilter = {&CLSID_StereoCamera, kCameraName, kCameraMerit,
                                         sizeof(kSetupPins) / sizeof(kSetupPins[0]), kSetupPins};

// Mapper record (version 2): the output first, then two inputs that may stay
// unconnected.
const REGPINTYPES kRecordTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGFILTERPINS2 kRecordPins[] = {
    {REG_PINFLAG_B_OUTPUT, 1, 1, kRecordTypes, 0, nullptr, nullptr},
    {REG_PINFLAG_B_ZERO, 1, 1, kRecordTypes, 0, nullptr, nullptr},
    {REG_PINFLAG_B_ZERO, 1, 1, kRecordTypes, 0, nullptr, nullptr},
};

REGFILTER2 MakeRecord()
{
    REGFILTER2 rf2{};
    rf2.dwVersion = 2;
    rf2.dwMerit = kCameraMerit;
    rf2.cPins2 = sizeof(kRecordPins) / sizeof(kRecordPins[0]);
    rf2.rgPins2 = kRecordPins;
    return rf2;
}

HRESULT CreateMapper(IFilterMapper2 **mapper)
{
    return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                            reinterpret_cast<void **>(mapper));
}

}  // namespace

CUnknown *CALLBACK CreateStereoCameraFilter(LPUNKNOWN pUnkOuter, HRESULT *phr)
{
    if (!g_module)
        return nullptr;
    // Own sources on, free running, stereo, no custom size.
    CPushMux *mux = new (std::nothrow) CPushMux(nullptr, pUnkOuter, phr, true, true, true, 0, 0, false);
    if (mux && phr && FAILED(*phr)) {
        delete mux;
        return nullptr;
    }
    return mux;
}

CFactoryTemplate g_Templates[] = {
    {kCameraName, &CLSID_StereoCamera, CreateStereoCameraFilter, nullptr, &kSetupFilter},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        RegisterCameraSharingMessage();
    }
    return DllEntryPoint(instance, reason, reserved);
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    return DShowDllGetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return DShowDllCanUnloadNow(); }

STDAPI DllRegisterServer()
{
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    if (FAILED(hr))
        return hr;
    const HRESULT hrCo = CoInitialize(nullptr);
    IFilterMapper2 *mapper = nullptr;
    hr = CreateMapper(&mapper);
    if (SUCCEEDED(hr)) {
        mapper->CreateCategory(VistrelFilterCategory, kCategoryMerit, kCategoryName);
        const REGFILTER2 record = MakeRecord();
        struct Entry {
            const CLSID *clsid;
            const WCHAR *name;
            const GUID *category;
        };
        const Entry entries[] = {
            {&CLSID_StereoCamera, kCameraName, &CLSID_VideoInputDeviceCategory},
            {&CLSID_StereoCamera, kCameraName, &VistrelFilterCategory},
            {&CLSID_StereoMultiplexer, kMultiplexerName, &VistrelFilterCategory},
        };
        // Every entry is attempted; the first failure is the answer, so a
        // device missing from the video input category is not reported as
        // a successful registration.
        for (const Entry &e : entries) {
            const HRESULT step =
                mapper->RegisterFilter(*e.clsid, e.name, nullptr, e.category, e.name, &record);
            if (FAILED(step) && SUCCEEDED(hr))
                hr = step;
        }
        mapper->Release();
    }
    if (SUCCEEDED(hrCo))
        CoUninitialize();
    return hr;
}

STDAPI DllUnregisterServer()
{
    const HRESULT hrCo = CoInitialize(nullptr);
    IFilterMapper2 *mapper = nullptr;
    HRESULT hr = CreateMapper(&mapper);
    if (SUCCEEDED(hr)) {
        mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kCameraName, CLSID_StereoCamera);
        mapper->UnregisterFilter(&VistrelFilterCategory, kCameraName, CLSID_StereoCamera);
        hr = mapper->UnregisterFilter(&VistrelFilterCategory, kMultiplexerName, CLSID_StereoMultiplexer);
        mapper->Release();
    }
    if (SUCCEEDED(hrCo))
        CoUninitialize();
    // The category stays: other modules of the maker register into it.
    if (SUCCEEDED(hr))
        hr = AMovieDllRegisterServer2(FALSE);
    return hr;
}
