// The per-pixel kernel of the YUY2/UYVY video decompressor: packed 4:2:2
// video (ITU-R BT.601, studio range) into 24-bit or 32-bit RGB rows.
#pragma once
#include <windows.h>

enum class PackedYuvLayout {
    Yuy2,  // Y0 U Y1 V
    Uyvy,  // U Y0 V Y1
};

// The layout of a YUY2 or UYVY compression; false for any other.
bool PackedYuvLayoutOf(DWORD compression, PackedYuvLayout *layout);

// Converts `height` rows of `width` pixels (even) from `src` (picture row 0
// first, `srcStride` bytes apart) into `dst`, which points at the
// destination row of picture row 0; `dstStride` is negative for a bottom-up
// bitmap. `dstBytesPerPixel` is 3 (B, G, R) or 4 (B, G, R, 0). SSE2 handles
// eight pixels at a time; the rest of a row gives the same values.
void PackedYuvToRgb(PackedYuvLayout layout, const BYTE *src, LONG srcStride, LONG width, LONG height,
                    BYTE *dst, LONG dstStride, int dstBytesPerPixel);

// One pixel as the kernel computes it, 0x00RRGGBB.
DWORD PackedYuvPixel(int y, int u, int v);
