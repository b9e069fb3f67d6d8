#include "platform/wmvcore/WmvCore.h"

namespace {

struct Binding {
    HMODULE module = nullptr;
    PFN_WMCreateReader createReader = nullptr;
    HRESULT error = S_OK;
};

// Loaded once and kept for the life of the process: readers created from it may
// outlive any one caller.
Binding &TheBinding()
{
    static Binding binding = [] {
        Binding b;
        b.module = LoadLibraryA("wmvcore.dll");
        if (!b.module) {
            b.error = HRESULT_FROM_WIN32(GetLastError());
            return b;
        }
        b.createReader = reinterpret_cast<PFN_WMCreateReader>(GetProcAddress(b.module, "WMCreateReader"));
        if (!b.createReader)
            b.error = HRESULT_FROM_WIN32(GetLastError());
        return b;
    }();
    return binding;
}

}  // namespace

HRESULT WINAPI WmvCreateReader(IUnknown *pUnkCert, DWORD dwRights, IWMReader **ppReader)
{
    if (!ppReader)
        return E_POINTER;
    *ppReader = nullptr;
    Binding &b = TheBinding();
    if (!b.createReader)
        return FAILED(b.error) ? b.error : E_FAIL;
    return b.createReader(pUnkCert, dwRights, ppReader);
}
