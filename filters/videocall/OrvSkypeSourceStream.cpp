/*
 * Output pin that turns frames from a video-call program's shared memory into DirectShow samples.
 * SetKey binds a CSkypeVideoTransport, and m_csTransport guards it because both the caller and the
 * stream thread use it. While the graph is stopped and the pin unconnected, the current frame's
 * size and depth become the format GetMediaType offers. When running, DoBufferProcessingLoop waits
 * on m_hFrameEvent and delivers one frame. It then asks the graph clock to set the event one frame
 * period later, or sets it at once when there is no clock.
 */
#include "filters/videocall/OrvSkypeSourceStream.h"
#include "filters/common/LiveSourcePin.h"
#include "filters/videocall/SkypeVideoTransport.h"
#include "pipeline/kernels/ComposeKernels.h"
#include <new>

namespace {

const DWORD FourccYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');

// Nearest-neighbour scaling map: destination pixel (k, y) reads source pixel
// (k * sw / dw, y * sh / dh).
struct ScaleMap {
    // Sizes in pixels of the source and destination; dw and dh must be nonzero, as ScaleRow
    // divides by them.
    LONG sw, sh, dw, dh;
};

// Fills one destination row of the map for ComposeMapped, using 64-bit products so k * sw cannot
// overflow. For example, with sw 640 and dw 1280, k 3 reads source column 3 * 640 / 1280 = 1. With
// sh 480 and dh 960, row 5 reads source row 2.
void ScaleRow(void *ctx, LONG y, MapPointI *pRow, LONG count)
{
    const auto *m = static_cast<const ScaleMap *>(ctx);
    const int32_t sy = static_cast<int32_t>(static_cast<LONGLONG>(y) * m->sh / m->dh);
    for (LONG k = 0; k < count; ++k)
        pRow[k] = {static_cast<int32_t>(static_cast<LONGLONG>(k) * m->sw / m->dw), sy};
}

}  // namespace

// The frame event is auto-reset (bManualReset FALSE), so each signal the stream loop sees yields
// one frame.
COrvSkypeSourceStream::COrvSkypeSourceStream(HRESULT *phr, CSource *pFilter)
    : CLiveSourceStream(TEXT("OrvSkypeSourceStream"), phr, pFilter, L"Vistrel Skype Source"),
      m_hFrameEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
    // A failed event is reported through phr. The key passed below is -1 as a signed number, which
    // the transport treats as a request to create a block. It also differs from the initial m_key
    // of 0, so SetKey really builds a transport.
    if (!m_hFrameEvent && phr)
        *phr = E_OUTOFMEMORY;
    // A fresh control block of our own until the owner names the one to use.
    SetKey(0xFFFFFFFFu);
}

COrvSkypeSourceStream::~COrvSkypeSourceStream()
{
    // The stream thread reads what is freed below: it ends first.
    if (ThreadExists()) {
        // Exit asks the stream thread to end and Close waits for it, so nothing reads the
        // transport, clock or event after they are released below.
        Exit();
        Close();
    }
    m_Pending.Replace(nullptr);
    delete m_pTransport;
    m_pTransport = nullptr;
    if (m_pClock)
        m_pClock->Release();
    if (m_hFrameEvent)
        CloseHandle(m_hFrameEvent);
}

STDMETHODIMP COrvSkypeSourceStream::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IOrvSkypeSource)
        return GetInterface(static_cast<IOrvSkypeSource *>(this), ppv);
    return CLiveSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

bool COrvSkypeSourceStream::IsFilterInState(FILTER_STATE state)
{
    FILTER_STATE now = State_Stopped;
    // A zero timeout reads the state without waiting for a transition, and a failed call counts as
    // not in the state. For this filter, pause returns VFW_S_CANT_CUE, which still succeeds.
    HRESULT hr = m_pFilter->GetState(0, &now);
    return SUCCEEDED(hr) && now == state;
}

// IOrvSkypeSource

STDMETHODIMP COrvSkypeSourceStream::SetKey(ULONG key)
{
    // CCritSec is a Windows critical section, which the same thread may enter again, so the nested
    // lock in UpdateFormatFromFrame does not block.
    CAutoLock lock(&m_csTransport);
    if (key != m_key) {
        delete m_pTransport;
        m_pTransport = nullptr;
        // The key is cleared before the new transport is made, so a failed allocation leaves
        // GetKey reporting 0. A transport that could not open or create its block also reports key
        // 0.
        m_key = 0;
        m_pTransport = new (std::nothrow) CSkypeVideoTransport(key);
        if (m_pTransport)
            m_key = m_pTransport->GetKey();
    }
    // Only a key of 0 writes the preferred pixel format, using the depth the pin currently offers
    // (24 by default).
    if (key == 0 && m_pTransport && m_pTransport->GetControlBlock())
        m_pTransport->RequestFormat(m_nBitDepth);
    if (m_pTransport) {
        SkypeFrameDescriptor frame;
        CSkypeSharedSurface *surface = nullptr;
        // A first read may find no frame yet, so one retry after a millisecond gives the peer a
        // moment. The result is not used here, because UpdateFormatFromFrame reads the frame
        // again.
        if (!m_pTransport->GetCurrentFrame(&frame, &surface)) {
            Sleep(1);
            m_pTransport->GetCurrentFrame(&frame, &surface);
        }
    }
    UpdateFormatFromFrame();
    // Wakes the stream loop, so a running graph picks up the new transport without waiting for the
    // next clock advise.
    SetEvent(m_hFrameEvent);
    return S_OK;
}

STDMETHODIMP COrvSkypeSourceStream::GetKey(ULONG *pKey)
{
    // A null pointer is ignored and the call still succeeds.
    if (pKey)
        *pKey = m_key;
    return S_OK;
}

// Adopts the current frame's width, height and depth as the offered format. For example, a 640x480
// 24-bit frame seen while stopped and unconnected makes the next GetMediaType offer 640x480 RGB24.
void COrvSkypeSourceStream::UpdateFormatFromFrame()
{
    CAutoLock lock(&m_csTransport);
    SkypeFrameDescriptor frame;
    CSkypeSharedSurface *surface = nullptr;
    if (!m_pTransport || !m_pTransport->GetCurrentFrame(&frame, &surface))
        return;
    // Only before the pin is connected: a running graph keeps its format and
    // later frames are scaled into it.
    if (!IsFilterInState(State_Stopped) || IsConnected())
        return;
    if (frame.width == m_nWidth && frame.height == m_nHeight && frame.bitsPerPixel == m_nBitDepth)
        return;
    m_nWidth = frame.width;
    m_nHeight = frame.height;
    m_nBitDepth = frame.bitsPerPixel;
}

// CSourceStream

HRESULT COrvSkypeSourceStream::GetMediaType(int iPosition, CMediaType *pmt)
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (iPosition != 0 || !pmt)
        return E_INVALIDARG;
    // Depth, width and height must all be positive before any format is built.
    if (m_nBitDepth < 1 || m_nHeight < 1 || m_nWidth < 1)
        return E_INVALIDARG;
    // Rows are padded to a multiple of four bytes. Width 1278 at 24 bits gives (30672 + 31) / 32 *
    // 4 = 3836 bytes per row, and the default 1280x960 RGB24 gives 3840 * 960 = 3686400 bytes. The
    // 64-bit math keeps large sizes from wrapping.
    const ULONGLONG stride = ((static_cast<ULONGLONG>(m_nWidth) * m_nBitDepth + 31) / 32) * 4;
    const ULONGLONG image = stride * static_cast<ULONGLONG>(m_nHeight);
    // The image size must fit biSizeImage as a positive 32-bit value.
    if (image > 0x7FFFFFFFull)
        return E_INVALIDARG;
    auto *vi = reinterpret_cast<VIDEOINFO *>(pmt->AllocFormatBuffer(sizeof(VIDEOINFO)));
    if (!vi)
        return E_OUTOFMEMORY;
    ZeroMemory(vi, sizeof(VIDEOINFO));
    BITMAPINFOHEADER &bih = vi->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = m_nWidth;
    // A positive height marks the RGB rows as bottom-up.
    bih.biHeight = m_nHeight;
    bih.biPlanes = 1;
    bih.biBitCount = static_cast<WORD>(m_nBitDepth);
    // 16 bits is offered as YUY2 and any other depth as uncompressed RGB. A depth other than 16 or
    // 32 is labelled RGB24.
    bih.biCompression = m_nBitDepth == 16 ? FourccYUY2 : BI_RGB;
    bih.biSizeImage = static_cast<DWORD>(image);
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    pmt->SetTemporalCompression(FALSE);
    pmt->SetSubtype(m_nBitDepth == 16   ? &MEDIASUBTYPE_YUY2
                    : m_nBitDepth == 32 ? &MEDIASUBTYPE_RGB32
                                        : &MEDIASUBTYPE_RGB24);
    pmt->SetSampleSize(bih.biSizeImage);
    return S_OK;
}

HRESULT COrvSkypeSourceStream::CheckMediaType(const CMediaType *pmt)
{
    CAutoLock lock(m_pFilter->pStateLock());
    // Only fixed-size video types are accepted, and the subtype must match the current depth. A
    // depth other than 16, 24 or 32 accepts nothing.
    if (!pmt || *pmt->Type() != MEDIATYPE_Video || !pmt->IsFixedSize())
        return E_INVALIDARG;
    const GUID *wanted = m_nBitDepth == 16   ? &MEDIASUBTYPE_YUY2
                         : m_nBitDepth == 24 ? &MEDIASUBTYPE_RGB24
                         : m_nBitDepth == 32 ? &MEDIASUBTYPE_RGB32
                                             : nullptr;
    if (!wanted || *pmt->Subtype() != *wanted)
        return E_INVALIDARG;
    const BITMAPINFOHEADER *bih = VideoTypeHeader(*pmt);
    if (!bih)
        return E_INVALIDARG;
    // A negative (top-down) height is compared by magnitude, so both row orders of the current
    // size pass. A width or height under 20 pixels is refused.
    const LONG height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    if (bih->biWidth < 20 || height < 20 || bih->biWidth != m_nWidth || height != m_nHeight)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT COrvSkypeSourceStream::SetMediaType(const CMediaType *pmt)
{
    HRESULT hr = CSourceStream::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    // A positive AvgTimePerFrame in the agreed type becomes the pacing period. m_csTiming guards
    // it because the stream thread reads it in ScheduleNextFrame.
    if (pmt->formattype == FORMAT_VideoInfo && pmt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const REFERENCE_TIME period =
            reinterpret_cast<const VIDEOINFOHEADER *>(pmt->pbFormat)->AvgTimePerFrame;
        if (period > 0) {
            CAutoLock lock(&m_csTiming);
            m_rtFramePeriod = period;
        }
    }
    const BITMAPINFOHEADER *bih = VideoTypeHeader(*pmt);
    if (!bih)
        return S_OK;
    const LONG height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    // A size other than the current one is adopted, and the pin is reconnected so the new size
    // takes effect.
    if (bih->biWidth != m_nWidth || height != m_nHeight) {
        m_nWidth = bih->biWidth;
        m_nHeight = height;
        m_pFilter->ReconnectPin(this, nullptr);
    }
    return S_OK;
}

HRESULT COrvSkypeSourceStream::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest)
{
    const BITMAPINFOHEADER *bih = VideoTypeHeader(m_mt);
    if (!bih)
        return E_FAIL;
    // The count 2 and the connected image size go to RequestFrameBuffers. Without a video header
    // there is no size, so allocation fails.
    return RequestFrameBuffers(pAlloc, pRequest, 2, static_cast<long>(bih->biSizeImage));
}

HRESULT COrvSkypeSourceStream::Active()
{
    {
        // Any earlier clock reference is dropped. The current one is fetched under the state lock
        // before the base starts the stream thread, so the thread finds it ready.
        CAutoLock lock(m_pFilter->pStateLock());
        if (m_pClock)
            m_pClock->Release();
        m_pClock = nullptr;
        m_pFilter->GetSyncSource(&m_pClock);
    }
    return CSourceStream::Active();
}

HRESULT COrvSkypeSourceStream::Inactive()
{
    // The base stops the stream thread first, so the clock is released only once the thread no
    // longer uses it.
    HRESULT hr = CSourceStream::Inactive();
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pClock)
        m_pClock->Release();
    m_pClock = nullptr;
    return hr;
}

HRESULT COrvSkypeSourceStream::OnThreadCreate()
{
    CAutoLock lock(&m_csTiming);
    // Each run starts at stream time 0 with the default period.
    m_rtStreamTime = 0;
    m_rtFramePeriod = m_rtDefaultFramePeriod;
    // Signalled so that the first loop pass delivers a frame at once instead of waiting for a
    // clock advise.
    SetEvent(m_hFrameEvent);
    return S_OK;
}

HRESULT COrvSkypeSourceStream::DoBufferProcessingLoop()
{
    DWORD request = 0;
    // CheckRequest returns true when a command such as stop is waiting, which ends the loop.
    while (!CheckRequest(&request)) {
        // A zero-timeout poll with a 1 ms sleep keeps commands answered quickly while no frame is
        // due. A successful wait also consumes the auto-reset signal.
        if (WaitForSingleObject(m_hFrameEvent, 0) != WAIT_OBJECT_0) {
            Sleep(1);
            continue;
        }
        // The format is refreshed, a frame delivered, then the next wake-up scheduled. A delivery
        // that is skipped still schedules the next pass.
        UpdateFormatFromFrame();
        DeliverOneFrame();
        ScheduleNextFrame();
    }
    return S_OK;
}

void COrvSkypeSourceStream::DeliverOneFrame()
{
    // Nothing is delivered unless the graph is running and the pin is connected.
    if (!IsFilterInState(State_Running) || !IsConnected())
        return;
    {
        // The transport lock is held only for this check. It is released before GetDeliveryBuffer,
        // which may wait for a free buffer, and FillBuffer takes it again.
        CAutoLock lock(&m_csTransport);
        SkypeFrameDescriptor frame;
        CSkypeSharedSurface *surface = nullptr;
        if (!m_pTransport || !m_pTransport->GetCurrentFrame(&frame, &surface))
            return;
    }
    IMediaSample *sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample)
        return;
    // S_FALSE from FillBuffer means no frame was drawn, so the sample is released without being
    // delivered.
    if (FillBuffer(sample) != S_OK) {
        sample->Release();
        return;
    }
    m_Pending.Replace(sample);
    Deliver(sample);
    // Releases the reference that GetDeliveryBuffer returned.
    sample->Release();
}

void COrvSkypeSourceStream::ScheduleNextFrame()
{
    REFERENCE_TIME period;
    {
        CAutoLock lock(&m_csTiming);
        period = m_rtFramePeriod;
    }
    REFERENCE_TIME now = 0;
    DWORD_PTR cookie = 0;
    // AdviseTime signals the event once at now + period. The default 333333 units of 100 ns is
    // about 33 ms, near 30 frames per second. Without a clock, or when either call fails, the
    // event is set at once and the loop runs unpaced.
    if (m_pClock && SUCCEEDED(m_pClock->GetTime(&now)) &&
        SUCCEEDED(m_pClock->AdviseTime(now, period, reinterpret_cast<HEVENT>(m_hFrameEvent), &cookie)))
        return;
    SetEvent(m_hFrameEvent);
}

HRESULT COrvSkypeSourceStream::FillBuffer(IMediaSample *pSample)
{
    // A stopped graph gets no frame.
    if (IsFilterInState(State_Stopped))
        return S_FALSE;
    CAutoLock lock(&m_csTransport);
    SkypeFrameDescriptor frame;
    CSkypeSharedSurface *surface = nullptr;
    if (!m_pTransport || !m_pTransport->GetCurrentFrame(&frame, &surface))
        return S_FALSE;
    if (!DrawFrame(pSample, frame, *surface))
        return S_FALSE;
    // Samples carry no time stamps, so downstream presents them as they arrive.
    pSample->SetTime(nullptr, nullptr);
    pSample->SetSyncPoint(TRUE);
    return S_OK;
}

bool COrvSkypeSourceStream::DrawFrame(IMediaSample *pSample, const SkypeFrameDescriptor &frame,
                                      const CSkypeSharedSurface &surface)
{
    BYTE *bits = nullptr;
    // The output layout comes from the connected media type, not from the frame.
    const BITMAPINFOHEADER *out = VideoTypeHeader(m_mt);
    if (!out || FAILED(pSample->GetPointer(&bits)) || !bits)
        return false;
    FrameBuffer dst;
    // The described output must fit in the sample's buffer.
    if (!DescribeFrame(out, bits, &dst) || dst.size > static_cast<size_t>(pSample->GetSize()))
        return false;

    // The surface as the frame itself describes it (its own depth, tight rows,
    // top row first), checked against what is really mapped.
    const uint64_t bytes = CSkypeVideoTransport::FrameBytes(frame);
    const uint64_t stride = static_cast<uint64_t>(frame.width) * (frame.bitsPerPixel / 8);
    // The frame's byte count must fit in what is really mapped, and a tight row must fit a LONG
    // stride. For example, 640x480 at 24 bits needs 921600 bytes and a 1920-byte stride.
    if (bytes == 0 || bytes > surface.GetSize() || !surface.GetView() || stride > 0x7FFFFFFFull)
        return false;
    FrameBuffer src;
    src.bits = surface.GetView();
    src.width = frame.width;
    src.height = frame.height;
    src.stride = static_cast<LONG>(stride);
    src.bytesPerPixel = frame.bitsPerPixel / 8;
    src.packedPairs = frame.bitsPerPixel == 16;
    src.topDown = true;
    src.size = static_cast<size_t>(bytes);
    // YUY2 and RGB do not convert into each other here.
    if ((src.bytesPerPixel == 2) != (dst.bytesPerPixel == 2))
        return false;

    const RECT rcDest = {0, 0, dst.width, dst.height};
    const RECT rcSource = {0, 0, src.width, src.height};
    // Same width and depth: whole rows are copied (rows picked by height).
    if (src.width == dst.width && src.bytesPerPixel == dst.bytesPerPixel) {
        ComposeRows(dst, rcDest, src, rcSource, ComposeMask());
        // The sample reports the whole output frame as its data length.
        pSample->SetActualDataLength(static_cast<long>(dst.size));
        return true;
    }
    // The map row only grows, so it is reallocated only when a wider output is first seen.
    if (m_mapRow.size() < static_cast<size_t>(dst.width))
        m_mapRow.resize(static_cast<size_t>(dst.width));
    ScaleMap map = {src.width, src.height, dst.width, dst.height};
    // Otherwise each output pixel is picked by nearest neighbour through ScaleRow.
    ComposeMapped(dst, rcDest, src, rcSource, ComposeMask(), ScaleRow, &map, m_mapRow.data());
    pSample->SetActualDataLength(static_cast<long>(dst.size));
    return true;
}
