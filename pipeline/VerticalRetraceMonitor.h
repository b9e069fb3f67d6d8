// Paces a time-critical thread on the display's vertical retrace, as signalled
// by the optional kernel device "VRETRACE". When the device is there and says a
// retrace source is available, the whole process is raised to the real-time
// priority class (it stays there after the monitor stops) and the thread counts
// retraces until the monitor is destroyed. Without the device the monitor is
// inert and changes nothing.
#pragma once
#include <windows.h>

// The device I/O the monitor needs, so the device can be stood in for. Control
// starts one request with the OVERLAPPED given (its hEvent set by the caller):
// TRUE when it completed at once, FALSE with the last error ERROR_IO_PENDING
// while it runs (the event is set when it ends), FALSE with another error when
// it failed. Result answers a completed request; Cancel asks every request in
// flight to end.
class CRetraceDevice {
public:
    virtual ~CRetraceDevice() = default;
    virtual bool Open(const char *name) = 0;
    virtual void Close() = 0;
    virtual BOOL Control(DWORD code, void *in, DWORD inBytes, void *out, DWORD outBytes, OVERLAPPED *ov) = 0;
    virtual BOOL Result(OVERLAPPED *ov, DWORD *pBytes) = 0;
    virtual void Cancel() = 0;
};

// The real device, opened by name through the Win32 device namespace.
class CWin32RetraceDevice : public CRetraceDevice {
public:
    ~CWin32RetraceDevice() override { Close(); }
    bool Open(const char *name) override;
    void Close() override;
    BOOL Control(DWORD code, void *in, DWORD inBytes, void *out, DWORD outBytes, OVERLAPPED *ov) override;
    BOOL Result(OVERLAPPED *ov, DWORD *pBytes) override;
    void Cancel() override;
    HANDLE Handle() const { return m_hDevice; }

private:
    HANDLE m_hDevice = INVALID_HANDLE_VALUE;
};

class CVerticalRetraceMonitor {
public:
    // Control codes of the device.
    static constexpr DWORD kQueryAvailable = 0xC0002004;
    static constexpr DWORD kWaitRetrace = 0xC0002008;

    // The "VRETRACE" device.
    CVerticalRetraceMonitor();
    // Another device (owned), for a stand-in.
    explicit CVerticalRetraceMonitor(CRetraceDevice *pDevice);
    ~CVerticalRetraceMonitor();
    CVerticalRetraceMonitor(const CVerticalRetraceMonitor &) = delete;
    CVerticalRetraceMonitor &operator=(const CVerticalRetraceMonitor &) = delete;

    // Opens the device by name; the seam's own Open does the work.
    bool Open(const char *name);
    // Ends the thread (promptly, even while the device does not answer) and
    // closes the device.
    void Stop();

    bool IsOpened() const { return m_bOpened; }
    bool IsAvailable() const { return m_bAvailable; }
    bool IsRunning() const { return m_hThread != nullptr; }
    // Retraces since the last reset (the count wraps to 0 past 100).
    ULONG GetRetraceCount() const
    {
        return static_cast<ULONG>(InterlockedCompareExchange(&m_nRetraceCount, 0, 0));
    }

private:
    void Start();
    HRESULT StartThread();
    static DWORD WINAPI ThreadProc(LPVOID pv);
    void RetraceLoop();
    // One control request, waited for together with the stop event. False when
    // it failed or the monitor is stopping.
    bool Call(DWORD code, void *in, DWORD inBytes, void *out, DWORD outBytes, HANDLE hIoEvent);

    CRetraceDevice *m_pDevice = nullptr;  // owned
    volatile LONG m_bRunning = 0;
    bool m_bOpened = false;
    bool m_bAvailable = false;
    mutable volatile LONG m_nRetraceCount = 0;
    HANDLE m_hStopEvent = nullptr;  // manual reset
    HANDLE m_hThread = nullptr;
};
