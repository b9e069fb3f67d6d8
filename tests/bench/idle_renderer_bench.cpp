// CPU time that an idle stereo renderer costs its process: a pattern source
// of the project's own (which sleeps while its buffers are held) connected to
// the stereo renderer filter, stopped, and then paused on its first frame;
// each time the process's kernel and user time over a few seconds while
// nothing happens, with every thread that used a measurable share and the
// draws made meanwhile (renderers that redraw continuously keep drawing while
// paused). A renderer whose threads sleep on their
// events costs next to nothing; threads that poll show here. The renderer
// filter draws libraries 0, 1, 2 and 5 through its Direct3D renderers, which
// present again and again while paused (up to the filter's draw-rate cap, so
// those figures are draws, not polling); library 3 is OpenGL, which draws
// only when asked and idles while paused. A program to run by hand; it
// measures, it does not judge.
//   idle_renderer_bench [seconds] [library...]   (default 5 s, libraries 0, 3 and 5)
#include "tools/jovplay/PlaybackGraph.h"
#include "../filters/transform/PatternSource.h"
#include "pipeline/StereoFormats.h"
#include <tlhelp32.h>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <vector>

namespace {

ULONGLONG ProcessCpu100ns()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const ULONGLONG k = (static_cast<ULONGLONG>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime;
    const ULONGLONG u = (static_cast<ULONGLONG>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
    return k + u;
}

// CPU time of each thread of this process, by thread id.
std::map<DWORD, ULONGLONG> ThreadCpu100ns()
{
    std::map<DWORD, ULONGLONG> times;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return times;
    THREADENTRY32 te = {};
    te.dwSize = sizeof(te);
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID);
        FILETIME c, e, k, u;
        if (h && GetThreadTimes(h, &c, &e, &k, &u))
            times[te.th32ThreadID] = ((static_cast<ULONGLONG>(k.dwHighDateTime) << 32) | k.dwLowDateTime) +
                                     ((static_cast<ULONGLONG>(u.dwHighDateTime) << 32) | u.dwLowDateTime);
        if (h)
            CloseHandle(h);
    }
    CloseHandle(snap);
    return times;
}

// Milliseconds of CPU a second while paused, or a negative value on failure.
double IdleCpu(LONG library, double seconds, bool pause)
{
    jovplay::PlaybackGraph g;
    if (FAILED(g.Create()) || !g.jov || FAILED(g.jov->SetDrawLibrary(library)))
        return -1.0;
    auto *source = new CPatternSource(
        640, 240, 32, 100000, [](LONG x, LONG, int) -> DWORD { return x < 320 ? 0xC02010 : 0x1040D0; }, 1);
    source->AddRef();
    HRESULT hr = g.graph->AddFilter(source, L"pattern");
    IPin *out = source->GetPin(0);
    if (SUCCEEDED(hr) && out)
        hr = g.graph->Connect(out, g.renderer->GetPin(0));
    source->Release();
    if (FAILED(hr) || !out)
        return -1.0;
    // The output mode made again now that the library is known (red-cyan, a
    // mode every library draws).
    g.jov->SetDrawLibrary(library);
    g.jov->SetOutputMode(GUID_StereoOutput_AnaglyphRedCyan);
    if (pause && FAILED(g.control->Pause()))
        return -2.0;
    OAFilterState state = State_Stopped;
    for (int i = 0; i < 100 && g.control->GetState(100, &state) != S_OK; ++i)
        jovplay::Pump(10);
    if (state != (pause ? State_Paused : State_Stopped))
        return -3.0;
    jovplay::Pump(500);  // the first frame drawn, the device made
    const std::map<DWORD, ULONGLONG> threadsBefore = ThreadCpu100ns();
    const ULONGLONG before = ProcessCpu100ns();
    const LONG drawsBefore = g.renderer->DrawCount();
    const DWORD start = GetTickCount();
    // The window messages of the pause, counted: a renderer asked to paint
    // again and again shows as paint messages.
    int paints = 0, messages = 0;
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= seconds * 1000)
            break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(seconds * 1000) - elapsed,
                                  QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++messages;
            if (msg.message == WM_PAINT)
                ++paints;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    const double wall = (GetTickCount() - start) / 1000.0;
    printf("  %.1f window messages a second, %.1f of them paint messages\n", messages / wall, paints / wall);
    const ULONGLONG used = ProcessCpu100ns() - before;
    printf("  %.1f draws a second\n", (g.renderer->DrawCount() - drawsBefore) / wall);
    // The threads that used a measurable share, to tell which one polls.
    for (const auto &t : ThreadCpu100ns()) {
        const auto b = threadsBefore.find(t.first);
        const double ms = (t.second - (b == threadsBefore.end() ? 0 : b->second)) / 1e4 / wall;
        if (ms >= 1.0)
            printf("  thread %lu: %.2f ms of CPU a second%s\n", t.first, ms,
                   t.first == GetCurrentThreadId() ? " (this program's window thread)" : "");
    }
    return used / 1e4 / wall;
}

}  // namespace

int main(int argc, char **argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const double seconds = argc > 1 ? atof(argv[1]) : 5.0;
    std::vector<LONG> libraries;
    for (int i = 2; i < argc; ++i)
        libraries.push_back(atol(argv[i]));
    if (libraries.empty())
        libraries = {0, 3, 5};
    for (bool pause : {false, true})
        for (LONG library : libraries) {
            const char *state = pause ? "paused" : "stopped";
            const double ms = IdleCpu(library, seconds, pause);
            if (ms < 0)
                printf("library %ld: the %s graph could not be built (%.0f)\n", library, state, ms);
            else
                printf("library %ld (%s): %s renderer uses %.2f ms of CPU a second (%.2f %% of one core) "
                       "over %.1f s\n",
                       library, library == 3 ? "OpenGL, draws on request" : "Direct3D, redraws continuously",
                       state, ms, ms / 10.0, seconds);
        }
    CoUninitialize();
    return 0;
}
