#include "common/DeadlineCall.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Shared by the caller and the worker; whichever lets go last deletes it, so
// a caller that stopped waiting leaves nothing the late worker writes to.
struct Job {
    LONG refs = 2;
    HANDLE done = nullptr;
    HRESULT result = E_UNEXPECTED;
    std::function<HRESULT()> call;
    // Under the late calls' lock: the worker's handle once its caller gave
    // up on it, and whether the call has come back.
    HANDLE lateThread = nullptr;
    bool returned = false;

    void Release()
    {
        if (InterlockedDecrement(&refs) != 0)
            return;
        CloseHandle(done);
        delete this;
    }
};

// The calls whose callers stopped waiting and that have not come back: each
// leaves its worker, and what the call holds, for as long as it runs.
struct LateCalls {
    CRITICAL_SECTION lock;
    std::vector<Job *> jobs;  // each kept alive by its worker's reference
    LateCalls() { InitializeCriticalSection(&lock); }
};

LateCalls &Late()
{
    static LateCalls *late = new LateCalls;  // never destroyed: used up to the end
    return *late;
}

class LateLock {
public:
    LateLock() { EnterCriticalSection(&Late().lock); }
    ~LateLock() { LeaveCriticalSection(&Late().lock); }
    LateLock(const LateLock &) = delete;
    LateLock &operator=(const LateLock &) = delete;
};

// Under Wine on Linux the process's end kills each of its threads with the
// host's SIGQUIT. A thread killed while inside the platform's parser (a call
// into the host's media library that never came back) faults in that
// signal's handler, and the process then ends by SIGSEGV instead of with its
// exit code, whenever the fault comes before the end (about half the runs on
// a busy machine; a thread killed alone faults every time). Suspending it
// first faults the same way. A worker therefore blocks that signal for
// itself: when the process ends, it stays where it is and goes with the
// process. Nothing else kills a worker.
void KeepFromTheHostsThreadKill()
{
#if defined(__x86_64__)
    using HostVersion = void(CDECL *)(const char **sysname, const char **release);
    const auto hostVersion =
        reinterpret_cast<HostVersion>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_host_version"));
    if (!hostVersion)
        return;  // Windows itself
    const char *sysname = nullptr;
    const char *release = nullptr;
    hostVersion(&sysname, &release);
    if (!sysname || strcmp(sysname, "Linux") != 0)
        return;
    // rt_sigprocmask(SIG_BLOCK, {SIGQUIT}, nullptr, sizeof set), made
    // directly: the host's calls are not reachable from here.
    constexpr long kRtSigprocmask = 14;
    constexpr long kSigBlock = 0;
    constexpr int kSigQuit = 3;
    unsigned long long set = 1ULL << (kSigQuit - 1);  // the host's 64-bit signal set
    long result = 0;
    asm volatile("mov %[size], %%r10\n\tsyscall"
                 : "=a"(result)
                 : "a"(kRtSigprocmask), "D"(kSigBlock), "S"(&set), "d"(0L), [size] "i"(sizeof set)
                 : "rcx", "r10", "r11", "memory");
    (void)result;
#endif
}

DWORD WINAPI RunJob(void *param)
{
    Job *job = static_cast<Job *>(param);
    KeepFromTheHostsThreadKill();
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    job->result = job->call();
    // What the call captured goes here, in the apartment that used it, before
    // the caller hears of the result.
    job->call = nullptr;
    if (SUCCEEDED(init))
        CoUninitialize();
    {
        // A late call that comes back gives its place back.
        LateLock lock;
        job->returned = true;
        if (job->lateThread) {
            std::vector<Job *> &jobs = Late().jobs;
            jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
            CloseHandle(job->lateThread);
            job->lateThread = nullptr;
        }
    }
    SetEvent(job->done);
    job->Release();
    return 0;
}

bool InSingleThreadedApartment()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
}

// True when the event came within timeoutMs. Meanwhile the messages other
// threads send to this thread's windows are handled, and in a single-threaded
// apartment the calls other apartments make into it (COM's own wait does both
// and leaves posted messages queued).
bool WaitHandlingSentMessages(HANDLE event, DWORD timeoutMs)
{
    if (InSingleThreadedApartment()) {
        DWORD index = 0;
        return CoWaitForMultipleHandles(0, timeoutMs, 1, &event, &index) == S_OK && index == 0;
    }
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        const DWORD left = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
        const DWORD w = MsgWaitForMultipleObjectsEx(1, &event, left, QS_SENDMESSAGE, 0);
        if (w == WAIT_OBJECT_0)
            return true;
        if (w != WAIT_OBJECT_0 + 1)
            return false;
        // Peeking delivers the sent messages; no posted message is taken.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

namespace jov {

HRESULT CallWithDeadline(std::function<HRESULT()> call, DWORD timeoutMs)
{
    if (CallsLeftRunning() >= kMostCallsLeftRunning)
        return kTooManyCallsLeftRunning;
    Job *job = new (std::nothrow) Job;
    if (!job)
        return E_OUTOFMEMORY;
    job->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!job->done) {
        delete job;
        return E_OUTOFMEMORY;
    }
    job->call = std::move(call);
    HANDLE thread = CreateThread(nullptr, 0, RunJob, job, 0, nullptr);
    if (!thread) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        job->call = nullptr;
        CloseHandle(job->done);
        delete job;
        return FAILED(hr) ? hr : E_FAIL;
    }
    // Never joined: a call that never returns must not hold the caller.
    bool answered = WaitHandlingSentMessages(job->done, timeoutMs);
    if (!answered) {
        LateLock lock;
        answered = job->returned;  // came back just now
        if (!answered) {
            job->lateThread = thread;
            Late().jobs.push_back(job);
        }
    }
    if (answered)
        CloseHandle(thread);
    const HRESULT hr = answered ? job->result : kNoAnswerInTime;
    job->Release();
    return hr;
}

int CallsLeftRunning()
{
    LateLock lock;
    return static_cast<int>(Late().jobs.size());
}

void EndProcessLeavingStuckCalls(UINT exitCode)
{
    fflush(nullptr);
    // No late call gives its place back from here on (see RunJob); the late
    // workers themselves are left as they are (see KeepFromTheHostsThreadKill).
    EnterCriticalSection(&Late().lock);
    TerminateProcess(GetCurrentProcess(), exitCode);
    ExitProcess(exitCode);  // only when the system refused the above
}

}  // namespace jov
