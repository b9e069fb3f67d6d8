// Waits for one named status of the Windows Media reader.
//
// The reader reports opened, started, stopped, closed and end of file through
// one callback, in any order and sometimes late (a stop can be confirmed after
// the next start was asked for). A waiter therefore names the status it expects
// before it makes the reader call, and only that status completes the wait;
// reports of other statuses, or of an earlier request, are ignored.
#pragma once
#include <windows.h>
#include <wmsdk.h>
#include "platform/dshowbase/wxutil.h"

class CORVASFStatusWait {
public:
    CORVASFStatusWait();
    ~CORVASFStatusWait();
    CORVASFStatusWait(const CORVASFStatusWait &) = delete;
    CORVASFStatusWait &operator=(const CORVASFStatusWait &) = delete;

    // Starts listening for status; forgets any report received so far.
    void Expect(WMT_STATUS status);
    // Stops listening (a wait in progress then times out).
    void Cancel();
    // From the reader's status callback: completes the wait when status is the
    // one expected. Answers true when it did.
    bool Notify(WMT_STATUS status, HRESULT hr);
    // Waits up to timeoutMs for the expected status. Answers the result that came
    // with it, HRESULT_FROM_WIN32(WAIT_TIMEOUT) when it did not come in time, or
    // the system error of a failed wait. The expectation ends either way.
    HRESULT Wait(DWORD timeoutMs);

private:
    CCritSec m_csWait;
    HANDLE m_hDone = nullptr;  // manual reset: set once the expected status came
    bool m_armed = false;
    WMT_STATUS m_expected = WMT_ERROR;
    HRESULT m_hrResult = S_OK;
};
