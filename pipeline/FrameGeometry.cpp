/*
 * Reads a bitmap header out of a media type's format block only after checking the format kind and
 * block length. It copies types into VIDEOINFOHEADER2 form and derives a checked memory layout for
 * an uncompressed frame. CopyAsVideoInfo2 relies on GetVideoBitmapHeader as its length gate.
 */
#include "pipeline/FrameGeometry.h"
#include "pipeline/PinHelpers.h"
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

const BITMAPINFOHEADER *GetVideoBitmapHeader(const AM_MEDIA_TYPE *pmt)
{
    if (!pmt || !pmt->pbFormat)
        return nullptr;
    // The length check keeps bmiHeader from being read past cbFormat.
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
    const bool isVideo = src.formattype == FORMAT_VideoInfo || src.formattype == FORMAT_VideoInfo2;
    // Non-video types pass through unchanged, and a short video block is refused before the
    // conversion reads it.
    if (isVideo && !GetVideoBitmapHeader(&src))
        return E_FAIL;
    // Working on a local copy means pDst is written only at the end and stays untouched on
    // failure.
    CMediaType copy;
    HRESULT hr = copy.Set(src);
    if (FAILED(hr))
        return hr;
    hr = ConvertVideoInfoToVideoInfo2(&copy);
    if (FAILED(hr))
        return hr;
    return pDst->Set(copy);
}

HRESULT GetFrameGeometry(const BITMAPINFOHEADER *pbih, FrameGeometry *pGeom)
{
    if (!pbih || !pGeom)
        return E_FAIL;
    if (pbih->biWidth < 1 || pbih->biHeight == 0 || pbih->biHeight == LONG_MIN)
        return E_FAIL;
    // Only 8, 16, 24 and 32 bits per pixel pass.
    if (pbih->biBitCount < 8 || pbih->biBitCount > 32 || pbih->biBitCount % 8 != 0)
        return E_FAIL;

    FrameGeometry g;
    g.width = pbih->biWidth;
    g.height = std::labs(pbih->biHeight);
    g.topDown = pbih->biHeight < 0;
    g.bytesPerPixel = pbih->biBitCount / 8;
    // Without an image size only the layouts whose rows are known can be laid out.
    if (pbih->biSizeImage == 0 && pbih->biCompression != BI_RGB && pbih->biCompression != BI_BITFIELDS &&
        !IsPackedPairCompression(pbih->biCompression))
        return E_FAIL;
    const long long stride = FrameStride(*pbih);
    // The product is formed in long long before narrowing; 7680 bytes x 1080 rows gives 8294400,
    // which fits.
    if (stride <= 0 || stride * g.height > LONG_MAX)
        return E_FAIL;
    g.stride = static_cast<LONG>(stride);
    g.imageSize = static_cast<DWORD>(stride * g.height);
    *pGeom = g;
    return S_OK;
}
