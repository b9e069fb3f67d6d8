// A map's warp runs, built by the kernels' own functions and kept with the
// table that points into them.
#pragma once
#include "pipeline/kernels/TransformKernels.h"
#include <cstdint>
#include <vector>

struct WarpRunsOf {
    std::vector<WarpRun> runs;
    std::vector<uint32_t> rowStart;
    WarpRunTable table;
    WarpRunsOf(const MapPoint16 *map, LONG w, LONG h)
        : runs(CountWarpRuns(map, w, h)), rowStart(static_cast<size_t>(h) + 1)
    {
        FillWarpRuns(map, w, h, runs.data(), rowStart.data());
        table = {runs.data(), rowStart.data(), w, h};
    }
};
