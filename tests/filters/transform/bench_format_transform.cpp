// Per-frame cost of the stereo format transform at 1920 x 1080 per eye: a
// source pushing frames as fast as it can, the transform, and a sink that only
// counts. Every input layout into side by side, a side-by-side pair into every
// output mode, frame-sequential input and a single view made into a
// pseudo-stereo pair; the source and sink alone are timed first for each
// input size, so the transform's own share is the difference. Pinned to one
// core by the caller (taskset) or not at all. A program to run by hand under
// Wine; it measures, it does not judge.
#include "filters/transform/OrvFormatTransformBaseFilter.h"
#include "pipeline/StereoFormats.h"
#include "../olesource/PixelSink.h"
#include "PatternSource.h"
#include <cstdio>

namespace {

constexpr int kOutputFrames = 40;

// A negative layout leaves the transform out: the cost of the source and sink
// alone. Below 0: the conversion is not offered.
double MsPerFrame(int layout, int mode, LONG w, LONG h, WORD bits, int frames, size_t expected)
{
    auto *transform = new COrvFormatTransformBaseFilter();
    transform->NonDelegatingAddRef();
    const bool direct = layout < 0;
    if (!direct && FAILED(transform->SetFormat(layout, mode, 0.0, 0.0, 0.0))) {
        transform->NonDelegatingRelease();
        return -1.0;
    }
    auto *source = new CPatternSource(
        w, h, bits, frames,
        [w](LONG x, LONG, int n) -> DWORD { return (x < w / 2) ^ (n & 1) ? 0xC83232 : 0x3232C8; }, 4);
    source->AddRef();
    auto *sink = new CPixelSink();
    sink->AddRef();
    sink->SetCountOnly(true);
    double ms = -1.0;
    {
        CTestGraph graph;
        bool built = SUCCEEDED(graph.Add(source, L"source")) && SUCCEEDED(graph.Add(sink, L"sink"));
        if (built && direct)
            built = SUCCEEDED(graph.ConnectChain(source, sink));
        else if (built)
            built = SUCCEEDED(graph.Add(transform, L"transform")) &&
                    SUCCEEDED(graph.ConnectChain(source, transform)) &&
                    SUCCEEDED(graph.ConnectChain(transform, sink));
        if (built)
            ms = graph.MsPerFrame(sink, expected);
    }
    sink->Release();
    source->Release();
    transform->NonDelegatingRelease();
    return ms;
}

// The input frame of each layout for 1920 x 1080 per eye.
struct LayoutInput {
    int layout;
    const char *name;
    LONG w, h;
};
constexpr LayoutInput kLayouts[] = {
    {StereoLayout_HLR, "HLR", 3840, 1080},
    {StereoLayout_HRL, "HRL", 3840, 1080},
    {StereoLayout_HHalfLR, "HHalfLR", 1920, 1080},
    {StereoLayout_HHalfRL, "HHalfRL", 1920, 1080},
    {StereoLayout_VLR, "VLR", 1920, 2160},
    {StereoLayout_VRL, "VRL", 1920, 2160},
    {StereoLayout_VHalfLR, "VHalfLR", 1920, 1080},
    {StereoLayout_VHalfRL, "VHalfRL", 1920, 1080},
    {StereoLayout_Interlaced, "Interlaced", 1920, 2160},
    {StereoLayout_TriDefBB, "TriDefBB", 3840, 1080},
    {StereoLayout_MonoLeft, "MonoLeft (pseudo-stereo)", 1920, 1080},
};

struct OutputMode {
    int mode;
    const char *name;
};
constexpr OutputMode kModes[] = {
    {StereoOutput_RowInterlaced, "RowInterlaced"},
    {StereoOutput_ColumnInterlaced, "ColumnInterlaced"},
    {StereoOutput_MonoLeft, "MonoLeft"},
    {StereoOutput_MonoRight, "MonoRight"},
    {StereoOutput_QuadBufferedStereo, "QuadBufferedStereo"},
    {StereoOutput_HRL, "HRL"},
    {StereoOutput_HHalfRL, "HHalfRL"},
    {StereoOutput_VRL, "VRL"},
    {StereoOutput_VHalfRL, "VHalfRL"},
    {StereoOutput_FullScreenTopBottom, "FullScreenTopBottom"},
    {StereoOutput_FullScreenSideBySide, "FullScreenSideBySide"},
    {StereoOutput_AnaglyphRedCyan, "AnaglyphRedCyan"},
    {StereoOutput_AnaglyphRedBlue, "AnaglyphRedBlue"},
    {StereoOutput_AnaglyphRedGreen, "AnaglyphRedGreen"},
    {StereoOutput_AnaglyphGreenBlue, "AnaglyphGreenBlue"},
    {StereoOutput_AnaglyphGreenPurple, "AnaglyphGreenPurple"},
    {StereoOutput_AnaglyphBlueYellow, "AnaglyphBlueYellow"},
    {StereoOutput_SoftwarePageFlipping, "SoftwarePageFlipping"},
    {StereoOutput_Multi9ViewTo3View, "Multi9ViewTo3View"},
    {StereoOutput_IWearVR920, "IWearVR920"},
    {StereoOutput_VLR, "VLR"},
    {StereoOutput_HLR, "HLR"},
    {StereoOutput_HHalfLR, "HHalfLR"},
    {StereoOutput_VHalfLR, "VHalfLR"},
    {StereoOutput_Z800, "Z800"},
    {StereoOutput_FullScreen3DTVSideBySide, "FullScreen3DTVSideBySide"},
    {StereoOutput_MonoLeftHalfWidth, "MonoLeftHalfWidth"},
    {StereoOutput_MonoRightHalfWidth, "MonoRightHalfWidth"},
};

void PrintCase(const char *what, double ms, double baseline)
{
    if (ms < 0)
        printf("%-58s not offered\n", what);
    else
        printf("%-58s %8.2f ms/frame  (transform %6.2f)\n", what, ms, ms - baseline);
}

}  // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    printf("1920x1080 per eye, RGB32 unless named, %d output frames a case\n", kOutputFrames);
    double baseline[3] = {};
    const struct {
        LONG w, h;
    } sizes[3] = {{3840, 1080}, {1920, 1080}, {1920, 2160}};
    for (int i = 0; i < 3; ++i) {
        baseline[i] = MsPerFrame(-1, 0, sizes[i].w, sizes[i].h, 32, kOutputFrames, kOutputFrames);
        char what[80];
        snprintf(what, sizeof what, "source and sink alone, %ldx%ld", sizes[i].w, sizes[i].h);
        PrintCase(what, baseline[i], 0.0);
    }
    auto baselineOf = [&](LONG w, LONG h) {
        return w == 3840 ? baseline[0] : h == 2160 ? baseline[2] : baseline[1];
    };
    for (const LayoutInput &in : kLayouts) {
        char what[80];
        snprintf(what, sizeof what, "%s %ldx%ld -> HLR", in.name, in.w, in.h);
        PrintCase(what, MsPerFrame(in.layout, StereoOutput_HLR, in.w, in.h, 32, kOutputFrames, kOutputFrames),
                  baselineOf(in.w, in.h));
    }
    PrintCase("FrameSequential 1920x1080 -> HHalfLR",
              MsPerFrame(StereoLayout_FrameSequential, StereoOutput_HHalfLR, 1920, 1080, 32,
                         2 * kOutputFrames, kOutputFrames),
              2 * baseline[1]);
    PrintCase("FrameSequential 1920x1080 -> HLR",
              MsPerFrame(StereoLayout_FrameSequential, StereoOutput_HLR, 1920, 1080, 32, 2 * kOutputFrames,
                         kOutputFrames),
              2 * baseline[1]);
    for (const OutputMode &out : kModes) {
        char what[80];
        snprintf(what, sizeof what, "HLR 3840x1080 -> %s", out.name);
        PrintCase(what, MsPerFrame(StereoLayout_HLR, out.mode, 3840, 1080, 32, kOutputFrames, kOutputFrames),
                  baseline[0]);
    }
    const double base24 = MsPerFrame(-1, 0, 3840, 1080, 24, kOutputFrames, kOutputFrames);
    PrintCase("source and sink alone, 3840x1080 RGB24", base24, 0.0);
    for (int mode : {StereoOutput_HHalfLR, StereoOutput_AnaglyphRedCyan, StereoOutput_RowInterlaced,
                     StereoOutput_ColumnInterlaced}) {
        char what[80];
        snprintf(what, sizeof what, "HLR 3840x1080 RGB24 -> %s",
                 mode == StereoOutput_HHalfLR           ? "HHalfLR"
                 : mode == StereoOutput_AnaglyphRedCyan ? "AnaglyphRedCyan"
                 : mode == StereoOutput_RowInterlaced   ? "RowInterlaced"
                                                        : "ColumnInterlaced");
        PrintCase(what, MsPerFrame(StereoLayout_HLR, mode, 3840, 1080, 24, kOutputFrames, kOutputFrames),
                  base24);
    }
    CoUninitialize();
    return 0;
}
