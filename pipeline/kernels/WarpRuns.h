// Walking the warp runs (see WarpRun) of one destination row: the kernels
// that apply them differ only in how they write a run, not in how a run is
// clipped.
#pragma once
#include "pipeline/kernels/MapPoint.h"
#include <algorithm>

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
