/*
 * Implements the automation side of video renderers: interface lookup for IVideoWindow and
 * IBasicVideo2, and IBasicVideo over the renderer's rectangle hooks. Each read-only property takes
 * the interface lock, checks that pin 0 is connected and reads the format that GetVideoFormat
 * returns. Each rectangle property reads the current rectangle through a hook, changes one edge or
 * the whole rectangle, and passes it to ApplyRect. ApplyRect validates, calls the Set hook and
 * then OnUpdateRectangles. CopyImage crops a sample's frame into a packed bottom-up DIB for
 * snapshot requests.
 */
#include "platform/dshowbase/videoctl.h"
#include "platform/dshowbase/image.h"
#include <cstdlib>
#include <cstring>

// CBaseVideoWindow

CBaseVideoWindow::CBaseVideoWindow(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}

STDMETHODIMP CBaseVideoWindow::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    // Only IVideoWindow is answered here; every other IID, IUnknown included, goes to CUnknown.
    if (riid == IID_IVideoWindow)
        return GetInterface(static_cast<IVideoWindow *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// CBaseBasicVideo

CBaseBasicVideo::CBaseBasicVideo(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}

STDMETHODIMP CBaseBasicVideo::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    // Both IIDs get the same IBasicVideo2 pointer, which also serves as IBasicVideo because
    // IBasicVideo2 extends it.
    if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2)
        return GetInterface(static_cast<IBasicVideo2 *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The ratio is the unreduced video size, so a 640x480 format answers 640 and 480 rather than 4 and
// 3.
STDMETHODIMP CBaseBasicVideo::GetPreferredAspectRatio(long *plAspectX, long *plAspectY)
{
    if (!plAspectX || !plAspectY)
        return E_POINTER;
    return GetVideoSize(plAspectX, plAspectY);
}

// CBaseControlVideo

CBaseControlVideo::CBaseControlVideo(CBaseFilter *pFilter, CCritSec *pInterfaceLock, LPCTSTR pName,
                                     LPUNKNOWN pUnk, HRESULT *)
    : CBaseBasicVideo(pName, pUnk), m_pFilter(pFilter), m_pInterfaceLock(pInterfaceLock)
{
}

HRESULT CBaseControlVideo::CheckConnected()
{
    // Pin 0 is treated as the renderer's input; a filter with no pins or no filter reads as not
    // connected.
    CBasePin *pin = m_pFilter ? m_pFilter->GetPin(0) : nullptr;
    return pin && pin->IsConnected() ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseControlVideo::ConnectedFormat(VIDEOINFOHEADER **ppvih)
{
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    *ppvih = GetVideoFormat();
    // A connected pin whose renderer has no format yet still fails, with E_FAIL rather than
    // VFW_E_NOT_CONNECTED.
    return *ppvih ? S_OK : E_FAIL;
}

HRESULT CBaseControlVideo::OnVideoSizeChange()
{
    VIDEOINFOHEADER *vih = GetVideoFormat();
    if (!vih)
        return E_FAIL;
    // The event packs the width into the low word and the height into the high word; a top-down
    // 320x-240 format reports 320 and 240, since the sign only gives row order.
    return m_pFilter->NotifyEvent(EC_VIDEO_SIZE_CHANGED,
                                  MAKELPARAM(vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight)), 0);
}

HRESULT CBaseControlVideo::CheckSourceRect(const RECT *rc)
{
    long w = 0, h = 0;
    // Bounds come from GetVideoSize, so this fails with the same connection error when no format
    // is available.
    HRESULT hr = GetVideoSize(&w, &h);
    if (FAILED(hr))
        return hr;
    // The rectangle must lie inside the frame and be non-empty: in a 320x240 video, {0,0,320,240}
    // passes, while {0,0,321,240} or {10,10,10,50} gives E_INVALIDARG.
    if (rc->left < 0 || rc->top < 0 || rc->right > w || rc->bottom > h || rc->right <= rc->left ||
        rc->bottom <= rc->top)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CBaseControlVideo::CheckTargetRect(const RECT *rc)
{
    // A target may start at negative coordinates or extend past the video; only its width and
    // height must be positive.
    return rc->right > rc->left && rc->bottom > rc->top ? S_OK : E_INVALIDARG;
}

HRESULT CBaseControlVideo::ApplyRect(RECT rc, bool source)
{
    // Validation comes first so that a rejected rectangle never reaches the renderer's Set hook
    // and the old rectangle stays in place.
    HRESULT hr = source ? CheckSourceRect(&rc) : CheckTargetRect(&rc);
    if (FAILED(hr))
        return hr;
    hr = source ? SetSourceRect(&rc) : SetTargetRect(&rc);
    if (FAILED(hr))
        return hr;
    // Renderers are told of the change only after the Set hook has accepted it.
    return OnUpdateRectangles();
}

// Centralises the lock, connection check and format lookup for the get_ properties; read runs only
// on success, so outputs stay untouched on any failure.
template <class Read> HRESULT CBaseControlVideo::ReadConnectedFormat(Read read)
{
    CAutoLock lock(m_pInterfaceLock);
    VIDEOINFOHEADER *vih = nullptr;
    HRESULT hr = ConnectedFormat(&vih);
    if (FAILED(hr))
        return hr;
    read(*vih);
    return S_OK;
}

STDMETHODIMP CBaseControlVideo::get_AvgTimePerFrame(REFTIME *pAvgTimePerFrame)
{
    if (!pAvgTimePerFrame)
        return E_POINTER;
    // AvgTimePerFrame counts REFERENCE_TIME ticks; dividing by UNITS, the ticks per second, gives
    // seconds, e.g. 333667 ticks become about 0.0334.
    return ReadConnectedFormat([&](const VIDEOINFOHEADER &vih) {
        *pAvgTimePerFrame = static_cast<REFTIME>(vih.AvgTimePerFrame) / UNITS;
    });
}

STDMETHODIMP CBaseControlVideo::get_BitRate(long *pBitRate)
{
    if (!pBitRate)
        return E_POINTER;
    return ReadConnectedFormat(
        [&](const VIDEOINFOHEADER &vih) { *pBitRate = static_cast<long>(vih.dwBitRate); });
}

STDMETHODIMP CBaseControlVideo::get_BitErrorRate(long *pBitErrorRate)
{
    if (!pBitErrorRate)
        return E_POINTER;
    return ReadConnectedFormat(
        [&](const VIDEOINFOHEADER &vih) { *pBitErrorRate = static_cast<long>(vih.dwBitErrorRate); });
}

STDMETHODIMP CBaseControlVideo::GetVideoSize(long *pWidth, long *pHeight)
{
    if (!pWidth || !pHeight)
        return E_POINTER;
    // Height is made positive because a negative biHeight only marks a top-down frame.
    return ReadConnectedFormat([&](const VIDEOINFOHEADER &vih) {
        *pWidth = vih.bmiHeader.biWidth;
        *pHeight = std::abs(vih.bmiHeader.biHeight);
    });
}

STDMETHODIMP CBaseControlVideo::get_VideoWidth(long *pVideoWidth)
{
    long h = 0;
    // The unused dimension goes to a local, so a caller may ask for only the width.
    return pVideoWidth ? GetVideoSize(pVideoWidth, &h) : E_POINTER;
}

STDMETHODIMP CBaseControlVideo::get_VideoHeight(long *pVideoHeight)
{
    long w = 0;
    return pVideoHeight ? GetVideoSize(&w, pVideoHeight) : E_POINTER;
}

// One edge of a rectangle, read or replaced; a width or height keeps the
// left or top edge where it is.
enum class Edge { Left, Top, Width, Height };

// Width and height are derived from the edges, so an inverted rectangle reads as a negative size.
static long ReadEdge(const RECT &rc, Edge e)
{
    switch (e) {
    case Edge::Left:
        return rc.left;
    case Edge::Top:
        return rc.top;
    case Edge::Width:
        return rc.right - rc.left;
    case Edge::Height:
        return rc.bottom - rc.top;
    }
    return 0;
}

// Moving the left or top edge shifts the opposite edge with it: {10,0,110,50} with Left set to 30
// becomes {30,0,130,50}; setting Width to 40 gives right = left + 40.
static RECT WithEdge(RECT rc, Edge e, long v)
{
    switch (e) {
    case Edge::Left:
        rc.right = v + (rc.right - rc.left);
        rc.left = v;
        break;
    case Edge::Top:
        rc.bottom = v + (rc.bottom - rc.top);
        rc.top = v;
        break;
    case Edge::Width:
        rc.right = rc.left + v;
        break;
    case Edge::Height:
        rc.bottom = rc.top + v;
        break;
    }
    return rc;
}

// A property that reads or replaces one edge of the source (Source) or
// target (Target) rectangle.
#define RECT_EDGE_PROPERTY(name, which, edge)                                                                \
    STDMETHODIMP CBaseControlVideo::put_##name(long v)                                                       \
    {                                                                                                        \
        CAutoLock lock(m_pInterfaceLock);                                                                    \
        HRESULT hr = CheckConnected();                                                                       \
        if (FAILED(hr))                                                                                      \
            return hr;                                                                                       \
        RECT rc;                                                                                             \
        Get##which##Rect(&rc);                                                                               \
        return Apply##which(WithEdge(rc, edge, v));                                                          \
    }                                                                                                        \
    STDMETHODIMP CBaseControlVideo::get_##name(long *p)                                                      \
    {                                                                                                        \
        if (!p)                                                                                              \
            return E_POINTER;                                                                                \
        CAutoLock lock(m_pInterfaceLock);                                                                    \
        HRESULT hr = CheckConnected();                                                                       \
        if (FAILED(hr))                                                                                      \
            return hr;                                                                                       \
        RECT rc;                                                                                             \
        Get##which##Rect(&rc);                                                                               \
        *p = ReadEdge(rc, edge);                                                                             \
        return S_OK;                                                                                         \
    }

// Each expansion defines put_ and get_ for one edge; put_ reads the current rectangle, replaces
// that edge through WithEdge and passes the result through ApplySource or ApplyTarget, so the
// usual checks apply.
RECT_EDGE_PROPERTY(SourceLeft, Source, Edge::Left)
RECT_EDGE_PROPERTY(SourceTop, Source, Edge::Top)
RECT_EDGE_PROPERTY(SourceWidth, Source, Edge::Width)
RECT_EDGE_PROPERTY(SourceHeight, Source, Edge::Height)
RECT_EDGE_PROPERTY(DestinationLeft, Target, Edge::Left)
RECT_EDGE_PROPERTY(DestinationTop, Target, Edge::Top)
RECT_EDGE_PROPERTY(DestinationWidth, Target, Edge::Width)
RECT_EDGE_PROPERTY(DestinationHeight, Target, Edge::Height)

#undef RECT_EDGE_PROPERTY

// Set, get and reset of the whole source (Source) or target (Target)
// rectangle as a position.
#define RECT_POSITION_METHODS(name, which)                                                                   \
    STDMETHODIMP CBaseControlVideo::Set##name##Position(long Left, long Top, long Width, long Height)        \
    {                                                                                                        \
        CAutoLock lock(m_pInterfaceLock);                                                                    \
        HRESULT hr = CheckConnected();                                                                       \
        if (FAILED(hr))                                                                                      \
            return hr;                                                                                       \
        RECT rc = {Left, Top, Left + Width, Top + Height};                                                   \
        return Apply##which(rc);                                                                             \
    }                                                                                                        \
    STDMETHODIMP CBaseControlVideo::Get##name##Position(long *pLeft, long *pTop, long *pWidth,               \
                                                        long *pHeight)                                       \
    {                                                                                                        \
        if (!pLeft || !pTop || !pWidth || !pHeight)                                                          \
            return E_POINTER;                                                                                \
        CAutoLock lock(m_pInterfaceLock);                                                                    \
        HRESULT hr = CheckConnected();                                                                       \
        if (FAILED(hr))                                                                                      \
            return hr;                                                                                       \
        RECT rc;                                                                                             \
        Get##which##Rect(&rc);                                                                               \
        *pLeft = rc.left;                                                                                    \
        *pTop = rc.top;                                                                                      \
        *pWidth = rc.right - rc.left;                                                                        \
        *pHeight = rc.bottom - rc.top;                                                                       \
        return S_OK;                                                                                         \
    }                                                                                                        \
    STDMETHODIMP CBaseControlVideo::SetDefault##name##Position()                                             \
    {                                                                                                        \
        CAutoLock lock(m_pInterfaceLock);                                                                    \
        HRESULT hr = CheckConnected();                                                                       \
        if (FAILED(hr))                                                                                      \
            return hr;                                                                                       \
        hr = SetDefault##which##Rect();                                                                      \
        if (FAILED(hr))                                                                                      \
            return hr;                                                                                       \
        return OnUpdateRectangles();                                                                         \
    }

RECT_POSITION_METHODS(Source, Source)
RECT_POSITION_METHODS(Destination, Target)

#undef RECT_POSITION_METHODS

STDMETHODIMP CBaseControlVideo::GetVideoPaletteEntries(long StartIndex, long Entries, long *pRetrieved,
                                                       long *pPalette)
{
    // Only pRetrieved is required; a null pPalette asks for the colour count alone.
    if (!pRetrieved)
        return E_POINTER;
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    VIDEOINFOHEADER *vih = GetVideoFormat();
    // Formats above 8 bits per pixel carry no palette, so they answer VFW_E_NO_PALETTE_AVAILABLE.
    if (!vih || vih->bmiHeader.biBitCount > 8)
        return VFW_E_NO_PALETTE_AVAILABLE;
    // The colour table follows the header in memory, so the format is read as VIDEOINFO to reach
    // bmiColors.
    auto *vi = reinterpret_cast<VIDEOINFO *>(vih);
    // With biClrUsed zero the count is the full range for the bit depth, e.g. 256 for 8 bits or 16
    // for 4 bits, capped at 256.
    long colours = vih->bmiHeader.biClrUsed ? static_cast<long>(vih->bmiHeader.biClrUsed)
                                            : (1L << vih->bmiHeader.biBitCount);
    if (colours > 256)
        colours = 256;
    if (!pPalette) {
        *pRetrieved = colours;
        // S_FALSE marks a count-only answer, distinct from S_OK for a copy.
        return S_FALSE;
    }
    if (StartIndex < 0 || Entries < 0 || StartIndex >= colours)
        return E_INVALIDARG;
    // The copy is clipped to the table's end: with 256 colours, StartIndex 250 and Entries 10 copy
    // 6 entries and report 6.
    long n = Entries < colours - StartIndex ? Entries : colours - StartIndex;
    memcpy(pPalette, &vi->bmiColors[StartIndex], n * sizeof(RGBQUAD));
    *pRetrieved = n;
    return S_OK;
}

STDMETHODIMP CBaseControlVideo::GetCurrentImage(long *pBufferSize, long *pDIBImage)
{
    if (!pBufferSize)
        return E_POINTER;
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    if (FAILED(hr))
        return hr;
    // The image itself comes from the renderer's GetStaticImage hook; this layer adds the lock and
    // connection check.
    return GetStaticImage(pBufferSize, pDIBImage);
}

STDMETHODIMP CBaseControlVideo::IsUsingDefaultSource()
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    // The hook's HRESULT is passed through unchanged once the pin is connected.
    return FAILED(hr) ? hr : IsDefaultSourceRect();
}

STDMETHODIMP CBaseControlVideo::IsUsingDefaultDestination()
{
    CAutoLock lock(m_pInterfaceLock);
    HRESULT hr = CheckConnected();
    return FAILED(hr) ? hr : IsDefaultTargetRect();
}

HRESULT CBaseControlVideo::CopyImage(IMediaSample *pMediaSample, VIDEOINFOHEADER *pVideoInfo,
                                     long *pBufferSize, BYTE *pVideoImage)
{
    RECT src;
    // Uses the renderer's current source rectangle, so the snapshot matches what the rectangle
    // properties report.
    GetSourceRect(&src);
    return CopyImage(pMediaSample, pVideoInfo, src, pBufferSize, pVideoImage);
}

HRESULT CBaseControlVideo::CopyImage(IMediaSample *pMediaSample, VIDEOINFOHEADER *pVideoInfo, const RECT &src,
                                     long *pBufferSize, BYTE *pVideoImage)
{
    if (!pMediaSample || !pVideoInfo || !pBufferSize)
        return E_POINTER;
    const BITMAPINFOHEADER &in = pVideoInfo->bmiHeader;
    long width = in.biWidth, height = std::abs(in.biHeight);
    // The same bounds rule as CheckSourceRect, but against the format passed in instead of the
    // connected one.
    if (src.left < 0 || src.top < 0 || src.right > width || src.bottom > height || src.right <= src.left ||
        src.bottom <= src.top)
        return E_INVALIDARG;
    // Only whole-byte pixel sizes (8, 16, 24 or 32 bits) are copied; sub-byte formats cannot be
    // cropped at byte offsets.
    if (in.biBitCount < 8 || in.biBitCount % 8 != 0)
        return E_FAIL;

    // The output header starts as a copy of the input so bit depth and the other fields carry
    // over; positive biHeight makes the copy bottom-up.
    BITMAPINFOHEADER out = in;
    out.biSize = sizeof(BITMAPINFOHEADER);
    out.biWidth = src.right - src.left;
    out.biHeight = src.bottom - src.top;
    out.biCompression = BI_RGB;
    // The written image holds the header alone before the rows, so biClrUsed is zeroed and no
    // colour table follows.
    out.biClrUsed = 0;
    out.biSizeImage = static_cast<DWORD>(GetBitmapImageSize(&out));
    long need = static_cast<long>(sizeof(BITMAPINFOHEADER) + out.biSizeImage);
    // A null image pointer is a size query: the caller gets the header-plus-pixels byte count and
    // calls again with a buffer.
    if (!pVideoImage) {
        *pBufferSize = need;
        return S_OK;
    }
    // *pBufferSize is read as the buffer's capacity on entry and overwritten with the bytes
    // written on success.
    if (*pBufferSize < need)
        return E_OUTOFMEMORY;

    BYTE *bits = nullptr;
    HRESULT hr = pMediaSample->GetPointer(&bits);
    if (FAILED(hr))
        return hr;
    // DIB rows are padded to 4-byte multiples: 641 pixels at 24 bits take 1923 bytes, rounded up
    // to 1924.
    LONG inStride = ((in.biWidth * in.biBitCount + 31) / 32) * 4;
    // Every row the loop may read must lie within the sample, so a buffer shorter than stride
    // times height is refused.
    if (pMediaSample->GetSize() < inStride * height)
        return E_UNEXPECTED;
    LONG outStride = ((out.biWidth * out.biBitCount + 31) / 32) * 4;
    LONG bytesPerPixel = in.biBitCount / 8;
    memcpy(pVideoImage, &out, sizeof(out));
    BYTE *dst = pVideoImage + sizeof(out);
    // Both images are bottom-up: the copy's last row is the source's
    // rectangle bottom row, counted from the buffer's start.
    for (LONG row = 0; row < out.biHeight; ++row) {
        // Output row 0 is the rectangle's bottom row; for a 240-row bottom-up frame and a
        // rectangle from 10 to 110, it is row 109 from the top, buffer row 130.
        LONG srcRowFromTop = src.bottom - 1 - row;
        // A top-down frame (negative biHeight) stores rows from the top, so the row from the top
        // is used as is.
        LONG srcRow = in.biHeight > 0 ? height - 1 - srcRowFromTop : srcRowFromTop;
        memcpy(dst + row * outStride, bits + srcRow * inStride + src.left * bytesPerPixel,
               out.biWidth * bytesPerPixel);
    }
    *pBufferSize = need;
    return S_OK;
}
