// Video images in DIB sections: an allocator whose buffers GDI can blit
// straight from, the display format record, and the drawing helper a
// video renderer keeps between its samples and its window.
#pragma once
#include "platform/dshowbase/amfilter.h"
#include "platform/dshowbase/window.h"
#include <dvdmedia.h>

// What GDI needs to draw one buffer.
struct DIBDATA {
    LONG PaletteVersion = 0;
    DIBSECTION DibSection{};
    HBITMAP hBitmap = nullptr;
    HANDLE hMapping = nullptr;
    BYTE *pBase = nullptr;
};

class CImageSample : public CMediaSample {
public:
    CImageSample(CBaseAllocator *pAllocator, LPCTSTR pName, HRESULT *phr, LPBYTE pBuffer, LONG length);
    void SetDIBData(const DIBDATA *pDibData);
    DIBDATA *GetDIBData();

protected:
    DIBDATA m_DibData;
    BOOL m_bInit = FALSE;
};

// Buffers are DIB sections sized for the connected image format, which the
// owner hands in with NotifyMediaType before the allocator is committed.
class CImageAllocator : public CBaseAllocator {
public:
    CImageAllocator(CBaseFilter *pFilter, LPCTSTR pName, HRESULT *phr);
    ~CImageAllocator() override;

    // The allocator lives as long as its filter.
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    void NotifyMediaType(CMediaType *pMediaType);
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual) override;

protected:
    // Fits the request to the image: one image per buffer, no alignment or
    // prefix (GDI owns the layout). Fails without a usable format.
    HRESULT CheckSizes(ALLOCATOR_PROPERTIES *pRequest);
    HRESULT Alloc() override;
    void Free() override;
    virtual CImageSample *CreateImageSample(LPBYTE pData, LONG Length);
    HRESULT CreateDIB(LONG InSize, DIBDATA &DibData);

    CBaseFilter *m_pFilter;
    CMediaType *m_pMediaType = nullptr;
};

// The screen's current format, as a VIDEOINFO.
class CImageDisplay {
public:
    CImageDisplay();
    HRESULT RefreshDisplayType(LPSTR szDeviceName = nullptr);
    const VIDEOINFO *GetDisplayFormat() const { return &m_Display; }
    BOOL IsPalettised() const { return m_Display.bmiHeader.biBitCount <= 8; }
    WORD GetDisplayDepth() const { return m_Display.bmiHeader.biBitCount; }
    // A header a GDI blit can use: sane sizes, known depth and compression.
    static BOOL CheckHeaderValidity(const VIDEOINFO *pInput);
    // S_OK for an RGB video type the display can show, else E_INVALIDARG.
    HRESULT CheckMediaType(const CMediaType *pmtIn);
    HRESULT CheckVideoType(const VIDEOINFO *pInput);
    // Fills in the fields a format may leave at zero (image size, masks).
    HRESULT UpdateFormat(VIDEOINFO *pVideoInfo);
    static const GUID *GetSubtypeFor(const BITMAPINFOHEADER *pHeader);

protected:
    VIDEOINFO m_Display{};
};

// Drawing one sample into the renderer's window, stretched from the source
// rectangle to the target rectangle.
class CDrawImage {
public:
    explicit CDrawImage(CBaseWindow *pBaseWindow);
    virtual ~CDrawImage() = default;
    CDrawImage(const CDrawImage &) = delete;
    CDrawImage &operator=(const CDrawImage &) = delete;

    void SetDrawContext();
    void SetTargetRect(RECT *pTargetRect);
    void GetTargetRect(RECT *pTargetRect);
    void SetSourceRect(RECT *pSourceRect);
    void GetSourceRect(RECT *pSourceRect);
    BOOL DrawImage(IMediaSample *pMediaSample);
    BOOL DrawVideoImageHere(HDC hdc, IMediaSample *pMediaSample, LPRECT lprcSrc, LPRECT lprcDst);
    void NotifyAllocator(BOOL bUsingImageAllocator) { m_bUsingImageAllocator = bUsingImageAllocator; }
    void NotifyMediaType(CMediaType *pMediaType) { m_pMediaType = pMediaType; }
    BOOL UsingImageAllocator() const { return m_bUsingImageAllocator; }
    void NotifyStartDraw() {}
    void NotifyEndDraw() {}
    LONG GetPaletteVersion() const { return m_PaletteVersion; }
    void ResetPaletteVersion() { m_PaletteVersion = 1; }
    void IncrementPaletteVersion() { ++m_PaletteVersion; }

protected:
    // The source rectangle, scaled from the video size to the bitmap's.
    RECT ScaleSourceRect(const RECT *pSource);
    void SlowRender(IMediaSample *pMediaSample);
    void FastRender(IMediaSample *pMediaSample);

    CBaseWindow *m_pBaseWindow;
    HDC m_hdc = nullptr;
    HDC m_MemoryDC = nullptr;
    BOOL m_bStretch = FALSE;
    CMediaType *m_pMediaType = nullptr;
    BOOL m_bUsingImageAllocator = FALSE;
    RECT m_TargetRect{};
    RECT m_SourceRect{};
    LONG m_PaletteVersion = 1;
};

// The bitmap header inside a VIDEOINFOHEADER or VIDEOINFOHEADER2 format
// block, or null when the block is missing or too short.
const BITMAPINFOHEADER *GetBitmapInfoHeader(const AM_MEDIA_TYPE *pmt);
// Bytes of a packed DIB image for the header (rows padded to 32 bits).
LONG GetBitmapImageSize(const BITMAPINFOHEADER *pHeader);
