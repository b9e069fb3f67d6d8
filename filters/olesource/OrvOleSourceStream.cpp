/*
 * Output pin that turns a host-owned OLE object into uncompressed RGB video. The host calls
 * SetObject, which takes a reference and sizes the frame from the object's window through SetRect;
 * that size is the only one GetMediaType offers and CheckMediaType accepts. DeliverFrame, on the
 * host's thread, takes a delivery buffer, lets DrawObject paint the object into it through an
 * offscreen GDI surface, and hands it to m_Pending. The overridden stream loop only takes pending
 * samples and delivers them, so FillBuffer never runs on the stream thread.
 */
#include "filters/olesource/OrvOleSourceStream.h"
#include "filters/olesource/IShockwaveFlashReadyState.h"
#include "filters/common/LiveSourcePin.h"
#include <cstring>
#include <exdisp.h>
#include <ole2.h>

namespace {

// The automation interfaces report "not ready" differently: the Flash player
// counts from 0 (loading), the browser's READYSTATE_UNINITIALIZED is 0 too but
// every other state may be drawn.
bool IsObjectReady(IUnknown *pObject, bool *pKnown)
{
    *pKnown = true;
    // Flash is asked first, so an object that answers both interfaces is judged by its Flash ready
    // state alone; a failed get_ReadyState counts as known but not ready.
    IShockwaveFlash *flash = nullptr;
    if (SUCCEEDED(pObject->QueryInterface(IID_IShockwaveFlash, reinterpret_cast<void **>(&flash))) && flash) {
        long state = 0;
        HRESULT hr = flash->get_ReadyState(&state);
        flash->Release();
        return SUCCEEDED(hr) && state > 0;
    }
    IWebBrowser2 *browser = nullptr;
    if (SUCCEEDED(pObject->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void **>(&browser))) &&
        browser) {
        READYSTATE state = READYSTATE_UNINITIALIZED;
        HRESULT hr = browser->get_ReadyState(&state);
        browser->Release();
        return SUCCEEDED(hr) && state != READYSTATE_UNINITIALIZED;
    }
    *pKnown = false;
    return false;
}

}  // namespace

COrvOleSourceStream::COrvOleSourceStream(HRESULT *phr, CSource *pFilter)
    : CLiveSourceStream(TEXT("OrvOleSourceStream"), phr, pFilter, L"Vistrel Ole Source")
{
}

COrvOleSourceStream::~COrvOleSourceStream()
{
    // The stream thread reads what is freed below: it ends first.
    if (ThreadExists()) {
        Exit();
        Close();
    }
    // The connection is dropped before the object reference goes, while the pin still holds the
    // object.
    if (IsConnected())
        Disconnect();
    if (m_pObject) {
        m_pObject->Release();
        m_pObject = nullptr;
    }
    // Clears the pending slot so no drawn sample outlives the pin.
    m_Pending.Replace(nullptr);
}

STDMETHODIMP COrvOleSourceStream::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IOrvOleSource)
        return GetInterface(static_cast<IOrvOleSource *>(this), ppv);
    return CLiveSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// IOrvOleSource

STDMETHODIMP COrvOleSourceStream::SetObject(IUnknown *pObject)
{
    // Replacing an object disconnects the pin first, because the frame size is reset to zero and
    // the old connection's size no longer applies.
    if (m_pObject) {
        Disconnect();
        m_nFrameWidth = m_nFrameHeight = 0;
        m_rcSource = {0, 0, 0, 0};
        m_pObject->Release();
        m_pObject = nullptr;
    }
    // A null object only clears the old one and leaves the pin unconnected.
    if (!pObject)
        return S_OK;
    m_pObject = pObject;
    m_pObject->AddRef();

    // Without IOleWindow or a window handle the rectangle stays zero, SetRect gives a 0×0 frame,
    // and GetMediaType refuses until the host calls SetRect itself.
    RECT candidate = {0, 0, 0, 0};
    IOleWindow *window = nullptr;
    if (SUCCEEDED(m_pObject->QueryInterface(IID_IOleWindow, reinterpret_cast<void **>(&window))) && window) {
        HWND hwnd = nullptr;
        if (SUCCEEDED(window->GetWindow(&hwnd)) && hwnd)
            GetWindowRect(hwnd, &candidate);
        window->Release();
    }
    return SetRect(candidate);
}

STDMETHODIMP COrvOleSourceStream::GetObject(IUnknown **ppObject)
{
    // A null out pointer is answered with S_OK and nothing is written.
    if (!ppObject)
        return S_OK;
    // The caller owns what it is handed, so it gets its own reference.
    *ppObject = m_pObject;
    if (m_pObject)
        m_pObject->AddRef();
    return S_OK;
}

// Nothing is checked or renegotiated here. Example: rc {10, 20, 330, 260} gives a 320×240 frame
// and bounds {-10, -20, 320, 240}; an inverted rectangle gives a size below 1, which GetMediaType
// refuses.
STDMETHODIMP COrvOleSourceStream::SetRect(RECT rc)
{
    m_rcSource = rc;
    m_nFrameWidth = rc.right - rc.left;
    m_nFrameHeight = rc.bottom - rc.top;
    // The object paints its whole area into the bounds; shifting them by the
    // source origin brings the wanted part to the frame's origin.
    m_rcBounds = {-rc.left, -rc.top, m_nFrameWidth, m_nFrameHeight};
    return S_OK;
}

STDMETHODIMP COrvOleSourceStream::GetRect(RECT *prc)
{
    if (prc)
        *prc = m_rcSource;
    return S_OK;
}

STDMETHODIMP COrvOleSourceStream::SetFramePeriod(LONG periodMs)
{
    m_nFramePeriod = periodMs;
    return S_OK;
}

STDMETHODIMP COrvOleSourceStream::GetFramePeriod(LONG *pPeriodMs)
{
    if (pPeriodMs)
        *pPeriodMs = m_nFramePeriod;
    return S_OK;
}

bool COrvOleSourceStream::IsFilterStreaming()
{
    FILTER_STATE state = State_Stopped;
    // A zero timeout asks for the state without waiting; a failed call counts as not streaming.
    if (FAILED(m_pFilter->GetState(0, &state)))
        return false;
    return state == State_Paused || state == State_Running;
}

STDMETHODIMP COrvOleSourceStream::DeliverFrame()
{
    // While stopped no buffer is taken and the host still sees S_OK.
    if (!IsFilterStreaming())
        return S_OK;
    IMediaSample *sample = nullptr;
    // The allocator's GetBuffer can wait for a free sample; DecideBufferSize asks for two.
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    if (!sample)
        return E_FAIL;
    hr = FillBuffer(sample);
    if (SUCCEEDED(hr))
        m_Pending.Replace(sample);
    // This reference is dropped in every case, so whatever keeps the sample past this point must
    // hold its own.
    sample->Release();
    return hr;
}

// CSourceStream

HRESULT COrvOleSourceStream::FillBuffer(IMediaSample *pSample)
{
    // The overridden loop never calls this; DeliverFrame does, on the host's thread. Every sample
    // carries the same 0–0 time and is marked a sync point.
    if (!IsFilterStreaming())
        return S_OK;
    DrawObject(pSample);
    REFERENCE_TIME start = 0, stop = 0;
    pSample->SetTime(&start, &stop);
    pSample->SetSyncPoint(TRUE);
    return S_OK;
}

void COrvOleSourceStream::DrawObject(IMediaSample *pSample)
{
    BYTE *bits = nullptr;
    // Each early return leaves the sample as it was, and FillBuffer still reports success.
    if (!m_pObject || FAILED(pSample->GetPointer(&bits)) || !bits)
        return;
    const BITMAPINFOHEADER *bih = VideoTypeHeader(m_mt);
    if (!bih || (bih->biBitCount != 24 && bih->biBitCount != 32) || bih->biCompression != BI_RGB)
        return;
    // The header may not describe more than the buffer holds.
    const LONGLONG stride = ((static_cast<LONGLONG>(bih->biWidth) * bih->biBitCount + 31) / 32) * 4;
    const LONGLONG rows = bih->biHeight < 0 ? -static_cast<LONGLONG>(bih->biHeight) : bih->biHeight;
    if (bih->biWidth <= 0 || rows <= 0 || stride * rows > pSample->GetSize())
        return;

    bool known = false;
    // Objects of unknown kind are not drawn, the same as ones not yet ready.
    if (!IsObjectReady(m_pObject, &known) || !known)
        return;
    if (!m_drawSurface.Prepare(*bih))
        return;
    const size_t bytes = static_cast<size_t>(stride * rows);
    // What the object leaves unpainted keeps the sample's earlier content.
    std::memcpy(m_drawSurface.Bits(), bits, bytes);
    RECTL bounds = {m_rcBounds.left, m_rcBounds.top, m_rcBounds.right, m_rcBounds.bottom};
    if (FAILED(OleDraw(m_pObject, DVASPECT_CONTENT, m_drawSurface.Dc(), reinterpret_cast<LPRECT>(&bounds))))
        return;
    // GDI may batch drawing; the flush makes the surface bits complete before they are copied
    // back.
    GdiFlush();
    std::memcpy(bits, m_drawSurface.Bits(), bytes);
}

HRESULT COrvOleSourceStream::GetMediaType(int iPosition, CMediaType *pmt)
{
    CAutoLock lock(m_pFilter->pStateLock());
    // Only one type is offered, at position 0, and only once an object and a size of at least 1×1
    // exist.
    if (iPosition != 0 || !pmt)
        return E_INVALIDARG;
    if (!m_pObject || m_nFrameWidth < 1 || m_nFrameHeight < 1)
        return E_INVALIDARG;

    auto *vi = reinterpret_cast<VIDEOINFO *>(pmt->AllocFormatBuffer(sizeof(VIDEOINFO)));
    if (!vi)
        return E_OUTOFMEMORY;
    ZeroMemory(vi, sizeof(VIDEOINFO));
    HDC screen = GetDC(nullptr);
    // The screen's depth is matched when it is 24 or 32 bits; any other depth, or no screen DC,
    // falls back to 24.
    int depth = screen ? GetDeviceCaps(screen, BITSPIXEL) : 24;
    if (screen)
        ReleaseDC(nullptr, screen);
    if (depth != 24 && depth != 32)
        depth = 24;
    BITMAPINFOHEADER &bih = vi->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = m_nFrameWidth;
    bih.biHeight = m_nFrameHeight;
    bih.biPlanes = 1;
    bih.biBitCount = static_cast<WORD>(depth);
    bih.biCompression = BI_RGB;
    // Example: 320×240 at 32 bits gives 1280 × 240 = 307200 bytes; a size above 4 GB cannot fit
    // biSizeImage and is refused.
    const ULONGLONG image = ((static_cast<ULONGLONG>(m_nFrameWidth) * depth + 31) / 32) * 4 *
                            static_cast<ULONGLONG>(m_nFrameHeight);
    if (image > 0xFFFFFFFFull)
        return E_INVALIDARG;
    bih.biSizeImage = static_cast<DWORD>(image);

    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    pmt->SetTemporalCompression(FALSE);
    pmt->SetSubtype(depth == 32 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
    pmt->SetSampleSize(bih.biSizeImage);
    return S_OK;
}

HRESULT COrvOleSourceStream::CheckMediaType(const CMediaType *pmt)
{
    CAutoLock lock(m_pFilter->pStateLock());
    // Palette and 16-bit subtypes are accepted too, but DrawObject paints only 24- and 32-bit
    // samples and leaves the others as they are.
    if (!pmt || *pmt->Type() != MEDIATYPE_Video || !pmt->IsFixedSize())
        return E_INVALIDARG;
    const GUID &sub = *pmt->Subtype();
    if (sub != MEDIASUBTYPE_RGB8 && sub != MEDIASUBTYPE_RGB565 && sub != MEDIASUBTYPE_RGB555 &&
        sub != MEDIASUBTYPE_RGB24 && sub != MEDIASUBTYPE_RGB32)
        return E_INVALIDARG;
    const BITMAPINFOHEADER *bih = VideoTypeHeader(*pmt);
    if (!bih)
        return E_INVALIDARG;
    const LONG height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    // Both sides must be at least 20 and match the size set by SetRect, whatever the height's
    // sign.
    if (bih->biWidth < 20 || height < 20 || bih->biWidth != m_nFrameWidth || height != m_nFrameHeight)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT COrvOleSourceStream::SetMediaType(const CMediaType *pmt)
{
    HRESULT hr = CSourceStream::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    // The negotiated size is written back; m_rcSource and m_rcBounds keep what SetRect gave them.
    if (const BITMAPINFOHEADER *bih = VideoTypeHeader(*pmt)) {
        m_nFrameWidth = bih->biWidth;
        m_nFrameHeight = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    }
    return S_OK;
}

HRESULT COrvOleSourceStream::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest)
{
    const BITMAPINFOHEADER *bih = VideoTypeHeader(m_mt);
    if (!bih)
        return E_FAIL;
    // Two buffers let the host draw into one while the stream thread delivers the other.
    return RequestFrameBuffers(pAlloc, pRequest, 2, static_cast<long>(bih->biSizeImage));
}

HRESULT COrvOleSourceStream::DoBufferProcessingLoop()
{
    DWORD request = 0;
    // CheckRequest ends the loop on any command from the filter. When nothing is pending the
    // thread polls every 10 ms; a failed Deliver is not acted on.
    while (!CheckRequest(&request)) {
        IMediaSample *sample = m_Pending.Take();
        if (!sample) {
            Sleep(10);
            continue;
        }
        Deliver(sample);
        sample->Release();
    }
    return S_OK;
}
