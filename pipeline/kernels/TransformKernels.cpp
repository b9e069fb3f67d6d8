#include "pipeline/kernels/TransformKernels.h"
#include "pipeline/kernels/WarpRuns.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <immintrin.h>

namespace {

// The part of [start, start + count) that lies in [0, limit), as an offset
// into the range and a length.
bool ClipRange(LONG start, LONG count, LONG limit, LONG *skip, LONG *len)
{
    const long long lo = std::max<long long>(start, 0);
    const long long hi = std::min<long long>(static_cast<long long>(start) + count, limit);
    if (hi <= lo)
        return false;
    *skip = static_cast<LONG>(lo - start);
    *len = static_cast<LONG>(hi - lo);
    return true;
}

// The eye's rectangle clipped to its frame.
RECT ClipToFrame(const RECT &rc, LONG width, LONG height)
{
    RECT r = {std::max<LONG>(rc.left, 0), std::max<LONG>(rc.top, 0), std::min(rc.right, width),
              std::min(rc.bottom, height)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

template <int SB, int DB>
void RemapRows(const PixelSpan &src, const RECT &rc, const MapPoint16 *map, LONG mapWidth,
               const MutablePixelSpan &dst, LONG dstX, LONG dstY, LONG skipX, LONG lenX, LONG skipY,
               LONG lenY)
{
    // Unsigned compares fold the "not negative" and "below the size" tests.
    const DWORD w = static_cast<DWORD>(rc.right - rc.left), h = static_cast<DWORD>(rc.bottom - rc.top);
    const BYTE *origin =
        src.bits + static_cast<ptrdiff_t>(rc.top) * src.stride + static_cast<ptrdiff_t>(rc.left) * SB;
    const ptrdiff_t srcStride = src.stride;
    for (LONG y = skipY; y < skipY + lenY; ++y) {
        const MapPoint16 *m = map + static_cast<ptrdiff_t>(y) * mapWidth + skipX;
        BYTE *d = dst.bits + static_cast<ptrdiff_t>(dstY + y) * dst.stride +
                  static_cast<ptrdiff_t>(dstX + skipX) * DB;
        for (LONG x = 0; x < lenX; ++x, ++m, d += DB) {
            const MapPoint16 p = *m;
            if (static_cast<DWORD>(p.x) < w && static_cast<DWORD>(p.y) < h) {
                const BYTE *s = origin + p.y * srcStride + static_cast<ptrdiff_t>(p.x) * SB;
                if (SB == 4 && DB == 4) {
                    DWORD v;
                    memcpy(&v, s, 4);
                    memcpy(d, &v, 4);
                } else {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            } else if (DB == 4) {
                memset(d, 0, 4);
            } else {
                d[0] = d[1] = d[2] = 0;
            }
        }
    }
}

// Eight 32-bit pixels a pass through AVX2 gathers: the eight entries give
// eight byte offsets, a lane whose point lies outside the rectangle gathers
// nothing and stays zero (black). Used only when every offset fits 32 bits.
__attribute__((target("avx2"))) void RemapRows44Avx2(const PixelSpan &src, const RECT &rc,
                                                     const MapPoint16 *map, LONG mapWidth,
                                                     const MutablePixelSpan &dst, LONG dstX, LONG dstY,
                                                     LONG skipX, LONG lenX, LONG skipY, LONG lenY)
{
    const LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    const BYTE *origin =
        src.bits + static_cast<ptrdiff_t>(rc.top) * src.stride + static_cast<ptrdiff_t>(rc.left) * 4;
    const __m256i width = _mm256_set1_epi32(w), height = _mm256_set1_epi32(h);
    const __m256i stride = _mm256_set1_epi32(src.stride), none = _mm256_set1_epi32(-1);
    for (LONG y = skipY; y < skipY + lenY; ++y) {
        const MapPoint16 *m = map + static_cast<ptrdiff_t>(y) * mapWidth + skipX;
        BYTE *d = dst.bits + static_cast<ptrdiff_t>(dstY + y) * dst.stride +
                  static_cast<ptrdiff_t>(dstX + skipX) * 4;
        LONG x = 0;
        for (; x + 8 <= lenX; x += 8) {
            const __m256i xy = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m + x));
            const __m256i xs = _mm256_srai_epi32(_mm256_slli_epi32(xy, 16), 16);
            const __m256i ys = _mm256_srai_epi32(xy, 16);
            const __m256i inside = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(xs, none), _mm256_cmpgt_epi32(width, xs)),
                _mm256_and_si256(_mm256_cmpgt_epi32(ys, none), _mm256_cmpgt_epi32(height, ys)));
            const __m256i offsets =
                _mm256_add_epi32(_mm256_mullo_epi32(ys, stride), _mm256_slli_epi32(xs, 2));
            const __m256i pixels = _mm256_mask_i32gather_epi32(
                _mm256_setzero_si256(), reinterpret_cast<const int *>(origin), offsets, inside, 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + static_cast<ptrdiff_t>(x) * 4), pixels);
        }
        if (x < lenX)
            RemapRows<4, 4>(src, rc, map + x, mapWidth, dst, dstX + x, dstY, skipX, lenX - x, y, 1);
    }
}

// Whether map entry q continues the run that entry p is part of.
inline bool ContinuesRun(MapPoint16 p, MapPoint16 q)
{
    return (p.y < 0 && q.y < 0) || (q.y == p.y && q.x == p.x + 1);
}

template <int SB, int DB>
void RemapRuns(const PixelSpan &src, const RECT &rc, const WarpRunTable &runs, const MutablePixelSpan &dst,
               LONG dstX, LONG dstY, LONG skipX, LONG lenX, LONG skipY, LONG lenY)
{
    const LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    const BYTE *origin =
        src.bits + static_cast<ptrdiff_t>(rc.top) * src.stride + static_cast<ptrdiff_t>(rc.left) * SB;
    const ptrdiff_t srcStride = src.stride;
    // Just past the source frame's last pixel.
    const BYTE *srcEnd = src.bits + static_cast<ptrdiff_t>(src.height - 1) * srcStride +
                         static_cast<ptrdiff_t>(src.width) * SB;
    for (LONG y = skipY; y < skipY + lenY; ++y) {
        const LONG ahead = y + kWarpPrefetchRows;
        if (ahead < skipY + lenY)
            PrefetchRunRow(
                runs.runs + runs.rowStart[ahead], runs.runs + runs.rowStart[ahead + 1],
                [&](int32_t sy) { return sy < h ? origin + sy * srcStride : nullptr; }, SB);
        BYTE *row = dst.bits + static_cast<ptrdiff_t>(dstY + y) * dst.stride;
        const WarpRun *first = runs.runs + runs.rowStart[y], *end = runs.runs + runs.rowStart[y + 1];
        if (SB == DB) {
            CopyRunRow<DB>(
                row + static_cast<ptrdiff_t>(dstX) * DB, first, end, skipX, skipX + lenX, 0, w,
                [&](int32_t sy) { return sy < h ? origin + sy * srcStride : nullptr; }, srcEnd);
            continue;
        }
        const auto at = [row, dstX](long long k) { return row + (dstX + k) * DB; };
        WalkRunRow(
            first, end, skipX, skipX + lenX, 0, w, [h](int32_t sy) { return sy < h; },
            [&](long long k, long long n) { memset(at(k), 0, static_cast<size_t>(n) * DB); },
            [&](long long k, long long n, long long sx, int32_t sy) {
                BYTE *pd = at(k);
                const BYTE *ps = origin + sy * srcStride + sx * SB;
                for (long long i = 0; i < n; ++i, pd += DB, ps += SB)
                    memcpy(pd, ps, 3);
            });
    }
}

// Where a remap of a view `viewWidth` x `viewHeight` placed at (dstX, dstY)
// reads and writes: the source rectangle clipped to the frame and the part of
// the view that lands in the destination.
struct RemapPlacement {
    RECT rc;
    LONG skipX, lenX, skipY, lenY;
};

enum class RemapFit { Refused, Outside, Inside };

// The checks both remaps share: spans of 3 or 4 bytes a pixel and a view of
// at least one pixel; `Outside` when nothing of it lands in the destination.
RemapFit PlaceRemap(const PixelSpan &src, const RECT &srcRect, LONG viewWidth, LONG viewHeight,
                    const MutablePixelSpan &dst, LONG dstX, LONG dstY, RemapPlacement *at)
{
    if (!src.bits || !dst.bits || viewWidth < 1 || viewHeight < 1)
        return RemapFit::Refused;
    const int sb = src.bytesPerPixel, db = dst.bytesPerPixel;
    if ((sb != 3 && sb != 4) || (db != 3 && db != 4))
        return RemapFit::Refused;
    at->rc = ClipToFrame(srcRect, src.width, src.height);
    if (!ClipRange(dstX, viewWidth, dst.width, &at->skipX, &at->lenX) ||
        !ClipRange(dstY, viewHeight, dst.height, &at->skipY, &at->lenY))
        return RemapFit::Outside;
    return RemapFit::Inside;
}

}  // namespace

size_t CountWarpRuns(const MapPoint16 *map, LONG width, LONG height)
{
    if (!map || width < 1 || height < 1)
        return 0;
    size_t count = 0;
    for (LONG y = 0; y < height; ++y, map += width) {
        ++count;
        for (LONG x = 1; x < width; ++x)
            count += ContinuesRun(map[x - 1], map[x]) ? 0 : 1;
    }
    return count;
}

void FillWarpRuns(const MapPoint16 *map, LONG width, LONG height, WarpRun *runs, uint32_t *rowStart)
{
    if (!map || width < 1 || height < 1)
        return;
    uint32_t n = 0;
    for (LONG y = 0; y < height; ++y, map += width) {
        rowStart[y] = n;
        n += static_cast<uint32_t>(FillWarpRunsOfRow(map, width, runs + n));
    }
    rowStart[height] = n;
}

LONG FillWarpRunsOfRow(const MapPoint16 *row, LONG width, WarpRun *runs)
{
    if (!row || width < 1)
        return 0;
    // Runs are a dozen pixels long: four entries are tested against the ones
    // before them at once, and only where one breaks is anything written.
    // An entry is (x, y) in 16 bits each, y in the high half: its sign is the
    // 32-bit word's, and the next pixel of a row adds 1 to the low half
    // (where x is 32767 the 16-bit sum wraps, and nothing continues it).
    LONG n = 0, start = 0;
    runs[0].from = row[0];
    const auto breakAt = [&](LONG x) {
        runs[n].count = x - start;
        runs[++n].from = row[x];
        start = x;
    };
    LONG x = 1;
    const __m128i one = _mm_set1_epi32(1), lowHalf = _mm_set1_epi32(0xFFFF), maxX = _mm_set1_epi32(0x7FFF);
    for (; x + 4 <= width; x += 4) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x - 1));
        const __m128i wraps = _mm_cmpeq_epi32(_mm_and_si128(p, lowHalf), maxX);
        const __m128i next = _mm_andnot_si128(wraps, _mm_cmpeq_epi32(q, _mm_add_epi16(p, one)));
        const __m128i bothNone = _mm_and_si128(_mm_srai_epi32(p, 31), _mm_srai_epi32(q, 31));
        unsigned breaks = ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(next, bothNone)))) & 15u;
        for (; breaks; breaks &= breaks - 1)
            breakAt(x + __builtin_ctz(breaks));
    }
    for (; x < width; ++x)
        if (!ContinuesRun(row[x - 1], row[x]))
            breakAt(x);
    runs[n].count = width - start;
    return n + 1;
}

bool RemapViewRuns(const PixelSpan &src, const RECT &srcRect, const WarpRunTable &runs,
                   const MutablePixelSpan &dst, LONG dstX, LONG dstY)
{
    RemapPlacement at;
    const RemapFit fit = runs.runs && runs.rowStart
                             ? PlaceRemap(src, srcRect, runs.width, runs.height, dst, dstX, dstY, &at)
                             : RemapFit::Refused;
    if (fit != RemapFit::Inside)
        return fit == RemapFit::Outside;
    const int sb = src.bytesPerPixel, db = dst.bytesPerPixel;
    const RECT &rc = at.rc;
    const LONG skipX = at.skipX, lenX = at.lenX, skipY = at.skipY, lenY = at.lenY;
    if (sb == 4 && db == 4)
        RemapRuns<4, 4>(src, rc, runs, dst, dstX, dstY, skipX, lenX, skipY, lenY);
    else if (sb == 3 && db == 3)
        RemapRuns<3, 3>(src, rc, runs, dst, dstX, dstY, skipX, lenX, skipY, lenY);
    else if (sb == 3)
        RemapRuns<3, 4>(src, rc, runs, dst, dstX, dstY, skipX, lenX, skipY, lenY);
    else
        RemapRuns<4, 3>(src, rc, runs, dst, dstX, dstY, skipX, lenX, skipY, lenY);
    return true;
}

bool RemapView(const PixelSpan &src, const RECT &srcRect, const MapPoint16 *map, LONG mapWidth,
               LONG mapHeight, const MutablePixelSpan &dst, LONG dstX, LONG dstY)
{
    return RemapViewWith(BestKernelIsa(), src, srcRect, map, mapWidth, mapHeight, dst, dstX, dstY);
}

bool RemapViewWith(KernelIsa isa, const PixelSpan &src, const RECT &srcRect, const MapPoint16 *map,
                   LONG mapWidth, LONG mapHeight, const MutablePixelSpan &dst, LONG dstX, LONG dstY)
{
    RemapPlacement at;
    const RemapFit fit =
        map ? PlaceRemap(src, srcRect, mapWidth, mapHeight, dst, dstX, dstY, &at) : RemapFit::Refused;
    if (fit != RemapFit::Inside)
        return fit == RemapFit::Outside;  // nothing of the view lands in the destination
    const int sb = src.bytesPerPixel, db = dst.bytesPerPixel;
    const RECT &rc = at.rc;
    const LONG skipX = at.skipX, lenX = at.lenX, skipY = at.skipY, lenY = at.lenY;
    // The vector path's offsets are 32-bit: rectangles whose last pixel lies
    // further than that from their first take the plain path.
    const bool offsetsFit = static_cast<long long>(rc.bottom - rc.top) * src.stride < INT_MAX;
    if (sb == 4 && db == 4 && isa >= Isa_AVX2 && CpuSupports(Isa_AVX2) && offsetsFit)
        RemapRows44Avx2(src, rc, map, mapWidth, dst, dstX, dstY, skipX, lenX, skipY, lenY);
    else if (sb == 4 && db == 4)
        RemapRows<4, 4>(src, rc, map, mapWidth, dst, dstX, dstY, skipX, lenX, skipY, lenY);
    else if (sb == 3 && db == 3)
        RemapRows<3, 3>(src, rc, map, mapWidth, dst, dstX, dstY, skipX, lenX, skipY, lenY);
    else if (sb == 3)
        RemapRows<3, 4>(src, rc, map, mapWidth, dst, dstX, dstY, skipX, lenX, skipY, lenY);
    else
        RemapRows<4, 3>(src, rc, map, mapWidth, dst, dstX, dstY, skipX, lenX, skipY, lenY);
    return true;
}

bool CopyViewRect(const PixelSpan &src, const RECT &srcRect, LONG rowStep, const MutablePixelSpan &dst,
                  LONG dstX, LONG dstY)
{
    if (!src.bits || !dst.bits || src.bytesPerPixel < 1 || src.bytesPerPixel != dst.bytesPerPixel ||
        rowStep < 1)
        return false;
    const RECT rc = ClipToFrame(srcRect, src.width, src.height);
    const LONG width = rc.right - rc.left;
    // Destination rows: as many as the step leaves in the rectangle.
    const LONG rows = (rc.bottom - rc.top + rowStep - 1) / rowStep;
    LONG skipX, lenX, skipY, lenY;
    if (width < 1 || rows < 1 || !ClipRange(dstX, width, dst.width, &skipX, &lenX) ||
        !ClipRange(dstY, rows, dst.height, &skipY, &lenY))
        return true;
    const size_t bytes = static_cast<size_t>(lenX) * dst.bytesPerPixel;
    for (LONG y = skipY; y < skipY + lenY; ++y) {
        const BYTE *s = src.bits + static_cast<ptrdiff_t>(rc.top + y * rowStep) * src.stride +
                        static_cast<ptrdiff_t>(rc.left + skipX) * src.bytesPerPixel;
        BYTE *d = dst.bits + static_cast<ptrdiff_t>(dstY + y) * dst.stride +
                  static_cast<ptrdiff_t>(dstX + skipX) * dst.bytesPerPixel;
        memcpy(d, s, bytes);
    }
    return true;
}
