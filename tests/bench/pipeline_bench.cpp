// Times the per-frame work of the stereo pipeline on a 3840 x 1080 side-by-side
// RGB32 frame (1920 x 1080 per eye), on one core, against a plain memcpy of the
// same frame as the physical reference:
//   split      the HLR splitter handing the sample to both eyes (rectangles only)
//   split+copy cutting both eyes out into packed buffers, where a caller needs that
//   transform  both eyes warped through the alignment tables (rotation + barrel)
//              into a side-by-side frame buffer; the table build is timed apart
//   interlace  the pair rendered row-interlaced into a 1920 x 1080 frame buffer
//   anaglyph   the red-cyan mixing kernel alone (default colour treatment) into
//              the same buffer
// Then, through the renderers as the format transform uses them, an RGB24
// 3840 x 1080 side-by-side frame rendered into a 1920 x 1080 RGB24 frame:
//   render irl   row interlaced, left eye on the picture's even rows
//   render arcc  red-cyan anaglyph (left eye in red), no colour treatment
//   render arcd  red-cyan anaglyph with the default colour treatment
// compared with ffmpeg's stereo3d filter doing the same conversion on one
// thread (sbsl:irl, sbsl:arcc). Wine cannot time a Linux ffmpeg from inside,
// so tests/bench/stereo3d_compare.sh measures it and passes the per-frame
// milliseconds in JOV_FFMPEG_IRL_MS and JOV_FFMPEG_ARCC_MS.
// Prints frames per second, bytes per second (of the input frame) and the
// ratio to memcpy for each stage. Usage: pipeline_bench [seconds per stage]
#include "pipeline/BaseAnaglypRenderer.h"
#include "pipeline/ImageTransform.h"
#include "pipeline/InterlacedRenderers.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include "pipeline/kernels/AnaglyphKernels.h"
#include "pipeline/kernels/ComposeKernels.h"
#include "pipeline/kernels/TransformKernels.h"
#include "FakeMediaSample.h"
#include "TestVideoTypes.h"
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr LONG kEyeWidth = 1920, kHeight = 1080, kFrameWidth = 2 * kEyeWidth;
constexpr int kBpp = 4;
constexpr size_t kFrameBytes = static_cast<size_t>(kFrameWidth) * kHeight * kBpp;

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

// Runs the frame function for at least the given time (and 5 frames); frames
// per second.
double FramesPerSecond(double seconds, const std::function<void()> &frame)
{
    frame();  // warm the caches and page in the buffers
    int frames = 0;
    const double start = Now();
    double elapsed = 0;
    do {
        frame();
        ++frames;
        elapsed = Now() - start;
    } while (elapsed < seconds || frames < 5);
    return frames / elapsed;
}

void Report(const char *stage, double fps, double referenceFps)
{
    printf("%-12s %10.1f fps %9.2f GB/s %8.2f x memcpy\n", stage, fps, fps * kFrameBytes / 1e9, fps / referenceFps);
}

// ffmpeg's per-frame milliseconds for a stage, from the environment; 0 when absent.
double FfmpegMs(const char *name)
{
    const char *v = getenv(name);
    return v ? atof(v) : 0.0;
}

void ReportRender(const char *stage, double fps, const char *ffmpegVar)
{
    const double ms = 1e3 / fps;
    const double ffmpegMs = ffmpegVar ? FfmpegMs(ffmpegVar) : 0.0;
    if (ffmpegMs > 0)
        printf("%-12s %10.1f fps %9.2f ms/frame   ffmpeg %.2f ms/frame: %.2f x ffmpeg's speed (%s)\n", stage, fps, ms,
               ffmpegMs, ffmpegMs / ms, ms <= ffmpegMs ? "goal met" : "goal NOT met");
    else
        printf("%-12s %10.1f fps %9.2f ms/frame\n", stage, fps, ms);
}

// The renderer stages: a side-by-side RGB24 frame split by the HLR splitter
// and rendered into an RGB24 frame of one eye's size with the per-pixel
// composition (DrawLibrary 4).
bool RenderStages(double seconds)
{
    const CMediaType inType = MakeVideoType(kFrameWidth, kHeight, 24);
    const CMediaType outType = MakeVideoType(kEyeWidth, kHeight, 24);
    FakeMediaSample in(static_cast<size_t>(kFrameWidth) * kHeight * 3);
    FakeMediaSample out(static_cast<size_t>(kEyeWidth) * kHeight * 3);
    for (size_t i = 0; i < static_cast<size_t>(in.GetSize()); ++i)
        in.data()[i] = static_cast<BYTE>(i * 2246822519u >> 24);
    std::unique_ptr<CBaseStereoSampleSplitter> splitter(CreateStereoSampleSplitter(GUID_StereoLayout_HLR));
    if (!splitter || FAILED(splitter->SetInputType(inType))) {
        fprintf(stderr, "render set-up failed\n");
        return false;
    }
    splitter->SetSample(&in);
    printf("render: %ldx%ld RGB24 side by side into %ldx%ld RGB24, one core\n", kFrameWidth, kHeight, kEyeWidth,
           kHeight);
    auto run = [&](CBaseStereoSampleRenderer &r) {
        r.SetDrawLibrary(DrawLibrary_Compose);
        r.SetTargetRect({0, 0, kEyeWidth, kHeight});
        r.SetStereoContainer(splitter->GetContainer());
        return FramesPerSecond(seconds, [&] { r.RenderIntoSample(&out, &outType, false); });
    };
    CRowInterlacedStereoSampleRenderer interlaced;
    ReportRender("render irl", run(interlaced), "JOV_FFMPEG_IRL_MS");
    CBaseAnaglypRenderer plain(Anaglyph_RedCyan);
    plain.SetColorTransformType(Treatment_None);
    ReportRender("render arcc", run(plain), "JOV_FFMPEG_ARCC_MS");
    CBaseAnaglypRenderer treated(Anaglyph_RedCyan);
    ReportRender("render arcd", run(treated), nullptr);
    splitter->ReleaseSamples();
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 1.0;
    SetThreadAffinityMask(GetCurrentThread(), 1);  // one core
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);

    FakeMediaSample sample(kFrameBytes);
    BYTE *frame = sample.data();
    for (size_t i = 0; i < kFrameBytes; ++i)
        frame[i] = static_cast<BYTE>(i * 2654435761u >> 24);
    std::vector<BYTE> out(kFrameBytes, 0);
    printf("frame %ldx%ld RGB32 side by side (%ldx%ld per eye), %.1f MB, %.1f s per stage, one core\n", kFrameWidth,
           kHeight, kEyeWidth, kHeight, kFrameBytes / 1e6, seconds);

    const double memcpyFps = FramesPerSecond(seconds, [&] { memcpy(out.data(), frame, kFrameBytes); });
    Report("memcpy", memcpyFps, memcpyFps);

    std::unique_ptr<CBaseStereoSampleSplitter> splitter(CreateStereoSampleSplitter(GUID_StereoLayout_HLR));
    if (!splitter || FAILED(splitter->SetInputType(MakeVideoType(kFrameWidth, kHeight, 32)))) {
        fprintf(stderr, "splitter set-up failed\n");
        return 1;
    }
    const double splitFps = FramesPerSecond(seconds, [&] {
        splitter->SetSample(&sample);
        splitter->ReleaseSamples();
    });
    Report("split", splitFps, memcpyFps);  // rectangles only: no pixel is touched

    const PixelSpan src = {frame, kFrameWidth * kBpp, kFrameWidth, kHeight, kBpp};
    const MutablePixelSpan dst = {out.data(), kFrameWidth * kBpp, kFrameWidth, kHeight, kBpp};
    CStereoSampleContainer *pair = splitter->GetContainer();
    const RECT leftRect = pair->GetLeft()->GetSourceRect();
    const RECT rightRect = pair->GetRight()->GetSourceRect();
    const double copyFps = FramesPerSecond(seconds, [&] {
        CopyViewRect(src, leftRect, 1, dst, 0, 0);
        CopyViewRect(src, rightRect, 1, dst, kEyeWidth, 0);
    });
    Report("split+copy", copyFps, memcpyFps);

    CImageTransform transform;
    transform.SetSourceRect(0, 0, kEyeWidth, kHeight);
    transform.SetDestRect(0, 0, kEyeWidth, kHeight);
    transform.SetCentre(kEyeWidth / 2, kHeight / 2);
    transform.SetScale(1, 1);
    transform.SetShiftPercent(1.0, 0.5);
    transform.SetAngle(1.5);
    transform.SetRadialFactor(0.05);
    transform.SetCommonAreaOnly(true);
    const double buildStart = Now();
    if (FAILED(transform.BuildTables())) {
        fprintf(stderr, "transform tables could not be allocated\n");
        return 1;
    }
    printf("%-12s %10.1f ms once per parameter change (%u entries, %.0f MB of tables)\n", "tables",
           (Now() - buildStart) * 1e3, transform.GetEntryCount(), transform.GetEntryCount() * 2 * sizeof(MapPoint16) / 1e6);
    const MapPoint16 *leftMap = transform.GetIntMap(CImageTransform::LeftEye);
    const MapPoint16 *rightMap = transform.GetIntMap(CImageTransform::RightEye);
    const double warpFps = FramesPerSecond(seconds, [&] {
        RemapView(src, leftRect, leftMap, kEyeWidth, kHeight, dst, 0, 0);
        RemapView(src, rightRect, rightMap, kEyeWidth, kHeight, dst, kEyeWidth, 0);
    });
    Report("transform", warpFps, memcpyFps);
    printf("transform target: 60 fps for a full 1080p pair: %s\n", warpFps >= 60 ? "met" : "NOT met");

    // Rendering the pair into a frame buffer of one eye's size.
    const CMediaType frameType = MakeVideoType(kFrameWidth, kHeight, 32);
    const CMediaType eyeType = MakeVideoType(kEyeWidth, kHeight, 32);
    FrameBuffer input, output;
    if (!DescribeFrame(HeaderOf(frameType), frame, &input) || !DescribeFrame(HeaderOf(eyeType), out.data(), &output)) {
        fprintf(stderr, "frame buffer set-up failed\n");
        return 1;
    }
    const RECT whole = {0, 0, kEyeWidth, kHeight};
    ComposeMask evenRows, oddRows;
    evenRows.rowStep = oddRows.rowStep = 2;
    oddRows.rowPhase = 1;
    const double interlaceFps = FramesPerSecond(seconds, [&] {
        ComposeRows(output, whole, input, leftRect, evenRows);
        ComposeRows(output, whole, input, rightRect, oddRows);
    });
    Report("interlace", interlaceFps, memcpyFps);

    const AnaglyphRowFn mix = GetAnaglyphRowKernel(Anaglyph_RedCyan, Treatment_BlueGreenRed, kBpp);
    if (!mix) {
        fprintf(stderr, "no red-cyan kernel\n");
        return 1;
    }
    const LONG stride = kFrameWidth * kBpp, eyeStride = kEyeWidth * kBpp;
    const double anaglyphFps = FramesPerSecond(seconds, [&] {
        for (LONG y = 0; y < kHeight; ++y) {
            const BYTE *row = frame + static_cast<size_t>(y) * stride;
            mix(out.data() + static_cast<size_t>(y) * eyeStride, row + leftRect.left * kBpp,
                row + rightRect.left * kBpp, kEyeWidth);
        }
    });
    Report("anaglyph", anaglyphFps, memcpyFps);
    return RenderStages(seconds) ? 0 : 1;
}
