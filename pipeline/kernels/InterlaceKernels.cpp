#include "pipeline/kernels/InterlaceKernels.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace {

// The reference: one pixel at a time.
template <int Bpp> void ScalarRow(BYTE *dst, const BYTE *first, const BYTE *second, LONG count)
{
    for (LONG n = 0; n < count; ++n) {
        const size_t at = static_cast<size_t>(n) * Bpp;
        std::memcpy(dst + at, ((n & 1) ? second : first) + at, Bpp);
    }
}

// Byte masks over Bytes bytes of Bpp-byte pixels: 0xFF on the bytes of even
// pixels (taken from the first row).
template <int Bpp, int Bytes> struct EvenMasks {
    BYTE even[Bytes];
    constexpr EvenMasks() : even()
    {
        for (int i = 0; i < Bytes; ++i)
            even[i] = (i / Bpp) % 2 == 0 ? 0xFF : 0x00;
    }
};

template <int Bpp, int Bytes> struct Masks {
    static constexpr EvenMasks<Bpp, Bytes> value{};
};
template <int Bpp, int Bytes> constexpr EvenMasks<Bpp, Bytes> Masks<Bpp, Bytes>::value;

// SSE2: 16 pixels a pass (Bpp vectors, a whole number of pixel pairs each
// block), by byte masks.
template <int Bpp> void Sse2Row(BYTE *dst, const BYTE *first, const BYTE *second, LONG count)
{
    constexpr int kBlock = 16, kBytes = kBlock * Bpp;
    const EvenMasks<Bpp, kBytes> &m = Masks<Bpp, kBytes>::value;
    __m128i mask[Bpp];
    for (int v = 0; v < Bpp; ++v)
        mask[v] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m.even + 16 * v));
    LONG n = 0;
    for (; n + kBlock <= count; n += kBlock) {
        for (int v = 0; v < Bpp; ++v) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + 16 * v));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(second + 16 * v));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16 * v),
                             _mm_or_si128(_mm_and_si128(mask[v], a), _mm_andnot_si128(mask[v], b)));
        }
        dst += kBytes;
        first += kBytes;
        second += kBytes;
    }
    // The block is a whole number of pixel pairs: the rest starts on an even pixel.
    ScalarRow<Bpp>(dst, first, second, count - n);
}

// One AVX2 block of 32 pixels: even pixels from a, odd ones from b; whole 16-
// and 32-bit pixels by an immediate blend, 3-byte ones by byte masks. Stream:
// the stores bypass the cache (dst 32-byte aligned).
template <int Bpp, bool Stream>
__attribute__((target("avx2"))) inline void Avx2Block(BYTE *dst, const BYTE *a, const BYTE *b)
{
    for (int v = 0; v < Bpp; ++v) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + 32 * v));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + 32 * v));
        __m256i out;
        if constexpr (Bpp == 4) {
            out = _mm256_blend_epi32(x, y, 0xAA);
        } else if constexpr (Bpp == 2) {
            out = _mm256_blend_epi16(x, y, 0xAA);
        } else {
            const BYTE *even = Masks<Bpp, 32 * Bpp>::value.even + 32 * v;
            out = _mm256_blendv_epi8(y, x, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(even)));
        }
        if constexpr (Stream)
            _mm256_stream_si256(reinterpret_cast<__m256i *>(dst + 32 * v), out);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32 * v), out);
    }
}

// Whole blocks of a row starting on an even pixel, the rest by SSE2.
template <int Bpp, bool Stream>
__attribute__((target("avx2"))) void Avx2Blocks(BYTE *dst, const BYTE *a, const BYTE *b, LONG count)
{
    constexpr int kBlock = 32, kBytes = kBlock * Bpp;
    LONG n = 0;
    for (; n + kBlock <= count; n += kBlock) {
        Avx2Block<Bpp, Stream>(dst, a, b);
        dst += kBytes;
        a += kBytes;
        b += kBytes;
    }
    Sse2Row<Bpp>(dst, a, b, count - n);
}

// AVX2: 32 pixels a pass (Avx2Block). Stream: the stores bypass the cache, from the
// first pixel where the destination is 32-byte aligned on (the pixels before
// it by the plain kernel; the caller fences).
template <int Bpp, bool Stream = false>
__attribute__((target("avx2"))) void Avx2Row(BYTE *dst, const BYTE *first, const BYTE *second, LONG count)
{
    if (Stream) {
        LONG head = 0;
        while (head < count && head < 32 && (reinterpret_cast<uintptr_t>(dst + head * Bpp) & 31) != 0)
            ++head;
        if (head == 32 || head >= count) {
            Avx2Row<Bpp>(dst, first, second, count);
            return;
        }
        ScalarRow<Bpp>(dst, first, second, head);
        // The rest starts on pixel head: on an odd one the rows swap roles.
        const size_t at = static_cast<size_t>(head) * Bpp;
        BYTE *d = dst + at;
        const BYTE *a = ((head & 1) ? second : first) + at, *b = ((head & 1) ? first : second) + at;
        Avx2Blocks<Bpp, true>(d, a, b, count - head);
        return;
    }
    Avx2Blocks<Bpp, false>(dst, first, second, count);
}

template <int Bpp> InterleaveRowFn ForIsa(KernelIsa isa)
{
    if (isa == Isa_Scalar)
        return ScalarRow<Bpp>;
    return isa >= Isa_AVX2 ? Avx2Row<Bpp> : Sse2Row<Bpp>;
}

}  // namespace

InterleaveRowFn GetInterleaveRowKernelFor(int bytesPerPixel, KernelIsa isa)
{
    if (!CpuSupports(isa))
        return nullptr;
    switch (bytesPerPixel) {
    case 2:
        return ForIsa<2>(isa);
    case 3:
        return ForIsa<3>(isa);
    case 4:
        return ForIsa<4>(isa);
    default:
        return nullptr;
    }
}

InterleaveRowFn GetStreamingInterleaveRowKernel(int bytesPerPixel)
{
    if (BestKernelIsa() < Isa_AVX2)
        return GetInterleaveRowKernel(bytesPerPixel);
    switch (bytesPerPixel) {
    case 2:
        return Avx2Row<2, true>;
    case 3:
        return Avx2Row<3, true>;
    case 4:
        return Avx2Row<4, true>;
    default:
        return nullptr;
    }
}

InterleaveRowFn GetInterleaveRowKernel(int bytesPerPixel)
{
    return GetInterleaveRowKernelFor(bytesPerPixel, BestKernelIsa());
}

namespace {

template <bool Stream>
void CopyRowAheadWith(BYTE *dst, const BYTE *src, size_t bytes, const BYTE *next, size_t nextBytes)
{
    size_t i = 0;
    if (Stream) {
        // Streaming stores go to aligned addresses.
        i = std::min(bytes, (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15);
        std::memcpy(dst, src, i);
    }
    const uintptr_t lineMask = ~static_cast<uintptr_t>(63);
    uintptr_t ask = next ? reinterpret_cast<uintptr_t>(next) & lineMask : 0;
    const uintptr_t askEnd = next ? reinterpret_cast<uintptr_t>(next) + nextBytes : 0;
    // One line of the next piece asked for per line copied: pieces of one
    // length are asked for as fast as they are copied.
    for (; i + 64 <= bytes; i += 64) {
        if (ask < askEnd) {
            _mm_prefetch(reinterpret_cast<const char *>(ask), _MM_HINT_T0);
            ask += 64;
        }
        __m128i v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 16 * k));
        for (int k = 0; k < 4; ++k) {
            __m128i *d = reinterpret_cast<__m128i *>(dst + i + 16 * k);
            if (Stream)
                _mm_stream_si128(d, v[k]);
            else
                _mm_storeu_si128(d, v[k]);
        }
    }
    std::memcpy(dst + i, src + i, bytes - i);
    for (; ask < askEnd; ask += 64)
        _mm_prefetch(reinterpret_cast<const char *>(ask), _MM_HINT_T0);
}

}  // namespace

void CopyRowAheadBy(bool stringCopy, BYTE *dst, const BYTE *src, size_t bytes, const BYTE *next, size_t nextBytes,
                    bool streaming)
{
    if (stringCopy) {
        __asm__ volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(bytes)::"memory");
        return;
    }
    if (streaming)
        CopyRowAheadWith<true>(dst, src, bytes, next, nextBytes);
    else
        CopyRowAheadWith<false>(dst, src, bytes, next, nextBytes);
}

void CopyRowAhead(BYTE *dst, const BYTE *src, size_t bytes, const BYTE *next, size_t nextBytes, bool streaming)
{
    // Chosen once: the processor does not change.
    static const bool stringCopy = CpuHasFastStringCopy();
    CopyRowAheadBy(stringCopy, dst, src, bytes, next, nextBytes, streaming);
}
