/*
 * Turns a bitmap header into the row layout the kernels use. DibStride gives the DWORD-aligned
 * row, and FrameStride widens it when biSizeImage holds exactly that many padded rows.
 * DescribeFrame checks depth and dimensions and fills a FrameBuffer; the two size functions reuse
 * it without pixels.
 */
#include "pipeline/kernels/FrameBuffer.h"
#include <climits>

bool IsPackedPairCompression(DWORD compression)
{
    return compression == MAKEFOURCC('Y', 'U', 'Y', '2') || compression == MAKEFOURCC('Y', 'U', 'Y', 'V') ||
           compression == MAKEFOURCC('U', 'Y', 'V', 'Y');
}

LONG DibStride(LONG width, WORD bitCount)
{
    if (width < 0)
        return 0;
    // Example: width 3 at 24 bits is 72 bits; (72 + 31) / 32 = 3 DWORDs, so 12 bytes a row.
    const long long stride = ((static_cast<long long>(width) * bitCount + 31) / 32) * 4;
    return stride > LONG_MAX ? 0 : static_cast<LONG>(stride);
}

LONG FrameStride(const BITMAPINFOHEADER &bih)
{
    // LONG_MIN is refused because its negation does not fit a LONG.
    if (bih.biHeight == 0 || bih.biHeight == LONG_MIN)
        return 0;
    const long long rows = bih.biHeight < 0 ? -static_cast<long long>(bih.biHeight) : bih.biHeight;
    const long long dib = DibStride(bih.biWidth, bih.biBitCount);
    if (dib <= 0 || dib * rows > static_cast<long long>(INT_MAX))
        return 0;
    if (bih.biSizeImage == 0)
        return static_cast<LONG>(dib);
    if (bih.biSizeImage < dib * rows)
        return 0;
    // Senders that pad their rows say so through the image size.
    if (bih.biSizeImage % rows == 0 && bih.biSizeImage <= static_cast<DWORD>(INT_MAX))
        return static_cast<LONG>(bih.biSizeImage / rows);
    return static_cast<LONG>(dib);
}

bool DescribeFrame(const BITMAPINFOHEADER *pbih, BYTE *pBits, FrameBuffer *pFrame)
{
    if (!pbih || !pFrame)
        return false;
    if (pbih->biBitCount != 16 && pbih->biBitCount != 24 && pbih->biBitCount != 32)
        return false;
    if (pbih->biWidth <= 0 || pbih->biHeight == 0 || pbih->biHeight == LONG_MIN)
        return false;
    long long height = pbih->biHeight < 0 ? -static_cast<long long>(pbih->biHeight) : pbih->biHeight;
    const long long stride = FrameStride(*pbih);
    if (stride <= 0 || stride * height > static_cast<long long>(INT_MAX))
        return false;
    FrameBuffer f;
    f.bits = pBits;
    f.width = pbih->biWidth;
    f.height = static_cast<LONG>(height);
    f.stride = static_cast<LONG>(stride);
    f.bytesPerPixel = pbih->biBitCount / 8;
    // Only 16-bit frames count as packed pairs; 24- or 32-bit ones carrying a YUY2 code do not.
    f.packedPairs = f.bytesPerPixel == 2 && IsPackedPairCompression(pbih->biCompression);
    // Packed 4:2:2 frames are top-down whatever the sign of the height.
    f.topDown = pbih->biHeight < 0 || f.packedPairs;
    f.size = static_cast<size_t>(stride * height);
    *pFrame = f;
    return true;
}

size_t FrameBufferBytes(const BITMAPINFOHEADER *pbih)
{
    FrameBuffer f;
    // DescribeFrame only stores the bits pointer, so null serves when only the size is read.
    return DescribeFrame(pbih, nullptr, &f) ? f.size : 0;
}

size_t FrameBytes(const BITMAPINFOHEADER *pbih)
{
    if (!pbih)
        return 0;
    BITMAPINFOHEADER dib = *pbih;
    // Clearing biSizeImage makes FrameStride fall back to the DIB row, so any padding the header
    // claims is not counted.
    dib.biSizeImage = 0;
    return FrameBufferBytes(&dib);
}
