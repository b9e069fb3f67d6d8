// The MJPEG codec's pictures: frames made by ffmpeg decode to what ffmpeg's
// own planes give, restart intervals included; the inverse DCT keeps to the
// exact transform, computed in double precision; the writer's encoder keeps a
// detailed picture; and each SSE2 kernel gives the bytes of its plain version
// over the edge cases of widths and values, writing nothing past its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>
#include "FuzzLoop.h"
#include "platform/asfstream/JpegDecoder.h"
#include "platform/asfstream/JpegKernels.h"
#include "platform/wmwriter/JpegEncoder.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes ReadAll(const char *path)
{
    Bytes bytes;
    FILE *f = fopen(path, "rb");
    if (!f)
        return bytes;
    BYTE chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

BYTE Round(double v) { return static_cast<BYTE>(std::min(255.0, std::max(0.0, std::floor(v + 0.5)))); }

// A BGR picture from planar full-range YCbCr, chroma planes of
// ceil(width / cx) x ceil(height / cy), each sample repeated over its pixels.
Bytes FromPlanes(const Bytes &yuv, int width, int height, int cx, int cy)
{
    const size_t cw = (width + cx - 1) / cx, ch = (height + cy - 1) / cy, luma = size_t(width) * height;
    Bytes bgr(luma * 3);
    if (yuv.size() < luma + 2 * cw * ch)
        return Bytes();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double l = yuv[size_t(y) * width + x];
            const size_t c = (y / cy) * cw + x / cx;
            const double cb = yuv[luma + c] - 128.0, cr = yuv[luma + cw * ch + c] - 128.0;
            BYTE *p = &bgr[(size_t(y) * width + x) * 3];
            p[0] = Round(l + 1.772 * cb);
            p[1] = Round(l - 0.344136 * cb - 0.714136 * cr);
            p[2] = Round(l + 1.402 * cr);
        }
    return bgr;
}

struct Difference {
    int most = 0;
    double mean = 0;
};

Difference Compare(const Bytes &a, const Bytes &b)
{
    Difference d;
    if (a.size() != b.size() || a.empty())
        return {256, 256};
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(a[i] - b[i]);
        d.most = std::max(d.most, e);
        sum += e;
    }
    d.mean = sum / a.size();
    return d;
}

// A picture with detail in every block: colour gradients above a diagonal
// edge, fine grey stripes below it.
Bytes Detailed(int width, int height, int bpp)
{
    Bytes p(size_t(width) * height * bpp);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE *q = &p[(size_t(y) * width + x) * bpp];
            if (x > y) {
                q[0] = static_cast<BYTE>(x * 255 / std::max(1, width - 1));
                q[1] = static_cast<BYTE>(y * 255 / std::max(1, height - 1));
                q[2] = 220;
            } else {
                q[0] = q[1] = q[2] = (x / 3) % 2 ? 200 : 40;
            }
            if (bpp == 4)
                q[3] = 0x5a;
        }
    return p;
}

// The entropy-coded data of a frame the encoder wrote: after the scan
// header, up to the end-of-image marker.
Bytes ScanData(const Bytes &jpeg, size_t *scanStart)
{
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xda)
        at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
    const size_t start = at + 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
    *scanStart = start;
    return Bytes(jpeg.begin() + start, jpeg.end() - 2);
}

// The orthonormal 8x8 DCT in double precision: kBasis.c[x][u] = C(u)/2
// cos((2x+1)u pi/16), with C(0) = 1/sqrt(2) and C(u) = 1 otherwise.
struct Basis {
    double c[8][8];
    Basis()
    {
        const double pi = 3.14159265358979323846;
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                c[x][u] = (u ? 0.5 : 0.5 / std::sqrt(2.0)) * std::cos((2 * x + 1) * u * pi / 16);
    }
};
const Basis kBasis;

// The exact inverse transform of a block in the decoder's order (coefficient
// of vertical frequency v and horizontal frequency u at [u * 8 + v]), level
// shifted, rounded to the nearest sample and clamped as the decoder's output
// is: 8x8 samples, row by row.
void ExactIdct(const short *in, int *out)
{
    double h[8][8];  // [x][v]
    for (int x = 0; x < 8; ++x)
        for (int v = 0; v < 8; ++v) {
            double s = 0;
            for (int u = 0; u < 8; ++u)
                s += kBasis.c[x][u] * in[u * 8 + v];
            h[x][v] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 128;
            for (int v = 0; v < 8; ++v)
                s += kBasis.c[y][v] * h[x][v];
            out[y * 8 + x] = static_cast<int>(std::min(255.0, std::max(0.0, std::floor(s + 0.5))));
        }
}

// The coefficients of level-shifted samples (row by row), rounded to whole
// numbers as a quantiser of 1 leaves them, in the decoder's order.
void ExactFdct(const int *samples, short *out)
{
    double g[8][8];  // [y][u]
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x)
                s += kBasis.c[x][u] * samples[y * 8 + x];
            g[y][u] = s;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                s += kBasis.c[y][v] * g[y][u];
            out[u * 8 + v] = static_cast<short>(std::floor(s + 0.5));
        }
}

// Each inverse DCT of the decoder on one block: the plain one and the SSE2
// one, each through its low-frequency shortcut too where the block allows,
// and the DC shortcut for a DC alone. Samples land 8 apart.
struct IdctPath {
    const char *name;
    bool (*fits)(const short *block);
    void (*run)(const short *block, BYTE *out);
};
bool AnyBlock(const short *) { return true; }
bool LowBlock(const short *b)
{
    for (int k = 0; k < 64; ++k)
        if (b[k] && (k / 8 >= 4 || k % 8 >= 4))
            return false;
    return true;
}
bool DcBlock(const short *b)
{
    return std::all_of(b + 1, b + 64, [](short v) { return v == 0; });
}
template <void (*kIdct)(short *, BYTE *, int, bool), bool kLow> void RunIdct(const short *block, BYTE *out)
{
    alignas(16) short copy[64];
    std::copy_n(block, 64, copy);
    kIdct(copy, out, 8, kLow);
}
const IdctPath kIdctPaths[] = {
    {"plain", AnyBlock, RunIdct<jpeg::plain::Idct, false>},
    {"plain, low frequencies", LowBlock, RunIdct<jpeg::plain::Idct, true>},
    {"SSE2", AnyBlock, RunIdct<jpeg::Idct, false>},
    {"SSE2, low frequencies", LowBlock, RunIdct<jpeg::Idct, true>},
    {"DC only", DcBlock, [](const short *block, BYTE *out) { jpeg::IdctDcOnly(block[0], out, 8); }},
};

}  // namespace

TEST(JpegKernels, InverseDctKeepsToTheExactTransform)
{
    // Every sample within 1 of the exact transform, for coefficients of
    // the sizes pictures of 8-bit samples give (up to 1023 in magnitude).
    // Blocks no picture gives, such as every coefficient at 2047, saturate
    // the first pass: the SSE2 test holds those to the plain bytes.
    struct Block {
        std::string name;
        short c[64];
    };
    std::vector<Block> blocks;
    for (int dc : {-1024, -1000, -129, -8, -1, 0, 1, 4, 5, 9, 127, 1000, 1016, 1023}) {
        Block b{"DC " + std::to_string(dc), {}};
        b.c[0] = static_cast<short>(dc);
        blocks.push_back(b);
    }
    for (int k = 1; k < 64; ++k)
        for (int value : {-1023, -37, -1, 1, 2, 37, 600, 1023}) {
            Block b{"horizontal frequency " + std::to_string(k / 8) + ", vertical " + std::to_string(k % 8) +
                        " at " + std::to_string(value),
                    {}};
            b.c[k] = static_cast<short>(value);
            blocks.push_back(b);
        }
    // The extremes of pictures: flat black and white, the finest
    // checkerboard, stripes one sample wide each way, a lone white sample,
    // a ramp; and every coefficient at the largest magnitude.
    const struct {
        const char *name;
        int (*sample)(int x, int y);
    } pictures[] = {
        {"black", [](int, int) { return -128; }},
        {"white", [](int, int) { return 127; }},
        {"checkerboard", [](int x, int y) { return (x + y) % 2 ? 127 : -128; }},
        {"columns", [](int x, int) { return x % 2 ? 127 : -128; }},
        {"rows", [](int, int y) { return y % 2 ? 127 : -128; }},
        {"lone white sample", [](int x, int y) { return x == 3 && y == 5 ? 127 : -128; }},
        {"ramp", [](int x, int y) { return (x + 8 * y) * 4 - 128; }},
    };
    for (const auto &p : pictures) {
        int samples[64];
        for (int i = 0; i < 64; ++i)
            samples[i] = p.sample(i % 8, i / 8);
        Block b{p.name, {}};
        ExactFdct(samples, b.c);
        blocks.push_back(b);
    }
    for (int sign : {1, -1}) {
        Block all{sign > 0 ? "all 1023" : "all -1023", {}},
            alternate{sign > 0 ? "alternating 1023" : "alternating -1023", {}};
        for (int k = 0; k < 64; ++k) {
            all.c[k] = static_cast<short>(sign * 1023);
            alternate.c[k] = static_cast<short>((k + k / 8) % 2 ? -sign * 1023 : sign * 1023);
        }
        blocks.push_back(all);
        blocks.push_back(alternate);
    }
    jovfuzz::Rng rng(1180);
    for (int i = 0; i < 200; ++i) {
        // A few coefficients of any size; every fourth block in the low
        // frequencies only.
        Block b{"random " + std::to_string(i), {}};
        for (int n = 0; n < 1 + i % 12; ++n) {
            const int k = static_cast<int>(i % 4 == 0 ? rng.Below(4) * 8 + rng.Below(4) : rng.Below(64));
            b.c[k] = static_cast<short>(static_cast<int>(rng.Below(2047)) - 1023);
        }
        blocks.push_back(b);
    }
    for (const Block &b : blocks) {
        int exact[64];
        ExactIdct(b.c, exact);
        for (const IdctPath &path : kIdctPaths) {
            if (!path.fits(b.c))
                continue;
            BYTE out[64];
            path.run(b.c, out);
            for (int i = 0; i < 64; ++i)
                ASSERT_LE(std::abs(out[i] - exact[i]), 1)
                    << b.name << ", " << path.name << ": sample (" << i % 8 << "," << i / 8 << ") is "
                    << int(out[i]) << ", exactly " << exact[i];
        }
    }

    // The accuracy measures of the IEEE 1180 test, over 10,000 blocks of
    // random samples in each of its ranges: no sample off by more than 1,
    // and errors that neither lean one way nor gather at a place. A bias of
    // a sixteenth of a step in the first pass (its rounding left out) keeps
    // every sample within 1, but leans. (The measures are the standard's
    // for whole blocks: the shortcuts give the same bytes, held above and
    // in the SSE2 test.)
    const int ranges[] = {128, 5, 300};
    for (const IdctPath &path : kIdctPaths) {
        if (path.fits != AnyBlock)
            continue;
        for (int range : ranges) {
            SCOPED_TRACE(std::string(path.name) + ", samples within +-" + std::to_string(range));
            jovfuzz::Rng samples(range);
            constexpr int kBlocks = 10000;
            double sum[64] = {}, squares[64] = {};
            int most = 0;
            for (int n = 0; n < kBlocks; ++n) {
                int picture[64];
                for (int &s : picture)
                    s = static_cast<int>(samples.Below(2 * range + 1)) - range;
                short c[64];
                ExactFdct(picture, c);
                int exact[64];
                ExactIdct(c, exact);
                BYTE out[64];
                path.run(c, out);
                for (int i = 0; i < 64; ++i) {
                    const int e = out[i] - exact[i];
                    most = std::max(most, std::abs(e));
                    sum[i] += e;
                    squares[i] += e * e;
                }
            }
            EXPECT_LE(most, 1);
            // The sample places where the error leans most and is largest.
            const int leaning = static_cast<int>(
                std::max_element(sum, sum + 64,
                                 [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
                sum);
            const int largest = static_cast<int>(std::max_element(squares, squares + 64) - squares);
            EXPECT_LE(std::fabs(sum[leaning] / kBlocks), 0.015)
                << "mean error at (" << leaning % 8 << "," << leaning / 8 << ")";
            EXPECT_LE(squares[largest] / kBlocks, 0.06)
                << "mean square error at (" << largest % 8 << "," << largest / 8 << ")";
            const double blocks = 64.0 * kBlocks;
            EXPECT_LE(std::fabs(std::accumulate(sum, sum + 64, 0.0) / blocks), 0.0015) << "mean error";
            EXPECT_LE(std::accumulate(squares, squares + 64, 0.0) / blocks, 0.02) << "mean square error";
        }
    }
}

TEST(JpegDecoder, ReadsWhatFfmpegDecodes)
{
    // Frames of an odd size (partial MCUs on both edges) with ffmpeg's
    // optimised Huffman tables; beside each, ffmpeg's decoded planes.
    struct Case {
        const char *name;
        int cx, cy;
    };
    const Case cases[] = {{"jpeg_420", 2, 2}, {"jpeg_422", 2, 1}, {"jpeg_444", 1, 1}};
    const int width = 203, height = 77;
    for (const Case &c : cases) {
        const Bytes jpeg = ReadAll((std::string(c.name) + ".jpg").c_str());
        const Bytes expected =
            FromPlanes(ReadAll((std::string(c.name) + ".yuv").c_str()), width, height, c.cx, c.cy);
        ASSERT_FALSE(jpeg.empty()) << c.name << ": the build makes it with ffmpeg";
        ASSERT_FALSE(expected.empty()) << c.name;
        int w = 0, h = 0;
        ASSERT_EQ(S_OK, CJpegDecoder::ReadSize(jpeg.data(), jpeg.size(), &w, &h)) << c.name;
        ASSERT_EQ(width, w);
        ASSERT_EQ(height, h);
        CJpegDecoder decoder;
        Bytes topDown(expected.size()), bottomUp(expected.size());
        ASSERT_EQ(S_OK, decoder.Decode(jpeg.data(), jpeg.size(), topDown.data(), width * 3, width, height))
            << c.name;
        // Two DCTs of different rounding: a few steps at most, rarely.
        const Difference d = Compare(topDown, expected);
        EXPECT_LE(d.most, 3) << c.name;
        EXPECT_LT(d.mean, 0.2) << c.name;
        // Bottom-up, the same rows in the other order.
        ASSERT_EQ(S_OK, decoder.Decode(jpeg.data(), jpeg.size(), bottomUp.data() + (height - 1) * width * 3,
                                       -width * 3, width, height));
        for (int y = 0; y < height; ++y)
            ASSERT_TRUE(std::equal(topDown.begin() + y * width * 3, topDown.begin() + (y + 1) * width * 3,
                                   bottomUp.begin() + (height - 1 - y) * width * 3))
                << c.name << " row " << y;
    }
}

TEST(JpegDecoder, RestartsPredictionAndBitsAtEachMarker)
{
    // Two 16x16 pictures encoded alone: each scan starts its DC predictions
    // from zero, as a restart interval of one MCU does. Side by side with a
    // restart marker between them they are one 32x16 frame whose halves
    // are the two pictures.
    CJpegEncoder encoder;
    Bytes left = Detailed(16, 16, 3), right(16 * 16 * 3);
    for (size_t i = 0; i < right.size(); ++i)
        right[i] = static_cast<BYTE>(255 - left[i] / 2);
    Bytes a, b;
    ASSERT_EQ(S_OK, encoder.Encode(left.data(), 48, 16, 16, 3, &a));
    ASSERT_EQ(S_OK, encoder.Encode(right.data(), 48, 16, 16, 3, &b));
    CJpegDecoder decoder;
    Bytes leftDecoded(16 * 16 * 3), rightDecoded(16 * 16 * 3);
    ASSERT_EQ(S_OK, decoder.Decode(a.data(), a.size(), leftDecoded.data(), 48, 16, 16));
    ASSERT_EQ(S_OK, decoder.Decode(b.data(), b.size(), rightDecoded.data(), 48, 16, 16));

    size_t scan = 0;
    const Bytes dataA = ScanData(a, &scan), dataB = ScanData(b, &scan);
    const auto frame = [&](bool marker) {
        Bytes f(a.begin(), a.begin() + scan);
        for (size_t at = 2; at + 4 <= f.size(); at += 2 + ((f[at + 2] << 8) | f[at + 3]))
            if (f[at + 1] == 0xc0)
                f[at + 8] = 32;  // the width's low byte
        const BYTE dri[] = {0xff, 0xdd, 0, 4, 0, 1};
        f.insert(f.begin() + 2, dri, dri + sizeof dri);
        f.insert(f.end(), dataA.begin(), dataA.end());
        if (marker)
            f.insert(f.end(), {0xff, 0xd0});
        f.insert(f.end(), dataB.begin(), dataB.end());
        f.insert(f.end(), {0xff, 0xd9});
        return f;
    };
    const Bytes joined = frame(true);
    Bytes both(32 * 16 * 3);
    ASSERT_EQ(S_OK, decoder.Decode(joined.data(), joined.size(), both.data(), 96, 32, 16));
    for (int y = 0; y < 16; ++y) {
        EXPECT_TRUE(std::equal(leftDecoded.begin() + y * 48, leftDecoded.begin() + (y + 1) * 48,
                               both.begin() + y * 96))
            << "left, row " << y;
        EXPECT_TRUE(std::equal(rightDecoded.begin() + y * 48, rightDecoded.begin() + (y + 1) * 48,
                               both.begin() + y * 96 + 48))
            << "right, row " << y;
    }
    const Bytes unmarked = frame(false);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
              decoder.Decode(unmarked.data(), unmarked.size(), both.data(), 96, 32, 16))
        << "a restart marker missing";
}

TEST(JpegEncoder, KeepsADetailedPicture)
{
    // Odd sizes pad the last MCUs; both pixel sizes; top-down and bottom-up.
    // The mean difference allowed: what 4:2:0 chroma at quality 90 costs
    // along the colour-to-grey edge (measured 1.5 to 10.7), with a margin.
    struct Case {
        int width, height, bpp;
        bool bottomUp;
        double mean;
    };
    const Case cases[] = {{64, 48, 3, false, 3.5},
                          {203, 77, 3, true, 2.0},
                          {203, 77, 4, false, 2.0},
                          {1, 1, 4, false, 1.0},
                          {17, 9, 3, false, 13.0}};
    CJpegEncoder encoder;
    CJpegDecoder decoder;
    for (const Case &c : cases) {
        const Bytes picture = Detailed(c.width, c.height, c.bpp);
        const LONG stride = c.width * c.bpp;
        const BYTE *top = c.bottomUp ? picture.data() + (c.height - 1) * stride : picture.data();
        Bytes jpeg;
        ASSERT_EQ(S_OK, encoder.Encode(top, c.bottomUp ? -stride : stride, c.width, c.height, c.bpp, &jpeg));
        Bytes decoded(size_t(c.width) * c.height * 3);
        ASSERT_EQ(S_OK,
                  decoder.Decode(jpeg.data(), jpeg.size(), decoded.data(), c.width * 3, c.width, c.height))
            << c.width << "x" << c.height;
        // The decoded picture, top row first, against the source's BGR.
        Bytes expected(decoded.size());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int row = c.bottomUp ? c.height - 1 - y : y;
                std::copy_n(&picture[(size_t(row) * c.width + x) * c.bpp], 3,
                            &expected[(size_t(y) * c.width + x) * 3]);
            }
        const Difference d = Compare(decoded, expected);
        EXPECT_LT(d.mean, c.mean) << c.width << "x" << c.height << " " << c.bpp;
        EXPECT_LT(d.most, 128) << c.width << "x" << c.height << " " << c.bpp;
    }
    // A flat grey stays that grey exactly.
    const Bytes grey(48 * 32 * 4, 0x80);
    Bytes jpeg, decoded(48 * 32 * 3);
    ASSERT_EQ(S_OK, encoder.Encode(grey.data(), 48 * 4, 48, 32, 4, &jpeg));
    ASSERT_EQ(S_OK, decoder.Decode(jpeg.data(), jpeg.size(), decoded.data(), 48 * 3, 48, 32));
    EXPECT_EQ(Bytes(decoded.size(), 0x80), decoded);
}

TEST(JpegKernels, Sse2GivesThePlainBytes)
{
    jovfuzz::Rng rng(52);
    const auto random = [&](int low, int high) { return low + static_cast<int>(rng.Below(high - low + 1)); };
    // Inverse DCT: coefficients of every size, up to the 16-bit extremes;
    // low-frequency blocks through their shortcut.
    for (int i = 0; i < 600; ++i) {
        alignas(16) short a[64] = {}, b[64];
        const bool low = i % 3 == 0;
        const int range = i % 5 == 0 ? 32767 : (i % 2 ? 1024 : 64);
        for (int k = 0; k < 64; ++k)
            if ((!low || (k / 8 < 4 && k % 8 < 4)) && rng.Below(3) == 0)
                a[k] = static_cast<short>(random(-range, range));
        std::copy_n(a, 64, b);
        BYTE fast[8 * 10], plain[8 * 10];
        jpeg::Idct(a, fast, 10, low);
        jpeg::plain::Idct(b, plain, 10, low);
        for (int y = 0; y < 8; ++y)
            ASSERT_TRUE(std::equal(fast + 10 * y, fast + 10 * y + 8, plain + 10 * y)) << "block " << i;
        EXPECT_TRUE(std::all_of(a, a + 64, [](short v) { return v == 0; })) << "cleared for the next block";
        // A DC alone, through its shortcut.
        alignas(16) short dc[64] = {};
        dc[0] = a[0] = static_cast<short>(random(-range, range));
        jpeg::IdctDcOnly(dc[0], fast, 10);
        jpeg::plain::Idct(dc, plain, 10, true);
        for (int y = 0; y < 8; ++y)
            ASSERT_TRUE(std::equal(fast + 10 * y, fast + 10 * y + 8, plain + 10 * y)) << "DC " << a[0];
    }
    // Forward DCT of samples, and quantisation by every quantiser.
    for (int i = 0; i < 300; ++i) {
        short samples[8 * 9];
        for (short &s : samples)
            s = static_cast<short>(i % 4 == 0 ? (rng.Below(2) ? 127 : -128) : random(-128, 127));
        alignas(16) short fast[64], plain[64], qFast[64], qPlain[64];
        jpeg::Fdct(samples, 9, fast);
        jpeg::plain::Fdct(samples, 9, plain);
        ASSERT_TRUE(std::equal(fast, fast + 64, plain)) << "block " << i;
        alignas(16) WORD reciprocals[64], biases[64];
        for (int k = 0; k < 64; ++k)
            jpeg::Quantiser(i % 7 == 0 ? 1 : random(1, 255), &reciprocals[k], &biases[k]);
        jpeg::Quantise(fast, reciprocals, biases, qFast);
        jpeg::plain::Quantise(fast, reciprocals, biases, qPlain);
        ASSERT_TRUE(std::equal(qFast, qFast + 64, qPlain)) << "block " << i;
    }
    // Row conversions at every width up to a few vectors and one picture
    // wide, with guard bytes after each output.
    std::vector<int> widths;
    for (int w = 1; w <= 50; ++w)
        widths.push_back(w);
    widths.push_back(1280);
    for (int w : widths) {
        Bytes y(w), cb(w), cr(w);
        for (int x = 0; x < w; ++x) {
            y[x] = static_cast<BYTE>(rng.Next());
            cb[x] = static_cast<BYTE>(x % 7 == 0 ? 0 : rng.Next());
            cr[x] = static_cast<BYTE>(x % 5 == 0 ? 255 : rng.Next());
        }
        Bytes fast(3 * w + 16, 0xcd), plain(3 * w + 16, 0xcd);
        jpeg::YCbCrRowToBgr(y.data(), cb.data(), cr.data(), fast.data(), w);
        jpeg::plain::YCbCrRowToBgr(y.data(), cb.data(), cr.data(), plain.data(), w);
        ASSERT_EQ(plain, fast) << "YCbCr to BGR, width " << w;

        for (int bpp : {3, 4}) {
            Bytes rows(size_t(2) * w * bpp);
            for (BYTE &v : rows)
                v = static_cast<BYTE>(rng.Next());
            const int half = (w + 1) / 2;
            std::vector<short> out[2];
            for (int k = 0; k < 2; ++k) {
                out[k].assign(2 * w + 2 * half + 4 * 8, 0x5555);
                short *y0 = out[k].data(), *y1 = y0 + w + 8, *b = y1 + w + 8, *r = b + half + 8;
                (k ? jpeg::plain::BgrRowPairToYCbCr
                   : jpeg::BgrRowPairToYCbCr)(rows.data(), rows.data() + w * bpp, bpp, w, y0, y1, b, r);
            }
            ASSERT_EQ(out[1], out[0]) << "BGR to YCbCr, " << bpp << " bytes a pixel, width " << w;
        }
    }
}
