// Output pin of the OLE source: the host draws the object into a sample on its
// own thread (DeliverFrame); the stream thread only delivers the newest one.
#pragma once
#include "platform/dshowbase/streams.h"
#include "filters/FrameDrawSurface.h"
#include "filters/IOrvOleSource.h"

class COrvOleSourceStream : public CSourceStream, public IKsPropertySet, public IOrvOleSource {
public:
    COrvOleSourceStream(HRESULT *phr, CSource *pFilter);
    ~COrvOleSourceStream() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IOrvOleSource
    STDMETHODIMP SetObject(IUnknown *pObject) override;
    STDMETHODIMP GetObject(IUnknown **ppObject) override;
    STDMETHODIMP SetRect(RECT rc) override;
    STDMETHODIMP GetRect(RECT *prc) override;
    STDMETHODIMP SetFramePeriod(LONG periodMs) override;
    STDMETHODIMP GetFramePeriod(LONG *pPeriodMs) override;
    STDMETHODIMP DeliverFrame() override;

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                     LPVOID pPropData, DWORD cbPropData) override;
    STDMETHODIMP Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                     LPVOID pPropData, DWORD cbPropData, DWORD *pcbReturned) override;
    STDMETHODIMP QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD *pTypeSupport) override;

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
    void ReplacePending(IMediaSample *pSample);

    IUnknown *m_pObject = nullptr;
    RECT m_rcSource = {0, 0, 0, 0};
    LONG m_nFrameWidth = 0;
    LONG m_nFrameHeight = 0;
    RECT m_rcBounds = {0, 0, 0, 0};
    LONG m_nFramePeriod = 15;
    // The object draws through GDI; the sample's memory cannot be selected.
    CFrameDrawSurface m_drawSurface;
    CCritSec m_csPending;  // guards m_pPending between the host's thread and the stream thread
    IMediaSample *m_pPending = nullptr;
};
