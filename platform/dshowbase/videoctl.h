// IVideoWindow and IBasicVideo: the automation plumbing shared by every
// video window, and IBasicVideo implemented over a few rectangle hooks.
#pragma once
#include "platform/dshowbase/amfilter.h"
#include "platform/dshowbase/dispatch.h"

// IVideoWindow's IDispatch part; the window properties are the derived
// class's.
class CBaseVideoWindow : public CQuartzDispatch<IVideoWindow, &IID_IVideoWindow>, public CUnknown {
public:
    CBaseVideoWindow(LPCTSTR pName, LPUNKNOWN pUnk);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
};

// IBasicVideo2's IDispatch part.
class CBaseBasicVideo : public CQuartzDispatch<IBasicVideo2, &IID_IBasicVideo>, public CUnknown {
public:
    CBaseBasicVideo(LPCTSTR pName, LPUNKNOWN pUnk);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IBasicVideo2
    STDMETHODIMP GetPreferredAspectRatio(long *plAspectX, long *plAspectY) override;
};

// IBasicVideo over the renderer's source and target rectangles. Every
// property needs a connected input pin (VFW_E_NOT_CONNECTED otherwise).
class CBaseControlVideo : public CBaseBasicVideo {
public:
    CBaseControlVideo(CBaseFilter *pFilter, CCritSec *pInterfaceLock, LPCTSTR pName, LPUNKNOWN pUnk,
                      HRESULT *phr);

    // Rectangle hooks the renderer provides.
    virtual HRESULT IsDefaultTargetRect() = 0;
    virtual HRESULT SetDefaultTargetRect() = 0;
    virtual HRESULT SetTargetRect(RECT *pTargetRect) = 0;
    virtual HRESULT GetTargetRect(RECT *pTargetRect) = 0;
    virtual HRESULT IsDefaultSourceRect() = 0;
    virtual HRESULT SetDefaultSourceRect() = 0;
    virtual HRESULT SetSourceRect(RECT *pSourceRect) = 0;
    virtual HRESULT GetSourceRect(RECT *pSourceRect) = 0;
    virtual HRESULT GetStaticImage(long *pBufferSize, long *pDIBImage) = 0;
    virtual VIDEOINFOHEADER *GetVideoFormat() = 0;
    virtual HRESULT OnUpdateRectangles() { return S_OK; }
    virtual HRESULT OnVideoSizeChange();

    // Copies the source rectangle of the sample into a packed DIB
    // (BITMAPINFOHEADER and rows); with a null image, the size it needs.
    HRESULT CopyImage(IMediaSample *pMediaSample, VIDEOINFOHEADER *pVideoInfo, long *pBufferSize,
                      BYTE *pVideoImage);
    // The same for a given source rectangle (in the frame's pixels).
    HRESULT CopyImage(IMediaSample *pMediaSample, VIDEOINFOHEADER *pVideoInfo, const RECT &source,
                      long *pBufferSize, BYTE *pVideoImage);

    // IBasicVideo
    STDMETHODIMP get_AvgTimePerFrame(REFTIME *pAvgTimePerFrame) override;
    STDMETHODIMP get_BitRate(long *pBitRate) override;
    STDMETHODIMP get_BitErrorRate(long *pBitErrorRate) override;
    STDMETHODIMP get_VideoWidth(long *pVideoWidth) override;
    STDMETHODIMP get_VideoHeight(long *pVideoHeight) override;
    STDMETHODIMP put_SourceLeft(long SourceLeft) override;
    STDMETHODIMP get_SourceLeft(long *pSourceLeft) override;
    STDMETHODIMP put_SourceWidth(long SourceWidth) override;
    STDMETHODIMP get_SourceWidth(long *pSourceWidth) override;
    STDMETHODIMP put_SourceTop(long SourceTop) override;
    STDMETHODIMP get_SourceTop(long *pSourceTop) override;
    STDMETHODIMP put_SourceHeight(long SourceHeight) override;
    STDMETHODIMP get_SourceHeight(long *pSourceHeight) override;
    STDMETHODIMP put_DestinationLeft(long DestinationLeft) override;
    STDMETHODIMP get_DestinationLeft(long *pDestinationLeft) override;
    STDMETHODIMP put_DestinationWidth(long DestinationWidth) override;
    STDMETHODIMP get_DestinationWidth(long *pDestinationWidth) override;
    STDMETHODIMP put_DestinationTop(long DestinationTop) override;
    STDMETHODIMP get_DestinationTop(long *pDestinationTop) override;
    STDMETHODIMP put_DestinationHeight(long DestinationHeight) override;
    STDMETHODIMP get_DestinationHeight(long *pDestinationHeight) override;
    STDMETHODIMP SetSourcePosition(long Left, long Top, long Width, long Height) override;
    STDMETHODIMP GetSourcePosition(long *pLeft, long *pTop, long *pWidth, long *pHeight) override;
    STDMETHODIMP SetDefaultSourcePosition() override;
    STDMETHODIMP SetDestinationPosition(long Left, long Top, long Width, long Height) override;
    STDMETHODIMP GetDestinationPosition(long *pLeft, long *pTop, long *pWidth, long *pHeight) override;
    STDMETHODIMP SetDefaultDestinationPosition() override;
    STDMETHODIMP GetVideoSize(long *pWidth, long *pHeight) override;
    STDMETHODIMP GetVideoPaletteEntries(long StartIndex, long Entries, long *pRetrieved,
                                        long *pPalette) override;
    STDMETHODIMP GetCurrentImage(long *pBufferSize, long *pDIBImage) override;
    STDMETHODIMP IsUsingDefaultSource() override;
    STDMETHODIMP IsUsingDefaultDestination() override;

protected:
    HRESULT CheckConnected();
    // The connection format, or VFW_E_NOT_CONNECTED.
    HRESULT ConnectedFormat(VIDEOINFOHEADER **ppvih);
    // Under the interface lock, hands the connection format to read.
    template <class Read> HRESULT ReadConnectedFormat(Read read);
    // A source rectangle inside the video; a target of positive size.
    HRESULT CheckSourceRect(const RECT *pSourceRect);
    HRESULT CheckTargetRect(const RECT *pTargetRect);
    // Checks, sets and announces a new source (or target) rectangle.
    HRESULT ApplyRect(RECT rc, bool source);
    HRESULT ApplySource(RECT rc) { return ApplyRect(rc, true); }
    HRESULT ApplyTarget(RECT rc) { return ApplyRect(rc, false); }

    CBaseFilter *m_pFilter;
    CCritSec *m_pInterfaceLock;
};
