#include "common/IdleClock.h"

namespace jov {

namespace {

// Long enough for a timer thread on a loaded machine; a clock that never
// answers is let go anyway, as it would have been without the wait.
constexpr DWORD kClockAnswerMs = 5000;

}  // namespace

IReferenceClock *TakeGraphClock(IUnknown *graph)
{
    if (!graph)
        return nullptr;
    IMediaFilter *filter = nullptr;
    if (FAILED(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&filter))) || !filter)
        return nullptr;
    IReferenceClock *clock = nullptr;
    if (FAILED(filter->GetSyncSource(&clock)))
        clock = nullptr;
    filter->Release();
    return clock;
}

void ReleaseIdleClock(IReferenceClock *&clock)
{
    if (!clock)
        return;
    HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    REFERENCE_TIME now = 0;
    DWORD_PTR cookie = 0;
    if (answered && SUCCEEDED(clock->GetTime(&now)) &&
        SUCCEEDED(clock->AdviseTime(now, 0, reinterpret_cast<HEVENT>(answered), &cookie))) {
        if (WaitForSingleObject(answered, kClockAnswerMs) != WAIT_OBJECT_0)
            clock->Unadvise(cookie);
    }
    if (answered)
        CloseHandle(answered);
    clock->Release();
    clock = nullptr;
}

}  // namespace jov
