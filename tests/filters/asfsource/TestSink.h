// A renderer stand-in for tests: one input pin that accepts any media type of
// the wanted major type, records every sample and can hold deliveries.
#pragma once
#include "platform/dshowbase/streams.h"
#include <mutex>
#include <vector>

struct SinkSample {
    LONGLONG mediaStart = -1, mediaEnd = -1;
    REFERENCE_TIME start = -1, stop = -1;
    long length = 0;
    BYTE first = 0;
    bool syncPoint = false;
    bool discontinuity = false;
};

class CTestSink;

class CTestSinkPin : public CBaseInputPin {
public:
    CTestSinkPin(CTestSink *pFilter, CCritSec *pLock, HRESULT *phr);
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;

private:
    CTestSink *m_pSink;
};

class CTestSink : public CBaseFilter {
public:
    explicit CTestSink(const GUID &major = GUID_NULL);
    ~CTestSink() override;

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    std::vector<SinkSample> Samples();
    size_t Count();
    bool WaitForCount(size_t n, DWORD timeoutMs);
    int EndOfStreams() const { return m_endOfStreams; }
    // Set at the first end of stream.
    HANDLE EndedEvent() const { return m_ended; }
    int Flushes() const { return m_flushes; }
    // While held, Receive waits (at most 10 s) until released or flushed.
    void Hold();
    void ReleaseHold();
    IPin *Pin() { return &m_pin; }
    // The sink's allocator grants buffers of at most cb bytes.
    void CapBuffers(long cb) { m_capBuffer = cb; }
    long BufferCap() const { return m_capBuffer; }
    const GUID &Major() const { return m_major; }
    void SetConnected(IPin *peer) { m_peer = peer; }
    IPin *ConnectedPeer() const { return m_peer; }

private:
    friend class CTestSinkPin;
    void Add(const SinkSample &s);

    CCritSec m_csFilter;
    CTestSinkPin m_pin;
    GUID m_major;
    std::mutex m_mutex;
    std::vector<SinkSample> m_samples;
    HANDLE m_gate;
    HANDLE m_ended;
    volatile LONG m_endOfStreams = 0;
    volatile LONG m_flushes = 0;
    IPin *m_peer = nullptr;
    long m_capBuffer = 0;
};
