// Times the per-frame work of the stereo pipeline at 1920 x 1080 per eye on
// one core, against memcpy as the physical reference, each stage both hot
// (the same frames every time, in the cache) and cold (a new frame from
// memory every time: the frames rotate through more memory than the cache
// holds), several runs each with the fastest, median and slowest run:
//   memcpy       one 1920 x 1080 frame copied (2 x its bytes read and written);
//                measured again right before each stage for its ratio
//   anaglyph     a side-by-side pair rendered into a one-eye frame through the
//                renderer as the format transform uses it (3 frame sizes read
//                and written); red-cyan in RGB24 and RGB32, then the other
//                colour pairs and treatments in RGB24
//   interlace    rows and columns alternating from the two eyes (the rows or
//                columns used are read, the frame written: 2 frame sizes)
//   warp         both eyes through the alignment tables (rotation + barrel)
//   scaling      a pair of W x H per eye squeezed into a W x H frame (half
//                width each), at three sizes: nanoseconds per output pixel,
//                beside a memcpy of the input's bytes at the same size
// Stages compared with ffmpeg's stereo3d filter print ffmpeg's per-frame
// time and the ratio when tests/bench/stereo3d_compare.sh passes it in
// (JOV_FFMPEG_<NAME>_MS, its median; Wine cannot time a Linux ffmpeg from
// inside). Usage: pipeline_bench [seconds per run] [runs]
#include "pipeline/BaseAnaglypRenderer.h"
#include "pipeline/ImageTransform.h"
#include "pipeline/InterlacedRenderers.h"
#include "pipeline/LayoutRenderers.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include "pipeline/kernels/AnaglyphKernels.h"
#include "pipeline/kernels/TransformKernels.h"
#include "FakeMediaSample.h"
#include "TestVideoTypes.h"
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr LONG kEyeWidth = 1920, kHeight = 1080;
// Cold frames rotate through more than the largest cache of this machine's
// kind (hundreds of megabytes of last-level cache on some servers).
constexpr size_t kColdBytes = 640u << 20;

double g_seconds = 0.3;
int g_runs = 5;

double Now()
{
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

struct Timing {
    double minMs, medianMs, maxMs;
};

// Milliseconds per frame over several runs; frame(i) does frame number i.
Timing Measure(const std::function<void(int)> &frame)
{
    int n = 0;
    frame(n++);  // pages touched, code warm
    std::vector<double> ms;
    for (int r = 0; r < g_runs; ++r) {
        int frames = 0;
        const double start = Now();
        double elapsed = 0;
        do {
            frame(n++);
            ++frames;
            elapsed = Now() - start;
        } while (elapsed < g_seconds || frames < 3);
        ms.push_back(elapsed * 1e3 / frames);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back()};
}

// A set of buffers of one size: one for hot runs, many for cold ones.
struct Buffers {
    std::vector<std::vector<BYTE>> hot, cold;
    Buffers(size_t bytes, size_t coldCount)
    {
        hot.emplace_back(bytes);
        cold.resize(coldCount);
        for (auto &b : cold)
            b.assign(bytes, 0);
        int v = 1;
        for (auto *set : {&hot, &cold})
            for (auto &b : *set)
                memset(b.data(), v++ & 0xFF, b.size());
    }
    BYTE *Get(bool isCold, int i) { return isCold ? cold[i % cold.size()].data() : hot[0].data(); }
};

size_t ColdCount(size_t bytesPerFrame) { return std::max<size_t>(4, kColdBytes / bytesPerFrame + 1); }

void PrintHeader()
{
    printf("%-34s %-5s %9s %9s %9s  %s\n", "stage", "temp", "min ms", "median", "max ms", "ratio (median)");
}

void PrintRow(const char *stage, bool cold, const Timing &t, const char *ratio)
{
    printf("%-34s %-5s %9.3f %9.3f %9.3f  %s\n", stage, cold ? "cold" : "hot", t.minMs, t.medianMs, t.maxMs,
           ratio);
}

// ffmpeg's per-frame milliseconds for a stage, from the environment; 0 when absent.
double FfmpegMs(const char *name)
{
    if (!name)
        return 0.0;
    char var[64];
    snprintf(var, sizeof var, "JOV_FFMPEG_%s_MS", name);
    const char *v = getenv(var);
    return v ? atof(v) : 0.0;
}

// memcpy of one 1920 x 1080 frame of a depth, hot or cold.
Timing MemcpyTiming(int bpp, bool cold)
{
    const size_t bytes = static_cast<size_t>(kEyeWidth) * kHeight * bpp;
    static std::unique_ptr<Buffers> src[5], dst[5];
    if (!src[bpp]) {
        src[bpp] = std::make_unique<Buffers>(bytes, ColdCount(2 * bytes));
        dst[bpp] = std::make_unique<Buffers>(bytes, ColdCount(2 * bytes));
    }
    return Measure([&](int i) { memcpy(dst[bpp]->Get(cold, i), src[bpp]->Get(cold, i), bytes); });
}

void MeasureMemcpy(int bpp)
{
    const size_t bytes = static_cast<size_t>(kEyeWidth) * kHeight * bpp;
    for (bool cold : {false, true}) {
        const Timing t = MemcpyTiming(bpp, cold);
        char ratio[96];
        snprintf(ratio, sizeof ratio, "%.2f GB/s read+written", 2 * bytes / t.medianMs / 1e6);
        char stage[64];
        snprintf(stage, sizeof stage, "memcpy %ldx%ld x%d B", kEyeWidth, kHeight, bpp);
        PrintRow(stage, cold, t, ratio);
    }
}

// A side-by-side RGB pair rendered into a one-eye frame by a renderer with the
// per-pixel composition, hot and cold. trafficFrames: frame sizes read and
// written, for the ratio to memcpy's bytes per second.
void RenderStage(const char *stage, CBaseStereoSampleRenderer &r, int bpp, double trafficFrames,
                 const char *ffmpeg, LONG inHeight = kHeight)
{
    const CMediaType inType = MakeVideoType(2 * kEyeWidth, inHeight, static_cast<WORD>(bpp * 8));
    const CMediaType outType = MakeVideoType(kEyeWidth, kHeight, static_cast<WORD>(bpp * 8));
    const size_t inBytes = HeaderOf(inType)->biSizeImage, outBytes = HeaderOf(outType)->biSizeImage;
    const size_t count = ColdCount(inBytes + outBytes);
    std::vector<std::unique_ptr<FakeMediaSample>> ins, outs;
    for (size_t i = 0; i < count; ++i) {
        ins.push_back(std::make_unique<FakeMediaSample>(inBytes));
        outs.push_back(std::make_unique<FakeMediaSample>(outBytes));
        // The kernels do the same work whatever the pixels: only the pages
        // need to exist.
        memset(ins.back()->data(), static_cast<int>(0x35 + i), inBytes);
        memset(outs.back()->data(), 0, outBytes);
    }
    std::unique_ptr<CBaseStereoSampleSplitter> splitter(CreateStereoSampleSplitter(GUID_StereoLayout_HLR));
    if (!splitter || FAILED(splitter->SetInputType(inType))) {
        fprintf(stderr, "%s: set-up failed\n", stage);
        return;
    }
    r.SetDrawLibrary(DrawLibrary_Compose);
    r.SetTargetRect({0, 0, kEyeWidth, kHeight});
    r.SetStereoContainer(splitter->GetContainer());
    const double ffmpegMs = FfmpegMs(ffmpeg);
    // The machine's load changes from minute to minute: memcpy is measured
    // again right before each stage, so each ratio compares the same moment.
    const Timing reference[2] = {MemcpyTiming(bpp, false), MemcpyTiming(bpp, true)};
    for (bool cold : {false, true}) {
        const Timing t = Measure([&](int i) {
            const size_t k = cold ? static_cast<size_t>(i) % count : 0;
            splitter->SetSample(ins[k].get());
            r.RenderIntoSample(outs[k].get(), &outType, false);
            splitter->ReleaseSamples();
        });
        const double memBytesPerMs = 2.0 * outBytes / reference[cold].medianMs;
        const double ownBytesPerMs = trafficFrames * outBytes / t.medianMs;
        char ratio[160];
        int n = snprintf(ratio, sizeof ratio, "%.2f x memcpy bytes/s", ownBytesPerMs / memBytesPerMs);
        if (ffmpegMs > 0)
            snprintf(ratio + n, sizeof ratio - n, ", ffmpeg %.3f ms: %.2f x ffmpeg", ffmpegMs,
                     ffmpegMs / t.medianMs);
        PrintRow(stage, cold, t, ratio);
    }
    r.ClearStereoContainer();
}

void AnaglyphStages()
{
    struct Pair {
        const char *name;
        int scheme, treatment, bpp;
        const char *ffmpeg;  // nearest stereo3d output, or null
    } pairs[] = {
        {"anaglyph red-cyan RGB32", Anaglyph_RedCyan, Treatment_None, 4, nullptr},
        {"anaglyph red-cyan RGB24", Anaglyph_RedCyan, Treatment_None, 3, "ARCC"},
        {"anaglyph red-cyan grey RGB24", Anaglyph_RedCyan, Treatment_Grey, 3, "ARCG"},
        {"anaglyph red-cyan grey-red RGB24", Anaglyph_RedCyan, Treatment_GreyRed, 3, "ARCH"},
        {"anaglyph red-cyan default RGB24", Anaglyph_RedCyan, Treatment_BlueGreenRed, 3, "ARCD"},
        {"anaglyph red-blue grey RGB24", Anaglyph_RedBlue, Treatment_Grey, 3, "ARBG"},
        {"anaglyph red-green grey RGB24", Anaglyph_RedGreen, Treatment_Grey, 3, "ARGG"},
        {"anaglyph green-purple RGB24", Anaglyph_GreenPurple, Treatment_None, 3, "AGMC"},
        {"anaglyph blue-yellow RGB24", Anaglyph_BlueYellow, Treatment_None, 3, "AYBC"},
        {"anaglyph green-blue RGB24", Anaglyph_GreenBlue, Treatment_None, 3, nullptr},
    };
    int depth = 0;
    for (const Pair &p : pairs) {
        if (p.bpp != depth) {
            MeasureMemcpy(p.bpp);
            depth = p.bpp;
        }
        CBaseAnaglypRenderer r(p.scheme);
        r.SetColorTransformType(p.treatment);
        RenderStage(p.name, r, p.bpp, 3.0, p.ffmpeg);
    }
}

void InterlaceStages()
{
    for (int bpp : {3, 4}) {
        MeasureMemcpy(bpp);
        CRowInterlacedStereoSampleRenderer rows;
        RenderStage(bpp == 3 ? "row interlace RGB24" : "row interlace RGB32", rows, bpp, 2.0,
                    bpp == 3 ? "IRL" : nullptr);
        CColumnInterlacedStereoSampleRenderer cols;
        // Every source column's cache line is read for every other pixel.
        RenderStage(bpp == 3 ? "column interlace RGB24" : "column interlace RGB32", cols, bpp, 3.0,
                    bpp == 3 ? "ICL" : nullptr);
    }
}

void WarpStage()
{
    const int bpp = 4;
    const size_t eyeBytes = static_cast<size_t>(kEyeWidth) * kHeight * bpp;
    Buffers src(2 * eyeBytes, ColdCount(4 * eyeBytes)), dst(2 * eyeBytes, ColdCount(4 * eyeBytes));
    CImageTransform t;
    t.SetSourceRect(0, 0, kEyeWidth, kHeight);
    t.SetDestRect(0, 0, kEyeWidth, kHeight);
    t.SetCentre(kEyeWidth / 2, kHeight / 2);
    t.SetScale(1, 1);
    t.SetShiftPercent(1.0, 0.5);
    t.SetAngle(1.5);
    t.SetRadialFactor(0.05);
    t.SetCommonAreaOnly(true);
    const double start = Now();
    if (FAILED(t.BuildTables())) {
        fprintf(stderr, "warp tables could not be allocated\n");
        return;
    }
    printf("warp tables: %.1f ms once per parameter change, %u entries, %.1f MB for both eyes\n",
           (Now() - start) * 1e3, t.GetEntryCount(), t.GetEntryCount() * 2.0 * sizeof(MapPoint16) / 1e6);
    const RECT left = {0, 0, kEyeWidth, kHeight}, right = {kEyeWidth, 0, 2 * kEyeWidth, kHeight};
    for (bool cold : {false, true}) {
        const Timing tm = Measure([&](int i) {
            const PixelSpan s = {src.Get(cold, i), 2 * kEyeWidth * bpp, 2 * kEyeWidth, kHeight, bpp};
            const MutablePixelSpan d = {dst.Get(cold, i), 2 * kEyeWidth * bpp, 2 * kEyeWidth, kHeight, bpp};
            RemapView(s, left, t.GetIntMap(CImageTransform::LeftEye), kEyeWidth, kHeight, d, 0, 0);
            RemapView(s, right, t.GetIntMap(CImageTransform::RightEye), kEyeWidth, kHeight, d, kEyeWidth, 0);
        });
        char ratio[64];
        snprintf(ratio, sizeof ratio, "%.0f frame pairs a second", 1e3 / tm.medianMs);
        PrintRow("warp both eyes RGB32", cold, tm, ratio);
    }
}

void ScalingStages()
{
    struct Size {
        LONG w, h;
    } sizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};
    for (const Size &s : sizes) {
        const CMediaType inType = MakeVideoType(2 * s.w, s.h, 32);
        const CMediaType outType = MakeVideoType(s.w, s.h, 32);
        FakeMediaSample in(HeaderOf(inType)->biSizeImage), out(HeaderOf(outType)->biSizeImage);
        memset(in.data(), 0x5A, HeaderOf(inType)->biSizeImage);
        std::unique_ptr<CBaseStereoSampleSplitter> splitter(
            CreateStereoSampleSplitter(GUID_StereoLayout_HLR));
        if (!splitter || FAILED(splitter->SetInputType(inType)))
            continue;
        splitter->SetSample(&in);
        CHHalfLRStereoSampleRenderer r;
        r.SetDrawLibrary(DrawLibrary_Compose);
        r.SetTargetRect({0, 0, s.w, s.h});
        r.SetStereoContainer(splitter->GetContainer());
        // The squeeze reads the whole input (every other pixel of each row,
        // so every cache line) and writes the output: memcpy of the input's
        // bytes into a second buffer moves the same bytes at the same size,
        // which shows how much of the time per pixel is the memory level the
        // frames live in rather than the kernel.
        const size_t inBytes = HeaderOf(inType)->biSizeImage;
        std::vector<BYTE> copy(inBytes);
        const Timing m = Measure([&](int) { memcpy(copy.data(), in.data(), inBytes); });
        const double pixels = double(s.w) * s.h;
        const Timing t = Measure([&](int) { r.RenderIntoSample(&out, &outType, false); });
        char stage[64], ratio[96];
        snprintf(stage, sizeof stage, "memcpy %ldx%ld x4 B", 2 * s.w, s.h);
        snprintf(ratio, sizeof ratio, "%.3f ns per output pixel of the scaling below",
                 m.medianMs * 1e6 / pixels);
        PrintRow(stage, false, m, ratio);
        snprintf(stage, sizeof stage, "scaling %ldx%ld per eye RGB32", s.w, s.h);
        snprintf(ratio, sizeof ratio, "%.3f ns per output pixel, %.2f x that memcpy's time",
                 t.medianMs * 1e6 / pixels, t.medianMs / m.medianMs);
        PrintRow(stage, false, t, ratio);
        r.ClearStereoContainer();
        splitter->ReleaseSamples();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    g_seconds = argc > 1 ? atof(argv[1]) : 0.3;
    g_runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    SetThreadAffinityMask(GetCurrentThread(), 1);  // one core
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    printf("1920x1080 per eye, one core, %d runs of %.2f s per stage; kernels: %s\n", g_runs, g_seconds,
           BestKernelIsa() == Isa_AVX2    ? "AVX2"
           : BestKernelIsa() == Isa_SSSE3 ? "SSSE3"
                                          : "SSE2");
    PrintHeader();
    AnaglyphStages();
    InterlaceStages();
    WarpStage();
    ScalingStages();
    return 0;
}
