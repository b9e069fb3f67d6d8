#include "pipeline/kernels/WarpMapKernels.h"
#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace {

// Keystone exponents: the right eye's columns bend one way, the left eye's
// the other.
constexpr double kKeystoneRight = 1.05;
constexpr double kKeystoneLeft = 1.0 / 1.05;

inline MapPoint16 Entry(const MapPointF &f)
{
    return MapPoint16{static_cast<int16_t>(WarpRoundToPixel(f.x)), static_cast<int16_t>(WarpRoundToPixel(f.y))};
}

// The entries of one pixel of both eyes.
inline void PixelPair(const WarpMapParams &p, LONG x, LONG y, MapPoint16 *left, MapPoint16 *right)
{
    MapPointF l = WarpMapPoint(p, x, y, false);
    MapPointF r = WarpMapPoint(p, x, y, true);
    if (p.commonAreaOnly && (l.x < 0 || l.y < 0 || r.x < 0 || r.y < 0))
        l = r = {-1.0f, -1.0f};
    *left = Entry(l);
    *right = Entry(r);
}

void ScalarRow(const WarpMapParams &p, LONG y, LONG width, const double *, MapPoint16 *left, MapPoint16 *right)
{
    for (LONG x = 0; x < width; ++x)
        PixelPair(p, x, y, left + x, right + x);
}

// Four single-precision lanes as two pairs of doubles, and back (each lane
// converted as the scalar code converts it).
struct Doubles {
    __m128d lo, hi;
};

inline Doubles Widen(__m128 v) { return {_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))}; }

inline __m128 Narrow(const Doubles &d) { return _mm_movelh_ps(_mm_cvtpd_ps(d.lo), _mm_cvtpd_ps(d.hi)); }

inline __m128 Select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// floor(v + 0.5) of four lanes that fit 32 bits, as WarpRoundToPixel gives it.
inline __m128i Round4(__m128 v)
{
    const __m128 h = _mm_add_ps(v, _mm_set1_ps(0.5f));
    const __m128i t = _mm_cvttps_epi32(h);
    // Truncation moved a negative fraction up: one less.
    return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), h)));
}

// Four entries (x, y) in 16 bits each.
inline void Store4(MapPoint16 *out, __m128 x, __m128 y)
{
    const __m128i xi = Round4(x), yi = Round4(y);
    const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(xi, yi), _mm_unpackhi_epi32(xi, yi));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), packed);
}

// The steps of WarpMapPoint for four pixels of one row in the destination
// rectangle: the barrel and the scale once for both eyes, then each eye's
// turn and shift. Every operation is the scalar code's, in its precision and
// order; a turn by -a takes the products of the turn by a negated, which is
// exact.
struct Sse2Mapper {
    const WarpMapParams &p;
    __m128 cx, cy, fy;
    double dyd;  // the row's distance from the centre, taken in single precision as the scalar code takes it
    Sse2Mapper(const WarpMapParams &params, LONG y)
        : p(params), cx(_mm_set1_ps(params.cx)), cy(_mm_set1_ps(params.cy)),
          fy(_mm_set1_ps(static_cast<float>(y))), dyd(static_cast<double>(static_cast<float>(y) - params.cy))
    {
    }

    // Barrel and scale: the point both eyes turn from. f: the barrel factors
    // of the four pixels.
    void Shared(__m128 fx, const double *f, __m128 *pX, __m128 *pY) const
    {
        __m128 x = fx, y = fy;
        if (p.radial) {
            const Doubles dx = Widen(_mm_sub_ps(fx, cx));
            const __m128d dy = _mm_set1_pd(dyd);
            const __m128d cxd = _mm_set1_pd(static_cast<double>(p.cx)), cyd = _mm_set1_pd(static_cast<double>(p.cy));
            const __m128d f0 = _mm_loadu_pd(f), f1 = _mm_loadu_pd(f + 2);
            x = Narrow({_mm_add_pd(cxd, _mm_mul_pd(dx.lo, f0)), _mm_add_pd(cxd, _mm_mul_pd(dx.hi, f1))});
            y = Narrow({_mm_add_pd(cyd, _mm_mul_pd(dy, f0)), _mm_add_pd(cyd, _mm_mul_pd(dy, f1))});
        }
        if (p.scale) {
            x = _mm_div_ps(x, _mm_set1_ps(p.scaleX));
            y = _mm_div_ps(y, _mm_set1_ps(p.scaleY));
        }
        *pX = x;
        *pY = y;
    }

    // Whether each lane lies inside the source; the lanes that do keep their
    // point, the rest become (-1, -1).
    __m128 Bounded(__m128 *pX, __m128 *pY) const
    {
        const __m128 in = _mm_and_ps(
            _mm_and_ps(_mm_cmpge_ps(*pX, _mm_set1_ps(p.srcLeft)), _mm_cmplt_ps(*pX, _mm_set1_ps(p.srcRight))),
            _mm_and_ps(_mm_cmpge_ps(*pY, _mm_set1_ps(p.srcTop)), _mm_cmplt_ps(*pY, _mm_set1_ps(p.srcBottom))));
        const __m128 none = _mm_set1_ps(-1.0f);
        *pX = Select(in, *pX, none);
        *pY = Select(in, *pY, none);
        return in;
    }

    // Four pixels from column x on, both eyes.
    void Map(LONG x0, const double *f, MapPoint16 *left, MapPoint16 *right) const
    {
        const __m128 fx = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x0), _mm_setr_epi32(0, 1, 2, 3)));
        __m128 x, y;
        Shared(fx, f, &x, &y);
        __m128 lx = x, ly = y, rx = x, ry = y;
        if (p.rotate) {
            const Doubles dx = Widen(_mm_sub_ps(x, cx)), dy = Widen(_mm_sub_ps(y, cy));
            const __m128d cosA = _mm_set1_pd(p.cosA), sinA = _mm_set1_pd(p.sinA);
            const __m128d cxd = _mm_set1_pd(static_cast<double>(p.cx)), cyd = _mm_set1_pd(static_cast<double>(p.cy));
            Doubles lxd, lyd, rxd, ryd;
            for (int half = 0; half < 2; ++half) {
                const __m128d a = half ? dx.hi : dx.lo, b = half ? dy.hi : dy.lo;
                const __m128d xc = _mm_add_pd(cxd, _mm_mul_pd(a, cosA));  // cx + dx cos
                const __m128d ys = _mm_mul_pd(b, sinA);                    // dy sin
                const __m128d xs = _mm_mul_pd(a, sinA);                    // dx sin
                const __m128d yc = _mm_mul_pd(b, cosA);                    // dy cos
                // Right eye: s = sin a; left eye: s = -sin a.
                (half ? rxd.hi : rxd.lo) = _mm_sub_pd(xc, ys);
                (half ? ryd.hi : ryd.lo) = _mm_add_pd(_mm_add_pd(cyd, xs), yc);
                (half ? lxd.hi : lxd.lo) = _mm_add_pd(xc, ys);
                (half ? lyd.hi : lyd.lo) = _mm_add_pd(_mm_sub_pd(cyd, xs), yc);
            }
            lx = Narrow(lxd);
            ly = Narrow(lyd);
            rx = Narrow(rxd);
            ry = Narrow(ryd);
        }
        const __m128 sx = _mm_set1_ps(p.shiftX), sy = _mm_set1_ps(p.shiftY);
        lx = _mm_add_ps(lx, sx);
        ly = _mm_sub_ps(ly, sy);
        rx = _mm_sub_ps(rx, sx);
        ry = _mm_add_ps(ry, sy);
        Bounded(&lx, &ly);
        Bounded(&rx, &ry);
        if (p.commonAreaOnly) {
            const __m128 zero = _mm_setzero_ps();
            const __m128 lost = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(lx, zero), _mm_cmplt_ps(ly, zero)),
                                          _mm_or_ps(_mm_cmplt_ps(rx, zero), _mm_cmplt_ps(ry, zero)));
            const __m128 none = _mm_set1_ps(-1.0f);
            lx = Select(lost, none, lx);
            ly = Select(lost, none, ly);
            rx = Select(lost, none, rx);
            ry = Select(lost, none, ry);
        }
        Store4(left, lx, ly);
        Store4(right, rx, ry);
    }
};

void Sse2Row(const WarpMapParams &p, LONG y, LONG width, const double *barrel, MapPoint16 *left,
             MapPoint16 *right)
{
    if (p.keystone || (p.radial && !barrel) || y < p.dstTop || y >= p.dstBottom) {
        ScalarRow(p, y, width, barrel, left, right);
        return;
    }
    // Columns left and right of the destination rectangle have no source:
    // the reference fills them.
    const LONG from = std::max(0L, std::min(width, p.dstLeft)), to = std::max(from, std::min(width, p.dstRight));
    for (LONG x = 0; x < from; ++x)
        PixelPair(p, x, y, left + x, right + x);
    const Sse2Mapper m(p, y);
    LONG x = from;
    for (; x + 4 <= to; x += 4)
        m.Map(x, barrel + x, left + x, right + x);
    for (; x < width; ++x)
        PixelPair(p, x, y, left + x, right + x);
}

#define JOV_AVX2 __attribute__((target("avx2")))

// Sse2Mapper's steps eight pixels at a time, in the AVX registers: the same
// operations on wider vectors.
struct Avx2Doubles {
    __m256d lo, hi;
};

JOV_AVX2 inline Avx2Doubles Widen8(__m256 v)
{
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}

JOV_AVX2 inline __m256 Narrow8(const Avx2Doubles &d)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(d.lo)), _mm256_cvtpd_ps(d.hi), 1);
}

JOV_AVX2 inline __m256i Round8(__m256 v)
{
    const __m256 h = _mm256_add_ps(v, _mm256_set1_ps(0.5f));
    const __m256i t = _mm256_cvttps_epi32(h);
    return _mm256_add_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(t), h, _CMP_GT_OQ)));
}

// Eight entries: the 32-bit unpacks and the pack work within each half of
// the register, which leaves pixels 0-3 in the low half and 4-7 in the high.
JOV_AVX2 inline void Store8(MapPoint16 *out, __m256 x, __m256 y)
{
    const __m256i xi = Round8(x), yi = Round8(y);
    const __m256i packed = _mm256_packs_epi32(_mm256_unpacklo_epi32(xi, yi), _mm256_unpackhi_epi32(xi, yi));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), packed);
}

struct Avx2Mapper {
    const WarpMapParams &p;
    float fy;    // the row
    double dyd;  // its distance from the centre, as Sse2Mapper takes it

    JOV_AVX2 void Bound(__m256 *pX, __m256 *pY) const
    {
        const __m256 in =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(*pX, _mm256_set1_ps(p.srcLeft), _CMP_GE_OQ),
                                        _mm256_cmp_ps(*pX, _mm256_set1_ps(p.srcRight), _CMP_LT_OQ)),
                          _mm256_and_ps(_mm256_cmp_ps(*pY, _mm256_set1_ps(p.srcTop), _CMP_GE_OQ),
                                        _mm256_cmp_ps(*pY, _mm256_set1_ps(p.srcBottom), _CMP_LT_OQ)));
        const __m256 none = _mm256_set1_ps(-1.0f);
        *pX = _mm256_blendv_ps(none, *pX, in);
        *pY = _mm256_blendv_ps(none, *pY, in);
    }

    JOV_AVX2 void Map(LONG x0, const double *f, MapPoint16 *left, MapPoint16 *right) const
    {
        const __m256 cx = _mm256_set1_ps(p.cx), cy = _mm256_set1_ps(p.cy);
        const __m256d cxd = _mm256_set1_pd(static_cast<double>(p.cx)), cyd = _mm256_set1_pd(static_cast<double>(p.cy));
        const __m256 fx =
            _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        __m256 x = fx, y = _mm256_set1_ps(fy);
        if (p.radial) {
            const Avx2Doubles dx = Widen8(_mm256_sub_ps(fx, cx));
            const __m256d dy = _mm256_set1_pd(dyd);
            const __m256d f0 = _mm256_loadu_pd(f), f1 = _mm256_loadu_pd(f + 4);
            x = Narrow8({_mm256_add_pd(cxd, _mm256_mul_pd(dx.lo, f0)), _mm256_add_pd(cxd, _mm256_mul_pd(dx.hi, f1))});
            y = Narrow8({_mm256_add_pd(cyd, _mm256_mul_pd(dy, f0)), _mm256_add_pd(cyd, _mm256_mul_pd(dy, f1))});
        }
        if (p.scale) {
            x = _mm256_div_ps(x, _mm256_set1_ps(p.scaleX));
            y = _mm256_div_ps(y, _mm256_set1_ps(p.scaleY));
        }
        __m256 lx = x, ly = y, rx = x, ry = y;
        if (p.rotate) {
            const Avx2Doubles dx = Widen8(_mm256_sub_ps(x, cx)), dy = Widen8(_mm256_sub_ps(y, cy));
            const __m256d cosA = _mm256_set1_pd(p.cosA), sinA = _mm256_set1_pd(p.sinA);
            Avx2Doubles lxd, lyd, rxd, ryd;
            for (int half = 0; half < 2; ++half) {
                const __m256d a = half ? dx.hi : dx.lo, b = half ? dy.hi : dy.lo;
                const __m256d xc = _mm256_add_pd(cxd, _mm256_mul_pd(a, cosA));
                const __m256d ys = _mm256_mul_pd(b, sinA);
                const __m256d xs = _mm256_mul_pd(a, sinA);
                const __m256d yc = _mm256_mul_pd(b, cosA);
                (half ? rxd.hi : rxd.lo) = _mm256_sub_pd(xc, ys);
                (half ? ryd.hi : ryd.lo) = _mm256_add_pd(_mm256_add_pd(cyd, xs), yc);
                (half ? lxd.hi : lxd.lo) = _mm256_add_pd(xc, ys);
                (half ? lyd.hi : lyd.lo) = _mm256_add_pd(_mm256_sub_pd(cyd, xs), yc);
            }
            lx = Narrow8(lxd);
            ly = Narrow8(lyd);
            rx = Narrow8(rxd);
            ry = Narrow8(ryd);
        }
        const __m256 sx = _mm256_set1_ps(p.shiftX), sy = _mm256_set1_ps(p.shiftY);
        lx = _mm256_add_ps(lx, sx);
        ly = _mm256_sub_ps(ly, sy);
        rx = _mm256_sub_ps(rx, sx);
        ry = _mm256_add_ps(ry, sy);
        Bound(&lx, &ly);
        Bound(&rx, &ry);
        if (p.commonAreaOnly) {
            const __m256 zero = _mm256_setzero_ps();
            const __m256 lost = _mm256_or_ps(
                _mm256_or_ps(_mm256_cmp_ps(lx, zero, _CMP_LT_OQ), _mm256_cmp_ps(ly, zero, _CMP_LT_OQ)),
                _mm256_or_ps(_mm256_cmp_ps(rx, zero, _CMP_LT_OQ), _mm256_cmp_ps(ry, zero, _CMP_LT_OQ)));
            const __m256 none = _mm256_set1_ps(-1.0f);
            lx = _mm256_blendv_ps(lx, none, lost);
            ly = _mm256_blendv_ps(ly, none, lost);
            rx = _mm256_blendv_ps(rx, none, lost);
            ry = _mm256_blendv_ps(ry, none, lost);
        }
        Store8(left, lx, ly);
        Store8(right, rx, ry);
    }
};

JOV_AVX2 void Avx2Row(const WarpMapParams &p, LONG y, LONG width, const double *barrel, MapPoint16 *left,
                      MapPoint16 *right)
{
    if (p.keystone || (p.radial && !barrel) || y < p.dstTop || y >= p.dstBottom) {
        ScalarRow(p, y, width, barrel, left, right);
        return;
    }
    const LONG from = std::max(0L, std::min(width, p.dstLeft)), to = std::max(from, std::min(width, p.dstRight));
    for (LONG x = 0; x < from; ++x)
        PixelPair(p, x, y, left + x, right + x);
    const Avx2Mapper wide = {p, static_cast<float>(y), static_cast<double>(static_cast<float>(y) - p.cy)};
    LONG x = from;
    for (; x + 8 <= to; x += 8)
        wide.Map(x, barrel + x, left + x, right + x);
    const Sse2Mapper narrow(p, y);
    for (; x + 4 <= to; x += 4)
        narrow.Map(x, barrel + x, left + x, right + x);
    for (; x < width; ++x)
        PixelPair(p, x, y, left + x, right + x);
}

// The factor of one point at squared distance n (whole pixels) from the
// centre, as WarpMapPoint computes it.
inline double BarrelFactor(const WarpMapParams &p, double n)
{
    const float r = std::sqrt(static_cast<float>(n));
    if (!(r > 0.0f))
        return 0.0;
    const double t = r / p.radius;
    return (t * t * t * p.k + t) * p.radius / r;
}

}  // namespace

void WarpBarrelFactors(const WarpMapParams &p, LONG dy, LONG dxFrom, LONG count, double *factors)
{
    const double dyd = static_cast<double>(dy), dy2 = dyd * dyd;
    const __m128d radius = _mm_set1_pd(p.radius), k = _mm_set1_pd(p.k), dyy = _mm_set1_pd(dy2);
    LONG i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128d dx0 = _mm_setr_pd(static_cast<double>(dxFrom + i), static_cast<double>(dxFrom + i + 1));
        const __m128d dx1 = _mm_setr_pd(static_cast<double>(dxFrom + i + 2), static_cast<double>(dxFrom + i + 3));
        const Doubles n = {_mm_add_pd(_mm_mul_pd(dx0, dx0), dyy), _mm_add_pd(_mm_mul_pd(dx1, dx1), dyy)};
        const __m128 r = _mm_sqrt_ps(Narrow(n));
        const Doubles rd = Widen(r);
        __m128d out[2];
        for (int half = 0; half < 2; ++half) {
            const __m128d rh = half ? rd.hi : rd.lo;
            const __m128d t = _mm_div_pd(rh, radius);
            const __m128d f =
                _mm_div_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(t, t), t), k), t), radius), rh);
            // At the centre the quotient is 0 / 0: the factor is 0 there.
            out[half] = _mm_and_pd(f, _mm_cmpgt_pd(rh, _mm_setzero_pd()));
        }
        _mm_storeu_pd(factors + i, out[0]);
        _mm_storeu_pd(factors + i + 2, out[1]);
    }
    for (; i < count; ++i) {
        const double dx = static_cast<double>(dxFrom + i);
        factors[i] = BarrelFactor(p, dx * dx + dy2);
    }
}

void WarpBarrelRow(const WarpMapParams &p, LONG y, LONG width, double *factors)
{
    WarpBarrelFactors(p, y - static_cast<LONG>(p.cy), -static_cast<LONG>(p.cx), width, factors);
}

MapPointF WarpMapPoint(const WarpMapParams &p, int xi, int yi, bool right)
{
    const MapPointF none = {-1.0f, -1.0f};
    if (xi < p.dstLeft || xi >= p.dstRight || yi < p.dstTop || yi >= p.dstBottom)
        return none;
    float x = static_cast<float>(xi), y = static_cast<float>(yi);

    if (p.radial) {
        const double dx = x - p.cx, dy = y - p.cy;
        const float r = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        if (r > 0.0f) {
            const double t = r / p.radius;
            const double f = (t * t * t * p.k + t) * p.radius / r;
            x = static_cast<float>(p.cx + dx * f);
            y = static_cast<float>(p.cy + dy * f);
        }
    }
    if (p.keystone) {
        const double u = (static_cast<double>(x) - p.srcLeft) / p.srcWidth;
        x = static_cast<float>(std::pow(u, right ? kKeystoneRight : kKeystoneLeft) * p.srcWidth + p.srcLeft);
    }
    if (p.scale) {
        x = x / p.scaleX;
        y = y / p.scaleY;
    }
    if (p.rotate) {
        // Turning about the centre by +a (right eye) or -a (left eye); the
        // matrix form equals centre + dist x (cos, sin)(atan2 + a).
        const double dx = x - p.cx, dy = y - p.cy;
        const double s = right ? p.sinA : -p.sinA;
        x = static_cast<float>(p.cx + dx * p.cosA - dy * s);
        y = static_cast<float>(p.cy + dx * s + dy * p.cosA);
    }
    if (right) {
        x = x - p.shiftX;
        y = y + p.shiftY;
    } else {
        x = x + p.shiftX;
        y = y - p.shiftY;
    }
    // Written so that a NaN (a keystone of a point left of the source) counts
    // as outside.
    if (!(x >= p.srcLeft && x < p.srcRight && y >= p.srcTop && y < p.srcBottom))
        return none;
    return {x, y};
}

int32_t WarpRoundToPixel(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }

WarpMapRowFn GetWarpMapRowKernelFor(KernelIsa isa)
{
    if (!CpuSupports(isa))
        return nullptr;
    if (isa == Isa_Scalar)
        return ScalarRow;
    return isa >= Isa_AVX2 ? Avx2Row : Sse2Row;
}

WarpMapRowFn GetWarpMapRowKernel() { return GetWarpMapRowKernelFor(BestKernelIsa()); }
