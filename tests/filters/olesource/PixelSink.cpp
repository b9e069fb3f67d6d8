/*
 * Implements a DirectShow sink filter with one video input pin. The pin copies each delivered
 * sample into a frame list guarded by a mutex, together with its bitmap header, time stamps and
 * arrival time on the graph clock. Receive is the only writer: it picks up in-band type changes,
 * signals m_entered, may wait at the hold gate, then stores or only counts the frame and signals
 * m_arrived. The Wait methods check the list or counters and sleep on those events between checks.
 * GetAllocator reads the minimum buffers and dynamic type, so both must be set before the pins
 * connect. CTestGraph wraps a filter graph manager that adds, links and runs filters.
 */
#include "PixelSink.h"
#include <dvdmedia.h>
#include <new>

// {0B2B1F3E-77C4-4D5B-9E6E-3C1A5D7F2B10}
static const GUID CLSID_PixelSink = {
    0x0b2b1f3e, 0x77c4, 0x4d5b, {0x9e, 0x6e, 0x3c, 0x1a, 0x5d, 0x7f, 0x2b, 0x10}};

namespace {

// Answers the bitmap header inside a VIDEOINFOHEADER2 or VIDEOINFOHEADER format block, but only
// when cbFormat covers the whole structure. Any other format type, or a short block, gives
// nullptr, which CheckMediaType treats as a refusal and Receive as a frame with no size.
const BITMAPINFOHEADER *HeaderIn(const AM_MEDIA_TYPE &mt)
{
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

// Grants at least a minimum number of buffers whatever is asked; with a
// dynamic type, buffers large enough for it and the type on the first one.
class CGenerousAllocator : public CMemAllocator {
public:
    // m_pending starts true only for a dynamic type that has a major type, so a default CMediaType
    // (GUID_NULL) neither enlarges buffers nor is attached to any sample.
    CGenerousAllocator(int minBuffers, const CMediaType &dynamicType, HRESULT *phr)
        : CMemAllocator("generous", nullptr, phr), m_min(minBuffers), m_type(dynamicType),
          m_pending(dynamicType.majortype != GUID_NULL)
    {
    }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual) override
    {
        ALLOCATOR_PROPERTIES wanted = *pRequest;
        // Example: upstream asks for 1 buffer with m_min 3, so 3 are requested; an m_min of 0 or
        // less never changes the count.
        if (wanted.cBuffers < m_min)
            wanted.cBuffers = m_min;
        // Buffers grow to the dynamic type's sample size, so the first one, which carries that
        // type, can hold a whole frame of it.
        if (m_pending && wanted.cbBuffer < static_cast<long>(m_type.GetSampleSize()))
            wanted.cbBuffer = static_cast<long>(m_type.GetSampleSize());
        return CMemAllocator::SetProperties(&wanted, pActual);
    }
    STDMETHODIMP GetBuffer(IMediaSample **ppBuffer, REFERENCE_TIME *pStart, REFERENCE_TIME *pEnd,
                           DWORD dwFlags) override
    {
        HRESULT hr = CMemAllocator::GetBuffer(ppBuffer, pStart, pEnd, dwFlags);
        // The flag is cleared on the first successful buffer, so only that sample carries the
        // type.
        if (SUCCEEDED(hr) && m_pending) {
            m_pending = false;
            (*ppBuffer)->SetMediaType(&m_type);
        }
        return hr;
    }

private:
    int m_min;
    CMediaType m_type;
    bool m_pending;
};

}  // namespace

DWORD PixelFrame::Pixel(LONG x, LONG y) const
{
    // A negative height marks a top-down picture, so the row count is its magnitude. Points
    // outside width x rows answer 0xFFFFFFFF, whose top byte is set, unlike a 0xRRGGBB colour.
    const LONG rows = height < 0 ? -height : height;
    if (x < 0 || y < 0 || x >= width || y >= rows)
        return 0xFFFFFFFF;
    // Bottom-up bitmaps (positive height) store the top row last: with height 4, y 0 reads stored
    // row 3.
    const LONG row = height > 0 ? rows - 1 - y : y;
    // Rows are DWORD aligned by Stride. Width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes
    // per row, so pixel (2, 1) of a top-down frame starts at byte 32 + 6 = 38.
    const size_t at = static_cast<size_t>(row) * Stride() + static_cast<size_t>(x) * (bitCount / 8);
    if (at + 3 > bits.size())
        return 0xFFFFFFFF;
    // The bytes are stored blue, green, red from the lowest address and are shifted into 0xRRGGBB.
    return (static_cast<DWORD>(bits[at + 2]) << 16) | (static_cast<DWORD>(bits[at + 1]) << 8) | bits[at];
}

CPixelSinkPin::CPixelSinkPin(CPixelSink *pFilter, CCritSec *pLock, HRESULT *phr)
    : CBaseInputPin("pixel sink pin", pFilter, pLock, phr, L"In"), m_pSink(pFilter)
{
}

HRESULT CPixelSinkPin::CheckMediaType(const CMediaType *pmt)
{
    if (pmt->majortype != MEDIATYPE_Video || !HeaderIn(*pmt))
        return S_FALSE;
    return S_OK;
}

STDMETHODIMP CPixelSinkPin::GetAllocator(IMemAllocator **ppAllocator)
{
    // With no minimum and no dynamic type, the base pin's default allocator is used.
    if (m_pSink->m_minBuffers <= 0 && m_pSink->m_dynamicType.majortype == GUID_NULL)
        return CBaseInputPin::GetAllocator(ppAllocator);
    if (!ppAllocator)
        return E_POINTER;
    HRESULT hr = S_OK;
    auto *alloc = new (std::nothrow) CGenerousAllocator(m_pSink->m_minBuffers, m_pSink->m_dynamicType, &hr);
    if (!alloc)
        return E_OUTOFMEMORY;
    return alloc->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void **>(ppAllocator));
}

STDMETHODIMP CPixelSinkPin::Receive(IMediaSample *pSample)
{
    // The base Receive rejects samples while stopped or flushing and checks a type change carried
    // on the sample; any answer other than S_OK is passed back.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    AM_MEDIA_TYPE *changed = nullptr;
    // A type on the sample, such as the one the generous allocator puts on its first buffer,
    // replaces m_mt under the pin lock. This frame and all later ones are then sized by the new
    // header.
    if (pSample->GetMediaType(&changed) == S_OK && changed) {
        CAutoLock lock(m_pLock);
        m_mt = *changed;
        DeleteMediaType(changed);
    }
    // The arrival is counted and m_entered is set before the hold, so WaitForArrivals also sees
    // frames that are still held.
    InterlockedIncrement(&m_pSink->m_arrivals);
    SetEvent(m_pSink->m_entered);
    // m_gate is a manual-reset event that stays signalled until Hold, while each Step adds one
    // count to m_steps that a single wait consumes. After 1000 waits of 10 ms (about 10 s) the
    // frame goes through anyway. A flush or stop during the hold drops the frame with S_FALSE.
    HANDLE passes[2] = {m_pSink->m_gate, m_pSink->m_steps};
    for (int i = 0; i < 1000 && WaitForMultipleObjects(2, passes, FALSE, 10) == WAIT_TIMEOUT; ++i)
        if (IsFlushing() || IsStopped())
            return S_FALSE;
    if (m_pSink->m_countOnly) {
        {
            std::lock_guard<std::mutex> lock(m_pSink->m_mutex);
            ++m_pSink->m_counted;
        }
        SetEvent(m_pSink->m_arrived);
        return S_OK;
    }
    PixelFrame f;
    // Without a readable header, the frame keeps width, height and bitCount at 0, so Pixel answers
    // 0xFFFFFFFF everywhere.
    if (const BITMAPINFOHEADER *bih = HeaderIn(m_mt)) {
        f.width = bih->biWidth;
        f.height = bih->biHeight;
        f.bitCount = bih->biBitCount;
    }
    // Only S_OK counts as timed, so a GetTime that returns another success code leaves hasTime
    // false.
    f.hasTime = pSample->GetTime(&f.start, &f.stop) == S_OK;
    REFERENCE_TIME now = 0;
    // The arrival time is the clock time minus m_tStart, the stream start set when the filter
    // runs. It stays -1 with no clock or a failed GetTime.
    if (m_pSink->m_pClock && SUCCEEDED(m_pSink->m_pClock->GetTime(&now)))
        f.arrived = now - m_pSink->m_tStart;
    f.syncPoint = pSample->IsSyncPoint() == S_OK;
    BYTE *p = nullptr;
    const long length = pSample->GetActualDataLength();
    if (SUCCEEDED(pSample->GetPointer(&p)) && p && length > 0)
        f.bits.assign(p, p + length);
    {
        std::lock_guard<std::mutex> lock(m_pSink->m_mutex);
        m_pSink->m_frames.push_back(std::move(f));
    }
    // m_arrived is set after the push, so a waiter woken by it finds the frame already in the
    // list.
    SetEvent(m_pSink->m_arrived);
    return S_OK;
}

STDMETHODIMP CPixelSinkPin::EndOfStream()
{
    // m_ended is manual-reset, so a later WaitForEnd still returns at once; it is cleared only by
    // Pause from the stopped state.
    SetEvent(m_pSink->m_ended);
    m_pSink->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

// m_gate starts signalled (not held) and m_steps starts with no passes. m_entered and m_arrived
// are auto-reset, so each wake consumes one signal.
CPixelSink::CPixelSink(int minBuffers)
    : CBaseFilter("pixel sink", nullptr, &m_csFilter, CLSID_PixelSink), m_pin(this, &m_csFilter, nullptr),
      m_minBuffers(minBuffers), m_gate(CreateEventA(nullptr, TRUE, TRUE, nullptr)),
      m_steps(CreateSemaphoreA(nullptr, 0, 0x7fffffff, nullptr)), m_entered(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_arrived(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_ended(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

STDMETHODIMP CPixelSink::Pause()
{
    {
        CAutoLock lock(&m_csFilter);
        // Only a move from Stopped, which starts a new run, clears the end signal; pausing a
        // running graph keeps it.
        if (m_State == State_Stopped)
            ResetEvent(m_ended);
    }
    return CBaseFilter::Pause();
}

CPixelSink::~CPixelSink()
{
    CloseHandle(m_gate);
    CloseHandle(m_steps);
    CloseHandle(m_entered);
    CloseHandle(m_arrived);
    CloseHandle(m_ended);
}

std::vector<PixelFrame> CPixelSink::Frames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the mutex, so the caller can read it while Receive keeps
    // appending.
    return m_frames;
}

size_t CPixelSink::Count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_countOnly ? m_counted : m_frames.size();
}

namespace {

// Waits until `reached` answers true, looking again whenever `changed` is
// set (and at least every 20 ms), or until the time is up.
template <class Reached> bool WaitUntil(Reached reached, HANDLE changed, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // Tick differences are unsigned, so the elapsed time stays right across the counter's wrap.
    // The 20 ms wait limits how long a missed signal can delay the next check.
    while (!reached()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        WaitForSingleObject(changed, 20);
    }
    return true;
}

}  // namespace

bool CPixelSink::WaitForCount(size_t n, DWORD timeoutMs)
{
    return WaitUntil([&] { return Count() >= n; }, m_arrived, timeoutMs);
}

bool CPixelSink::WaitForArrivals(LONG n, DWORD timeoutMs)
{
    return WaitUntil([&] { return m_arrivals >= n; }, m_entered, timeoutMs);
}

bool CPixelSink::WaitForPixel(LONG x, LONG y, DWORD colour, DWORD timeoutMs, PixelFrame *pFrame)
{
    const DWORD start = GetTickCount();
    // seen is the index of the next unchecked frame, so each frame is compared once across all
    // passes. The first match in arrival order is copied to pFrame.
    size_t seen = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (; seen < m_frames.size(); ++seen) {
                if (m_frames[seen].Pixel(x, y) == colour) {
                    if (pFrame)
                        *pFrame = m_frames[seen];
                    return true;
                }
            }
        }
        if (GetTickCount() - start > timeoutMs)
            return false;
        WaitForSingleObject(m_arrived, 20);
    }
}

// Takes effect only for connections made after this call.
void CPixelSink::SetDynamicType(const CMediaType &mt) { m_dynamicType = mt; }

CMediaType CPixelSink::ConnectedType()
{
    CAutoLock lock(&m_csFilter);
    CMediaType mt;
    m_pin.ConnectionMediaType(&mt);
    return mt;
}

// Answers the first pin of the given direction with a reference the caller must release. It
// answers nullptr when the filter has no such pin or EnumPins fails.
IPin *FirstPin(IBaseFilter *filter, PIN_DIRECTION dir)
{
    IEnumPins *pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    IPin *pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir)
            break;
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return pin;
}

CTestGraph::CTestGraph()
{
    // If creation fails, both pointers stay null, and Add, Run, Pause and Stop then answer E_FAIL.
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void **>(&m_graph));
    if (m_graph)
        m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&m_control));
}

CTestGraph::~CTestGraph()
{
    if (m_control) {
        m_control->Stop();
        m_control->Release();
    }
    if (m_graph)
        m_graph->Release();
}

HRESULT CTestGraph::Add(IBaseFilter *filter, const wchar_t *name)
{
    return m_graph ? m_graph->AddFilter(filter, name) : E_FAIL;
}

HRESULT CTestGraph::ConnectChain(IBaseFilter *upstream, IBaseFilter *downstream)
{
    IPin *out = FirstPin(upstream, PINDIR_OUTPUT);
    IPin *in = FirstPin(downstream, PINDIR_INPUT);
    // With no media type, the two pins negotiate between themselves and no filters are inserted; a
    // missing pin gives E_FAIL.
    HRESULT hr = (out && in) ? m_graph->ConnectDirect(out, in, nullptr) : E_FAIL;
    if (out)
        out->Release();
    if (in)
        in->Release();
    return hr;
}

HRESULT CTestGraph::Run() { return m_control ? m_control->Run() : E_FAIL; }

HRESULT CTestGraph::Pause() { return m_control ? m_control->Pause() : E_FAIL; }

HRESULT CTestGraph::Stop() { return m_control ? m_control->Stop() : E_FAIL; }

double CTestGraph::MsPerFrame(CPixelSink *sink, size_t frames)
{
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    double ms = -1.0;
    // Timing starts before Run, so graph start-up is included, and the sink has 120 s to count the
    // frames. Example: 600 frames in 3000 ms answer 5.0.
    if (SUCCEEDED(Run()) && sink->WaitForCount(frames, 120000)) {
        QueryPerformanceCounter(&t1);
        ms = 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(f.QuadPart) /
             static_cast<double>(frames);
    }
    Stop();
    return ms;
}
