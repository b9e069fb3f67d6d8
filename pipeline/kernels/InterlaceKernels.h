// Column interlace of two rows into one: output pixel n comes from the first
// row when n is even and from the second when it is odd (both rows indexed
// like the output), so each output byte is written once in one pass. 2, 3 and
// 4 bytes per pixel. Like the anaglyph kernels, there is a plain C++
// reference and vector variants (SSE2, and AVX2 where the processor has it,
// chosen when asked for) that give the reference's bytes exactly.
#pragma once
#include "pipeline/kernels/CpuFeatures.h"
#include <windows.h>

// count pixels of dst from first and second, which need no alignment and
// must not overlap dst.
typedef void (*InterleaveRowFn)(BYTE *dst, const BYTE *first, const BYTE *second, LONG count);

// The fastest kernel this processor runs for 2, 3 or 4 bytes per pixel; null
// for another depth.
InterleaveRowFn GetInterleaveRowKernel(int bytesPerPixel);

// The kernel built for one instruction set (the best one that uses no newer
// set than isa: SSSE3 adds nothing to a byte select, so it gets SSE2's); null
// when this processor lacks that set, or for another depth. Isa_Scalar is
// the reference.
InterleaveRowFn GetInterleaveRowKernelFor(int bytesPerPixel, KernelIsa isa);
