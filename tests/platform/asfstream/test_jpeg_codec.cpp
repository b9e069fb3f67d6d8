// The MJPEG codec's pictures: frames made by ffmpeg decode to what ffmpeg's
// own planes give, restart intervals included; the writer's encoder keeps a
// detailed picture; and each SSE2 kernel gives the bytes of its plain version
// over the edge cases of widths and values, writing nothing past its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

}  // namespace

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
