#include "pipeline/kernels/ComposeKernels.h"
#include <algorithm>
#include <cstring>

namespace {

bool Keeps(LONG index, int step, int phase)
{
    if (step <= 1)
        return true;
    LONG m = (index - phase) % step;
    return m == 0;
}

// Offset of the 2 bytes of pixel c inside a packed 4:2:2 row: every pixel owns
// its luma byte and one chroma byte of its pair, at the same place in every pair.
inline size_t PackedPixelOffset(LONG c) { return static_cast<size_t>(c) * 2; }

void CopyColumnsMasked(const FrameBuffer &dst, BYTE *pDstRow, LONG dstCol0, const FrameBuffer &src,
                       const BYTE *pSrcRow, LONG srcCol0, LONG k0, LONG k1, const ComposeMask &mask)
{
    const int bpp = dst.bytesPerPixel;
    for (LONG k = k0; k < k1; ++k) {
        LONG c = dstCol0 + k;
        if (!Keeps(c, mask.colStep, mask.colPhase))
            continue;
        LONG s = srcCol0 + k;
        if (dst.packedPairs) {
            // Take the source pixel of the same parity so luma stays luma and
            // each chroma byte keeps its kind.
            if ((s & 1) != (c & 1))
                s += (s + 1 < src.width) ? 1 : -1;
            if (s < 0 || s >= src.width)
                continue;
            std::memcpy(pDstRow + PackedPixelOffset(c), pSrcRow + PackedPixelOffset(s), 2);
        } else {
            std::memcpy(pDstRow + static_cast<size_t>(c) * bpp, pSrcRow + static_cast<size_t>(s) * bpp, bpp);
        }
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

}  // namespace

void ComposeRows(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                 const ComposeMask &mask)
{
    if (!dst.bits || !src.bits || dst.bytesPerPixel != src.bytesPerPixel || dst.packedPairs != src.packedPairs)
        return;
    const LONG dw = rcDest.right - rcDest.left, dh = rcDest.bottom - rcDest.top;
    const LONG sw = rcSource.right - rcSource.left, sh = rcSource.bottom - rcSource.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    // Columns k of the eye that land inside the destination frame and come
    // from inside the source frame.
    const LONG w = std::min(dw, sw);
    const LONG k0 = std::max({0L, -rcDest.left, -rcSource.left});
    const LONG k1 = std::min({w, dst.width - rcDest.left, src.width - rcSource.left});
    if (k0 >= k1)
        return;
    const int bpp = dst.bytesPerPixel;
    const bool plain = mask.colStep <= 1;
    for (LONG i = 0; i < dh; ++i) {
        const LONG r = rcDest.top + i;
        if (r < 0 || r >= dst.height || !Keeps(r, mask.rowStep, mask.rowPhase))
            continue;
        const LONG j = static_cast<LONG>(static_cast<long long>(i) * sh / dh);
        const LONG sr = src.topDown ? rcSource.top + j : rcSource.bottom - 1 - j;
        if (sr < 0 || sr >= src.height)
            continue;
        BYTE *pDstRow = dst.Row(dst.BufferRow(r));
        const BYTE *pSrcRow = src.Row(sr);
        if (!plain)
            CopyColumnsMasked(dst, pDstRow, rcDest.left, src, pSrcRow, rcSource.left, k0, k1, mask);
        else if (dst.packedPairs)
            CopyPackedPairs(dst, pDstRow, rcDest.left + k0, src, pSrcRow, rcSource.left + k0, k1 - k0);
        else
            std::memcpy(pDstRow + static_cast<size_t>(rcDest.left + k0) * bpp,
                        pSrcRow + static_cast<size_t>(rcSource.left + k0) * bpp, static_cast<size_t>(k1 - k0) * bpp);
    }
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
        for (LONG k = k0; k < k1; ++k) {
            const LONG c = rcDest.left + k;
            if (!Keeps(c, mask.colStep, mask.colPhase))
                continue;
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
