/*
 * Keeps video frames in GDI DIB sections and draws them into a window. CImageAllocator sizes each
 * buffer from the media type handed in through NotifyMediaType, then Alloc builds one
 * file-mapping-backed DIB section per buffer and wraps it in a CImageSample that records the
 * handles. CDrawImage needs SetDrawContext to fetch the window and memory DCs and a media type to
 * be set; it then blits such samples by selecting their bitmap into the memory DC, and for any
 * other buffer it falls back to StretchDIBits from the sample's bytes. CImageDisplay describes the
 * screen's format and vets RGB video types. GetBitmapInfoHeader and GetBitmapImageSize supply the
 * header and byte size the rest relies on.
 */
#include "platform/dshowbase/image.h"
#include <cstdlib>
#include <cstring>
#include <new>

const BITMAPINFOHEADER *GetBitmapInfoHeader(const AM_MEDIA_TYPE *pmt)
{
    // Only the two video format blocks are understood. A block shorter than its header struct
    // yields null, so the cast never reads past cbFormat.
    if (!pmt || !pmt->pbFormat)
        return nullptr;
    if (pmt->formattype == FORMAT_VideoInfo && pmt->cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER *>(pmt->pbFormat)->bmiHeader;
    if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2 *>(pmt->pbFormat)->bmiHeader;
    return nullptr;
}

LONG GetBitmapImageSize(const BITMAPINFOHEADER *h)
{
    if (!h || h->biWidth <= 0 || h->biBitCount == 0)
        return 0;
    // Each row is rounded up to whole 32-bit words. For width 101 at 24 bits that is 2424 bits,
    // (2424+31)/32 = 76 words, so 304 bytes. The 64-bit arithmetic keeps large widths from
    // overflowing.
    LONGLONG stride = ((static_cast<LONGLONG>(h->biWidth) * h->biBitCount + 31) / 32) * 4;
    // The sign of biHeight only marks top-down versus bottom-up, so its magnitude counts the rows.
    LONGLONG size = stride * std::llabs(static_cast<LONGLONG>(h->biHeight));
    // A size that does not fit a positive LONG is reported as 0, which the callers here treat as
    // unusable.
    return size > 0x7FFFFFFF ? 0 : static_cast<LONG>(size);
}

// CImageSample

CImageSample::CImageSample(CBaseAllocator *pAllocator, LPCTSTR pName, HRESULT *phr, LPBYTE pBuffer,
                           LONG length)
    : CMediaSample(pName, pAllocator, phr, pBuffer, length)
{
}

void CImageSample::SetDIBData(const DIBDATA *pDibData)
{
    // The struct is copied, so the sample keeps its own handles. m_bInit tells GetDIBData, and
    // through it Free, whether there are handles to release.
    m_DibData = *pDibData;
    m_bInit = TRUE;
}

// Null means the sample carries no DIB section, which sends CDrawImage::FastRender to SlowRender.
DIBDATA *CImageSample::GetDIBData() { return m_bInit ? &m_DibData : nullptr; }

// CImageAllocator

CImageAllocator::CImageAllocator(CBaseFilter *pFilter, LPCTSTR pName, HRESULT *phr)
    : CBaseAllocator(pName, nullptr, phr, TRUE), m_pFilter(pFilter)
{
}

CImageAllocator::~CImageAllocator()
{
    // Samples still out would point into freed sections; by now every
    // sample has come back (each one holds a reference on the filter).
    Free();
}

// Counting is forwarded to the owning filter, so the allocator keeps no reference count of its
// own.
STDMETHODIMP_(ULONG) CImageAllocator::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CImageAllocator::NonDelegatingRelease() { return m_pFilter->Release(); }

void CImageAllocator::NotifyMediaType(CMediaType *pMediaType)
{
    CAutoLock lock(&m_cs);
    // Only the pointer is kept. The media type must stay alive while the allocator uses it, and it
    // is read by SetProperties and Alloc.
    m_pMediaType = pMediaType;
}

HRESULT CImageAllocator::CheckSizes(ALLOCATOR_PROPERTIES *pRequest)
{
    if (!m_pMediaType)
        return VFW_E_NOT_CONNECTED;
    const BITMAPINFOHEADER *h = GetBitmapInfoHeader(m_pMediaType);
    LONG image = GetBitmapImageSize(h);
    if (image <= 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A declared biSizeImage larger than the computed packed size wins, so a buffer holds all that
    // the format says a frame needs. A smaller value, or one too big for a LONG, is ignored.
    if (h->biSizeImage > static_cast<DWORD>(image) && h->biSizeImage < 0x7FFFFFFF)
        image = static_cast<LONG>(h->biSizeImage);
    pRequest->cbBuffer = image;
    pRequest->cbAlign = 1;
    pRequest->cbPrefix = 0;
    // At least one buffer is asked for; a larger requested count is kept as is.
    if (pRequest->cBuffers < 1)
        pRequest->cBuffers = 1;
    return S_OK;
}

STDMETHODIMP CImageAllocator::SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual)
{
    if (!pRequest || !pActual)
        return E_POINTER;
    CAutoLock lock(&m_cs);
    // The request is adjusted on a copy under the allocator lock. The base class therefore only
    // sees sizes derived from the format, while the buffer count still comes from the caller.
    ALLOCATOR_PROPERTIES adjusted = *pRequest;
    HRESULT hr = CheckSizes(&adjusted);
    if (FAILED(hr))
        return hr;
    return CBaseAllocator::SetProperties(&adjusted, pActual);
}

HRESULT CImageAllocator::CreateDIB(LONG InSize, DIBDATA &DibData)
{
    const BITMAPINFOHEADER *h = GetBitmapInfoHeader(m_pMediaType);
    if (!h)
        return VFW_E_NOT_CONNECTED;
    // Header plus what may follow it in the format block (masks, palette).
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } bmi{};
    bmi.header = *h;
    // biSize is forced to the plain header size so GDI finds the masks or palette right after it
    // in bmi, even if the source header declared a longer one.
    bmi.header.biSize = sizeof(BITMAPINFOHEADER);
    const BYTE *after = reinterpret_cast<const BYTE *>(h) + sizeof(BITMAPINFOHEADER);
    // This is the number of format-block bytes left after the header. Up to 256 RGBQUAD entries'
    // worth are copied, and the rest of bmi stays zero.
    size_t avail = m_pMediaType->pbFormat + m_pMediaType->cbFormat - after;
    size_t extra = avail < sizeof(bmi.colours) ? avail : sizeof(bmi.colours);
    memcpy(bmi.colours, after, extra);

    // A pagefile-backed mapping of InSize bytes holds the pixels; the DIB section's bits are
    // placed in it at offset 0.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(InSize), nullptr);
    if (!mapping)
        return E_OUTOFMEMORY;
    void *bits = nullptr;
    HBITMAP bmp =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO *>(&bmi), DIB_RGB_COLORS, &bits, mapping, 0);
    // On failure every handle created so far is released, so DibData is never filled in with a
    // half-built pair.
    if (!bmp || !bits) {
        if (bmp)
            DeleteObject(bmp);
        CloseHandle(mapping);
        return E_OUTOFMEMORY;
    }
    DibData.hBitmap = bmp;
    DibData.hMapping = mapping;
    DibData.pBase = static_cast<BYTE *>(bits);
    DibData.PaletteVersion = 0;
    // Records the bitmap's layout as GDI actually created it.
    GetObjectA(bmp, sizeof(DIBSECTION), &DibData.DibSection);
    return S_OK;
}

CImageSample *CImageAllocator::CreateImageSample(LPBYTE pData, LONG Length)
{
    HRESULT hr = S_OK;
    // A nothrow new gives null when memory runs out. A sample whose constructor reports failure
    // through hr is deleted, so callers only ever see null or a usable sample.
    auto *s = new (std::nothrow) CImageSample(this, TEXT("image sample"), &hr, pData, Length);
    if (s && FAILED(hr)) {
        delete s;
        return nullptr;
    }
    return s;
}

HRESULT CImageAllocator::Alloc()
{
    // The base class's Alloc runs first, and its failure stops here. When nothing has changed and
    // samples already exist, the current set is kept.
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr))
        return hr;
    if (!m_bChanged && m_lAllocated > 0)
        return S_OK;
    // Otherwise every free sample is released, and then a full set of m_lCount new samples of
    // m_lSize bytes each is built.
    Free();
    for (LONG i = 0; i < m_lCount; ++i) {
        DIBDATA dib;
        hr = CreateDIB(m_lSize, dib);
        // Any failure frees the samples already pushed, so the allocator ends with none rather
        // than a partial set.
        if (FAILED(hr)) {
            Free();
            return hr;
        }
        CImageSample *s = CreateImageSample(dib.pBase, m_lSize);
        if (!s) {
            // This DIB is not yet attached to a sample, so Free would not see it; its handles are
            // closed here.
            DeleteObject(dib.hBitmap);
            CloseHandle(dib.hMapping);
            Free();
            return E_OUTOFMEMORY;
        }
        s->SetDIBData(&dib);
        PushFree(s);
        ++m_lAllocated;
    }
    m_bChanged = FALSE;
    return S_OK;
}

void CImageAllocator::Free()
{
    // Only samples on the free list are released. Each one's bitmap and mapping are closed before
    // the sample is deleted, and m_lAllocated counts down with them.
    while (CMediaSample *p = PopFree()) {
        auto *s = static_cast<CImageSample *>(p);
        if (DIBDATA *d = s->GetDIBData()) {
            DeleteObject(d->hBitmap);
            CloseHandle(d->hMapping);
        }
        delete s;
        --m_lAllocated;
    }
}

// CImageDisplay

CImageDisplay::CImageDisplay() { RefreshDisplayType(); }

HRESULT CImageDisplay::RefreshDisplayType(LPSTR szDeviceName)
{
    // Without a device name the screen DC is used; a named device gets a DC of its own. The
    // matching release call is chosen at the end.
    HDC hdc = szDeviceName ? CreateDCA(nullptr, szDeviceName, nullptr, nullptr) : GetDC(nullptr);
    if (!hdc)
        return E_FAIL;
    m_Display = VIDEOINFO{};
    BITMAPINFOHEADER &h = m_Display.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = GetDeviceCaps(hdc, HORZRES);
    h.biHeight = GetDeviceCaps(hdc, VERTRES);
    h.biPlanes = 1;
    // Bits per pixel times the number of planes gives the total depth.
    h.biBitCount = static_cast<WORD>(GetDeviceCaps(hdc, BITSPIXEL) * GetDeviceCaps(hdc, PLANES));
    h.biCompression = BI_RGB;
    // A 16-bit display is described as 5-6-5 bitfields with the masks set below; every other depth
    // stays BI_RGB.
    if (h.biBitCount == 16) {
        h.biCompression = BI_BITFIELDS;
        m_Display.dwBitMasks[0] = 0xF800;
        m_Display.dwBitMasks[1] = 0x07E0;
        m_Display.dwBitMasks[2] = 0x001F;
    }
    h.biSizeImage = static_cast<DWORD>(GetBitmapImageSize(&h));
    if (szDeviceName)
        DeleteDC(hdc);
    else
        ReleaseDC(nullptr, hdc);
    return S_OK;
}

BOOL CImageDisplay::CheckHeaderValidity(const VIDEOINFO *pInput)
{
    if (!pInput)
        return FALSE;
    const BITMAPINFOHEADER &h = pInput->bmiHeader;
    // Width must be positive. Height may be negative for top-down images but not zero. Both are
    // capped at 32768.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 32768 || std::abs(h.biHeight) > 32768)
        return FALSE;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1)
        return FALSE;
    switch (h.biBitCount) {
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return FALSE;
    }
    if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS)
        return FALSE;
    // Bitfield masks are accepted only for 16 and 32 bits per pixel.
    if (h.biCompression == BI_BITFIELDS && h.biBitCount != 16 && h.biBitCount != 32)
        return FALSE;
    // At most 256 palette entries, the size of a VIDEOINFO colour table.
    if (h.biClrUsed > 256)
        return FALSE;
    return TRUE;
}

HRESULT CImageDisplay::CheckVideoType(const VIDEOINFO *pInput)
{
    return CheckHeaderValidity(pInput) ? S_OK : E_INVALIDARG;
}

const GUID *CImageDisplay::GetSubtypeFor(const BITMAPINFOHEADER *h)
{
    // 16 bits maps to RGB565 only with bitfields and to RGB555 otherwise. Depths other than 8, 16,
    // 24 or 32 give GUID_NULL.
    switch (h->biBitCount) {
    case 8:
        return &MEDIASUBTYPE_RGB8;
    case 16:
        return h->biCompression == BI_BITFIELDS ? &MEDIASUBTYPE_RGB565 : &MEDIASUBTYPE_RGB555;
    case 24:
        return &MEDIASUBTYPE_RGB24;
    case 32:
        return &MEDIASUBTYPE_RGB32;
    default:
        return &GUID_NULL;
    }
}

HRESULT CImageDisplay::CheckMediaType(const CMediaType *pmtIn)
{
    if (!pmtIn || *pmtIn->Type() != MEDIATYPE_Video || *pmtIn->FormatType() != FORMAT_VideoInfo ||
        pmtIn->FormatLength() < sizeof(VIDEOINFOHEADER))
        return E_INVALIDARG;
    // The checks below read masks and palette: copy into a full VIDEOINFO.
    VIDEOINFO vi{};
    // A shorter block leaves the rest of vi zero, so masks or palette entries it lacks read as
    // zero.
    memcpy(&vi, pmtIn->Format(), pmtIn->FormatLength() < sizeof(vi) ? pmtIn->FormatLength() : sizeof(vi));
    if (FAILED(CheckVideoType(&vi)))
        return E_INVALIDARG;
    const GUID *want = GetSubtypeFor(&vi.bmiHeader);
    // The subtype must match the depth and compression, except that a 32-bit header may also be
    // announced as ARGB32.
    if (*pmtIn->Subtype() != *want &&
        !(vi.bmiHeader.biBitCount == 32 && *pmtIn->Subtype() == MEDIASUBTYPE_ARGB32))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CImageDisplay::UpdateFormat(VIDEOINFO *pVideoInfo)
{
    if (!pVideoInfo)
        return E_POINTER;
    BITMAPINFOHEADER &h = pVideoInfo->bmiHeader;
    // Only fields left at zero are filled. A zero image size gets the packed size, and 16-bit
    // bitfields with no red mask get the same 5-6-5 masks the display uses.
    if (h.biSizeImage == 0)
        h.biSizeImage = static_cast<DWORD>(GetBitmapImageSize(&h));
    if (h.biCompression == BI_BITFIELDS && pVideoInfo->dwBitMasks[0] == 0 && h.biBitCount == 16) {
        pVideoInfo->dwBitMasks[0] = 0xF800;
        pVideoInfo->dwBitMasks[1] = 0x07E0;
        pVideoInfo->dwBitMasks[2] = 0x001F;
    }
    return S_OK;
}

// CDrawImage

CDrawImage::CDrawImage(CBaseWindow *pBaseWindow) : m_pBaseWindow(pBaseWindow) {}

void CDrawImage::SetDrawContext()
{
    // Both DCs come from the window and are null without one. DrawImage refuses to draw without
    // m_hdc, and the fast path needs m_MemoryDC.
    m_hdc = m_pBaseWindow ? m_pBaseWindow->GetWindowHDC() : nullptr;
    m_MemoryDC = m_pBaseWindow ? m_pBaseWindow->GetMemoryHDC() : nullptr;
}

static bool SameSize(const RECT &a, const RECT &b)
{
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

void CDrawImage::SetTargetRect(RECT *pTargetRect)
{
    m_TargetRect = *pTargetRect;
    // Stretching is needed only when the two rectangles differ in size. Each setter recomputes it
    // against the other rectangle's current value.
    m_bStretch = !SameSize(m_SourceRect, m_TargetRect);
}

void CDrawImage::GetTargetRect(RECT *pTargetRect) { *pTargetRect = m_TargetRect; }

void CDrawImage::SetSourceRect(RECT *pSourceRect)
{
    m_SourceRect = *pSourceRect;
    m_bStretch = !SameSize(m_SourceRect, m_TargetRect);
}

void CDrawImage::GetSourceRect(RECT *pSourceRect) { *pSourceRect = m_SourceRect; }

RECT CDrawImage::ScaleSourceRect(const RECT *pSource)
{
    // Source rectangles are in video pixels; a bitmap wider than the video
    // (a padded stride announced as width) is scaled to match.
    RECT rc = *pSource;
    const BITMAPINFOHEADER *h = GetBitmapInfoHeader(m_pMediaType);
    // Only VIDEOINFOHEADER formats carry the rcSource used here; for other formats the rectangle
    // is returned as given.
    if (!h || !m_pMediaType || m_pMediaType->formattype != FORMAT_VideoInfo)
        return rc;
    const VIDEOINFOHEADER *vih = reinterpret_cast<const VIDEOINFOHEADER *>(m_pMediaType->pbFormat);
    LONG videoWidth = vih->rcSource.right - vih->rcSource.left;
    // An empty rcSource, or one exactly as wide as the bitmap, means no scaling.
    if (videoWidth <= 0 || videoWidth == h->biWidth)
        return rc;
    // Only the horizontal edges scale. With a video width of 320 and a biWidth of 384, left 160
    // becomes 160*384/320 = 192.
    rc.left = MulDiv(rc.left, h->biWidth, videoWidth);
    rc.right = MulDiv(rc.right, h->biWidth, videoWidth);
    return rc;
}

void CDrawImage::FastRender(IMediaSample *pMediaSample)
{
    // The cast assumes the sample came from a CImageAllocator. A sample without DIB data is drawn
    // the slow way.
    DIBDATA *dib = static_cast<CImageSample *>(pMediaSample)->GetDIBData();
    if (!dib) {
        SlowRender(pMediaSample);
        return;
    }
    RECT src = ScaleSourceRect(&m_SourceRect);
    // The sample's bitmap is selected into the memory DC for the blit, and the previous object is
    // restored afterwards.
    HGDIOBJ old = SelectObject(m_MemoryDC, dib->hBitmap);
    if (m_bStretch)
        StretchBlt(m_hdc, m_TargetRect.left, m_TargetRect.top, m_TargetRect.right - m_TargetRect.left,
                   m_TargetRect.bottom - m_TargetRect.top, m_MemoryDC, src.left, src.top,
                   src.right - src.left, src.bottom - src.top, SRCCOPY);
    else
        BitBlt(m_hdc, m_TargetRect.left, m_TargetRect.top, m_TargetRect.right - m_TargetRect.left,
               m_TargetRect.bottom - m_TargetRect.top, m_MemoryDC, src.left, src.top, SRCCOPY);
    SelectObject(m_MemoryDC, old);
}

void CDrawImage::SlowRender(IMediaSample *pMediaSample)
{
    // These are copies, so DrawVideoImageHere cannot alter the stored rectangles.
    RECT src = m_SourceRect, dst = m_TargetRect;
    DrawVideoImageHere(m_hdc, pMediaSample, &src, &dst);
}

BOOL CDrawImage::DrawVideoImageHere(HDC hdc, IMediaSample *pMediaSample, LPRECT lprcSrc, LPRECT lprcDst)
{
    const BITMAPINFOHEADER *h = GetBitmapInfoHeader(m_pMediaType);
    BYTE *bits = nullptr;
    if (!hdc || !h || FAILED(pMediaSample->GetPointer(&bits)) || !bits)
        return FALSE;
    LONG image = GetBitmapImageSize(h);
    if (image <= 0 || pMediaSample->GetSize() < image)
        return FALSE;  // a short buffer would be read past its end
    RECT src = ScaleSourceRect(lprcSrc);
    LONG height = std::abs(h->biHeight);
    // StretchDIBits counts source rows from the bottom of a bottom-up DIB.
    LONG ySrc = h->biHeight > 0 ? height - src.bottom : src.top;
    // For a bottom-up image of 240 rows with source rows 40 to 100, ySrc is 240-100 = 140. The
    // bits are described by the header in the media type, not by the sample.
    StretchDIBits(hdc, lprcDst->left, lprcDst->top, lprcDst->right - lprcDst->left,
                  lprcDst->bottom - lprcDst->top, src.left, ySrc, src.right - src.left, src.bottom - src.top,
                  bits, reinterpret_cast<const BITMAPINFO *>(h), DIB_RGB_COLORS, SRCCOPY);
    return TRUE;
}

BOOL CDrawImage::DrawImage(IMediaSample *pMediaSample)
{
    if (!m_hdc || !pMediaSample || !m_pMediaType)
        return FALSE;
    // The fast path needs samples from the image allocator and a memory DC. Otherwise the bytes
    // are drawn straight from the sample.
    if (m_bUsingImageAllocator && m_MemoryDC)
        FastRender(pMediaSample);
    else
        SlowRender(pMediaSample);
    // Flushes GDI's batched calls so the drawing is issued before this returns.
    GdiFlush();
    return TRUE;
}
