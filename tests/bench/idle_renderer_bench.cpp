// CPU time that a paused stereo renderer costs its process: a movie rendered
// into the stereo renderer filter, paused on its first frame, then the
// process's kernel and user time over a few seconds while nothing happens.
// A renderer whose threads sleep on their events costs next to nothing;
// threads that poll show here. A program to run by hand; it measures, it
// does not judge.
//   idle_renderer_bench MOVIE [seconds] [library...]   (default 5 s, libraries 0 and 5)
#include "tools/jovplay/PlaybackGraph.h"
#include <cstdio>
#include <cstdlib>
#include <string>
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

// Milliseconds of CPU a second while paused, or a negative value on failure.
double IdleCpu(const wchar_t *movie, LONG library, double seconds)
{
    jovplay::PlaybackGraph g;
    if (FAILED(g.Create()) || !g.jov || FAILED(g.jov->SetDrawLibrary(library)) || FAILED(g.Render(movie)))
        return -1.0;
    if (FAILED(g.control->Pause()))
        return -2.0;
    OAFilterState state = State_Stopped;
    for (int i = 0; i < 100 && g.control->GetState(100, &state) != S_OK; ++i)
        jovplay::Pump(10);
    if (state != State_Paused)
        return -3.0;
    jovplay::Pump(500);  // the first frame drawn, the device made
    const ULONGLONG before = ProcessCpu100ns();
    const DWORD start = GetTickCount();
    jovplay::Pump(static_cast<DWORD>(seconds * 1000));
    const double wall = (GetTickCount() - start) / 1000.0;
    const ULONGLONG used = ProcessCpu100ns() - before;
    return used / 1e4 / wall;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: idle_renderer_bench MOVIE [seconds] [library...]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring movie(argv[1], argv[1] + strlen(argv[1]));
    const double seconds = argc > 2 ? atof(argv[2]) : 5.0;
    std::vector<LONG> libraries;
    for (int i = 3; i < argc; ++i)
        libraries.push_back(atol(argv[i]));
    if (libraries.empty())
        libraries = {0, 5};
    for (LONG library : libraries) {
        const double ms = IdleCpu(movie.c_str(), library, seconds);
        if (ms < 0)
            printf("library %ld: the paused graph could not be built (%.0f)\n", library, ms);
        else
            printf("library %ld: paused renderer uses %.2f ms of CPU a second (%.2f %% of one core) over %.1f s\n",
                   library, ms, ms / 10.0, seconds);
    }
    CoUninitialize();
    return 0;
}
