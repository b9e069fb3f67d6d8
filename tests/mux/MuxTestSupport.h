// Helpers for the multiplexer's tests: a multiplexer made the way its
// creators make it, held by one reference.
#pragma once
#include "mux/PushMux.h"
#include <objbase.h>

struct MuxHolder {
    explicit MuxHolder(bool stereo = true, LONG customWidth = 0, LONG customHeight = 0)
    {
        HRESULT hr = S_OK;
        mux = new CPushMux(nullptr, nullptr, &hr, false, true, stereo, customWidth, customHeight, false);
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
