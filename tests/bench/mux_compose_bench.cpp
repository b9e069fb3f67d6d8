// What composing the camera pair costs the multiplexer's output worker: two
// camera stand-ins feed the multiplexer at 30 frames a second, its output
// goes to a sink that only counts, and the worker thread's CPU time over a
// stretch of the running stream is divided by the stream time it covered
// (percent of one core). Measured for 640 x 480 and 1280 x 720 heads, with
// the per-frame analysis on (each eye composed at full size) and off (each
// eye's view 30 x 30, as when the control previews the inputs itself),
// against a memcpy of the same output frame 30 times a second in the same
// run. Beside it, what the YUY2 decompressor that puts a YUY2 head in front
// of the multiplexer costs per head (its kernel into RGB32 and RGB24 frames,
// 30 a second). The memcpy reference and the decompressor are timed by this
// thread's CPU time over several rounds (median, lowest-highest), after one
// pass over every buffer they use. A program to run by hand; it measures, it
// does not judge.
//   mux_compose_bench [seconds per case]   (default 5)
#include "mux/PushMux.h"
#include "mux/PushMuxOutputPin.h"
#include "pipeline/FrameGeometry.h"
#include "TestCamera.h"
#include "../filters/olesource/PixelSink.h"
#include "platform/yuvcodec/PackedYuvToRgb.h"
#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double FramesPerSecond = 30.0;

// {5C1E7A30-7D2B-4E0C-9A61-3F0B7C2D1A20}
const GUID CLSID_CountingSink = {
    0x5c1e7a30, 0x7d2b, 0x4e0c, {0x9a, 0x61, 0x3f, 0x0b, 0x7c, 0x2d, 0x1a, 0x20}};

class CCountingSink;

class CCountingPin : public CBaseInputPin {
public:
    CCountingPin(CCountingSink *sink, CCritSec *lock, HRESULT *phr);
    HRESULT CheckMediaType(const CMediaType *mt) override
    {
        return mt->majortype == MEDIATYPE_Video ? S_OK : E_FAIL;
    }
    STDMETHODIMP Receive(IMediaSample *s) override;

private:
    CCountingSink *m_sink;
};

// Counts frames and remembers the thread that delivers them (the
// multiplexer's worker, which calls Receive itself).
class CCountingSink : public CBaseFilter {
public:
    CCountingSink()
        : CBaseFilter(TEXT("counting sink"), nullptr, &m_lock, CLSID_CountingSink),
          m_pin(this, &m_lock, &m_hr)
    {
        m_first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~CCountingSink() override { CloseHandle(m_first); }
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    void Count()
    {
        if (InterlockedIncrement(&m_frames) == 1) {
            m_thread = GetCurrentThreadId();
            SetEvent(m_first);
        }
    }
    LONG Frames() const { return m_frames; }
    DWORD Thread() const { return m_thread; }
    HANDLE FirstFrame() const { return m_first; }
    IPin *Pin() { return &m_pin; }

private:
    CCritSec m_lock;
    HRESULT m_hr = S_OK;
    CCountingPin m_pin;
    volatile LONG m_frames = 0;
    volatile DWORD m_thread = 0;
    HANDLE m_first;
};

CCountingPin::CCountingPin(CCountingSink *sink, CCritSec *lock, HRESULT *phr)
    : CBaseInputPin(TEXT("counting pin"), sink, lock, phr, L"In"), m_sink(sink)
{
}

STDMETHODIMP CCountingPin::Receive(IMediaSample *s)
{
    HRESULT hr = CBaseInputPin::Receive(s);
    if (hr == S_OK)
        m_sink->Count();
    return hr;
}

double ThreadCpuSeconds(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return -1.0;
    const ULONGLONG k = (static_cast<ULONGLONG>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime;
    const ULONGLONG u = (static_cast<ULONGLONG>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
    return static_cast<double>(k + u) / 1e7;
}

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

CameraPainter Solid(DWORD rgb)
{
    return [rgb](TestFrame &f, LONG n) {
        if (n == 0)
            FillFrame(f, rgb);
    };
}

struct Result {
    double workerPercent = -1.0;  // worker CPU per second of stream, percent of one core
    double framesPerSecond = 0.0;
    LONG outWidth = 0, outHeight = 0;
};

Result Measure(LONG w, LONG h, bool analyse, double seconds)
{
    Result r;
    HRESULT hr = S_OK;
    auto *left = new CTestCamera(w, h, 32, Solid(0xC02010));
    auto *right = new CTestCamera(w, h, 32, Solid(0x1040D0));
    auto *sink = new CCountingSink();
    auto *mux = new CPushMux(nullptr, nullptr, &hr, false, true, true, 0, 0, false);
    for (CUnknown *u : std::initializer_list<CUnknown *>{left, right, sink})
        u->NonDelegatingAddRef();
    mux->NonDelegatingAddRef();
    mux->SetAnalyseFrames(analyse ? 1 : 0);
    {
        CTestGraph graph;
        if (SUCCEEDED(hr) && SUCCEEDED(graph.Add(left, L"LeftSource")) &&
            SUCCEEDED(graph.Add(right, L"RightSource")) &&
            SUCCEEDED(graph.Add(static_cast<IBaseFilter *>(mux), L"3D Multiplexer")) &&
            SUCCEEDED(graph.Add(sink, L"sink")) &&
            SUCCEEDED(graph.Graph()->ConnectDirect(left->Pin(), mux->GetPin(1), nullptr)) &&
            SUCCEEDED(graph.Graph()->ConnectDirect(right->Pin(), mux->GetPin(2), nullptr)) &&
            SUCCEEDED(graph.Graph()->ConnectDirect(mux->GetPin(0), sink->Pin(), nullptr)) &&
            SUCCEEDED(graph.Run()) && WaitForSingleObject(sink->FirstFrame(), 20000) == WAIT_OBJECT_0) {
            mux->GetOutputWidth(&r.outWidth);
            mux->GetOutputHeight(&r.outHeight);
            HANDLE worker = OpenThread(THREAD_QUERY_INFORMATION, FALSE, sink->Thread());
            if (worker) {
                // A second to settle, then the measured stretch.
                Sleep(1000);
                const double cpu0 = ThreadCpuSeconds(worker), t0 = Now();
                const LONG f0 = sink->Frames();
                Sleep(static_cast<DWORD>(seconds * 1000));
                const double cpu1 = ThreadCpuSeconds(worker), t1 = Now();
                const LONG f1 = sink->Frames();
                r.workerPercent = 100.0 * (cpu1 - cpu0) / (t1 - t0);
                r.framesPerSecond = (f1 - f0) / (t1 - t0);
                CloseHandle(worker);
            }
        }
        graph.Stop();
    }
    mux->NonDelegatingRelease();
    for (CUnknown *u : std::initializer_list<CUnknown *>{left, right, sink})
        u->NonDelegatingRelease();
    return r;
}

struct Spread {
    double median, lo, hi;
};

// Percent of one core that calling work(i) 30 times a second takes, by this
// thread's CPU time: five rounds of at least a fifth of a second each (the
// clock ticks coarsely under Wine), after a call for each of the `distinct`
// buffer sets so that no round pays for fresh pages.
Spread CorePercent(const std::function<void(int)> &work, int distinct)
{
    int n = 0;
    for (; n < distinct; ++n)
        work(n);
    std::vector<double> percent;
    HANDLE self = GetCurrentThread();
    for (int round = 0; round < 5; ++round) {
        const double t0 = ThreadCpuSeconds(self);
        int calls = 0;
        double elapsed = 0;
        do {
            for (int i = 0; i < 16; ++i, ++calls)
                work(n++);
            elapsed = ThreadCpuSeconds(self) - t0;
        } while (elapsed < 0.2);
        percent.push_back(100.0 * elapsed / calls * FramesPerSecond);
    }
    std::sort(percent.begin(), percent.end());
    return {percent[percent.size() / 2], percent.front(), percent.back()};
}

// Copying one frame of `bytes` 30 times a second, two frames alternating on
// both sides as the decoder's below do.
Spread MemcpyPercent(size_t bytes)
{
    std::vector<BYTE> a(bytes * 2, 1), b(bytes * 2, 2);
    return CorePercent([&](int i) { std::memcpy(b.data() + (i & 1) * bytes, a.data() + (i & 1) * bytes, bytes); },
                       2);
}

// Decoding one YUY2 head of w x h into a bottom-up frame of `bytesPerPixel`
// 30 times a second; two frames alternate so that each pass reads memory the
// last did not.
Spread DecompressPercent(LONG w, LONG h, int bytesPerPixel)
{
    const size_t in = static_cast<size_t>(w) * 2 * h;
    const LONG stride = (w * bytesPerPixel + 3) & ~3L;
    std::vector<BYTE> src(in * 2), dst(static_cast<size_t>(stride) * h * 2);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<BYTE>(i * 131 + (i >> 9));
    return CorePercent(
        [&](int i) {
            const int k = i & 1;
            BYTE *last =
                dst.data() + static_cast<size_t>(k) * stride * h + static_cast<size_t>(h - 1) * stride;
            PackedYuvToRgb(PackedYuvLayout::Yuy2, src.data() + k * in, w * 2, w, h, last, -stride,
                           bytesPerPixel);
        },
        2);
}

}  // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 5.0;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    struct Size {
        LONG w, h;
        double budget;  // percent of one core allowed
    };
    const Size sizes[] = {{640, 480, 10.0}, {1280, 720, 25.0}};
    printf("heads      analysis  output     frames/s  worker %%core  memcpy %%core (lowest-highest)  budget "
           "%%core\n");
    for (const Size &s : sizes) {
        for (bool analyse : {true, false}) {
            const Result r = Measure(s.w, s.h, analyse, seconds);
            const size_t bytes = static_cast<size_t>(r.outWidth) * 4 * r.outHeight;
            const Spread m = bytes ? MemcpyPercent(bytes) : Spread{-1.0, -1.0, -1.0};
            printf("%4ldx%-4ld  %-8s  %4ldx%-4ld  %8.1f  %12.2f  %12.3f (%.3f-%.3f)  %12.0f\n", s.w, s.h,
                   analyse ? "on" : "off", r.outWidth, r.outHeight, r.framesPerSecond, r.workerPercent, m.median,
                   m.lo, m.hi, s.budget);
            fflush(stdout);
        }
    }
    printf("\nYUY2 decompressor, one head at 30 frames a second\n");
    printf("heads      output  decode %%core (lowest-highest)  budget %%core\n");
    for (const Size &s : sizes)
        for (int bytesPerPixel : {4, 3}) {
            const Spread d = DecompressPercent(s.w, s.h, bytesPerPixel);
            printf("%4ldx%-4ld  RGB%-2d   %12.2f (%.2f-%.2f)  %12.0f\n", s.w, s.h, bytesPerPixel * 8, d.median,
                   d.lo, d.hi, 5.0);
            fflush(stdout);
        }
    CoUninitialize();
    return 0;
}
