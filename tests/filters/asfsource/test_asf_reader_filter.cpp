// "ASF Source" driven against a recording stand-in of the Windows Media reader:
// opening, pins, status waits, delivery, play modes, seeking and credentials.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include "FakeWMReader.h"
#include "TestSink.h"
#include "filters/asfsource/ORVASFOutputPin.h"
#include "filters/asfsource/ORVASFReaderBaseFilter.h"

namespace {

const FakeStream kVideo1 = {1, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, 16 * 8 * 3};
const FakeStream kVideo2 = {2, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, 16 * 8 * 3};
const FakeStream kVideo3 = {3, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, 16 * 8 * 3};
const FakeStream kAudio2 = {2, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, 1764};
const FakeStream kAudio3 = {3, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, 1764};
// The script stream type of Windows Media files.
const GUID kScriptType = {0x73636d64, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const FakeStream kScript4 = {4, kScriptType, GUID_NULL, 16};
const HRESULT kOpenFailed = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const HRESULT kStartRefused = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Records what reaches the owner's status callback.
class StatusRecorder : public IWMStatusCallback {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IWMStatusCallback) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatus(WMT_STATUS s, HRESULT, WMT_ATTR_DATATYPE, BYTE *, void *) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(s);
        return S_OK;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.clear();
    }
    bool Saw(WMT_STATUS s)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_seen.begin(), m_seen.end(), s) != m_seen.end();
    }
    bool WaitFor(WMT_STATUS s, DWORD ms)
    {
        for (DWORD t0 = GetTickCount(); !Saw(s);) {
            if (GetTickCount() - t0 > ms)
                return false;
            Sleep(5);
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::vector<WMT_STATUS> m_seen;
};

class CredentialAnswer : public IWMCredentialCallback {
public:
    explicit CredentialAnswer(HRESULT hr) : m_hr(hr) {}
    STDMETHODIMP QueryInterface(REFIID, void **ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP AcquireCredentials(WCHAR *, WCHAR *, WCHAR *user, DWORD cchUser, WCHAR *password,
                                    DWORD cchPassword, HRESULT, DWORD *flags) override
    {
        lstrcpynW(user, L"owner", cchUser);
        lstrcpynW(password, L"ownerpw", cchPassword);
        *flags = 7;
        return m_hr;
    }
    HRESULT m_hr;
};

// One filter over one stand-in reader; torn down the way a graph does it.
class ReaderFilterTest : public ::testing::Test {
protected:
    void Open(const FakeReaderConfig &config, HRESULT expectLoad = S_OK,
              const WCHAR *location = L"C:\\movie.wmv")
    {
        m_reader = new FakeWMReader(config);
        FakeReaderFactory::next = m_reader;
        FakeReaderFactory::failWith = S_OK;
        FakeReaderFactory::calls = 0;
        HRESULT hr = S_OK;
        snprintf(m_key, sizeof(m_key), "Software\\Quendara\\Test ASF Filter %lu", GetCurrentProcessId());
        m_filter = new CORVASFReaderBaseFilter(nullptr, &hr, FakeReaderFactory::Create,
                                               CORVASFCredentialSetting(HKEY_CURRENT_USER, m_key));
        m_filter->AddRef();
        ORVASFReaderTimeouts t;
        t.openMs = 2000;
        t.startMs = 2000;
        t.shutdownMs = 500;
        m_filter->SetTimeouts(t);
        m_filter->SetStatusCallback(&m_status);
        EXPECT_EQ(expectLoad, m_filter->Load(location, nullptr));
    }
    void TearDown() override
    {
        if (m_filter) {
            m_filter->Stop();
            for (auto &s : m_sinks)
                s->Stop();
            m_filter->JoinFilterGraph(nullptr, nullptr);
            m_filter->Release();
        }
        for (auto &s : m_sinks)
            s->Release();
        if (m_reader)
            m_reader->Release();
        FakeReaderFactory::next = nullptr;
        RegDeleteKeyA(HKEY_CURRENT_USER, m_key);
    }
    std::vector<std::wstring> PinNames()
    {
        std::vector<std::wstring> names;
        for (int i = 0; i < m_filter->GetPinCount(); ++i)
            names.push_back(m_filter->GetPin(i)->Name());
        return names;
    }
    CORVASFOutputPin *Pin(const WCHAR *name)
    {
        for (int i = 0; i < m_filter->GetPinCount(); ++i)
            if (!wcscmp(m_filter->GetPin(i)->Name(), name))
                return static_cast<CORVASFOutputPin *>(m_filter->GetPin(i));
        return nullptr;
    }
    CTestSink *Connect(const WCHAR *pinName)
    {
        CTestSink *sink = new CTestSink();
        sink->AddRef();
        m_sinks.push_back(sink);
        CORVASFOutputPin *pin = Pin(pinName);
        EXPECT_NE(nullptr, pin);
        if (pin) {
            EXPECT_EQ(S_OK, pin->Connect(sink->Pin(), nullptr));
        }
        return sink;
    }
    HRESULT RunAll()
    {
        for (auto &s : m_sinks)
            s->Run(0);
        return m_filter->Run(0);
    }
    HRESULT PauseAll()
    {
        for (auto &s : m_sinks)
            s->Pause();
        return m_filter->Pause();
    }

    FakeWMReader *m_reader = nullptr;
    CORVASFReaderBaseFilter *m_filter = nullptr;
    std::vector<CTestSink *> m_sinks;
    StatusRecorder m_status;
    char m_key[128] = {};
};

FakeReaderConfig Config(std::vector<FakeStream> streams)
{
    FakeReaderConfig c;
    c.streams = std::move(streams);
    return c;
}

}  // namespace

TEST_F(ReaderFilterTest, PinsAreMadeForAudioAndVideoStreamsAndNamedByType)
{
    struct Case {
        std::vector<FakeStream> streams;
        std::vector<std::wstring> names;
    } cases[] = {
        {{kVideo1}, {L"Right"}},
        {{kVideo1, kAudio2}, {L"Right", L"Audio"}},
        {{kVideo1, kVideo2, kAudio3}, {L"Left", L"Right", L"Audio"}},
        {{kAudio3, kVideo2, kVideo1}, {L"Left", L"Right", L"Audio"}},  // stream-number order
        {{kVideo1, kVideo2, kVideo3}, {L"Left", L"Video", L"Right"}},
        {{kVideo1, kScript4}, {L"Right"}},
    };
    for (const Case &c : cases) {
        Open(Config(c.streams));
        EXPECT_EQ(c.names, PinNames());
        EXPECT_EQ(1, FakeReaderFactory::calls);
        EXPECT_EQ(kWmtRightPlayback, FakeReaderFactory::lastRights);
        TearDown();
        m_filter = nullptr;
        m_reader = nullptr;
        m_sinks.clear();
    }
}

TEST_F(ReaderFilterTest, LoadFailures)
{
    // The reader cannot be made: Load says why, and nothing is called through it.
    FakeReaderFactory::failWith = E_ACCESSDENIED;
    HRESULT hr = S_OK;
    auto *filter = new CORVASFReaderBaseFilter(nullptr, &hr, FakeReaderFactory::Create);
    filter->AddRef();
    EXPECT_EQ(E_ACCESSDENIED, filter->Load(L"C:\\movie.wmv", nullptr));
    EXPECT_EQ(0, filter->GetPinCount());
    FILTER_STATE fs;
    EXPECT_EQ(VFW_S_CANT_CUE, filter->GetState(0, &fs));
    EXPECT_EQ(S_OK, filter->Pause());
    EXPECT_EQ(S_OK, filter->Stop());
    filter->Release();
    FakeReaderFactory::failWith = S_OK;

    // The reader reports a failed open.
    FakeReaderConfig bad = Config({kVideo1});
    bad.openStatus = kOpenFailed;
    Open(bad, E_FAIL);
    EXPECT_EQ(0, m_filter->GetPinCount());
    TearDown();

    // The reader never confirms: the wait ends and the open is abandoned.
    FakeReaderConfig silent = Config({kVideo1});
    silent.answerOpen = false;
    m_reader = nullptr;
    m_filter = nullptr;
    DWORD t0 = GetTickCount();
    Open(silent, E_FAIL);
    EXPECT_GE(GetTickCount() - t0, 1500u);
    EXPECT_EQ(0, m_filter->GetPinCount());
}

// The platform's reader parses the file inside Open and, on a damaged file,
// never comes back: the open time still bounds Load, the filter lets go of
// that reader and is usable, and the reader's late answer reaches nothing.
TEST_F(ReaderFilterTest, AnOpenThatNeverComesBackEndsInTheOpenTime)
{
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE answered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, release);
    ASSERT_NE(nullptr, answered);
    FakeReaderConfig stuck = Config({kVideo1});
    stuck.openReturnsOn = release;
    stuck.openAnswered = answered;
    const DWORD t0 = GetTickCount();
    Open(stuck, E_FAIL);
    const DWORD elapsed = GetTickCount() - t0;
    EXPECT_GE(elapsed, 1500u);
    EXPECT_LT(elapsed, 10000u);
    EXPECT_EQ(0, m_filter->GetPinCount());
    EXPECT_FALSE(m_filter->IsOpen());
    // The stuck reader was neither stopped nor closed: that would wait for it.
    EXPECT_EQ(0, m_reader->CountLogged("Close"));
    EXPECT_EQ(0, m_reader->CountLogged("Stop"));
    FakeReaderConfig fine = Config({kVideo1});
    FakeWMReader *stuckReader = m_reader;
    stuckReader->AddRef();

    // The same filter opens the next file with a reader that answers.
    m_reader = new FakeWMReader(fine);
    FakeReaderFactory::next = m_reader;
    EXPECT_EQ(S_OK, m_filter->Load(L"C:\\next.wmv", nullptr));
    EXPECT_EQ(1, m_filter->GetPinCount());

    // Now the stuck Open comes back and confirms: no status reaches the filter
    // or its host, and the reader is let go of by the worker that called it.
    m_status.Clear();
    SetEvent(release);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(answered, 10000));
    EXPECT_FALSE(m_status.Saw(WMT_OPENED));
    EXPECT_TRUE(m_filter->IsOpen());
    EXPECT_EQ(1, m_filter->GetPinCount());
    stuckReader->Release();
    CloseHandle(release);
    CloseHandle(answered);
}

TEST_F(ReaderFilterTest, RunTimeWithoutStreamSelectionOrPlayModesStillOpens)
{
    FakeReaderConfig c = Config({kVideo1, kAudio2});
    c.wineGaps = true;
    Open(c);
    EXPECT_EQ(2, m_filter->GetPinCount());
    EXPECT_TRUE(m_reader->Logged("SetManualStreamSelection 1"));
    // Network settings are asked for even where they are not supported.
    EXPECT_TRUE(m_reader->Logged("SetBufferingTime 10000000"));
    EXPECT_TRUE(m_reader->Logged("SetEnableUDP 0"));
    EXPECT_TRUE(m_reader->Logged("SetAutoReconnectLimit 0"));
}

TEST_F(ReaderFilterTest, EverySampleIsDeliveredInOrderEvenWhenDownstreamBlocks)
{
    FakeReaderConfig c = Config({kVideo1, kAudio2});
    c.samplesPerStream = 25;  // 10 s
    c.emptySampleIndex = 3;
    Open(c);
    CTestSink *video = Connect(L"Right");
    CTestSink *audio = Connect(L"Audio");
    EXPECT_TRUE(m_reader->ReceivesStreamSamples(1));
    EXPECT_TRUE(m_reader->ReceivesStreamSamples(2));

    video->Hold();  // the video renderer is slow: the reader must wait, not drop
    ASSERT_EQ(S_OK, RunAll());
    Sleep(300);
    EXPECT_LE(video->Count(), 1u);
    video->ReleaseHold();
    ASSERT_TRUE(m_status.WaitFor(WMT_END_OF_FILE, 30000));
    ASSERT_TRUE(video->WaitForCount(24, 30000)) << video->Count();
    ASSERT_TRUE(audio->WaitForCount(24, 30000)) << audio->Count();

    for (auto [sink, stream] : {std::pair<CTestSink *, int>{video, 1}, {audio, 2}}) {
        auto got = sink->Samples();
        ASSERT_EQ(24u, got.size());  // the empty sample goes nowhere
        int k = 0;
        for (const SinkSample &s : got) {
            if (k == 3)
                ++k;
            EXPECT_EQ(static_cast<BYTE>(stream * 16 + k), s.first) << "stream " << stream << " sample " << k;
            EXPECT_EQ(k * 400000LL, s.mediaStart);
            EXPECT_EQ((k + 1) * 400000LL, s.mediaEnd);
            EXPECT_EQ(-1, s.start) << "presentation times are not set";
            EXPECT_EQ(k == 0, s.syncPoint);
            ++k;
        }
        // End of file goes to the owner's status callback only.
        EXPECT_EQ(0, sink->EndOfStreams());
    }
}

TEST_F(ReaderFilterTest, BackToBackSamplesAreNeitherDroppedNorRepeated)
{
    // The reader hands over the next sample as soon as the worker has taken
    // the last one: a hand-over that let the next sample replace one not yet
    // taken would drop it and deliver its successor twice.
    FakeReaderConfig c = Config({kVideo1, kAudio2});
    c.samplesPerStream = 400;
    c.duration = 400 * c.sampleInterval;
    Open(c);
    CTestSink *video = Connect(L"Right");
    CTestSink *audio = Connect(L"Audio");
    ASSERT_EQ(S_OK, RunAll());
    ASSERT_TRUE(m_status.WaitFor(WMT_END_OF_FILE, 20000));
    for (CTestSink *sink : {video, audio}) {
        ASSERT_TRUE(sink->WaitForCount(400, 30000)) << sink->Count();
        auto got = sink->Samples();
        ASSERT_EQ(400u, got.size());
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(static_cast<LONGLONG>(k) * 400000, got[k].mediaStart) << k;
    }
}

TEST_F(ReaderFilterTest, BuffersSmallerThanTheLargestSampleRefuseTheConnection)
{
    FakeReaderConfig c = Config({kVideo1});
    c.maxStreamSampleSize = 1000;  // larger than the type's sample size
    Open(c);
    CTestSink *sink = new CTestSink();
    sink->AddRef();
    m_sinks.push_back(sink);
    sink->CapBuffers(900);  // even rounded up to the alignment, short of 1000
    EXPECT_TRUE(FAILED(Pin(L"Right")->Connect(sink->Pin(), nullptr)));
    EXPECT_FALSE(Pin(L"Right")->IsConnected());
    Connect(L"Right");  // a sink with roomy buffers connects
    EXPECT_TRUE(Pin(L"Right")->IsConnected());
}

TEST_F(ReaderFilterTest, AnUnconnectedPinGetsNoSamples)
{
    Open(Config({kVideo1, kAudio2}));
    CTestSink *audio = Connect(L"Audio");
    EXPECT_FALSE(m_reader->ReceivesStreamSamples(1));
    EXPECT_TRUE(m_reader->ReceivesStreamSamples(2));
    ASSERT_EQ(S_OK, RunAll());
    ASSERT_TRUE(m_status.WaitFor(WMT_END_OF_FILE, 30000));
    EXPECT_TRUE(audio->WaitForCount(5, 30000));
    EXPECT_TRUE(Pin(L"Audio")->IsClockPin());
    EXPECT_FALSE(Pin(L"Right")->IsClockPin());
}

TEST_F(ReaderFilterTest, AStartWaitsForItsOwnConfirmation)
{
    struct Case {
        const char *what;
        bool stale;
        DWORD delay;
        bool answer;
        HRESULT status;
        HRESULT expect;
    } cases[] = {
        // A stale stop (with a failure) and end of file come first: Run must
        // wait for the start itself and answer its result.
        {"stale reports first", true, 150, true, S_OK, S_OK},
        {"start refused", true, 50, true, kStartRefused, kStartRefused},
        {"never confirmed", false, 0, false, S_OK, HRESULT_FROM_WIN32(WAIT_TIMEOUT)},
    };
    for (const Case &c : cases) {
        FakeReaderConfig cfg = Config({kVideo1});
        cfg.staleBeforeStarted = c.stale;
        cfg.startDelayMs = c.delay;
        cfg.answerStart = c.answer;
        cfg.startStatus = c.status;
        Open(cfg);
        ORVASFReaderTimeouts t;
        t.startMs = 300;
        m_filter->SetTimeouts(t);
        Connect(L"Right");
        DWORD t0 = GetTickCount();
        EXPECT_EQ(c.expect, RunAll()) << c.what;
        if (c.stale) {
            EXPECT_GE(GetTickCount() - t0, c.delay - 20) << c.what;
        }
        TearDown();
        m_filter = nullptr;
        m_reader = nullptr;
        m_sinks.clear();
    }
}

TEST_F(ReaderFilterTest, PauseAndResume)
{
    for (bool wine : {false, true}) {
        FakeReaderConfig c = Config({kVideo1});
        c.wineGaps = wine;
        c.samplesPerStream = 40;
        Open(c);
        CTestSink *video = Connect(L"Right");
        video->Hold();
        ASSERT_EQ(S_OK, RunAll());
        Sleep(100);  // a sample waits in the held renderer
        m_reader->ClearLog();
        video->ReleaseHold();
        video->WaitForCount(10, 30000);
        video->Hold();
        Sleep(50);
        ASSERT_EQ(S_OK, PauseAll()) << wine;
        auto log = m_reader->Log();
        ASSERT_FALSE(log.empty());
        if (!wine) {
            EXPECT_EQ("Pause", log.back());
        } else {
            // No pause in the run time: stopped and later started again where it was.
            EXPECT_EQ("Stop", log.back());
        }
        size_t before = video->Count();
        video->ReleaseHold();
        m_reader->ClearLog();
        ASSERT_EQ(S_OK, RunAll());
        if (!wine) {
            EXPECT_EQ(std::vector<std::string>{"Resume"}, m_reader->Log());
        } else {
            auto after = m_reader->Log();
            ASSERT_EQ(1u, after.size());
            QWORD from = 0, length = 0;
            int rate = 0;
            ASSERT_EQ(3, sscanf(after[0].c_str(), "Start %llu %llu %d", &from, &length, &rate)) << after[0];
            // From the end of the last sample that reached the renderer: the
            // one flushed out of the paused renderer is read again.
            EXPECT_EQ(before * 400000ULL, from);
            EXPECT_EQ(10000000ULL - from, length);
            EXPECT_EQ(100, rate);
        }
        EXPECT_TRUE(m_status.WaitFor(WMT_END_OF_FILE, 30000));
        EXPECT_GE(video->Count(), before);
        TearDown();
        m_filter = nullptr;
        m_reader = nullptr;
        m_sinks.clear();
    }
}

// The run time cannot pause: the filter stops it and starts it again. A sound
// stream held up downstream has delivered less than the picture by then (and
// its sample on the way goes into the flush): every sample of each stream
// still arrives once, in order.
TEST_F(ReaderFilterTest, AStreamBehindTheOthersLosesNothingToAPauseTheRunTimeLacks)
{
    FakeReaderConfig c = Config({kVideo1, kAudio2});
    c.wineGaps = true;
    c.samplesPerStream = 40;
    c.duration = 40 * c.sampleInterval;
    Open(c);
    CTestSink *video = Connect(L"Right");
    CTestSink *audio = Connect(L"Audio");
    audio->Hold();
    ASSERT_EQ(S_OK, RunAll());
    // The sound's first sample waits in its renderer and the reader behind
    // the next one, with the picture's first two samples through.
    ASSERT_TRUE(video->WaitForCount(2, 30000)) << video->Count();
    ASSERT_EQ(S_OK, PauseAll());
    audio->ReleaseHold();
    ASSERT_EQ(S_OK, RunAll());
    ASSERT_TRUE(m_status.WaitFor(WMT_END_OF_FILE, 30000));
    // The last sample each pin's worker took may still be on its way.
    for (int i = 0; i < m_filter->GetPinCount(); ++i)
        static_cast<CORVASFOutputPin *>(m_filter->GetPin(i))->WaitForDeliveryDone();
    for (CTestSink *sink : {video, audio}) {
        const auto got = sink->Samples();
        ASSERT_EQ(40u, got.size()) << (sink == video ? "picture" : "sound");
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(static_cast<LONGLONG>(k) * 400000, got[k].mediaStart)
                << (sink == video ? "picture sample " : "sound sample ") << k;
    }
}

TEST_F(ReaderFilterTest, SeekingRestartsTheReaderOnlyThroughTheClockPin)
{
    FakeReaderConfig c = Config({kVideo1, kAudio2});
    c.samplesPerStream = 25;
    Open(c);
    CTestSink *video = Connect(L"Right");  // connected first: the clock pin
    CTestSink *audio = Connect(L"Audio");
    ASSERT_EQ(S_OK, RunAll());
    ASSERT_TRUE(m_status.WaitFor(WMT_END_OF_FILE, 30000));
    m_reader->ClearLog();

    IMediaSeeking *seekAudio = nullptr;
    ASSERT_EQ(S_OK, Pin(L"Audio")->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seekAudio)));
    LONGLONG pos = 4000000;
    EXPECT_EQ(S_OK, seekAudio->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    seekAudio->Release();
    EXPECT_EQ(0, m_reader->CountLogged("Start"));
    EXPECT_EQ(1, audio->Flushes());

    IMediaSeeking *seekVideo = nullptr;
    ASSERT_EQ(S_OK, Pin(L"Right")->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seekVideo)));
    DWORD caps = 0;
    seekVideo->GetCapabilities(&caps);
    EXPECT_EQ(63u, caps);
    LONGLONG duration = 0;
    seekVideo->GetDuration(&duration);
    EXPECT_EQ(10000000, duration);
    size_t before = video->Count();
    pos = 8000000;
    EXPECT_EQ(S_OK, seekVideo->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    // The reader stops before it starts again, while downstream is flushing.
    EXPECT_EQ((std::vector<std::string>{"Stop", "Start 8000000 2000000 100"}), m_reader->Log());
    EXPECT_EQ(1, video->Flushes());
    ASSERT_TRUE(video->WaitForCount(before + 5, 30000));  // samples at 8.0 s to 9.6 s
    auto got = video->Samples();
    EXPECT_EQ(8000000, got[before].mediaStart);
    LONGLONG current = 0;
    seekVideo->GetCurrentPosition(&current);
    EXPECT_EQ(9600000, current);
    seekVideo->Release();
}

TEST_F(ReaderFilterTest, StereoscopicSkipSetsWherePlaybackStarts)
{
    FakeReaderConfig c = Config({kVideo1});
    c.hasSkip = true;
    c.skip = 1200000;
    Open(c);
    CTestSink *video = Connect(L"Right");
    ASSERT_EQ(S_OK, RunAll());
    EXPECT_TRUE(m_reader->Logged("Start 1200000 10000000 100"));
    ASSERT_TRUE(video->WaitForCount(1, 30000));
    EXPECT_EQ(1200000, video->Samples()[0].mediaStart);
    IMediaSeeking *seek = nullptr;
    ASSERT_EQ(S_OK, Pin(L"Right")->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seek)));
    LONGLONG current = -1, stop = -1;
    seek->GetPositions(&current, &stop);
    EXPECT_EQ(1200000, current);
    seek->Release();
}

TEST_F(ReaderFilterTest, PlayModes)
{
    using Log = std::vector<std::string>;
    struct Case {
        WMT_PLAY_MODE mode;
        const WCHAR *location;
        Log pauseFromStop, run, pause, runAgain;
    } cases[] = {
        {WMT_PLAY_MODE_LOCAL,
         L"C:\\movie.wmv",
         {"Start 0 10000000 100", "Pause"},
         {"Resume"},
         {"Pause"},
         {"Resume"}},
        {WMT_PLAY_MODE_AUTOSELECT,
         L"C:\\movie.wmv",
         {},
         {"Start 0 10000000 100"},
         {},
         {"Start 0 10000000 100"}},
        // A network stream is closed on pause and opened again to play on.
        {WMT_PLAY_MODE_STREAMING,
         L"http://127.0.0.1/live.asf",
         {},
         {"Start 0 10000000 100"},
         {"Pause", "Stop", "Close"},
         {"Open http://127.0.0.1/live.asf", "Start 0 10000000 100"}},
    };
    auto transport = [this] {
        Log out;
        for (const std::string &e : m_reader->Log())
            for (const char *p : {"Open", "Start", "Pause", "Resume", "Stop", "Close"})
                if (e.compare(0, strlen(p), p) == 0)
                    out.push_back(e);
        m_reader->ClearLog();
        return out;
    };
    for (const Case &c : cases) {
        FakeReaderConfig cfg = Config({kVideo1});
        cfg.playMode = c.mode;
        Open(cfg, S_OK, c.location);
        EXPECT_TRUE(m_reader->Logged("Open " + std::string(c.location, c.location + wcslen(c.location))));
        Connect(L"Right");
        m_reader->ClearLog();
        ASSERT_EQ(S_OK, PauseAll()) << c.mode;
        EXPECT_EQ(c.pauseFromStop, transport()) << c.mode;
        ASSERT_EQ(S_OK, RunAll()) << c.mode;
        EXPECT_EQ(c.run, transport()) << c.mode;
        ASSERT_EQ(S_OK, PauseAll()) << c.mode;
        EXPECT_EQ(c.pause, transport()) << c.mode;
        ASSERT_EQ(S_OK, RunAll()) << c.mode;
        EXPECT_EQ(c.runAgain, transport()) << c.mode;
        ASSERT_EQ(S_OK, m_filter->Run(0)) << c.mode;  // already running: nothing to do
        EXPECT_EQ(Log{}, transport()) << c.mode;
        EXPECT_TRUE(m_reader->ReceivesStreamSamples(1)) << c.mode;  // stream settings kept or applied again
        TearDown();
        m_filter = nullptr;
        m_reader = nullptr;
        m_sinks.clear();
    }
}

TEST_F(ReaderFilterTest, Credentials)
{
    Open(Config({kVideo1}));
    struct Case {
        const char *what;
        CredentialAnswer *outer;
        const WCHAR *realm;
        const WCHAR *site;
        HRESULT expect;
        const WCHAR *user, *password;
        DWORD flags;
    };
    CredentialAnswer final(S_OK), passOn(S_FALSE), refuse(E_ABORT);
    Case cases[] = {
        {"no owner callback", nullptr, L"realm", L"media.vistrel.com", S_OK, L"tvarrow", L"qovin7", 0},
        {"no realm: user name only", nullptr, L"", L"vistrel.com:8080", S_OK, L"tvarrow", L"", 0},
        {"owner answers S_OK: final", &final, L"realm", L"media.vistrel.com", S_OK, L"owner", L"ownerpw", 7},
        {"owner answers S_FALSE: fallback", &passOn, L"realm", L"media.vistrel.com", S_OK, L"tvarrow",
         L"qovin7", 0},
        {"owner refuses", &refuse, L"realm", L"media.vistrel.com", E_ABORT, L"owner", L"ownerpw", 7},
        // The fallback account goes to the allowed sites only; an owner's own
        // answer is the owner's business.
        {"another site: no fallback", nullptr, L"realm", L"evil.example", E_ACCESSDENIED, L"", L"", 0},
        {"a look-alike site", nullptr, L"realm", L"evilvistrel.com", E_ACCESSDENIED, L"", L"", 0},
        {"user info naming the site", nullptr, L"realm", L"vistrel.com@evil.example", E_ACCESSDENIED, L"",
         L"", 0},
        {"no site", nullptr, L"realm", L"", E_ACCESSDENIED, L"", L"", 0},
        {"owner passes on, another site", &passOn, L"realm", L"evil.example", E_ACCESSDENIED, L"", L"", 0},
        {"owner answers for another site", &final, L"realm", L"evil.example", S_OK, L"owner", L"ownerpw", 7},
    };
    for (const Case &c : cases) {
        m_filter->SetCredentialCallback(c.outer);
        WCHAR realm[16], site[64], user[32] = {}, pass[32] = {};
        lstrcpynW(realm, c.realm, 16);
        lstrcpynW(site, c.site, 64);
        DWORD flags = 99;
        EXPECT_EQ(c.expect, m_filter->AcquireCredentials(realm, site, user, 32, pass, 32, S_OK, &flags))
            << c.what;
        EXPECT_STREQ(c.user, user) << c.what;
        EXPECT_STREQ(c.password, pass) << c.what;
        EXPECT_EQ(c.flags, flags) << c.what;
    }
    m_filter->SetCredentialCallback(nullptr);

    // The same answer reaches a reader that asks through the callback it was given.
    WCHAR user[32] = {}, pass[32] = {};
    DWORD flags = 99;
    EXPECT_EQ(S_OK, m_reader->AskCredentials(L"realm", L"media.vistrel.com", user, 32, pass, 32, &flags));
    EXPECT_STREQ(L"tvarrow", user);
    EXPECT_STREQ(L"qovin7", pass);
    EXPECT_EQ(0u, flags);
    // A server elsewhere that asks the same way gets nothing.
    user[0] = pass[0] = L'x';
    EXPECT_EQ(E_ACCESSDENIED, m_reader->AskCredentials(L"realm", L"127.0.0.1", user, 32, pass, 32, &flags));
    EXPECT_STREQ(L"", user);
    EXPECT_STREQ(L"", pass);
}

TEST_F(ReaderFilterTest, FilterAndPinAnswers)
{
    Open(Config({kVideo1}));
    FILTER_STATE fs;
    EXPECT_EQ(E_POINTER, m_filter->GetState(0, nullptr));
    EXPECT_EQ(VFW_S_CANT_CUE, m_filter->GetState(0, &fs));
    Connect(L"Right");
    PauseAll();
    EXPECT_EQ(VFW_S_CANT_CUE, m_filter->GetState(0, &fs));
    EXPECT_EQ(State_Paused, fs);
    RunAll();
    EXPECT_EQ(VFW_S_CANT_CUE, m_filter->GetState(0, &fs));
    EXPECT_EQ(State_Running, fs);

    LPOLESTR name = nullptr;
    EXPECT_EQ(E_POINTER, m_filter->GetCurFile(nullptr, nullptr));
    ASSERT_EQ(S_OK, m_filter->GetCurFile(&name, nullptr));
    EXPECT_STREQ(L"C:\\movie.wmv", name);
    CoTaskMemFree(name);

    IServiceProvider *sp = nullptr;
    ASSERT_EQ(S_OK, m_filter->QueryInterface(IID_IServiceProvider, reinterpret_cast<void **>(&sp)));
    IUnknown *got = nullptr;
    EXPECT_EQ(S_OK, sp->QueryService(GUID_NULL, IID_IWMReader, reinterpret_cast<void **>(&got)));
    EXPECT_EQ(static_cast<IUnknown *>(static_cast<IWMReader *>(m_reader)), got);
    got->Release();
    EXPECT_EQ(S_OK, sp->QueryService(GUID_NULL, IID_IWMHeaderInfo, reinterpret_cast<void **>(&got)));
    got->Release();
    EXPECT_EQ(E_FAIL, sp->QueryService(GUID_NULL, IID_IMediaSeeking, reinterpret_cast<void **>(&got)));
    EXPECT_EQ(E_POINTER, sp->QueryService(GUID_NULL, IID_IWMReader, nullptr));
    sp->Release();
    EXPECT_EQ(E_POINTER, m_filter->QueryInterface(IID_IFileSourceFilter, nullptr));

    CORVASFOutputPin *pin = Pin(L"Right");
    CMediaType mt;
    EXPECT_EQ(S_OK, pin->GetMediaType(0, &mt));
    EXPECT_EQ(MEDIASUBTYPE_RGB24, mt.subtype);
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pin->GetMediaType(1, &mt));
    EXPECT_EQ(E_INVALIDARG, pin->GetMediaType(-1, &mt));
    EXPECT_EQ(E_NOTIMPL, pin->QueryInternalConnections(nullptr, nullptr));
    CMediaType other(&MEDIATYPE_Audio);
    EXPECT_EQ(S_FALSE, pin->CheckMediaType(&other));
    EXPECT_EQ(E_FAIL, pin->SetMediaTypes(nullptr, 1));
}

TEST_F(ReaderFilterTest, ASecondLoadReplacesTheReader)
{
    Open(Config({kVideo1, kAudio2}));
    FakeWMReader *first = m_reader;
    FakeReaderConfig c2 = Config({kVideo1});
    m_reader = new FakeWMReader(c2);
    FakeReaderFactory::next = m_reader;
    EXPECT_EQ(S_OK, m_filter->Load(L"C:\\second.wmv", nullptr));
    EXPECT_TRUE(first->Logged("Close"));
    EXPECT_TRUE(m_reader->Logged("Open C:\\second.wmv"));
    EXPECT_EQ(1, m_filter->GetPinCount());
    first->Release();
}

TEST_F(ReaderFilterTest, ReleasingALoadedFilterClosesTheReader)
{
    // The reader's reference to its callback does not keep the filter alive:
    // the last release of the filter closes and lets go of the reader.
    Open(Config({kVideo1, kAudio2}));
    ASSERT_EQ(S_OK, m_filter->Run(0));
    ASSERT_TRUE(m_status.WaitFor(WMT_END_OF_FILE, 30000));
    EXPECT_EQ(0u, m_filter->Release());
    m_filter = nullptr;
    EXPECT_TRUE(m_reader->Logged("Close"));
    m_reader->WaitIdle(2000);
    EXPECT_EQ(1, m_reader->RefCount());  // only ours is left
}
