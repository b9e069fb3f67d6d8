// Memory layout of an uncompressed frame as the drawing kernels see it.
#pragma once
#include <windows.h>
#include <cstddef>

struct FrameBuffer {
    BYTE *bits = nullptr;
    LONG width = 0;   // pixels per row
    LONG height = 0;  // rows, always positive
    LONG stride = 0;  // bytes from one buffer row to the next
    int bytesPerPixel = 0;
    bool packedPairs = false;  // YUY2-style 4:2:2: two pixels share one 4-byte group
    bool topDown = false;      // buffer row 0 is the picture's top row
    size_t size = 0;           // stride x height

    // Buffer row of a picture row counted from the picture's top.
    LONG BufferRow(LONG pictureRow) const { return topDown ? pictureRow : height - 1 - pictureRow; }
    BYTE *Row(LONG bufferRow) const { return bits + static_cast<size_t>(bufferRow) * stride; }
};

// True for the packed 4:2:2 compressions whose pixel pairs must stay whole.
bool IsPackedPairCompression(DWORD compression);

// The DWORD-aligned DIB row length for a width and depth (0 on overflow).
LONG DibStride(LONG width, WORD bitCount);

// Bytes from one buffer row to the next of an uncompressed frame: the
// DWORD-aligned DIB row, or a wider padded row when biSizeImage holds exactly
// that many whole rows. biSizeImage may legally be 0 for RGB; a size not
// divisible by the rows keeps the DIB row. 0 when biSizeImage is given but
// does not hold the DIB rows, or on overflow.
LONG FrameStride(const BITMAPINFOHEADER &bih);

// Describes a frame from its bitmap header, its stride by FrameStride. False
// for a missing header, a width or height of 0 or below, a depth other than
// 16, 24 or 32 bits, or sizes that overflow or do not hold the rows.
bool DescribeFrame(const BITMAPINFOHEADER *pbih, BYTE *pBits, FrameBuffer *pFrame);

// Bytes the header's width, height and depth need with DWORD-aligned rows,
// whatever its biSizeImage says: the value to fill biSizeImage with when a
// header is built. 0 when DescribeFrame refuses those dimensions.
size_t FrameBytes(const BITMAPINFOHEADER *pbih);

// Bytes a frame of this header spans in memory, its rows laid out by
// FrameStride (so padded rows count): what a buffer must hold before the
// kernels read or write it. 0 when DescribeFrame refuses the header.
size_t FrameBufferBytes(const BITMAPINFOHEADER *pbih);
