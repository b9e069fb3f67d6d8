// Per-pixel work of the alignment warp and of cutting a view out of a frame:
// plain functions over (source, stride, size, destination) that the drawing
// families and the multiplexer call. They clip to both buffers first, so no
// map entry or rectangle makes them read or write outside what they were
// given, and they allocate nothing.
#pragma once
#include "pipeline/kernels/CpuFeatures.h"
#include "pipeline/kernels/MapPoint.h"
#include <windows.h>

// A frame in memory, rows one stride apart (top-down or bottom-up alike: the
// kernels work in buffer rows).
struct PixelSpan {
    const BYTE *bits = nullptr;
    LONG stride = 0;
    LONG width = 0;
    LONG height = 0;
    int bytesPerPixel = 0;
};

struct MutablePixelSpan {
    BYTE *bits = nullptr;
    LONG stride = 0;
    LONG width = 0;
    LONG height = 0;
    int bytesPerPixel = 0;
};

// Warps one eye: destination pixel (dstX + x, dstY + y) takes the source
// pixel the map gives for (x, y), for x < mapWidth and y < mapHeight. Source
// points are in the coordinates of srcRect (the eye's rectangle inside the
// frame). 3 and 4 bytes per pixel on either side: a 4-byte destination takes
// all four bytes from a 32-bit source and three from a 24-bit one (its fourth
// byte kept); a pixel without a source becomes black (all bytes zero). False,
// with nothing written, for other depths or a null buffer.
bool RemapView(const PixelSpan &src, const RECT &srcRect, const MapPoint16 *map, LONG mapWidth,
               LONG mapHeight, const MutablePixelSpan &dst, LONG dstX, LONG dstY);
// The same with the variant built for one instruction set (the plain one for
// Isa_Scalar or a set this processor lacks); every variant writes the same
// bytes. RemapView takes the fastest.
bool RemapViewWith(KernelIsa isa, const PixelSpan &src, const RECT &srcRect, const MapPoint16 *map,
                   LONG mapWidth, LONG mapHeight, const MutablePixelSpan &dst, LONG dstX, LONG dstY);

// The runs of a map of width x height entries (see WarpRun): a pixel joins
// the run before it when it reads the next source pixel of the same row, or
// when both have no source row (a negative row). CountWarpRuns gives how many
// runs FillWarpRuns writes; rowStart takes height + 1 entries.
size_t CountWarpRuns(const MapPoint16 *map, LONG width, LONG height);
void FillWarpRuns(const MapPoint16 *map, LONG width, LONG height, WarpRun *runs, uint32_t *rowStart);
// The runs of one row of width entries, as FillWarpRuns writes them: at most
// width runs; gives how many.
LONG FillWarpRunsOfRow(const MapPoint16 *row, LONG width, WarpRun *runs);

// RemapView through the runs of the same map: writes the very same bytes,
// with one copy per run instead of one lookup per pixel.
bool RemapViewRuns(const PixelSpan &src, const RECT &srcRect, const WarpRunTable &runs,
                   const MutablePixelSpan &dst, LONG dstX, LONG dstY);

// Copies srcRect of the source to (dstX, dstY) of the destination; each
// destination row takes the source row rowStep rows below the previous one
// (2 takes every other row: one field of an interlaced frame). Same bytes
// per pixel on both sides, else false and nothing written.
bool CopyViewRect(const PixelSpan &src, const RECT &srcRect, LONG rowStep, const MutablePixelSpan &dst,
                  LONG dstX, LONG dstY);
