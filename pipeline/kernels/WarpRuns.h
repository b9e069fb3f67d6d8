// Walking the warp runs (see WarpRun) of one destination row: the kernels
// that apply them differ only in how they write a run, not in how a run is
// clipped.
#pragma once
#include "pipeline/kernels/MapPoint.h"
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <emmintrin.h>
#include <xmmintrin.h>

// Copies n bytes between buffers that do not overlap, inline: runs are a few
// dozen bytes long, where a call into the C library's memcpy costs more than
// the copy. The last block overlaps the one before it instead of a byte loop.
inline void CopyRunBytes(unsigned char *d, const unsigned char *s, size_t n)
{
    if (n >= 16) {
        size_t i = 0;
        for (; i + 32 <= n; i += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), a);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 16), b);
        }
        if (i + 16 <= n) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)));
            i += 16;
        }
        if (i < n)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + n - 16),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 16)));
        return;
    }
    if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
        return;
    }
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        d[i] = s[i];
}

// Walks the runs [run, end) of one map row over map columns [kLo, kHi):
// black(k, n) for n pixels from column k without a source, copy(k, n, sx, sy)
// for n pixels reading source columns from sx on of source row sy. A pixel
// has a source when its source column lies in [cLo, cHi) and rowOk(sy) holds
// for its row (never asked for a negative row). Columns past the row's last
// run have no source.
template <class RowOk, class Black, class Copy>
inline void WalkRunRow(const WarpRun *run, const WarpRun *end, long long kLo, long long kHi, long long cLo,
                       long long cHi, RowOk rowOk, Black black, Copy copy)
{
    long long k = 0;
    for (; run < end && k < kHi; k += run->count, ++run) {
        const long long a = std::max(k, kLo), b = std::min(k + run->count, kHi);
        if (a >= b)
            continue;
        const int32_t sy = run->from.y;
        if (sy < 0 || !rowOk(sy)) {
            black(a, b - a);
            continue;
        }
        // Source column of pixel a; the pixels whose column is inside.
        const long long sx = run->from.x + (a - k);
        const long long c0 = std::min(b, std::max(a, a + (cLo - sx)));
        const long long c1 = std::max(c0, std::min(b, a + (cHi - sx)));
        if (c0 > a)
            black(a, c0 - a);
        if (c1 > c0)
            copy(c0, c1 - c0, sx + (c0 - a), sy);
        if (b > c1)
            black(c1, b - c1);
    }
    k = std::max(k, kLo);
    if (k < kHi)
        black(k, kHi - k);
}

// Asks for the source lines the runs [run, end) of a row will read, a row
// before they are copied: a turned picture's destination row reads a little
// of each of many source rows, a pattern the processor's own prefetching does
// not follow, so without it every source line is a wait for memory.
// rowStart(sy) gives where source row sy's column 0 lies, or null for a row
// without a source; bpp is the source's bytes per pixel. A prefetch never
// faults, so the columns need no clipping.
template <class RowStart>
inline void PrefetchRunRow(const WarpRun *run, const WarpRun *end, RowStart rowStart, int bpp)
{
    for (; run < end; ++run) {
        if (run->from.y < 0)
            continue;
        const unsigned char *row = rowStart(run->from.y);
        if (!row)
            continue;
        const intptr_t first = reinterpret_cast<intptr_t>(row) + static_cast<intptr_t>(run->from.x) * bpp;
        const intptr_t last = first + static_cast<intptr_t>(run->count) * bpp;
        for (intptr_t line = first & ~static_cast<intptr_t>(63); line < last; line += 64)
            _mm_prefetch(reinterpret_cast<const char *>(line), _MM_HINT_T0);
    }
}
