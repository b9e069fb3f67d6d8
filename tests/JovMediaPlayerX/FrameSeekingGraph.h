// A filter graph of the tests' own around the system's filter graph manager.
// Wine's graph refuses the frame time format and has no frame stepper; this
// one adds both (frames of a fixed length over the real graph's media time,
// and a stepper that moves a paused graph by whole frames and posts
// EC_STEP_COMPLETE), so the control's frame rows run on real media. It can
// also refuse every seek, for the control's reopen path. Everything else goes
// to the real graph, whose filters never see this object.
#pragma once
#include <windows.h>
#include <dshow.h>

// Wraps one real filter graph and answers IGraphBuilder, IMediaSeeking, IMediaPosition and
// IVideoFrameStep itself. Every other interface is handed out by the real graph, and those do not
// lead back to this wrapper. Frame conversion lives only in the IMediaSeeking half; IMediaPosition
// is forwarded apart from the seek counting and refusal.
class CFrameSeekingGraph : public IGraphBuilder,
                           public IMediaSeeking,
                           public IMediaPosition,
                           public IVideoFrameStep {
public:
    struct Options {
        bool frames = true;            // accepts TIME_FORMAT_FRAME
        bool stepper = false;          // offers IVideoFrameStep
        bool refuseSeeking = false;    // every seek fails
        LONGLONG frameTime = 1000000;  // 100 ns units per frame
    };
    // One shared set of options. The constructor copies it into each graph at Create, so a test
    // sets it before the control builds its graph. Later changes do not reach graphs already made.
    static Options &Settings()
    {
        static Options options;
        return options;
    }
    // Graphs made so far.
    static LONG &Made()
    {
        // Counts only Create calls that returned a graph.
        static LONG made = 0;
        return made;
    }

    // The control's graph factory.
    static HRESULT Create(IGraphBuilder **out)
    {
        IGraphBuilder *real = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void **>(&real));
        if (FAILED(hr))
            return hr;
        // The new wrapper holds the creator's single reference, and the constructor takes its own
        // reference on the real graph. Releasing the local reference to the real graph therefore
        // leaves the wrapper as its only owner.
        CFrameSeekingGraph *g = new CFrameSeekingGraph(real, Settings());
        real->Release();
        // The wrapper cannot seek without both interfaces. Releasing its only reference deletes it
        // and, through the destructor, releases the real graph.
        if (!g->m_seeking || !g->m_position) {
            g->Release();
            return E_FAIL;
        }
        ++Made();
        *out = static_cast<IGraphBuilder *>(g);
        return S_OK;
    }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IID_IFilterGraph gets the IGraphBuilder pointer because IGraphBuilder derives from
        // IFilterGraph. IVideoFrameStep is answered here only when stepper is set; otherwise the
        // request falls to the real graph's own answer.
        if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder)
            *ppv = static_cast<IGraphBuilder *>(this);
        else if (iid == IID_IMediaSeeking)
            *ppv = static_cast<IMediaSeeking *>(this);
        else if (iid == IID_IMediaPosition)
            *ppv = static_cast<IMediaPosition *>(this);
        else if (iid == IID_IVideoFrameStep && m_options.stepper)
            *ppv = static_cast<IVideoFrameStep *>(this);
        else
            return m_real->QueryInterface(iid, ppv);
        // One reference for the pointer handed out here. The delegated branch returns before this
        // because the real graph counts its own.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count starts at 1 from the member initialiser, so the creator's Release is the one
        // that deletes.
        const LONG n = InterlockedDecrement(&m_refs);
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter *f, LPCWSTR name) override { return m_real->AddFilter(f, name); }
    STDMETHODIMP RemoveFilter(IBaseFilter *f) override { return m_real->RemoveFilter(f); }
    STDMETHODIMP EnumFilters(IEnumFilters **e) override { return m_real->EnumFilters(e); }
    STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter **f) override
    {
        return m_real->FindFilterByName(name, f);
    }
    STDMETHODIMP ConnectDirect(IPin *out, IPin *in, const AM_MEDIA_TYPE *mt) override
    {
        return m_real->ConnectDirect(out, in, mt);
    }
    STDMETHODIMP Reconnect(IPin *p) override { return m_real->Reconnect(p); }
    STDMETHODIMP Disconnect(IPin *p) override { return m_real->Disconnect(p); }
    STDMETHODIMP SetDefaultSyncSource() override { return m_real->SetDefaultSyncSource(); }
    // IGraphBuilder
    STDMETHODIMP Connect(IPin *out, IPin *in) override { return m_real->Connect(out, in); }
    STDMETHODIMP Render(IPin *out) override { return m_real->Render(out); }
    STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR list) override { return m_real->RenderFile(file, list); }
    STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter **f) override
    {
        return m_real->AddSourceFilter(file, name, f);
    }
    STDMETHODIMP SetLogFile(DWORD_PTR file) override { return m_real->SetLogFile(file); }
    STDMETHODIMP Abort() override { return m_real->Abort(); }
    STDMETHODIMP ShouldOperationContinue() override { return m_real->ShouldOperationContinue(); }

    // IMediaSeeking: frames over the real graph's media time.
    STDMETHODIMP GetCapabilities(DWORD *caps) override { return m_seeking->GetCapabilities(caps); }
    STDMETHODIMP CheckCapabilities(DWORD *caps) override { return m_seeking->CheckCapabilities(caps); }
    STDMETHODIMP IsFormatSupported(const GUID *format) override
    {
        if (!format)
            return E_POINTER;
        // An unsupported format gives S_FALSE, not an error. Frames count as supported only when
        // the frames option is on.
        return *format == TIME_FORMAT_MEDIA_TIME || (m_options.frames && *format == TIME_FORMAT_FRAME)
                   ? S_OK
                   : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID *format) override
    {
        if (!format)
            return E_POINTER;
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP GetTimeFormat(GUID *format) override
    {
        if (!format)
            return E_POINTER;
        *format = m_inFrames ? TIME_FORMAT_FRAME : TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    // A null format gives S_FALSE here rather than E_POINTER, since the comparison guards the
    // dereference.
    STDMETHODIMP IsUsingTimeFormat(const GUID *format) override
    {
        GUID current;
        GetTimeFormat(&current);
        return format && *format == current ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetTimeFormat(const GUID *format) override
    {
        if (!format)
            return E_POINTER;
        // TIME_FORMAT_NONE falls back to media time. The format is kept only in m_inFrames: the
        // real graph always stays in media time, which is why reads pass through Out and writes
        // through In.
        if (*format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_NONE)
            m_inFrames = false;
        else if (m_options.frames && *format == TIME_FORMAT_FRAME)
            m_inFrames = true;
        else
            return E_INVALIDARG;
        return S_OK;
    }
    // With frameTime 1000000, a real duration of 35500000 reads as 35 frames; the remainder is
    // dropped.
    STDMETHODIMP GetDuration(LONGLONG *d) override { return Out(m_seeking->GetDuration(d), d); }
    STDMETHODIMP GetStopPosition(LONGLONG *s) override { return Out(m_seeking->GetStopPosition(s), s); }
    STDMETHODIMP GetCurrentPosition(LONGLONG *c) override { return Out(m_seeking->GetCurrentPosition(c), c); }
    // Not implemented, so callers must convert between formats themselves.
    STDMETHODIMP ConvertTimeFormat(LONGLONG *, const GUID *, LONGLONG, const GUID *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) override
    {
        // Counts every attempt, including refused ones, so a test can see that the control tried
        // to seek.
        ++seeks;
        if (m_options.refuseSeeking)
            return E_FAIL;
        // Only the positions the caller passed are converted. Frame 12 becomes media time 12000000
        // when frameTime is 1000000. The real graph receives local copies.
        LONGLONG c = current ? In(*current) : 0, s = stop ? In(*stop) : 0;
        return m_seeking->SetPositions(current ? &c : nullptr, currentFlags, stop ? &s : nullptr, stopFlags);
    }
    STDMETHODIMP GetPositions(LONGLONG *current, LONGLONG *stop) override
    {
        // Both outputs are converted only on success, and Out skips a null pointer.
        HRESULT hr = m_seeking->GetPositions(current, stop);
        if (SUCCEEDED(hr)) {
            Out(hr, current);
            Out(hr, stop);
        }
        return hr;
    }
    STDMETHODIMP GetAvailable(LONGLONG *earliest, LONGLONG *latest) override
    {
        return m_seeking->GetAvailable(earliest, latest);
    }
    STDMETHODIMP SetRate(double rate) override { return m_seeking->SetRate(rate); }
    STDMETHODIMP GetRate(double *rate) override { return m_seeking->GetRate(rate); }
    STDMETHODIMP GetPreroll(LONGLONG *preroll) override { return m_seeking->GetPreroll(preroll); }

    // IDispatch of IMediaPosition
    STDMETHODIMP GetTypeInfoCount(UINT *n) override { return m_position->GetTypeInfoCount(n); }
    STDMETHODIMP GetTypeInfo(UINT i, LCID lcid, ITypeInfo **t) override
    {
        return m_position->GetTypeInfo(i, lcid, t);
    }
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT n, LCID lcid, DISPID *ids) override
    {
        return m_position->GetIDsOfNames(iid, names, n, lcid, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS *p, VARIANT *r, EXCEPINFO *e,
                        UINT *a) override
    {
        return m_position->Invoke(id, iid, lcid, flags, p, r, e, a);
    }
    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME *d) override { return m_position->get_Duration(d); }
    STDMETHODIMP put_CurrentPosition(REFTIME t) override
    {
        // Counted and refused like SetPositions. REFTIME is in seconds, so no frame conversion
        // applies here.
        ++seeks;
        return m_options.refuseSeeking ? E_FAIL : m_position->put_CurrentPosition(t);
    }
    STDMETHODIMP get_CurrentPosition(REFTIME *t) override { return m_position->get_CurrentPosition(t); }
    STDMETHODIMP get_StopTime(REFTIME *t) override { return m_position->get_StopTime(t); }
    STDMETHODIMP put_StopTime(REFTIME t) override { return m_position->put_StopTime(t); }
    STDMETHODIMP get_PrerollTime(REFTIME *t) override { return m_position->get_PrerollTime(t); }
    STDMETHODIMP put_PrerollTime(REFTIME t) override { return m_position->put_PrerollTime(t); }
    STDMETHODIMP put_Rate(double r) override { return m_position->put_Rate(r); }
    STDMETHODIMP get_Rate(double *r) override { return m_position->get_Rate(r); }
    STDMETHODIMP CanSeekForward(LONG *b) override { return m_position->CanSeekForward(b); }
    STDMETHODIMP CanSeekBackward(LONG *b) override { return m_position->CanSeekBackward(b); }

    // IVideoFrameStep: forward only, like a stepper that refuses negative steps.
    STDMETHODIMP Step(DWORD frames, IUnknown *) override
    {
        // Counts every call, including ones whose seek then fails.
        ++steps;
        LONGLONG at = 0;
        // Reads the real graph's media time directly, not this wrapper's possibly frame-based
        // position.
        HRESULT hr = m_seeking->GetCurrentPosition(&at);
        if (FAILED(hr))
            return hr;
        // At 20000000 with 3 frames of 1000000, the new position is 23000000.
        at += static_cast<LONGLONG>(frames) * m_options.frameTime;
        hr = m_seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        IMediaEventSink *sink = nullptr;
        // EC_STEP_COMPLETE is posted through the real graph's event sink, and only after the seek
        // succeeded, so a failed step completes nothing.
        if (SUCCEEDED(hr) &&
            SUCCEEDED(m_real->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&sink)))) {
            sink->Notify(EC_STEP_COMPLETE, FALSE, 0);
            sink->Release();
        }
        return hr;
    }
    // Negative counts give S_FALSE; zero is accepted.
    STDMETHODIMP CanStep(LONG frames, IUnknown *) override { return frames >= 0 ? S_OK : S_FALSE; }
    // Nothing to cancel, because Step finishes its seek before returning.
    STDMETHODIMP CancelStep() override { return S_OK; }

    // Public counters the tests read back after driving the control.
    LONG seeks = 0;
    LONG steps = 0;

private:
    // The constructor is private, so only Create builds a wrapper. A failed QueryInterface leaves
    // the member null, and Create then rejects the graph.
    CFrameSeekingGraph(IGraphBuilder *real, const Options &options) : m_real(real), m_options(options)
    {
        m_real->AddRef();
        m_real->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&m_seeking));
        m_real->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&m_position));
    }
    // Releases what the constructor took, the real graph last.
    virtual ~CFrameSeekingGraph()
    {
        if (m_position)
            m_position->Release();
        if (m_seeking)
            m_seeking->Release();
        m_real->Release();
    }

    // Frames to media time and back; a frame beyond any stream is the end.
    LONGLONG In(LONGLONG v) const
    {
        // Values in media time pass through unchanged.
        if (!m_inFrames)
            return v;
        // The limit keeps v * frameTime from overflowing. With frameTime 1000000 it is
        // 9223372036854, and any frame count at or past it becomes the largest LONGLONG, which
        // stands for the end.
        const LONGLONG limit = 0x7FFFFFFFFFFFFFFFLL / m_options.frameTime;
        if (v >= limit)
            return 0x7FFFFFFFFFFFFFFFLL;
        if (v <= -limit)
            return -0x7FFFFFFFFFFFFFFFLL;
        return v * m_options.frameTime;
    }
    HRESULT Out(HRESULT hr, LONGLONG *v) const
    {
        // Integer division truncates toward zero, so a position partway into a frame reports that
        // frame.
        if (SUCCEEDED(hr) && v && m_inFrames)
            *v /= m_options.frameTime;
        return hr;
    }

    // The creator's reference; Create hands this one out.
    LONG m_refs = 1;
    IGraphBuilder *m_real = nullptr;
    IMediaSeeking *m_seeking = nullptr;
    IMediaPosition *m_position = nullptr;
    Options m_options;
    // Starts in media time until the control asks for frames.
    bool m_inFrames = false;
};
