// Per-frame cost of the stereo format transform at 1920 x 1080 per eye: a
// source pushing frames as fast as it can, the transform, and a sink that only
// counts. A program to run by hand under Wine; it measures, it does not judge.
#include "filters/transform/OrvFormatTransformBaseFilter.h"
#include "pipeline/StereoFormats.h"
#include "../olesource/PixelSink.h"
#include "PatternSource.h"
#include <cstdio>

namespace {

// A negative layout leaves the transform out: the cost of the source and sink alone.
double MsPerFrame(int layout, int mode, LONG w, LONG h, WORD bits, int frames, size_t expected)
{
    auto *transform = new COrvFormatTransformBaseFilter();
    transform->NonDelegatingAddRef();
    transform->SetFormat(layout, mode, 0.0, 0.0, 0.0);
    auto *source = new CPatternSource(
        w, h, bits, frames, [w](LONG x, LONG, int n) -> DWORD { return (x < w / 2) ^ (n & 1) ? 0xC83232 : 0x3232C8; },
        4);
    source->AddRef();
    auto *sink = new CPixelSink();
    sink->AddRef();
    sink->SetCountOnly(true);
    double ms = -1.0;
    {
        CTestGraph graph;
        const bool direct = layout < 0;
        bool built = SUCCEEDED(graph.Add(source, L"source")) && SUCCEEDED(graph.Add(sink, L"sink"));
        if (built && direct)
            built = SUCCEEDED(graph.ConnectChain(source, sink));
        else if (built)
            built = SUCCEEDED(graph.Add(transform, L"transform")) && SUCCEEDED(graph.ConnectChain(source, transform)) &&
                    SUCCEEDED(graph.ConnectChain(transform, sink));
        if (built) {
            ms = graph.MsPerFrame(sink, expected);
        }
    }
    sink->Release();
    source->Release();
    transform->NonDelegatingRelease();
    return ms;
}

}  // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    struct Case {
        const char *what;
        int layout, mode;
        LONG w, h;
        WORD bits;
        int frames;
        size_t expected;
    } cases[] = {
        {"source and sink alone, 3840x1080 RGB32", -1, 0, 3840, 1080, 32, 60, 60},
        {"HLR 3840x1080 RGB32 -> HLR", StereoLayout_HLR, StereoOutput_HLR, 3840, 1080, 32, 60, 60},
        {"HLR 3840x1080 RGB24 -> HHalfLR", StereoLayout_HLR, StereoOutput_HHalfLR, 3840, 1080, 24, 60, 60},
        {"HLR 3840x1080 RGB32 -> red-cyan", StereoLayout_HLR, StereoOutput_AnaglyphRedCyan, 3840, 1080, 32, 60, 60},
        {"frame-sequential 1920x1080 RGB32 -> HHalfLR", StereoLayout_FrameSequential, StereoOutput_HHalfLR, 1920,
         1080, 32, 120, 60},
        {"MonoLeft 1920x1080 RGB32 -> HLR (pseudo-stereo)", StereoLayout_MonoLeft, StereoOutput_HLR, 1920, 1080, 32,
         60, 60},
    };
    for (const Case &c : cases)
        printf("%-50s %8.2f ms/frame\n", c.what, MsPerFrame(c.layout, c.mode, c.w, c.h, c.bits, c.frames, c.expected));
    CoUninitialize();
    return 0;
}
