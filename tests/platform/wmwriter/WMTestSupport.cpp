/*
 * Supplies the writer tests with a source filter that plays a numbered pattern of RGB24 frames,
 * checks that tell whether captured bytes are the frame written for their time, a grabber filter
 * that copies what reaches its input pin, and a client of the platform's Windows Media reader that
 * plays a file and keeps its video frames. CPatternSource owns one CPatternStream, whose
 * FillBuffer draws frame n with DrawFrame and stamps it at n frame times. CheckFrames reads the
 * green bar's width back as n and compares it with the stamped time. The grabber and the reader
 * client both collect GrabbedFrame copies under a mutex, and Frames hands back a copy.
 */
#include "WMTestSupport.h"

#include "WindowsMediaProfile.h"

#include <cstdio>

namespace wmtest {

namespace {

// {3F1A2B7C-5D40-4C61-9E7A-8B2C1D0E4F51}
const GUID CLSID_PatternSource = {
    0x3f1a2b7c, 0x5d40, 0x4c61, {0x9e, 0x7a, 0x8b, 0x2c, 0x1d, 0x0e, 0x4f, 0x51}};

// Describes exactly the frames FillBuffer produces: uncompressed RGB24 with a positive height, so
// rows are stored bottom-up, and with the sample size and biSizeImage both equal to kFrameBytes.
void MakeType(CMediaType *mt)
{
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_RGB24);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetSampleSize(kFrameBytes);
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    ZeroMemory(vih, sizeof *vih);
    vih->AvgTimePerFrame = kFrameTime;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = kWidth;
    vih->bmiHeader.biHeight = kHeight;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = kFrameBytes;
}

class CPatternStream : public CSourceStream {
public:
    CPatternStream(HRESULT *phr, CSource *filter, int count)
        : CSourceStream(TEXT("pattern stream"), phr, filter, L"Out"), m_count(count)
    {
    }
    HRESULT GetMediaType(CMediaType *pmt) override
    {
        MakeType(pmt);
        return S_OK;
    }
    // Two buffers of a whole frame each are asked for, and the connection fails if the allocator
    // grants less room than one frame, since FillBuffer writes kFrameBytes into every sample.
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *req) override
    {
        req->cBuffers = 2;
        req->cbBuffer = kFrameBytes;
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = alloc->SetProperties(req, &actual);
        return FAILED(hr) ? hr : (actual.cbBuffer < kFrameBytes ? E_FAIL : S_OK);
    }
    // Returning S_FALSE once m_count frames are out makes the CSourceStream base end the stream.
    // Frame n runs from n*kFrameTime to (n+1)*kFrameTime, so frame 2 starts at 2*kFrameTime, which
    // is what CheckFrames divides back into an index.
    HRESULT FillBuffer(IMediaSample *s) override
    {
        if (m_next >= m_count)
            return S_FALSE;
        BYTE *p = nullptr;
        s->GetPointer(&p);
        DrawFrame(m_next, p);
        s->SetActualDataLength(kFrameBytes);
        REFERENCE_TIME start = m_next * kFrameTime, stop = start + kFrameTime;
        s->SetTime(&start, &stop);
        s->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }
    // Restarting the count on each new streaming thread makes every run play frames 0 to m_count-1
    // again.
    HRESULT OnThreadCreate() override
    {
        m_next = 0;
        return S_OK;
    }

private:
    int m_count;
    int m_next = 0;
};

}  // namespace

std::wstring VideoProfileText() { return OneVideoStreamProfile(64, 48, 10, 300000, L"test"); }

// The lower half is pure blue and the upper half pure red. On the last stored row, which is the
// top of a bottom-up picture, the first n pixels also get full green, so frame 3 carries a green
// bar 3 pixels wide.
void DrawFrame(int n, BYTE *rgb24)
{
    const int stride = kWidth * 3;
    for (int y = 0; y < kHeight; ++y) {
        // Row 0 of a bottom-up frame is the bottom of the picture.
        const bool upper = y >= kHeight / 2;
        for (int x = 0; x < kWidth; ++x) {
            BYTE *p = rgb24 + y * stride + x * 3;
            p[0] = upper ? 0 : 255;  // blue
            p[1] = 0;
            p[2] = upper ? 255 : 0;  // red
            if (y == kHeight - 1 && x < n)
                p[1] = 255;
        }
    }
}

// Returns an empty string when the frame matches and a description otherwise. The stride rounds
// each row up to whole 32-bit words: a width of 63 at 24 bits gives (1512+31)/32 = 48 words, or
// 192 bytes, which is 3 bytes more than the pixels need.
std::string CheckFrame(const BYTE *data, long length, int width, int height, int bitCount, int index)
{
    const int bpp = bitCount / 8;
    const long stride = ((width * bitCount + 31) / 32) * 4;
    // Anything under 24 bits, or shorter than a full set of rows, cannot be sampled, so it is
    // reported by size and depth alone.
    if (bpp < 3 || length < stride * height)
        return "frame of " + std::to_string(length) + " bytes, " + std::to_string(bitCount) + " bits";
    char text[160];
    // Well inside each half, away from any bar or scaling edge.
    const BYTE *low = data + (height / 4) * stride + (width / 2) * bpp;
    const BYTE *high = data + (3 * height / 4) * stride + (width / 2) * bpp;
    // Lets each channel be off by up to 40 levels, so a frame that went through encoding and
    // scaling still passes.
    auto close = [](BYTE v, int want) { return v >= want - 40 && v <= want + 40; };
    if (close(low[0], 255) && close(low[2], 0) && close(high[0], 0) && close(high[2], 255)) {
        // The bar can only be checked at the written width. At any other width, or when no index
        // is given, matching colours are enough.
        if (index < 0 || width != kWidth)
            return std::string();
        // The green bar along the top row is as wide as the frame's number.
        const BYTE *top = data + (height - 1) * stride;
        int bar = 0;
        // Counts green pixels from the left edge of the top row until the first one at 128 or
        // below, and stops at the width at most.
        while (bar < width && top[bar * bpp + 1] > 128)
            ++bar;
        if (bar == index)
            return std::string();
        return "frame " + std::to_string(bar) + " where " + std::to_string(index) + " belongs";
    }
    snprintf(text, sizeof text, "lower half BGR %d,%d,%d, upper half BGR %d,%d,%d", low[0], low[1], low[2],
             high[0], high[1], high[2]);
    return text;
}

std::string CheckFrames(const std::vector<GrabbedFrame> &frames, int width, int height, int bitCount,
                        size_t written, size_t minimum)
{
    // The platform's reader now and then hands frames in its decoder's own
    // format (I420) whatever output was asked for: those are converted for
    // the check. Every frame must be the one written for its time.
    const long wanted = ((width * bitCount + 31) / 32) * 4 * height;
    // The size of an I420 frame: a full-size luma plane plus two quarter-size chroma planes. A
    // 64x48 frame is 4608 bytes this way, against 9216 bytes as RGB24.
    const long planar = width * height * 3 / 2;
    size_t checked = 0;
    REFERENCE_TIME last = -1;
    std::vector<BYTE> converted;
    for (size_t i = 0; i < frames.size(); ++i) {
        const BYTE *data = frames[i].data.data();
        long length = static_cast<long>(frames[i].data.size());
        int bits = bitCount;
        // When the two sizes differ, a frame of exactly the planar size is taken as I420. A frame
        // that matches neither size is skipped and does not count as checked.
        if (length == planar && length != wanted) {
            // I420, top-down: made bottom-up BGR for the check.
            converted.assign(static_cast<size_t>(width) * height * 3, 0);
            const BYTE *yp = data, *up = data + width * height, *vp = up + width * height / 4;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Each 2x2 block of pixels shares one U and one V sample, which is why the
                    // chroma index halves both x and y.
                    const float Y = yp[y * width + x], U = up[(y / 2) * (width / 2) + x / 2] - 128.0f,
                                V = vp[(y / 2) * (width / 2) + x / 2] - 128.0f;
                    // The source rows run top-down, so row y is written to row height-1-y to give
                    // the bottom-up layout CheckFrame reads.
                    BYTE *o = converted.data() + ((height - 1 - y) * width + x) * 3;
                    auto clamp = [](float v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); };
                    // Converts from video-range YUV to RGB, clamping each channel to 0..255 and
                    // storing it in B, G, R order.
                    o[0] = clamp(1.164f * (Y - 16) + 2.018f * U);
                    o[1] = clamp(1.164f * (Y - 16) - 0.391f * U - 0.813f * V);
                    o[2] = clamp(1.164f * (Y - 16) + 1.596f * V);
                }
            data = converted.data();
            length = static_cast<long>(converted.size());
            bits = 24;
        } else if (length != wanted) {
            continue;
        }
        ++checked;
        const REFERENCE_TIME t = frames[i].start;
        // Start times must rise strictly, fall exactly on a frame boundary and name a frame below
        // the written count. Otherwise the frame's position and time are reported.
        if (t <= last || t % kFrameTime != 0 || t / kFrameTime >= static_cast<REFERENCE_TIME>(written))
            return "frame " + std::to_string(i) + " at " + std::to_string(t);
        last = t;
        std::string e = CheckFrame(data, length, width, height, bits, static_cast<int>(t / kFrameTime));
        if (!e.empty())
            return "frame at " + std::to_string(t) + ": " + e;
    }
    // Passes only when at least the minimum number of frames were checked and no more frames
    // arrived than were written.
    if (checked < minimum || frames.size() > written)
        return std::to_string(checked) + " whole frames of " + std::to_string(written);
    return std::string();
}

// Builds the path from the current directory, which limits it to MAX_PATH characters.
std::wstring TempPath(const wchar_t *name)
{
    WCHAR dir[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, dir);
    return std::wstring(dir) + L"\\" + name;
}

CPatternSource::CPatternSource(HRESULT *phr, int count)
    : CSource(TEXT("pattern source"), nullptr, CLSID_PatternSource, phr)
{
    new CPatternStream(phr, this, count);  // the filter owns its pins
}

// CFrameGrabber

CFrameGrabberPin::CFrameGrabberPin(CFrameGrabber *f, CCritSec *lock, HRESULT *phr)
    : CBaseInputPin(TEXT("grabber pin"), f, lock, phr, L"In"), m_grabber(f)
{
}

// Accepts only VideoInfo video in RGB24 or RGB32, the two depths CheckFrame can sample.
HRESULT CFrameGrabberPin::CheckMediaType(const CMediaType *pmt)
{
    if (pmt->majortype != MEDIATYPE_Video || pmt->formattype != FORMAT_VideoInfo)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return pmt->subtype == MEDIASUBTYPE_RGB24 || pmt->subtype == MEDIASUBTYPE_RGB32 ? S_OK
                                                                                    : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CFrameGrabberPin::Receive(IMediaSample *pSample)
{
    // The base Receive rejects samples while the filter is stopped or flushing. Anything other
    // than S_OK is passed back without keeping the frame.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    BYTE *p = nullptr;
    pSample->GetPointer(&p);
    GrabbedFrame f;
    // Copies only the bytes the sample says are valid, not the whole buffer.
    f.data.assign(p, p + pSample->GetActualDataLength());
    REFERENCE_TIME stop = 0;
    LONGLONG mstart = -1, mstop = -1;
    // The media time is used as the start only when the sample has no stream time but does have a
    // media time.
    if (FAILED(pSample->GetTime(&f.start, &stop)) && SUCCEEDED(pSample->GetMediaTime(&mstart, &mstop)))
        f.start = mstart;
    m_grabber->Add(std::move(f));
    return S_OK;
}

CFrameGrabber::CFrameGrabber()
    : CBaseFilter(TEXT("frame grabber"), nullptr, &m_csFilter, GUID_NULL), m_pin(this, &m_csFilter, nullptr)
{
}

void CFrameGrabber::Add(GrabbedFrame f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps at most 256 frames and drops later ones, but still wakes waiters on every arrival.
    if (m_frames.size() < 256)
        m_frames.push_back(std::move(f));
    m_changed.notify_all();
}

// Returns true once the grabber holds count frames, or false if the timeout passes first. The
// predicate is checked before any wait, so a count that is already reached returns at once.
bool CFrameGrabber::WaitFor(size_t count, DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_frames.size() >= count; });
}

std::vector<GrabbedFrame> CFrameGrabber::Frames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

// CPlatformReaderClient

CPlatformReaderClient::CPlatformReaderClient()
    : m_opened(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_started(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_eof(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

CPlatformReaderClient::~CPlatformReaderClient()
{
    CloseHandle(m_opened);
    CloseHandle(m_started);
    CloseHandle(m_eof);
}

// IWMReaderCallback derives from IWMStatusCallback, so one pointer serves all three interfaces.
STDMETHODIMP CPlatformReaderClient::QueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IUnknown || riid == IID_IWMReaderCallback || riid == IID_IWMStatusCallback) {
        *ppv = static_cast<IWMReaderCallback *>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CPlatformReaderClient::OnStatus(WMT_STATUS s, HRESULT hr, WMT_ATTR_DATATYPE, BYTE *, void *)
{
    // The open result is stored before the event is set, so Play reads the reader's own result
    // once its wait ends.
    if (s == WMT_OPENED) {
        m_openResult = hr;
        SetEvent(m_opened);
    } else if (s == WMT_STARTED) {
        SetEvent(m_started);
    } else if (s == WMT_END_OF_FILE) {
        SetEvent(m_eof);
    }
    return S_OK;
}

STDMETHODIMP CPlatformReaderClient::OnSample(DWORD output, QWORD time, QWORD, DWORD, INSSBuffer *sample,
                                             void *)
{
    // Samples from outputs other than the one Play picked as video are dropped.
    if (output != m_videoOutput)
        return S_OK;
    BYTE *p = nullptr;
    DWORD n = 0;
    if (FAILED(sample->GetBufferAndLength(&p, &n)))
        return S_OK;
    std::lock_guard<std::mutex> lock(m_mutex);
    GrabbedFrame f;
    f.data.assign(p, p + n);
    f.start = static_cast<REFERENCE_TIME>(time);
    m_frames.push_back(std::move(f));
    return S_OK;
}

HRESULT CPlatformReaderClient::Play(const std::wstring &url, DWORD timeoutMs)
{
    IWMReader *reader = nullptr;
    HRESULT hr = WmvCreateReader(nullptr, kWmtRightPlayback, &reader);
    if (FAILED(hr))
        return hr;
    hr = reader->Open(url.c_str(), this, nullptr);
    if (SUCCEEDED(hr))
        hr = WaitForSingleObject(m_opened, timeoutMs) == WAIT_OBJECT_0 ? m_openResult : E_ABORT;
    DWORD outputs = 0;
    if (SUCCEEDED(hr))
        hr = reader->GetOutputCount(&outputs);
    for (DWORD i = 0; SUCCEEDED(hr) && i < outputs; ++i) {
        IWMOutputMediaProps *props = nullptr;
        if (FAILED(reader->GetOutputProps(i, &props)))
            continue;
        DWORD cb = 0;
        // The first call with no buffer only reports the size needed. The second call fills a
        // buffer of that size.
        props->GetMediaType(nullptr, &cb);
        std::vector<BYTE> buffer(cb);
        WM_MEDIA_TYPE *mt = reinterpret_cast<WM_MEDIA_TYPE *>(buffer.data());
        if (cb >= sizeof(WM_MEDIA_TYPE) && SUCCEEDED(props->GetMediaType(mt, &cb)) &&
            mt->majortype == WMMEDIATYPE_Video) {
            // Ask for bottom-up RGB24 rather than take what the reader chose.
            DWORD formats = 0;
            reader->GetOutputFormatCount(i, &formats);
            // Goes through the formats the reader offers for this output and uses the first RGB24
            // VideoInfo one it accepts. If none is accepted, the reader keeps its own choice.
            for (DWORD f = 0; f < formats; ++f) {
                IWMOutputMediaProps *candidate = nullptr;
                if (FAILED(reader->GetOutputFormat(i, f, &candidate)))
                    continue;
                DWORD n = 0;
                candidate->GetMediaType(nullptr, &n);
                std::vector<BYTE> b(n);
                WM_MEDIA_TYPE *t = reinterpret_cast<WM_MEDIA_TYPE *>(b.data());
                const bool rgb24 = n >= sizeof(WM_MEDIA_TYPE) && SUCCEEDED(candidate->GetMediaType(t, &n)) &&
                                   t->subtype == MEDIASUBTYPE_RGB24 && t->formattype == FORMAT_VideoInfo;
                if (rgb24 && SUCCEEDED(reader->SetOutputProps(i, candidate))) {
                    buffer = b;
                    mt = reinterpret_cast<WM_MEDIA_TYPE *>(buffer.data());
                    candidate->Release();
                    break;
                }
                candidate->Release();
            }
        }
        // Only a VideoInfo video output becomes the one OnSample keeps. If there are several, the
        // last one wins, and its dimensions are recorded for checking the frames.
        if (mt->majortype == WMMEDIATYPE_Video && mt->formattype == FORMAT_VideoInfo) {
            const VIDEOINFOHEADER *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
            m_videoOutput = i;
            m_width = vih->bmiHeader.biWidth;
            m_height = vih->bmiHeader.biHeight;
            m_bitCount = vih->bmiHeader.biBitCount;
        }
        props->Release();
    }
    if (SUCCEEDED(hr))
        hr = reader->Start(0, 0, 1.0f, nullptr);
    // Reaching the end of the file within the timeout is what ends playback. A timeout is reported
    // as E_ABORT.
    if (SUCCEEDED(hr) && WaitForSingleObject(m_eof, timeoutMs) != WAIT_OBJECT_0)
        hr = E_ABORT;
    // The reader is stopped, closed and released on every path once it has been created, including
    // when opening or starting failed.
    reader->Stop();
    reader->Close();
    reader->Release();
    return hr;
}

std::vector<GrabbedFrame> CPlatformReaderClient::Frames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

}  // namespace wmtest
