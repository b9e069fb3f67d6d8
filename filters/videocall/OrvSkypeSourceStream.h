// Output pin of the video-call source: its stream thread reads the current
// shared-memory frame, paced by the graph clock, and scales it into the
// output format.
#pragma once
#include "filters/common/LiveSourceStream.h"
#include "filters/videocall/IOrvSkypeSource.h"
#include "pipeline/ImageTransform.h"
#include <vector>

class CSkypeVideoTransport;
class CSkypeSharedSurface;
struct SkypeFrameDescriptor;

class COrvSkypeSourceStream : public CLiveSourceStream, public IOrvSkypeSource {
public:
    COrvSkypeSourceStream(HRESULT *phr, CSource *pFilter);
    ~COrvSkypeSourceStream() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IOrvSkypeSource
    STDMETHODIMP SetKey(ULONG key) override;
    STDMETHODIMP GetKey(ULONG *pKey) override;

    // CSourceStream
    HRESULT FillBuffer(IMediaSample *pSample) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pmt) override;
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override;
    HRESULT OnThreadCreate() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    int GetBitDepth() const { return m_nBitDepth; }
    SIZE GetFrameSize() const { return {m_nWidth, m_nHeight}; }

protected:
    HRESULT DoBufferProcessingLoop() override;

private:
    void UpdateFormatFromFrame();
    void DeliverOneFrame();
    void ScheduleNextFrame();
    // Scales the frame into the sample; false when nothing could be drawn.
    bool DrawFrame(IMediaSample *pSample, const SkypeFrameDescriptor &frame,
                   const CSkypeSharedSurface &surface);
    bool IsFilterInState(FILTER_STATE state);

    int m_nBitDepth = 24;
    LONG m_nHeight = 960;
    LONG m_nWidth = 1280;
    REFERENCE_TIME m_rtFramePeriod = 333333;
    REFERENCE_TIME m_rtDefaultFramePeriod = 333333;
    REFERENCE_TIME m_rtStreamTime = 0;
    HANDLE m_hFrameEvent = nullptr;
    // Taken when streaming starts: asking the filter for it from the stream
    // thread would wait on the lock a stopping caller holds.
    IReferenceClock *m_pClock = nullptr;
    ULONG m_key = 0;
    CSkypeVideoTransport *m_pTransport = nullptr;
    CCritSec m_csTransport;           // the transport between SetKey and the stream thread
    CCritSec m_csTiming;              // stream time and frame period
    std::vector<MapPointI> m_mapRow;  // one row of the scaling map, kept between frames
};
