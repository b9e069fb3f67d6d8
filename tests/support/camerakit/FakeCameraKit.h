// For test programs: where the kit's filter library is, whether it is
// registered in this Wine prefix, and registering it with regsvr32 (which
// every process of the prefix then sees). The CTest fixture "camerakit"
// registers it once before the tests that use the kit (jov_use_camera_kit).
#pragma once
#include <windows.h>
#include <dshow.h>
#include <string>
#include <vector>

#include "BuiltFiles.h"
#include "ChildProcess.h"
#include "FakeCameraControl.h"

inline std::string FakeCamDllPath() { return WinPath(JOV_FAKECAM_PATH); }

// Every device the kit registers, with its category.
struct FakeCamListedDevice {
    const FakeCamDeviceName *name;
    const GUID *category;
};
constexpr FakeCamListedDevice kFakeCamDevices[] = {
    {&kFakeCamHeads[0], &kFakeCamVideoInputCategory},
    {&kFakeCamHeads[1], &kFakeCamVideoInputCategory},
    {&kFakeCamMicrophone, &kFakeCamAudioInputCategory},
    {&kFakeCamVideoCompressor, &kFakeCamVideoCompressorCategory},
};

// True when every class of the kit points at this build's library and every
// device instance is in its category.
inline bool FakeCamRegistered()
{
    const GUID *classes[] = {&CLSID_JovFakeCameraLeft, &CLSID_JovFakeCameraRight, &CLSID_JovFakeMicrophone,
                             &CLSID_JovFakeVideoCompressor};
    const std::string want = FakeCamDllPath();
    for (const GUID *c : classes) {
        WCHAR wide[40];
        StringFromGUID2(*c, wide, 40);
        char text[40];
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
        char path[MAX_PATH * 2] = "";
        DWORD size = sizeof path;
        const std::string key = std::string("CLSID\\") + text + "\\InprocServer32";
        if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) !=
                ERROR_SUCCESS ||
            lstrcmpiA(path, want.c_str()) != 0)
            return false;
    }
    for (const FakeCamListedDevice &device : kFakeCamDevices) {
        const FakeCamDeviceName *d = device.name;
        const GUID &category = *device.category;
        WCHAR cat[40];
        StringFromGUID2(category, cat, 40);
        const std::wstring key = std::wstring(L"CLSID\\") + cat + L"\\Instance\\" + d->instance;
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
    }
    return true;
}

// regsvr32's exit code (0 on success).
inline DWORD FakeCamRegsvr32(bool unregister = false)
{
    return RunChildProcess(
        std::string("regsvr32.exe /s ") + (unregister ? "/u " : "") + "\"" + FakeCamDllPath() + "\"", 60000);
}

inline bool EnsureFakeCamRegistered()
{
    return FakeCamRegistered() || (FakeCamRegsvr32() == 0 && FakeCamRegistered());
}

// One device of a DirectShow category as the system device enumerator lists it.
struct ListedDevice {
    std::wstring friendlyName;
    std::wstring displayName;
    CLSID clsid = GUID_NULL;
};

inline std::vector<ListedDevice> ListDevices(REFGUID category)
{
    std::vector<ListedDevice> devices;
    ICreateDevEnum *devenum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void **>(&devenum))))
        return devices;
    IEnumMoniker *e = nullptr;
    if (devenum->CreateClassEnumerator(category, &e, 0) == S_OK && e) {
        IMoniker *m = nullptr;
        while (e->Next(1, &m, nullptr) == S_OK) {
            ListedDevice d;
            LPOLESTR display = nullptr;
            if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &display)) && display) {
                d.displayName = display;
                CoTaskMemFree(display);
            }
            IPropertyBag *bag = nullptr;
            if (SUCCEEDED(
                    m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag)))) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
                    d.friendlyName = v.bstrVal;
                VariantClear(&v);
                if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR)
                    CLSIDFromString(v.bstrVal, &d.clsid);
                VariantClear(&v);
                bag->Release();
            }
            devices.push_back(d);
            m->Release();
        }
        e->Release();
    }
    devenum->Release();
    return devices;
}

// The moniker display name of a kit device ("" when it is not listed).
inline std::wstring FakeCamDisplayName(const FakeCamDeviceName &device, REFGUID category)
{
    for (const ListedDevice &d : ListDevices(category))
        if (d.displayName.find(device.instance) != std::wstring::npos)
            return d.displayName;
    return {};
}

// Binds a device by its moniker display name, as capture programs do.
inline HRESULT BindDevice(const std::wstring &displayName, IBaseFilter **filter)
{
    *filter = nullptr;
    IBindCtx *ctx = nullptr;
    HRESULT hr = CreateBindCtx(0, &ctx);
    if (FAILED(hr))
        return hr;
    IMoniker *m = nullptr;
    ULONG eaten = 0;
    hr = MkParseDisplayName(ctx, displayName.c_str(), &eaten, &m);
    if (SUCCEEDED(hr)) {
        hr = m->BindToObject(ctx, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(filter));
        m->Release();
    }
    ctx->Release();
    return hr;
}

inline HRESULT BindFakeHead(int head, IBaseFilter **filter)
{
    const std::wstring name = FakeCamDisplayName(kFakeCamHeads[head], kFakeCamVideoInputCategory);
    if (name.empty()) {
        *filter = nullptr;
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    return BindDevice(name, filter);
}
