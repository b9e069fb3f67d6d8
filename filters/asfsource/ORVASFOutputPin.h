// One output pin of the Windows Media reader source filter: carries one audio or
// video stream, copies the reader's stream samples into media samples and
// delivers them from a worker thread of its own, so that the reader's callback
// thread never runs the downstream filters.
#pragma once
#include "platform/dshowbase/streams.h"
#include "platform/wmvcore/WmvCore.h"

class CORVASFReaderBaseFilter;

class CORVASFOutputPin : public CBaseOutputPin, public CAMThread, public CSourceSeeking {
public:
    // Worker commands.
    enum Command : DWORD { CmdInit = 0, CmdPause = 1, CmdRun = 2, CmdStop = 3, CmdExit = 4, CmdDeliver = 5 };

    CORVASFOutputPin(CORVASFReaderBaseFilter *pFilter, WORD streamNumber, CCritSec *pLock, HRESULT *phr,
                     LPCWSTR pName);
    ~CORVASFOutputPin() override;

    // IUnknown: the pin and its seeking part both answer for the owning filter.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // Media types offered: exactly the stream's.
    HRESULT SetMediaTypes(const CMediaType *pTypes, int count);
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pmt) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    STDMETHODIMP QueryInternalConnections(IPin **apPin, ULONG *nPin) override;

    // IMediaSeeking (the rest as in CSourceSeeking)
    STDMETHODIMP GetCurrentPosition(LONGLONG *pCurrent) override;

    // Hooks of the worker thread.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }
    virtual HRESULT DeliverParkedSample();

    // From the reader's callback thread: copy and hand over one stream sample.
    // Waits while the worker still delivers the previous one, so every sample
    // goes downstream, in order.
    HRESULT DeliverStreamSample(QWORD sampleTime, QWORD duration, DWORD flags, INSSBuffer *pBuffer);
    // Returns once the worker is back from the sample it was delivering, so
    // DeliveredEnd then counts it. Call while flushing, so downstream lets go.
    void WaitForDeliveryDone();

    WORD StreamNumber() const { return m_wStreamNumber; }
    void SetClockPin(bool isClock) { m_bClockPin = isClock; }
    bool IsClockPin() const { return m_bClockPin; }
    void SetMaxSampleSize(DWORD cb) { m_cbMaxSample = cb; }
    DWORD MaxSampleSize() const { return m_cbMaxSample; }
    REFERENCE_TIME CurrentPosition() const;
    // End time of the last sample that went downstream; where a stopped
    // stream starts again without losing a sample.
    REFERENCE_TIME DeliveredEnd() const;
    void SetDeliveredEnd(REFERENCE_TIME t);
    // A stream started again from before what this pin already delivered
    // (the streams of a stopped reader end at different times) skips the
    // samples that start before t; -1 skips none.
    void SkipBefore(REFERENCE_TIME t);
    int FindFormatIndex(const AM_MEDIA_TYPE *pmt) const;

protected:
    // CSourceSeeking
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;

    DWORD ThreadProc() override;

private:
    void SetParkedSample(IMediaSample *pSample);
    IMediaSample *TakeParkedSample();
    HRESULT Restart();
    void ClearTypes();

    CORVASFReaderBaseFilter *m_pFilter = nullptr;
    IMediaSample *m_pParkedSample = nullptr;  // handed over by the reader's thread
    IMediaSample *m_pInFlight = nullptr;      // taken by the worker, going downstream
    CMediaType *m_pTypes = nullptr;
    int m_nTypes = 0;
    DWORD m_cbMaxSample = 0;
    volatile LONGLONG m_rtCurrent = 0;
    volatile LONGLONG m_rtDeliveredEnd = 0;
    volatile LONGLONG m_rtSkipBefore = -1;
    bool m_bClockPin = false;
    CCritSec m_csSample;        // guards the parked sample
    CCritSec m_csHandOver;      // one hand-over at a time; guards m_bAccepting against the worker's exit
    bool m_bAccepting = false;  // the worker exists and takes deliveries
    volatile bool m_bWorkerRunning = false;
    WORD m_wStreamNumber = 0;
};
