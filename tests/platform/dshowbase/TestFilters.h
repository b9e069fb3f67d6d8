// Small filters built on the base classes, used to drive real graphs.
#pragma once
#include "platform/dshowbase/streams.h"
#include <atomic>
#include <vector>

// {6A3A2C41-1D55-4E0B-9F3A-1B1C2D3E4F01}
static const GUID CLSID_TestPushSource = {
    0x6a3a2c41, 0x1d55, 0x4e0b, {0x9f, 0x3a, 0x1b, 0x1c, 0x2d, 0x3e, 0x4f, 0x01}};
// {6A3A2C41-1D55-4E0B-9F3A-1B1C2D3E4F02}
static const GUID CLSID_TestInvert = {
    0x6a3a2c41, 0x1d55, 0x4e0b, {0x9f, 0x3a, 0x1b, 0x1c, 0x2d, 0x3e, 0x4f, 0x02}};
// {6A3A2C41-1D55-4E0B-9F3A-1B1C2D3E4F03}
static const GUID CLSID_TestSink = {
    0x6a3a2c41, 0x1d55, 0x4e0b, {0x9f, 0x3a, 0x1b, 0x1c, 0x2d, 0x3e, 0x4f, 0x03}};

// Test filters for driving real graphs: a push source that produces numbered RGB32 frames and can
// be seeked, a transform that inverts every byte, a sink flagged as a renderer that records what
// it receives, an allocator wrapper that attaches a media type to its first buffer, and a video
// renderer that logs frames against the graph clock. Every filter accepts or offers the single
// type built by MakeTestVideoType. IsTestVideoType compares candidates against it. Data runs from
// the source through the inverter into the sink or renderer. Each filter keeps atomic counters and
// locked sample logs that a test reads while or after the graph runs.
const int kTestWidth = 16;
const int kTestHeight = 8;
// 16 x 8 pixels at 4 bytes each gives 512 bytes per frame.
const LONG kTestFrameBytes = kTestWidth * kTestHeight * 4;
const REFERENCE_TIME kTestFrameTime = 200000;  // 20 ms

// RGB32 frames of kTestWidth x kTestHeight.
inline void MakeTestVideoType(CMediaType *mt)
{
    // The type is reset before it is filled, so a reused object carries nothing over from its
    // earlier contents.
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_RGB32);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetSampleSize(kTestFrameBytes);
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    vih->AvgTimePerFrame = kTestFrameTime;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = kTestWidth;
    // A positive height marks an RGB bitmap as bottom-up.
    vih->bmiHeader.biHeight = kTestHeight;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 32;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = kTestFrameBytes;
}

// Builds a fresh reference type and compares with CMediaType equality, so a candidate must match
// in major type, subtype, format type and format block.
inline bool IsTestVideoType(const CMediaType *mt)
{
    CMediaType want;
    MakeTestVideoType(&want);
    return *mt == want;
}

class CTestPushSource;

// Each frame is filled with its own number so order and gaps show
// downstream. Seeking moves the next frame; times restart at zero in each
// new segment.
class CTestPushStream : public CSourceStream, public CSourceSeeking {
public:
    CTestPushStream(HRESULT *phr, CTestPushSource *filter);

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        // Seeking is answered by the CSourceSeeking base of this same object; all other interfaces
        // go to the pin.
        if (riid == IID_IMediaSeeking)
            return GetInterface(static_cast<IMediaSeeking *>(this), ppv);
        return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT GetMediaType(CMediaType *pmt) override
    {
        MakeTestVideoType(pmt);
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *req) override
    {
        // Keeps a larger downstream count but never goes below two: a request of 4 stays 4, a
        // request of 0 becomes 2.
        req->cBuffers = req->cBuffers > 2 ? req->cBuffers : 2;
        req->cbBuffer = kTestFrameBytes;
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = alloc->SetProperties(req, &actual);
        if (FAILED(hr))
            return hr;
        // The allocator may grant less than asked; FillBuffer writes a whole frame without
        // checking the buffer size, so a short buffer fails here.
        return actual.cbBuffer < kTestFrameBytes ? E_FAIL : S_OK;
    }

    HRESULT FillBuffer(IMediaSample *s) override
    {
        REFERENCE_TIME segStart, segStop;
        {
            // The segment bounds are written by seeking calls on other threads, so they are copied
            // under the seek lock.
            CAutoLock lock(&m_seekLock);
            segStart = m_rtStart;
            segStop = m_rtStop;
        }
        // Absolute media time of the frame about to be sent.
        REFERENCE_TIME pos = m_next * kTestFrameTime;
        // S_FALSE tells the CSourceStream loop to end the stream, once the frame count runs out or
        // the next frame would start at or past the stop time.
        if (m_next >= m_frameCount || pos >= segStop)
            return S_FALSE;
        BYTE *p = nullptr;
        s->GetPointer(&p);
        // Only the low byte of the frame number is used, so frame 256 would read as 0.
        memset(p, static_cast<int>(m_next & 0xFF), kTestFrameBytes);
        s->SetActualDataLength(kTestFrameBytes);
        // Times are relative to the segment start: after seeking to 600000, m_next is 3 and that
        // frame is stamped 0 to 200000 with first byte 3.
        REFERENCE_TIME start = pos - segStart, stop = start + kTestFrameTime;
        s->SetTime(&start, &stop);
        s->SetSyncPoint(TRUE);
        ++m_next;
        ++filled;
        return S_OK;
    }

    HRESULT OnThreadCreate() override
    {
        // Lets a test make worker start-up fail; threadsCreated is not counted in that case.
        if (FAILED(failThreadCreate))
            return failThreadCreate;
        ++threadsCreated;
        CAutoLock lock(&m_seekLock);
        // Integer division rounds down, so a start of 250000 resumes at frame 1.
        m_next = static_cast<int>(m_rtStart / kTestFrameTime);
        return S_OK;
    }
    HRESULT OnThreadDestroy() override
    {
        ++threadsDestroyed;
        return S_OK;
    }
    // Each run or pause of the worker begins with a new segment carrying the current start, stop
    // and rate.
    HRESULT OnThreadStartPlay() override
    {
        REFERENCE_TIME a, b;
        double r;
        {
            CAutoLock lock(&m_seekLock);
            a = m_rtStart;
            b = m_rtStop;
            r = m_dRateSeeking;
        }
        return DeliverNewSegment(a, b, r);
    }

    bool WorkerRunning() { return ThreadExists() != FALSE; }
    // Also resets the stop to the new duration, so an earlier stop position is dropped; for
    // example, 10 frames gives 2000000.
    void SetFrameCount(int n)
    {
        m_frameCount = n;
        CAutoLock lock(&m_seekLock);
        m_rtDuration = n * kTestFrameTime;
        m_rtStop = m_rtDuration;
    }

    std::atomic<int> filled{0};
    std::atomic<int> threadsCreated{0};
    std::atomic<int> threadsDestroyed{0};
    std::atomic<int> startChanges{0};
    // Returned by OnThreadCreate when set to a failure code.
    HRESULT failThreadCreate = S_OK;

protected:
    // A new start: flush what is on its way, restart the worker there.
    HRESULT ChangeStart() override
    {
        ++startChanges;
        // With no worker running, nothing is in flight; OnThreadCreate reads m_rtStart when the
        // next run starts.
        if (!ThreadExists()) {
            return S_OK;
        }
        // Flushing first makes downstream drop pending samples, so a worker blocked in delivery
        // can return and Stop can complete.
        DeliverBeginFlush();
        Stop();
        {
            CAutoLock lock(&m_seekLock);
            m_next = static_cast<int>(m_rtStart / kTestFrameTime);
        }
        DeliverEndFlush();
        // Restarts the push loop, which delivers a new segment and continues from the new frame.
        Pause();
        return S_OK;
    }
    // FillBuffer reads the stop on every frame, so a new stop takes effect without a restart; a
    // new rate reaches downstream only with the next segment.
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

    int m_frameCount = 10;
    // Index of the next frame to send. It is changed only by the worker, or by ChangeStart while
    // the worker is stopped.
    int m_next = 0;
    // Not the filter lock: the worker takes it while the filter's state
    // change holds that one and waits for the worker.
    CCritSec m_seekLock;
};

class CTestPushSource : public CSource {
public:
    explicit CTestPushSource(HRESULT *phr)
        : CSource(TEXT("test push source"), nullptr, CLSID_TestPushSource, phr)
    {
        // The CSourceStream constructor registers the pin with this filter. The pointer is kept so
        // tests can reach the stream directly.
        m_stream = new CTestPushStream(phr, this);
    }
    CTestPushStream *Stream() { return m_stream; }

private:
    CTestPushStream *m_stream;
};

inline CTestPushStream::CTestPushStream(HRESULT *phr, CTestPushSource *filter)
    : CSourceStream(TEXT("test push stream"), phr, filter, L"Out"),
      CSourceSeeking(TEXT("test push seeking"), static_cast<IPin *>(this), phr, &m_seekLock)
{
    // Sets the duration and stop to 10 frames, which is 2000000 units.
    SetFrameCount(10);
}

// Inverts every byte; asks for a buffer count of its own on its output.
class CTestInvert : public CTransformFilter {
public:
    CTestInvert() : CTransformFilter(TEXT("test invert"), nullptr, CLSID_TestInvert) {}

    HRESULT CheckInputType(const CMediaType *mt) override
    {
        return IsTestVideoType(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override
    {
        return IsTestVideoType(in) && IsTestVideoType(out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType *mt) override
    {
        // Offers exactly one output type, at index 0.
        if (i < 0)
            return E_INVALIDARG;
        if (i > 0)
            return VFW_S_NO_MORE_ITEMS;
        MakeTestVideoType(mt);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *req) override
    {
        // Keeps downstream's request as it arrived, before it is raised below, so tests can see
        // what the sink asked for.
        requested = *req;
        if (req->cBuffers < 3)
            req->cBuffers = 3;
        req->cbBuffer = kTestFrameBytes;
        HRESULT hr = alloc->SetProperties(req, &actual);
        if (FAILED(hr))
            return hr;
        // Fails if fewer buffers were granted than asked. For example, if the sink wants 4, at
        // least 4 must come back.
        return actual.cBuffers < req->cBuffers || actual.cbBuffer < kTestFrameBytes ? E_FAIL : S_OK;
    }
    HRESULT Transform(IMediaSample *in, IMediaSample *out) override
    {
        AM_MEDIA_TYPE *type = nullptr;
        // A type is present only when the downstream allocator attached one; the copy is counted
        // and freed.
        if (out->GetMediaType(&type) == S_OK) {
            ++typedOutputs;
            DeleteMediaType(type);
        }
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        LONG n = in->GetActualDataLength();
        // Refuses input that would overrun the output buffer.
        if (n > out->GetSize())
            return E_FAIL;
        for (LONG i = 0; i < n; ++i)
            dst[i] = static_cast<BYTE>(~src[i]);
        out->SetActualDataLength(n);
        return S_OK;
    }
    HRESULT StartStreaming() override
    {
        ++starts;
        return S_OK;
    }
    HRESULT StopStreaming() override
    {
        ++stops;
        return S_OK;
    }
    HRESULT BeginFlush() override
    {
        ++flushes;
        return CTransformFilter::BeginFlush();
    }
    HRESULT NewSegment(REFERENCE_TIME a, REFERENCE_TIME b, double r) override
    {
        ++segments;
        return CTransformFilter::NewSegment(a, b, r);
    }

    ALLOCATOR_PROPERTIES requested{};
    ALLOCATOR_PROPERTIES actual{};
    std::atomic<int> starts{0}, stops{0}, flushes{0}, segments{0};
    // Output buffers that came with a media type attached.
    std::atomic<int> typedOutputs{0};
};

// Lends the buffers of another allocator and attaches a media type to the
// first one, as a video renderer does when it changes format while streaming.
class CTypeAttachingAllocator : public IMemAllocator {
public:
    // Takes over the reference to inner.
    CTypeAttachingAllocator(IMemAllocator *inner, const CMediaType &mt) : m_inner(inner), m_type(mt) {}
    // Releases the reference to inner that the constructor took over.
    virtual ~CTypeAttachingAllocator() { m_inner->Release(); }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IMemAllocator)
            return GetInterface(static_cast<IMemAllocator *>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count starts at 1, so the creator owns the first reference; the last Release deletes
        // the object.
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return static_cast<ULONG>(refs);
    }

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *req, ALLOCATOR_PROPERTIES *actual) override
    {
        return m_inner->SetProperties(req, actual);
    }
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES *props) override { return m_inner->GetProperties(props); }
    STDMETHODIMP Commit() override { return m_inner->Commit(); }
    STDMETHODIMP Decommit() override { return m_inner->Decommit(); }
    STDMETHODIMP GetBuffer(IMediaSample **pp, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                           DWORD flags) override
    {
        HRESULT hr = m_inner->GetBuffer(pp, start, stop, flags);
        // exchange makes sure only one buffer ever gets the type, even with several threads
        // asking; a failed GetBuffer does not use up the attachment.
        if (hr == S_OK && !m_attached.exchange(true))
            hr = (*pp)->SetMediaType(&m_type);
        return hr;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample *sample) override { return m_inner->ReleaseBuffer(sample); }

private:
    volatile LONG m_refs = 1;
    IMemAllocator *m_inner;
    CMediaType m_type;
    std::atomic<bool> m_attached{false};
};

class CTestSink;

class CTestSinkPin : public CBaseInputPin {
public:
    CTestSinkPin(CTestSink *filter, CCritSec *lock, HRESULT *phr);
    HRESULT CheckMediaType(const CMediaType *mt) override
    {
        // A GUID_NULL major type means dynamicType is unset; once it is set, that exact type is
        // accepted as well.
        const bool dynamic = dynamicType.majortype != GUID_NULL && *mt == dynamicType;
        return IsTestVideoType(mt) || dynamic ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetAllocator(IMemAllocator **pp) override
    {
        // With no dynamic type set, the allocator is plain and unwrapped.
        if (dynamicType.majortype == GUID_NULL)
            return CBaseInputPin::GetAllocator(pp);
        if (!pp)
            return E_POINTER;
        IMemAllocator *inner = nullptr;
        // Either way, the one reference to inner is handed over to the wrapper.
        HRESULT hr = systemAllocator ? CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                                        IID_IMemAllocator, reinterpret_cast<void **>(&inner))
                                     : CBaseInputPin::GetAllocator(&inner);
        if (FAILED(hr))
            return hr;
        *pp = new CTypeAttachingAllocator(inner, dynamicType);
        return S_OK;
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *p) override
    {
        // cbBuffer 0 leaves the buffer size to the output pin; the inverter still asks for at
        // least 3 buffers, so a wantBuffers below 3 is raised.
        p->cBuffers = wantBuffers;
        p->cbBuffer = 0;
        p->cbAlign = 16;
        p->cbPrefix = 0;
        return S_OK;
    }
    STDMETHODIMP Receive(IMediaSample *s) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME a, REFERENCE_TIME b, double r) override;
    // The allocator the upstream pin settled on for this connection.
    IMemAllocator *Allocator() { return m_pAllocator; }

    LONG wantBuffers = 4;
    // When set: also accepted, and attached by the pin's allocator to the
    // first buffer it lends; that allocator lends the buffers of the base
    // classes' allocator, or of the system's one.
    CMediaType dynamicType;
    bool systemAllocator = false;

private:
    CTestSink *m_sink;
};

// Records first bytes and times of what it receives; signals completion
// like a renderer does, so the graph's EC_COMPLETE logic counts it.
class CTestSink : public CBaseFilter, public IAMFilterMiscFlags {
public:
    // m_hr and m_lock are declared before m_pin, so both exist when the pin is built from them;
    // keep that order.
    CTestSink()
        : CBaseFilter(TEXT("test sink"), nullptr, &m_lock, CLSID_TestSink), m_pin(this, &m_lock, &m_hr)
    {
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IAMFilterMiscFlags)
            return GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    // Marking the filter as a renderer makes the graph wait for its EC_COMPLETE before reporting
    // completion.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CTestSinkPin *Pin() { return &m_pin; }

    struct Received {
        BYTE first = 0;
        REFERENCE_TIME start = 0;
        bool typeChanged = false;  // the sample's type-changed flag
        CMediaType type;           // the type it carried, if any
    };
    // Returns a copy taken under the lock, so a test can read while streaming goes on.
    std::vector<Received> Samples()
    {
        CAutoLock lock(&m_dataLock);
        return m_samples;
    }
    // The time stays -1 when the sample carries none; the first byte is read without a length
    // check.
    void Record(IMediaSample *s, const AM_SAMPLE2_PROPERTIES &props)
    {
        BYTE *p = nullptr;
        s->GetPointer(&p);
        REFERENCE_TIME a = -1, b = -1;
        s->GetTime(&a, &b);
        Received r;
        r.first = p[0];
        r.start = a;
        r.typeChanged = (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0;
        // pMediaType is set only on samples that carry a new type.
        if (props.pMediaType)
            r.type = *props.pMediaType;
        CAutoLock lock(&m_dataLock);
        m_samples.push_back(r);
    }
    void ClearSamples()
    {
        CAutoLock lock(&m_dataLock);
        m_samples.clear();
    }

    std::atomic<int> eos{0}, flushes{0}, segments{0};
    std::atomic<REFERENCE_TIME> lastSegmentStart{-1};

private:
    HRESULT m_hr = S_OK;
    CCritSec m_lock;
    // Kept apart from the filter lock, so recording never contends with state changes.
    CCritSec m_dataLock;
    CTestSinkPin m_pin;
    std::vector<Received> m_samples;
};

inline CTestSinkPin::CTestSinkPin(CTestSink *filter, CCritSec *lock, HRESULT *phr)
    : CBaseInputPin(TEXT("test sink pin"), filter, lock, phr, L"In"), m_sink(filter)
{
}

// The base call checks state and flushing, handles type changes and fills SampleProps; only
// samples it accepts with S_OK are recorded.
inline STDMETHODIMP CTestSinkPin::Receive(IMediaSample *s)
{
    HRESULT hr = CBaseInputPin::Receive(s);
    if (hr != S_OK)
        return hr;
    m_sink->Record(s, *SampleProps());
    return S_OK;
}

inline STDMETHODIMP CTestSinkPin::EndOfStream()
{
    // Skips the base end-of-stream and reports completion directly, as a renderer would.
    ++m_sink->eos;
    return m_sink->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

inline STDMETHODIMP CTestSinkPin::BeginFlush()
{
    ++m_sink->flushes;
    return CBaseInputPin::BeginFlush();
}

inline STDMETHODIMP CTestSinkPin::NewSegment(REFERENCE_TIME a, REFERENCE_TIME b, double r)
{
    ++m_sink->segments;
    // Keeps the start of the most recent segment for tests to check.
    m_sink->lastSegmentStart = a;
    return CBaseInputPin::NewSegment(a, b, r);
}

// {6A3A2C41-1D55-4E0B-9F3A-1B1C2D3E4F04}
static const GUID CLSID_TestVideoRenderer = {
    0x6a3a2c41, 0x1d55, 0x4e0b, {0x9f, 0x3a, 0x1b, 0x1c, 0x2d, 0x3e, 0x4f, 0x04}};

// Records each rendered frame with its time on the graph clock.
class CTestVideoRenderer : public CBaseVideoRenderer {
public:
    // The CLSID parameter lets the same renderer run under another class ID.
    explicit CTestVideoRenderer(HRESULT *phr, REFCLSID clsid = CLSID_TestVideoRenderer)
        : CBaseVideoRenderer(clsid, TEXT("test video renderer"), nullptr, phr)
    {
    }

    HRESULT CheckMediaType(const CMediaType *mt) override { return IsTestVideoType(mt) ? S_OK : E_FAIL; }

    HRESULT DoRenderSample(IMediaSample *s) override
    {
        Frame f{};
        BYTE *p = nullptr;
        s->GetPointer(&p);
        f.first = p[0];
        REFERENCE_TIME b;
        s->GetTime(&f.start, &b);
        CRefTime now;
        f.streamTime = SUCCEEDED(StreamTime(now)) ? now.m_time : -1;
        CAutoLock lock(&m_framesLock);
        m_frames.push_back(f);
        return S_OK;
    }

    // Captures the sample handed over as the first one received; firstSampleByte stays -1 until
    // then.
    void OnReceiveFirstSample(IMediaSample *s) override
    {
        BYTE *p = nullptr;
        s->GetPointer(&p);
        firstSampleByte = p[0];
        ++firstSamples;
    }

    struct Frame {
        BYTE first;
        REFERENCE_TIME start;
        REFERENCE_TIME streamTime;
    };
    std::vector<Frame> Frames()
    {
        CAutoLock lock(&m_framesLock);
        return m_frames;
    }
    void ClearFrames()
    {
        CAutoLock lock(&m_framesLock);
        m_frames.clear();
    }
    // Waits (bounded) until pred holds for the frames rendered so far.
    template <class P> bool WaitFrames(DWORD ms, P pred)
    {
        // Polls every 10 ms on a fresh copy of the frames. With ms of 100 the predicate is checked
        // 11 times, at 0 through 100; with ms of 0 it is checked once.
        for (DWORD waited = 0;; waited += 10) {
            if (pred(Frames()))
                return true;
            if (waited >= ms)
                return false;
            Sleep(10);
        }
    }

    std::atomic<int> firstSamples{0};
    std::atomic<int> firstSampleByte{-1};

private:
    CCritSec m_framesLock;
    std::vector<Frame> m_frames;
};
