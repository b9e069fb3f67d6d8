/*
 * Mixes one row of left and right pixels into an anaglyph row. Each output byte comes from the
 * left pixel, the right pixel or zero, by the scheme's channels, after the colour treatment
 * wherever the treatment changes a taken channel. ScalarRow is the reference and also finishes the
 * leftover pixels of every vector loop; the SSE2, SSSE3 and AVX2 loops handle whole blocks, and
 * the AVX2 loops hand their tails to a narrower variant. ForDepth picks a loop at compile time for
 * each scheme and treatment, and GetAnaglyphRowKernelFor maps the runtime scheme onto those
 * templates.
 */
#include "pipeline/kernels/AnaglyphKernels.h"
#include "pipeline/factory/OutputModeTable.h"
#include <immintrin.h>

// Vector variants for processors newer than the x64 baseline are compiled for
// their own set only, function by function, and called only after cpuid said so.
#define JOV_TARGET_SSSE3 __attribute__((target("ssse3")))
#define JOV_TARGET_AVX2 __attribute__((target("avx2")))

namespace {

// Where each output channel comes from.
enum Src : int { L, R, Z };

// The eye a byte of a pixel comes from, by the scheme's row of the output-mode
// table; the fourth byte is the left pixel's.
constexpr Src ByteSource(int scheme, int channel)
{
    // Byte 3 exists only at 4 bytes per pixel and always comes from the left pixel, matching
    // ScalarRow.
    if (channel > 2)
        return L;
    // DIB order puts blue in byte 0 and red in byte 2, so the byte index maps to the scheme's
    // channel bits.
    constexpr unsigned kByteChannel[3] = {Channel_Blue, Channel_Green, Channel_Red};
    const AnaglyphChannels c = AnaglyphChannelsOf(scheme);
    const unsigned bit = kByteChannel[channel];
    // A channel set for both eyes goes to the left eye, since the left test comes first; a channel
    // set for neither eye is zeroed.
    return (c.GdiLeftChannels() & bit) ? L : (c.GdiRightChannels() & bit) ? R : Z;
}

struct SchemeChannels {
    Src blue, green, red;
};

constexpr SchemeChannels ChannelsOf(int scheme)
{
    return {ByteSource(scheme, 0), ByteSource(scheme, 1), ByteSource(scheme, 2)};
}

// Red/cyan fills red from the left eye, red/green fills it from the right.
static_assert(ChannelsOf(Anaglyph_RedCyan).red == L && ChannelsOf(Anaglyph_RedCyan).blue == R, "red/cyan");
static_assert(ChannelsOf(Anaglyph_RedGreen).red == R && ChannelsOf(Anaglyph_RedGreen).blue == Z, "red/green");

// Whether an eye's pixels must be treated: a channel taken from it changes.
constexpr bool NeedsTreatment(int scheme, int treat, Src eye)
{
    // Grey rewrites all three colour bytes, so any channel taken from the eye is affected.
    if (treat == Treatment_Grey)
        return ByteSource(scheme, 0) == eye || ByteSource(scheme, 1) == eye || ByteSource(scheme, 2) == eye;
    // These two treatments rewrite only red (byte 2), so only an eye that supplies red needs them;
    // Treatment_None and unknown values change nothing.
    if (treat == Treatment_GreyRed || treat == Treatment_BlueGreenRed)
        return ByteSource(scheme, 2) == eye;
    return false;
}

// Byte masks over a block of Bytes bytes of Bpp-byte pixels: 0xFF where the
// byte is taken from that eye.
template <int Bytes> struct SelectMasks {
    BYTE left[Bytes];
    BYTE right[Bytes];
};

// Byte i belongs to channel i % Bpp because every block starts on a pixel boundary; e.g. for
// red/cyan at Bpp 3, byte 2 is 0xFF in left and bytes 0 and 1 are 0xFF in right. A Z byte is zero
// in both masks, so Select writes zero there.
template <int Scheme, int Bpp, int Bytes> constexpr SelectMasks<Bytes> MakeMasks()
{
    SelectMasks<Bytes> m{};
    for (int i = 0; i < Bytes; ++i) {
        const Src s = ByteSource(Scheme, i % Bpp);
        m.left[i] = s == L ? 0xFF : 0x00;
        m.right[i] = s == R ? 0xFF : 0x00;
    }
    return m;
}

template <int Scheme, int Bpp, int Bytes> struct Masks {
    // The masks are computed at compile time, once per scheme, depth and block size; the
    // out-of-class definition below gives storage for the references that bind to the member.
    static constexpr SelectMasks<Bytes> value = MakeMasks<Scheme, Bpp, Bytes>();
};
template <int Scheme, int Bpp, int Bytes> constexpr SelectMasks<Bytes> Masks<Scheme, Bpp, Bytes>::value;

// The reference: one pixel at a time.

inline unsigned Grey(unsigned b, unsigned g, unsigned r) { return (12 * b + 58 * g + 30 * r) / 100; }

// Only the first three bytes are read, so the fourth byte is never treated. The weights sum to
// 100, so results stay in 0..255 and the division truncates. For example, grey of b=100, g=200,
// r=50 is (1200+11600+1500)/100 = 143, and BlueGreenRed with b=10, g=250 gives red (300+17500)/100
// = 178.
template <int Treat> inline void Treated(const BYTE *p, unsigned &b, unsigned &g, unsigned &r)
{
    b = p[0];
    g = p[1];
    r = p[2];
    if (Treat == Treatment_Grey) {
        b = g = r = Grey(b, g, r);
    } else if (Treat == Treatment_GreyRed) {
        r = Grey(b, g, r);
    } else if (Treat == Treatment_BlueGreenRed) {
        r = (30 * b + 70 * g) / 100;
    }
}

// A Z channel gives 0 whatever the pixels hold.
template <Src S> inline unsigned Pick(unsigned l, unsigned r) { return S == L ? l : S == R ? r : 0u; }

// Also finishes the leftover pixels of each vector loop, so every variant ends with exactly these
// bytes; a count of 0 or less writes nothing.
template <int Scheme, int Treat, int Bpp>
void ScalarRow(BYTE *dst, const BYTE *left, const BYTE *right, LONG count)
{
    constexpr SchemeChannels c = ChannelsOf(Scheme);
    for (LONG i = 0; i < count; ++i) {
        unsigned lb, lg, lr, rb, rg, rr;
        Treated<Treat>(left, lb, lg, lr);
        Treated<Treat>(right, rb, rg, rr);
        dst[0] = static_cast<BYTE>(Pick<c.blue>(lb, rb));
        dst[1] = static_cast<BYTE>(Pick<c.green>(lg, rg));
        dst[2] = static_cast<BYTE>(Pick<c.red>(lr, rr));
        if (Bpp == 4)
            dst[3] = left[3];
        dst += Bpp;
        left += Bpp;
        right += Bpp;
    }
}

// SSE2: the x64 baseline.

inline __m128i Load(const BYTE *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void Store(BYTE *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
// A bitwise blend by the masks: a byte set in neither mask becomes zero.
inline __m128i Select(__m128i l, __m128i r, __m128i ml, __m128i mr)
{
    return _mm_or_si128(_mm_and_si128(l, ml), _mm_and_si128(r, mr));
}

// Channel selection alone, 16 pixels per pass.
template <int Scheme, int Bpp> void Sse2Select(BYTE *dst, const BYTE *left, const BYTE *right, LONG count)
{
    // Sixteen pixels make Bpp whole vectors (48 or 64 bytes), so the mask block repeats with a
    // pixel boundary at the start of every block.
    constexpr int kBlock = 16, kBytes = kBlock * Bpp;
    const SelectMasks<kBytes> &m = Masks<Scheme, Bpp, kBytes>::value;
    LONG i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        for (int v = 0; v < Bpp; ++v)
            Store(dst + 16 * v, Select(Load(left + 16 * v), Load(right + 16 * v), Load(m.left + 16 * v),
                                       Load(m.right + 16 * v)));
        dst += kBytes;
        left += kBytes;
        right += kBytes;
    }
    // This is reached only when neither eye needs treatment, so the untreated reference gives the
    // same bytes for the tail.
    ScalarRow<Scheme, Treatment_None, Bpp>(dst, left, right, count - i);
}

// x / 100 for 0 <= x <= 25500 in the low half of each 32-bit lane (the high
// half zero): (x * 41944) >> 22 is exact over that range.
inline __m128i Div100(__m128i x) { return _mm_srli_epi32(_mm_mulhi_epu16(x, _mm_set1_epi32(41944)), 6); }
// The constant sits in the low 16 bits of each 32-bit lane, so only the low half is multiplied and
// the zero high half stays zero, as Div100 requires; products up to 70 × 255 = 17850 fit in 16
// bits.
inline __m128i Mul(__m128i x, int k) { return _mm_mullo_epi16(x, _mm_set1_epi32(k)); }

// The treatment of four 4-byte pixels; the fourth byte is kept.
template <int Treat> inline __m128i Treat4(__m128i v)
{
    const __m128i ff = _mm_set1_epi32(0xFF);
    const __m128i redMask = _mm_set1_epi32(0x00FF0000);
    // Blue and green each sit alone in a 32-bit lane. Weighted sums of at most 100 × 255 = 25500
    // stay inside Div100's range; e.g. 14300 × 41944 >> 16 is 9152, and >> 6 gives 143.
    const __m128i b = _mm_and_si128(v, ff);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(v, 8), ff);
    if (Treat == Treatment_BlueGreenRed) {
        const __m128i red = Div100(_mm_add_epi16(Mul(b, 30), Mul(g, 70)));
        // andnot clears the old red byte before the new value is placed in bits 16 to 23; blue,
        // green and the fourth byte pass through unchanged.
        return _mm_or_si128(_mm_andnot_si128(redMask, v), _mm_slli_epi32(red, 16));
    }
    const __m128i r = _mm_and_si128(_mm_srli_epi32(v, 16), ff);
    const __m128i grey = Div100(_mm_add_epi16(_mm_add_epi16(Mul(b, 12), Mul(g, 58)), Mul(r, 30)));
    if (Treat == Treatment_GreyRed)
        return _mm_or_si128(_mm_andnot_si128(redMask, v), _mm_slli_epi32(grey, 16));
    // Grey is at most 255, so copying it into bytes 0, 1 and 2 cannot carry into a neighbouring
    // byte; the fourth byte is kept from v.
    const __m128i grey3 = _mm_or_si128(grey, _mm_or_si128(_mm_slli_epi32(grey, 8), _mm_slli_epi32(grey, 16)));
    return _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xFF000000u))), grey3);
}

template <int Scheme, int Treat> inline __m128i Mix4(__m128i l, __m128i r, __m128i ml, __m128i mr)
{
    // NeedsTreatment is a constant here, so an eye whose taken channels the treatment leaves alone
    // skips the work.
    if (NeedsTreatment(Scheme, Treat, L))
        l = Treat4<Treat>(l);
    if (NeedsTreatment(Scheme, Treat, R))
        r = Treat4<Treat>(r);
    return Select(l, r, ml, mr);
}

// A colour treatment on 4-byte pixels, 4 pixels per pass.
template <int Scheme, int Treat> void Sse2Row4(BYTE *dst, const BYTE *left, const BYTE *right, LONG count)
{
    // Four 4-byte pixels fill one vector, so a single 16-byte mask pair serves every pass.
    const SelectMasks<16> &m = Masks<Scheme, 4, 16>::value;
    const __m128i ml = Load(m.left), mr = Load(m.right);
    LONG i = 0;
    for (; i + 4 <= count; i += 4) {
        Store(dst, Mix4<Scheme, Treat>(Load(left), Load(right), ml, mr));
        dst += 16;
        left += 16;
        right += 16;
    }
    ScalarRow<Scheme, Treat, 4>(dst, left, right, count - i);
}

// SSSE3: 3-byte pixels are spread into 4-byte lanes, treated as above and
// packed back, 16 pixels per pass.

JOV_TARGET_SSSE3 __attribute__((always_inline)) inline void Expand3(const BYTE *p, __m128i out[4])
{
    // Each group of three source bytes goes into one 32-bit lane; a shuffle index of -128 has its
    // top bit set, so it writes zero to the fourth byte.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i a = Load(p), b = Load(p + 16), c = Load(p + 32);
    out[0] = _mm_shuffle_epi8(a, spread);
    // alignr shifts the 48-byte input so that pixels 4 to 7 start at byte 12, pixels 8 to 11 at
    // byte 24 and pixels 12 to 15 at byte 36; exactly 48 bytes are read.
    out[1] = _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread);
    out[2] = _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread);
    out[3] = _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread);
}

JOV_TARGET_SSSE3 __attribute__((always_inline)) inline void Pack3(BYTE *p, const __m128i in[4])
{
    // Drops each lane's fourth byte, leaving 12 pixel bytes at the bottom and zeros above them, so
    // the shifted ORs below join the four groups into three full 16-byte stores.
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    const __m128i q0 = _mm_shuffle_epi8(in[0], gather), q1 = _mm_shuffle_epi8(in[1], gather);
    const __m128i q2 = _mm_shuffle_epi8(in[2], gather), q3 = _mm_shuffle_epi8(in[3], gather);
    Store(p, _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    Store(p + 16, _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
    Store(p + 32, _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
}

// The weighted sums in two multiply-adds: bytes times signed byte weights
// into pairs of 16-bit sums, then the pairs added into each 32-bit lane.
template <int Treat> JOV_TARGET_SSSE3 inline __m128i Treat4Ssse3(__m128i v)
{
    // maddubs multiplies the unsigned pixel bytes by the constant's signed bytes and adds
    // neighbouring pairs; madd by ones then adds the two 16-bit sums of each lane. The result is
    // the weighted sum of the SSE2 path, without masking or shifting.
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i redMask = _mm_set1_epi32(0x00FF0000);
    if (Treat == Treatment_BlueGreenRed) {
        const __m128i red = Div100(_mm_madd_epi16(_mm_maddubs_epi16(v, _mm_set1_epi32(0x0000461E)), ones));
        return _mm_or_si128(_mm_andnot_si128(redMask, v), _mm_slli_epi32(red, 16));
    }
    const __m128i grey = Div100(_mm_madd_epi16(_mm_maddubs_epi16(v, _mm_set1_epi32(0x001E3A0C)), ones));
    if (Treat == Treatment_GreyRed)
        return _mm_or_si128(_mm_andnot_si128(redMask, v), _mm_slli_epi32(grey, 16));
    // The grey value sits in byte 0 of each lane; this shuffle copies it to bytes 0 to 2 and
    // zeroes byte 3, and the OR then restores byte 3 from v.
    const __m128i spread = _mm_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128);
    return _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xFF000000u))),
                        _mm_shuffle_epi8(grey, spread));
}

template <int Scheme, int Treat>
JOV_TARGET_SSSE3 inline __m128i Mix4Ssse3(__m128i l, __m128i r, __m128i ml, __m128i mr)
{
    if (NeedsTreatment(Scheme, Treat, L))
        l = Treat4Ssse3<Treat>(l);
    if (NeedsTreatment(Scheme, Treat, R))
        r = Treat4Ssse3<Treat>(r);
    return Select(l, r, ml, mr);
}

template <int Scheme, int Treat>
JOV_TARGET_SSSE3 void Ssse3Row3(BYTE *dst, const BYTE *left, const BYTE *right, LONG count)
{
    // Expanded pixels sit in 4-byte lanes, so the 4-byte masks apply. Their left fourth byte picks
    // up the zero that Expand3 wrote, and Pack3 drops that byte anyway.
    const SelectMasks<16> &m = Masks<Scheme, 4, 16>::value;
    const __m128i ml = Load(m.left), mr = Load(m.right);
    LONG i = 0;
    // Each pass consumes 16 pixels, which is 48 bytes per row; the rest go to the 3-byte
    // reference.
    for (; i + 16 <= count; i += 16) {
        __m128i l[4], r[4], o[4];
        Expand3(left, l);
        Expand3(right, r);
        for (int k = 0; k < 4; ++k)
            o[k] = Mix4Ssse3<Scheme, Treat>(l[k], r[k], ml, mr);
        Pack3(dst, o);
        dst += 48;
        left += 48;
        right += 48;
    }
    ScalarRow<Scheme, Treat, 3>(dst, left, right, count - i);
}

// AVX2: the same work on 32-byte vectors.

JOV_TARGET_AVX2 inline __m256i Load32(const BYTE *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
JOV_TARGET_AVX2 inline void Store32(BYTE *p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}
JOV_TARGET_AVX2 inline __m256i Select32(__m256i l, __m256i r, __m256i ml, __m256i mr)
{
    return _mm256_or_si256(_mm256_and_si256(l, ml), _mm256_and_si256(r, mr));
}

template <int Scheme, int Bpp>
JOV_TARGET_AVX2 void Avx2Select(BYTE *dst, const BYTE *left, const BYTE *right, LONG count)
{
    // Thirty-two pixels make Bpp 32-byte vectors, so the 32-byte masks line up with pixel
    // boundaries the same way.
    constexpr int kBlock = 32, kBytes = kBlock * Bpp;
    const SelectMasks<kBytes> &m = Masks<Scheme, Bpp, kBytes>::value;
    LONG i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        for (int v = 0; v < Bpp; ++v)
            Store32(dst + 32 * v, Select32(Load32(left + 32 * v), Load32(right + 32 * v),
                                           Load32(m.left + 32 * v), Load32(m.right + 32 * v)));
        dst += kBytes;
        left += kBytes;
        right += kBytes;
    }
    // The tail goes through the SSE2 loop, which takes any further 16-pixel block before the
    // reference.
    Sse2Select<Scheme, Bpp>(dst, left, right, count - i);
}

JOV_TARGET_AVX2 inline __m256i Div100x8(__m256i x)
{
    return _mm256_srli_epi32(_mm256_mulhi_epu16(x, _mm256_set1_epi32(41944)), 6);
}
JOV_TARGET_AVX2 inline __m256i Mul8(__m256i x, int k) { return _mm256_mullo_epi16(x, _mm256_set1_epi32(k)); }

// Treat4 on eight pixels; shifts and 16-bit multiplies act per lane, so the two 128-bit halves
// need no special handling.
template <int Treat> JOV_TARGET_AVX2 inline __m256i Treat8(__m256i v)
{
    const __m256i ff = _mm256_set1_epi32(0xFF);
    const __m256i redMask = _mm256_set1_epi32(0x00FF0000);
    const __m256i b = _mm256_and_si256(v, ff);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 8), ff);
    if (Treat == Treatment_BlueGreenRed) {
        const __m256i red = Div100x8(_mm256_add_epi16(Mul8(b, 30), Mul8(g, 70)));
        return _mm256_or_si256(_mm256_andnot_si256(redMask, v), _mm256_slli_epi32(red, 16));
    }
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(v, 16), ff);
    const __m256i grey = Div100x8(_mm256_add_epi16(_mm256_add_epi16(Mul8(b, 12), Mul8(g, 58)), Mul8(r, 30)));
    if (Treat == Treatment_GreyRed)
        return _mm256_or_si256(_mm256_andnot_si256(redMask, v), _mm256_slli_epi32(grey, 16));
    const __m256i grey3 =
        _mm256_or_si256(grey, _mm256_or_si256(_mm256_slli_epi32(grey, 8), _mm256_slli_epi32(grey, 16)));
    return _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi32(static_cast<int>(0xFF000000u))), grey3);
}

template <int Scheme, int Treat>
JOV_TARGET_AVX2 void Avx2Row4(BYTE *dst, const BYTE *left, const BYTE *right, LONG count)
{
    const SelectMasks<32> &m = Masks<Scheme, 4, 32>::value;
    const __m256i ml = Load32(m.left), mr = Load32(m.right);
    LONG i = 0;
    // Eight 4-byte pixels per pass; the remainder goes to Sse2Row4, which may still take four more
    // before falling back to the reference.
    for (; i + 8 <= count; i += 8) {
        __m256i l = Load32(left), r = Load32(right);
        if (NeedsTreatment(Scheme, Treat, L))
            l = Treat8<Treat>(l);
        if (NeedsTreatment(Scheme, Treat, R))
            r = Treat8<Treat>(r);
        Store32(dst, Select32(l, r, ml, mr));
        dst += 32;
        left += 32;
        right += 32;
    }
    Sse2Row4<Scheme, Treat>(dst, left, right, count - i);
}

// The SSSE3 treatment on eight 4-byte pixels.
template <int Treat> JOV_TARGET_AVX2 inline __m256i Treat8Madd(__m256i v)
{
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i redMask = _mm256_set1_epi32(0x00FF0000);
    if (Treat == Treatment_BlueGreenRed) {
        const __m256i red =
            Div100x8(_mm256_madd_epi16(_mm256_maddubs_epi16(v, _mm256_set1_epi32(0x0000461E)), ones));
        return _mm256_or_si256(_mm256_andnot_si256(redMask, v), _mm256_slli_epi32(red, 16));
    }
    const __m256i grey =
        Div100x8(_mm256_madd_epi16(_mm256_maddubs_epi16(v, _mm256_set1_epi32(0x001E3A0C)), ones));
    if (Treat == Treatment_GreyRed)
        return _mm256_or_si256(_mm256_andnot_si256(redMask, v), _mm256_slli_epi32(grey, 16));
    // AVX2 byte shuffles stay within each 128-bit half, so the pattern repeats the same indices
    // for both halves.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128, 0,
                                            0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128);
    return _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi32(static_cast<int>(0xFF000000u))),
                           _mm256_shuffle_epi8(grey, spread));
}

JOV_TARGET_AVX2 inline __m256i Join(__m128i lo, __m128i hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// 3-byte pixels with a treatment, 32 a pass: spread 16 at a time as for
// SSSE3, treated eight at a time.
template <int Scheme, int Treat>
JOV_TARGET_AVX2 void Avx2Row3(BYTE *dst, const BYTE *left, const BYTE *right, LONG count)
{
    // The 4-byte masks are used again, since the joined vectors hold expanded 4-byte lanes.
    const SelectMasks<32> &m = Masks<Scheme, 4, 32>::value;
    const __m256i ml = Load32(m.left), mr = Load32(m.right);
    LONG i = 0;
    // A pass reads 96 bytes per row through two Expand3 calls, which is 32 pixels; the tail runs
    // through Ssse3Row3.
    for (; i + 32 <= count; i += 32) {
        __m128i l[8], r[8], o[8];
        Expand3(left, l);
        Expand3(left + 48, l + 4);
        Expand3(right, r);
        Expand3(right + 48, r + 4);
        // Neighbouring groups of four pixels are joined so that each treatment and select covers
        // eight pixels; they are then split back into the order Pack3 expects.
        for (int k = 0; k < 8; k += 2) {
            __m256i lv = Join(l[k], l[k + 1]), rv = Join(r[k], r[k + 1]);
            if (NeedsTreatment(Scheme, Treat, L))
                lv = Treat8Madd<Treat>(lv);
            if (NeedsTreatment(Scheme, Treat, R))
                rv = Treat8Madd<Treat>(rv);
            const __m256i mixed = Select32(lv, rv, ml, mr);
            o[k] = _mm256_castsi256_si128(mixed);
            o[k + 1] = _mm256_extracti128_si256(mixed, 1);
        }
        Pack3(dst, o);
        Pack3(dst + 48, o + 4);
        dst += 96;
        left += 96;
        right += 96;
    }
    Ssse3Row3<Scheme, Treat>(dst, left, right, count - i);
}

template <int Scheme, int Treat> AnaglyphRowFn ForDepth(int bpp, KernelIsa isa)
{
    // Other depths have no kernel and give null.
    if (bpp != 3 && bpp != 4)
        return nullptr;
    const bool four = bpp == 4;
    if (isa == Isa_Scalar)
        return four ? ScalarRow<Scheme, Treat, 4> : ScalarRow<Scheme, Treat, 3>;
    // True when no treatment touches a taken channel, so masking alone is enough. For example,
    // Treatment_GreyRed with red/green takes red from the right eye, so this is false.
    constexpr bool plain = !NeedsTreatment(Scheme, Treat, L) && !NeedsTreatment(Scheme, Treat, R);
    if (plain) {
        if (isa >= Isa_AVX2)
            return four ? Avx2Select<Scheme, 4> : Avx2Select<Scheme, 3>;
        return four ? Sse2Select<Scheme, 4> : Sse2Select<Scheme, 3>;
    }
    // Treated 4-byte rows have no SSSE3 loop; SSE2 serves every set below AVX2.
    if (four)
        return isa >= Isa_AVX2 ? Avx2Row4<Scheme, Treat> : Sse2Row4<Scheme, Treat>;
    if (isa >= Isa_AVX2)
        return Avx2Row3<Scheme, Treat>;
    // Treated 3-byte rows need the SSSE3 shuffles, so without SSSE3 the reference is returned.
    return isa >= Isa_SSSE3 ? Ssse3Row3<Scheme, Treat> : ScalarRow<Scheme, Treat, 3>;
}

template <int Scheme> AnaglyphRowFn ForTreatment(int treatment, int bpp, KernelIsa isa)
{
    // Each case fixes the treatment as a template argument; any unknown value is treated as no
    // treatment.
    switch (treatment) {
    case Treatment_Grey:
        return ForDepth<Scheme, Treatment_Grey>(bpp, isa);
    case Treatment_GreyRed:
        return ForDepth<Scheme, Treatment_GreyRed>(bpp, isa);
    case Treatment_BlueGreenRed:
        return ForDepth<Scheme, Treatment_BlueGreenRed>(bpp, isa);
    default:
        return ForDepth<Scheme, Treatment_None>(bpp, isa);
    }
}

}  // namespace

AnaglyphRowFn GetAnaglyphRowKernelFor(int scheme, int treatment, int bytesPerPixel, KernelIsa isa)
{
    // When the processor lacks the requested set, the result is null before the scheme or depth is
    // even checked.
    if (!CpuSupports(isa))
        return nullptr;
    // The runtime scheme becomes a template argument here, so each scheme's masks and channel
    // choices are compile-time constants; an unknown scheme gives null.
    switch (scheme) {
    case Anaglyph_RedCyan:
        return ForTreatment<Anaglyph_RedCyan>(treatment, bytesPerPixel, isa);
    case Anaglyph_RedBlue:
        return ForTreatment<Anaglyph_RedBlue>(treatment, bytesPerPixel, isa);
    case Anaglyph_RedGreen:
        return ForTreatment<Anaglyph_RedGreen>(treatment, bytesPerPixel, isa);
    case Anaglyph_GreenPurple:
        return ForTreatment<Anaglyph_GreenPurple>(treatment, bytesPerPixel, isa);
    case Anaglyph_GreenBlue:
        return ForTreatment<Anaglyph_GreenBlue>(treatment, bytesPerPixel, isa);
    case Anaglyph_BlueYellow:
        return ForTreatment<Anaglyph_BlueYellow>(treatment, bytesPerPixel, isa);
    default:
        return nullptr;
    }
}

AnaglyphRowFn GetAnaglyphRowKernel(int scheme, int treatment, int bytesPerPixel)
{
    // BestKernelIsa's set is passed straight through, so the result is that set's kernel, or null
    // on the same terms.
    return GetAnaglyphRowKernelFor(scheme, treatment, bytesPerPixel, BestKernelIsa());
}
