// The warp tables are built a row at a time by vector kernels, with storage
// kept from one build to the next: each entry must be exactly the rounded
// point the one-point mapping gives, for every parameter the mapping has, and
// a rebuild after a change must equal a first build.
#include "ConfigureTransform.h"
#include "pipeline/ImageTransform.h"
#include "pipeline/kernels/TransformKernels.h"
#include "pipeline/kernels/WarpMapKernels.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

struct TableCase {
    const char *name;
    RECT src, dst;
    double angle, scaleX, scaleY, centreX, centreY, shiftX, shiftY, k;
    bool keystone, commonArea;
};

// Odd widths leave every tail of a four-pixel step; destinations that start
// inside or outside the table, centres on a pixel (no barrel at r = 0) and
// off the source, negative source corners, scales that make no pixel
// continue the one before, and all of it at once.
const TableCase kCases[] = {
    {"identity", {0, 0, 67, 41}, {0, 0, 67, 41}, 0, 1, 1, 33, 20, 0, 0, 0, false, false},
    {"turn only", {0, 0, 201, 113}, {0, 0, 201, 113}, 1.5, 1, 1, 100, 56, 0, 0, 0, false, false},
    {"turn -90 about a corner", {0, 0, 66, 66}, {0, 0, 66, 66}, -90, 1, 1, 0, 0, 0, 0, 0, false, false},
    {"barrel only, centre on a pixel", {0, 0, 203, 151}, {0, 0, 203, 151}, 0, 1, 1, 101, 75, 0, 0, 0.08, false,
     false},
    {"pincushion, centre off the source", {0, 0, 130, 97}, {0, 0, 130, 97}, 0, 1, 1, -20, 140, 0, 0, -0.05,
     false, false},
    {"renderer's warp", {0, 0, 322, 181}, {0, 0, 318, 179}, 1.5, 318.0 / 322, 179.0 / 181, 161, 90, 1.61, 0.45,
     0.05, false, true},
    {"scale up, no runs", {0, 0, 61, 45}, {0, 0, 183, 135}, 2.0, 3, 3, 30, 22, 1, 1, 0.02, false, false},
    {"scale down", {0, 0, 400, 300}, {0, 0, 133, 100}, -3.0, 0.3325, 0.3333, 200, 150, 0, 0, 0.03, false,
     false},
    {"one scale zero: no scaling", {0, 0, 90, 70}, {0, 0, 90, 70}, 2.0, 0, 2, 45, 35, 0, 0, 0.04, false, false},
    {"destination inside the table", {0, 0, 120, 80}, {7, 5, 101, 77}, 4.0, 1, 1, 60, 40, 3, -2, 0.1, false,
     true},
    {"destination past the table's left", {0, 0, 120, 80}, {-9, -3, 111, 77}, 2.0, 1, 1, 60, 40, 0, 0, 0.06,
     false, false},
    {"negative source corner", {-50, -30, 70, 50}, {0, 0, 120, 80}, 3.0, 1, 1, 10, 10, 2, 2, 0.05, false,
     true},
    {"shift into the common area", {0, 0, 157, 99}, {0, 0, 157, 99}, 0.5, 1, 1, 78, 49, 12.5, -6.25, 0.0,
     false, true},
    {"keystone", {0, 0, 101, 60}, {0, 0, 101, 60}, 1.0, 1, 1, 50, 30, 2, 1, 0.02, true, true},
    {"everything, large turn", {3, 2, 213, 160}, {0, 0, 250, 190}, 33.0, 1.19, 1.2, 105.9, 79.2, 4, 2, 0.2,
     false, true},
};

// What the tables must hold at (x, y) of one eye: the point mapping rounded,
// with the common-area rule.
MapPoint16 Expected(const CImageTransform &t, const TableCase &c, LONG x, LONG y, int eye)
{
    MapPointF own = t.MapPoint(x, y, eye);
    const MapPointF other = t.MapPoint(x, y, eye == 1 ? 2 : 1);
    if (c.commonArea && (own.x < 0 || own.y < 0 || other.x < 0 || other.y < 0))
        own = {-1.0f, -1.0f};
    return {static_cast<int16_t>(WarpRoundToPixel(own.x)), static_cast<int16_t>(WarpRoundToPixel(own.y))};
}

// Every entry of both eyes, and the runs spelling out the same table.
void ExpectTablesOf(const CImageTransform &t, const TableCase &c)
{
    const LONG w = t.GetDestWidth(), h = t.GetDestHeight();
    int wrong = 0;
    for (int eye = 1; eye <= 2; ++eye) {
        const MapPoint16 *map = t.GetIntMap(eye);
        ASSERT_NE(nullptr, map);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                const MapPoint16 want = Expected(t, c, x, y, eye), got = map[static_cast<size_t>(y) * w + x];
                if ((want.x != got.x || want.y != got.y) && ++wrong <= 5)
                    ADD_FAILURE() << "eye " << eye << " at (" << x << ", " << y << "): got (" << got.x << ", "
                                  << got.y << "), the point maps to (" << want.x << ", " << want.y << ")";
            }
        const WarpRunTable runs = t.GetRuns(eye);
        if (!runs.runs)
            continue;
        ASSERT_EQ(w, runs.width);
        ASSERT_EQ(h, runs.height);
        for (LONG y = 0; y < h; ++y) {
            LONG x = 0;
            for (uint32_t i = runs.rowStart[y]; i < runs.rowStart[y + 1]; ++i)
                for (int32_t n = 0; n < runs.runs[i].count; ++n, ++x) {
                    const MapPoint16 got = map[static_cast<size_t>(y) * w + x], from = runs.runs[i].from;
                    if (from.y < 0)
                        ASSERT_LT(got.y, 0) << eye << ": " << x << "," << y;
                    else
                        ASSERT_TRUE(got.x == from.x + n && got.y == from.y) << eye << ": " << x << "," << y;
                }
            ASSERT_EQ(w, x) << "row " << y;
        }
    }
    EXPECT_EQ(0, wrong);
}

TEST(WarpTables, EveryEntryIsThePointMappingRounded)
{
    for (const TableCase &c : kCases) {
        SCOPED_TRACE(c.name);
        CImageTransform t;
        Configure(t, c);
        ASSERT_EQ(S_OK, t.BuildTables());
        ExpectTablesOf(t, c);
    }
}

// One object through all the cases in turn, larger and smaller, so every
// build after the first reuses what an earlier one left: nothing of it may
// show through.
TEST(WarpTables, ARebuildEqualsAFirstBuild)
{
    CImageTransform t;
    for (int round = 0; round < 2; ++round)
        for (const TableCase &c : kCases) {
            SCOPED_TRACE(c.name);
            Configure(t, c);
            ASSERT_EQ(S_OK, t.BuildTables());
            ExpectTablesOf(t, c);
            // A slider's step: one parameter moves a little.
            t.SetAngle(c.angle + 0.1);
            ASSERT_EQ(S_OK, t.BuildTables());
            TableCase moved = c;
            moved.angle += 0.1;
            ExpectTablesOf(t, moved);
        }
}

// Each vector variant of the row kernel against the reference, row by row,
// with guard entries after the row to catch a write past its end.
TEST(WarpTables, EveryRowKernelGivesTheReferenceEntries)
{
    const WarpMapRowFn ref = GetWarpMapRowKernelFor(Isa_Scalar);
    ASSERT_NE(nullptr, ref);
    int checked = 0;
    for (KernelIsa isa : {Isa_SSE2, Isa_SSSE3, Isa_AVX2}) {
        const WarpMapRowFn fast = GetWarpMapRowKernelFor(isa);
        if (!fast) {
            printf("instruction set %d not on this processor: its variant is not checked\n", isa);
            continue;
        }
        for (const TableCase &c : kCases) {
            SCOPED_TRACE(testing::Message() << "isa " << isa << " " << c.name);
            CImageTransform t;
            Configure(t, c);
            const WarpMapParams p = t.GetMapParams();
            const LONG w = t.GetDestWidth();
            const MapPoint16 guard = {0x5A5A, 0x5A5A};
            for (LONG y = -2; y < t.GetDestHeight() + 2; ++y) {
                std::vector<MapPoint16> want[2], got[2];
                for (int e = 0; e < 2; ++e) {
                    want[e].assign(w + 4, guard);
                    got[e].assign(w + 4, guard);
                }
                std::vector<double> barrel(w);
                WarpBarrelRow(p, y, w, barrel.data());
                ref(p, y, w, nullptr, want[0].data(), want[1].data());
                fast(p, y, w, p.radial ? barrel.data() : nullptr, got[0].data(), got[1].data());
                for (int e = 0; e < 2; ++e)
                    for (LONG x = 0; x < w + 4; ++x)
                        ASSERT_TRUE(want[e][x].x == got[e][x].x && want[e][x].y == got[e][x].y)
                            << "eye " << e << " at (" << x << ", " << y << "): (" << got[e][x].x << ", "
                            << got[e][x].y << ") against (" << want[e][x].x << ", " << want[e][x].y << ")";
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// The runs of one row, found four entries at a time, against a walk pixel by
// pixel, on rows that hold every kind of neighbour: next pixels, repeats,
// jumps, rows without a source, negative rows that are not "none", and the
// largest and smallest columns, where a 16-bit step wraps.
TEST(WarpTables, RunsOfARowAreTheRunsOfItsEntries)
{
    const auto continues = [](MapPoint16 p, MapPoint16 q) {
        return (p.y < 0 && q.y < 0) || (q.y == p.y && q.x == p.x + 1);
    };
    unsigned seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (LONG width : {1L, 2L, 3L, 4L, 5L, 7L, 8L, 9L, 31L, 64L, 1921L}) {
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<MapPoint16> row(width);
            int16_t x = static_cast<int16_t>(next() % 7 == 0 ? 32760 : next() % 200), y = 5;
            for (LONG i = 0; i < width; ++i) {
                switch (next() % 9) {
                case 0:
                    row[i] = {-1, -1};
                    break;
                case 1:
                    row[i] = {static_cast<int16_t>(next() % 3 - 1), -7};
                    break;
                case 2:
                    row[i] = {32767, y};
                    x = -32768;
                    break;
                case 3:
                    x = static_cast<int16_t>(x - 3);
                    row[i] = {x, y};
                    break;
                case 4:
                    y = static_cast<int16_t>(y + 1);
                    row[i] = {x, y};
                    break;
                default:
                    row[i] = {x, y};
                    x = x == 32767 ? -32768 : static_cast<int16_t>(x + 1);
                    break;
                }
            }
            std::vector<WarpRun> want, got(width + 1);
            want.push_back({1, row[0]});
            for (LONG i = 1; i < width; ++i) {
                if (continues(row[i - 1], row[i]))
                    ++want.back().count;
                else
                    want.push_back({1, row[i]});
            }
            const LONG n = FillWarpRunsOfRow(row.data(), width, got.data());
            ASSERT_EQ(static_cast<LONG>(want.size()), n) << "width " << width << " trial " << trial;
            ASSERT_EQ(want.size(), CountWarpRuns(row.data(), width, 1));
            for (LONG i = 0; i < n; ++i)
                ASSERT_TRUE(want[i].count == got[i].count && want[i].from.x == got[i].from.x &&
                            want[i].from.y == got[i].from.y)
                    << "width " << width << " trial " << trial << " run " << i;
        }
    }
}

}  // namespace
