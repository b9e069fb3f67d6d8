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

// Copies n bytes, sizeof(T) <= n <= 2 * sizeof(T), as a first and a last
// word that may overlap.
template <class T> inline void CopyHeadAndTail(unsigned char *d, const unsigned char *s, size_t n)
{
    T head, tail;
    std::memcpy(&head, s, sizeof head);
    std::memcpy(&tail, s + n - sizeof tail, sizeof tail);
    std::memcpy(d, &head, sizeof head);
    std::memcpy(d + n - sizeof tail, &tail, sizeof tail);
}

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
        CopyHeadAndTail<uint64_t>(d, s, n);
        return;
    }
    if (n >= 4) {
        CopyHeadAndTail<uint32_t>(d, s, n);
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
// first: the map column the first run starts at (0 for a whole row).
template <class RowOk, class Black, class Copy>
inline void WalkRunRow(const WarpRun *run, const WarpRun *end, long long kLo, long long kHi, long long cLo,
                       long long cHi, RowOk rowOk, Black black, Copy copy, long long first = 0)
{
    long long k = first;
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

// Copies a run of n bytes (n > 0) of one destination row, left to right,
// where what lies after it may be overwritten and read: the destination up
// to dEnd is written again by the pieces to the run's right, and the source
// is readable up to sEnd. Most runs are 60 to 80 bytes of varying length: a
// fixed 96 bytes moved without a test of the length costs less than the
// length's mispredicted branches. Near either end, the exact copy.
inline void CopyRunBytesOver(unsigned char *d, const unsigned char *s, size_t n, const unsigned char *dEnd,
                             const unsigned char *sEnd)
{
    constexpr size_t kFixed = 96;
    // Written and read: at most n + 31 bytes, and at least kFixed.
    const ptrdiff_t need = static_cast<ptrdiff_t>(n + kFixed);
    if (dEnd - d < need || sEnd - s < need) {
        CopyRunBytes(d, s, n);
        return;
    }
    __m128i v[kFixed / 16];
    for (size_t i = 0; i < kFixed / 16; ++i)
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * i));
    for (size_t i = 0; i < kFixed / 16; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16 * i), v[i]);
    for (size_t i = kFixed; i < n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 16), b);
    }
}

// How many destination rows ahead the source lines of a row are asked for
// (see PrefetchRunRow): one row's copying is too short a time for the lines
// to arrive from memory.
constexpr int kWarpPrefetchRows = 6;

// Asks for the source lines the runs [run, end) of a row will read, a few
// rows before they are copied: a turned picture's destination row reads a
// little of each of many source rows, a pattern the processor's own
// prefetching does not follow, so without it every source line is a wait for
// memory. A run is a few dozen bytes: its first and last byte name the one or
// two lines it reads. rowStart(sy) gives where source row sy's column 0 lies,
// or null for a row without a source; bpp is the source's bytes per pixel. A
// prefetch never faults, so the columns need no clipping.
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
        const intptr_t last = first + static_cast<intptr_t>(run->count) * bpp - 1;
        _mm_prefetch(reinterpret_cast<const char *>(first), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(last), _MM_HINT_T0);
    }
}

// One destination row of B-byte pixels from a source of the same depth,
// every column, as WalkRunRow walks it: pRow at map column 0, rowStart(sy)
// where source row sy's column 0 lies or null for a row without a source,
// srcEnd just past the source frame's last pixel. A run that lies wholly
// inside both is copied at once, without the clipping; the rest is clipped
// by WalkRunRow.
template <int B, class RowStart>
inline void CopyRunRow(unsigned char *pRow, const WarpRun *run, const WarpRun *end, long long kLo, long long kHi,
                       long long cLo, long long cHi, RowStart rowStart, const unsigned char *srcEnd)
{
    const unsigned char *rowEnd = pRow + kHi * B;
    const auto rowOk = [&](int32_t sy) { return rowStart(sy) != nullptr; };
    const auto black = [&](long long k, long long n) { std::memset(pRow + k * B, 0, static_cast<size_t>(n) * B); };
    const auto copy = [&](long long k, long long n, long long sx, int32_t sy) {
        CopyRunBytesOver(pRow + k * B, rowStart(sy) + sx * B, static_cast<size_t>(n) * B, rowEnd, srcEnd);
    };
    long long k = 0;
    for (; run < end && k < kHi; k += run->count, ++run) {
        const long long n = run->count, sx = run->from.x;
        const unsigned char *row = run->from.y >= 0 ? rowStart(run->from.y) : nullptr;
        if (row && k >= kLo && k + n <= kHi && sx >= cLo && sx + n <= cHi)
            CopyRunBytesOver(pRow + k * B, row + sx * B, static_cast<size_t>(n) * B, rowEnd, srcEnd);
        else
            WalkRunRow(run, run + 1, kLo, std::min(kHi, k + n), cLo, cHi, rowOk, black, copy, k);
    }
    k = std::max(k, kLo);
    if (k < kHi)
        black(k, kHi - k);
}
