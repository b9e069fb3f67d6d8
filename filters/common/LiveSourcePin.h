// Pieces the live sources' output pins and the format transform share: the
// IKsPropertySet answers of a live pin (its category is "preview"), the bitmap
// header of a video type, and the buffer request for whole frames.
#pragma once
#include "platform/dshowbase/streams.h"

HRESULT GetPreviewPinProperty(REFGUID guidPropSet, DWORD dwPropID, LPVOID pPropData, DWORD cbPropData,
                              DWORD *pcbReturned);
HRESULT QueryPreviewPinPropertySupport(REFGUID guidPropSet, DWORD dwPropID, DWORD *pTypeSupport);

// The bitmap header of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type; null when
// the type has neither or its block is too short.
const BITMAPINFOHEADER *VideoTypeHeader(const AM_MEDIA_TYPE &mt);

// Asks for count buffers of bytes each; E_FAIL when the allocator grants
// fewer or smaller ones.
HRESULT RequestFrameBuffers(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest, long count, long bytes);
