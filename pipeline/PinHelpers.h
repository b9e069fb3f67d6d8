// Media types and pins: category lookup, offered types, and the conversion of
// video format blocks between VIDEOINFOHEADER and VIDEOINFOHEADER2.
#pragma once
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <cstddef>
#include "platform/dshowbase/streams.h"

// Media types and pins.
// 1 when the pin's category equals the given one (GUID_NULL matches any pin),
// 0 when it differs or the pin does not report one, E_POINTER for a null pin.
int PinHasCategory(IPin *pin, REFGUID category);
// The n-th pin (from 0) of the direction and category, with a reference added;
// S_OK with a null pin when there is none.
HRESULT FindPinByCategory(IBaseFilter *filter, IPin **pin, PIN_DIRECTION direction, int n, REFGUID category);
// Copies the n-th media type the pin offers.
HRESULT GetPinMediaType(IPin *pin, int n, CMediaType *mt);
// The first offered video type whose bitmap header is width x height; when none
// is, answers E_FAIL and leaves the first offered type in mt.
HRESULT FindPinVideoMediaTypeBySize(IPin *pin, LONG width, LONG height, CMediaType *mt);
// Convert the format block in place between VIDEOINFOHEADER and
// VIDEOINFOHEADER2. Other format types are left alone (S_OK); a block too short
// for its header answers E_FAIL and leaves the type as it was.
HRESULT ConvertVideoInfoToVideoInfo2(AM_MEDIA_TYPE *mt);
HRESULT ConvertVideoInfo2ToVideoInfo(AM_MEDIA_TYPE *mt);
