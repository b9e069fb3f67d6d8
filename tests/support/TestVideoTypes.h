// Video media types for tests, built the way a decoder would offer them.
#pragma once
#include "platform/dshowbase/streams.h"
#include <dvdmedia.h>
#include <vector>

// RGB (or YUY2 for 16 bits) with a VIDEOINFOHEADER or VIDEOINFOHEADER2 block.
// sizeImage < 0 fills biSizeImage from the DIB stride; extraBytes lengthens the
// block behind the bitmap header (bit-field masks, palette).
inline CMediaType MakeVideoType(LONG width, LONG height, WORD bits, bool vih2 = false, LONG sizeImage = -1,
                                ULONG extraBytes = 0)
{
    CMediaType mt(&MEDIATYPE_Video);
    DWORD compression = bits == 16 ? MAKEFOURCC('Y', 'U', 'Y', '2') : BI_RGB;
    mt.SetSubtype(bits == 16 ? &MEDIASUBTYPE_YUY2 : bits == 24 ? &MEDIASUBTYPE_RGB24 : &MEDIASUBTYPE_RGB32);
    // In 64 bits: tests also describe impossible sizes.
    const long long rows = height < 0 ? -static_cast<long long>(height) : height;
    const long long stride = ((static_cast<long long>(width) * bits + 31) / 32) * 4;
    DWORD image = sizeImage < 0 ? static_cast<DWORD>(stride * rows) : static_cast<DWORD>(sizeImage);
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = bits;
    bih.biCompression = compression;
    bih.biSizeImage = image;
    if (vih2) {
        mt.SetFormatType(&FORMAT_VideoInfo2);
        auto *v =
            reinterpret_cast<VIDEOINFOHEADER2 *>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2) + extraBytes));
        v->AvgTimePerFrame = 400000;
        v->dwPictAspectRatioX = static_cast<DWORD>(width);
        v->dwPictAspectRatioY = static_cast<DWORD>(height);
        v->bmiHeader = bih;
    } else {
        mt.SetFormatType(&FORMAT_VideoInfo);
        auto *v =
            reinterpret_cast<VIDEOINFOHEADER *>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + extraBytes));
        v->AvgTimePerFrame = 400000;
        v->rcSource = {0, 0, width, static_cast<LONG>(rows)};
        v->bmiHeader = bih;
    }
    mt.SetSampleSize(image);
    return mt;
}

inline const BITMAPINFOHEADER *HeaderOf(const AM_MEDIA_TYPE &mt)
{
    if (mt.formattype == FORMAT_VideoInfo2)
        return &reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat)->bmiHeader;
    return &reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
}
