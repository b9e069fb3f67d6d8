// jovfakecam.dll: the camera test kit's filter library. regsvr32 registers the
// two fake heads in the video input device category and the fake microphone
// in the audio capture category, under the instance names of
// FakeCameraControl.h, so that the system device enumerator of any process
// lists them and binds them; its video compressor goes in the video
// compressor category.
#include "FakeCameraHead.h"
#include "FakeMicrophone.h"
#include "FakeVideoCompressor.h"

#include <string>

static const AMOVIESETUP_MEDIATYPE kVideoTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
static const AMOVIESETUP_PIN kVideoPins[] = {
    {const_cast<LPWSTR>(L"Capture"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kVideoTypes}};
static const AMOVIESETUP_MEDIATYPE kAudioTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
static const AMOVIESETUP_PIN kAudioPins[] = {
    {const_cast<LPWSTR>(L"Capture"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kAudioTypes}};

static const AMOVIESETUP_MEDIATYPE kRgbTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
                                                  {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
static const AMOVIESETUP_PIN kCompressorPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kRgbTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kRgbTypes}};

static const AMOVIESETUP_FILTER kLeftSetup = {&CLSID_JovFakeCameraLeft, kFakeCamHeads[0].friendlyName,
                                              MERIT_DO_NOT_USE, 1, kVideoPins};
static const AMOVIESETUP_FILTER kRightSetup = {&CLSID_JovFakeCameraRight, kFakeCamHeads[1].friendlyName,
                                               MERIT_DO_NOT_USE, 1, kVideoPins};
static const AMOVIESETUP_FILTER kMicSetup = {&CLSID_JovFakeMicrophone, kFakeCamMicrophone.friendlyName,
                                             MERIT_DO_NOT_USE, 1, kAudioPins};
static const AMOVIESETUP_FILTER kCompressorSetup = {&CLSID_JovFakeVideoCompressor,
                                                    kFakeCamVideoCompressor.friendlyName, MERIT_DO_NOT_USE, 2,
                                                    kCompressorPins};

CFactoryTemplate g_Templates[] = {
    {kFakeCamHeads[0].friendlyName, &CLSID_JovFakeCameraLeft, CFakeCameraHead::CreateLeft, nullptr,
     &kLeftSetup},
    {kFakeCamHeads[1].friendlyName, &CLSID_JovFakeCameraRight, CFakeCameraHead::CreateRight, nullptr,
     &kRightSetup},
    {kFakeCamMicrophone.friendlyName, &CLSID_JovFakeMicrophone, CFakeMicrophone::Create, nullptr, &kMicSetup},
    {kFakeCamVideoCompressor.friendlyName, &CLSID_JovFakeVideoCompressor, CFakeVideoCompressor::Create,
     nullptr, &kCompressorSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    return DllEntryPoint(instance, reason, reserved);
}

namespace {

struct Device {
    const FakeCamDeviceName *name;
    const GUID *category;
    const AMOVIESETUP_PIN *pins;
    ULONG pinCount;
};
const Device kDevices[] = {
    {&kFakeCamHeads[0], &kFakeCamVideoInputCategory, kVideoPins, 1},
    {&kFakeCamHeads[1], &kFakeCamVideoInputCategory, kVideoPins, 1},
    {&kFakeCamMicrophone, &kFakeCamAudioInputCategory, kAudioPins, 1},
    {&kFakeCamVideoCompressor, &kFakeCamVideoCompressorCategory, kCompressorPins, 2},
};

// Registers every device through the filter mapper.
HRESULT RegisterDevices()
{
    HRESULT hrCo = CoInitialize(nullptr);
    IFilterMapper2 *mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void **>(&mapper));
    HRESULT first = hr;
    if (SUCCEEDED(hr)) {
        for (const Device &d : kDevices) {
            REGFILTER2 rf2{};
            rf2.dwVersion = 1;
            rf2.dwMerit = MERIT_DO_NOT_USE;
            rf2.cPins = d.pinCount;
            rf2.rgPins = d.pins;
            hr = mapper->RegisterFilter(*d.name->clsid, d.name->friendlyName, nullptr, d.category,
                                        d.name->instance, &rf2);
            // Report the first failure, not the last step's result.
            if (FAILED(hr) && SUCCEEDED(first))
                first = hr;
        }
        mapper->Release();
    }
    if (SUCCEEDED(hrCo))
        CoUninitialize();
    return first;
}

// Removes every device's instance key, as the mapper's UnregisterFilter
// does. Wine's mapper builds that key path in a fixed-size buffer on its
// stack, which the heads' instance names (device paths) overrun and crash
// the caller, so the keys are removed here.
HRESULT UnregisterDevices()
{
    HRESULT first = S_OK;
    for (const Device &d : kDevices) {
        WCHAR category[40];
        StringFromGUID2(*d.category, category, 40);
        const std::wstring key = std::wstring(L"CLSID\\") + category + L"\\Instance\\" + d.name->instance;
        const LONG r = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        if (r != ERROR_SUCCESS && SUCCEEDED(first))
            first = HRESULT_FROM_WIN32(r);
    }
    return first;
}

}  // namespace

STDAPI DllRegisterServer()
{
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    if (FAILED(hr))
        return hr;
    return RegisterDevices();
}

STDAPI DllUnregisterServer()
{
    HRESULT devices = UnregisterDevices();
    HRESULT servers = AMovieDllRegisterServer2(FALSE);
    return FAILED(devices) ? devices : servers;
}
