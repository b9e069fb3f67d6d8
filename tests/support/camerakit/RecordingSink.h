// A test sink for kit graphs: one input pin that accepts the media types a
// predicate allows, keeps what each sample carried (times, length, the frame
// counter, a copy of the newest buffer) and signals an event once the number
// of samples a test waits for has arrived.
#pragma once
#include "platform/dshowbase/streams.h"
#include <functional>
#include <vector>

#include "FakeCameraPattern.h"

// {5C1E7A30-7D2B-4E0C-9A61-3F0B7C2D1A10}
static const GUID CLSID_KitRecordingSink = {
    0x5c1e7a30, 0x7d2b, 0x4e0c, {0x9a, 0x61, 0x3f, 0x0b, 0x7c, 0x2d, 0x1a, 0x10}};

class CRecordingSink;

// Input pin that hands each media type check, sample and end of stream to its owning sink.
class CRecordingSinkPin : public CBaseInputPin {
public:
    CRecordingSinkPin(CRecordingSink *sink, CCritSec *lock, HRESULT *phr);
    HRESULT CheckMediaType(const CMediaType *mt) override;
    STDMETHODIMP Receive(IMediaSample *s) override;
    STDMETHODIMP EndOfStream() override;

private:
    CRecordingSink *m_sink;
};

class CRecordingSink : public CBaseFilter {
public:
    // One entry per received sample; start and stop stay -1 unless GetTime fills them, and counter
    // is meaningful only when hasCounter is true.
    struct Sample {
        REFERENCE_TIME start = -1, stop = -1;
        LONG length = 0;
        DWORD counter = 0;
        bool hasCounter = false;
    };

    // Accepts video in the kit's formats unless told otherwise.
    explicit CRecordingSink(std::function<bool(const CMediaType &)> accept = nullptr)
        : CBaseFilter(TEXT("recording sink"), nullptr, &m_lock, CLSID_KitRecordingSink),
          m_pin(this, &m_lock, &m_hr), m_accept(std::move(accept))
    {
        // The event is manual-reset and starts unsignalled, so it stays set once signalled until
        // WaitForSamples resets it for a larger count.
        m_arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~CRecordingSink() override { CloseHandle(m_arrived); }

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CRecordingSinkPin *Pin() { return &m_pin; }

    // A given predicate fully replaces the default check; without one, any type FormatOf maps to a
    // kit format is accepted.
    bool Accepts(const CMediaType &mt)
    {
        if (m_accept)
            return m_accept(mt);
        FakeCamFormat f;
        return FormatOf(mt, &f);
    }

    // The kit format a video type describes.
    static bool FormatOf(const AM_MEDIA_TYPE &mt, FakeCamFormat *f)
    {
        // The size is checked before pbFormat is read, so a short format block is rejected rather
        // than read past its end.
        if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo ||
            mt.cbFormat < sizeof(VIDEOINFOHEADER))
            return false;
        const BITMAPINFOHEADER &b = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
        // Tries each kit subtype from RGB24 through YUY2 in turn and reports the first that
        // matches, with the header's width and height.
        for (LONG s = kFakeCamRGB24; s <= kFakeCamYUY2; ++s)
            if (mt.subtype == FakeCamSubtypeGuid(s)) {
                *f = {s, b.biWidth, b.biHeight};
                return true;
            }
        return false;
    }

    void Record(IMediaSample *s)
    {
        Sample r;
        s->GetTime(&r.start, &r.stop);
        r.length = s->GetActualDataLength();
        BYTE *p = nullptr;
        s->GetPointer(&p);
        // Time, length and pointer are read before the lock; the media type read, the counter
        // decode and both vector updates happen under it.
        CAutoLock lock(&m_dataLock);
        FakeCamFormat f;
        if (p && FormatOf(m_pin.CurrentMediaType(), &f))
            r.hasCounter = FakeCamReadCounter(f, p, r.length, &r.counter);
        // A null or empty buffer leaves the previous copy in place, so m_last is the newest
        // non-empty frame.
        if (p && r.length > 0)
            m_last.assign(p, p + r.length);
        m_samples.push_back(r);
        if (static_cast<LONG>(m_samples.size()) >= m_wanted)
            SetEvent(m_arrived);
    }
    void EndOfStreamSeen()
    {
        InterlockedIncrement(&m_eos);
        // Each end of stream raises its own EC_COMPLETE.
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }

    // Waits (bounded) until n samples arrived in all.
    bool WaitForSamples(LONG n, DWORD ms)
    {
        {
            CAutoLock lock(&m_dataLock);
            // n counts every sample since construction, not new ones. Setting m_wanted under the
            // lock means a Record that reaches n after the unlock still signals the event.
            m_wanted = n;
            if (static_cast<LONG>(m_samples.size()) >= n)
                return true;
            ResetEvent(m_arrived);
        }
        return WaitForSingleObject(m_arrived, ms) == WAIT_OBJECT_0;
    }
    std::vector<Sample> Samples()
    {
        CAutoLock lock(&m_dataLock);
        return m_samples;
    }
    std::vector<BYTE> LastBuffer()
    {
        CAutoLock lock(&m_dataLock);
        return m_last;
    }
    FakeCamFormat Format()
    {
        // The format stays all zero when the current type is not a kit video type.
        FakeCamFormat f{};
        FormatOf(m_pin.CurrentMediaType(), &f);
        return f;
    }
    LONG EndOfStreams() const { return m_eos; }

private:
    // Declared before m_pin, as is m_lock, so both exist when the pin's constructor receives them.
    HRESULT m_hr = S_OK;
    CCritSec m_lock;
    CCritSec m_dataLock;
    CRecordingSinkPin m_pin;
    std::function<bool(const CMediaType &)> m_accept;
    HANDLE m_arrived = nullptr;
    // Starts at LONG's maximum, so Record never signals before a wait sets a real count.
    LONG m_wanted = 0x7FFFFFFF;
    volatile LONG m_eos = 0;
    std::vector<Sample> m_samples;
    std::vector<BYTE> m_last;
};

inline CRecordingSinkPin::CRecordingSinkPin(CRecordingSink *sink, CCritSec *lock, HRESULT *phr)
    : CBaseInputPin(TEXT("recording sink pin"), sink, lock, phr, L"In"), m_sink(sink)
{
}

inline HRESULT CRecordingSinkPin::CheckMediaType(const CMediaType *mt)
{
    return m_sink->Accepts(*mt) ? S_OK : S_FALSE;
}

inline STDMETHODIMP CRecordingSinkPin::Receive(IMediaSample *s)
{
    HRESULT hr = CBaseInputPin::Receive(s);
    // A sample the base pin turns down, including an S_FALSE result, is not recorded.
    if (hr != S_OK)
        return hr;
    m_sink->Record(s);
    return S_OK;
}

inline STDMETHODIMP CRecordingSinkPin::EndOfStream()
{
    m_sink->EndOfStreamSeen();
    return S_OK;
}
