#include "platform/asfstream/JpegKernels.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__) && !defined(JOV_JPEG_PLAIN)
#include <emmintrin.h>
#define JOV_JPEG_SSE2 1
#endif

namespace jpeg {
namespace {

// kCos[x][u] = C(u)/2 cos((2x+1)u pi/16) in units of 2^-14: the orthonormal
// 8-point DCT. The inverse transform of a row is out[x] = sum kCos[x][u] in[u],
// the forward one out[u] = sum kCos[x][u] in[x]. Rows x and 7-x differ only
// in the sign of the odd columns, which both transforms use to halve their
// products.
constexpr int kCos[8][8] = {{5793, 8035, 7568, 6811, 5793, 4551, 3135, 1598},
                            {5793, 6811, 3135, -1598, -5793, -8035, -7568, -4551},
                            {5793, 4551, -3135, -8035, -5793, 1598, 7568, 6811},
                            {5793, 1598, -7568, -4551, 5793, 6811, -3135, -8035},
                            {5793, -1598, -7568, 4551, 5793, -6811, -3135, 8035},
                            {5793, -4551, -3135, 8035, -5793, -1598, 7568, -6811},
                            {5793, -6811, 3135, 1598, -5793, 8035, -7568, 4551},
                            {5793, -8035, 7568, -6811, 5793, -4551, 3135, -1598}};

// The inverse DCT's first pass keeps three fractional bits; the second
// rounds to whole samples and adds the level shift of 128.
constexpr int kIdctShift1 = 11, kIdctShift2 = 17;
constexpr int kIdctBias1 = 1 << (kIdctShift1 - 1);
constexpr int kIdctBias2 = (1 << (kIdctShift2 - 1)) + (128 << kIdctShift2);
// The forward DCT keeps four fractional bits through both passes.
constexpr int kFdctShift1 = 10, kFdctShift2 = 14;
constexpr int kFdctBias1 = 1 << (kFdctShift1 - 1), kFdctBias2 = 1 << (kFdctShift2 - 1);

// YCbCr to RGB in units of 2^-14: R = Y + 1.402 Cr, G = Y - 0.344136 Cb -
// 0.714136 Cr, B = Y + 1.772 Cb.
constexpr int kCrToR = 22970, kCbToG = -5638, kCrToG = -11700, kCbToB = 29032, kColourShift = 14;
// RGB to YCbCr in units of 2^-15, each row summing to 0 or 1 so that greys
// stay grey.
constexpr int kRToY = 9798, kGToY = 19235, kBToY = 3735;
constexpr int kRToCb = -5530, kGToCb = -10854, kBToCb = 16384;
constexpr int kRToCr = 16384, kGToCr = -13720, kBToCr = -2664;

// The largest quantised value a baseline Huffman table codes (DC differences
// of two such values also fit).
constexpr int kMostQuantised = 1023;

inline short Saturate16(int v) { return static_cast<short>(std::min(32767, std::max(-32768, v))); }
inline BYTE Clamp255(int v) { return static_cast<BYTE>(std::min(255, std::max(0, v))); }

}  // namespace

// ---- Plain versions: the reference for the SSE2 ones ----

void plain::Idct(short *in, BYTE *out, int stride, bool)
{
    short h[8][8];  // [x][v]: the horizontal pass, row v at column x
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 4; ++x) {
            const int *k = kCos[x];
            const int e =
                k[0] * in[v] + k[2] * in[16 + v] + k[4] * in[32 + v] + k[6] * in[48 + v] + kIdctBias1;
            const int o = k[1] * in[8 + v] + k[3] * in[24 + v] + k[5] * in[40 + v] + k[7] * in[56 + v];
            h[x][v] = Saturate16((e + o) >> kIdctShift1);
            h[7 - x][v] = Saturate16((e - o) >> kIdctShift1);
        }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 4; ++y) {
            const int *k = kCos[y];
            const short *s = h[x];
            const int e = k[0] * s[0] + k[2] * s[2] + k[4] * s[4] + k[6] * s[6] + kIdctBias2;
            const int o = k[1] * s[1] + k[3] * s[3] + k[5] * s[5] + k[7] * s[7];
            out[y * stride + x] = Clamp255((e + o) >> kIdctShift2);
            out[(7 - y) * stride + x] = Clamp255((e - o) >> kIdctShift2);
        }
    std::fill(in, in + 64, static_cast<short>(0));
}

void IdctDcOnly(short dc, BYTE *out, int stride)
{
    const int h = Saturate16((kCos[0][0] * dc + kIdctBias1) >> kIdctShift1);
    const BYTE v = Clamp255((kCos[0][0] * h + kIdctBias2) >> kIdctShift2);
    for (int y = 0; y < 8; ++y)
        memset(out + y * stride, v, 8);
}

void plain::YCbCrRowToBgr(const BYTE *y, const BYTE *cb, const BYTE *cr, BYTE *out, int width)
{
    constexpr int round = 1 << (kColourShift - 1);
    for (int x = 0; x < width; ++x) {
        const int b = cb[x] - 128, r = cr[x] - 128;
        out[3 * x + 0] = Clamp255(y[x] + ((kCbToB * b + round) >> kColourShift));
        out[3 * x + 1] = Clamp255(y[x] + ((kCbToG * b + kCrToG * r + round) >> kColourShift));
        out[3 * x + 2] = Clamp255(y[x] + ((kCrToR * r + round) >> kColourShift));
    }
}

void GreyRowToBgr(const BYTE *y, BYTE *out, int width)
{
    for (int x = 0; x < width; ++x)
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = y[x];
}

void plain::Fdct(const short *in, int stride, short *out)
{
    short g[8][8];  // [v][x]: the vertical pass, frequency v at column x
    for (int x = 0; x < 8; ++x) {
        int a[4], b[4];
        for (int y = 0; y < 4; ++y) {
            a[y] = in[y * stride + x] + in[(7 - y) * stride + x];
            b[y] = in[y * stride + x] - in[(7 - y) * stride + x];
        }
        for (int v = 0; v < 8; ++v) {
            const int *s = v & 1 ? b : a;
            const int sum = kCos[0][v] * s[0] + kCos[1][v] * s[1] + kCos[2][v] * s[2] + kCos[3][v] * s[3];
            g[v][x] = Saturate16((sum + kFdctBias1) >> kFdctShift1);
        }
    }
    for (int v = 0; v < 8; ++v) {
        int a[4], b[4];
        for (int x = 0; x < 4; ++x) {
            a[x] = g[v][x] + g[v][7 - x];
            b[x] = g[v][x] - g[v][7 - x];
        }
        for (int u = 0; u < 8; ++u) {
            const int *s = u & 1 ? b : a;
            const int sum = kCos[0][u] * s[0] + kCos[1][u] * s[1] + kCos[2][u] * s[2] + kCos[3][u] * s[3];
            out[u * 8 + v] = Saturate16((sum + kFdctBias2) >> kFdctShift2);
        }
    }
}

void Quantiser(int q, WORD *reciprocal, WORD *bias)
{
    // The coefficients come scaled by 16.
    const int divisor = 16 * std::min(255, std::max(1, q));
    *reciprocal = static_cast<WORD>((65536 + divisor / 2) / divisor);
    *bias = static_cast<WORD>(divisor / 2);
}

void plain::Quantise(const short *in, const WORD *reciprocals, const WORD *biases, short *out)
{
    for (int i = 0; i < 64; ++i) {
        const int v = in[i], magnitude = v < 0 ? -v : v;
        const int q =
            std::min(kMostQuantised,
                     static_cast<int>(
                         (static_cast<unsigned>((magnitude + biases[i]) & 0xffff) * reciprocals[i]) >> 16));
        out[i] = static_cast<short>(v < 0 ? -q : q);
    }
}

void plain::BgrRowPairToYCbCr(const BYTE *row0, const BYTE *row1, int bpp, int width, short *y0, short *y1,
                              short *cb, short *cr)
{
    auto luma = [](const BYTE *p) {
        return static_cast<short>(((kRToY * p[2] + kGToY * p[1] + kBToY * p[0] + (1 << 14)) >> 15) - 128);
    };
    for (int j = 0; j < (width + 1) / 2; ++j) {
        const int x0 = 2 * j, x1 = std::min(2 * j + 1, width - 1);
        const BYTE *p[4] = {row0 + x0 * bpp, row0 + x1 * bpp, row1 + x0 * bpp, row1 + x1 * bpp};
        y0[x0] = luma(p[0]);
        y1[x0] = luma(p[2]);
        if (x1 != x0) {
            y0[x1] = luma(p[1]);
            y1[x1] = luma(p[3]);
        }
        const int b = p[0][0] + p[1][0] + p[2][0] + p[3][0];
        const int g = p[0][1] + p[1][1] + p[2][1] + p[3][1];
        const int r = p[0][2] + p[1][2] + p[2][2] + p[3][2];
        cb[j] = static_cast<short>((kRToCb * r + kGToCb * g + kBToCb * b + (1 << 16)) >> 17);
        cr[j] = static_cast<short>((kRToCr * r + kGToCr * g + kBToCr * b + (1 << 16)) >> 17);
    }
}

#if JOV_JPEG_SSE2

namespace {

// The fixed loops below are unrolled so that their registers stay registers.
#define JOV_UNROLL _Pragma("GCC unroll 8")

// Pairs of kCos entries repeated across a register, for _mm_madd_epi16 over
// two interleaved inputs.
struct Pairs {
    alignas(16) short idct[4][4][8];  // [x]: (k0,k2), (k4,k6), (k1,k3), (k5,k7) of row x
    alignas(16) short fdct[8][2][8];  // [u]: (kCos[0][u], kCos[1][u]), (kCos[2][u], kCos[3][u])
    Pairs()
    {
        for (int x = 0; x < 4; ++x) {
            const int order[4][2] = {{0, 2}, {4, 6}, {1, 3}, {5, 7}};
            for (int p = 0; p < 4; ++p)
                for (int i = 0; i < 8; ++i)
                    idct[x][p][i] = static_cast<short>(kCos[x][order[p][i & 1]]);
        }
        for (int u = 0; u < 8; ++u)
            for (int p = 0; p < 2; ++p)
                for (int i = 0; i < 8; ++i)
                    fdct[u][p][i] = static_cast<short>(kCos[2 * p + (i & 1)][u]);
    }
};
const Pairs kPairs;

inline __m128i Load(const void *p) { return _mm_load_si128(static_cast<const __m128i *>(p)); }

inline void Transpose(const __m128i *r, __m128i *t)
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    t[0] = _mm_unpacklo_epi64(b0, b4);
    t[1] = _mm_unpackhi_epi64(b0, b4);
    t[2] = _mm_unpacklo_epi64(b1, b5);
    t[3] = _mm_unpackhi_epi64(b1, b5);
    t[4] = _mm_unpacklo_epi64(b2, b6);
    t[5] = _mm_unpackhi_epi64(b2, b6);
    t[6] = _mm_unpacklo_epi64(b3, b7);
    t[7] = _mm_unpackhi_epi64(b3, b7);
}

// out[x] = sum over u of kCos[x][u] r[u], lane by lane, rounded and shifted.
// kLow: r[4..7] are zero.
template <int kShift, bool kLow> inline void IdctPass(const __m128i *r, __m128i *out, __m128i bias)
{
    const __m128i p02l = _mm_unpacklo_epi16(r[0], r[2]), p02h = _mm_unpackhi_epi16(r[0], r[2]);
    const __m128i p13l = _mm_unpacklo_epi16(r[1], r[3]), p13h = _mm_unpackhi_epi16(r[1], r[3]);
    __m128i p46l, p46h, p57l, p57h;
    if (!kLow) {
        p46l = _mm_unpacklo_epi16(r[4], r[6]);
        p46h = _mm_unpackhi_epi16(r[4], r[6]);
        p57l = _mm_unpacklo_epi16(r[5], r[7]);
        p57h = _mm_unpackhi_epi16(r[5], r[7]);
    }
    JOV_UNROLL
    for (int x = 0; x < 4; ++x) {
        const short(*k)[8] = kPairs.idct[x];
        __m128i el = _mm_madd_epi16(p02l, Load(k[0])), eh = _mm_madd_epi16(p02h, Load(k[0]));
        __m128i ol = _mm_madd_epi16(p13l, Load(k[2])), oh = _mm_madd_epi16(p13h, Load(k[2]));
        if (!kLow) {
            el = _mm_add_epi32(el, _mm_madd_epi16(p46l, Load(k[1])));
            eh = _mm_add_epi32(eh, _mm_madd_epi16(p46h, Load(k[1])));
            ol = _mm_add_epi32(ol, _mm_madd_epi16(p57l, Load(k[3])));
            oh = _mm_add_epi32(oh, _mm_madd_epi16(p57h, Load(k[3])));
        }
        el = _mm_add_epi32(el, bias);
        eh = _mm_add_epi32(eh, bias);
        out[x] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(el, ol), kShift),
                                 _mm_srai_epi32(_mm_add_epi32(eh, oh), kShift));
        out[7 - x] = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(el, ol), kShift),
                                     _mm_srai_epi32(_mm_sub_epi32(eh, oh), kShift));
    }
}

template <bool kLow> void IdctSse2(short *in, BYTE *out, int stride)
{
    __m128i r[8], h[8], s[8], p[8];
    const __m128i zero = _mm_setzero_si128();
    JOV_UNROLL
    for (int u = 0; u < 8; ++u) {
        r[u] = kLow && u >= 4 ? zero : Load(in + 8 * u);
        _mm_store_si128(reinterpret_cast<__m128i *>(in + 8 * u), zero);
    }
    IdctPass<kIdctShift1, kLow>(r, h, _mm_set1_epi32(kIdctBias1));
    Transpose(h, s);
    IdctPass<kIdctShift2, kLow>(s, p, _mm_set1_epi32(kIdctBias2));
    JOV_UNROLL
    for (int y = 0; y < 8; ++y)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + y * stride), _mm_packus_epi16(p[y], p[y]));
}

// out[u] = sum over x of kCos[x][u] r[x], lane by lane, rounded and shifted.
template <int kShift> inline void FdctPass(const __m128i *r, __m128i *out, __m128i bias)
{
    __m128i a[4], b[4];
    JOV_UNROLL
    for (int x = 0; x < 4; ++x) {
        a[x] = _mm_add_epi16(r[x], r[7 - x]);
        b[x] = _mm_sub_epi16(r[x], r[7 - x]);
    }
    const __m128i a01l = _mm_unpacklo_epi16(a[0], a[1]), a01h = _mm_unpackhi_epi16(a[0], a[1]);
    const __m128i a23l = _mm_unpacklo_epi16(a[2], a[3]), a23h = _mm_unpackhi_epi16(a[2], a[3]);
    const __m128i b01l = _mm_unpacklo_epi16(b[0], b[1]), b01h = _mm_unpackhi_epi16(b[0], b[1]);
    const __m128i b23l = _mm_unpacklo_epi16(b[2], b[3]), b23h = _mm_unpackhi_epi16(b[2], b[3]);
    const __m128i p[2][4] = {{a01l, a01h, a23l, a23h}, {b01l, b01h, b23l, b23h}};
    JOV_UNROLL
    for (int u = 0; u < 8; ++u) {
        const __m128i *s = p[u & 1];
        const __m128i k01 = Load(kPairs.fdct[u][0]), k23 = Load(kPairs.fdct[u][1]);
        __m128i lo = _mm_add_epi32(_mm_madd_epi16(s[0], k01), _mm_madd_epi16(s[2], k23));
        __m128i hi = _mm_add_epi32(_mm_madd_epi16(s[1], k01), _mm_madd_epi16(s[3], k23));
        lo = _mm_srai_epi32(_mm_add_epi32(lo, bias), kShift);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, bias), kShift);
        out[u] = _mm_packs_epi32(lo, hi);
    }
}

// Sixteen pixels of Y, Cb, Cr into 48 bytes of BGR, and two bytes more that
// the next pixels overwrite.
inline void YCbCr16ToBgr(const BYTE *y, const BYTE *cb, const BYTE *cr, BYTE *out)
{
    const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi16(128);
    const __m128i round = _mm_set1_epi32(1 << (kColourShift - 1));
    const __m128i toR = _mm_set1_epi32(static_cast<int>(static_cast<unsigned>(kCrToR) << 16));
    const __m128i toG = _mm_set1_epi32(
        static_cast<int>((static_cast<unsigned>(kCrToG) << 16) | (static_cast<unsigned>(kCbToG) & 0xffff)));
    const __m128i toB = _mm_set1_epi32(kCbToB);
    const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y));
    const __m128i cb8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cb));
    const __m128i cr8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cr));
    __m128i bgr[3][2];  // B, G, R of pixels 0-7 and 8-15
    JOV_UNROLL
    for (int half = 0; half < 2; ++half) {
        const __m128i ys = half ? _mm_unpackhi_epi8(y8, zero) : _mm_unpacklo_epi8(y8, zero);
        const __m128i b =
            _mm_sub_epi16(half ? _mm_unpackhi_epi8(cb8, zero) : _mm_unpacklo_epi8(cb8, zero), offset);
        const __m128i r =
            _mm_sub_epi16(half ? _mm_unpackhi_epi8(cr8, zero) : _mm_unpacklo_epi8(cr8, zero), offset);
        const __m128i lo = _mm_unpacklo_epi16(b, r), hi = _mm_unpackhi_epi16(b, r);
        const __m128i k[3] = {toB, toG, toR};
        JOV_UNROLL
        for (int c = 0; c < 3; ++c) {
            const __m128i l = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, k[c]), round), kColourShift);
            const __m128i h = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, k[c]), round), kColourShift);
            bgr[c][half] = _mm_add_epi16(_mm_packs_epi32(l, h), ys);
        }
    }
    const __m128i b = _mm_packus_epi16(bgr[0][0], bgr[0][1]);
    const __m128i g = _mm_packus_epi16(bgr[1][0], bgr[1][1]);
    const __m128i r = _mm_packus_epi16(bgr[2][0], bgr[2][1]);
    const __m128i bgl = _mm_unpacklo_epi8(b, g), bgh = _mm_unpackhi_epi8(b, g);
    const __m128i rl = _mm_unpacklo_epi8(r, zero), rh = _mm_unpackhi_epi8(r, zero);
    const __m128i quads[4] = {_mm_unpacklo_epi16(bgl, rl), _mm_unpackhi_epi16(bgl, rl),
                              _mm_unpacklo_epi16(bgh, rh), _mm_unpackhi_epi16(bgh, rh)};
    // Each 64-bit half holds two BGRx pixels: squeezed to six bytes.
    const __m128i first = _mm_set1_epi64x(0xffffff), second = _mm_set1_epi64x(0xffffff000000ll);
    JOV_UNROLL
    for (int i = 0; i < 4; ++i) {
        const __m128i q = quads[i];
        const __m128i six =
            _mm_or_si128(_mm_and_si128(q, first), _mm_and_si128(_mm_srli_epi64(q, 8), second));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 12 * i), six);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 12 * i + 6), _mm_srli_si128(six, 8));
    }
}

// Four pixels as 32-bit lanes, B in the low byte; the top byte is whatever
// follows the pixel (3-byte pixels are read up to two bytes further).
template <int kBpp> inline __m128i LoadPixels4(const BYTE *p)
{
    if (kBpp == 4)
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    int v[4];
    JOV_UNROLL
    for (int i = 0; i < 4; ++i)
        memcpy(&v[i], p + 3 * i, 4);
    return _mm_setr_epi32(v[0], v[1], v[2], v[3]);
}

// Sixteen pixels of a row as B, G and R, eight 16-bit lanes each: [c][0]
// holds pixels 0-7, [c][1] pixels 8-15.
template <int kBpp> inline void Channels16(const BYTE *p, __m128i (*c)[2])
{
    const __m128i byte = _mm_set1_epi32(0xff);
    JOV_UNROLL
    for (int half = 0; half < 2; ++half) {
        const __m128i a = LoadPixels4<kBpp>(p + kBpp * 8 * half),
                      b = LoadPixels4<kBpp>(p + kBpp * (8 * half + 4));
        JOV_UNROLL
        for (int channel = 0; channel < 3; ++channel)
            c[channel][half] = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 8 * channel), byte),
                                               _mm_and_si128(_mm_srli_epi32(b, 8 * channel), byte));
    }
}

inline __m128i Pair(int low, int high)
{
    return _mm_set1_epi32(
        static_cast<int>((static_cast<unsigned>(high) << 16) | (static_cast<unsigned>(low) & 0xffff)));
}

// (r kr + g kg + b kb + round) >> kShift over eight 16-bit lanes: rg holds
// the pair (kr, kg), bk the pair (kb, 2^14), and round is 2^14 times the
// lanes of partner.
template <int kShift>
inline __m128i Weigh(__m128i r, __m128i g, __m128i b, __m128i partner, __m128i rg, __m128i bk)
{
    const __m128i rgl = _mm_unpacklo_epi16(r, g), rgh = _mm_unpackhi_epi16(r, g);
    const __m128i bl = _mm_unpacklo_epi16(b, partner), bh = _mm_unpackhi_epi16(b, partner);
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rgl, rg), _mm_madd_epi16(bl, bk)), kShift);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rgh, rg), _mm_madd_epi16(bh, bk)), kShift);
    return _mm_packs_epi32(lo, hi);
}

// Sixteen columns of two rows: 16 Y of each row, 8 Cb and 8 Cr.
template <int kBpp>
inline void BgrToYCbCr16(const BYTE *row0, const BYTE *row1, short *y0, short *y1, short *cb, short *cr)
{
    __m128i c[2][3][2];  // [row][B, G, R][half]
    Channels16<kBpp>(row0, c[0]);
    Channels16<kBpp>(row1, c[1]);
    const __m128i ones = _mm_set1_epi16(1), level = _mm_set1_epi16(128);
    const __m128i rgY = Pair(kRToY, kGToY), bY = Pair(kBToY, 1 << 14);
    short *ys[2] = {y0, y1};
    JOV_UNROLL
    for (int row = 0; row < 2; ++row)
        JOV_UNROLL
    for (int half = 0; half < 2; ++half) {
        const __m128i y = Weigh<15>(c[row][2][half], c[row][1][half], c[row][0][half], ones, rgY, bY);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ys[row] + 8 * half), _mm_sub_epi16(y, level));
    }
    // Sums of each 2x2 square: the rows added, then neighbours by a
    // multiply-add with ones.
    __m128i sum[3];
    JOV_UNROLL
    for (int channel = 0; channel < 3; ++channel)
        sum[channel] =
            _mm_packs_epi32(_mm_madd_epi16(_mm_add_epi16(c[0][channel][0], c[1][channel][0]), ones),
                            _mm_madd_epi16(_mm_add_epi16(c[0][channel][1], c[1][channel][1]), ones));
    const __m128i four = _mm_set1_epi16(4);  // a rounding of 2^16
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cb),
                     Weigh<17>(sum[2], sum[1], sum[0], four, Pair(kRToCb, kGToCb), Pair(kBToCb, 1 << 14)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cr),
                     Weigh<17>(sum[2], sum[1], sum[0], four, Pair(kRToCr, kGToCr), Pair(kBToCr, 1 << 14)));
}

template <int kBpp>
void BgrRowPairSse2(const BYTE *row0, const BYTE *row1, int width, short *y0, short *y1, short *cb, short *cr)
{
    // 3-byte pixels are read four bytes at a time: one more pixel must follow.
    const int room = kBpp == 3 ? 1 : 0;
    int x = 0;
    for (; x + 16 + room <= width; x += 16)
        BgrToYCbCr16<kBpp>(row0 + kBpp * x, row1 + kBpp * x, y0 + x, y1 + x, cb + x / 2, cr + x / 2);
    if (x < width)
        plain::BgrRowPairToYCbCr(row0 + kBpp * x, row1 + kBpp * x, kBpp, width - x, y0 + x, y1 + x,
                                 cb + x / 2, cr + x / 2);
}

}  // namespace

void Idct(short *in, BYTE *out, int stride, bool low)
{
    if (low)
        IdctSse2<true>(in, out, stride);
    else
        IdctSse2<false>(in, out, stride);
}

void UpsampleRow(const BYTE *in, BYTE *out, int n)
{
    // Up to 15 samples past n are read and 30 bytes past 2n written: the
    // caller's rows have that room.
    for (int i = 0; i < n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i + 16), _mm_unpackhi_epi8(v, v));
    }
}

void YCbCrRowToBgr(const BYTE *y, const BYTE *cb, const BYTE *cr, BYTE *out, int width)
{
    int x = 0;
    for (; x + 17 <= width; x += 16)
        YCbCr16ToBgr(y + x, cb + x, cr + x, out + 3 * x);
    // The last pixels through a buffer, so that nothing past the row is
    // read or written.
    if (x < width) {
        const size_t n = static_cast<size_t>(width - x);
        BYTE in[3][16] = {}, bgr[64];
        memcpy(in[0], y + x, n);
        memcpy(in[1], cb + x, n);
        memcpy(in[2], cr + x, n);
        YCbCr16ToBgr(in[0], in[1], in[2], bgr);
        memcpy(out + 3 * x, bgr, 3 * n);
    }
}

void Fdct(const short *in, int stride, short *out)
{
    __m128i r[8], g[8], t[8], f[8];
    JOV_UNROLL
    for (int y = 0; y < 8; ++y)
        r[y] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + stride * y));
    FdctPass<kFdctShift1>(r, g, _mm_set1_epi32(kFdctBias1));
    Transpose(g, t);
    FdctPass<kFdctShift2>(t, f, _mm_set1_epi32(kFdctBias2));
    JOV_UNROLL
    for (int u = 0; u < 8; ++u)
        _mm_store_si128(reinterpret_cast<__m128i *>(out + 8 * u), f[u]);
}

void Quantise(const short *in, const WORD *reciprocals, const WORD *biases, short *out)
{
    const __m128i most = _mm_set1_epi16(kMostQuantised);
    JOV_UNROLL
    for (int i = 0; i < 64; i += 8) {
        const __m128i v = Load(in + i);
        const __m128i sign = _mm_srai_epi16(v, 15);
        const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
        const __m128i q = _mm_min_epi16(
            _mm_mulhi_epu16(_mm_add_epi16(magnitude, Load(biases + i)), Load(reciprocals + i)), most);
        _mm_store_si128(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi16(_mm_xor_si128(q, sign), sign));
    }
}

#else

void Idct(short *in, BYTE *out, int stride, bool low) { plain::Idct(in, out, stride, low); }

void UpsampleRow(const BYTE *in, BYTE *out, int n)
{
    for (int i = 0; i < n; ++i)
        out[2 * i] = out[2 * i + 1] = in[i];
}

void YCbCrRowToBgr(const BYTE *y, const BYTE *cb, const BYTE *cr, BYTE *out, int width)
{
    plain::YCbCrRowToBgr(y, cb, cr, out, width);
}

void Fdct(const short *in, int stride, short *out) { plain::Fdct(in, stride, out); }

void Quantise(const short *in, const WORD *reciprocals, const WORD *biases, short *out)
{
    plain::Quantise(in, reciprocals, biases, out);
}

#endif

void BgrRowPairToYCbCr(const BYTE *row0, const BYTE *row1, int bpp, int width, short *y0, short *y1,
                       short *cb, short *cr)
{
#if JOV_JPEG_SSE2
    if (bpp == 4)
        BgrRowPairSse2<4>(row0, row1, width, y0, y1, cb, cr);
    else
        BgrRowPairSse2<3>(row0, row1, width, y0, y1, cb, cr);
#else
    plain::BgrRowPairToYCbCr(row0, row1, bpp, width, y0, y1, cb, cr);
#endif
}

}  // namespace jpeg
