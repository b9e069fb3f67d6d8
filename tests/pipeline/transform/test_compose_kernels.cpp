// The fast composition paths against the plain ones they stand for, byte for
// byte over whole guarded frames: both eyes' rows interleaved in one pass
// against one eye after the other, and table-driven scaling against the
// per-pixel map, with odd widths, padded rows, overhanging rectangles and
// every depth; the warp's runs against its per-pixel table; each column
// interlace variant against the plain one.
#include "pipeline/ImageTransform.h"
#include "pipeline/kernels/ComposeKernels.h"
#include "pipeline/kernels/InterlaceKernels.h"
#include "pipeline/kernels/TransformKernels.h"
#include "WarpRunsOf.h"
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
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

struct MapCtx {
    const MapPoint16 *map;
    LONG width, height;
};

// The per-pixel map row as the renderer reads a warp table: no source past
// the table's width or height.
void FromMap(void *ctx, LONG y, MapPointI *row, LONG count)
{
    const MapCtx &m = *static_cast<const MapCtx *>(ctx);
    for (LONG x = 0; x < count; ++x) {
        const bool in = x < m.width && y < m.height;
        const MapPoint16 p = in ? m.map[static_cast<size_t>(y) * m.width + x] : MapPoint16{-1, -1};
        row[x] = {p.x, p.y};
    }
}

TEST(ComposeKernelPaths, WarpRunsWriteWhatThePerPixelMapWrites)
{
    const LONG mw = 31, mh = 13;
    // Warp tables as the renderer builds them, and a hostile map: every value
    // in and out of range, runs that cross the edges, rows without a source.
    std::vector<std::vector<MapPoint16>> maps;
    struct Warp {
        double angle, k, shift;
        bool common;
    };
    for (const Warp &w : {Warp{1.5, 0.05, 2, true}, Warp{-4, 0, 0, false}, Warp{0, 0.1, 6, true}}) {
        CImageTransform t;
        t.SetSourceRect(0, 0, 36, 12);
        t.SetDestRect(0, 0, mw, mh);
        t.SetCentre(18, 6);
        t.SetScale(static_cast<double>(mw) / 36, static_cast<double>(mh) / 12);
        t.SetShiftPercent(w.shift, w.shift / 2);
        t.SetAngle(w.angle);
        t.SetRadialFactor(w.k);
        t.SetCommonAreaOnly(w.common);
        ASSERT_EQ(S_OK, t.BuildTables());
        for (int eye : {CImageTransform::LeftEye, CImageTransform::RightEye})
            maps.emplace_back(t.GetIntMap(eye), t.GetIntMap(eye) + mw * mh);
    }
    const int16_t wild[] = {INT16_MIN, -1, 0, 1, 2, 5, 34, 35, 36, 37, INT16_MAX};
    std::vector<MapPoint16> hostile;
    for (LONG i = 0; i < mw * mh; ++i) {
        const LONG x = i % mw, y = i / mw;
        // Runs along each row, broken now and then, starting anywhere.
        hostile.push_back(y % 4 == 3 ? MapPoint16{wild[i % 11], -1}
                                     : MapPoint16{static_cast<int16_t>(x + wild[y % 11] - (x > 20)),
                                                  static_cast<int16_t>(y % 5 == 4 ? wild[x % 11] : y - 1)});
    }
    maps.push_back(hostile);
    const RECT places[] = {{0, 0, mw, mh}, {-4, -2, mw - 4, mh - 2}, {6, 3, mw + 6, mh + 3}, {2, 0, 40, 15}};
    const ComposeMask masks[] = {{1, 0, 1, 0}, {1, 0, 2, 1}, {2, 1, 1, 0}, {2, 0, 2, 0}};
    const RECT sources[] = {{2, 1, 38, 13}, {-3, -2, 33, 10}};
    for (const auto &map : maps) {
        const WarpRunsOf runs(map.data(), mw, mh);
        MapCtx ctx = {map.data(), mw, mh};
        for (int db : {3, 4})
            for (int sb : {3, 4})
                for (const RECT &rcDest : places)
                    for (const RECT &rcSource : sources)
                        for (const ComposeMask &mask : masks)
                            for (bool topDown : {false, true}) {
                                SCOPED_TRACE(testing::Message() << db << " from " << sb << " top-down " << topDown
                                                                << " map " << (&map - maps.data()));
                                Frame src(40, 14, sb, 1, topDown);
                                src.Paint(sb);
                                Frame a(36, 14, db, 2, !topDown), b(36, 14, db, 2, !topDown);
                                a.Paint(3);
                                b.Paint(3);
                                std::vector<MapPointI> scratch(rcDest.right - rcDest.left);
                                ASSERT_TRUE(ComposeWarped(a.fb, rcDest, src.fb, rcSource, mask, runs.table));
                                ComposeMapped(b.fb, rcDest, src.fb, rcSource, mask, FromMap, &ctx,
                                              scratch.data());
                                ASSERT_TRUE(a.block == b.block);
                            }
    }
    // What it does not take, it does not touch.
    Frame packed(8, 4, 2, 0, true, true), src(8, 4, 2, 0, true, true);
    const WarpRunsOf runs(hostile.data(), mw, mh);
    EXPECT_FALSE(ComposeWarped(packed.fb, {0, 0, 8, 4}, src.fb, {0, 0, 8, 4}, ComposeMask(), runs.table));
}

// Rows long enough that most runs are copied a fixed number of bytes at a
// time, past their end: what the next pieces write over must end up exactly
// as the per-pixel lookup leaves it, up to the eye's last column and the
// source's last pixel (a rectangle against the frame's right edge, a source
// ending at the buffer's end), and nothing outside is touched.
TEST(ComposeKernelPaths, LongWarpRunsWriteWhatThePerPixelMapWrites)
{
    const LONG mw = 240, mh = 20;
    CImageTransform t;
    t.SetSourceRect(0, 0, mw, mh);
    t.SetDestRect(0, 0, mw, mh);
    t.SetCentre(mw / 2, mh / 2);
    t.SetScale(1, 1);
    t.SetShiftPercent(1, 0.5);
    t.SetAngle(1.5);
    t.SetRadialFactor(0.05);
    t.SetCommonAreaOnly(false);
    ASSERT_EQ(S_OK, t.BuildTables());
    const MapPoint16 *map = t.GetIntMap(CImageTransform::RightEye);
    const WarpRunsOf runs(map, mw, mh);
    ASSERT_LT(runs.runs.size(), static_cast<size_t>(mw * mh / 8)) << "the warp should give long runs";
    MapCtx ctx = {map, mw, mh};
    // The destination frame is the map's width or a little wider; the
    // source frame is exactly the eye, or one eye of a pair beside another.
    const RECT places[] = {{0, 0, mw, mh}, {7, 0, mw + 7, mh}, {-5, 1, mw - 5, mh + 1}};
    const RECT sources[] = {{0, 0, mw, mh}, {mw, 0, 2 * mw, mh}, {3, -1, mw + 3, mh - 1}};
    for (int bpp : {3, 4})
        for (const RECT &rcDest : places)
            for (const RECT &rcSource : sources)
                for (bool topDown : {false, true}) {
                    SCOPED_TRACE(testing::Message() << bpp << " bytes, top-down " << topDown << ", dest at "
                                                    << rcDest.left << ", source at " << rcSource.left);
                    Frame src(rcSource.right > mw ? 2 * mw : mw, mh, bpp, 0, topDown);
                    src.Paint(bpp);
                    Frame a(mw + 7, mh + 1, bpp, 0, !topDown), b(mw + 7, mh + 1, bpp, 0, !topDown);
                    a.Paint(5);
                    b.Paint(5);
                    std::vector<MapPointI> scratch(mw);
                    ASSERT_TRUE(ComposeWarped(a.fb, rcDest, src.fb, rcSource, ComposeMask(), runs.table));
                    ComposeMapped(b.fb, rcDest, src.fb, rcSource, ComposeMask(), FromMap, &ctx, scratch.data());
                    ASSERT_TRUE(a.block == b.block);
                }
}

// The row copy of row interlace writes memcpy's bytes and nothing else, by
// the string copy (where the processor has a fast one) and by the loop, with
// streaming stores (frames larger than the cache) and without, from any
// alignment, for lengths around the loop's 16- and 64-byte steps.
TEST(ComposeKernelPaths, RowCopyWritesMemcpysBytes)
{
    std::vector<BYTE> src(6000), next(300);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<BYTE>(i * 7 + 3);
    for (bool stringCopy : {false, true}) {
        if (stringCopy && !CpuHasFastStringCopy())
            continue;
        for (bool streaming : {false, true})
            for (size_t offset = 0; offset < 18; ++offset)
                for (size_t bytes : {0, 1, 15, 16, 17, 63, 64, 65, 127, 200, 5767}) {
                    std::vector<BYTE> a(6100, kGuard), b(6100, kGuard);
                    CopyRowAheadBy(stringCopy, a.data() + 40 + offset, src.data() + offset, bytes,
                                   offset % 2 ? next.data() : nullptr, next.size(), streaming);
                    std::memcpy(b.data() + 40 + offset, src.data() + offset, bytes);
                    ASSERT_TRUE(a == b) << bytes << " bytes at " << offset << (streaming ? ", streaming" : "")
                                        << (stringCopy ? ", string copy" : "");
                }
    }
}

TEST(ComposeKernelPaths, EveryColumnInterlaceVariantGivesThePlainBytes)
{
    for (int bpp : {2, 3, 4}) {
        const InterleaveRowFn plain = GetInterleaveRowKernelFor(bpp, Isa_Scalar);
        ASSERT_NE(nullptr, plain);
        for (KernelIsa isa : {Isa_SSE2, Isa_SSSE3, Isa_AVX2}) {
            const InterleaveRowFn fast = GetInterleaveRowKernelFor(bpp, isa);
            if (!CpuSupports(isa)) {
                EXPECT_EQ(nullptr, fast);
                continue;
            }
            ASSERT_NE(nullptr, fast);
            // Every length around the vector blocks, at odd offsets.
            for (LONG count : {0L, 1L, 2L, 15L, 16L, 17L, 31L, 32L, 33L, 63L, 64L, 65L, 100L, 1921L}) {
                for (size_t offset : {size_t(0), size_t(1), size_t(3)}) {
                    SCOPED_TRACE(testing::Message() << bpp << " bytes, isa " << isa << ", " << count
                                                    << " pixels, offset " << offset);
                    const size_t bytes = static_cast<size_t>(count) * bpp;
                    std::vector<BYTE> first(bytes + offset), second(bytes + offset);
                    for (size_t i = 0; i < first.size(); ++i) {
                        first[i] = static_cast<BYTE>(i * 7 + 1);
                        second[i] = static_cast<BYTE>(i * 13 + 200);
                    }
                    std::vector<BYTE> a(bytes + 2 * kGuardBytes, kGuard), b = a;
                    fast(a.data() + kGuardBytes + offset % 2, first.data() + offset, second.data() + offset,
                         count);
                    plain(b.data() + kGuardBytes + offset % 2, first.data() + offset, second.data() + offset,
                          count);
                    ASSERT_TRUE(a == b);
                    // Known pixels: even ones from the first row, odd from the second.
                    for (LONG n = 0; n < count; ++n)
                        ASSERT_EQ(((n & 1) ? second : first)[offset + n * bpp],
                                  b[kGuardBytes + offset % 2 + n * bpp]);
                }
            }
        }
    }
    EXPECT_EQ(nullptr, GetInterleaveRowKernel(1));
    EXPECT_EQ(nullptr, GetInterleaveRowKernel(5));
}

// The streaming variant (frames larger than the cache) stores plainly up to
// its first aligned pixel, even or odd: every destination alignment.
TEST(ComposeKernelPaths, StreamingColumnInterlaceGivesThePlainBytes)
{
    for (int bpp : {2, 3, 4}) {
        const InterleaveRowFn plain = GetInterleaveRowKernelFor(bpp, Isa_Scalar);
        const InterleaveRowFn streaming = GetStreamingInterleaveRowKernel(bpp);
        ASSERT_NE(nullptr, streaming);
        for (LONG count : {0L, 1L, 5L, 31L, 32L, 33L, 64L, 97L, 1921L})
            for (size_t at = 0; at < 34; ++at) {
                SCOPED_TRACE(testing::Message() << bpp << " bytes, " << count << " pixels at " << at);
                const size_t bytes = static_cast<size_t>(count) * bpp;
                std::vector<BYTE> first(bytes), second(bytes);
                for (size_t i = 0; i < bytes; ++i) {
                    first[i] = static_cast<BYTE>(i * 7 + 1);
                    second[i] = static_cast<BYTE>(i * 13 + 200);
                }
                std::vector<BYTE> a(bytes + 2 * kGuardBytes, kGuard), b = a;
                streaming(a.data() + kGuardBytes + at, first.data(), second.data(), count);
                plain(b.data() + kGuardBytes + at, first.data(), second.data(), count);
                ASSERT_TRUE(a == b);
            }
    }
    EXPECT_EQ(nullptr, GetStreamingInterleaveRowKernel(5));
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
