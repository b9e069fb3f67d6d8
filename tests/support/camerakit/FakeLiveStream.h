// The output pin of a kit source: a worker that delivers one buffer per
// period on the graph clock while the filter runs (frame n at stream time
// n x period), nothing while it is paused, and a buffer per period of the
// machine's timer when the graph has no clock. The derived pin fills each
// buffer and offers the media types. Both kinds of kit pin are capture pins
// and say so through IKsPropertySet, as capture graph builders ask.
#pragma once
#include "FakeLiveSource.h"

class CFakeLiveStream : public CSourceStream, public IKsPropertySet {
public:
    CFakeLiveStream(LPCTSTR name, HRESULT *phr, CFakeLiveSource *filter, LPCWSTR pinName);
    ~CFakeLiveStream() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IKsPropertySet (pin category only); the derived pin declares IUnknown.
    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_PROP_SET_UNSUPPORTED; }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize,
                     DWORD *returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD *support) override;

protected:
    // The period of the next buffer, in 100-ns units.
    virtual REFERENCE_TIME Period() = 0;
    // Fills one buffer for buffer number n (from 0 in each streaming run).
    virtual HRESULT FillNext(IMediaSample *sample, LONGLONG n) = 0;
    virtual void OnDelivered() {}
    // True when the device has gone away: the worker reports EC_DEVICE_LOST
    // once and delivers nothing more until the next state change.
    virtual bool DeviceGone() { return false; }
    virtual void OnFaultReported() {}

    // Asks the allocator for at least four buffers of the given size; fails
    // when it grants smaller ones.
    HRESULT RequestBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request, LONG bytes);

    HRESULT FillBuffer(IMediaSample *) override { return E_UNEXPECTED; }
    HRESULT OnThreadCreate() override;
    HRESULT DoBufferProcessingLoop() override;

    CFakeLiveSource *LiveFilter() const { return m_live; }

private:
    // Waits until the next buffer is due; false when a request or a state
    // change came first.
    bool WaitUntilDue();

    CFakeLiveSource *m_live;
    HANDLE m_tick = nullptr;
    LONGLONG m_next = 0;
};
