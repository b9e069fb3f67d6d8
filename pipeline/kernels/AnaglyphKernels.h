// Anaglyph mixing: one output pixel from a left and a right pixel, with a
// colour treatment applied to both first. Pixels are in DIB byte order (blue,
// green, red, and a fourth byte at 32 bits, which comes from the left pixel).
// Each row kernel exists as a plain C++ reference and as vector variants
// (SSE2, and SSSE3/AVX2 where the processor has them, chosen when asked for);
// every variant gives the reference's bytes exactly.
#pragma once
#include "pipeline/AnaglyphChannels.h"
#include "pipeline/kernels/CpuFeatures.h"
#include <windows.h>

// ColorTransformType values: 1 grey, 2 red replaced by the grey value, 3 red
// replaced by 30 % blue and 70 % green; anything else leaves the pixels as
// they are.
enum AnaglyphTreatment : int {
    Treatment_None = 0,
    Treatment_Grey = 1,
    Treatment_GreyRed = 2,
    Treatment_BlueGreenRed = 3,
};

// Combines count pixels of one row: dst[i] from left[i] and right[i]. Rows
// need no alignment; dst must not overlap either source.
typedef void (*AnaglyphRowFn)(BYTE *dst, const BYTE *left, const BYTE *right, LONG count);

// The fastest row kernel this processor runs for a scheme (1 to 6), a
// treatment (any value) and 3 or 4 bytes per pixel; null for another scheme
// or depth.
AnaglyphRowFn GetAnaglyphRowKernel(int scheme, int treatment, int bytesPerPixel);

// The row kernel built for one instruction set (the best one that uses no
// newer set than isa); null when this processor lacks that set, or for
// another scheme or depth. Isa_Scalar is the reference.
AnaglyphRowFn GetAnaglyphRowKernelFor(int scheme, int treatment, int bytesPerPixel, KernelIsa isa);
