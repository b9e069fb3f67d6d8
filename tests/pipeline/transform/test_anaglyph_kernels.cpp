// Every vector variant of the anaglyph row kernels against the plain C++
// reference, byte for byte: all schemes, treatments and depths, widths that
// leave every possible tail, rows that start at odd addresses, and guard
// bytes after the row to catch a write past its end.
#include "pipeline/kernels/AnaglyphKernels.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// Every output byte outside the row starts as this value, so a kernel that writes before the row's
// start or past its end leaves a byte that is no longer the guard.
constexpr BYTE kGuard = 0xA5;

// Gives n bytes from a seeded linear congruential sequence, so each call with the same seed
// repeats its bytes exactly.
std::vector<BYTE> Noise(size_t n, unsigned seed)
{
    std::vector<BYTE> v(n);
    // The seed is mixed into the starting state so nearby seeds begin far apart; a seed of 0
    // starts the state at 12345.
    unsigned x = seed * 2654435761u + 12345u;
    for (BYTE &b : v) {
        x = x * 1664525u + 1013904223u;
        // Only the top byte of the state is kept.
        b = static_cast<BYTE>(x >> 24);
    }
    // The extremes of every channel, where a wrong division shows first.
    for (size_t i = 0; i < n && i < 48; ++i)
        v[i] = (i / 3) % 2 ? 0xFF : 0x00;
    // For 3-byte pixels the first 16 pixels alternate black and white; for 4-byte pixels the 0x00
    // and 0xFF triples fall across pixel edges instead.
    return v;
}

TEST(AnaglyphKernelVariants, EveryVariantGivesTheReferenceBytes)
{
    const KernelIsa isas[] = {Isa_SSE2, Isa_SSSE3, Isa_AVX2};
    // Counts one per scheme, treatment and depth for each supported instruction set, so 60 per
    // set; a processor with none of them fails the test below.
    int checked = 0;
    for (KernelIsa isa : isas) {
        if (!CpuSupports(isa)) {
            printf("instruction set %d not on this processor: its variants are not checked\n", isa);
            continue;
        }
        for (int scheme = 1; scheme <= 6; ++scheme)
            for (int treatment = 0; treatment <= 4; ++treatment)  // 4: an unknown value, no treatment
                for (int bpp : {3, 4}) {
                    // The scalar kernel is the reference the vector kernel must equal.
                    const AnaglyphRowFn ref = GetAnaglyphRowKernelFor(scheme, treatment, bpp, Isa_Scalar);
                    const AnaglyphRowFn fast = GetAnaglyphRowKernelFor(scheme, treatment, bpp, isa);
                    ASSERT_TRUE(ref && fast);
                    // Counts sit just below, on and just above multiples of 16 and 32 pixels, so
                    // every vector tail is hit; 0 must write nothing at all.
                    for (LONG count : {0L, 1L, 3L, 5L, 15L, 16L, 17L, 31L, 33L, 47L, 63L, 65L, 97L, 1921L}) {
                        // The offset moves both inputs and the output off their allocation's
                        // start, so the vector loads and stores run unaligned.
                        for (size_t offset : {0u, 1u, 3u}) {
                            SCOPED_TRACE(testing::Message() << "isa " << isa << " scheme " << scheme
                                                            << " treatment " << treatment << " bpp " << bpp
                                                            << " count " << count << " offset " << offset);
                            const size_t bytes = static_cast<size_t>(count) * bpp;
                            // The two eyes get different seeds, for example scheme 1, treatment 0
                            // and count 16 give 23 for the left and 17 for the right.
                            const std::vector<BYTE> left = Noise(bytes + offset, scheme * 7 + count);
                            const std::vector<BYTE> right = Noise(bytes + offset, treatment * 11 + count + 1);
                            // The reference output has no offset; the tested output has offset
                            // leading guard bytes and 64 trailing ones.
                            std::vector<BYTE> want(bytes + 64, kGuard), got(bytes + offset + 64, kGuard);
                            ref(want.data(), left.data() + offset, right.data() + offset, count);
                            fast(got.data() + offset, left.data() + offset, right.data() + offset, count);
                            // Only the row's bytes are compared with the reference; the two loops
                            // below check the guard bytes on either side.
                            ASSERT_TRUE(std::equal(want.begin(), want.begin() + bytes, got.begin() + offset));
                            for (size_t i = 0; i < offset; ++i)
                                ASSERT_EQ(kGuard, got[i]);
                            for (size_t i = offset + bytes; i < got.size(); ++i)
                                ASSERT_EQ(kGuard, got[i]) << "written past the row at " << i - offset - bytes;
                        }
                    }
                    ++checked;
                }
    }
    EXPECT_GT(checked, 0);
}

TEST(AnaglyphKernelVariants, KnownPixelsAndRefusals)
{
    // Left (B, G, R) = (10, 20, 30), right (40, 50, 60).
    const BYTE left[4] = {10, 20, 30, 99}, right[4] = {40, 50, 60, 77};
    struct Case {
        int scheme, treatment;
        BYTE b, g, r;
    } cases[] = {
        {Anaglyph_RedCyan, Treatment_None, 40, 50, 30},
        {Anaglyph_RedGreen, Treatment_None, 0, 20, 60},
        // Grey of the left pixel: (120 + 1160 + 900) / 100 = 21.
        {Anaglyph_RedCyan, Treatment_Grey, 51, 51, 21},
        // Red from 30 % blue and 70 % green: (300 + 1400) / 100 = 17.
        {Anaglyph_RedCyan, Treatment_BlueGreenRed, 40, 50, 17},
    };
    for (const Case &c : cases) {
        for (KernelIsa isa : {Isa_Scalar, Isa_SSE2, Isa_SSSE3, Isa_AVX2}) {
            const AnaglyphRowFn fn = GetAnaglyphRowKernelFor(c.scheme, c.treatment, 4, isa);
            // An instruction set the processor lacks must give a null kernel, not one that would
            // fault when called.
            if (!CpuSupports(isa)) {
                EXPECT_EQ(nullptr, fn);
                continue;
            }
            BYTE out[4] = {};
            // A count of one pixel runs only the kernels' tail path.
            fn(out, left, right, 1);
            EXPECT_EQ(c.b, out[0]) << c.scheme << "/" << c.treatment << " isa " << isa;
            EXPECT_EQ(c.g, out[1]) << c.scheme << "/" << c.treatment << " isa " << isa;
            EXPECT_EQ(c.r, out[2]) << c.scheme << "/" << c.treatment << " isa " << isa;
            EXPECT_EQ(99, out[3]);  // the fourth byte is the left pixel's
        }
    }
    // Scheme 0 and scheme 7 lie outside 1 to 6, and a depth of 2 bytes is refused; treatment 3 at
    // 3 bytes is accepted.
    EXPECT_EQ(nullptr, GetAnaglyphRowKernel(0, 0, 4));
    EXPECT_EQ(nullptr, GetAnaglyphRowKernel(7, 0, 4));
    EXPECT_EQ(nullptr, GetAnaglyphRowKernel(1, 0, 2));
    EXPECT_NE(nullptr, GetAnaglyphRowKernel(1, 3, 3));
}

}  // namespace
