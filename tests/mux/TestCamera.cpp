/*
 * Implements a source filter with one output stream that delivers painted RGB frames on the graph
 * clock. Run takes its own reference to the graph's clock under the state lock, calls the base
 * Run, then sets a manual-reset running event. Pause and Stop reset that event, and Stop releases
 * the clock once the base Stop has ended the worker. The stream's FillBuffer waits for the running
 * event and schedules frame n at n frame periods after the run start. It then paints, copies and
 * timestamps the frame, and counts it through CountDelivery, whose auto-reset event drives
 * WaitForDelivered.
 */
#include "TestCamera.h"
#include <new>

namespace {

// {6E0B8E51-2F5C-4F61-A9C3-1D7A4E2B9C07}
const GUID CLSID_TestCamera = {0x6e0b8e51, 0x2f5c, 0x4f61, {0xa9, 0xc3, 0x1d, 0x7a, 0x4e, 0x2b, 0x9c, 0x07}};
// In 100-nanosecond units: 333333 is about 33.3 ms per frame.
constexpr REFERENCE_TIME FramePeriod = 333333;

class CTestCameraStream : public CSourceStream {
public:
    // A negative height builds a top-down frame of the positive height. The background is 0 rather
    // than the usual target background.
    CTestCameraStream(HRESULT *phr, CTestCamera *pFilter, LONG w, LONG h, WORD bits, CameraPainter painter)
        : CSourceStream("test camera stream", phr, pFilter, L"Capture"), m_camera(pFilter),
          m_frame(MakeFrame(w, h < 0 ? -h : h, bits, h < 0, 0)), m_painter(std::move(painter))
    {
        m_advised = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~CTestCameraStream() override { CloseHandle(m_advised); }

    // Offers a single type whose format matches the frame. The subtype is RGB32 for 32 bits and
    // RGB24 otherwise, and the sample size is the whole frame buffer.
    HRESULT GetMediaType(CMediaType *pmt) override
    {
        auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih)
            return E_OUTOFMEMORY;
        ZeroMemory(vih, sizeof(VIDEOINFOHEADER));
        vih->AvgTimePerFrame = FramePeriod;
        vih->bmiHeader = m_frame.Header();
        pmt->SetType(&MEDIATYPE_Video);
        pmt->SetSubtype(m_frame.bits == 32 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
        pmt->SetFormatType(&FORMAT_VideoInfo);
        pmt->SetTemporalCompression(FALSE);
        pmt->SetSampleSize(static_cast<ULONG>(m_frame.data.size()));
        return S_OK;
    }

    // Asks for at least two buffers, each as large as a frame, and fails if the allocator grants
    // less.
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override
    {
        if (pRequest->cBuffers < 2)
            pRequest->cBuffers = 2;
        pRequest->cbBuffer = static_cast<long>(m_frame.data.size());
        if (pRequest->cbAlign < 1)
            pRequest->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual = {};
        HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
        if (FAILED(hr))
            return hr;
        return actual.cbBuffer < pRequest->cbBuffer ? E_FAIL : S_OK;
    }

    // Restarts the frame count each time streaming starts, so timestamps begin at 0 again.
    HRESULT OnThreadStartPlay() override
    {
        m_next = 0;
        return S_OK;
    }

    HRESULT FillBuffer(IMediaSample *pSample) override
    {
        // Frames flow only while running, one per period of the clock.
        HANDLE untilRunning[2] = {m_camera->RunningEvent(), GetRequestHandle()};
        // Anything other than the running event, such as a stop or pause request, ends this fill
        // with S_FALSE.
        if (WaitForMultipleObjects(2, untilRunning, FALSE, INFINITE) != WAIT_OBJECT_0)
            return S_FALSE;  // stopping: the loop ends and sees the request
        // For example, frame 3 is due at 999999 (about 100 ms) after RunStart.
        const REFERENCE_TIME at = m_next * FramePeriod;
        IReferenceClock *clock = m_camera->TakeClock();
        DWORD waitMs = INFINITE;
        DWORD_PTR cookie = 0;
        if (clock) {
            // If advising fails, the event is set so the frame goes out at once instead of waiting
            // forever with waitMs INFINITE.
            if (FAILED(clock->AdviseTime(m_camera->RunStart(), at, reinterpret_cast<HEVENT>(m_advised),
                                         &cookie)))
                SetEvent(m_advised);
        } else {
            // Nothing signals m_advised in this case, so the wait times out after 33 ms and the
            // frame is delivered.
            waitMs = 33;  // pacing of a camera without a graph clock
        }
        HANDLE untilDue[2] = {m_advised, GetRequestHandle()};
        const DWORD woke = WaitForMultipleObjects(2, untilDue, FALSE, waitMs);
        // Cancels the advise and drops the reference TakeClock added, whichever way the wait
        // ended.
        if (clock) {
            clock->Unadvise(cookie);
            clock->Release();
        }
        // A request during the wait stops without painting or consuming a frame number.
        if (woke == WAIT_OBJECT_0 + 1)
            return S_FALSE;
        // The painter gets the stream's persistent frame, so whatever it drew last time is still
        // there.
        m_painter(m_frame, static_cast<LONG>(m_next));
        BYTE *p = nullptr;
        pSample->GetPointer(&p);
        memcpy(p, m_frame.data.data(), m_frame.data.size());
        REFERENCE_TIME start = at, stop = at + FramePeriod;
        pSample->SetTime(&start, &stop);
        pSample->SetSyncPoint(TRUE);
        pSample->SetActualDataLength(static_cast<long>(m_frame.data.size()));
        ++m_next;
        m_camera->CountDelivery();
        return S_OK;
    }

private:
    CTestCamera *m_camera;
    TestFrame m_frame;
    CameraPainter m_painter;
    HANDLE m_advised;
    LONGLONG m_next = 0;
};

}  // namespace

// The events are created before the stream, which reads them. The stream's base constructor
// attaches it to this filter as its only pin.
CTestCamera::CTestCamera(LONG width, LONG height, WORD bits, CameraPainter painter)
    : CSource("test camera", nullptr, CLSID_TestCamera)
{
    m_hRunning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hDelivered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HRESULT hr = S_OK;
    new (std::nothrow) CTestCameraStream(&hr, this, width, height, bits, std::move(painter));
}

CTestCamera::~CTestCamera()
{
    if (m_pRunClock)
        m_pRunClock->Release();
    // The pins go with CSource; their worker has ended with Stop.
    CloseHandle(m_hRunning);
    CloseHandle(m_hDelivered);
}

// The clock is taken only if none is held, and it stays until Stop. The running event is set after
// the base Run, so RunStart is valid before frames flow.
STDMETHODIMP CTestCamera::Run(REFERENCE_TIME tStart)
{
    {
        CAutoLock lock(&m_cStateLock);
        if (!m_pRunClock && m_pClock) {
            m_pRunClock = m_pClock;
            m_pRunClock->AddRef();
        }
    }
    HRESULT hr = CSource::Run(tStart);
    SetEvent(m_hRunning);
    return hr;
}

STDMETHODIMP CTestCamera::Pause()
{
    ResetEvent(m_hRunning);
    return CSource::Pause();
}

// The running event is reset before the base Stop, so a worker waiting on it wakes only for the
// stop request.
STDMETHODIMP CTestCamera::Stop()
{
    ResetEvent(m_hRunning);
    HRESULT hr = CSource::Stop();
    // The worker has ended: the clock it used can go.
    CAutoLock lock(&m_cStateLock);
    if (m_pRunClock) {
        m_pRunClock->Release();
        m_pRunClock = nullptr;
    }
    return hr;
}

IPin *CTestCamera::Pin() { return GetPin(0); }

IReferenceClock *CTestCamera::TakeClock()
{
    // No lock: Stop holds the state lock while it waits for the worker; the
    // clock is set before frames flow and cleared after the worker ended.
    IReferenceClock *clock = m_pRunClock;
    if (clock)
        clock->AddRef();
    return clock;
}

void CTestCamera::CountDelivery()
{
    InterlockedIncrement(&m_delivered);
    SetEvent(m_hDelivered);
}

// Loops because the auto-reset event may also be signalled by earlier deliveries. The remaining
// wait is recomputed each pass from an unsigned tick difference.
bool CTestCamera::WaitForDelivered(LONG n, DWORD timeoutMs)
{
    const DWORD startTick = GetTickCount();
    while (m_delivered < n) {
        const DWORD spent = GetTickCount() - startTick;
        if (spent >= timeoutMs)
            return false;
        WaitForSingleObject(m_hDelivered, timeoutMs - spent);
    }
    return true;
}
