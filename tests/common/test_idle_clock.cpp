// A graph's clock let go only once its timer thread is idle, against the
// system's own clock and filter graph.
#include <gtest/gtest.h>

#include <dshow.h>

#include "common/DeadlineCall.h"
#include "common/IdleClock.h"

namespace {

struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

IReferenceClock *NewSystemClock()
{
    IReferenceClock *clock = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                reinterpret_cast<void **>(&clock))))
        return nullptr;
    return clock;
}

// The way a renderer leaves its clock when its graph stops: a wait it was
// given fires, and the last thing it does is take a periodic one back, which
// wakes the clock's timer thread just before the last reference goes.
void AdviseAndTakeBack(IReferenceClock *clock)
{
    HANDLE fired = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE tick = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    REFERENCE_TIME now = 0;
    DWORD_PTR once = 0;
    DWORD_PTR periodic = 0;
    clock->GetTime(&now);
    clock->AdviseTime(now, 10000, reinterpret_cast<HEVENT>(fired), &once);
    WaitForSingleObject(fired, 5000);
    clock->AdvisePeriodic(now, 10000, reinterpret_cast<HSEMAPHORE>(tick), &periodic);
    clock->Unadvise(periodic);
    CloseHandle(fired);
    CloseHandle(tick);
}

TEST(IdleClock, TheLastReleaseAfterAnUnadviseComesBackEveryTime)
{
    Com com;
    // Each round ends a clock right after its timer thread was woken, the
    // moment at which the platform's clock could lose its stop signal.
    for (int round = 0; round < 50; ++round) {
        IReferenceClock *clock = NewSystemClock();
        ASSERT_NE(nullptr, clock);
        AdviseAndTakeBack(clock);
        const HRESULT hr = jov::CallWithDeadline(
            [clock]() mutable {
                jov::ReleaseIdleClock(clock);
                return clock ? E_FAIL : S_OK;
            },
            20000);
        ASSERT_EQ(S_OK, hr) << "round " << round;
    }
}

TEST(IdleClock, AGraphGivesItsOwnClockAndOneWithoutGivesNone)
{
    Com com;
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(&graph)));
    IMediaFilter *filter = nullptr;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&filter)));
    EXPECT_EQ(S_OK, filter->SetSyncSource(nullptr));
    EXPECT_EQ(nullptr, jov::TakeGraphClock(graph));

    IReferenceClock *mine = NewSystemClock();
    ASSERT_NE(nullptr, mine);
    ASSERT_EQ(S_OK, filter->SetSyncSource(mine));
    IReferenceClock *taken = jov::TakeGraphClock(graph);
    EXPECT_EQ(mine, taken);
    filter->Release();
    graph->Release();
    // The graph's reference is gone; the one taken still holds the clock.
    jov::ReleaseIdleClock(taken);
    EXPECT_EQ(nullptr, taken);
    EXPECT_EQ(0u, mine->Release());
    EXPECT_EQ(nullptr, jov::TakeGraphClock(nullptr));
}

}  // namespace
