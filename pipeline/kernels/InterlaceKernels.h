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

// The same with stores that bypass the cache where the processor has AVX2
// (the pixels before the first 32-byte aligned one stored plainly), for
// frames larger than the cache; the caller issues _mm_sfence once the frame
// is written. The plain kernel elsewhere.
InterleaveRowFn GetStreamingInterleaveRowKernel(int bytesPerPixel);

// The kernel built for one instruction set (the best one that uses no newer
// set than isa: SSSE3 adds nothing to a byte select, so it gets SSE2's); null
// when this processor lacks that set, or for another depth. Isa_Scalar is
// the reference.
InterleaveRowFn GetInterleaveRowKernelFor(int bytesPerPixel, KernelIsa isa);

// Bytes of a destination frame from which the row copies below bypass the
// cache: a frame this large would only push out what its reader needs next.
constexpr size_t kStreamingFrameBytes = 4u << 20;

// Copies bytes from src to dst (no overlap), the bytes memcpy writes. A
// processor with a fast `rep movsb` (CpuHasFastStringCopy) copies the row
// with it: measured on 1920 x 1080 RGB24 row interlace, it was 1.5x the loop
// below with its stores kept in the cache and as fast as its streaming stores
// from memory. Elsewhere a loop copies it and, meanwhile, asks for the lines
// of [next, next + nextBytes), the piece copied after this one (null for
// none): row interlace reads half of each input row, alternating halves, a
// pattern the processor's own prefetching starts over on every row; with
// streaming the loop's stores bypass the cache. The caller issues
// _mm_sfence once the frame is written, before another thread reads it.
void CopyRowAhead(BYTE *dst, const BYTE *src, size_t bytes, const BYTE *next, size_t nextBytes, bool streaming);

// CopyRowAhead with the way chosen: stringCopy true only where
// CpuHasFastStringCopy answers true (the tests run both ways).
void CopyRowAheadBy(bool stringCopy, BYTE *dst, const BYTE *src, size_t bytes, const BYTE *next, size_t nextBytes,
                    bool streaming);
