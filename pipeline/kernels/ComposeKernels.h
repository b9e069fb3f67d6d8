// Copying one eye's picture into a rectangle of a frame buffer: the row copy
// for pictures of the same depth and width, and the per-pixel copy through a
// map for everything else. Both clip to the two frames first, so no rectangle
// makes them read or write outside the buffers, and neither splits the pixel
// pairs of a packed 4:2:2 frame.
#pragma once
#include "pipeline/kernels/MapPoint.h"
#include "pipeline/kernels/FrameBuffer.h"

// Which destination rows and columns an eye may write (picture rows counted
// from the frame's top, columns from its left): those whose index minus the
// phase is a multiple of the step. Step 1 keeps all; the interlaced outputs
// use step 2.
struct ComposeMask {
    int rowStep = 1;
    int rowPhase = 0;
    int colStep = 1;
    int colPhase = 0;
};

// Map entries (MapPointI) give the source point of one destination pixel in
// the eye's own coordinates (columns from the source rectangle's left, rows
// from the eye picture's top); a negative coordinate means no pixel there.

// Row copy: the eye picture in rcSource (rows in the source buffer's own
// order) goes to rcDest (picture rows from the top of the frame). Columns are
// copied one to one over the narrower width; each destination row takes the
// source row at the same relative height (nearest row when the heights
// differ). Both frames must have the same bytes per pixel; otherwise nothing
// is written.
void ComposeRows(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                 const ComposeMask &mask);

// Both eyes' row copies, row by row (the left eye's part of a destination row,
// then the right eye's), so each destination row is written while it is in
// the cache; the result is that of ComposeRows for the left eye and then the
// right. Two eyes that share a destination rectangle and take alternate
// columns are interleaved in one pass. Arrays are indexed by eye.
void ComposeRowsPair(const FrameBuffer &dst, const RECT rcDest[2], const FrameBuffer src[2],
                     const RECT rcSource[2], const ComposeMask mask[2]);

// Fills the map of one destination row (count entries).
typedef void (*ComposeRowMapFn)(void *ctx, LONG y, MapPointI *pRow, LONG count);

// Per-pixel copy: each pixel (x, y) of rcDest reads the source point that the
// map gives for it. Writing by destination depth: 3 bytes take the first three
// source bytes (black without a source); 4 bytes take three bytes from a
// 24-bit source (the fourth is kept) or all four from a 32-bit one (zero
// without a source); 2 bytes only from a 2-byte source: a packed 4:2:2 pair is
// copied whole from the source pair (nothing without a source), other 16-bit
// pixels are copied or set to 0x8000. pScratch holds one map row (width of
// rcDest entries).
void ComposeMapped(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                   const ComposeMask &mask, ComposeRowMapFn pfnMap, void *ctx, MapPointI *pScratch);

// The per-pixel copy for a map that is separable: destination pixel (k, i)
// of rcDest reads source column cols[k] and row rows[i] (in the eye's own
// coordinates as above; a negative entry means no pixel), so scaling and
// shifting need no arithmetic per pixel. cols has the width of rcDest, rows
// its height. Writes exactly what ComposeMapped writes for the same points;
// pScratch (one map row) serves the 16-bit frames.
void ComposeTabled(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                   const ComposeMask &mask, const int32_t *cols, const int32_t *rows, MapPointI *pScratch);

// The per-pixel copy through a warp map given as runs (see WarpRun): the map
// ComposeMapped reads row by row, rows past the runs' height and columns past
// their width without a source. 3 and 4 bytes per pixel on both sides; writes
// exactly what ComposeMapped writes for that map, with one copy per run
// instead of a lookup per pixel. False, with nothing written, for other
// depths, a packed frame or empty runs.
bool ComposeWarped(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src, const RECT &rcSource,
                   const ComposeMask &mask, const WarpRunTable &runs);

// Sets to zero (black in RGB frames) every pixel of the frame outside the two
// rectangles (picture rows from the frame's top); rows the rectangles cover
// whole are not touched.
void ClearOutsideRects(const FrameBuffer &dst, const RECT rcKeep[2]);
