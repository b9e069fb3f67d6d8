// jovplay: plays a stereo movie through the stereo renderer filter in a window
// and saves what the window showed at the end as a PNG.
//
//   jovplay --file movie.avi [--layout HLR] [--mode AnaglyphRedCyan]
//           [--library 0] [--out shot.png] [--timeout 60] [--size WxH]
//           [--position X,Y]
//
// --layout and --mode take the names of the input layouts and output modes or
// their Splitter and Renderer indices. Prints the frames drawn and dropped.
#include "tools/jovplay/PlaybackGraph.h"
#include "pipeline/StereoFormats.h"

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Named {
    const char *name;
    int index;
};

const Named kLayouts[] = {
    {"VHalfRL", StereoLayout_VHalfRL}, {"VRL", StereoLayout_VRL},         {"HRL", StereoLayout_HRL},
    {"MonoLeft", StereoLayout_MonoLeft}, {"HHalfRL", StereoLayout_HHalfRL}, {"Interlaced", StereoLayout_Interlaced},
    {"TriDefBB", StereoLayout_TriDefBB}, {"HLR", StereoLayout_HLR},         {"HHalfLR", StereoLayout_HHalfLR},
    {"VLR", StereoLayout_VLR},           {"VHalfLR", StereoLayout_VHalfLR},
};

const Named kModes[] = {
    {"RowInterlaced", StereoOutput_RowInterlaced},
    {"ColumnInterlaced", StereoOutput_ColumnInterlaced},
    {"MonoLeft", StereoOutput_MonoLeft},
    {"MonoRight", StereoOutput_MonoRight},
    {"QuadBufferedStereo", StereoOutput_QuadBufferedStereo},
    {"HRL", StereoOutput_HRL},
    {"HHalfRL", StereoOutput_HHalfRL},
    {"VRL", StereoOutput_VRL},
    {"VHalfRL", StereoOutput_VHalfRL},
    {"FullScreenTopBottom", StereoOutput_FullScreenTopBottom},
    {"FullScreenSideBySide", StereoOutput_FullScreenSideBySide},
    {"AnaglyphRedCyan", StereoOutput_AnaglyphRedCyan},
    {"AnaglyphRedBlue", StereoOutput_AnaglyphRedBlue},
    {"AnaglyphRedGreen", StereoOutput_AnaglyphRedGreen},
    {"AnaglyphGreenBlue", StereoOutput_AnaglyphGreenBlue},
    {"AnaglyphGreenPurple", StereoOutput_AnaglyphGreenPurple},
    {"AnaglyphBlueYellow", StereoOutput_AnaglyphBlueYellow},
    {"SoftwarePageFlipping", StereoOutput_SoftwarePageFlipping},
    {"VLR", StereoOutput_VLR},
    {"HLR", StereoOutput_HLR},
    {"HHalfLR", StereoOutput_HHalfLR},
    {"VHalfLR", StereoOutput_VHalfLR},
    {"MonoLeftHalfWidth", StereoOutput_MonoLeftHalfWidth},
    {"MonoRightHalfWidth", StereoOutput_MonoRightHalfWidth},
};

template <size_t N> int Lookup(const Named (&table)[N], const char *text)
{
    for (const Named &n : table) {
        if (_stricmp(n.name, text) == 0)
            return n.index;
    }
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    return (end && *end == 0 && end != text) ? static_cast<int>(v) : -1;
}

int Usage()
{
    fprintf(stderr, "usage: jovplay --file MOVIE [--layout HLR] [--mode AnaglyphRedCyan] [--library 0|1|2|3|5]\n"
                    "               [--out shot.png] [--timeout SECONDS] [--size WxH] [--position X,Y]\n");
    return 2;
}

bool PngEncoder(CLSID *clsid)
{
    UINT count = 0, bytes = 0;
    Gdiplus::GetImageEncodersSize(&count, &bytes);
    if (!bytes)
        return false;
    std::string buffer(bytes, '\0');
    auto *codecs = reinterpret_cast<Gdiplus::ImageCodecInfo *>(&buffer[0]);
    Gdiplus::GetImageEncoders(count, bytes, codecs);
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

bool SavePng(const std::vector<DWORD> &pixels, int width, int height, const wchar_t *path)
{
    Gdiplus::Bitmap bitmap(width, height, width * 4, PixelFormat32bppRGB,
                           reinterpret_cast<BYTE *>(const_cast<DWORD *>(pixels.data())));
    CLSID png;
    return PngEncoder(&png) && bitmap.Save(path, &png, nullptr) == Gdiplus::Ok;
}

std::wstring Wide(const char *s)
{
    WCHAR w[MAX_PATH * 2] = {};
    MultiByteToWideChar(CP_ACP, 0, s, -1, w, MAX_PATH * 2);
    return w;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *file = nullptr;
    const char *layout = "HLR";
    const char *mode = "AnaglyphRedCyan";
    const char *out = "shot.png";
    int library = 0;
    int timeoutSeconds = 120;
    int sizeW = 0, sizeH = 0;
    int posX = 0, posY = 0;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v)
            return Usage();
        if (!strcmp(a, "--file"))
            file = v;
        else if (!strcmp(a, "--layout"))
            layout = v;
        else if (!strcmp(a, "--mode"))
            mode = v;
        else if (!strcmp(a, "--library"))
            library = atoi(v);
        else if (!strcmp(a, "--out"))
            out = v;
        else if (!strcmp(a, "--timeout"))
            timeoutSeconds = atoi(v);
        else if (!strcmp(a, "--size"))
            sscanf(v, "%dx%d", &sizeW, &sizeH);
        else if (!strcmp(a, "--position"))
            sscanf(v, "%d,%d", &posX, &posY);
        else
            return Usage();
        ++i;
    }
    if (!file)
        return Usage();
    const GUID layoutGuid = StereoLayoutIndexToGuid(Lookup(kLayouts, layout));
    const GUID modeGuid = StereoOutputIndexToGuid(Lookup(kModes, mode));
    if (IsEqualGUID(layoutGuid, GUID_NULL) || IsEqualGUID(modeGuid, GUID_NULL)) {
        fprintf(stderr, "jovplay: unknown layout or mode\n");
        return 2;
    }

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
    int rc = 1;
    {
        jovplay::PlaybackGraph g;
        HRESULT hr = g.Create();
        if (SUCCEEDED(hr)) {
            g.jov->SetDrawLibrary(library);
            g.jov->SetOutputMode(modeGuid);
            g.jov->SetInputLayout(layoutGuid);
            hr = g.Render(Wide(file).c_str());
        }
        if (FAILED(hr)) {
            fprintf(stderr, "jovplay: could not build the graph for %s (0x%08lx)\n", file,
                    static_cast<unsigned long>(hr));
        } else {
            // The window as the filter sized it, kept on the screen.
            long w = 0, h = 0;
            g.window->get_Width(&w);
            g.window->get_Height(&h);
            if (sizeW > 0 && sizeH > 0) {
                w = sizeW;
                h = sizeH;
            }
            const long maxW = GetSystemMetrics(SM_CXSCREEN), maxH = GetSystemMetrics(SM_CYSCREEN);
            if (w > maxW || h > maxH) {
                const double s = std::min(static_cast<double>(maxW) / w, static_cast<double>(maxH) / h);
                w = static_cast<long>(w * s);
                h = static_cast<long>(h * s);
            }
            g.window->SetWindowPosition(posX, posY, w, h);
            hr = g.RunToCompletion(static_cast<DWORD>(timeoutSeconds) * 1000);
            if (hr == S_FALSE)
                fprintf(stderr, "jovplay: no end of stream within %d s; saving what is shown\n", timeoutSeconds);
            // The last frame stays the current sample: show it once more.
            SetWindowPos(g.VideoWindow(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
            g.jov->Repaint();
            jovplay::Pump(500);
            int drawn = 0, dropped = 0;
            IQualProp *q = nullptr;
            if (SUCCEEDED(g.renderer->QueryInterface(IID_IQualProp, reinterpret_cast<void **>(&q)))) {
                q->get_FramesDrawn(&drawn);
                q->get_FramesDroppedInRenderer(&dropped);
                q->Release();
            }
            printf("frames drawn %d, dropped %d, window draws %ld\n", drawn, dropped, g.renderer->DrawCount());
            std::vector<DWORD> pixels;
            int cw = 0, ch = 0;
            if (!g.Capture(&pixels, &cw, &ch) || !SavePng(pixels, cw, ch, Wide(out).c_str())) {
                fprintf(stderr, "jovplay: could not save %s\n", out);
            } else {
                printf("saved %s (%dx%d)\n", out, cw, ch);
                rc = SUCCEEDED(hr) ? 0 : 1;
            }
        }
    }
    Gdiplus::GdiplusShutdown(gdiplusToken);
    CoUninitialize();
    return rc;
}
