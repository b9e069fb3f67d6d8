#include "pipeline/FrameGeometry.h"
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

const BITMAPINFOHEADER *GetVideoBitmapHeader(const AM_MEDIA_TYPE *pmt)
{
    if (!pmt || !pmt->pbFormat)
        return nullptr;
    if (pmt->formattype == FORMAT_VideoInfo && pmt->cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER *>(pmt->pbFormat)->bmiHeader;
    if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2 *>(pmt->pbFormat)->bmiHeader;
    return nullptr;
}

HRESULT CopyAsVideoInfo2(const AM_MEDIA_TYPE &src, CMediaType *pDst)
{
    if (!pDst)
        return E_FAIL;
    bool isVih = src.formattype == FORMAT_VideoInfo;
    bool isVih2 = src.formattype == FORMAT_VideoInfo2;
    if ((isVih || isVih2) && !GetVideoBitmapHeader(&src))
        return E_FAIL;
    CMediaType copy;
    HRESULT hr = copy.Set(src);
    if (FAILED(hr))
        return hr;
    if (isVih) {
        const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(src.pbFormat);
        // The bitmap header and whatever follows it (palette, masks) move behind
        // the 24 bytes that the second layout adds.
        const ULONG tail = src.cbFormat - offsetof(VIDEOINFOHEADER, bmiHeader);
        const ULONG length = src.cbFormat + (sizeof(VIDEOINFOHEADER2) - sizeof(VIDEOINFOHEADER));
        BYTE *block = copy.AllocFormatBuffer(length);
        if (!block)
            return E_OUTOFMEMORY;
        auto *vih2 = reinterpret_cast<VIDEOINFOHEADER2 *>(block);
        vih2->rcSource = vih->rcSource;
        vih2->rcTarget = vih->rcTarget;
        vih2->dwBitRate = vih->dwBitRate;
        vih2->dwBitErrorRate = vih->dwBitErrorRate;
        vih2->AvgTimePerFrame = vih->AvgTimePerFrame;
        memcpy(&vih2->bmiHeader, &vih->bmiHeader, tail);
        vih2->dwPictAspectRatioX = static_cast<DWORD>(vih->bmiHeader.biWidth);
        vih2->dwPictAspectRatioY = static_cast<DWORD>(vih->bmiHeader.biHeight);
        copy.SetFormatType(&FORMAT_VideoInfo2);
    }
    return pDst->Set(copy);
}

LONG DibStride(LONG width, WORD bitCount)
{
    if (width < 0)
        return 0;
    long long bits = static_cast<long long>(width) * bitCount;
    long long stride = ((bits + 31) / 32) * 4;
    return stride > LONG_MAX ? 0 : static_cast<LONG>(stride);
}

static bool IsPacked422(DWORD compression)
{
    return compression == MAKEFOURCC('Y', 'U', 'Y', '2') || compression == MAKEFOURCC('Y', 'U', 'Y', 'V') ||
           compression == MAKEFOURCC('U', 'Y', 'V', 'Y');
}

HRESULT GetFrameGeometry(const BITMAPINFOHEADER *pbih, FrameGeometry *pGeom)
{
    if (!pbih || !pGeom)
        return E_FAIL;
    if (pbih->biWidth < 1 || pbih->biHeight == 0 || pbih->biHeight == LONG_MIN)
        return E_FAIL;
    if (pbih->biBitCount < 8 || pbih->biBitCount > 32 || pbih->biBitCount % 8 != 0)
        return E_FAIL;

    FrameGeometry g;
    g.width = pbih->biWidth;
    g.height = std::labs(pbih->biHeight);
    g.topDown = pbih->biHeight < 0;
    g.bytesPerPixel = pbih->biBitCount / 8;
    long long rowBytes = static_cast<long long>(g.width) * g.bytesPerPixel;
    long long stride;
    if (pbih->biSizeImage != 0)
        stride = pbih->biSizeImage / g.height;
    else if (pbih->biCompression == BI_RGB || pbih->biCompression == BI_BITFIELDS)
        stride = DibStride(g.width, pbih->biBitCount);
    else if (IsPacked422(pbih->biCompression))
        stride = rowBytes;
    else
        return E_FAIL;
    if (stride < rowBytes || stride <= 0 || stride * g.height > LONG_MAX)
        return E_FAIL;
    g.stride = static_cast<LONG>(stride);
    g.imageSize = static_cast<DWORD>(stride * g.height);
    *pGeom = g;
    return S_OK;
}
