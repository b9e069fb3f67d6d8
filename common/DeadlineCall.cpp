#include "common/DeadlineCall.h"

#include <objbase.h>

#include <cstdio>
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

    void Release()
    {
        if (InterlockedDecrement(&refs) != 0)
            return;
        CloseHandle(done);
        delete this;
    }
};

DWORD WINAPI RunJob(void *param)
{
    Job *job = static_cast<Job *>(param);
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    job->result = job->call();
    // What the call captured goes here, in the apartment that used it, before
    // the caller hears of the result.
    job->call = nullptr;
    if (SUCCEEDED(init))
        CoUninitialize();
    SetEvent(job->done);
    job->Release();
    return 0;
}

// The threads of calls that did not come back in time, for
// EndProcessLeavingStuckCalls; never emptied (a late thread's handle is harmless).
struct StuckThreads {
    CRITICAL_SECTION lock;
    std::vector<HANDLE> threads;
    StuckThreads() { InitializeCriticalSection(&lock); }
};

StuckThreads &Stuck()
{
    static StuckThreads *stuck = new StuckThreads;  // never destroyed: used up to the end
    return *stuck;
}

// True when the event came within timeoutMs; sent messages are handled while
// waiting.
bool WaitHandlingSentMessages(HANDLE event, DWORD timeoutMs)
{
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
    const bool answered = WaitHandlingSentMessages(job->done, timeoutMs);
    const HRESULT hr = answered ? job->result : kNoAnswerInTime;
    job->Release();
    if (answered) {
        CloseHandle(thread);
    } else {
        StuckThreads &stuck = Stuck();
        EnterCriticalSection(&stuck.lock);
        stuck.threads.push_back(thread);
        LeaveCriticalSection(&stuck.lock);
    }
    return hr;
}

void EndProcessLeavingStuckCalls(UINT exitCode)
{
    fflush(nullptr);
    StuckThreads &stuck = Stuck();
    EnterCriticalSection(&stuck.lock);
    for (HANDLE thread : stuck.threads)
        SuspendThread(thread);
    TerminateProcess(GetCurrentProcess(), exitCode);
    ExitProcess(exitCode);  // only when the system refused the above
}

}  // namespace jov
