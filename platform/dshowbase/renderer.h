// Renderers: a filter with one input pin that presents each sample at its
// time on the reference clock, holds the first sample while paused and
// reports EC_COMPLETE at the end of the stream.
#pragma once
#include "platform/dshowbase/amfilter.h"
#include "platform/dshowbase/seeking.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer *pRenderer, HRESULT *phr, LPCWSTR Name);

    // IPin and IMemInputPin: handed to the renderer.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP Receive(IMediaSample *pMediaSample) override;
    STDMETHODIMP QueryId(LPWSTR *Id) override;

    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    IMemAllocator *Allocator() const { return m_pAllocator; }

protected:
    CBaseRenderer *m_pRenderer;
};

class CBaseRenderer : public CBaseFilter, public IAMFilterMiscFlags {
public:
    CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr);
    ~CBaseRenderer() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
    // Paused without a sample yet answers VFW_S_STATE_INTERMEDIATE.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE *State) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;

    // IAMFilterMiscFlags: the graph counts us for EC_COMPLETE.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    int GetPinCount() override;
    CBasePin *GetPin(int n) override;

    // What a renderer must provide.
    virtual HRESULT CheckMediaType(const CMediaType *) = 0;
    virtual HRESULT DoRenderSample(IMediaSample *pMediaSample) = 0;

    // Connection hooks.
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin *pReceivePin);
    virtual HRESULT SetMediaType(const CMediaType *pmt);
    virtual HRESULT Active();
    virtual HRESULT Inactive();

    // Streaming hooks.
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    virtual void OnWaitStart() {}
    virtual void OnWaitEnd() {}
    virtual void OnRenderStart(IMediaSample *pMediaSample);
    virtual void OnRenderEnd(IMediaSample *) {}
    virtual void OnReceiveFirstSample(IMediaSample *) {}
    virtual void PrepareRender() {}
    // S_OK: draw at once; S_FALSE: drop; an error: schedule by the clock.
    virtual HRESULT ShouldDrawSampleNow(IMediaSample *pMediaSample, REFERENCE_TIME *ptrStart,
                                        REFERENCE_TIME *ptrEnd);
    virtual HRESULT GetSampleTimes(IMediaSample *pMediaSample, REFERENCE_TIME *pStartTime,
                                   REFERENCE_TIME *pEndTime);

    // Sample flow, called by the input pin.
    virtual HRESULT Receive(IMediaSample *pMediaSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT Render(IMediaSample *pMediaSample);

    virtual HRESULT SendEndOfStream();
    virtual HRESULT ResetEndOfStream();
    void SendRepaint();
    void SendNotifyWindow(IPin *pPin, HWND hwnd);
    BOOL OnDisplayChange();
    void SetRepaintStatus(BOOL bRepaint);
    void SetAbortSignal(BOOL bAbort) { m_bAbort = bAbort; }
    BOOL IsEndOfStream() { return m_bEOS; }
    BOOL IsStreaming() { return m_bStreaming; }
    virtual IMediaSample *GetCurrentSample();
    BOOL HaveCurrentSample();
    CCritSec *GetInterfaceLock() { return &m_InterfaceLock; }
    CCritSec *GetRendererLock() { return &m_RendererLock; }

    // Lets a thread blocked in Receive go (FALSE) or makes it wait (TRUE).
    void SourceThreadCanWait(BOOL bCanWait);
    HRESULT CompleteStateChange(FILTER_STATE OldState);
    void Ready() { m_evComplete.Set(); }
    void NotReady() { m_evComplete.Reset(); }
    BOOL CheckReady() { return m_evComplete.Check(); }

protected:
    virtual HRESULT PrepareReceive(IMediaSample *pMediaSample);
    virtual HRESULT ScheduleSample(IMediaSample *pMediaSample);
    virtual HRESULT WaitForRenderTime();
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    HRESULT CancelNotification();
    HRESULT ClearPendingSample();
    void SignalTimerFired() { m_dwAdvise = 0; }

    CRendererPosPassThru *m_pPosition = nullptr;
    CAMEvent m_RenderEvent{FALSE};
    CAMEvent m_ThreadSignal{TRUE};
    CAMEvent m_evComplete{TRUE};
    BOOL m_bAbort = FALSE;
    BOOL m_bStreaming = FALSE;
    DWORD_PTR m_dwAdvise = 0;
    IMediaSample *m_pMediaSample = nullptr;
    BOOL m_bEOS = FALSE;
    BOOL m_bEOSDelivered = FALSE;
    CRendererInputPin *m_pInputPin = nullptr;
    CCritSec m_InterfaceLock;
    CCritSec m_RendererLock;
    CCritSec m_ObjectCreationLock;
    BOOL m_bRepaintStatus = TRUE;
    REFERENCE_TIME m_SignalTime = 0;

private:
    // Set when GetPin made the pin; a derived renderer may record its own.
    bool m_bInputPinOwned = false;
};

// A renderer that keeps the frame statistics a video renderer reports
// through IQualProp, and passes quality messages upstream.
class CBaseVideoRenderer : public CBaseRenderer, public IQualProp, public IQualityControl {
public:
    CBaseVideoRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IQualProp
    STDMETHODIMP get_FramesDroppedInRenderer(int *cFramesDropped) override;
    STDMETHODIMP get_FramesDrawn(int *pcFramesDrawn) override;
    STDMETHODIMP get_AvgFrameRate(int *piAvgFrameRate) override;
    STDMETHODIMP get_Jitter(int *piJitter) override;
    STDMETHODIMP get_AvgSyncOffset(int *piAvg) override;
    STDMETHODIMP get_DevSyncOffset(int *piDev) override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl *piqc) override;

    HRESULT ShouldDrawSampleNow(IMediaSample *pMediaSample, REFERENCE_TIME *ptrStart,
                                REFERENCE_TIME *ptrEnd) override;
    void OnRenderStart(IMediaSample *pMediaSample) override;
    void OnRenderEnd(IMediaSample *pMediaSample) override;
    HRESULT OnStartStreaming() override;
    HRESULT OnStopStreaming() override;
    HRESULT ResetStreamingTimes();

protected:
    void RecordFrameLateness(int trLate, int trFrame);

    CCritSec m_statsLock;
    IQualityControl *m_pQSink = nullptr;
    int m_cFramesDropped = 0;
    int m_cFramesDrawn = 0;
    // Lateness in milliseconds: sum and sum of squares for mean and spread.
    LONGLONG m_iTotAcc = 0;
    LONGLONG m_iSumSqAcc = 0;
    // Intervals between drawn frames, for rate and jitter.
    REFERENCE_TIME m_trLastDraw = -1;
    LONGLONG m_iSumFrameTime = 0;
    LONGLONG m_iSumSqFrameTime = 0;
    DWORD m_tStreamingStart = 0;
};
