/*
 * Paces a time-critical thread on vertical retrace signals from the "VRETRACE" device. The
 * constructor opens the device, asks it once whether a retrace source is available, and starts the
 * thread only on a non-zero answer. All device I/O goes through the CRetraceDevice interface as
 * overlapped requests. Each request is waited on together with the manual-reset stop event, so
 * Stop can end the thread even while a request is still pending. Stop sets that event, clears
 * m_bRunning, joins the thread and closes the device. The destructor runs Stop before closing the
 * event and deleting the device.
 */
#include "pipeline/VerticalRetraceMonitor.h"

#include <cstdio>
#include <new>

namespace {
// How long a stop waits for the device to give back a cancelled request before
// it stops waiting on it (the request's buffers live in the thread, which is
// then left to end on its own).
constexpr DWORD kCancelGraceMs = 2000;
}  // namespace

// CWin32RetraceDevice

bool CWin32RetraceDevice::Open(const char *name)
{
    // Closing first keeps a second Open from leaking the handle from the first.
    Close();
    char path[MAX_PATH];
    // Prefixes the name with the Win32 device namespace; snprintf truncates a name that would
    // overflow MAX_PATH.
    snprintf(path, sizeof(path), "\\\\.\\%s", name);
    // FILE_FLAG_OVERLAPPED makes DeviceIoControl return ERROR_IO_PENDING instead of blocking,
    // which is what lets Call wait on the stop event too.
    m_hDevice = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    return m_hDevice != INVALID_HANDLE_VALUE;
}

void CWin32RetraceDevice::Close()
{
    // Treats both null and INVALID_HANDLE_VALUE as no handle, so Close can run any number of
    // times.
    if (m_hDevice != INVALID_HANDLE_VALUE && m_hDevice != nullptr)
        CloseHandle(m_hDevice);
    m_hDevice = INVALID_HANDLE_VALUE;
}

BOOL CWin32RetraceDevice::Control(DWORD code, void *in, DWORD inBytes, void *out, DWORD outBytes,
                                  OVERLAPPED *ov)
{
    DWORD bytes = 0;
    // With an OVERLAPPED the byte count here is not meaningful; Result reports it once the request
    // completes.
    return DeviceIoControl(m_hDevice, code, in, inBytes, out, outBytes, &bytes, ov);
}

BOOL CWin32RetraceDevice::Result(OVERLAPPED *ov, DWORD *pBytes)
{
    // FALSE means no wait; Call reaches this only after the request's event is signalled.
    return GetOverlappedResult(m_hDevice, ov, pBytes, FALSE);
}

void CWin32RetraceDevice::Cancel()
{
    // A null OVERLAPPED cancels every request on this handle, whichever thread issued it.
    if (m_hDevice != INVALID_HANDLE_VALUE)
        CancelIoEx(m_hDevice, nullptr);
}

// CVerticalRetraceMonitor

CVerticalRetraceMonitor::CVerticalRetraceMonitor()
    : CVerticalRetraceMonitor(new (std::nothrow) CWin32RetraceDevice)
{
}

// The default constructor may pass null if allocation failed; Open then returns false and Start
// leaves the monitor stopped.
CVerticalRetraceMonitor::CVerticalRetraceMonitor(CRetraceDevice *pDevice) : m_pDevice(pDevice)
{
    // Manual reset, so once Stop sets it every later wait in Call and RetraceLoop returns at once.
    m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Start();
}

CVerticalRetraceMonitor::~CVerticalRetraceMonitor()
{
    Stop();
    if (m_hStopEvent)
        CloseHandle(m_hStopEvent);
    delete m_pDevice;
}

bool CVerticalRetraceMonitor::Open(const char *name)
{
    return m_pDevice && m_hStopEvent && m_pDevice->Open(name);
}

void CVerticalRetraceMonitor::Start()
{
    // Stop here closes whatever was opened and clears the flags, leaving an inert monitor.
    if (!Open("VRETRACE")) {
        Stop();
        return;
    }
    m_bOpened = true;
    HANDLE hIoEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD query = 0;
    DWORD answer = 0;
    // This runs before any thread exists and the stop event is still clear, so Call waits until
    // the device answers.
    const bool ok =
        hIoEvent && Call(kQueryAvailable, &query, sizeof(query), &answer, sizeof(answer), hIoEvent);
    if (hIoEvent)
        CloseHandle(hIoEvent);
    if (!ok || answer == 0) {
        Stop();
        return;
    }
    m_bAvailable = true;
    // Set before the thread starts, so the loop's first test already passes.
    InterlockedExchange(&m_bRunning, 1);
    StartThread();  // a failure leaves the monitor without a thread
}

HRESULT CVerticalRetraceMonitor::StartThread()
{
    // A second call keeps the existing thread.
    if (m_hThread)
        return S_OK;
    m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!m_hThread)
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

bool CVerticalRetraceMonitor::Call(DWORD code, void *in, DWORD inBytes, void *out, DWORD outBytes,
                                   HANDLE hIoEvent)
{
    OVERLAPPED ov = {};
    // The event is reused for every request; a signal left over from the last one would end the
    // wait before this request finished.
    ResetEvent(hIoEvent);
    ov.hEvent = hIoEvent;
    DWORD bytes = 0;
    if (m_pDevice->Control(code, in, inBytes, out, outBytes, &ov))
        return true;
    if (GetLastError() != ERROR_IO_PENDING)
        return false;
    HANDLE waits[2] = {hIoEvent, m_hStopEvent};
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (w == WAIT_OBJECT_0)
        return m_pDevice->Result(&ov, &bytes) != FALSE;
    // Stopping: the request must end before its OVERLAPPED goes out of scope.
    m_pDevice->Cancel();
    // After the grace period Call returns even if the device still holds the request.
    WaitForSingleObject(hIoEvent, kCancelGraceMs);
    return false;
}

DWORD WINAPI CVerticalRetraceMonitor::ThreadProc(LPVOID pv)
{
    static_cast<CVerticalRetraceMonitor *>(pv)->RetraceLoop();
    return 0;
}

void CVerticalRetraceMonitor::RetraceLoop()
{
    // This raises the whole process, and Stop never lowers it.
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    HANDLE hIoEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!hIoEvent)
        return;
    while (InterlockedCompareExchange(&m_bRunning, 0, 0)) {
        DWORD one = 1;
        if (!Call(kWaitRetrace, &one, sizeof(one), nullptr, 0, hIoEvent)) {
            // A failing device must not spin this time-critical thread.
            if (WaitForSingleObject(m_hStopEvent, 7) == WAIT_OBJECT_0)
                break;
            continue;
        }
        // The count runs 1 to 101, then resets to 0; a reader may briefly see 101.
        if (InterlockedIncrement(&m_nRetraceCount) > 100)
            InterlockedExchange(&m_nRetraceCount, 0);
        // Waits 7 ms between requests, returning early when Stop is called.
        if (WaitForSingleObject(m_hStopEvent, 7) == WAIT_OBJECT_0)
            break;
    }
    CloseHandle(hIoEvent);
}

void CVerticalRetraceMonitor::Stop()
{
    // The event is set before the join so that a Call blocked on a pending request wakes up and
    // cancels it.
    if (m_hStopEvent)
        SetEvent(m_hStopEvent);
    InterlockedExchange(&m_bRunning, 0);
    if (m_hThread) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    // The device closes only after the join, so no request is left running on a closed handle.
    if (m_pDevice)
        m_pDevice->Close();
    m_bOpened = false;
    m_bAvailable = false;
}
