/*
 * Builds a filter graph from the given source, the platform's AVI splitter and a video test sink,
 * joining pins with direct connections rather than letting the graph render. It plays with no
 * reference clock until the sink sees end of stream, records the frame count and first frame's
 * size, then seeks the splitter's output pin and plays again to count the frames after the seek.
 * Results go into an AviSplitterRun, and a step that fails leaves the later fields at their
 * defaults. Teardown releases the splitter's output pin before removing the filters.
 */
#include "AviSplitterGraph.h"

namespace {

// Out hands the address of p to a COM out-parameter without releasing what p held, so Reset must
// come before reusing it.
template <class T> struct ComPtr {
    T *p = nullptr;
    ~ComPtr() { Reset(); }
    void Reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    T *operator->() { return p; }
    void **Out() { return reinterpret_cast<void **>(&p); }
};

// Returns the first pin of direction dir with a reference the caller owns, or null if enumeration
// fails or no pin matches; each skipped pin is released as it goes.
IPin *FirstPin(IBaseFilter *f, PIN_DIRECTION dir)
{
    IEnumPins *e = nullptr;
    if (FAILED(f->EnumPins(&e)))
        return nullptr;
    IPin *pin = nullptr;
    while (e->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir)
            break;
        pin->Release();
        pin = nullptr;
    }
    e->Release();
    return pin;
}

// Polls every 10 ms; the unsigned tick difference stays correct across a counter wrap, and false
// comes back once more than ms has passed.
bool WaitFor(const std::function<bool()> &done, DWORD ms)
{
    for (DWORD t0 = GetTickCount(); !done();) {
        if (GetTickCount() - t0 > ms)
            return false;
        Sleep(10);
    }
    return true;
}

}  // namespace

AviSplitterRun PlayThroughAviSplitter(IBaseFilter *source, IPin *sourcePin, LONGLONG seekTo)
{
    AviSplitterRun run;
    CTestSink *sink = new CTestSink(MEDIATYPE_Video);
    sink->AddRef();
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> splitter;
    ComPtr<IPin> splitIn, splitOut;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaFilter> mf;
    ComPtr<IMediaSeeking> seek;
    // The chain stops at the first failed call, leaving run.connected false and skipping playback.
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.Out())) &&
        SUCCEEDED(CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   splitter.Out())) &&
        SUCCEEDED(graph->AddFilter(source, L"Vistrel File Source (Async.)")) &&
        SUCCEEDED(graph->AddFilter(splitter.p, L"AVI Splitter")) &&
        SUCCEEDED(graph->AddFilter(sink, L"Sink"))) {
        splitIn.p = FirstPin(splitter.p, PINDIR_INPUT);
        if (splitIn.p && graph->ConnectDirect(sourcePin, splitIn.p, nullptr) == S_OK) {
            splitOut.p = FirstPin(splitter.p, PINDIR_OUTPUT);
            run.connected = splitOut.p && graph->ConnectDirect(splitOut.p, sink->Pin(), nullptr) == S_OK;
        }
    }
    if (run.connected) {
        graph->QueryInterface(IID_IMediaControl, control.Out());
        graph->QueryInterface(IID_IMediaFilter, mf.Out());
        // With no sync source the sink gets samples as fast as the splitter delivers them, without
        // waiting for their presentation times.
        mf->SetSyncSource(nullptr);  // as fast as the data comes
        control->Run();
        // EndOfStreams counts end-of-stream calls on the sink across both runs, so the first pass
        // waits for one and the pass after the seek waits for more than one.
        run.reachedEnd = WaitFor([&] { return sink->EndOfStreams() > 0; }, 20000);
        control->Stop();
        run.framesToEnd = sink->Count();
        if (run.framesToEnd)
            run.frameBytes = sink->Samples()[0].length;
        if (run.reachedEnd && SUCCEEDED(splitOut->QueryInterface(IID_IMediaSeeking, seek.Out()))) {
            seek->SetPositions(&seekTo, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
            control->Run();
            run.reachedEnd = WaitFor([&] { return sink->EndOfStreams() > 1; }, 20000);
            control->Stop();
            // The sink's count is cumulative, so the first pass's frames are subtracted to leave
            // those played after the seek.
            run.framesAfterSeek = sink->Count() - run.framesToEnd;
        }
    }
    // The splitter drops its output pins when its input goes: let go of them first.
    seek.Reset();
    splitOut.Reset();
    if (graph.p) {
        graph->RemoveFilter(sink);
        // Removing the source disconnects it, so the caller's filter leaves the graph unconnected
        // while the splitter goes with the graph.
        graph->RemoveFilter(source);
    }
    sink->Release();
    return run;
}
