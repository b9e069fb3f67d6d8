// The vertical-retrace monitor against a stand-in device: when it runs, what it
// counts, that it stops promptly even when the device stops answering, and the
// process-wide priority raise (checked in a child process).
#include "ChildProcess.h"
#include "pipeline/VerticalRetraceMonitor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// What the test sees of the stand-in device; outlives the monitor that owns
// the device.
struct DeviceState {
    bool present = true;
    bool queryFails = false;
    DWORD availableAnswer = 1;
    bool deaf = false;  // ignores cancellation: a pending wait never ends on its own
    CRITICAL_SECTION lock;
    OVERLAPPED *pending = nullptr;
    LONG opens = 0;
    LONG closes = 0;
    std::string openedName;
    // While reset, a new retrace wait is held back before it becomes pending,
    // so a test can look at the monitor between two waits without racing it.
    HANDLE waitsAllowed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    DeviceState() { InitializeCriticalSection(&lock); }
    ~DeviceState()
    {
        CloseHandle(waitsAllowed);
        DeleteCriticalSection(&lock);
    }

    // Ends the pending retrace wait, as the display's retrace would.
    bool Retrace()
    {
        EnterCriticalSection(&lock);
        OVERLAPPED *ov = pending;
        pending = nullptr;
        if (ov)
            SetEvent(ov->hEvent);
        LeaveCriticalSection(&lock);
        return ov != nullptr;
    }
    bool HasPending()
    {
        EnterCriticalSection(&lock);
        bool p = pending != nullptr;
        LeaveCriticalSection(&lock);
        return p;
    }
};

class FakeRetraceDevice : public CRetraceDevice {
public:
    explicit FakeRetraceDevice(DeviceState *s) : m_s(s) {}
    bool Open(const char *name) override
    {
        InterlockedIncrement(&m_s->opens);
        m_s->openedName = name;
        return m_s->present;
    }
    void Close() override { InterlockedIncrement(&m_s->closes); }
    BOOL Control(DWORD code, void *in, DWORD inBytes, void *out, DWORD outBytes, OVERLAPPED *ov) override
    {
        if (code == CVerticalRetraceMonitor::kQueryAvailable) {
            if (m_s->queryFails || inBytes != 4 || outBytes != 4 || *static_cast<DWORD *>(in) != 0) {
                SetLastError(ERROR_INVALID_FUNCTION);
                return FALSE;
            }
            *static_cast<DWORD *>(out) = m_s->availableAnswer;
            return TRUE;
        }
        if (code == CVerticalRetraceMonitor::kWaitRetrace && inBytes == 4 && *static_cast<DWORD *>(in) == 1) {
            WaitForSingleObject(m_s->waitsAllowed, 10000);
            EnterCriticalSection(&m_s->lock);
            m_s->pending = ov;
            LeaveCriticalSection(&m_s->lock);
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    BOOL Result(OVERLAPPED *, DWORD *pBytes) override
    {
        *pBytes = 0;
        return TRUE;
    }
    void Cancel() override
    {
        if (!m_s->deaf)
            m_s->Retrace();
    }

private:
    DeviceState *m_s;
};

template <class Pred> bool WaitFor(Pred pred, DWORD ms)
{
    const DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(1);
    }
    return true;
}

struct InertCase {
    const char *name;
    bool present;
    bool queryFails;
    DWORD answer;
};

TEST(RetraceMonitor, StaysInertWithoutADeviceThatReportsARetraceSource)
{
    const InertCase cases[] = {
        {"no device", false, false, 1},
        {"query fails", true, true, 1},
        {"answers 0", true, false, 0},
    };
    for (const InertCase &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceState s;
        s.present = c.present;
        s.queryFails = c.queryFails;
        s.availableAnswer = c.answer;
        {
            CVerticalRetraceMonitor m(new FakeRetraceDevice(&s));
            EXPECT_EQ("VRETRACE", s.openedName);
            EXPECT_FALSE(m.IsRunning());
            EXPECT_FALSE(m.IsAvailable());
            Sleep(20);
            EXPECT_FALSE(s.HasPending());
            EXPECT_EQ(0u, m.GetRetraceCount());
        }
        EXPECT_GE(s.closes, 1);
    }
}

TEST(RetraceMonitor, CountsEachRetraceTheDeviceSignals)
{
    DeviceState s;
    CVerticalRetraceMonitor m(new FakeRetraceDevice(&s));
    ASSERT_TRUE(m.IsAvailable());
    ASSERT_TRUE(m.IsRunning());
    for (ULONG i = 1; i <= 5; ++i) {
        ASSERT_TRUE(WaitFor([&] { return s.HasPending(); }, 30000)) << "retrace " << i;
        // Nothing is counted while the wait is pending.
        EXPECT_EQ(i - 1, m.GetRetraceCount());
        ASSERT_TRUE(s.Retrace());
        ASSERT_TRUE(WaitFor([&] { return m.GetRetraceCount() == i; }, 30000)) << "retrace " << i;
    }
}

TEST(RetraceMonitor, CountWrapsToZeroPastOneHundred)
{
    DeviceState s;
    CVerticalRetraceMonitor m(new FakeRetraceDevice(&s));
    ULONG highest = 0;
    for (int i = 0; i < 101; ++i) {
        ASSERT_TRUE(WaitFor([&] { return s.HasPending(); }, 30000));
        // The next wait stays held until the count was seen: a loaded machine
        // may not run this thread in the monitor's short gap between waits.
        ResetEvent(s.waitsAllowed);
        s.Retrace();
        const bool counted = WaitFor([&] { return !s.HasPending() && m.GetRetraceCount() != highest; }, 30000);
        highest = m.GetRetraceCount();
        SetEvent(s.waitsAllowed);
        ASSERT_TRUE(counted);
    }
    EXPECT_EQ(0u, m.GetRetraceCount());
}

// Destroying the monitor must not wait on a device that stopped answering.
TEST(RetraceMonitor, StopsPromptlyWhileTheDeviceIsMidWait)
{
    for (bool deaf : {false, true}) {
        SCOPED_TRACE(deaf ? "device ignores cancellation" : "device cancels");
        DeviceState s;
        s.deaf = deaf;
        auto *m = new CVerticalRetraceMonitor(new FakeRetraceDevice(&s));
        ASSERT_TRUE(WaitFor([&] { return s.HasPending(); }, 30000));
        const DWORD start = GetTickCount();
        delete m;
        EXPECT_LT(GetTickCount() - start, 10000u);
        EXPECT_GE(s.closes, 1);
    }
}

// The priority raise is process-wide, so these run in a child process that
// this test program starts with a filter and a marker in its environment.
bool InChild() { return getenv("JOV_RETRACE_CHILD") != nullptr; }

TEST(RetraceChild, RealTimeFromTheFirstRetraceThreadOnAndAfterStop)
{
    if (!InChild())
        GTEST_SKIP() << "runs in the child process";
    ASSERT_NE(static_cast<DWORD>(REALTIME_PRIORITY_CLASS), GetPriorityClass(GetCurrentProcess()));
    DeviceState s;
    {
        CVerticalRetraceMonitor m(new FakeRetraceDevice(&s));
        ASSERT_TRUE(m.IsRunning());
        EXPECT_TRUE(
            WaitFor([] { return GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS; }, 5000));
    }
    EXPECT_EQ(static_cast<DWORD>(REALTIME_PRIORITY_CLASS), GetPriorityClass(GetCurrentProcess()));
}

TEST(RetraceChild, WithoutTheDeviceThePriorityClassStays)
{
    if (!InChild())
        GTEST_SKIP() << "runs in the child process";
    const DWORD before = GetPriorityClass(GetCurrentProcess());
    {
        CVerticalRetraceMonitor m;  // the real "VRETRACE", absent here
        EXPECT_FALSE(m.IsRunning());
        EXPECT_FALSE(m.IsOpened());
        Sleep(50);
    }
    EXPECT_EQ(before, GetPriorityClass(GetCurrentProcess()));
}

DWORD RunChild(const char *filter)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string cmd = std::string("\"") + exe + "\" --gtest_filter=" + filter;
    SetEnvironmentVariableA("JOV_RETRACE_CHILD", "1");
    const DWORD code = RunChildProcess(cmd, 60000);
    SetEnvironmentVariableA("JOV_RETRACE_CHILD", nullptr);
    return code;
}

TEST(RetraceMonitor, PriorityClassInAChildProcess)
{
    if (InChild())
        GTEST_SKIP() << "runs in the parent";
    EXPECT_EQ(0u, RunChild("RetraceChild.RealTimeFromTheFirstRetraceThreadOnAndAfterStop"));
    EXPECT_EQ(0u, RunChild("RetraceChild.WithoutTheDeviceThePriorityClassStays"));
}

}  // namespace
