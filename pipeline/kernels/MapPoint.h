// Entries of the per-pixel source maps: for one destination pixel, the source
// point it comes from. The alignment warp builds the maps; the remapping and
// composition kernels read them.
#pragma once
#include <cstdint>

// A source point of the float map; (-1, -1) when there is none.
struct MapPointF {
    float x, y;
};

// A source point rounded to a pixel; (-1, -1) when there is none. The
// rounding can carry a point that lies just inside the source one pixel past
// its last column or row, so users check the bounds.
struct MapPointI {
    int32_t x, y;
};

// One entry of the warp tables: a MapPointI in 16 bits a coordinate, so a
// frame pair's tables are read at 4 bytes a pixel. Sources wider or taller
// than 32767 pixels get no tables.
struct MapPoint16 {
    int16_t x, y;
};

// The warp tables as runs along each destination row: neighbouring pixels
// that read neighbouring pixels of one source row form one run, copied whole
// per frame. A run whose source row is negative has no source at all. The
// runs of a row cover it from its first pixel to its last, in order.
struct WarpRun {
    int32_t count;    // destination pixels
    MapPoint16 from;  // source point of the first of them
};

// One eye's runs: those of destination row y are runs[rowStart[y]] up to
// runs[rowStart[y + 1]]; width and height are the map's.
struct WarpRunTable {
    const WarpRun *runs = nullptr;
    const uint32_t *rowStart = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
