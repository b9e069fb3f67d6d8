// One of the camera multiplexer's two input pins ("InputLeft", "InputRight").
// It takes one camera head's frames on the head's streaming thread and parks
// the newest sample for the output worker and the stereo renderer filter; a
// new sample simply replaces the parked one, so the camera is never blocked.
#pragma once
#include "platform/dshowbase/streams.h"
#include "common/HeldSample.h"

class CPushMux;

class CPushMuxInputPin : public CBaseInputPin {
public:
    CPushMuxInputPin(CPushMux *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName);
    ~CPushMuxInputPin() override;

    // Whether a connection type is one the multiplexer composes from.
    static HRESULT CheckInputType(const AM_MEDIA_TYPE *pmt);

    // CBasePin
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT BreakConnect() override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

    // For the filter: the newest sample with a reference added (null when
    // none), and a copy of the connection type. VFW_E_NOT_CONNECTED when the
    // pin has no connection.
    HRESULT GetParkedSample(IMediaSample **ppSample);
    HRESULT GetConnectionType(AM_MEDIA_TYPE *pmt);

    // Buffers the pin asks of an upstream allocator.
    static constexpr long RequiredBuffers = 10;

private:
    CPushMux *m_pMux;
    IMemAllocator *m_pOwnAllocator = nullptr;
    CHeldSample m_parked;  // its own lock is the pin's sample lock
    // Guards the connection type against readers on other threads (the
    // stereo renderer's draw thread); not the filter lock, which a stopping
    // graph holds while it waits for streaming threads.
    CCritSec m_csType;
};
