// A live source filter of the camera test kit: it knows whether it runs, with
// which start time and clock, without its worker ever taking the filter's
// state lock (the state changes hold that lock while they wait for the
// worker). Paused it reports that it cannot cue, as capture devices do.
#pragma once
#include "platform/dshowbase/streams.h"
#include <string>

#include "FakeCameraControl.h"

class CFakeLiveSource : public CSource, public IAMFilterMiscFlags {
public:
    CFakeLiveSource(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT *phr);
    ~CFakeLiveSource() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IMediaFilter
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(DWORD ms, FILTER_STATE *state) override;

    // IAMFilterMiscFlags
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    // For the worker: whether the filter runs, and then its start time and
    // clock (with a reference added; null when the graph has none).
    bool RunState(REFERENCE_TIME *start, IReferenceClock **clock);
    // Signalled at every state change.
    HANDLE WakeEvent() const { return m_wake; }
    FakeCamControlBlock *Block() const { return m_block; }

private:
    void SetRunning(bool running, REFERENCE_TIME start, IReferenceClock *clock);

    CCritSec m_runLock;
    bool m_running = false;
    REFERENCE_TIME m_runStart = 0;
    IReferenceClock *m_runClock = nullptr;
    HANDLE m_wake = nullptr;
    HANDLE m_blockMapping = nullptr;
    FakeCamControlBlock *m_block = nullptr;
};
