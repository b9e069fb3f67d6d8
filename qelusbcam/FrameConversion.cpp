/*
 * Converts the camera's native packings into YUY2 rows of Width*2 bytes. Each row or row pair is
 * checked against the ends of both buffers first, and the whole conversion stops at the first row
 * that would overrun. Inside a row, a group that would pass the row end only ends that row.
 */
#include "qelusbcam/FrameConversion.h"
#include "qelusbcam/QelDebug.h"

// Each group of 4 source bytes yields 8 output bytes (four pixels). A source row is Width bytes
// long and an output row is Width*2 bytes. A width that is not a multiple of 4 ends at the
// per-group checks.
void ConvertY211ToYuy2(const FrameView& source, const FrameView& output) {
  const UCHAR* srcEnd = source.data + source.size;
  UCHAR* dstEnd = output.data + output.size;
  const ULONG width = output.format->Width;
  for (ULONG i = 0; i < output.format->Height; ++i) {
    const UCHAR* main = source.data + size_t(i) * source.format->Stride;
    const UCHAR* mainEnd = main + width;
    UCHAR* dst = output.data + size_t(i) * output.format->Stride;
    UCHAR* dstLineEnd = dst + size_t(width) * 2;
    if (mainEnd > srcEnd) {
      QelTrace("pMainEndBuffer>pSrcEndBuffer  i=%d\n", i);
      return;
    }
    if (dstLineEnd > dstEnd) {
      QelTrace("pDstLineEndBuffer>pDstEndBuffer  i=%d  %x   %x\n", i, dstLineEnd, dstEnd);
      return;
    }
    // Each row starts with previous at 0, so its first pixel gets half of y0: y0=100 gives 50.
    UCHAR previous = 0;
    for (ULONG t = 0; t < width; t += 4) {
      if (main + 4 > mainEnd) {
        QelTrace("mainBuffer+4>pMainEndBuffer  i=%d  t=%d\n", i, t);
        break;
      }
      if (dst + 8 > dstLineEnd) {
        QelTrace("dstBuffer>pDstLineEndBuffer  i=%d  t=%d\n", i, t);
        break;
      }
      const UCHAR y0 = main[0], u = main[1], y2 = main[2], v = main[3];
      // The first luma blends in the previous group's y2; the averages truncate, so 101 and 100
      // give 100.
      dst[0] = UCHAR((previous + y0) / 2);
      dst[1] = u;
      dst[2] = y0;
      dst[3] = v;
      dst[4] = UCHAR((y0 + y2) / 2);
      dst[5] = u;
      dst[6] = y2;
      dst[7] = v;
      previous = y2;
      main += 4;
      dst += 8;
    }
  }
}

// Rows are handled in pairs, so i advances by 2. Source pair i begins i strides in: Width*2 bytes
// of YUY2 for the upper row, then Width lower-row luma bytes.
void ConvertY411ToYuy2(const FrameView& source, const FrameView& output) {
  const UCHAR* srcEnd = source.data + source.size;
  UCHAR* dstEnd = output.data + output.size;
  const ULONG width = output.format->Width;
  const ULONG dstStride = output.format->Stride;
  for (ULONG i = 0; i < output.format->Height; i += 2) {
    const UCHAR* main = source.data + size_t(i) * source.format->Stride;
    const UCHAR* mainEnd = main + size_t(width) * 2;
    const UCHAR* extra = mainEnd;
    const UCHAR* extraEnd = extra + width;
    UCHAR* dst = output.data + size_t(i) * dstStride;
    UCHAR* dstLineEnd = dst + size_t(width) * 2;
    UCHAR* dstNext = dst + dstStride;
    UCHAR* dstNextLineEnd = dstNext + size_t(width) * 2;
    // Each end lies past its start, so checking the ends covers both.
    if (mainEnd > srcEnd) {
      QelTrace("pMainEndBuffer>pSrcEndBuffer  i=%d\n", i);
      return;
    }
    if (extraEnd > srcEnd) {
      QelTrace("pExtraEndBuffer>pSrcEndBuffer  i=%d\n", i);
      return;
    }
    if (dstLineEnd > dstEnd) {
      QelTrace("pDstLineEndBuffer>pDstEndBuffer  i=%d  %x   %x\n", i, dstLineEnd, dstEnd);
      return;
    }
    // With an odd height, the last pair's lower row is past the output and the conversion stops
    // here.
    if (dstNextLineEnd > dstEnd) {
      QelTrace("pDstNextLineEndBuffer>pDstEndBuffer  i=%d  %x   %x\n", i, dstNextLineEnd, dstEnd);
      return;
    }
    // Each step writes two pixels per row: 4 main bytes, 2 extra bytes, and 4 output bytes in each
    // of the two rows.
    for (ULONG t = 0; t < width; t += 2) {
      if (main + 4 > mainEnd) {
        QelTrace("mainBuffer+4>pMainEndBuffer  i=%d  t=%d\n", i, t);
        break;
      }
      if (extra + 2 > extraEnd) {
        QelTrace("extraBuffer>pExtraEndBuffer  i=%d  t=%d\n", i, t);
        break;
      }
      if (dst + 4 > dstLineEnd) {
        QelTrace("dstBuffer>pDstLineEndBuffer  i=%d  t=%d\n", i, t);
        break;
      }
      if (dstNext + 4 > dstNextLineEnd) {
        QelTrace("dstNextBuffer>pDstNextLineEndBuffer  i=%d  t=%d\n", i, t);
        break;
      }
      const UCHAR u = main[1], v = main[3];
      dst[0] = main[0];
      dst[1] = u;
      dst[2] = main[2];
      dst[3] = v;
      // The lower row reuses the upper row's U and V.
      dstNext[0] = extra[0];
      dstNext[1] = u;
      dstNext[2] = extra[1];
      dstNext[3] = v;
      main += 4;
      extra += 2;
      dst += 4;
      dstNext += 4;
    }
  }
}

// Strides are ignored; the smaller of the two sizes is copied as one block.
void CopyNativeFrame(const FrameView& source, const FrameView& output) {
  RtlCopyMemory(output.data, source.data, output.size < source.size ? output.size : source.size);
}
