// The alignment warp's mapping of a destination pixel back to the source
// point of each eye, and the rows of its rounded tables. The mapping of one
// point is the definition; the row kernels give exactly the entries it rounds
// to (the same single- and double-precision steps in the same order, several
// pixels at a time, with the steps both eyes share done once), so a change of
// the warp's parameters is rebuilt within a frame's time.
#pragma once
#include "pipeline/kernels/CpuFeatures.h"
#include "pipeline/kernels/MapPoint.h"
#include <windows.h>
#include <cstdint>

// Everything the mapping of one point reads, taken once out of the object
// that holds the parameters.
struct WarpMapParams {
    float cx = 0.0f, cy = 0.0f;  // rotation and barrel centre
    float srcLeft = 0.0f, srcTop = 0.0f, srcRight = 0.0f, srcBottom = 0.0f, srcWidth = 0.0f;
    LONG dstLeft = 0, dstTop = 0, dstRight = 0, dstBottom = 0;
    bool radial = false;
    double k = 0.0, radius = 0.0;
    bool keystone = false;
    bool scale = false;
    float scaleX = 0.0f, scaleY = 0.0f;
    bool rotate = false;
    double cosA = 1.0, sinA = 0.0;
    float shiftX = 0.0f, shiftY = 0.0f;  // already multiplied by the scale
    // The tables leave a pixel empty for both eyes unless both have a source.
    bool commonAreaOnly = false;
};

// The source point of destination pixel (x, y) for the left or the right
// eye, (-1, -1) when there is none. commonAreaOnly is not applied here.
MapPointF WarpMapPoint(const WarpMapParams &p, int x, int y, bool right);

// The whole source pixel a table entry holds for a point: floor(v + 0.5).
int32_t WarpRoundToPixel(float v);

// The barrel's factor for the points (dx, dy) from the centre, dx = dxFrom to
// dxFrom + count - 1 (whole pixels): the mapping moves such a point to
// centre + (dx, dy) x factor, 0 at the centre itself (which stays). It
// depends on dx * dx + dy * dy alone, so the four points (+-dx, +-dy) share
// it: a table's factors are taken for one quarter around the centre and
// mirrored.
void WarpBarrelFactors(const WarpMapParams &p, LONG dy, LONG dxFrom, LONG count, double *factors);

// The factors of destination columns 0 to width - 1 of row y, without
// mirroring.
void WarpBarrelRow(const WarpMapParams &p, LONG y, LONG width, double *factors);

// Entries 0 to width - 1 of destination row y of both eyes' rounded tables:
// each the WarpMapPoint of its pixel rounded by WarpRoundToPixel, both (-1, -1)
// under commonAreaOnly unless both eyes have a source. The points must fit an
// entry (sources within +-32766 pixels). barrel: the row's barrel factors
// (WarpBarrelRow) when p.radial is set, else null.
typedef void (*WarpMapRowFn)(const WarpMapParams &p, LONG y, LONG width, const double *barrel, MapPoint16 *left,
                             MapPoint16 *right);

// The fastest row kernel this processor runs.
WarpMapRowFn GetWarpMapRowKernel();

// The row kernel built for one instruction set (the best one that uses no
// newer set than isa: SSSE3 adds nothing here, so it gets SSE2's); null when
// this processor lacks the set. Isa_Scalar is the reference, a WarpMapPoint
// per pixel. The keystone (a power per pixel) always goes through the
// reference.
WarpMapRowFn GetWarpMapRowKernelFor(KernelIsa isa);
