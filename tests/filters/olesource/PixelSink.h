// A video renderer stand-in that keeps a copy of every frame it receives, so
// tests can read the pixels back. It can hold deliveries and can offer an
// allocator with more buffers than the upstream pin asks for.
#pragma once
#include "platform/dshowbase/streams.h"
#include <mutex>
#include <vector>

struct PixelFrame {
    std::vector<BYTE> bits;
    LONG width = 0, height = 0;  // height as in the header (positive: bottom-up)
    WORD bitCount = 0;
    REFERENCE_TIME start = -1, stop = -1;
    bool hasTime = false;
    // Stream time on the sink's clock when the frame arrived (-1 without a clock).
    REFERENCE_TIME arrived = -1;
    bool syncPoint = false;

    LONG Stride() const { return ((width * bitCount + 31) / 32) * 4; }
    // Colour of the pixel at (x, y), y counted from the picture's top, as 0xRRGGBB.
    DWORD Pixel(LONG x, LONG y) const;
};

class CPixelSink;

class CPixelSinkPin : public CBaseInputPin {
public:
    CPixelSinkPin(CPixelSink *pFilter, CCritSec *pLock, HRESULT *phr);
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;

private:
    CPixelSink *m_pSink;
};

class CPixelSink : public CBaseFilter {
public:
    // minBuffers > 0: the sink's own allocator grants at least that many.
    explicit CPixelSink(int minBuffers = 0);
    ~CPixelSink() override;

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    IPin *Pin() { return &m_pin; }

    std::vector<PixelFrame> Frames();
    size_t Count();
    bool WaitForCount(size_t n, DWORD timeoutMs);
    // Waits for the end of the stream of the current run: every frame the
    // source sent before it has arrived by then.
    bool WaitForEnd(DWORD timeoutMs) { return WaitForSingleObject(m_ended, timeoutMs) == WAIT_OBJECT_0; }
    STDMETHODIMP Pause() override;
    // Waits until a frame arrives whose pixel (x, y) has the colour.
    bool WaitForPixel(LONG x, LONG y, DWORD colour, DWORD timeoutMs, PixelFrame *pFrame = nullptr);
    // While held, Receive waits (at most 10 s) until released or stopped.
    void Hold() { ResetEvent(m_gate); }
    void ReleaseHold() { SetEvent(m_gate); }
    // While held, lets exactly one more frame through.
    void Step() { ReleaseSemaphore(m_steps, 1, nullptr); }
    // Frames that entered Receive, held ones included.
    LONG Arrivals() const { return m_arrivals; }
    // Waits until n frames have entered Receive: with the sink held, the
    // source then sits in its delivery of the n-th, so whatever it did before
    // sending that frame has been done, and nothing after it.
    bool WaitForArrivals(LONG n, DWORD timeoutMs);
    CMediaType ConnectedType();
    // The first buffer the sink's allocator hands out carries this type, as a
    // video renderer does when its surface has other rows than negotiated.
    void SetDynamicType(const CMediaType &mt);
    // Counts frames without keeping them (for benchmarks).
    void SetCountOnly(bool countOnly) { m_countOnly = countOnly; }

private:
    friend class CPixelSinkPin;
    CCritSec m_csFilter;
    CPixelSinkPin m_pin;
    int m_minBuffers;
    CMediaType m_dynamicType;
    bool m_countOnly = false;
    size_t m_counted = 0;
    std::mutex m_mutex;
    std::vector<PixelFrame> m_frames;
    HANDLE m_gate;
    HANDLE m_steps;    // passes through a held gate, one frame each
    HANDLE m_entered;  // set whenever a frame enters Receive
    HANDLE m_arrived;
    HANDLE m_ended;  // manual reset: end of stream, cleared when a run starts
    volatile LONG m_arrivals = 0;
};

// Runs a graph of the given filters connected in a chain (output of each to
// input of the next, directly with no intermediate filters).
class CTestGraph {
public:
    CTestGraph();
    ~CTestGraph();
    HRESULT Add(IBaseFilter *filter, const wchar_t *name);
    HRESULT ConnectChain(IBaseFilter *upstream, IBaseFilter *downstream);
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    // For benchmarks: runs until the sink has counted the frames, stops, and
    // answers the milliseconds per frame (-1 when they did not all come).
    double MsPerFrame(CPixelSink *sink, size_t frames);
    IGraphBuilder *Graph() { return m_graph; }

private:
    IGraphBuilder *m_graph = nullptr;
    IMediaControl *m_control = nullptr;
};

IPin *FirstPin(IBaseFilter *filter, PIN_DIRECTION dir);  // reference added
