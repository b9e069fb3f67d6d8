/*
 * Pairs a thread that makes a reader call with the reader's status callback. The caller arms it
 * with Expect before the call and then blocks in Wait. The callback hands each status to Notify,
 * which stores the result and signals the event only for the armed status. Every field is read and
 * written under m_csWait; Wait blocks outside the lock so that Notify can take it.
 */
#include "filters/asfsource/ORVASFStatusWait.h"

// Manual reset and unsignalled. If creation fails the handle stays null and Wait answers
// E_OUTOFMEMORY.
CORVASFStatusWait::CORVASFStatusWait() : m_hDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CORVASFStatusWait::~CORVASFStatusWait()
{
    if (m_hDone)
        CloseHandle(m_hDone);
}

void CORVASFStatusWait::Expect(WMT_STATUS status)
{
    CAutoLock lock(&m_csWait);
    m_expected = status;
    m_armed = true;
    m_hrResult = S_OK;
    // Clears a signal left by an earlier request, so only a report that comes after this call can
    // complete the wait.
    ResetEvent(m_hDone);
}

void CORVASFStatusWait::Cancel()
{
    CAutoLock lock(&m_csWait);
    m_armed = false;
    ResetEvent(m_hDone);
}

bool CORVASFStatusWait::Notify(WMT_STATUS status, HRESULT hr)
{
    CAutoLock lock(&m_csWait);
    if (!m_armed || status != m_expected)
        return false;
    // Disarming makes a second report of the same status a no-op.
    m_armed = false;
    m_hrResult = hr;
    SetEvent(m_hDone);
    return true;
}

HRESULT CORVASFStatusWait::Wait(DWORD timeoutMs)
{
    if (!m_hDone)
        return E_OUTOFMEMORY;
    DWORD rc = WaitForSingleObject(m_hDone, timeoutMs);
    // The error code is read at once, before the lock or the second wait can overwrite it.
    DWORD err = rc == WAIT_FAILED ? GetLastError() : 0;
    CAutoLock lock(&m_csWait);
    // The status may have come between the timeout and taking the lock.
    if (rc == WAIT_OBJECT_0 || WaitForSingleObject(m_hDone, 0) == WAIT_OBJECT_0)
        return m_hrResult;
    // Disarmed so that a report arriving after a timeout cannot complete a later wait that has not
    // been armed again.
    m_armed = false;
    if (rc == WAIT_TIMEOUT)
        return HRESULT_FROM_WIN32(WAIT_TIMEOUT);
    return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
}
