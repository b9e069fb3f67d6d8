#include "pipeline/kernels/ComposeKernels.h"
#include "pipeline/kernels/InterlaceKernels.h"
#include "pipeline/kernels/WarpRuns.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

bool Keeps(LONG index, int step, int phase)
{
    if (step <= 1)
        return true;
    LONG m = (index - phase) % step;
    return m == 0;
}

// The first index at or after start that the step and phase keep.
LONG FirstKept(LONG start, int step, int phase)
{
    if (step <= 1)
        return start;
    LONG m = (start - phase) % step;
    if (m < 0)
        m += step;
    return m == 0 ? start : start + (step - m);
}

// Offset of the 2 bytes of pixel c inside a packed 4:2:2 row: every pixel owns
// its luma byte and one chroma byte of its pair, at the same place in every pair.
inline size_t PackedPixelOffset(LONG c) { return static_cast<size_t>(c) * 2; }

template <int Bpp> inline void CopyPixel(BYTE *d, const BYTE *s)
{
    std::memcpy(d, s, Bpp);  // a fixed size: one load and one store
}

// Every step-th pixel of a row: destination columns from c0 (pDst points at
// it) and the source pixels at the same distance from pSrc.
template <int Bpp> void CopyStepped(BYTE *pDst, const BYTE *pSrc, LONG count, int step)
{
    const size_t advance = static_cast<size_t>(step) * Bpp;
    for (LONG n = 0; n < count; n += step, pDst += advance, pSrc += advance)
        CopyPixel<Bpp>(pDst, pSrc);
}

void CopyColumnsStepped(BYTE *pDst, const BYTE *pSrc, LONG count, int step, int bpp)
{
    switch (bpp) {
    case 4:
        CopyStepped<4>(pDst, pSrc, count, step);
        break;
    case 3:
        CopyStepped<3>(pDst, pSrc, count, step);
        break;
    case 2:
        CopyStepped<2>(pDst, pSrc, count, step);
        break;
    default:
        for (LONG n = 0; n < count; n += step)
            std::memcpy(pDst + static_cast<size_t>(n) * bpp, pSrc + static_cast<size_t>(n) * bpp, bpp);
        break;
    }
}

void CopyColumnsPacked(const FrameBuffer &src, BYTE *pDstRow, LONG dstCol0, const BYTE *pSrcRow, LONG srcCol0,
                       LONG k0, LONG k1, const ComposeMask &mask)
{
    for (LONG c = FirstKept(dstCol0 + k0, mask.colStep, mask.colPhase); c < dstCol0 + k1;
         c += std::max(mask.colStep, 1)) {
        LONG s = srcCol0 + (c - dstCol0);
        // Take the source pixel of the same parity so luma stays luma and
        // each chroma byte keeps its kind.
        if ((s & 1) != (c & 1))
            s += (s + 1 < src.width) ? 1 : -1;
        if (s < 0 || s >= src.width)
            continue;
        std::memcpy(pDstRow + PackedPixelOffset(c), pSrcRow + PackedPixelOffset(s), 2);
    }
}

void CopyPackedPairs(const FrameBuffer &dst, BYTE *pDstRow, LONG dstCol, const FrameBuffer &src,
                     const BYTE *pSrcRow, LONG srcCol, LONG count)
{
    // Whole pairs only: both starts step back to their pair.
    LONG d0 = dstCol & ~1L;
    LONG s0 = srcCol & ~1L;
    LONG pairs = (count + (dstCol - d0) + 1) / 2;
    pairs = std::min(pairs, (dst.width - d0 + 1) / 2);
    pairs = std::min(pairs, (src.width - s0 + 1) / 2);
    if (pairs > 0)
        std::memcpy(pDstRow + static_cast<size_t>(d0) * 2, pSrcRow + static_cast<size_t>(s0) * 2,
                    static_cast<size_t>(pairs) * 4);
}

// Where one eye's part of a destination row comes from, or false when the
// eye writes nothing on destination row i of its rectangle.
struct EyeRow {
    BYTE *pDstRow;
    const BYTE *pSrcRow;
    LONG k0, k1;  // columns of the eye, clipped to both frames
};

struct EyeRows {
    const FrameBuffer *dst, *src;
    RECT rcDest, rcSource;
    ComposeMask mask;
    LONG dh, sh, k0, k1;
    bool usable;

    EyeRows(const FrameBuffer &d, const RECT &rd, const FrameBuffer &s, const RECT &rs, const ComposeMask &m)
        : dst(&d), src(&s), rcDest(rd), rcSource(rs), mask(m), dh(0), sh(0), k0(0), k1(0), usable(false)
    {
        if (!d.bits || !s.bits || d.bytesPerPixel != s.bytesPerPixel || d.packedPairs != s.packedPairs)
            return;
        dh = rd.bottom - rd.top;
        sh = rs.bottom - rs.top;
        const LONG dw = rd.right - rd.left, sw = rs.right - rs.left;
        if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
            return;
        // Columns k of the eye that land inside the destination frame and come
        // from inside the source frame.
        const LONG w = std::min(dw, sw);
        k0 = std::max({0L, -rd.left, -rs.left});
        k1 = std::min({w, d.width - rd.left, s.width - rs.left});
        usable = k0 < k1;
    }

    // Row i of the destination rectangle.
    bool Row(LONG i, EyeRow *pRow) const
    {
        const LONG r = rcDest.top + i;
        if (!usable || i < 0 || i >= dh || r < 0 || r >= dst->height ||
            !Keeps(r, mask.rowStep, mask.rowPhase))
            return false;
        const LONG j = static_cast<LONG>(static_cast<long long>(i) * sh / dh);
        const LONG sr = src->topDown ? rcSource.top + j : rcSource.bottom - 1 - j;
        if (sr < 0 || sr >= src->height)
            return false;
        *pRow = {dst->Row(dst->BufferRow(r)), src->Row(sr), k0, k1};
        return true;
    }

    // The source bytes a plain copy of the row reads.
    void Source(const EyeRow &row, const BYTE **ppSrc, size_t *pBytes) const
    {
        const int bpp = dst->bytesPerPixel;
        *ppSrc = row.pSrcRow + static_cast<size_t>(rcSource.left + row.k0) * bpp;
        *pBytes = static_cast<size_t>(row.k1 - row.k0) * bpp;
    }

    // next, nextBytes: the source bytes read after this row, asked for while
    // a plain copy runs (see CopyRowAhead), streaming its stores.
    void Copy(const EyeRow &row, const BYTE *next = nullptr, size_t nextBytes = 0, bool streaming = false) const
    {
        const int bpp = dst->bytesPerPixel;
        if (dst->packedPairs) {
            if (mask.colStep > 1)
                CopyColumnsPacked(*src, row.pDstRow, rcDest.left, row.pSrcRow, rcSource.left, row.k0, row.k1,
                                  mask);
            else
                CopyPackedPairs(*dst, row.pDstRow, rcDest.left + row.k0, *src, row.pSrcRow,
                                rcSource.left + row.k0, row.k1 - row.k0);
            return;
        }
        if (mask.colStep <= 1) {
            const BYTE *pSrc = nullptr;
            size_t bytes = 0;
            Source(row, &pSrc, &bytes);
            CopyRowAhead(row.pDstRow + static_cast<size_t>(rcDest.left + row.k0) * bpp, pSrc, bytes, next,
                         nextBytes, streaming);
            return;
        }
        const LONG c0 = FirstKept(rcDest.left + row.k0, mask.colStep, mask.colPhase);
        const LONG k = c0 - rcDest.left;
        if (k >= row.k1)
            return;
        CopyColumnsStepped(row.pDstRow + static_cast<size_t>(c0) * bpp,
                           row.pSrcRow + static_cast<size_t>(rcSource.left + k) * bpp, row.k1 - k,
                           mask.colStep, bpp);
    }
};

// Whether two eyes split the columns of one rectangle between them, so a
// destination row can be written in one interleaving pass.
bool SharesAlternateColumns(const EyeRows &a, const EyeRows &b)
{
    return a.usable && b.usable && !a.dst->packedPairs && a.mask.colStep == 2 && b.mask.colStep == 2 &&
           ((a.mask.colPhase - b.mask.colPhase) & 1) != 0 && a.rcDest.left == b.rcDest.left && a.k0 == b.k0 &&
           a.k1 == b.k1 && a.dst->bytesPerPixel >= 2 && a.dst->bytesPerPixel <= 4;
}

// Asks for every line of [p, p + n).
void PrefetchBytes(const BYTE *p, size_t n)
{
    const uintptr_t end = reinterpret_cast<uintptr_t>(p) + n;
    for (uintptr_t line = reinterpret_cast<uintptr_t>(p) & ~static_cast<uintptr_t>(63); line < end; line += 64)
        _mm_prefetch(reinterpret_cast<const char *>(line), _MM_HINT_T0);
}

void InterleaveRow(const EyeRows &a, const EyeRow &ra, const EyeRows &b, const EyeRow &rb, bool streaming)
{
    const int bpp = a.dst->bytesPerPixel;
    const LONG c0 = a.rcDest.left + ra.k0;
    const size_t off = static_cast<size_t>(c0) * bpp;
    const BYTE *pa = ra.pSrcRow + static_cast<size_t>(a.rcSource.left + ra.k0) * bpp;
    const BYTE *pb = rb.pSrcRow + static_cast<size_t>(b.rcSource.left + rb.k0) * bpp;
    // The eye whose phase the first column has goes first.
    if (!Keeps(c0, 2, a.mask.colPhase))
        std::swap(pa, pb);
    // Chosen once: the processor does not change.
    static const InterleaveRowFn kernels[2][5] = {
        {nullptr, nullptr, GetInterleaveRowKernel(2), GetInterleaveRowKernel(3), GetInterleaveRowKernel(4)},
        {nullptr, nullptr, GetStreamingInterleaveRowKernel(2), GetStreamingInterleaveRowKernel(3),
         GetStreamingInterleaveRowKernel(4)}};
    kernels[streaming][bpp](ra.pDstRow + off, pa, pb, ra.k1 - ra.k0);
}

}  // namespace

void ComposeRows(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                 const ComposeMask &mask)
{
    const EyeRows eye(dst, rcDest, src, rcSource, mask);
    if (!eye.usable)
        return;
    EyeRow row;
    for (LONG i = 0; i < eye.dh; ++i)
        if (eye.Row(i, &row))
            eye.Copy(row);
}

void ComposeRowsPair(const FrameBuffer &dst, const RECT rcDest[2], const FrameBuffer src[2],
                     const RECT rcSource[2], const ComposeMask mask[2])
{
    const EyeRows eyes[2] = {EyeRows(dst, rcDest[0], src[0], rcSource[0], mask[0]),
                             EyeRows(dst, rcDest[1], src[1], rcSource[1], mask[1])};
    // Rows of the destination frame each eye's rectangle covers, walked
    // together from the topmost.
    const bool alternate = SharesAlternateColumns(eyes[0], eyes[1]);
    const LONG top = std::min(rcDest[0].top, rcDest[1].top);
    const LONG bottom = std::max(rcDest[0].bottom, rcDest[1].bottom);
    const LONG first = std::max(top, 0L), last = std::min(bottom, dst.height);
    // Each row is written knowing the next one, whose source is asked for
    // while this one is copied.
    struct RowPair {
        EyeRow rows[2];
        bool has[2] = {false, false};
    };
    const auto rowsAt = [&](LONG r, RowPair *p) {
        for (int e = 0; e < 2; ++e)
            p->has[e] = r < last && eyes[e].Row(r - rcDest[e].top, &p->rows[e]);
    };
    const bool streaming = dst.size >= kStreamingFrameBytes;
    RowPair cur, next;
    rowsAt(first, &cur);
    for (LONG r = first; r < last; ++r, cur = next) {
        rowsAt(r + 1, &next);
        if (alternate && cur.has[0] && cur.has[1]) {
            for (int e = 0; e < 2; ++e)
                if (next.has[e]) {
                    const BYTE *p = nullptr;
                    size_t n = 0;
                    eyes[e].Source(next.rows[e], &p, &n);
                    PrefetchBytes(p, n);
                }
            InterleaveRow(eyes[0], cur.rows[0], eyes[1], cur.rows[1], streaming);
            continue;
        }
        for (int e = 0; e < 2; ++e) {
            if (!cur.has[e])
                continue;
            // The piece read after this one: the other eye's on this row, or
            // the first on the next.
            const BYTE *ahead = nullptr;
            size_t aheadBytes = 0;
            if (e == 0 && cur.has[1])
                eyes[1].Source(cur.rows[1], &ahead, &aheadBytes);
            else if (next.has[0] || next.has[1])
                eyes[next.has[0] ? 0 : 1].Source(next.rows[next.has[0] ? 0 : 1], &ahead, &aheadBytes);
            eyes[e].Copy(cur.rows[e], ahead, aheadBytes, streaming);
        }
    }
    if (streaming)
        _mm_sfence();
}

void ComposeMapped(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                   const ComposeMask &mask, ComposeRowMapFn pfnMap, void *ctx, MapPointI *pScratch)
{
    if (!dst.bits || !src.bits || !pfnMap || !pScratch)
        return;
    const int db = dst.bytesPerPixel, sb = src.bytesPerPixel;
    // Depth pairs that have a defined copy; a 2-byte destination takes only a
    // 2-byte source of the same kind.
    if (db == 2 && (sb != 2 || dst.packedPairs != src.packedPairs))
        return;
    if (db >= 3 && sb < 3)
        return;
    const LONG dw = rcDest.right - rcDest.left, dh = rcDest.bottom - rcDest.top;
    const LONG sw = rcSource.right - rcSource.left, sh = rcSource.bottom - rcSource.top;
    if (dw <= 0 || dh <= 0)
        return;
    const LONG k0 = std::max(0L, -rcDest.left);
    const LONG k1 = std::min(dw, dst.width - rcDest.left);
    if (k0 >= k1)
        return;
    for (LONG i = 0; i < dh; ++i) {
        const LONG r = rcDest.top + i;
        if (r < 0 || r >= dst.height || !Keeps(r, mask.rowStep, mask.rowPhase))
            continue;
        pfnMap(ctx, i, pScratch, dw);
        BYTE *pDstRow = dst.Row(dst.BufferRow(r));
        const LONG kFirst = FirstKept(rcDest.left + k0, mask.colStep, mask.colPhase) - rcDest.left;
        for (LONG k = kFirst; k < k1; k += std::max(mask.colStep, 1)) {
            const LONG c = rcDest.left + k;
            const MapPointI p = pScratch[k];
            const BYTE *pSrc = nullptr;
            LONG sc = 0;
            if (p.x >= 0 && p.y >= 0 && p.x < sw && p.y < sh) {
                sc = rcSource.left + p.x;
                const LONG sr = src.topDown ? rcSource.top + p.y : rcSource.bottom - 1 - p.y;
                if (sc >= 0 && sc < src.width && sr >= 0 && sr < src.height)
                    pSrc = src.Row(sr);
            }
            if (db == 2 && dst.packedPairs) {
                if (!pSrc)
                    continue;
                // A pair that starts inside the row ends inside its DWORD-aligned stride.
                const LONG dc = c & ~1L, scp = sc & ~1L;
                std::memcpy(pDstRow + static_cast<size_t>(dc) * 2, pSrc + static_cast<size_t>(scp) * 2, 4);
                continue;
            }
            BYTE *pd = pDstRow + static_cast<size_t>(c) * db;
            if (db == 2) {
                if (pSrc) {
                    std::memcpy(pd, pSrc + static_cast<size_t>(sc) * 2, 2);
                } else {
                    pd[0] = 0x00;
                    pd[1] = 0x80;
                }
            } else if (!pSrc) {
                std::memset(pd, 0, db);
            } else {
                std::memcpy(pd, pSrc + static_cast<size_t>(sc) * sb, (db == 4 && sb == 4) ? 4 : 3);
            }
        }
    }
}

namespace {

struct Tables {
    const int32_t *cols;
    const int32_t *rows;
};

void TableRowMap(void *ctx, LONG y, MapPointI *pRow, LONG count)
{
    const Tables &t = *static_cast<const Tables *>(ctx);
    const int32_t sy = t.rows[y];
    for (LONG x = 0; x < count; ++x)
        pRow[x] = (sy >= 0 && t.cols[x] >= 0) ? MapPointI{t.cols[x], sy} : MapPointI{-1, -1};
}

// How the columns of a run that stays inside the source are read, chosen once
// per call from the table: most tables are a plain shift (whole runs of
// neighbours), a doubling or a halving, and those need no gather per pixel.
enum class RunShape { Gather, Segments, Double, Halve };

struct RunPlan {
    RunShape shape = RunShape::Gather;
    LONG start = 0;                       // first column of the doubled or halved part
    const MapPointI *segments = nullptr;  // {first column, its source column}
    LONG segmentCount = 0;
};

// Pixels of a run: cols[k] + 1 == cols[k + 1] inside each segment. Worth it
// while segments are long; they go into the scratch row (count entries).
RunPlan PlanRun(const int32_t *cols, LONG kA, LONG kB, bool sameDepth, bool fourBytes, MapPointI *pScratch,
                LONG scratchCount)
{
    RunPlan plan;
    const LONG n = kB - kA;
    if (n < 16)
        return plan;
    if (fourBytes) {
        bool halve = true;
        for (LONG k = kA + 1; k < kB && halve; ++k)
            halve = cols[k] == cols[kA] + 2 * (k - kA);
        if (halve) {
            plan.shape = RunShape::Halve;
            plan.start = kA;
            return plan;
        }
        // A doubling may start on the second pixel of a pair.
        const LONG s = cols[kA + 1] == cols[kA] ? kA : kA + 1;
        bool twice = true;
        for (LONG k = s; k < kB && twice; ++k)
            twice = cols[k] == cols[s] + (k - s) / 2;
        if (twice) {
            plan.shape = RunShape::Double;
            plan.start = s;
            return plan;
        }
    }
    if (!sameDepth || !pScratch)
        return plan;
    // Long runs only: at most one break per 8 pixels.
    const LONG limit = std::min(n / 8, scratchCount);
    LONG count = 0;
    for (LONG k = kA; k < kB; ++k) {
        if (k > kA && cols[k] == cols[k - 1] + 1)
            continue;
        if (count == limit)
            return plan;
        pScratch[count++] = {static_cast<int32_t>(k), cols[k]};
    }
    plan.shape = RunShape::Segments;
    plan.segments = pScratch;
    plan.segmentCount = count;
    return plan;
}

template <int DB, int SB>
inline void GatherRun(BYTE *pd, const BYTE *pSrcRow, const int32_t *cols, LONG from, LONG to)
{
    for (LONG k = from; k < to; ++k, pd += DB)
        std::memcpy(pd, pSrcRow + static_cast<ptrdiff_t>(cols[k]) * SB, (DB == 4 && SB == 4) ? 4 : 3);
}

// Destination pixels [kA, kB) of one row by the plan; pDstRow and pSrcRow at
// the rectangles' left edges.
template <int DB, int SB>
void CopyRun(BYTE *pDstRow, const BYTE *pSrcRow, const int32_t *cols, LONG kA, LONG kB, const RunPlan &plan)
{
    switch (plan.shape) {
    case RunShape::Segments:
        for (LONG i = 0; i < plan.segmentCount; ++i) {
            const LONG k = plan.segments[i].x;
            const LONG end = i + 1 < plan.segmentCount ? plan.segments[i + 1].x : kB;
            std::memcpy(pDstRow + static_cast<ptrdiff_t>(k) * DB,
                        pSrcRow + static_cast<ptrdiff_t>(plan.segments[i].y) * SB,
                        static_cast<size_t>(end - k) * DB);
        }
        return;
    case RunShape::Double: {
        GatherRun<DB, SB>(pDstRow + static_cast<ptrdiff_t>(kA) * DB, pSrcRow, cols, kA, plan.start);
        LONG k = plan.start;
        const BYTE *ps = pSrcRow + static_cast<ptrdiff_t>(cols[k]) * 4;
        BYTE *pd = pDstRow + static_cast<ptrdiff_t>(k) * 4;
        for (; k + 8 <= kB; k += 8, ps += 16, pd += 32) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ps));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pd), _mm_unpacklo_epi32(v, v));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pd + 16), _mm_unpackhi_epi32(v, v));
        }
        GatherRun<DB, SB>(pd, pSrcRow, cols, k, kB);
        return;
    }
    case RunShape::Halve: {
        LONG k = kA;
        const BYTE *ps = pSrcRow + static_cast<ptrdiff_t>(cols[k]) * 4;
        BYTE *pd = pDstRow + static_cast<ptrdiff_t>(k) * 4;
        // The last pixel is left to the tail, so no load reaches past the
        // last source column the run reads.
        for (; k + 4 < kB; k += 4, ps += 32, pd += 16) {
            const __m128 a = _mm_loadu_ps(reinterpret_cast<const float *>(ps));
            const __m128 b = _mm_loadu_ps(reinterpret_cast<const float *>(ps + 16));
            _mm_storeu_ps(reinterpret_cast<float *>(pd), _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        }
        GatherRun<DB, SB>(pd, pSrcRow, cols, k, kB);
        return;
    }
    case RunShape::Gather:
        break;
    }
    GatherRun<DB, SB>(pDstRow + static_cast<ptrdiff_t>(kA) * DB, pSrcRow, cols, kA, kB);
}

template <int DB, int SB>
void TabledRows(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                const ComposeMask &mask, const int32_t *cols, const int32_t *rows, LONG k0, LONG k1,
                MapPointI *pScratch, LONG scratchCount)
{
    const LONG dh = rcDest.bottom - rcDest.top;
    const LONG sw = rcSource.right - rcSource.left, sh = rcSource.bottom - rcSource.top;
    // Source columns (of the eye) that exist in the source frame too.
    const LONG cLo = std::max(0L, -rcSource.left), cHi = std::min(sw, src.width - rcSource.left);
    const DWORD cSpan = cHi > cLo ? static_cast<DWORD>(cHi - cLo) : 0;
    const int step = std::max(mask.colStep, 1);
    const LONG kFirst = FirstKept(rcDest.left + k0, mask.colStep, mask.colPhase) - rcDest.left;
    // Scaling and shifting give one run of columns with a source between runs
    // without: those rows need no test per pixel.
    LONG kA = k0, kB = k0;
    bool oneRun = step == 1;
    if (oneRun) {
        while (kA < k1 && static_cast<DWORD>(cols[kA] - cLo) >= cSpan)
            ++kA;
        kB = kA;
        while (kB < k1 && static_cast<DWORD>(cols[kB] - cLo) < cSpan)
            ++kB;
        for (LONG k = kB; k < k1 && oneRun; ++k)
            oneRun = static_cast<DWORD>(cols[k] - cLo) >= cSpan;
    }
    const RunPlan plan =
        oneRun ? PlanRun(cols, kA, kB, DB == SB, DB == 4 && SB == 4, pScratch, scratchCount) : RunPlan();
    for (LONG i = 0; i < dh; ++i) {
        const LONG r = rcDest.top + i;
        if (r < 0 || r >= dst.height || !Keeps(r, mask.rowStep, mask.rowPhase))
            continue;
        BYTE *pDstRow = dst.Row(dst.BufferRow(r)) + static_cast<ptrdiff_t>(rcDest.left) * DB;
        const int32_t y = rows[i];
        const BYTE *pSrcRow = nullptr;
        if (y >= 0 && y < sh) {
            const LONG sr = src.topDown ? rcSource.top + y : rcSource.bottom - 1 - y;
            if (sr >= 0 && sr < src.height)
                pSrcRow = src.Row(sr) + static_cast<ptrdiff_t>(rcSource.left) * SB;
        }
        if (!pSrcRow) {
            for (LONG k = kFirst; k < k1; k += step)
                std::memset(pDstRow + static_cast<ptrdiff_t>(k) * DB, 0, DB);
            continue;
        }
        if (oneRun) {
            std::memset(pDstRow + static_cast<ptrdiff_t>(k0) * DB, 0, static_cast<size_t>(kA - k0) * DB);
            CopyRun<DB, SB>(pDstRow, pSrcRow, cols, kA, kB, plan);
            std::memset(pDstRow + static_cast<ptrdiff_t>(kB) * DB, 0, static_cast<size_t>(k1 - kB) * DB);
            continue;
        }
        for (LONG k = kFirst; k < k1; k += step) {
            BYTE *pd = pDstRow + static_cast<ptrdiff_t>(k) * DB;
            const int32_t c = cols[k];
            if (static_cast<DWORD>(c - cLo) < cSpan)
                std::memcpy(pd, pSrcRow + static_cast<ptrdiff_t>(c) * SB, (DB == 4 && SB == 4) ? 4 : 3);
            else
                std::memset(pd, 0, DB);
        }
    }
}

}  // namespace

void ComposeTabled(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                   const ComposeMask &mask, const int32_t *cols, const int32_t *rows, MapPointI *pScratch)
{
    if (!dst.bits || !src.bits || !cols || !rows)
        return;
    const int db = dst.bytesPerPixel, sb = src.bytesPerPixel;
    if (db == 2) {
        Tables t = {cols, rows};
        ComposeMapped(dst, rcDest, src, rcSource, mask, TableRowMap, &t, pScratch);
        return;
    }
    if (db < 3 || sb < 3 || db > 4 || sb > 4)
        return;
    const LONG dw = rcDest.right - rcDest.left, dh = rcDest.bottom - rcDest.top;
    if (dw <= 0 || dh <= 0)
        return;
    const LONG k0 = std::max(0L, -rcDest.left);
    const LONG k1 = std::min(dw, dst.width - rcDest.left);
    if (k0 >= k1)
        return;
    if (db == 4 && sb == 4)
        TabledRows<4, 4>(dst, rcDest, src, rcSource, mask, cols, rows, k0, k1, pScratch, dw);
    else if (db == 4)
        TabledRows<4, 3>(dst, rcDest, src, rcSource, mask, cols, rows, k0, k1, pScratch, dw);
    else if (sb == 4)
        TabledRows<3, 4>(dst, rcDest, src, rcSource, mask, cols, rows, k0, k1, pScratch, dw);
    else
        TabledRows<3, 3>(dst, rcDest, src, rcSource, mask, cols, rows, k0, k1, pScratch, dw);
}

namespace {

// n pixels from column k of a row (pDstRow at the rectangle's left edge,
// left its column in the frame), only those the column step keeps: black, or
// read from ps on (the source pixel of column k).
template <int DB> void PutBlack(BYTE *pDstRow, LONG left, long long k, long long n, const ComposeMask &mask)
{
    if (mask.colStep <= 1) {
        std::memset(pDstRow + k * DB, 0, static_cast<size_t>(n) * DB);
        return;
    }
    const long long first = FirstKept(static_cast<LONG>(left + k), mask.colStep, mask.colPhase) - left;
    for (long long c = first; c < k + n; c += mask.colStep)
        std::memset(pDstRow + c * DB, 0, DB);
}

template <int DB, int SB>
void PutSource(BYTE *pDstRow, LONG left, long long k, long long n, const BYTE *ps, const ComposeMask &mask)
{
    constexpr size_t kBytes = (DB == 4 && SB == 4) ? 4 : 3;
    if (mask.colStep <= 1) {
        if (DB == SB) {
            CopyRunBytes(pDstRow + k * DB, ps, static_cast<size_t>(n) * DB);
            return;
        }
        BYTE *pd = pDstRow + k * DB;
        for (long long i = 0; i < n; ++i, pd += DB, ps += SB)
            std::memcpy(pd, ps, kBytes);
        return;
    }
    const long long first = FirstKept(static_cast<LONG>(left + k), mask.colStep, mask.colPhase) - left;
    for (long long c = first; c < k + n; c += mask.colStep)
        std::memcpy(pDstRow + c * DB, ps + (c - k) * SB, kBytes);
}

template <int DB, int SB>
void WarpedRows(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                const ComposeMask &mask, const WarpRunTable &runs, LONG k0, LONG k1)
{
    const LONG dh = rcDest.bottom - rcDest.top;
    const LONG sw = rcSource.right - rcSource.left, sh = rcSource.bottom - rcSource.top;
    // Source columns (of the eye) that exist in the source frame too.
    const LONG cLo = std::max(0L, -rcSource.left), cHi = std::min(sw, src.width - rcSource.left);
    const auto sourceRow = [&](int32_t sy) {
        return src.topDown ? rcSource.top + sy : rcSource.bottom - 1 - sy;
    };
    // Column 0 of the eye in source row sy, or null for a row outside.
    const auto sourceStart = [&](int32_t sy) -> const BYTE * {
        const LONG sr = sourceRow(sy);
        if (sy >= sh || sr < 0 || sr >= src.height)
            return nullptr;
        return src.Row(sr) + static_cast<ptrdiff_t>(rcSource.left) * SB;
    };
    // Just past the source frame's last pixel.
    const BYTE *srcEnd = src.Row(src.height - 1) + static_cast<ptrdiff_t>(src.width) * SB;
    for (LONG i = 0; i < dh; ++i) {
        const LONG r = rcDest.top + i;
        if (r < 0 || r >= dst.height || !Keeps(r, mask.rowStep, mask.rowPhase))
            continue;
        BYTE *pDstRow = dst.Row(dst.BufferRow(r)) + static_cast<ptrdiff_t>(rcDest.left) * DB;
        const auto black = [&](long long k, long long n) { PutBlack<DB>(pDstRow, rcDest.left, k, n, mask); };
        if (i >= runs.height) {
            black(k0, k1 - k0);
            continue;
        }
        const LONG ahead = i + kWarpPrefetchRows * std::max(mask.rowStep, 1);
        if (ahead < std::min<LONG>(dh, runs.height))
            PrefetchRunRow(runs.runs + runs.rowStart[ahead], runs.runs + runs.rowStart[ahead + 1], sourceStart,
                           SB);
        const WarpRun *first = runs.runs + runs.rowStart[i], *end = runs.runs + runs.rowStart[i + 1];
        if (DB == SB && mask.colStep <= 1) {
            CopyRunRow<DB>(pDstRow, first, end, k0, k1, cLo, cHi, sourceStart, srcEnd);
            continue;
        }
        WalkRunRow(
            first, end, k0, k1, cLo, cHi,
            [&](int32_t sy) {
                const LONG sr = sourceRow(sy);
                return sy < sh && sr >= 0 && sr < src.height;
            },
            black,
            [&](long long k, long long n, long long sx, int32_t sy) {
                const BYTE *ps = src.Row(sourceRow(sy)) + (rcSource.left + sx) * SB;
                PutSource<DB, SB>(pDstRow, rcDest.left, k, n, ps, mask);
            });
    }
}

}  // namespace

bool ComposeWarped(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                   const ComposeMask &mask, const WarpRunTable &runs)
{
    const int db = dst.bytesPerPixel, sb = src.bytesPerPixel;
    if (!dst.bits || !src.bits || !runs.runs || !runs.rowStart || db < 3 || db > 4 || sb < 3 || sb > 4 ||
        dst.packedPairs || src.packedPairs)
        return false;
    const LONG dw = rcDest.right - rcDest.left, dh = rcDest.bottom - rcDest.top;
    const LONG k0 = std::max(0L, -rcDest.left);
    const LONG k1 = std::min(dw, dst.width - rcDest.left);
    if (dw <= 0 || dh <= 0 || k0 >= k1)
        return true;
    if (db == 4 && sb == 4)
        WarpedRows<4, 4>(dst, rcDest, src, rcSource, mask, runs, k0, k1);
    else if (db == 4)
        WarpedRows<4, 3>(dst, rcDest, src, rcSource, mask, runs, k0, k1);
    else if (sb == 4)
        WarpedRows<3, 4>(dst, rcDest, src, rcSource, mask, runs, k0, k1);
    else
        WarpedRows<3, 3>(dst, rcDest, src, rcSource, mask, runs, k0, k1);
    return true;
}

void ClearOutsideRects(const FrameBuffer &dst, const RECT rcKeep[2])
{
    if (!dst.bits || dst.bytesPerPixel < 1)
        return;
    // Each rectangle's columns clipped to the frame, as [lo, hi).
    LONG lo[2], hi[2];
    for (int e = 0; e < 2; ++e) {
        lo[e] = std::max(rcKeep[e].left, 0L);
        hi[e] = std::min(rcKeep[e].right, dst.width);
    }
    const size_t bpp = static_cast<size_t>(dst.bytesPerPixel);
    for (LONG r = 0; r < dst.height; ++r) {
        // The covered spans of this row, the first-starting first.
        LONG a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        const bool in0 = r >= rcKeep[0].top && r < rcKeep[0].bottom && lo[0] < hi[0];
        const bool in1 = r >= rcKeep[1].top && r < rcKeep[1].bottom && lo[1] < hi[1];
        if (in0) {
            a0 = lo[0];
            a1 = hi[0];
        }
        if (in1) {
            b0 = lo[1];
            b1 = hi[1];
        }
        if (!in0) {
            a0 = b0;
            a1 = b1;
        } else if (in1 && b0 < a0) {
            std::swap(a0, b0);
            std::swap(a1, b1);
        }
        if (!in0 || !in1) {
            b0 = a0;
            b1 = a1;
        }
        BYTE *row = dst.Row(dst.BufferRow(r));
        auto clear = [&](LONG from, LONG to) {
            if (to > from)
                std::memset(row + static_cast<size_t>(from) * bpp, 0, static_cast<size_t>(to - from) * bpp);
        };
        if (!in0 && !in1) {
            clear(0, dst.width);
            continue;
        }
        clear(0, a0);
        clear(a1, b0);
        clear(std::max(a1, b1), dst.width);
    }
}
