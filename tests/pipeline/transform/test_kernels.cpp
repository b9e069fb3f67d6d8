// The warp and view-copy kernels on real pixels: a known frame goes in, the
// pixels that come out are read back. Buffers sit between guard bytes so that
// a read or write outside them shows.
#include "pipeline/ImageTransform.h"
#include "pipeline/kernels/TransformKernels.h"
#include "WarpRunsOf.h"
#include <gtest/gtest.h>
#include <climits>
#include <vector>

namespace {

// The paint values are reduced modulo 0xE0, so they never go above 0xDF.
constexpr BYTE kGuard = 0xEE;  // never a pixel value of the test frames
constexpr size_t kGuardBytes = 4096;

// A frame inside a larger block whose margins hold the guard value.
struct GuardedFrame {
    std::vector<BYTE> block;
    LONG width, height, stride;
    int bpp;

    GuardedFrame(LONG w, LONG h, int bytesPerPixel, LONG padding = 0)
        : width(w), height(h), stride(w * bytesPerPixel + padding), bpp(bytesPerPixel)
    {
        // Guard margins on both sides of stride times height bytes; the padding between rows also
        // keeps the guard value, because paint and fill write only width times bpp bytes per row.
        block.assign(kGuardBytes * 2 + static_cast<size_t>(stride) * h, kGuard);
    }
    BYTE *bits() { return block.data() + kGuardBytes; }
    BYTE *at(LONG x, LONG y)
    {
        // No bounds check: x and y must lie inside the frame.
        return bits() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp;
    }
    // Each pixel's bytes name its position, so a pixel read back tells where
    // it came from; padding bytes stay guards.
    void paint()
    {
        // For example the 4-byte pixel at (5, 3) holds 5, 3, 8 and 0x45.
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                for (int b = 0; b < bpp; ++b)
                    at(x, y)[b] = static_cast<BYTE>((b == 0   ? x
                                                     : b == 1 ? y
                                                     : b == 2 ? x + y
                                                              : 0x40 + x % 7) %
                                                    0xE0);
    }
    void fill(BYTE v)
    {
        for (LONG y = 0; y < height; ++y)
            memset(at(0, y), v, static_cast<size_t>(width) * bpp);
    }
    // Only the two outer margins are checked, not the padding between rows.
    bool guardsIntact() const
    {
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (block[i] != kGuard || block[block.size() - 1 - i] != kGuard)
                return false;
        return true;
    }
    // A read-only view and a writable view of the same bytes.
    PixelSpan span() { return {bits(), stride, width, height, bpp}; }
    MutablePixelSpan target() { return {bits(), stride, width, height, bpp}; }
};

// The vector lookup, the scalar lookup and the run-based remap must write identical blocks; each
// pixel is then checked against the transform's own integer lookup.
TEST(TransformKernels, WarpedEyeReadsTheMappedSourcePixels)
{
    struct Case {
        const char *name;
        int srcBpp, dstBpp;
        double angle, k, shiftPercent;
    };
    const Case cases[] = {
        {"32 to 32, identity", 4, 4, 0, 0, 0},  {"32 to 32, rotation and barrel", 4, 4, 2.0, 0.05, 4},
        {"24 to 24, shift", 3, 3, 0, 0, 10},    {"24 to 32, rotation", 3, 4, -3.0, 0, 0},
        {"32 to 24, barrel", 4, 3, 0, 0.04, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A side-by-side frame of two 40 x 30 eyes; the right eye is warped.
        GuardedFrame src(80, 30, c.srcBpp, c.srcBpp == 3 ? 2 : 0);
        src.paint();
        GuardedFrame dst(40, 30, c.dstBpp);
        // 0x77 marks bytes the remap leaves alone: for a 3-byte source into 4-byte pixels, the
        // fourth byte must still hold it.
        dst.fill(0x77);
        const RECT right = {40, 0, 80, 30};
        CImageTransform t;
        t.SetSourceRect(0, 0, 40, 30);
        t.SetDestRect(0, 0, 40, 30);
        t.SetCentre(20, 15);
        t.SetScale(1, 1);
        t.SetShiftPercent(c.shiftPercent, c.shiftPercent / 2);
        t.SetAngle(c.angle);
        t.SetRadialFactor(c.k);
        ASSERT_EQ(S_OK, t.BuildTables());
        // The same eye index 2 is used here and in LookupInt below, so the check reads the table
        // the kernels used.
        ASSERT_TRUE(RemapView(src.span(), right, t.GetIntMap(2), 40, 30, dst.target(), 0, 0));
        GuardedFrame plain(40, 30, c.dstBpp);
        plain.fill(0x77);
        ASSERT_TRUE(
            RemapViewWith(Isa_Scalar, src.span(), right, t.GetIntMap(2), 40, 30, plain.target(), 0, 0));
        ASSERT_TRUE(plain.block == dst.block) << "the vector and plain variants differ";
        GuardedFrame runs(40, 30, c.dstBpp);
        runs.fill(0x77);
        ASSERT_TRUE(
            RemapViewRuns(src.span(), right, WarpRunsOf(t.GetIntMap(2), 40, 30).table, runs.target(), 0, 0));
        ASSERT_TRUE(runs.block == dst.block) << "the runs and the lookups differ";
        int empty = 0;
        for (LONG y = 0; y < 30; ++y) {
            for (LONG x = 0; x < 40; ++x) {
                MapPointI p = t.LookupInt(x, y, 2);
                const BYTE *d = dst.at(x, y);
                // A pixel whose mapped point falls outside the 40 x 30 eye must be zeroed in every
                // byte, not left at 0x77.
                if (p.x < 0 || p.x >= 40 || p.y < 0 || p.y >= 30) {
                    ++empty;
                    for (int b = 0; b < c.dstBpp; ++b)
                        ASSERT_EQ(0, d[b]) << x << "," << y;
                    continue;
                }
                // The mapped x is shifted by 40 because the right eye starts at column 40 of the
                // source.
                const BYTE *s = src.at(40 + p.x, p.y);
                for (int b = 0; b < 3; ++b)
                    ASSERT_EQ(s[b], d[b]) << x << "," << y << " byte " << b;
                if (c.dstBpp == 4) {
                    ASSERT_EQ(c.srcBpp == 4 ? s[3] : 0x77, d[3]) << "fourth byte";
                }
            }
        }
        // Only the identity may leave every pixel with a source; each other case must leave at
        // least one pixel empty.
        if (c.angle == 0 && c.k == 0 && c.shiftPercent == 0) {
            EXPECT_EQ(0, empty);
        } else {
            EXPECT_GT(empty, 0);
        }
        EXPECT_TRUE(src.guardsIntact());
        EXPECT_TRUE(dst.guardsIntact());
    }
}

// Whatever the map holds and wherever the caller puts the view, nothing is
// read or written outside the two buffers.
TEST(TransformKernels, HostileMapsAndPlacementsStayInsideTheBuffers)
{
    const LONG mw = 24, mh = 16;
    std::vector<MapPoint16> map(static_cast<size_t>(mw) * mh);
    // The values around 23, 24 and 25 sit on the map's last column and just past it, and the int16
    // extremes test overflow.
    const int16_t values[] = {INT16_MIN, -1, 0, 5, 23, 24, 25, 1000, INT16_MAX};
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = {values[i % 9], values[(i / 3) % 9]};
    struct Place {
        LONG x, y;
        RECT src;
    };
    // The placements are far off the destination, a value near LONG_MIN, a source larger than the
    // frame, and an inverted source rectangle whose right and bottom lie before its left and top.
    const Place places[] = {
        {0, 0, {0, 0, 24, 16}},    {-5, -7, {0, 0, 24, 16}},          {10, 6, {0, 0, 24, 16}},
        {-100, 0, {0, 0, 24, 16}}, {0, 100, {0, 0, 24, 16}},          {2, 2, {-10, -10, 40, 40}},
        {0, 0, {20, 12, 5, 3}},    {LONG_MIN / 2, 0, {0, 0, 24, 16}},
    };
    for (int sb : {3, 4}) {
        for (int db : {3, 4}) {
            for (const Place &p : places) {
                GuardedFrame src(24, 16, sb, 1);
                src.paint();
                GuardedFrame dst(20, 12, db, 3);
                dst.fill(0x11);
                // The call still succeeds when nothing lands in the destination.
                EXPECT_TRUE(RemapView(src.span(), p.src, map.data(), mw, mh, dst.target(), p.x, p.y));
                EXPECT_TRUE(dst.guardsIntact());
                // The source has one padding byte per row that holds the guard, and neither paint
                // nor fill writes 0xEE, so a guard value in a destination pixel means it was read
                // from padding or from a margin.
                for (LONG y = 0; y < dst.height; ++y)
                    for (LONG x = 0; x < dst.width * db; ++x)
                        ASSERT_NE(kGuard, dst.at(0, y)[x]) << "a guard byte was read";
                // The plain variant writes the very same bytes.
                GuardedFrame plain(20, 12, db, 3);
                plain.fill(0x11);
                EXPECT_TRUE(RemapViewWith(Isa_Scalar, src.span(), p.src, map.data(), mw, mh, plain.target(),
                                          p.x, p.y));
                ASSERT_TRUE(plain.block == dst.block)
                    << "variants differ, " << sb << " to " << db << " bytes";
                GuardedFrame runs(20, 12, db, 3);
                runs.fill(0x11);
                EXPECT_TRUE(RemapViewRuns(src.span(), p.src, WarpRunsOf(map.data(), mw, mh).table, runs.target(),
                                          p.x, p.y));
                ASSERT_TRUE(runs.block == dst.block) << "runs differ, " << sb << " to " << db << " bytes";
            }
        }
    }
}

TEST(TransformKernels, RemapRefusesWhatItCannotWrite)
{
    GuardedFrame src(8, 8, 2);
    GuardedFrame dst(8, 8, 4);
    dst.fill(0x33);
    MapPoint16 map[64] = {};
    // A 2-byte source, a null map and an empty span are each refused; only the first destination
    // byte is checked for being untouched.
    EXPECT_FALSE(RemapView(src.span(), {0, 0, 8, 8}, map, 8, 8, dst.target(), 0, 0));  // 16-bit source
    EXPECT_FALSE(RemapView(src.span(), {0, 0, 8, 8}, nullptr, 8, 8, dst.target(), 0, 0));
    EXPECT_FALSE(RemapView(PixelSpan{}, {0, 0, 8, 8}, map, 8, 8, dst.target(), 0, 0));
    EXPECT_EQ(0x33, dst.at(0, 0)[0]);
}

TEST(TransformKernels, CopyViewCutsAFieldOutOfAnInterlacedFrame)
{
    // Rows alternate right eye (even buffer rows) and left eye (odd rows).
    GuardedFrame frame(16, 10, 4);
    frame.paint();
    GuardedFrame left(16, 5, 4);
    // A step of 2 from row 1 takes buffer rows 1, 3, 5, 7 and 9, so output row y equals frame row
    // 2y + 1.
    ASSERT_TRUE(CopyViewRect(frame.span(), {0, 1, 16, 10}, 2, left.target(), 0, 0));
    for (LONG y = 0; y < 5; ++y)
        EXPECT_EQ(0, memcmp(left.at(0, y), frame.at(0, 2 * y + 1), 16 * 4)) << y;
    EXPECT_TRUE(left.guardsIntact());
}

TEST(TransformKernels, CopyViewClipsAndChecksDepth)
{
    GuardedFrame frame(16, 10, 3, 2);
    frame.paint();
    struct Case {
        RECT src;
        LONG step, x, y;
    };
    // Each placement and clipping case must succeed, including an inverted source rectangle, a
    // step of 3, and a placement past the output.
    const Case cases[] = {{{0, 0, 16, 10}, 1, 0, 0},     {{8, 0, 16, 10}, 1, 4, 6},
                          {{-4, -4, 40, 40}, 1, -3, -2}, {{0, 0, 16, 10}, 3, 10, 0},
                          {{12, 8, 2, 1}, 1, 0, 0},      {{0, 0, 16, 10}, 1, 100, 100}};
    for (const auto &c : cases) {
        GuardedFrame out(12, 8, 3, 1);
        out.fill(0x22);
        EXPECT_TRUE(CopyViewRect(frame.span(), c.src, c.step, out.target(), c.x, c.y));
        EXPECT_TRUE(out.guardsIntact());
        for (LONG y = 0; y < out.height; ++y)
            for (LONG x = 0; x < out.width * 3; ++x)
                ASSERT_NE(kGuard, out.at(0, y)[x]);
    }
    GuardedFrame other(12, 8, 4);
    // A 3-byte frame copied into 4-byte pixels is refused.
    EXPECT_FALSE(CopyViewRect(frame.span(), {0, 0, 16, 10}, 1, other.target(), 0, 0));
    // A step of 0 is refused.
    EXPECT_FALSE(CopyViewRect(frame.span(), {0, 0, 16, 10}, 0, frame.target(), 0, 0));
}

}  // namespace
