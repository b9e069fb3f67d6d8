// IKsPropertySet answers of a live source's output pin: the one readable
// property is the pin category, which is "preview".
#pragma once
#include <windows.h>
#include <strmif.h>

HRESULT GetPreviewPinProperty(REFGUID guidPropSet, DWORD dwPropID, LPVOID pPropData, DWORD cbPropData,
                              DWORD *pcbReturned);
HRESULT QueryPreviewPinPropertySupport(REFGUID guidPropSet, DWORD dwPropID, DWORD *pTypeSupport);
