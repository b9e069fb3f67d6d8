// Times the per-frame work of the stereo pipeline at 1920 x 1080 per eye on
// one core, against memcpy as the physical reference, each stage both hot
// (the same frames every time, in the cache) and cold (a new frame from
// memory every time: inputs and outputs rotate alike through more memory than
// the cache holds), several runs each with the fastest, median and slowest
// run. Every buffer a stage rotates through is passed over once by the stage
// itself before its clock starts: the first pass over freshly filled pages
// costs several times a later one, and no stage is timed on it. Stages with a
// goal print it beside their figure and whether this run met it:
//   memcpy       one 1920 x 1080 frame copied (2 x its bytes read and written);
//                measured again right before each stage for its ratio
//   anaglyph     a side-by-side pair rendered into a one-eye frame through the
//                renderer as the format transform uses it (3 frame sizes read
//                and written); red-cyan in RGB24 and RGB32, then the other
//                colour pairs and treatments in RGB24
//   interlace    rows and columns alternating from the two eyes (the rows or
//                columns used are read, the frame written: 2 frame sizes;
//                columns read every cache line of both eyes: 3); goal 0.8x
//                memcpy's bytes per second hot and cold
//   warp         both eyes of a side-by-side pair through the alignment
//                (rotation, barrel and shift) into a side-by-side frame, as
//                the renderer composes it; goal 150 frame pairs a second cold.
//                Beside it the same tables looked up pixel by pixel
//   warp change  the alignment's tables rebuilt after a parameter change (a
//                slider's step: the angle moving by 0.1 degree), as the
//                renderer builds them, and a frame drawn through the renderer
//                with a change every frame, against one frame's time at 30
//                frames a second: a change takes effect within it (judged
//                by the wall clock of the frame that shows it, which is what
//                a viewer waits for). The first build at a size (its
//                storage fresh pages) is printed apart
//   scaling      a pair of W x H per eye squeezed into a W x H frame (half
//                width each), at three sizes: nanoseconds per output pixel,
//                beside a memcpy of the input's bytes at the same size
// Times are the thread's CPU time, user and system (what another process on
// the same core takes is not counted), per frame; a run lasts at least the
// given seconds of it (the clock ticks in 10 ms steps under Wine).
//   pipeline_bench [seconds per run] [runs] [stage]
// A stage (ARCC, ARCG, ARCH, ARCD, ARBG, ARGG, AGMC, AYBC: the anaglyphs in
// RGB24 by ffmpeg's stereo3d name of the nearest output; IRL, ICL: row and
// column interlace in RGB24; IRL32, ICL32: the same in RGB32) measures only
// that stage, hot and cold, and
// prints one line for each: "<stage> <hot|cold> <ms per frame> <x memcpy>";
// tests/bench/stereo3d_compare.sh runs it so, alternating with ffmpeg. WARP
// measures the warp alone, REBUILD the warp change alone, printed as in the
// full run.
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
// The goals: interlace at this share of memcpy's bytes per second, the warp
// at this many frame pairs a second from memory.
constexpr double kInterlaceGoal = 0.8;
constexpr double kWarpGoal = 150.0;
// A change of the warp's parameters takes effect within one frame at 30
// frames a second: the rebuild and the frame drawn with it.
constexpr double kRebuildGoalMs = 1000.0 / 30.0;

double g_seconds = 0.3;
int g_runs = 5;
const char *g_only = nullptr;  // the one stage to measure, or null for all

// Whether a stage with this key is measured.
bool Selected(const char *key) { return !g_only || (key && strcmp(key, g_only) == 0); }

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

// The calling thread's CPU time in seconds, user and system: a page fault
// the work causes is its cost too.
double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return Now();
    const auto ticks = [](const FILETIME &f) {
        return static_cast<double>((static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    return (ticks(user) + ticks(kernel)) / 1e7;
}

struct Timing {
    double minMs, medianMs, maxMs;
};

// Milliseconds of CPU time per frame over several runs; frame(i) does frame
// number i, and frames 0 to distinct - 1 use every buffer the stage rotates
// through: they are all done once before the clock starts. The clock is read
// between batches of frames, each sized by the time per frame so far to end
// the run, so that reading it (slow under Wine) costs next to nothing per
// frame.
Timing Measure(const std::function<void(int)> &frame, size_t distinct = 1)
{
    int n = 0;
    for (size_t i = 0; i < distinct; ++i)
        frame(n++);  // pages touched, code warm
    std::vector<double> ms;
    for (int r = 0; r < g_runs; ++r) {
        int frames = 0, batch = 1;
        const double start = CpuSeconds();
        double elapsed = 0;
        do {
            for (int i = 0; i < batch; ++i)
                frame(n++);
            frames += batch;
            elapsed = CpuSeconds() - start;
            const double perFrame = elapsed > 0 ? elapsed / frames : 0;
            batch = perFrame > 0 ? std::max(1, static_cast<int>((g_seconds - elapsed) / perFrame) + 1)
                                 : 2 * batch;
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
    size_t Distinct(bool isCold) const { return isCold ? cold.size() : 1; }
};

size_t ColdCount(size_t bytesPerFrame) { return std::max<size_t>(4, kColdBytes / bytesPerFrame + 1); }

void PrintHeader()
{
    printf("%-34s %-5s %9s %9s %9s  %s\n", "stage", "temp", "min ms", "median", "max ms", "ratio (median)");
}

void PrintRow(const char *stage, bool cold, const Timing &t, const char *ratio)
{
    if (g_only)
        return;
    printf("%-34s %-5s %9.3f %9.3f %9.3f  %s\n", stage, cold ? "cold" : "hot", t.minMs, t.medianMs, t.maxMs,
           ratio);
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
    return Measure([&](int i) { memcpy(dst[bpp]->Get(cold, i), src[bpp]->Get(cold, i), bytes); },
                   src[bpp]->Distinct(cold));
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

// The samples a render stage goes through, enough that a cold pass meets no
// frame in the cache, and the splitter that hands the renderer an input's
// left and right halves.
struct StageFrames {
    std::vector<std::unique_ptr<FakeMediaSample>> ins, outs;
    std::unique_ptr<CBaseStereoSampleSplitter> splitter;
    size_t count = 0;

    // Renders frame i (the first every time when hot) into its output.
    void Render(CBaseStereoSampleRenderer &r, const CMediaType &outType, int i, bool cold)
    {
        const size_t k = cold ? static_cast<size_t>(i) % count : 0;
        splitter->SetSample(ins[k].get());
        r.RenderIntoSample(outs[k].get(), &outType, false);
        splitter->ReleaseSamples();
    }
};

bool PrepareStage(const char *stage, const CMediaType &inType, size_t outBytes, StageFrames *f)
{
    const size_t inBytes = HeaderOf(inType)->biSizeImage;
    f->count = ColdCount(inBytes + outBytes);
    for (size_t i = 0; i < f->count; ++i) {
        f->ins.push_back(std::make_unique<FakeMediaSample>(inBytes));
        f->outs.push_back(std::make_unique<FakeMediaSample>(outBytes));
        // The kernels do the same work whatever the pixels: only the pages
        // need to exist.
        memset(f->ins.back()->data(), static_cast<int>(0x35 + i), inBytes);
        memset(f->outs.back()->data(), 0, outBytes);
    }
    f->splitter.reset(CreateStereoSampleSplitter(GUID_StereoLayout_HLR));
    if (!f->splitter || FAILED(f->splitter->SetInputType(inType))) {
        fprintf(stderr, "%s: set-up failed\n", stage);
        return false;
    }
    return true;
}

// A side-by-side RGB pair rendered into a one-eye frame by a renderer with the
// per-pixel composition, hot and cold. trafficFrames: frame sizes read and
// written, for the ratio to memcpy's bytes per second. key: the stage's name
// for measuring it alone, or null.
// goal: the least ratio to memcpy wanted, or 0 for none.
void RenderStage(const char *stage, CBaseStereoSampleRenderer &r, int bpp, double trafficFrames,
                 const char *key, double goal = 0.0)
{
    if (!Selected(key))
        return;
    const CMediaType inType = MakeVideoType(2 * kEyeWidth, kHeight, static_cast<WORD>(bpp * 8));
    const CMediaType outType = MakeVideoType(kEyeWidth, kHeight, static_cast<WORD>(bpp * 8));
    const size_t outBytes = HeaderOf(outType)->biSizeImage;
    StageFrames f;
    if (!PrepareStage(stage, inType, outBytes, &f))
        return;
    r.SetDrawLibrary(DrawLibrary_Compose);
    r.SetTargetRect({0, 0, kEyeWidth, kHeight});
    r.SetStereoContainer(f.splitter->GetContainer());
    // The machine's load changes from minute to minute: memcpy is measured
    // again right before each stage, so each ratio compares the same moment.
    const Timing reference[2] = {MemcpyTiming(bpp, false), MemcpyTiming(bpp, true)};
    for (bool cold : {false, true}) {
        const Timing t = Measure([&](int i) { f.Render(r, outType, i, cold); }, cold ? f.count : 1);
        const double memBytesPerMs = 2.0 * outBytes / reference[cold].medianMs;
        const double ownBytesPerMs = trafficFrames * outBytes / t.medianMs;
        const double x = ownBytesPerMs / memBytesPerMs;
        char ratio[96];
        if (goal > 0)
            snprintf(ratio, sizeof ratio, "%.2f x memcpy bytes/s (goal >= %.2f: %s)", x, goal,
                     x >= goal ? "met" : "MISSED");
        else
            snprintf(ratio, sizeof ratio, "%.2f x memcpy bytes/s", x);
        if (g_only)
            printf("%s %s %.4f %.3f\n", key, cold ? "cold" : "hot", t.medianMs,
                   ownBytesPerMs / memBytesPerMs);
        PrintRow(stage, cold, t, ratio);
    }
    r.ClearStereoContainer();
}

void AnaglyphStages()
{
    struct Pair {
        const char *name;
        int scheme, treatment, bpp;
        const char *key;  // ffmpeg's stereo3d name of the nearest output, or null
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
        if (!Selected(p.key))
            continue;
        if (p.bpp != depth && !g_only) {
            MeasureMemcpy(p.bpp);
            depth = p.bpp;
        }
        CBaseAnaglypRenderer r(p.scheme);
        r.SetColorTransformType(p.treatment);
        RenderStage(p.name, r, p.bpp, 3.0, p.key);
    }
}

void InterlaceStages()
{
    for (int bpp : {3, 4}) {
        if (!g_only)
            MeasureMemcpy(bpp);
        CRowInterlacedStereoSampleRenderer rows;
        RenderStage(bpp == 3 ? "row interlace RGB24" : "row interlace RGB32", rows, bpp, 2.0,
                    bpp == 3 ? "IRL" : "IRL32", kInterlaceGoal);
        CColumnInterlacedStereoSampleRenderer cols;
        // Every source column's cache line is read for every other pixel.
        RenderStage(bpp == 3 ? "column interlace RGB24" : "column interlace RGB32", cols, bpp, 3.0,
                    bpp == 3 ? "ICL" : "ICL32", kInterlaceGoal);
    }
}

// The renderer's warp tables for the frame pair of WarpStage (the eyes turned
// by angle degrees) at the destination size the renderer gives them.
void ConfigureWarp(CImageTransform &t, LONG dw, LONG dh, double angle)
{
    t.SetSourceRect(0, 0, kEyeWidth, kHeight);
    t.SetDestRect(0, 0, dw, dh);
    t.SetCentre(kEyeWidth / 2, kHeight / 2);
    t.SetScale(static_cast<double>(dw) / kEyeWidth, static_cast<double>(dh) / kHeight);
    t.SetShiftPercent(1.0, 0.5);
    t.SetAngle(angle);
    t.SetRadialFactor(0.05);
    t.SetCommonAreaOnly(true);
}

void WarpStage()
{
    const int bpp = 4;
    const CMediaType inType = MakeVideoType(2 * kEyeWidth, kHeight, 32);
    const CMediaType outType = MakeVideoType(2 * kEyeWidth, kHeight, 32);
    StageFrames f;
    if (!PrepareStage("warp", inType, HeaderOf(outType)->biSizeImage, &f))
        return;
    // The eyes turned by 1.5 degrees, barrel 0.05, shifted by 1 % across and
    // 0.5 % up and down, only the area both eyes cover drawn.
    CHLRStereoSampleRenderer r;
    r.SetDrawLibrary(DrawLibrary_Compose);
    r.SetTargetRect({0, 0, 2 * kEyeWidth, kHeight});
    r.SetStereoContainer(f.splitter->GetContainer());
    r.SetThetaCorrection(1.5);
    r.SetBarrelCorrection(0.05);
    r.SetCrossCorrection(1.0);
    r.SetVerticalCorrection(0.5);
    const auto frame = [&](int i, bool cold) { f.Render(r, outType, i, cold); };
    // The first frame builds the tables.
    const double start = Now();
    frame(0, false);
    printf("warp tables' first build and the first frame: %.1f ms\n", (Now() - start) * 1e3);
    for (bool cold : {false, true}) {
        const Timing tm = Measure([&](int i) { frame(i, cold); }, cold ? f.count : 1);
        const double pairs = 1e3 / tm.medianMs;
        char ratio[96];
        if (cold)
            snprintf(ratio, sizeof ratio, "%.0f frame pairs a second (goal >= %.0f: %s)", pairs, kWarpGoal,
                     pairs >= kWarpGoal ? "met" : "MISSED");
        else
            snprintf(ratio, sizeof ratio, "%.0f frame pairs a second", pairs);
        PrintRow("warp both eyes RGB32", cold, tm, ratio);
    }
    // Where the renderer put each eye (the shift narrows the picture a little).
    const RECT place[2] = {f.splitter->GetContainer()->GetLeft()->GetDestRect(),
                           f.splitter->GetContainer()->GetRight()->GetDestRect()};
    r.ClearStereoContainer();

    // The same warp's tables, as the renderer builds them, through the two
    // kernels alone: looked up pixel by pixel (the kernel for maps that fall
    // into no runs) and a run at a time.
    const LONG dw = place[0].right - place[0].left, dh = place[0].bottom - place[0].top;
    CImageTransform t;
    ConfigureWarp(t, dw, dh, 1.5);
    if (dw <= 0 || dh <= 0 || FAILED(t.BuildTables()))
        return;
    const RECT left = {0, 0, kEyeWidth, kHeight}, right = {kEyeWidth, 0, 2 * kEyeWidth, kHeight};
    for (bool cold : {false, true}) {
        const Timing tm = Measure(
            [&](int i) {
                const size_t k = cold ? static_cast<size_t>(i) % f.count : 0;
                const PixelSpan s = {f.ins[k]->data(), 2 * kEyeWidth * bpp, 2 * kEyeWidth, kHeight, bpp};
                const MutablePixelSpan d = {f.outs[k]->data(), 2 * kEyeWidth * bpp, 2 * kEyeWidth, kHeight,
                                            bpp};
                RemapView(s, left, t.GetIntMap(CImageTransform::LeftEye), dw, dh, d, place[0].left, place[0].top);
                RemapView(s, right, t.GetIntMap(CImageTransform::RightEye), dw, dh, d, place[1].left,
                          place[1].top);
            },
            cold ? f.count : 1);
        char ratio[64];
        snprintf(ratio, sizeof ratio, "%.0f frame pairs a second", 1e3 / tm.medianMs);
        PrintRow("warp, a lookup per pixel", cold, tm, ratio);
    }
    const WarpRunTable runs[2] = {t.GetRuns(CImageTransform::LeftEye), t.GetRuns(CImageTransform::RightEye)};
    if (!runs[0].runs || !runs[1].runs)
        return;
    printf("warp runs: %u and %u, %.1f pixels a run\n", runs[0].rowStart[dh], runs[1].rowStart[dh],
           2.0 * dw * dh / (runs[0].rowStart[dh] + runs[1].rowStart[dh]));
    for (bool cold : {false, true}) {
        const Timing tm = Measure(
            [&](int i) {
                const size_t k = cold ? static_cast<size_t>(i) % f.count : 0;
                const PixelSpan s = {f.ins[k]->data(), 2 * kEyeWidth * bpp, 2 * kEyeWidth, kHeight, bpp};
                const MutablePixelSpan d = {f.outs[k]->data(), 2 * kEyeWidth * bpp, 2 * kEyeWidth, kHeight,
                                            bpp};
                RemapViewRuns(s, left, runs[0], d, place[0].left, place[0].top);
                RemapViewRuns(s, right, runs[1], d, place[1].left, place[1].top);
            },
            cold ? f.count : 1);
        char ratio[64];
        snprintf(ratio, sizeof ratio, "%.0f frame pairs a second", 1e3 / tm.medianMs);
        PrintRow("warp kernel, a run at a time", cold, tm, ratio);
    }
}

void RebuildStage()
{
    const CMediaType inType = MakeVideoType(2 * kEyeWidth, kHeight, 32);
    const CMediaType outType = MakeVideoType(2 * kEyeWidth, kHeight, 32);
    FakeMediaSample in(HeaderOf(inType)->biSizeImage), out(HeaderOf(outType)->biSizeImage);
    memset(in.data(), 0x5A, HeaderOf(inType)->biSizeImage);
    memset(out.data(), 0, HeaderOf(outType)->biSizeImage);
    std::unique_ptr<CBaseStereoSampleSplitter> splitter(CreateStereoSampleSplitter(GUID_StereoLayout_HLR));
    if (!splitter || FAILED(splitter->SetInputType(inType))) {
        fprintf(stderr, "warp change: set-up failed\n");
        return;
    }
    splitter->SetSample(&in);
    CHLRStereoSampleRenderer r;
    r.SetDrawLibrary(DrawLibrary_Compose);
    r.SetTargetRect({0, 0, 2 * kEyeWidth, kHeight});
    r.SetStereoContainer(splitter->GetContainer());
    r.SetThetaCorrection(1.5);
    r.SetBarrelCorrection(0.05);
    r.SetCrossCorrection(1.0);
    r.SetVerticalCorrection(0.5);
    r.RenderIntoSample(&out, &outType, false);
    const RECT place = splitter->GetContainer()->GetLeft()->GetDestRect();
    const LONG dw = place.right - place.left, dh = place.bottom - place.top;

    // The tables alone: the first build at this size, then a slider's steps.
    {
        CImageTransform t;
        ConfigureWarp(t, dw, dh, 1.5);
        const double wall = Now(), cpu = CpuSeconds();
        if (FAILED(t.BuildTables()))
            return;
        printf("warp tables, first build at %ldx%ld per eye: %.1f ms CPU, %.1f ms wall\n", dw, dh,
               (CpuSeconds() - cpu) * 1e3, (Now() - wall) * 1e3);
        std::vector<double> wallMs;
        const Timing tm = Measure([&](int i) {
            t.SetAngle(i & 1 ? 1.6 : 1.5);
            const double start = Now();
            t.BuildTables();
            wallMs.push_back((Now() - start) * 1e3);
        });
        std::sort(wallMs.begin(), wallMs.end());
        char ratio[128];
        snprintf(ratio, sizeof ratio, "%.1f ms wall (median of %zu)", wallMs[wallMs.size() / 2], wallMs.size());
        PrintRow("warp tables rebuilt after a change", false, tm, ratio);
    }
    // Through the renderer: every frame moves the angle, so every frame
    // rebuilds before it draws; beside it the same frame with no change.
    const Timing still = Measure([&](int) { r.RenderIntoSample(&out, &outType, false); });
    std::vector<double> movingWallMs;
    const Timing moving = Measure([&](int i) {
        const double start = Now();
        r.SetThetaCorrection(i & 1 ? 1.6 : 1.5);
        r.RenderIntoSample(&out, &outType, false);
        movingWallMs.push_back((Now() - start) * 1e3);
    });
    std::sort(movingWallMs.begin(), movingWallMs.end());
    const double changeMs = movingWallMs[movingWallMs.size() / 2];
    char ratio[128];
    snprintf(ratio, sizeof ratio, "%.0f frame pairs a second", 1e3 / still.medianMs);
    PrintRow("warp frame, no change", false, still, ratio);
    snprintf(ratio, sizeof ratio, "change takes effect in %.1f ms wall (goal <= %.1f: %s)", changeMs,
             kRebuildGoalMs, changeMs <= kRebuildGoalMs ? "met" : "MISSED");
    PrintRow("warp frame, angle changed", false, moving, ratio);
    r.ClearStereoContainer();
    splitter->ReleaseSamples();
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
    g_only = argc > 3 ? argv[3] : nullptr;
    static const char *const kStages[] = {"ARCC", "ARCG", "ARCH", "ARCD", "ARBG", "ARGG",
                                          "AGMC", "AYBC", "IRL",  "ICL",  "IRL32", "ICL32"};
    const bool warpOnly = g_only && strcmp(g_only, "WARP") == 0;
    const bool rebuildOnly = g_only && strcmp(g_only, "REBUILD") == 0;
    if (g_only && !warpOnly && !rebuildOnly && std::none_of(std::begin(kStages), std::end(kStages),
                               [](const char *k) { return strcmp(k, g_only) == 0; })) {
        fprintf(stderr,
                "pipeline_bench: no stage %s (ARCC ARCG ARCH ARCD ARBG ARGG AGMC AYBC IRL ICL IRL32 ICL32 WARP "
                "REBUILD)\n",
                g_only);
        return 2;
    }
    if (warpOnly || rebuildOnly)
        g_only = nullptr;
    // One core: the first the process may run on (the one a caller pinned it to).
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process)
        SetThreadAffinityMask(GetCurrentThread(), process & (~process + 1));
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    if (g_only) {
        AnaglyphStages();
        InterlaceStages();
        return 0;
    }
    printf("1920x1080 per eye, one core, %d runs of %.2f s per stage; kernels: %s\n", g_runs, g_seconds,
           BestKernelIsa() == Isa_AVX2    ? "AVX2"
           : BestKernelIsa() == Isa_SSSE3 ? "SSSE3"
                                          : "SSE2");
    PrintHeader();
    if (warpOnly) {
        WarpStage();
        return 0;
    }
    if (rebuildOnly) {
        RebuildStage();
        return 0;
    }
    AnaglyphStages();
    InterlaceStages();
    WarpStage();
    RebuildStage();
    ScalingStages();
    return 0;
}
