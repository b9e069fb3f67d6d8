// Throughput of the Windows Media writer stand-in recording the stereo camera's
// frame (1280x480, two 640x480 heads side by side, RGB32 as the multiplexer
// delivers it) to a file: frames a second and CPU time per frame, against the
// 30 frames a second a recording must keep up with. Run by hand, not a test.
#include <windows.h>
#include <cstdio>
#include <vector>
#include "platform/com/ComPtr.h"
#include "platform/wmwriter/WMWriterStandIn.h"

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? atoi(argv[1]) : 300;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int width = 1280, height = 480;
    const wchar_t *profileText =
        L"<profile><streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
        L"bitrate=\"2000000\"><wmmediatype subtype=\"{33564D57-0000-0010-8000-00AA00389B71}\">"
        L"<videoinfoheader avgtimeperframe=\"333333\"><bitmapinfoheader biwidth=\"1280\" biheight=\"480\" "
        L"bibitcount=\"24\" "
        L"bicompression=\"WMV3\"/></videoinfoheader></wmmediatype></streamconfig></profile>";
    ComPtr<IWMProfileManager> manager;
    ComPtr<IWMProfile> profile;
    ComPtr<IWMWriter> writer;
    if (FAILED(JovWMCreateProfileManager(&manager)) ||
        FAILED(manager->LoadProfileByData(profileText, &profile)) || FAILED(JovWMCreateWriter(&writer)) ||
        FAILED(writer->SetProfile(profile.Get()))) {
        printf("setup failed\n");
        return 1;
    }
    ComPtr<IWMInputMediaProps> rgb32;
    writer->GetInputFormat(0, 1, &rgb32);
    writer->SetInputProps(0, rgb32.Get());
    writer->SetOutputFilename(L"wmwriter_bench.asf");
    if (FAILED(writer->BeginWriting())) {
        printf("cannot write wmwriter_bench.asf\n");
        return 1;
    }
    ComPtr<INSSBuffer> sample;
    writer->AllocateSample(width * height * 4, &sample);
    BYTE *p = nullptr;
    sample->GetBuffer(&p);
    FILETIME c, e, k0, u0, k1, u1;
    GetThreadTimes(GetCurrentThread(), &c, &e, &k0, &u0);
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < frames; ++i) {
        // A moving pattern, so every frame is new to the encoder.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                BYTE *q = p + (y * width + x) * 4;
                q[0] = static_cast<BYTE>(x + i);
                q[1] = static_cast<BYTE>(y * 2);
                q[2] = static_cast<BYTE>((x ^ y) + i * 3);
            }
        writer->WriteSample(0, i * 333333LL, 0, sample.Get());
    }
    QueryPerformanceCounter(&t1);
    GetThreadTimes(GetCurrentThread(), &c, &e, &k1, &u1);
    writer->EndWriting();
    auto ticks = [](FILETIME a) {
        return (static_cast<ULONGLONG>(a.dwHighDateTime) << 32) | a.dwLowDateTime;
    };
    const double seconds = double(t1.QuadPart - t0.QuadPart) / f.QuadPart;
    const double cpu = (ticks(u1) - ticks(u0) + ticks(k1) - ticks(k0)) / 1e7;
    WIN32_FILE_ATTRIBUTE_DATA a;
    GetFileAttributesExW(L"wmwriter_bench.asf", GetFileExInfoStandard, &a);
    printf("%d frames of %dx%d RGB32 (pattern drawing included): %.1f frames/s, %.2f ms CPU a frame, "
           "%.0f KB a frame in the file; 30 frames/s needs %.1f ms a frame\n",
           frames, width, height, frames / seconds, cpu * 1000 / frames,
           (double(a.nFileSizeLow) / frames) / 1024, 1000.0 / 30);
    CoUninitialize();
    return 0;
}
