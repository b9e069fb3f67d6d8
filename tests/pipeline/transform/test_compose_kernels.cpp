// The fast composition paths against the plain ones they stand for, byte for
// byte over whole guarded frames: both eyes' rows interleaved in one pass
// against one eye after the other, and table-driven scaling against the
// per-pixel map, with odd widths, padded rows, overhanging rectangles and
// every depth.
#include "pipeline/kernels/ComposeKernels.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr BYTE kGuard = 0xEE;
constexpr size_t kGuardBytes = 256;

// A frame with padded rows inside guard bytes.
struct Frame {
    std::vector<BYTE> block;
    FrameBuffer fb;
    Frame(LONG w, LONG h, int bpp, LONG padding, bool topDown, bool packed = false)
    {
        fb.width = w;
        fb.height = h;
        fb.bytesPerPixel = bpp;
        fb.stride = w * bpp + padding;
        fb.topDown = topDown;
        fb.packedPairs = packed;
        fb.size = static_cast<size_t>(fb.stride) * h;
        block.assign(fb.size + 2 * kGuardBytes, kGuard);
        fb.bits = block.data() + kGuardBytes;
    }
    void Paint(unsigned seed)
    {
        unsigned x = seed * 747796405u + 1u;
        for (LONG r = 0; r < fb.height; ++r)
            for (LONG i = 0; i < fb.width * fb.bytesPerPixel; ++i) {
                x = x * 1664525u + 1013904223u;
                fb.Row(r)[i] = static_cast<BYTE>(x >> 24) % 0xE0;
            }
    }
};

TEST(ComposeKernelPaths, InterleavedPairEqualsOneEyeAfterTheOther)
{
    struct Case {
        ComposeMask left, right;
    };
    const Case masks[] = {
        {{1, 0, 2, 0}, {1, 0, 2, 1}},  // columns, left on even
        {{1, 0, 2, 1}, {1, 0, 2, 0}},  // columns, left on odd
        {{2, 0, 1, 0}, {2, 1, 1, 0}},  // rows
        {{1, 0, 1, 0}, {1, 0, 1, 0}},  // side by side or overlapping
        {{1, 0, 3, 1}, {1, 0, 3, 2}},  // a step no output uses
    };
    struct Geometry {
        LONG w, h;
        RECT destL, destR, srcL, srcR;
    };
    const Geometry geometries[] = {
        {37, 9, {0, 0, 37, 9}, {0, 0, 37, 9}, {0, 0, 37, 9}, {37, 0, 74, 9}},
        {37, 9, {1, 0, 37, 9}, {1, 0, 37, 9}, {0, 0, 36, 9}, {37, 0, 73, 9}},
        {40, 12, {-3, -2, 30, 11}, {-3, -2, 30, 11}, {0, 0, 33, 13}, {40, 0, 73, 13}},
        {40, 12, {0, 0, 20, 12}, {20, 0, 40, 12}, {0, 0, 20, 24}, {40, 0, 60, 24}},
        {33, 7, {0, 0, 33, 7}, {0, 0, 33, 7}, {5, 1, 38, 8}, {39, 2, 72, 9}},
    };
    for (int bpp : {2, 3, 4}) {
        for (bool packed : {false, true}) {
            if (packed && bpp != 2)
                continue;
            for (bool topDown : {false, true}) {
                for (const Geometry &g : geometries) {
                    for (const Case &m : masks) {
                        SCOPED_TRACE(testing::Message()
                                     << "bpp " << bpp << (packed ? " packed" : "") << " topDown " << topDown
                                     << " width " << g.w << " masks " << m.left.colStep << "/"
                                     << m.left.rowStep);
                        Frame src(80, 14, bpp, 3, !topDown, packed);
                        src.Paint(bpp + g.w);
                        Frame a(g.w, g.h, bpp, 2, topDown, packed), b(g.w, g.h, bpp, 2, topDown, packed);
                        a.Paint(7);
                        b.Paint(7);
                        const RECT dest[2] = {g.destL, g.destR}, source[2] = {g.srcL, g.srcR};
                        const FrameBuffer srcs[2] = {src.fb, src.fb};
                        const ComposeMask pair[2] = {m.left, m.right};
                        ComposeRowsPair(a.fb, dest, srcs, source, pair);
                        ComposeRows(b.fb, dest[0], src.fb, source[0], m.left);
                        ComposeRows(b.fb, dest[1], src.fb, source[1], m.right);
                        ASSERT_TRUE(a.block == b.block);
                    }
                }
            }
        }
    }
}

struct TableCtx {
    const int32_t *cols, *rows;
};

void FromTables(void *ctx, LONG y, MapPointI *row, LONG count)
{
    const TableCtx &t = *static_cast<const TableCtx *>(ctx);
    for (LONG x = 0; x < count; ++x)
        row[x] = t.rows[y] >= 0 && t.cols[x] >= 0 ? MapPointI{t.cols[x], t.rows[y]} : MapPointI{-1, -1};
}

TEST(ComposeKernelPaths, TablesWriteWhatThePerPixelMapWrites)
{
    const LONG dw = 29, dh = 11;
    std::vector<std::vector<int32_t>> columnTables = {
        {},  // filled below: a scaled run with empty margins (one run)
        {},  // every value, in and out of range, in no order
        {},  // halving up to the last source column
        {},  // doubling, pairs starting on the first pixel
        {},  // doubling, the first pixel alone
        {},  // a shift with one column repeated and one skipped
    };
    for (LONG k = 0; k < dw; ++k) {
        columnTables[0].push_back(k < 3 || k > 25 ? -1 : (k - 3) * 2);
        columnTables[2].push_back(k < 18 ? 1 + 2 * k : -1);
        columnTables[3].push_back(k / 2 + 20);
        columnTables[4].push_back(k == 0 ? -1 : (k + 1) / 2);
        columnTables[5].push_back(k + 5 - (k >= 10) + (k >= 20));
    }
    const int32_t wild[] = {-5, 0, 40, 13, -1, 7, 1 << 30, 36, 2};
    for (LONG k = 0; k < dw; ++k)
        columnTables[1].push_back(wild[k % 9]);
    std::vector<int32_t> rows;
    for (LONG i = 0; i < dh; ++i)
        rows.push_back(i == 4 ? -1 : i == 9 ? 100 : i);
    const RECT places[] = {{0, 0, dw, dh}, {-4, -2, dw - 4, dh - 2}, {6, 3, dw + 6, dh + 3}};
    const ComposeMask masks[] = {{1, 0, 1, 0}, {1, 0, 2, 1}, {2, 0, 1, 0}};
    for (int db : {2, 3, 4})
        for (int sb : {2, 3, 4})
            for (const auto &cols : columnTables)
                for (const RECT &rcDest : places)
                    for (const ComposeMask &mask : masks)
                        for (bool topDown : {false, true}) {
                            SCOPED_TRACE(testing::Message()
                                         << db << " from " << sb << " top-down " << topDown);
                            Frame src(40, 14, sb, 1, topDown);
                            src.Paint(sb);
                            Frame a(30, 12, db, 2, !topDown), b(30, 12, db, 2, !topDown);
                            a.Paint(3);
                            b.Paint(3);
                            const RECT rcSource = {2, 1, 38, 13};
                            std::vector<MapPointI> scratch(dw);
                            ComposeTabled(a.fb, rcDest, src.fb, rcSource, mask, cols.data(), rows.data(),
                                          scratch.data());
                            TableCtx ctx = {cols.data(), rows.data()};
                            ComposeMapped(b.fb, rcDest, src.fb, rcSource, mask, FromTables, &ctx,
                                          scratch.data());
                            ASSERT_TRUE(a.block == b.block);
                        }
}

TEST(ComposeKernelPaths, OnlyWhatNoRectangleCoversIsCleared)
{
    Frame f(10, 4, 3, 2, true);
    f.Paint(1);
    const std::vector<BYTE> before = f.block;
    const RECT keep[2] = {{2, 0, 5, 2}, {4, 1, 8, 4}};
    ClearOutsideRects(f.fb, keep);
    for (LONG r = 0; r < 4; ++r)
        for (LONG c = 0; c < 10; ++c) {
            const bool kept = (r < 2 && c >= 2 && c < 5) || (r >= 1 && c >= 4 && c < 8);
            for (int i = 0; i < 3; ++i) {
                const size_t at = (f.fb.Row(r) - f.block.data()) + c * 3 + i;
                EXPECT_EQ(kept ? before[at] : 0, f.block[at]) << r << "," << c;
            }
        }
    // Padding and guards untouched.
    for (LONG r = 0; r < 4; ++r)
        for (size_t i = 30; i < 32; ++i) {
            const size_t at = (f.fb.Row(r) - f.block.data()) + i;
            EXPECT_EQ(before[at], f.block[at]);
        }
}

}  // namespace
