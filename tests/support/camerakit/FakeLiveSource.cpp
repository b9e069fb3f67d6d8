/*
 * Tracks the run state (running flag, start time, clock) under its own lock, so pin workers can
 * read it through RunState without the filter's state lock. The wake event is signalled on every
 * change, so a waiting worker rechecks at once. Run, Pause and Stop update this state while
 * holding the state lock. The constructor opens the shared control block, and the destructor
 * deletes the pins before closing the handles their workers use.
 */
#include "FakeLiveSource.h"

CFakeLiveSource::CFakeLiveSource(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT *phr)
    : CSource(name, outer, clsid, phr)
{
    // An auto-reset event, initially unsignalled.
    m_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_block = FakeCamOpenBlock(FakeCamSessionName(), &m_blockMapping);
    // A missing event or block is reported only if no earlier error was set.
    if (phr && SUCCEEDED(*phr) && (!m_wake || !m_block))
        *phr = E_OUTOFMEMORY;
}

CFakeLiveSource::~CFakeLiveSource()
{
    // The pins' workers use the wake event and the block: they go first.
    while (m_iPins > 0)
        delete m_paStreams[m_iPins - 1];
    // Drops the clock reference still held in m_runClock.
    SetRunning(false, 0, nullptr);
    if (m_block)
        UnmapViewOfFile(m_block);
    if (m_blockMapping)
        CloseHandle(m_blockMapping);
    if (m_wake)
        CloseHandle(m_wake);
}

STDMETHODIMP CFakeLiveSource::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

void CFakeLiveSource::SetRunning(bool running, REFERENCE_TIME start, IReferenceClock *clock)
{
    IReferenceClock *old = nullptr;
    {
        CAutoLock lock(&m_runLock);
        old = m_runClock;
        m_runClock = clock;
        if (clock)
            clock->AddRef();
        m_running = running;
        m_runStart = start;
    }
    // The old clock is released outside the run lock.
    if (old)
        old->Release();
    if (m_wake)
        SetEvent(m_wake);
}

bool CFakeLiveSource::RunState(REFERENCE_TIME *start, IReferenceClock **clock)
{
    CAutoLock lock(&m_runLock);
    *start = m_runStart;
    *clock = m_runClock;
    if (m_runClock)
        m_runClock->AddRef();
    return m_running;
}

STDMETHODIMP CFakeLiveSource::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(&m_cStateLock);
    HRESULT hr = CSource::Run(tStart);
    // Marked running only after the base Run succeeds. A graph without a clock passes null here,
    // and the worker then paces by timer.
    if (SUCCEEDED(hr))
        SetRunning(true, tStart, m_pClock);
    return hr;
}

STDMETHODIMP CFakeLiveSource::Pause()
{
    CAutoLock lock(&m_cStateLock);
    // The run state is cleared before the base call, so a worker woken by the event already sees
    // the filter stopped.
    SetRunning(false, 0, nullptr);
    return CSource::Pause();
}

STDMETHODIMP CFakeLiveSource::Stop()
{
    CAutoLock lock(&m_cStateLock);
    SetRunning(false, 0, nullptr);
    return CSource::Stop();
}

STDMETHODIMP CFakeLiveSource::GetState(DWORD ms, FILTER_STATE *state)
{
    HRESULT hr = CSource::GetState(ms, state);
    // Paused live sources report VFW_S_CANT_CUE in place of a successful result.
    if (SUCCEEDED(hr) && state && *state == State_Paused)
        return VFW_S_CANT_CUE;
    return hr;
}
