/*
 * Holds the helpers that live pins share. The two property functions answer only the pin-category
 * property, and only for reading, and always name the preview category. VideoTypeHeader finds the
 * bitmap header in either video format block, and RequestFrameBuffers asks an allocator for
 * whole-frame buffers and checks what it granted.
 */
#include "filters/common/LiveSourcePin.h"
#include <dvdmedia.h>

HRESULT GetPreviewPinProperty(REFGUID guidPropSet, DWORD dwPropID, LPVOID pPropData, DWORD cbPropData,
                              DWORD *pcbReturned)
{
    if (!IsEqualGUID(guidPropSet, AMPROPSETID_Pin))
        return E_PROP_SET_UNSUPPORTED;
    if (dwPropID != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    if (!pPropData && !pcbReturned)
        return E_POINTER;
    // A caller may pass only pcbReturned to learn the size: it gets sizeof(GUID) and S_OK.
    if (pcbReturned)
        *pcbReturned = sizeof(GUID);
    if (!pPropData)
        return S_OK;
    // A buffer smaller than a GUID gets nothing written.
    if (cbPropData < sizeof(GUID))
        return E_UNEXPECTED;
    *static_cast<GUID *>(pPropData) = PIN_CATEGORY_PREVIEW;
    return S_OK;
}

HRESULT QueryPreviewPinPropertySupport(REFGUID guidPropSet, DWORD dwPropID, DWORD *pTypeSupport)
{
    if (!IsEqualGUID(guidPropSet, AMPROPSETID_Pin))
        return E_PROP_SET_UNSUPPORTED;
    if (dwPropID != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    if (pTypeSupport)
        *pTypeSupport = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

const BITMAPINFOHEADER *VideoTypeHeader(const AM_MEDIA_TYPE &mt)
{
    // The format block's size is checked before the cast, so a short block never has its header
    // read.
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

HRESULT RequestFrameBuffers(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest, long count, long bytes)
{
    if (!pAlloc || !pRequest)
        return E_POINTER;
    pRequest->cBuffers = count;
    pRequest->cbBuffer = bytes;
    // An alignment below 1 is raised to 1, since allocators refuse 0.
    if (pRequest->cbAlign < 1)
        pRequest->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    // Success from SetProperties is not enough: fewer or smaller buffers than asked still fail.
    if (actual.cBuffers < pRequest->cBuffers || actual.cbBuffer < pRequest->cbBuffer)
        return E_FAIL;
    return S_OK;
}
