// Which instruction sets the processor running this program offers, asked
// once through cpuid. SSE2 is part of every x64 processor and is used
// directly; the newer sets are only used when this says so, never assumed
// when building.
#pragma once

enum KernelIsa : int {
    Isa_Scalar = 0,  // plain C++, the reference every other variant is checked against
    Isa_SSE2 = 1,
    Isa_SSSE3 = 2,
    Isa_AVX2 = 3,
};

// True when this processor (and, for AVX2, the operating system's register
// saving) supports the set.
bool CpuSupports(KernelIsa isa);

// The newest set CpuSupports answers true for.
KernelIsa BestKernelIsa();

// True when the processor copies with `rep movsb` at full speed (the enhanced
// string move flag), so a copy of a few kilobytes needs no loop of our own.
bool CpuHasFastStringCopy();
