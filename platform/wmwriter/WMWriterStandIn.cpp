#include "platform/wmwriter/WMWriterStandIn.h"

bool JovWMPlatformWriterPresent()
{
    return false;
}

HRESULT JovWMCreateProfileManager(IWMProfileManager **ppManager)
{
    if (!ppManager)
        return E_POINTER;
    *ppManager = nullptr;
    return E_NOTIMPL;
}

HRESULT JovWMCreateWriter(IWMWriter **ppWriter)
{
    if (!ppWriter)
        return E_POINTER;
    *ppWriter = nullptr;
    return E_NOTIMPL;
}

HRESULT JovCreateWMAsfWriterFilter(IBaseFilter **ppFilter)
{
    if (!ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;
    return E_NOTIMPL;
}
