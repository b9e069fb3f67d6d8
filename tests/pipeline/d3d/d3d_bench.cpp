// Times the Direct3D per-frame work on 1920 x 1080 RGB32 eyes, against a plain
// memcpy of one eye as the physical reference:
//   upload     one eye's bottom-up rows copied into a managed texture
//   upload 24  the same from a 1920 x 1080 RGB24 eye, widened to the 32-bit texels
//   row irl    a whole frame of the row-interlaced output: both eyes uploaded,
//              drawn through the stencil masks into a 1280 x 720 window, presented
//   anaglyph   the same with the red-cyan output (colour write masks)
//   flip       the software page-flipping output in full-screen state (two presents)
//   ... redraw the same three, drawing the same frame again (no upload), which
//              separates the upload from the drawing and presenting
// Prints frames per second and the ratio to memcpy. Not a test: it measures,
// it does not pass or fail. Usage: d3d_bench [seconds per stage]
#include "pipeline/d3d/D3DDrawing.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "pipeline/d3d/D3DPageFlippingRenderers.h"
#include "D3DRendererTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr LONG kEyeWidth = 1920, kHeight = 1080;
constexpr DWORD kEyeBytes = kEyeWidth * kHeight * 4;

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

double FramesPerSecond(double seconds, const std::function<void()> &frame)
{
    frame();
    int frames = 0;
    const double start = Now();
    double elapsed = 0;
    while (elapsed < seconds || frames < 5) {
        frame();
        ++frames;
        elapsed = Now() - start;
    }
    return frames / elapsed;
}

void Report(const char *stage, double fps, double memcpyFps)
{
    printf("%-16s %9.1f frames/s  %7.2f ms/frame  %6.2f x memcpy time\n", stage, fps, 1000.0 / fps,
           memcpyFps / fps);
}

}  // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    std::vector<BYTE> source(kEyeBytes, 0x40), dest(kEyeBytes);
    const double memcpyFps = FramesPerSecond(seconds, [&] { memcpy(dest.data(), source.data(), kEyeBytes); });
    Report("memcpy", memcpyFps, memcpyFps);

    TestWindow &window = SharedTestWindow(0, 0, 1280, 720);
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *device = CreateTestDevice(window.hwnd(), &d3d);
    IDirect3DTexture9 *texture = nullptr;
    if (!device || FAILED(device->CreateTexture(kEyeWidth, kHeight, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                &texture, nullptr))) {
        printf("no Direct3D device or texture\n");
        return 1;
    }
    for (WORD bits : {32, 24}) {
        BITMAPINFOHEADER bih = {};
        bih.biWidth = kEyeWidth;
        bih.biHeight = kHeight;
        bih.biBitCount = bits;
        bih.biCompression = BI_RGB;
        FrameGeometry g;
        GetFrameGeometry(&bih, &g);
        Report(bits == 32 ? "upload" : "upload 24",
               FramesPerSecond(seconds,
                               [&] {
                                   UploadFrameRows(texture, SIZE{kEyeWidth, kHeight}, source.data(), g);
                               }),
               memcpyFps);
    }
    texture->Release();
    device->Release();
    d3d->Release();

    TestFrame left = SolidFrame(kEyeWidth, kHeight, 32, 0xE04020),
              right = SolidFrame(kEyeWidth, kHeight, 32, 0x2060C0);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    struct Stage {
        const char *name;
        std::function<CBaseDirect3DStereoSampleRenderer *()> make;
        int fullScreenState;
    };
    const Stage stages[] = {
        {"row irl", [] { return new CRowInterlacedD3DStereoSampleRenderer; }, 2},
        {"anaglyph", [] { return new CBaseDirect3DStereoSampleRenderer(1); }, 2},
        {"flip", [] { return new CIWearVR920D3DStereoSampleRenderer(0); }, 1},
    };
    for (const Stage &s : stages) {
        std::unique_ptr<CBaseDirect3DStereoSampleRenderer> r(s.make());
        r->SetFullScreenState(s.fullScreenState);
        if (!ShowInWindow(r.get(), 0, 0, 1280, 720)) {
            printf("%-10s no device\n", s.name);
            continue;
        }
        HDC hdc = GetDC(window.hwnd());
        Report(s.name, FramesPerSecond(seconds, [&] { r->Draw(&pair, hdc, false); }), memcpyFps);
        char redraw[32];
        snprintf(redraw, sizeof redraw, "%s redraw", s.name);
        Report(redraw, FramesPerSecond(seconds, [&] { r->Draw(&pair, hdc, true); }), memcpyFps);
        ReleaseDC(window.hwnd(), hdc);
    }
    return 0;
}
