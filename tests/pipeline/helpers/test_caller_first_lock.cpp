// A lock that a loop takes back to back, as the renderer's draw loop takes
// its splitter and bridge while draws run late, and that a window's thread
// takes answering sent messages: the caller must get it before the loop's
// next pass, however short the instant the loop leaves it free.
#include <gtest/gtest.h>

#include "pipeline/WindowHelpers.h"

namespace {

// Passes that each hold the lock for a while and take it again at once,
// waiting between passes for no caller to be waiting, as the draw loop does.
struct BackToBackLoop {
    CCallerFirstLock *lock = nullptr;
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE passed = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // set as each pass begins
    volatile LONG passes = 0;
    HANDLE thread = nullptr;

    explicit BackToBackLoop(CCallerFirstLock *l) : lock(l)
    {
        thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
    }
    ~BackToBackLoop()
    {
        SetEvent(quit);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(quit);
        CloseHandle(passed);
    }
    static DWORD WINAPI Run(void *p)
    {
        auto *self = static_cast<BackToBackLoop *>(p);
        for (;;) {
            HANDLE events[2] = {self->quit, self->lock->NoCallerWaiting()};
            if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
                return 0;
            CAutoLock held(self->lock);
            InterlockedIncrement(&self->passes);
            SetEvent(self->passed);
            // A late draw: the lock is held for 5 ms, then taken again.
            if (WaitForSingleObject(self->quit, 5) == WAIT_OBJECT_0)
                return 0;
        }
    }
};

TEST(CallerFirstLock, ACallerGetsTheLockBeforeTheLoopsNextPass)
{
    CCallerFirstLock lock;
    BackToBackLoop loop(&lock);
    // Each take waits at most for the pass under way and the one that may
    // have begun as the caller arrived: never for the loop to leave a gap.
    for (int i = 0; i < 40; ++i) {
        const LONG before = loop.passes;
        {
            CAnsweringAutoLock taken(&lock);
            EXPECT_LE(loop.passes - before, 2)
                << "take " << i << " waited for " << loop.passes - before << " passes of the loop";
        }
        // The loop runs a pass, so that the next take arrives mid-pass.
        ResetEvent(loop.passed);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(loop.passed, 10000))
            << "the loop stopped after take " << i;
    }
}

TEST(CallerFirstLock, ATakeWithNobodyHoldingItLeavesTheLoopFree)
{
    CCallerFirstLock lock;
    {
        CAnsweringAutoLock taken(&lock);
        CAnsweringAutoLock again(&lock);  // the same thread again: the lock is recursive
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lock.NoCallerWaiting(), 0));
    BackToBackLoop loop(&lock);
    {
        CAnsweringAutoLock taken(&lock);
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lock.NoCallerWaiting(), 0))
        << "a caller still counts as waiting";
}

}  // namespace
