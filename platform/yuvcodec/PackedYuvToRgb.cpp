#include "PackedYuvToRgb.h"
#include <emmintrin.h>

namespace {

// BT.601 studio range: R = 1.164 (Y - 16) + 1.596 (V - 128), and so on.
// Coefficients in 1/4096; every term is the high half of a 16-bit product of
// the value times 128, as _mm_mulhi_epi16 computes it, which leaves 3
// fraction bits. The plain path computes exactly the same numbers.
constexpr int kY = 4769, kRV = 6537, kGU = -1605, kGV = -3330, kBU = 8263;

inline int Term(int x, int k) { return (x * 128 * k) >> 16; }

inline BYTE Clamp(int eighths)
{
    const int v = (eighths + 4) >> 3;
    return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void Pixel(int y, int d, int e, BYTE *out)
{
    const int yt = Term(y - 16, kY);
    out[0] = Clamp(yt + Term(d, kBU));
    out[1] = Clamp(yt + Term(d, kGU) + Term(e, kGV));
    out[2] = Clamp(yt + Term(e, kRV));
}

// Pixels [from, width) of one row, a pair at a time.
void RowPlain(PackedYuvLayout layout, const BYTE *src, LONG from, LONG width, BYTE *dst, int bpp)
{
    const int yAt = layout == PackedYuvLayout::Yuy2 ? 0 : 1;
    const int uAt = layout == PackedYuvLayout::Yuy2 ? 1 : 0;
    for (LONG x = from; x + 1 < width; x += 2) {
        const BYTE *p = src + static_cast<size_t>(x) * 2;
        const int d = p[uAt] - 128, e = p[uAt + 2] - 128;
        BYTE *o = dst + static_cast<size_t>(x) * bpp;
        Pixel(p[yAt], d, e, o);
        Pixel(p[yAt + 2], d, e, o + bpp);
        if (bpp == 4)
            o[3] = o[7] = 0;
    }
}

// Eight pixels from 16 source bytes as B, G, R, 0: pixels 0-3 in *lo, 4-7 in *hi.
inline void Eight(const BYTE *src, bool yuy2, __m128i *lo, __m128i *hi)
{
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i y = yuy2 ? _mm_and_si128(in, lowBytes) : _mm_srli_epi16(in, 8);
    const __m128i uv = yuy2 ? _mm_srli_epi16(in, 8) : _mm_and_si128(in, lowBytes);
    // Each chroma sample serves both pixels of its pair.
    const __m128i u =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i v =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i c = _mm_slli_epi16(_mm_sub_epi16(y, _mm_set1_epi16(16)), 7);
    const __m128i d = _mm_slli_epi16(_mm_sub_epi16(u, _mm_set1_epi16(128)), 7);
    const __m128i e = _mm_slli_epi16(_mm_sub_epi16(v, _mm_set1_epi16(128)), 7);
    const __m128i yt = _mm_mulhi_epi16(c, _mm_set1_epi16(kY));
    const __m128i round = _mm_set1_epi16(4);
    __m128i r = _mm_add_epi16(yt, _mm_mulhi_epi16(e, _mm_set1_epi16(kRV)));
    __m128i g = _mm_add_epi16(_mm_add_epi16(yt, _mm_mulhi_epi16(d, _mm_set1_epi16(kGU))),
                              _mm_mulhi_epi16(e, _mm_set1_epi16(kGV)));
    __m128i b = _mm_add_epi16(yt, _mm_mulhi_epi16(d, _mm_set1_epi16(kBU)));
    r = _mm_srai_epi16(_mm_add_epi16(r, round), 3);
    g = _mm_srai_epi16(_mm_add_epi16(g, round), 3);
    b = _mm_srai_epi16(_mm_add_epi16(b, round), 3);
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_setzero_si128());
    *lo = _mm_unpacklo_epi16(bg, r0);
    *hi = _mm_unpackhi_epi16(bg, r0);
}

// Eight pixels of B, G, R, 0 (32 bytes) into 24 bytes of B, G, R, stored
// whole: each 64-bit half of a register joins its two pixels into six bytes,
// the two halves into twelve, and the two registers go out as 16 + 8 bytes,
// no byte past the 24th touched.
inline void PackEight(__m128i lo, __m128i hi, BYTE *out)
{
    const __m128i even = _mm_set_epi32(0, -1, 0, -1);
    const __m128i lowHalf = _mm_set_epi32(0, 0, -1, -1);
    auto twelve = [&](__m128i x) {
        // Each 64-bit half: its first pixel's 3 bytes, its second pixel's 3 after them.
        const __m128i six =
            _mm_or_si128(_mm_and_si128(x, even), _mm_srli_epi64(_mm_andnot_si128(even, x), 8));
        return _mm_or_si128(_mm_and_si128(six, lowHalf), _mm_srli_si128(_mm_andnot_si128(lowHalf, six), 2));
    };
    const __m128i a = twelve(lo), b = twelve(hi);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm_srli_si128(b, 4));
}

}  // namespace

bool PackedYuvLayoutOf(DWORD compression, PackedYuvLayout *layout)
{
    if (compression == MAKEFOURCC('Y', 'U', 'Y', '2'))
        *layout = PackedYuvLayout::Yuy2;
    else if (compression == MAKEFOURCC('U', 'Y', 'V', 'Y'))
        *layout = PackedYuvLayout::Uyvy;
    else
        return false;
    return true;
}

void PackedYuvToRgb(PackedYuvLayout layout, const BYTE *src, LONG srcStride, LONG width, LONG height,
                    BYTE *dst, LONG dstStride, int dstBytesPerPixel)
{
    const bool yuy2 = layout == PackedYuvLayout::Yuy2;
    const LONG wide = width & ~7L;
    for (LONG row = 0; row < height; ++row) {
        const BYTE *s = src + static_cast<ptrdiff_t>(row) * srcStride;
        BYTE *o = dst + static_cast<ptrdiff_t>(row) * dstStride;
        __m128i lo, hi;
        if (dstBytesPerPixel == 4) {
            for (LONG x = 0; x < wide; x += 8) {
                Eight(s + x * 2, yuy2, &lo, &hi);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + x * 4), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + x * 4 + 16), hi);
            }
        } else {
            for (LONG x = 0; x < wide; x += 8) {
                Eight(s + x * 2, yuy2, &lo, &hi);
                PackEight(lo, hi, o + x * 3);
            }
        }
        RowPlain(layout, s, wide, width, o, dstBytesPerPixel);
    }
}

DWORD PackedYuvPixel(int y, int u, int v)
{
    BYTE bgr[3];
    Pixel(y, u - 128, v - 128, bgr);
    return (DWORD(bgr[2]) << 16) | (DWORD(bgr[1]) << 8) | bgr[0];
}
