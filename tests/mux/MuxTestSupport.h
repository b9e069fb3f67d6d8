// Helpers for the multiplexer's tests: a multiplexer made the way its
// creators make it, held by one reference.
#pragma once
#include "mux/PushMux.h"
#include <objbase.h>
#include <string>

struct MuxHolder {
    explicit MuxHolder(bool stereo = true, LONG customWidth = 0, LONG customHeight = 0,
                       bool ownSources = false)
    {
        HRESULT hr = S_OK;
        mux = new CPushMux(nullptr, nullptr, &hr, ownSources, true, stereo, customWidth, customHeight, false);
        mux->NonDelegatingAddRef();
        created = hr;
        mux->NonDelegatingQueryInterface(IID_IJovDuvoMuxSource, reinterpret_cast<void **>(&source));
    }
    ~MuxHolder() { Reset(); }
    // Releases both references; answers the count the last release left.
    ULONG Reset()
    {
        ULONG left = 0;
        if (source) {
            source->Release();
            source = nullptr;
        }
        if (mux) {
            left = mux->NonDelegatingRelease();
            mux = nullptr;
        }
        return left;
    }
    IBaseFilter *Filter() { return static_cast<IBaseFilter *>(mux); }

    CPushMux *mux = nullptr;
    IJovDuvoMuxSource *source = nullptr;
    HRESULT created = E_FAIL;
};

class ComScope {
public:
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

// Sends this process's HKEY_LOCAL_MACHINE to a private key for the object's
// life, so multiplexers made by a test read and write their camera settings
// apart from the prefix's real keys and from other test programs.
class PrivateMachineKey {
public:
    PrivateMachineKey()
    {
        m_path = "Software\\JovMuxFilterTest\\" + std::to_string(GetCurrentProcessId());
        if (RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &m_root, nullptr) == ERROR_SUCCESS)
            m_ok = RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_root) == ERROR_SUCCESS;
    }
    ~PrivateMachineKey()
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (m_root)
            RegCloseKey(m_root);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }
    bool ok() const { return m_ok; }

private:
    std::string m_path;
    HKEY m_root = nullptr;
    bool m_ok = false;
};
