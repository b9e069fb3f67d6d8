// winsock2.h must come before windows.h.
#include "platform/netsink/JovWMNetworkSink.h"
#include "platform/netsink/WMNetworkSinkStandIn.h"
#include "platform/wmwriter/WMWriterStandIn.h"

namespace {

// Signature of the sink factory that the platform library exports, looked up by name below.
typedef HRESULT(WINAPI *PFN_WMCreateWriterNetworkSink)(IWMWriterNetworkSink **);

}  // namespace

HRESULT JovWMCreateWriterNetworkSink(IWMWriterNetworkSink **ppSink)
{
    if (!ppSink)
        return E_POINTER;
    *ppSink = nullptr;
    if (JovWMPlatformWriterPresent()) {
        // Kept loaded for the process: the sink may outlive any caller.
        static HMODULE module = LoadLibraryA("wmvcore.dll");
        auto create = module ? reinterpret_cast<PFN_WMCreateWriterNetworkSink>(reinterpret_cast<void *>(
                                   GetProcAddress(module, "WMCreateWriterNetworkSink")))
                             : nullptr;
        if (create && SUCCEEDED(create(ppSink)) && *ppSink)
            return S_OK;
        *ppSink = nullptr;
    }
    *ppSink = CJovWMNetworkSink::Create();
    // A null from Create is reported as out of memory.
    return *ppSink ? S_OK : E_OUTOFMEMORY;
}
