#include "platform/netsink/WMNetworkSinkStandIn.h"

HRESULT JovWMCreateWriterNetworkSink(IWMWriterNetworkSink **ppSink)
{
    if (!ppSink)
        return E_POINTER;
    *ppSink = nullptr;
    return E_NOTIMPL;
}
