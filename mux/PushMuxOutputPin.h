// The camera multiplexer's output pin "Capture". Its worker produces one
// stereo frame per frame period, paced by the graph clock: it cuts the newest
// left and right input samples into the multiplexer's stereo container, lets
// the multiplexer's own renderer draw the pair into the output buffer, runs
// the calibration analysis and delivers the frame downstream.
#pragma once
#include "mux/PushSourceStream.h"
#include "common/HeldSample.h"
#include "mux/CameraSharePublisher.h"
#include "mux/CameraShareReader.h"

class CPushMux;
class CMuxedImage;

class CPushMuxOutputPin : public CPushSourceStream,
                          public IKsPropertySet,
                          public IAMStreamConfig,
                          public IAMVideoControl,
                          public ISpecifyPropertyPages {
public:
    CPushMuxOutputPin(HRESULT *phr, CPushMux *pFilter, CCritSec *pLock);
    ~CPushMuxOutputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IKsPropertySet: the pin category (capture), read only.
    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize,
                     DWORD *returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD *support) override;

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE **ppmt) override;
    STDMETHODIMP GetNumberOfCapabilities(int *piCount, int *piSize) override;
    STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE **ppmt, BYTE *pSCC) override;

    // IAMVideoControl
    STDMETHODIMP GetCaps(IPin *, LONG *flags) override;
    STDMETHODIMP SetMode(IPin *, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetMode(IPin *, LONG *mode) override;
    STDMETHODIMP GetCurrentActualFrameRate(IPin *, LONGLONG *rate) override;
    STDMETHODIMP GetMaxAvailableFrameRate(IPin *, LONG, SIZE, LONGLONG *rate) override;
    STDMETHODIMP GetFrameRateList(IPin *, LONG, SIZE, LONG *count, LONGLONG **rates) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID *pPages) override;

    // CBasePin / CBaseOutputPin
    HRESULT GetMediaType(int iPosition, CMediaType *pmt) override;
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override;
    HRESULT BreakConnect() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT Inactive() override;
    STDMETHODIMP Notify(IBaseFilter *, Quality) override { return S_OK; }

    // CPushSourceStream
    HRESULT FillBuffer(IMediaSample *pSample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT OnThreadStartPlay() override;

    // Each new frame is produced when the clock reaches the start time of
    // the frame delivered before it.
    virtual HRESULT ScheduleNextFrame(IMediaSample *pSample);

    // For the filter's interface.
    LONG GetOutputWidth() const { return m_nOutputWidth; }
    LONG GetOutputHeight() const { return m_nOutputHeight; }
    void SetOutputSize(LONG width, LONG height);
    REFERENCE_TIME GetFrameDuration() const { return m_rtFrameDuration; }
    void SetFrameDuration(REFERENCE_TIME rt) { m_rtFrameDuration = rt; }
    HRESULT GetOutputSample(IMediaSample **ppSample);
    HRESULT GetOutputMediaType(AM_MEDIA_TYPE *pmt);
    LONGLONG GetFrameNumber() const { return m_llFrameNumber; }
    // Frames the worker made but could not compose and did not deliver.
    LONG GetDroppedFrames() const { return m_nDropped; }

    // FillBuffer's answer for a frame it dropped (not delivered).
    static constexpr HRESULT S_DropFrame = 2;
    // Bound on the smallest output the pin composes.
    static constexpr LONG MinimumSide = 20;
    static constexpr long OutputBuffers = 10;
    static constexpr REFERENCE_TIME DefaultFrameDuration = 333333;
    // Size of the capability structure IAMStreamConfig describes.
    static constexpr int StreamCapsSize = 128;

protected:
    HRESULT DoBufferProcessingLoop() override;

private:
    // The checks of CheckMediaType without its side effects.
    HRESULT CheckOutputType(const CMediaType *pmt);
    // Replaces the composition object by one of the size (under the
    // multiplexer's composition lock).
    HRESULT ReplaceComposition(LONG width, LONG height);
    // A consumer's frame: the newest one the camera owner published. S_OK
    // when the sample holds it; E_FAIL while there is none to take (nothing
    // published yet, the owner gone, or frames of another size).
    HRESULT FillSharedBuffer(IMediaSample *pSample);
    // Waits until the graph clock reaches the next frame's time. False when
    // a request to the worker came first.
    bool WaitForFrameTime();
    // The exposure and calibration steps of one analysed frame.
    void AnalyseFrame(REFERENCE_TIME start);

    CPushMux *m_pMux;
    volatile LONGLONG m_llFrameNumber = 0;
    volatile LONG m_nOutputHeight = 480;
    volatile LONG m_nOutputWidth = 640;
    volatile REFERENCE_TIME m_rtFrameDuration = DefaultFrameDuration;
    CCritSec m_csStream;  // guards the stream time and the clock
    REFERENCE_TIME m_rtStreamTime = 0;
    CMuxedImage *m_pImage = nullptr;      // replaced under the composition lock
    HANDLE m_hPacing = nullptr;           // auto-reset: set when the next frame may be scheduled
    IReferenceClock *m_pClock = nullptr;  // taken when the filter runs
    REFERENCE_TIME m_rtNextFrame = 0;     // clock time of the next frame, 0: none to wait for
    CHeldSample m_current;                // the last composed frame
    bool m_bExposureStarted = false;
    CCameraSharePublisher m_publisher;  // the owner's publication, worker thread only
    CCameraShareReader m_reader;        // a consumer's view of it, worker thread only
    volatile LONG m_nDropped = 0;
};
