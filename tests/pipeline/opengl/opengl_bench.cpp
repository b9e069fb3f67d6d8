// Per-frame cost of the OpenGL family on 1920 x 1080-per-eye stereo frames:
// row-interlaced drawing into a window (both eyes uploaded, stencil, swap)
// and off-screen rendering into a frame (upload, draw, read-back). A program
// to run by hand under Wine: it measures, it does not pass or fail.
#include "pipeline/opengl/OpenGLInterlacedRenderers.h"
#include "pipeline/opengl/OpenGLLayoutRenderers.h"
#include "GLTestSupport.h"

#include <cstdio>

namespace {

constexpr LONG W = 1920, H = 1080;

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f)
{
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

template <class Draw> void Measure(const char *name, int frames, Draw draw)
{
    draw();  // first frame: contexts, textures, pixel buffer
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    for (int i = 0; i < frames; ++i)
        draw();
    QueryPerformanceCounter(&b);
    const double s = Seconds(a, b, f);
    printf("%-44s %6.2f ms/frame  %6.1f frames/s\n", name, 1000.0 * s / frames, frames / s);
}

}  // namespace

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? atoi(argv[1]) : 30;
    TestFrame left = SolidFrame(W, H, 32, 0xC08040), right = SolidFrame(W, H, 32, 0x4080C0);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);

    // The window fits the screen; the eyes are uploaded at full size and fitted.
    constexpr int ww = 1280, wh = 720;
    GLTestWindow &window = SharedGLWindow(0, 0, ww, wh);
    CRowInterlacedStereoSampleOpenGLRenderer rows;
    CMulti9ViewTo3ViewRenderer nine;
    CHLRStereoSampleOpenGLRenderer sideBySide;
    struct Mode {
        const char *name;
        CBaseOpenGLStereoSampleRenderer *r;
    };
    for (const Mode &m : {Mode{"row interlaced, window 1280 x 720", &rows},
                          Mode{"side by side, window 1280 x 720", &sideBySide},
                          Mode{"nine-view, window 1280 x 720", &nine}}) {
        m.r->SetWindow(window.hwnd());
        m.r->SetTargetRect(RECT{0, 0, ww, wh});
        Measure(m.name, frames, [&] { m.r->Draw(&pair, window.dc(), false); });
    }

    CHLRStereoSampleOpenGLRenderer offscreen(1);
    offscreen.SetStereoContainer(&pair);
    TestFrame out = SolidFrame(2 * W, H, 32, 0);
    Measure("side by side into a 3840 x 1080 frame", frames,
            [&] { offscreen.RenderIntoSample(out.sample.get(), &out.mt, false); });
    return 0;
}
