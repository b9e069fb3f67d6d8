// Output pin of the OLE source: the host draws the object into a sample on its
// own thread (DeliverFrame); the stream thread only delivers the newest one.
#pragma once
#include "filters/common/LiveSourceStream.h"
#include "filters/common/FrameDrawSurface.h"
#include "filters/olesource/IOrvOleSource.h"

class COrvOleSourceStream : public CLiveSourceStream, public IOrvOleSource {
public:
    COrvOleSourceStream(HRESULT *phr, CSource *pFilter);
    ~COrvOleSourceStream() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IOrvOleSource
    DECLARE_IORVOLESOURCE

    // CSourceStream
    HRESULT FillBuffer(IMediaSample *pSample) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pmt) override;
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override;

    RECT GetDrawingBounds() const { return m_rcBounds; }

protected:
    HRESULT DoBufferProcessingLoop() override;

private:
    bool IsFilterStreaming();
    void DrawObject(IMediaSample *pSample);

    IUnknown *m_pObject = nullptr;
    RECT m_rcSource = {0, 0, 0, 0};
    LONG m_nFrameWidth = 0;
    LONG m_nFrameHeight = 0;
    RECT m_rcBounds = {0, 0, 0, 0};
    LONG m_nFramePeriod = 15;
    // The object draws through GDI; the sample's memory cannot be selected.
    CFrameDrawSurface m_drawSurface;
};
