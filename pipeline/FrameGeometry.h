// Safe reading of a video media type's bitmap header and of the memory layout
// of an uncompressed frame, shared by the splitters, the image transform's
// callers and the renderers that touch pixels.
#pragma once
#include "platform/dshowbase/streams.h"
#include "pipeline/kernels/FrameBuffer.h"
#include <dvdmedia.h>

// The bitmap header of a FORMAT_VideoInfo or FORMAT_VideoInfo2 type, or null
// when the type has no such format or its block is shorter than the header.
const BITMAPINFOHEADER *GetVideoBitmapHeader(const AM_MEDIA_TYPE *pmt);

// Copies a media type, turning a VIDEOINFOHEADER block into a VIDEOINFOHEADER2
// one (the extra fields zero, the picture aspect the bitmap's width and
// height). Other formats are copied as they are. E_FAIL when a video format
// block is shorter than its header, E_OUTOFMEMORY when the copy fails.
HRESULT CopyAsVideoInfo2(const AM_MEDIA_TYPE &src, CMediaType *pDst);

struct FrameGeometry {
    LONG width = 0;        // pixels per row
    LONG height = 0;       // rows, always positive
    bool topDown = false;  // biHeight < 0: row 0 is the picture's top
    int bytesPerPixel = 0;
    LONG stride = 0;      // bytes from one buffer row to the next
    DWORD imageSize = 0;  // bytes the frame occupies: stride x height
};

// Memory layout of an uncompressed frame of 8 to 32 bits per pixel, its
// stride by FrameStride (the DIB row, or the padded row that biSizeImage
// states). E_FAIL for a missing header, a width or height below 1, a depth
// that is not whole bytes, a zero size with a compression whose rows are not
// known, a size that does not hold the rows it claims, or sizes that overflow.
HRESULT GetFrameGeometry(const BITMAPINFOHEADER *pbih, FrameGeometry *pGeom);
