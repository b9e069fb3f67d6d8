/*
 * Registration tests. One runs regsvr32 on the separate test module and checks the COM server
 * keys, the category listing and the class factory, then unregisters and checks that both are
 * gone. The other calls IAMovieSetup on an in-process renderer, with and without setup data,
 * against the legacy filter category. Registry values are read under HKEY_CLASSES_ROOT, and
 * category listings come from the system device enumerator's monikers.
 */
#include <gtest/gtest.h>
#include "ChildProcess.h"
#include "platform/dshowbase/streams.h"
#include "regmodule/RegModule.h"
#include "TestFilters.h"
#include <string>

namespace {

std::string ModulePath()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir(exe);
    // Keeps the directory of the test executable, up to and including its last slash or backslash,
    // so the module is looked for next to it.
    dir.resize(dir.find_last_of("\\/") + 1);
    return dir + REG_TEST_MODULE;
}

// Runs regsvr32 silently on the test module; its exit code, or -1.
int RunRegsvr32(bool unregister)
{
    return static_cast<int>(RunChildProcess(
        std::string("regsvr32.exe /s ") + (unregister ? "/u " : "") + "\"" + ModulePath() + "\"", 30000));
}

// Returns "" when the value is missing or not a string, which the tests take to mean the key was
// removed.
std::string ReadValue(const char *key, const char *name)
{
    char buf[MAX_PATH * 2] = {};
    DWORD size = sizeof(buf);
    if (RegGetValueA(HKEY_CLASSES_ROOT, key, name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return "";
    return buf;
}

std::string ServerKey()
{
    WCHAR wide[64];
    // The braced GUID text needs 39 characters including the terminator, so 64 is enough.
    StringFromGUID2(CLSID_RegTestRenderer, wide, 64);
    char narrow[64];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof(narrow), nullptr, nullptr);
    return std::string("CLSID\\") + narrow + "\\InprocServer32";
}

// Friendly names of the filters listed in a category.
std::vector<std::wstring> CategoryMembers(REFCLSID category = CLSID_RegTestCategory)
{
    // Left empty when the enumerator cannot be created or the category has no members.
    std::vector<std::wstring> names;
    ICreateDevEnum *devenum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void **>(&devenum))))
        return names;
    IEnumMoniker *e = nullptr;
    if (devenum->CreateClassEnumerator(category, &e, 0) == S_OK && e) {
        IMoniker *m = nullptr;
        while (e->Next(1, &m, nullptr) == S_OK) {
            IPropertyBag *bag = nullptr;
            if (SUCCEEDED(
                    m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag)))) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
                    names.emplace_back(v.bstrVal);
                VariantClear(&v);
                bag->Release();
            }
            m->Release();
        }
        e->Release();
    }
    devenum->Release();
    return names;
}

// True only for an exact friendly-name match in the given category.
bool Listed(REFCLSID category = CLSID_RegTestCategory, LPCWSTR name = REG_TEST_FILTER_NAME)
{
    for (const auto &n : CategoryMembers(category))
        if (n == name)
            return true;
    return false;
}

TEST(SelfRegistration, Regsvr32AddsAndRemovesTheFilter)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(0, RunRegsvr32(false));

    std::string key = ServerKey();
    std::string server = ReadValue(key.c_str(), nullptr);
    // The registered server path must be this module, compared without regard to case.
    EXPECT_EQ(0, lstrcmpiA(ModulePath().c_str(), server.c_str())) << server;
    EXPECT_EQ("Both", ReadValue(key.c_str(), "ThreadingModel"));
    EXPECT_TRUE(Listed()) << "the filter is listed under its category";

    // The class factory of the module makes working filters.
    IBaseFilter *f = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_RegTestRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IBaseFilter, reinterpret_cast<void **>(&f)));
    CLSID got{};
    f->GetClassID(&got);
    EXPECT_EQ(CLSID_RegTestRenderer, got);
    IUnknown *inner = nullptr;
    // With an outer object, only IUnknown may be requested, so asking for IBaseFilter fails and f
    // is not changed.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_RegTestRenderer, f, CLSCTX_INPROC_SERVER,
                                                      IID_IBaseFilter, reinterpret_cast<void **>(&inner)))
        << "an outer object may only ask for IUnknown";
    EXPECT_EQ(0u, f->Release());

    ASSERT_EQ(0, RunRegsvr32(true));
    EXPECT_FALSE(Listed()) << "gone from its category";
    // Unregistering must also remove the server key, not just the category entry.
    EXPECT_EQ("", ReadValue(key.c_str(), nullptr)) << "server key removed";
    CoUninitialize();
}

// {6A3A2C41-1D55-4E0B-9F3A-1B1C2D3E4F12}
const GUID CLSID_SetupTestRenderer = {
    0x6a3a2c41, 0x1d55, 0x4e0b, {0x9f, 0x3a, 0x1b, 0x1c, 0x2d, 0x3e, 0x4f, 0x12}};

class CSetupRenderer : public CTestVideoRenderer {
public:
    CSetupRenderer(HRESULT *phr, bool withSetup)
        : CTestVideoRenderer(phr, CLSID_SetupTestRenderer), m_with(withSetup)
    {
    }
    const AMOVIESETUP_FILTER *GetSetupData() override
    {
        static const AMOVIESETUP_MEDIATYPE types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
        static const AMOVIESETUP_PIN pins[] = {
            {const_cast<LPWSTR>(L"In"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types}};
        static const AMOVIESETUP_FILTER setup = {&CLSID_SetupTestRenderer, L"DShowBase Setup Renderer",
                                                 MERIT_DO_NOT_USE, 1, pins};
        // Without setup data, Register has nothing to write and returns S_FALSE.
        return m_with ? &setup : nullptr;
    }

private:
    bool m_with;
};

TEST(SelfRegistration, FilterRegistersItsOwnSetupData)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (bool withSetup : {false, true}) {
        HRESULT hr = S_OK;
        auto *f = new CSetupRenderer(&hr, withSetup);
        f->NonDelegatingAddRef();
        IAMovieSetup *setup = nullptr;
        ASSERT_HRESULT_SUCCEEDED(f->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void **>(&setup)));
        if (!withSetup) {
            EXPECT_EQ(S_FALSE, setup->Register()) << "nothing to register";
        } else {
            ASSERT_EQ(S_OK, setup->Register());
            EXPECT_TRUE(Listed(CLSID_LegacyAmFilterCategory, L"DShowBase Setup Renderer"));
            ASSERT_EQ(S_OK, setup->Unregister());
            EXPECT_FALSE(Listed(CLSID_LegacyAmFilterCategory, L"DShowBase Setup Renderer"));
            // A second Unregister, after the entry is gone, still returns S_OK.
            EXPECT_EQ(S_OK, setup->Unregister()) << "removing what is gone is no failure";
        }
        setup->Release();
        // Returning 0 shows that IAMovieSetup left no reference behind on the filter.
        EXPECT_EQ(0u, f->Release());
    }
    CoUninitialize();
}

}  // namespace
