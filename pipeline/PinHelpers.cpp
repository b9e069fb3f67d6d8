/*
 * Helpers over DirectShow pins and media types, built on the pinwalk enumerators: a category test
 * and lookup for pins, picking an offered type by index or by frame size, and converting a format
 * block in place between VIDEOINFOHEADER and VIDEOINFOHEADER2. The conversions rely on both
 * headers ending with the same BITMAPINFOHEADER. The block's tail is therefore copied unchanged
 * and only the fixed leading fields are moved one by one. The media type keeps owning its block:
 * the old one is freed with CoTaskMemFree and the new one comes from CoTaskMemAlloc.
 */
#include "pipeline/PinHelpers.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/PinWalk.h"
#include "platform/com/ComPtr.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using pinwalk::ForEachMediaType;
using pinwalk::ForEachPin;

// The block between AvgTimePerFrame and bmiHeader that only VIDEOINFOHEADER2 has.
constexpr ULONG kVideoInfo2Extra = sizeof(VIDEOINFOHEADER2) - sizeof(VIDEOINFOHEADER);
// The build fails if either header's layout stops matching what the conversions assume.
static_assert(kVideoInfo2Extra == 24, "VIDEOINFOHEADER2 adds 24 bytes before its bitmap header");
// An offset difference equal to the size difference means that the bitmap header, and everything
// after it, sits at the end of both structures. So cbFormat minus the bmiHeader offset measures
// the same tail in either form.
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) - offsetof(VIDEOINFOHEADER, bmiHeader) ==
                  kVideoInfo2Extra,
              "both headers end with the bitmap header");

// Takes ownership of block, which must come from CoTaskMemAlloc, and frees the old block first.
void ReplaceFormatBlock(AM_MEDIA_TYPE *mt, const GUID &formatType, BYTE *block, ULONG length)
{
    CoTaskMemFree(mt->pbFormat);
    mt->formattype = formatType;
    mt->pbFormat = block;
    mt->cbFormat = length;
}

}  // namespace

// Media types and pins

int PinHasCategory(IPin *pin, REFGUID category)
{
    // E_POINTER is negative as an int, so a caller testing for 1 treats a null pin as no match.
    if (!pin)
        return E_POINTER;
    if (IsEqualGUID(category, GUID_NULL))
        return 1;
    ComPtr<IKsPropertySet> props;
    // A pin without IKsPropertySet cannot report a category and counts as a non-match.
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet,
                                   reinterpret_cast<void **>(props.ReleaseAndGetAddressOf()))) ||
        !props.Get())
        return 0;
    GUID pinCategory = GUID_NULL;
    DWORD returned = 0;
    if (FAILED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &pinCategory,
                          sizeof pinCategory, &returned)))
        return 0;
    return IsEqualGUID(pinCategory, category) ? 1 : 0;
}

HRESULT FindPinByCategory(IBaseFilter *filter, IPin **pin, PIN_DIRECTION direction, int n, REFGUID category)
{
    if (!filter || !pin)
        return E_FAIL;
    *pin = nullptr;
    int seen = 0;
    // Only pins that match both the direction and the category advance seen, so n = 1 picks the
    // second matching pin. When none matches, *pin stays null and ForEachPin's S_OK is returned.
    return ForEachPin(filter, [&](IPin *p, PIN_DIRECTION dir) {
        if (dir != direction || PinHasCategory(p, category) != 1)
            return true;
        if (seen++ != n)
            return true;
        // The walk's ComPtr drops its reference after the callback, so the caller's reference has
        // to be added here.
        p->AddRef();
        *pin = p;
        return false;
    });
}

HRESULT GetPinMediaType(IPin *pin, int n, CMediaType *mt)
{
    if (!pin || n < 0 || !mt)
        return E_FAIL;
    int i = 0;
    HRESULT result = E_FAIL;  // the pin offers fewer than n + 1 types
    HRESULT hr = ForEachMediaType(pin, [&](const AM_MEDIA_TYPE &offered) {
        if (i++ != n)
            return true;
        // result becomes the copy's HRESULT, so a failed Set is reported even though the walk
        // stops.
        result = mt->Set(offered);
        return false;
    });
    // An enumeration failure takes precedence over the match result.
    return FAILED(hr) ? hr : result;
}

HRESULT FindPinVideoMediaTypeBySize(IPin *pin, LONG width, LONG height, CMediaType *mt)
{
    if (!pin || !mt)
        return E_FAIL;
    bool first = true;
    HRESULT result = E_FAIL;
    HRESULT hr = ForEachMediaType(pin, [&](const AM_MEDIA_TYPE &offered) {
        if (first) {
            // The first offered type is always copied, so that mt holds a fallback when no size
            // matches.
            mt->Set(offered);
            first = false;
        }
        const BITMAPINFOHEADER *bih = GetVideoBitmapHeader(&offered);
        // The sizes are compared signed, so a top-down type (negative biHeight) matches only a
        // negative requested height.
        if (!bih || bih->biWidth != width || bih->biHeight != height)
            return true;
        result = mt->Set(offered);
        return false;
    });
    return FAILED(hr) ? hr : result;
}

HRESULT ConvertVideoInfoToVideoInfo2(AM_MEDIA_TYPE *mt)
{
    if (!mt)
        return E_FAIL;
    if (!IsEqualGUID(mt->formattype, FORMAT_VideoInfo))
        return S_OK;
    // The header is read from the block, so a short block would be read past its end.
    if (!GetVideoBitmapHeader(mt))
        return E_FAIL;
    const ULONG oldLength = mt->cbFormat;
    // Guards the addition below against ULONG wrap-around.
    if (oldLength > ~ULONG(0) - kVideoInfo2Extra)
        return E_FAIL;
    const ULONG newLength = oldLength + kVideoInfo2Extra;
    BYTE *block = static_cast<BYTE *>(CoTaskMemAlloc(newLength));
    if (!block)
        return E_OUTOFMEMORY;
    const auto *from = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
    auto *to = reinterpret_cast<VIDEOINFOHEADER2 *>(block);
    // Clears every VIDEOINFOHEADER2-only field before bmiHeader (interlace and control flags,
    // aspect, reserved); the shared fields are then copied over it.
    memset(block, 0, offsetof(VIDEOINFOHEADER2, bmiHeader));
    to->rcSource = from->rcSource;
    to->rcTarget = from->rcTarget;
    to->dwBitRate = from->dwBitRate;
    to->dwBitErrorRate = from->dwBitErrorRate;
    to->AvgTimePerFrame = from->AvgTimePerFrame;
    // The tail copy includes any palette or colour masks that follow the bitmap header.
    memcpy(&to->bmiHeader, &from->bmiHeader, oldLength - offsetof(VIDEOINFOHEADER, bmiHeader));
    // Stored as is: a top-down frame gives a negative aspect Y.
    to->dwPictAspectRatioX = static_cast<DWORD>(from->bmiHeader.biWidth);
    to->dwPictAspectRatioY = static_cast<DWORD>(from->bmiHeader.biHeight);
    // The old block is freed only now, after everything has been read from it.
    ReplaceFormatBlock(mt, FORMAT_VideoInfo2, block, newLength);
    return S_OK;
}

HRESULT ConvertVideoInfo2ToVideoInfo(AM_MEDIA_TYPE *mt)
{
    if (!mt)
        return E_FAIL;
    if (!IsEqualGUID(mt->formattype, FORMAT_VideoInfo2))
        return S_OK;
    if (!GetVideoBitmapHeader(mt))
        return E_FAIL;
    const ULONG oldLength = mt->cbFormat;
    const ULONG newLength = oldLength - kVideoInfo2Extra;
    BYTE *block = static_cast<BYTE *>(CoTaskMemAlloc(newLength));
    if (!block)
        return E_OUTOFMEMORY;
    const auto *from = reinterpret_cast<const VIDEOINFOHEADER2 *>(mt->pbFormat);
    auto *to = reinterpret_cast<VIDEOINFOHEADER *>(block);
    to->rcSource = from->rcSource;
    to->rcTarget = from->rcTarget;
    to->dwBitRate = from->dwBitRate;
    to->dwBitErrorRate = from->dwBitErrorRate;
    to->AvgTimePerFrame = from->AvgTimePerFrame;
    // Copies the same tail, now measured from VIDEOINFOHEADER2's bmiHeader offset.
    memcpy(&to->bmiHeader, &from->bmiHeader, oldLength - offsetof(VIDEOINFOHEADER2, bmiHeader));
    ReplaceFormatBlock(mt, FORMAT_VideoInfo, block, newLength);
    return S_OK;
}
