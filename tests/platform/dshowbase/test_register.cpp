#include <gtest/gtest.h>
#include "platform/dshowbase/streams.h"
#include "regmodule/RegModule.h"
#include <string>

namespace {

std::string ModulePath()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir(exe);
    dir.resize(dir.find_last_of("\\/") + 1);
    return dir + REG_TEST_MODULE;
}

// Runs regsvr32 silently on the test module; its exit code, or -1.
int RunRegsvr32(bool unregister)
{
    std::string cmd = std::string("regsvr32.exe /s ") + (unregister ? "/u " : "") + "\"" + ModulePath() + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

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
    StringFromGUID2(CLSID_RegTestRenderer, wide, 64);
    char narrow[64];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof(narrow), nullptr, nullptr);
    return std::string("CLSID\\") + narrow + "\\InprocServer32";
}

// Friendly names of the filters listed in the test category.
std::vector<std::wstring> CategoryMembers()
{
    std::vector<std::wstring> names;
    ICreateDevEnum *devenum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void **>(&devenum))))
        return names;
    IEnumMoniker *e = nullptr;
    if (devenum->CreateClassEnumerator(CLSID_RegTestCategory, &e, 0) == S_OK && e) {
        IMoniker *m = nullptr;
        while (e->Next(1, &m, nullptr) == S_OK) {
            IPropertyBag *bag = nullptr;
            if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag)))) {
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

bool Listed()
{
    for (const auto &n : CategoryMembers())
        if (n == REG_TEST_FILTER_NAME)
            return true;
    return false;
}

TEST(SelfRegistration, Regsvr32AddsAndRemovesTheFilter)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(0, RunRegsvr32(false));

    std::string key = ServerKey();
    std::string server = ReadValue(key.c_str(), nullptr);
    EXPECT_EQ(0, lstrcmpiA(ModulePath().c_str(), server.c_str())) << server;
    EXPECT_EQ("Both", ReadValue(key.c_str(), "ThreadingModel"));
    EXPECT_TRUE(Listed()) << "the filter is listed under its category";

    // The class factory of the module makes working filters.
    IBaseFilter *f = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_RegTestRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              reinterpret_cast<void **>(&f)));
    CLSID got{};
    f->GetClassID(&got);
    EXPECT_EQ(CLSID_RegTestRenderer, got);
    IUnknown *inner = nullptr;
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(CLSID_RegTestRenderer, f, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void **>(&inner)))
        << "an outer object may only ask for IUnknown";
    EXPECT_EQ(0u, f->Release());

    ASSERT_EQ(0, RunRegsvr32(true));
    EXPECT_FALSE(Listed()) << "gone from its category";
    EXPECT_EQ("", ReadValue(key.c_str(), nullptr)) << "server key removed";
    CoUninitialize();
}

} // namespace
