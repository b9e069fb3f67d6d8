// Test helpers for the Windows Media stand-ins: a PRX profile text, a source
// of patterned RGB24 frames, a sink that keeps copies of the frames it gets,
// and a client of the platform's reader that collects decoded frames.
#pragma once
#include "platform/dshowbase/streams.h"
#include "platform/wmvcore/WmvCore.h"
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace wmtest {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrameBytes = kWidth * kHeight * 3;
constexpr REFERENCE_TIME kFrameTime = 1000000;  // 10 frames a second

// A profile as the capture graph loads it: one WMV video stream of 64x48 at
// 10 frames a second (the codec is stood in for by uncompressed frames).
std::wstring VideoProfileText();

// The picture of frame n, bottom-up RGB24: the upper half of the picture red,
// the lower half blue, and a green bar whose width grows with n along the top.
void DrawFrame(int n, BYTE *rgb24);
// Checks a decoded bottom-up RGB24 or RGB32 frame against that picture (upper
// half red, lower half blue) and, for index 0 or more, that frame's bar; empty
// when it matches, else what differs.
std::string CheckFrame(const BYTE *data, long length, int width, int height, int bitCount, int index = -1);
// Checks decoded frames against the frames written, each by its time: those
// delivered must be whole, upright and at their own times, and at least
// `minimum` must arrive. Empty when they match.
std::string CheckFrames(const std::vector<struct GrabbedFrame> &frames, int width, int height, int bitCount,
                        size_t written, size_t minimum = 1);

struct ComInit {
    ComInit() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComInit() { CoUninitialize(); }
};

std::wstring TempPath(const wchar_t *name);

// Pushes `count` patterned frames, each stamped with its time, then ends.
class CPatternSource : public CSource {
public:
    CPatternSource(HRESULT *phr, int count);
};

struct GrabbedFrame {
    std::vector<BYTE> data;
    REFERENCE_TIME start = -1;
};

class CFrameGrabber;

class CFrameGrabberPin : public CBaseInputPin {
public:
    CFrameGrabberPin(CFrameGrabber *f, CCritSec *lock, HRESULT *phr);
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    STDMETHODIMP Receive(IMediaSample *pSample) override;

private:
    CFrameGrabber *m_grabber;
};

// Keeps a copy of every video frame it receives (the first 256).
class CFrameGrabber : public CBaseFilter {
public:
    CFrameGrabber();
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    bool WaitFor(size_t count, DWORD timeoutMs);
    std::vector<GrabbedFrame> Frames();
    CMediaType Type() { return m_pin.CurrentMediaType(); }
    IPin *Pin() { return &m_pin; }
    void Add(GrabbedFrame f);

private:
    CCritSec m_csFilter;
    CFrameGrabberPin m_pin;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<GrabbedFrame> m_frames;
};

// Signals the reader's end of file, as the control's status callback hears it.
class CEndOfFileWatch : public IWMStatusCallback {
public:
    CEndOfFileWatch() : m_eof(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~CEndOfFileWatch() { CloseHandle(m_eof); }
    bool Wait(DWORD timeoutMs) { return WaitForSingleObject(m_eof, timeoutMs) == WAIT_OBJECT_0; }
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        *ppv = (riid == IID_IUnknown || riid == IID_IWMStatusCallback) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatus(WMT_STATUS s, HRESULT, WMT_ATTR_DATATYPE, BYTE *, void *) override
    {
        if (s == WMT_END_OF_FILE)
            SetEvent(m_eof);
        return S_OK;
    }

private:
    HANDLE m_eof;
};

// Plays a file through the platform's asynchronous reader and keeps its
// decoded video output.
class CPlatformReaderClient : public IWMReaderCallback {
public:
    CPlatformReaderClient();
    ~CPlatformReaderClient();
    // Opens, starts and waits for the end of the file (or the timeout).
    HRESULT Play(const std::wstring &url, DWORD timeoutMs);
    std::vector<GrabbedFrame> Frames();
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BitCount() const { return m_bitCount; }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatus(WMT_STATUS s, HRESULT hr, WMT_ATTR_DATATYPE, BYTE *, void *) override;
    STDMETHODIMP OnSample(DWORD output, QWORD time, QWORD, DWORD, INSSBuffer *sample, void *) override;

private:
    HANDLE m_opened, m_started, m_eof;
    HRESULT m_openResult = E_FAIL;
    int m_width = 0, m_height = 0, m_bitCount = 0;
    DWORD m_videoOutput = 0xffffffff;
    std::mutex m_mutex;
    std::vector<GrabbedFrame> m_frames;
};

}  // namespace wmtest
