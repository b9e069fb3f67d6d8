// An in-memory byte stream for the asynchronous source's tests; a gate can
// hold reads and a stream can be told to come back short.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>
#include "filters/asyncsource/OrvAsyncStream.h"

// The gate lets a test stop a read midway, and m_shortBy makes reads return fewer bytes than
// asked.
class CMemoryStream : public COrvAsyncStream {
public:
    // n bytes of value i % 251.
    explicit CMemoryStream(size_t n = 1000, DWORD align = 1) : m_align(align)
    {
        for (size_t i = 0; i < n; ++i)
            m_data.push_back(static_cast<BYTE>(i % 251));
        Init();
    }
    CMemoryStream(std::vector<BYTE> data, const GUID &major, const GUID &sub)
        : m_data(std::move(data)), m_align(1)
    {
        Init();
        m_mtLoad.SetType(&major);
        m_mtLoad.SetSubtype(&sub);
    }
    ~CMemoryStream() override
    {
        CloseHandle(m_gate);
        CloseHandle(m_entered);
    }
    HRESULT SetPointer(LONGLONG pos) override
    {
        // A position outside 0 to size returns S_FALSE and leaves m_pos as it was; the position
        // equal to the size is accepted as the end.
        if (pos < 0 || pos > static_cast<LONGLONG>(m_data.size()))
            return S_FALSE;
        m_pos = pos;
        return S_OK;
    }
    HRESULT Read(PBYTE buf, DWORD n, BOOL, LPDWORD got) override
    {
        // The entered event is set before blocking so the test knows a read has started; if the
        // gate stays shut for 10 s, the read goes ahead anyway.
        SetEvent(m_entered);
        WaitForSingleObject(m_gate, 10000);
        ++m_reads;
        DWORD left = static_cast<DWORD>(m_data.size() - m_pos);
        // The cut applies only to requests larger than m_shortBy, e.g. asking for 100 with
        // m_shortBy 10 gives at most 90 bytes, still with S_OK.
        if (m_shortBy && n > m_shortBy)
            left = std::min(left, n - m_shortBy);
        DWORD k = std::min(n, left);
        memcpy(buf, m_data.data() + m_pos, k);
        m_pos += k;
        *got = k;
        return S_OK;
    }
    LONGLONG Size(LONGLONG *avail) override
    {
        if (avail)
            *avail = static_cast<LONGLONG>(m_data.size());
        return static_cast<LONGLONG>(m_data.size());
    }
    DWORD Alignment() override { return m_align; }
    void Lock() override { m_cs.Lock(); }
    void Unlock() override { m_cs.Unlock(); }
    bool IsOpen() override { return true; }

    // Resetting the entered event too means WaitReadEntered reports only reads that begin after
    // this call.
    void HoldReads()
    {
        ResetEvent(m_gate);
        ResetEvent(m_entered);
    }
    void ReleaseReads() { SetEvent(m_gate); }
    bool WaitReadEntered() { return WaitForSingleObject(m_entered, 5000) == WAIT_OBJECT_0; }

    std::vector<BYTE> m_data;
    LONGLONG m_pos = 0;
    DWORD m_align;
    DWORD m_shortBy = 0;
    std::atomic<int> m_reads{0};
    HANDLE m_gate = nullptr, m_entered = nullptr;
    CCritSec m_cs;

private:
    void Init()
    {
        // The gate is a manual-reset event that starts signalled, so reads pass freely until
        // HoldReads.
        m_gate = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        m_entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
};

// Checks that n bytes at p match the constructor's pattern starting from stream offset pos, e.g.
// pos 250 expects 250 and then 0.
inline bool HoldsPattern(const BYTE *p, LONGLONG pos, LONG n)
{
    for (LONG i = 0; i < n; ++i)
        if (p[i] != static_cast<BYTE>((pos + i) % 251))
            return false;
    return true;
}
