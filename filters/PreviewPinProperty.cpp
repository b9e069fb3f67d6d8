/*
 * Answers the pin property set for an output pin. Only the category property of AMPROPSETID_Pin is
 * known: it can be read and gives PIN_CATEGORY_PREVIEW, and it can never be set.
 */
#include "filters/PreviewPinProperty.h"
#include <dshow.h>

HRESULT GetPreviewPinProperty(REFGUID guidPropSet, DWORD dwPropID, LPVOID pPropData, DWORD cbPropData,
                              DWORD *pcbReturned)
{
    if (!IsEqualGUID(guidPropSet, AMPROPSETID_Pin))
        return E_PROP_SET_UNSUPPORTED;
    if (dwPropID != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    // A caller may ask for the size alone by passing null data, but must pass at least one of the
    // two pointers.
    if (!pPropData && !pcbReturned)
        return E_POINTER;
    if (pcbReturned)
        *pcbReturned = sizeof(GUID);
    if (!pPropData)
        return S_OK;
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
