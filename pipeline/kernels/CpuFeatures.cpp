#include "pipeline/kernels/CpuFeatures.h"
#include <cpuid.h>

namespace {

struct Features {
    bool ssse3 = false;
    bool avx2 = false;
    bool erms = false;
};

// The AVX registers are only usable when the system saves them on a thread
// switch (OSXSAVE set and XCR0 enabling the SSE and AVX state).
bool OsSavesAvxState(unsigned ecx1)
{
    if (!(ecx1 & bit_OSXSAVE) || !(ecx1 & bit_AVX))
        return false;
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6u) == 6u;
}

Features Detect()
{
    Features f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    f.ssse3 = (c & bit_SSSE3) != 0;
    const bool avxState = OsSavesAvxState(c);
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7)) {
        f.avx2 = avxState && (b7 & bit_AVX2) != 0;
        // Enhanced REP MOVSB/STOSB: leaf 7, EBX bit 9.
        f.erms = (b7 & (1u << 9)) != 0;
    }
    return f;
}

const Features &Cpu()
{
    static const Features f = Detect();
    return f;
}

}  // namespace

bool CpuSupports(KernelIsa isa)
{
    switch (isa) {
    case Isa_Scalar:
    case Isa_SSE2:
        return true;
    case Isa_SSSE3:
        return Cpu().ssse3;
    case Isa_AVX2:
        return Cpu().avx2 && Cpu().ssse3;
    }
    return false;
}

KernelIsa BestKernelIsa()
{
    if (CpuSupports(Isa_AVX2))
        return Isa_AVX2;
    if (CpuSupports(Isa_SSSE3))
        return Isa_SSSE3;
    return Isa_SSE2;
}

bool CpuHasFastStringCopy() { return Cpu().erms; }
