// Per-frame cost of the video-call source: a 1920 x 1080 frame in shared
// memory read into the output format, as the same size and scaled. The graph
// runs without a clock so frames follow each other as fast as they can. A
// program to run by hand under Wine; it measures, it does not judge.
#include "filters/videocall/OrvSkypeSource.h"
#include "filters/videocall/SkypeSharedSurface.h"
#include "filters/videocall/SkypeVideoTransport.h"
#include "../olesource/PixelSink.h"
#include <cstdio>
#include <cstring>

namespace {

void WriteDescriptor(BYTE *block, uint32_t key, int32_t w, int32_t h, int32_t bpp)
{
    BYTE *d = block + SkypeControl::SecondDescriptor;
    std::memcpy(d, &key, 4);
    std::memcpy(d + 8, &w, 4);
    std::memcpy(d + 12, &h, 4);
    std::memcpy(d + 16, &bpp, 4);
}

double MsPerFrame(int32_t formatW, int32_t formatH, int32_t bpp, size_t frames)
{
    const uint32_t surfaceKey = 9501;
    char name[80];
    CSkypeSharedSurface::FormatName(name, surfaceKey);
    const DWORD bytes = 1920 * 1080 * 4;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name);
    BYTE *pixels =
        mapping ? static_cast<BYTE *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    if (!pixels)
        return -1.0;
    for (DWORD i = 0; i < bytes; ++i)
        pixels[i] = static_cast<BYTE>(i * 7);

    HRESULT hr = S_OK;
    auto *filter = new COrvSkypeSource(nullptr, &hr);
    filter->NonDelegatingAddRef();
    IOrvSkypeSource *source = nullptr;
    filter->QueryInterface(IID_IOrvSkypeSource, reinterpret_cast<void **>(&source));
    source->SetKey(0);
    ULONG key = 0;
    source->GetKey(&key);
    CSkypeSharedSurface block;
    double ms = -1.0;
    if (block.Open(key)) {
        // The pin takes the format of the frame current at SetKey; the
        // frames that follow are 1920 x 1080 and scaled into it.
        WriteDescriptor(block.GetView(), surfaceKey, formatW, formatH, bpp);
        *reinterpret_cast<volatile LONG *>(block.GetView()) = 2;
        source->SetKey(key);
        WriteDescriptor(block.GetView(), surfaceKey, 1920, 1080, bpp);

        auto *sink = new CPixelSink();
        sink->AddRef();
        sink->SetCountOnly(true);
        {
            CTestGraph graph;
            IMediaFilter *mf = nullptr;
            if (SUCCEEDED(graph.Add(filter, L"call")) && SUCCEEDED(graph.Add(sink, L"sink")) &&
                SUCCEEDED(graph.ConnectChain(filter, sink)) &&
                SUCCEEDED(graph.Graph()->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&mf)))) {
                mf->SetSyncSource(nullptr);
                mf->Release();
                ms = graph.MsPerFrame(sink, frames);
            }
        }
        sink->Release();
    }
    source->Release();
    filter->NonDelegatingRelease();
    UnmapViewOfFile(pixels);
    CloseHandle(mapping);
    return ms;
}

}  // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    struct Case {
        const char *what;
        int32_t w, h, bpp;
    } cases[] = {
        {"1920x1080 RGB32 into 1920x1080", 1920, 1080, 32},
        {"1920x1080 RGB32 into 1280x960", 1280, 960, 32},
        {"1920x1080 RGB24 into 1280x720", 1280, 720, 24},
        {"1920x1080 YUY2 into 1920x1080", 1920, 1080, 16},
    };
    for (const Case &c : cases)
        printf("%-40s %8.2f ms/frame\n", c.what, MsPerFrame(c.w, c.h, c.bpp, 120));
    CoUninitialize();
    return 0;
}
