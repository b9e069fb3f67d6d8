// The project's AVI multiplexer: the writer's RIFF forms, OpenDML indexes,
// legacy index and INFO list read back over memory with small forms and
// indexes; then the filter in a real graph with a video and a sound source
// and the file writer, every frame found in the file through its indexes,
// and a failing file reported to the graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../filters/transform/PatternSource.h"
#include "AviFileParser.h"
#include "KilledRecorder.h"
#include "FilterPins.h"
#include "PlayedToSinks.h"
#include "platform/avimux/JovAviMux.h"
#include "platform/dshowbase/streams.h"
#include "platform/filewriter/JovFileWriter.h"
#include "platform/propbag/MediaPropertyBag.h"

namespace {

struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

// The file in memory; writes past failAt fail as a full disk does.
class MemorySink : public IAviByteSink {
public:
    HRESULT WriteAt(ULONGLONG offset, const void *data, ULONG size) override
    {
        if (offset + size > failAt)
            return STG_E_MEDIUMFULL;
        if (bytes.size() < offset + size)
            bytes.resize(static_cast<size_t>(offset + size));
        memcpy(bytes.data() + offset, data, size);
        return S_OK;
    }
    std::vector<BYTE> bytes;
    ULONGLONG failAt = ~0ull;
};

constexpr LONG kWidth = 8, kHeight = 4;

BITMAPINFOHEADER VideoFormat()
{
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = kWidth;
    bih.biHeight = kHeight;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = kWidth * kHeight * 3;
    return bih;
}

WAVEFORMATEX SoundFormat()
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 1;
    wfx.nSamplesPerSec = 8000;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 2;
    wfx.nAvgBytesPerSec = 16000;
    return wfx;
}

// Chunk n of a stream: its own size and bytes, so that each one is known again.
std::vector<BYTE> Payload(int stream, int n)
{
    const size_t size = stream == 0 ? 96 + static_cast<size_t>(n % 3) : 40 + 2 * static_cast<size_t>(n % 5);
    std::vector<BYTE> b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<BYTE>(stream * 101 + n * 7 + i);
    return b;
}

std::vector<BYTE> At(const std::vector<BYTE> &file, const ParsedAvi::Chunk &c)
{
    return std::vector<BYTE>(file.begin() + static_cast<long>(c.dataAt),
                             file.begin() + static_cast<long>(c.dataAt + c.size));
}

const CAviFileWriter::InfoValues kInfo = {{"SPLT", "{0F5D6A34-2B1C-4E5A-9F11-3D2A6B7C8E90}"},
                                          {"ISFT", "jov"}};

// Writes frames video frames, one sound chunk after each (odd-sized video
// frames among them), every third video frame no key frame.
HRESULT WriteClip(CAviFileWriter &w, MemorySink &sink, int frames, bool sound = true)
{
    // A format block with room for a palette, as VIDEOINFO has: only the
    // header goes into the file.
    struct {
        BITMAPINFOHEADER bih;
        RGBQUAD palette[256];
    } block = {VideoFormat(), {}};
    const WAVEFORMATEX wfx = SoundFormat();
    EXPECT_EQ(S_OK, w.SetVideo(&block.bih, sizeof block, 400000));
    if (sound) {
        EXPECT_EQ(S_OK, w.SetAudio(&wfx, sizeof wfx));
    }
    EXPECT_EQ(S_OK, w.SetInfo(kInfo));
    HRESULT hr = w.Begin(&sink);
    for (int n = 0; SUCCEEDED(hr) && n < frames; ++n) {
        const std::vector<BYTE> v = Payload(0, n);
        hr = w.WriteChunk(CAviFileWriter::kVideo, v.data(), static_cast<ULONG>(v.size()), n % 3 == 0);
        if (SUCCEEDED(hr) && sound) {
            const std::vector<BYTE> a = Payload(1, n);
            hr = w.WriteChunk(CAviFileWriter::kAudio, a.data(), static_cast<ULONG>(a.size()), true);
        }
    }
    const HRESULT finish = w.Finish();
    return FAILED(hr) ? hr : finish;
}

// Every chunk of each stream is found through the OpenDML indexes in order,
// with its bytes and key flag.
void ExpectEveryChunkIndexed(const std::vector<BYTE> &file, const ParsedAvi &p, int videoFrames,
                             int soundChunks)
{
    ASSERT_EQ(soundChunks ? 2u : 1u, p.streams.size());
    ASSERT_EQ(static_cast<size_t>(videoFrames), p.streams[0].indexed.size());
    for (int n = 0; n < videoFrames; ++n) {
        EXPECT_EQ(Payload(0, n), At(file, p.streams[0].indexed[n])) << "frame " << n;
        EXPECT_EQ(n % 3 == 0, p.streams[0].keys[n]) << "frame " << n;
    }
    EXPECT_EQ(static_cast<ULONGLONG>(videoFrames), p.streams[0].indexedDuration);
    EXPECT_EQ(static_cast<DWORD>(videoFrames), p.streams[0].length);
    EXPECT_EQ(static_cast<DWORD>(videoFrames), p.dmlhFrames);
    if (!soundChunks)
        return;
    ASSERT_EQ(static_cast<size_t>(soundChunks), p.streams[1].indexed.size());
    ULONGLONG blocks = 0;
    for (int n = 0; n < soundChunks; ++n) {
        EXPECT_EQ(Payload(1, n), At(file, p.streams[1].indexed[n])) << "sound chunk " << n;
        blocks += Payload(1, n).size() / 2;
    }
    EXPECT_EQ(blocks, p.streams[1].indexedDuration);
    EXPECT_EQ(blocks, p.streams[1].length);
}

TEST(AviFileWriter, AShortClipIsOneFormWithItsInfoBeforeTheMoviesAndBothIndexes)
{
    CAviFileWriter w;
    MemorySink sink;
    ASSERT_EQ(S_OK, WriteClip(w, sink, 10));
    const ParsedAvi p = ParseAvi(sink.bytes);
    ASSERT_TRUE(p.Ok()) << p.error;
    EXPECT_EQ(std::vector<std::string>{"AVI "}, p.forms);
    // The INFO list right after the header list, where readers look for it.
    const std::vector<std::string> top = {"LIST hdrl", "LIST INFO", "LIST movi", "idx1"};
    EXPECT_EQ(top, p.firstFormTop);
    EXPECT_EQ(kInfo[0].second, p.info.at("SPLT"));
    EXPECT_EQ("jov", p.info.at("ISFT"));
    EXPECT_EQ(2u, p.avihStreams);
    EXPECT_EQ(10u, p.avihFrames);
    ASSERT_EQ(2u, p.streams.size());
    EXPECT_EQ("vids", p.streams[0].type);
    EXPECT_EQ("auds", p.streams[1].type);
    EXPECT_EQ(sizeof(BITMAPINFOHEADER), p.streams[0].formatBytes);
    EXPECT_EQ(sizeof(WAVEFORMATEX), p.streams[1].formatBytes);
    // 400,000 units a frame: 25 frames a second; the sound in 2-byte blocks.
    EXPECT_EQ(1u, p.streams[0].scale);
    EXPECT_EQ(25u, p.streams[0].rate);
    EXPECT_EQ(2u, p.streams[1].scale);
    EXPECT_EQ(16000u, p.streams[1].rate);
    ExpectEveryChunkIndexed(sink.bytes, p, 10, 10);

    // Chunks stand in the order they came; idx1 lists each with its flags.
    ASSERT_EQ(1u, p.movi.size());
    // 20 chunks and one standard index per stream; the index copies of the
    // checkpoint that followed the first chunk of each stream are JUNK once
    // the last indexes replaced them.
    ASSERT_EQ(24u, p.movi[0].size());
    EXPECT_EQ("00db", p.movi[0][0].id);
    EXPECT_EQ("01wb", p.movi[0][1].id);
    EXPECT_EQ("JUNK", p.movi[0][2].id);
    EXPECT_EQ("JUNK", p.movi[0][3].id);
    ASSERT_EQ(20u, p.idx1.size());
    for (int n = 0; n < 10; ++n) {
        EXPECT_EQ(Payload(0, n), At(sink.bytes, p.idx1[2 * n]));
        EXPECT_EQ(n % 3 == 0, p.idx1Keys[2 * n]);
        EXPECT_EQ(Payload(1, n), At(sink.bytes, p.idx1[2 * n + 1]));
        EXPECT_TRUE(p.idx1Keys[2 * n + 1]);
    }
    EXPECT_EQ(1, p.streams[0].indexChunks);
}

struct LimitCase {
    const char *name;
    ULONGLONG riffBytes;
    ULONG entriesPerIndexChunk;
    ULONG superIndexEntries;
    int frames;
    bool sound;
};

// Every form holds the header's room for the super indexes at least.
const LimitCase kLimits[] = {
    {"forms of 16 KiB", 16384, 16384, 256, 300, true},
    {"three entries an index chunk", 1ull << 30, 3, 256, 40, true},
    {"small forms and small index chunks", 4096, 4, 64, 150, true},
    {"video only in small forms", 3000, 16384, 64, 150, false},
};

TEST(AviFileWriter, PastTheFormLimitAvixFormsFollowAndEveryChunkStaysIndexed)
{
    for (const LimitCase &c : kLimits) {
        SCOPED_TRACE(c.name);
        AviWriterLimits limits;
        limits.riffBytes = c.riffBytes;
        limits.entriesPerIndexChunk = c.entriesPerIndexChunk;
        limits.superIndexEntries = c.superIndexEntries;
        CAviFileWriter w(limits);
        MemorySink sink;
        ASSERT_EQ(S_OK, WriteClip(w, sink, c.frames, c.sound));
        const ParsedAvi p = ParseAvi(sink.bytes);
        ASSERT_TRUE(p.Ok()) << p.error;
        ExpectEveryChunkIndexed(sink.bytes, p, c.frames, c.sound ? c.frames : 0);
        // The first form holds the header; all that follow are AVIX.
        EXPECT_EQ("AVI ", p.forms[0]);
        for (size_t f = 1; f < p.forms.size(); ++f)
            EXPECT_EQ("AVIX", p.forms[f]);
        if (c.riffBytes < sink.bytes.size()) {
            EXPECT_GT(p.forms.size(), 1u);
        }
        // No form past the limit.
        for (ULONGLONG bytes : p.formBytes)
            EXPECT_LE(bytes, c.riffBytes);
        // idx1 covers the first form exactly; the main header counts its frames.
        size_t firstFormChunks = 0, firstFormFrames = 0;
        for (const ParsedAvi::Chunk &ch : p.movi[0]) {
            // (Index copies of checkpoints that a later one replaced are JUNK.)
            if (ch.id.compare(0, 2, "ix") != 0 && ch.id != "JUNK")
                ++firstFormChunks;
            if (ch.id == "00db")
                ++firstFormFrames;
        }
        EXPECT_EQ(firstFormChunks, p.idx1.size());
        EXPECT_EQ(firstFormFrames, p.avihFrames);
        // Standard indexes hold at most their entries, one form at least.
        const size_t perChunk = c.entriesPerIndexChunk;
        EXPECT_GE(static_cast<size_t>(p.streams[0].indexChunks), p.forms.size());
        EXPECT_GE(static_cast<size_t>(p.streams[0].indexChunks) * perChunk, static_cast<size_t>(c.frames));
    }
}

// Every write the writer makes, in order: the file as it stood after any one
// of them is what a process killed then leaves.
class WriteLog : public IAviByteSink {
public:
    HRESULT WriteAt(ULONGLONG offset, const void *data, ULONG size) override
    {
        const BYTE *b = static_cast<const BYTE *>(data);
        writes.push_back({offset, std::vector<BYTE>(b, b + size)});
        return S_OK;
    }
    HRESULT Flush() override
    {
        ++flushes;
        return S_OK;
    }
    // Applies write n to a file that holds the writes before it.
    void Apply(size_t n, std::vector<BYTE> &file) const
    {
        const Write &w = writes[n];
        if (file.size() < w.at + w.bytes.size())
            file.resize(static_cast<size_t>(w.at + w.bytes.size()));
        std::copy(w.bytes.begin(), w.bytes.end(), file.begin() + static_cast<long>(w.at));
    }
    struct Write {
        ULONGLONG at;
        std::vector<BYTE> bytes;
    };
    std::vector<Write> writes;
    int flushes = 0;
};

TEST(AviFileWriter, AFileCutAtAnyWriteReadsAtItsRateWithAllButItsLastCheckpointsMedia)
{
    struct Case {
        const char *name;
        ULONGLONG riffBytes;
        int frames;
    };
    // Small forms: checkpoints and new forms; one large form: more
    // checkpoints than a standard index takes copies, so it is closed.
    const Case cases[] = {{"forms of 8 KiB", 8192, 150}, {"one form", 1ull << 30, 420}};
    constexpr LONGLONG kFrameTime = 400000, kCheckpoint = 2000000;  // 25 a second, 5 frames
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AviWriterLimits limits;
        limits.riffBytes = c.riffBytes;
        limits.superIndexEntries = 64;
        limits.checkpointTime = kCheckpoint;
        CAviFileWriter w(limits);
        WriteLog log;
        const BITMAPINFOHEADER bih = VideoFormat();
        const WAVEFORMATEX wfx = SoundFormat();
        ASSERT_EQ(S_OK, w.SetVideo(&bih, sizeof bih, kFrameTime));
        ASSERT_EQ(S_OK, w.SetAudio(&wfx, sizeof wfx));
        ASSERT_EQ(S_OK, w.Begin(&log));
        // The writes before frame n began, and after which it and its sound
        // chunk were whole.
        std::vector<size_t> startAt, doneAt;
        for (int n = 0; n < c.frames; ++n) {
            const std::vector<BYTE> v = Payload(0, n), a = Payload(1, n);
            startAt.push_back(log.writes.size());
            ASSERT_EQ(S_OK, w.WriteChunk(CAviFileWriter::kVideo, v.data(), static_cast<ULONG>(v.size()),
                                         n % 3 == 0));
            ASSERT_EQ(S_OK,
                      w.WriteChunk(CAviFileWriter::kAudio, a.data(), static_cast<ULONG>(a.size()), true));
            doneAt.push_back(log.writes.size());
        }
        EXPECT_GE(w.Checkpoints(), c.frames / 5 - 1);
        EXPECT_EQ(w.Checkpoints(), log.flushes);
        ASSERT_EQ(S_OK, w.Finish());

        std::vector<BYTE> file;
        size_t whole = 0, begun = 0;  // frames whole in the file, frames begun
        for (size_t k = 0; k < log.writes.size(); ++k) {
            log.Apply(k, file);
            while (whole < doneAt.size() && doneAt[whole] <= k + 1)
                ++whole;
            while (begun < startAt.size() && startAt[begun] < k + 1)
                ++begun;
            const ParsedAvi p = ParseAvi(file, true);
            std::string fault = p.error;
            if (fault.empty() && p.streams.size() != 2)
                fault = "streams";
            // The header a reader needs is there from the first write.
            else if (fault.empty() && (p.streams[0].scale != 1 || p.streams[0].rate != 25 ||
                                       p.streams[1].scale != 2 || p.streams[1].rate != 16000))
                fault = "rates";
            const size_t frames = fault.empty() ? p.streams[0].indexed.size() : 0;
            if (fault.empty() &&
                (p.streams[0].length != frames || p.streams[1].length != p.streams[1].indexedDuration))
                fault = "the header's counts are not the indexes'";
            // All but the frames since the last checkpoint (and the one being written).
            if (fault.empty() && (frames > begun || (frames < whole && (whole - frames) * kFrameTime >
                                                                           kCheckpoint + kFrameTime)))
                fault = std::to_string(frames) + " frames indexed of " + std::to_string(whole);
            for (size_t n = 0; fault.empty() && n < frames; ++n)
                if (At(file, p.streams[0].indexed[n]) != Payload(0, static_cast<int>(n)) ||
                    p.streams[0].keys[n] != (n % 3 == 0))
                    fault = "frame " + std::to_string(n);
            for (size_t n = 0; fault.empty() && n < p.streams[1].indexed.size(); ++n)
                if (At(file, p.streams[1].indexed[n]) != Payload(1, static_cast<int>(n)))
                    fault = "sound chunk " + std::to_string(n);
            if (!fault.empty()) {
                ADD_FAILURE() << "cut after write " << k + 1 << " of " << log.writes.size() << ": " << fault;
                break;
            }
        }
        const ParsedAvi p = ParseAvi(file);
        ASSERT_TRUE(p.Ok()) << p.error;
        ExpectEveryChunkIndexed(file, p, c.frames, c.frames);
        if (c.riffBytes > file.size()) {
            // More checkpoints than copies of one index: it was closed, a new one began.
            EXPECT_GT(p.streams[0].indexChunks, 1);
        }
    }
}

TEST(AviFileWriter, AFullSuperIndexEndsTheFileWithEveryChunkItTook)
{
    AviWriterLimits limits;
    limits.entriesPerIndexChunk = 2;
    limits.superIndexEntries = 3;
    CAviFileWriter w(limits);
    MemorySink sink;
    // Six frames fit in three index chunks of two; the seventh does not.
    EXPECT_EQ(CAviFileWriter::kFileFull, WriteClip(w, sink, 10, false));
    const ParsedAvi p = ParseAvi(sink.bytes);
    ASSERT_TRUE(p.Ok()) << p.error;
    ExpectEveryChunkIndexed(sink.bytes, p, 6, 0);
    EXPECT_EQ(3, p.streams[0].indexChunks);
}

TEST(AviFileWriter, AFailedWriteFailsEveryLaterChunkAndIsTheAnswerOfFinish)
{
    CAviFileWriter w;
    MemorySink sink;
    const BITMAPINFOHEADER bih = VideoFormat();
    ASSERT_EQ(S_OK, w.SetVideo(&bih, sizeof bih, 0));
    ASSERT_EQ(S_OK, w.Begin(&sink));
    const std::vector<BYTE> v = Payload(0, 1);
    ASSERT_EQ(S_OK, w.WriteChunk(CAviFileWriter::kVideo, v.data(), static_cast<ULONG>(v.size()), true));
    sink.failAt = sink.bytes.size() + 50;
    EXPECT_EQ(STG_E_MEDIUMFULL,
              w.WriteChunk(CAviFileWriter::kVideo, v.data(), static_cast<ULONG>(v.size()), true));
    // The disk has room again: the file stays failed, its end still goes out.
    sink.failAt = ~0ull;
    EXPECT_EQ(STG_E_MEDIUMFULL,
              w.WriteChunk(CAviFileWriter::kVideo, v.data(), static_cast<ULONG>(v.size()), true));
    EXPECT_EQ(STG_E_MEDIUMFULL, w.Finish());
    const ParsedAvi p = ParseAvi(sink.bytes);
    ASSERT_TRUE(p.Ok()) << p.error;
    ASSERT_EQ(1u, p.streams[0].indexed.size());
    // Without a frame time the stream runs at 30 frames a second.
    EXPECT_EQ(1u, p.streams[0].scale);
    EXPECT_EQ(30u, p.streams[0].rate);
}

TEST(AviFileWriter, InfoValuesAreFourCharacterNamesWithTextsOfBoundedLength)
{
    struct Case {
        CAviFileWriter::InfoValues values;
        bool ok;
    };
    const Case cases[] = {
        {{{"SPLT", "{x}"}}, true},
        {{}, true},
        {{{"SPL", "x"}}, false},
        {{{"SPLTX", "x"}}, false},
        {{{"SP\tT", "x"}}, false},
        {{{"SPLT", std::string(CAviFileWriter::kMaxInfoText, 'a')}}, true},
        {{{"SPLT", std::string(CAviFileWriter::kMaxInfoText + 1, 'a')}}, false},
        {CAviFileWriter::InfoValues(80, {"ICMT", std::string(1000, 'c')}), false},  // the list too long
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.ok ? S_OK : E_INVALIDARG, CAviFileWriter::CheckInfo(c.values));
        CAviFileWriter w;
        EXPECT_EQ(c.ok ? S_OK : E_INVALIDARG, w.SetInfo(c.values));
    }
}

// ---- the filter in a graph

// A sound source: count buffers of 16-bit mono PCM, each holding its number.
class CToneSource : public CSource {
public:
    class Stream : public CSourceStream {
    public:
        Stream(HRESULT *phr, CSource *filter, int count)
            : CSourceStream("tone", phr, filter, L"Out"), m_count(count)
        {
        }
        HRESULT GetMediaType(CMediaType *mt) override
        {
            const WAVEFORMATEX wfx = SoundFormat();
            mt->SetType(&MEDIATYPE_Audio);
            mt->SetSubtype(&MEDIASUBTYPE_PCM);
            mt->SetFormatType(&FORMAT_WaveFormatEx);
            return mt->SetFormat(reinterpret_cast<const BYTE *>(&wfx), sizeof wfx) ? S_OK : E_OUTOFMEMORY;
        }
        HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override
        {
            request->cBuffers = 2;
            request->cbBuffer = kBytes;
            request->cbAlign = 1;
            ALLOCATOR_PROPERTIES actual{};
            return allocator->SetProperties(request, &actual);
        }
        HRESULT FillBuffer(IMediaSample *sample) override
        {
            if (m_next >= m_count)
                return S_FALSE;
            BYTE *p = nullptr;
            sample->GetPointer(&p);
            memset(p, m_next, kBytes);
            REFERENCE_TIME start = m_next * 1000000LL, stop = start + 1000000;
            sample->SetTime(&start, &stop);
            sample->SetActualDataLength(kBytes);
            ++m_next;
            return S_OK;
        }
        static constexpr long kBytes = 1600;  // 100 ms

    private:
        int m_count;
        int m_next = 0;
    };
    explicit CToneSource(int count) : CSource("tone source", nullptr, GUID_NULL)
    {
        HRESULT hr = S_OK;
        new Stream(&hr, this, count);
    }
};

std::vector<BYTE> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A graph of a pattern source, a tone source, the mux and a downstream filter.
class MuxGraph {
public:
    MuxGraph(const AviWriterLimits &limits, int frames, int toneBuffers, IBaseFilter *sink)
    {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void **>(&graph));
        HRESULT hr = S_OK;
        mux = new CJovAviMux(nullptr, &hr, limits);
        mux->NonDelegatingAddRef();
        video = new CPatternSource(kWidth, kHeight, 24, frames, [](LONG x, LONG y, int n) {
            return static_cast<DWORD>(n * 0x010203 + x + y);
        });
        video->NonDelegatingAddRef();
        tone = new CToneSource(toneBuffers);
        tone->NonDelegatingAddRef();
        graph->AddFilter(video, L"video");
        graph->AddFilter(tone, L"tone");
        graph->AddFilter(mux, L"AVI Multiplexer");
        graph->AddFilter(sink, L"File Writer");
        sink->AddRef();
        writer = sink;
    }
    ~MuxGraph()
    {
        if (control)
            control->Stop();
        if (control)
            control->Release();
        if (events)
            events->Release();
        if (graph)
            graph->Release();
        video->NonDelegatingRelease();
        tone->NonDelegatingRelease();
        mux->NonDelegatingRelease();
        writer->Release();
    }
    HRESULT Connect()
    {
        IPin *v = PinAt(video, 0), *t = PinAt(tone, 0), *out = PinAt(writer, 0);
        HRESULT hr = graph->ConnectDirect(v, mux->GetPin(0), nullptr);
        if (SUCCEEDED(hr))
            hr = graph->ConnectDirect(t, mux->GetPin(1), nullptr);
        if (SUCCEEDED(hr))
            hr = graph->ConnectDirect(mux->GetPin(2), out, nullptr);
        v->Release();
        t->Release();
        out->Release();
        return hr;
    }
    HRESULT Run()
    {
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&events));
        // As fast as the sources go: no clock.
        IMediaFilter *mf = nullptr;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&mf));
        mf->SetSyncSource(nullptr);
        mf->Release();
        return control->Run();
    }
    // The first event among the codes, within the time.
    long WaitFor(std::initializer_list<long> codes, DWORD ms, LONG_PTR *param1 = nullptr)
    {
        const DWORD start = GetTickCount();
        HANDLE h = nullptr;
        events->GetEventHandle(reinterpret_cast<OAEVENT *>(&h));
        while (GetTickCount() - start < ms) {
            if (WaitForSingleObject(h, ms - (GetTickCount() - start)) != WAIT_OBJECT_0)
                break;
            long code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                events->FreeEventParams(code, p1, p2);
                for (long c : codes)
                    if (c == code) {
                        if (param1)
                            *param1 = p1;
                        return code;
                    }
            }
        }
        return 0;
    }

    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;
    IMediaEventEx *events = nullptr;
    CJovAviMux *mux = nullptr;
    CPatternSource *video = nullptr;
    CToneSource *tone = nullptr;
    IBaseFilter *writer = nullptr;
};

TEST(JovAviMux, InAGraphEveryFrameAndSoundBufferReachesTheFileAndTheWriterCompletes)
{
    Com com;
    const std::string path = "graph.avi";
    DeleteFileA(path.c_str());
    IBaseFilter *writer = nullptr;
    ASSERT_EQ(S_OK, CreateFileWriter(&writer));
    IFileSinkFilter *sinkName = nullptr;
    ASSERT_EQ(S_OK, writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&sinkName)));
    ASSERT_EQ(S_OK, sinkName->SetFileName(L"graph.avi", nullptr));
    sinkName->Release();
    AviWriterLimits limits;
    limits.riffBytes = 2048;  // several forms out of a short clip
    constexpr int kFrames = 45, kTone = 12;
    {
        MuxGraph g(limits, kFrames, kTone, writer);
        // The values of a media property bag go into the INFO list.
        IMediaPropertyBag *bag = nullptr;
        ASSERT_EQ(S_OK, CreateMediaPropertyBag(&bag));
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(L"{12345678-1234-1234-1234-123456789ABC}");
        ASSERT_EQ(S_OK, bag->Write(L"INFO/SPLT", &v));
        VariantClear(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = 7;
        ASSERT_EQ(S_OK, bag->Write(L"other", &v));  // not an INFO value: left out
        IPersistMediaPropertyBag *persist = nullptr;
        ASSERT_EQ(S_OK,
                  g.mux->QueryInterface(IID_IPersistMediaPropertyBag, reinterpret_cast<void **>(&persist)));
        EXPECT_EQ(S_OK, persist->InitNew());
        EXPECT_EQ(S_OK, persist->Load(bag, nullptr));
        bag->Release();
        // Saved back, the bag holds what the mux will write.
        IMediaPropertyBag *out = nullptr;
        ASSERT_EQ(S_OK, CreateMediaPropertyBag(&out));
        EXPECT_EQ(S_OK, persist->Save(out, TRUE, TRUE));
        VariantInit(&v);
        EXPECT_EQ(S_OK, out->Read(L"INFO/SPLT", &v, nullptr));
        VariantClear(&v);
        out->Release();
        persist->Release();

        ASSERT_EQ(S_OK, g.Connect());
        IAMFilterMiscFlags *flags = nullptr;
        ASSERT_EQ(S_OK, g.mux->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void **>(&flags)));
        EXPECT_EQ(0u, flags->GetMiscFlags());  // the writer is the renderer
        flags->Release();
        ASSERT_HRESULT_SUCCEEDED(g.Run());
        // Both inputs ended: the mux closes the file, the writer completes.
        EXPECT_EQ(EC_COMPLETE, g.WaitFor({EC_COMPLETE, EC_ERRORABORT}, 20000));
        LONGLONG written = 0;
        IMediaSeeking *seeking = nullptr;
        ASSERT_EQ(S_OK, g.mux->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking)));
        EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&written));
        EXPECT_EQ(kFrames * 400000LL, written);
        seeking->Release();
        g.control->Stop();
    }
    const std::vector<BYTE> file = ReadFile(path);
    const ParsedAvi p = ParseAvi(file);
    ASSERT_TRUE(p.Ok()) << p.error;
    EXPECT_GT(p.forms.size(), 2u);
    EXPECT_EQ("{12345678-1234-1234-1234-123456789ABC}", p.info.at("SPLT"));
    EXPECT_EQ(1u, p.info.size());
    ASSERT_EQ(2u, p.streams.size());
    ASSERT_EQ(static_cast<size_t>(kFrames), p.streams[0].indexed.size());
    const size_t frameBytes = kWidth * kHeight * 3;
    for (int n = 0; n < kFrames; ++n) {
        ASSERT_EQ(frameBytes, p.streams[0].indexed[n].size);
        // The pattern's top-left pixel (bottom-up: in the last row) in BGR order.
        const BYTE *px = file.data() + p.streams[0].indexed[n].dataAt + frameBytes - kWidth * 3;
        const DWORD c = static_cast<DWORD>(n * 0x010203);
        EXPECT_EQ(static_cast<BYTE>(c), px[0]) << "frame " << n;
        EXPECT_EQ(static_cast<BYTE>(c >> 16), px[2]) << "frame " << n;
    }
    ASSERT_EQ(static_cast<size_t>(kTone), p.streams[1].indexed.size());
    for (int n = 0; n < kTone; ++n) {
        EXPECT_EQ(static_cast<DWORD>(CToneSource::Stream::kBytes), p.streams[1].indexed[n].size);
        EXPECT_EQ(static_cast<BYTE>(n), file[p.streams[1].indexed[n].dataAt]);
    }
    writer->Release();
}

// A downstream pin whose stream refuses writes past a size, as a full disk.
class CFullDisk : public CBaseFilter {
public:
    class Pin : public CBaseInputPin, public IStream {
    public:
        Pin(CFullDisk *f, CCritSec *lock, HRESULT *phr) : CBaseInputPin("full disk", f, lock, phr, L"in") {}
        DECLARE_IUNKNOWN
        STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
        {
            if (riid == IID_IStream || riid == IID_ISequentialStream)
                return GetInterface(static_cast<IStream *>(this), ppv);
            return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
        }
        HRESULT CheckMediaType(const CMediaType *mt) override
        {
            return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
        }
        STDMETHODIMP Read(void *, ULONG, ULONG *) override { return E_NOTIMPL; }
        STDMETHODIMP Write(const void *, ULONG size, ULONG *written) override
        {
            if (m_at + size > kRoom)
                return STG_E_MEDIUMFULL;
            m_at += size;
            if (written)
                *written = size;
            return S_OK;
        }
        STDMETHODIMP Seek(LARGE_INTEGER move, DWORD, ULARGE_INTEGER *) override
        {
            m_at = static_cast<ULONGLONG>(move.QuadPart);
            return S_OK;
        }
        STDMETHODIMP SetSize(ULARGE_INTEGER) override { return S_OK; }
        STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override
        {
            return E_NOTIMPL;
        }
        STDMETHODIMP Commit(DWORD) override { return S_OK; }
        STDMETHODIMP Revert() override { return E_NOTIMPL; }
        STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
        STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
        STDMETHODIMP Stat(STATSTG *, DWORD) override { return E_NOTIMPL; }
        STDMETHODIMP Clone(IStream **) override { return E_NOTIMPL; }

    private:
        static constexpr ULONGLONG kRoom = 100000;  // the header and some chunks
        ULONGLONG m_at = 0;
    };
    CFullDisk() : CBaseFilter("full disk", nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, &m_hr) {}
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    CCritSec m_lock;
    HRESULT m_hr = S_OK;
    Pin m_pin;
};

TEST(JovAviMux, AFileThatCannotBeWrittenIsAnErrorAbortOfTheGraph)
{
    Com com;
    auto *disk = new CFullDisk();
    disk->NonDelegatingAddRef();
    IBaseFilter *sink = nullptr;
    disk->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&sink));
    {
        MuxGraph g(AviWriterLimits(), 200, 50, sink);
        ASSERT_EQ(S_OK, g.Connect());
        ASSERT_HRESULT_SUCCEEDED(g.Run());
        LONG_PTR why = 0;
        EXPECT_EQ(EC_ERRORABORT, g.WaitFor({EC_COMPLETE, EC_ERRORABORT}, 20000, &why));
        EXPECT_EQ(STG_E_MEDIUMFULL, static_cast<HRESULT>(why));
        g.control->Stop();
    }
    sink->Release();
    disk->NonDelegatingRelease();
}

TEST(JovAviMux, TheMuxRefusesToRunWithoutAStreamToWriteAndTakesOnlyItsStreamsTypes)
{
    Com com;
    HRESULT hr = S_OK;
    auto *mux = new CJovAviMux(nullptr, &hr);
    mux->NonDelegatingAddRef();
    EXPECT_EQ(VFW_E_NOT_CONNECTED, mux->Pause());
    CMediaType audio, video;
    static_cast<CJovAviMuxInputPin *>(mux->GetPin(1))->GetMediaType(0, &audio);
    EXPECT_NE(S_OK, static_cast<CJovAviMuxInputPin *>(mux->GetPin(0))->CheckMediaType(&audio));
    WAVEFORMATEX wfx = SoundFormat();
    audio.SetFormatType(&FORMAT_WaveFormatEx);
    audio.SetFormat(reinterpret_cast<BYTE *>(&wfx), sizeof wfx);
    EXPECT_EQ(S_OK, static_cast<CJovAviMuxInputPin *>(mux->GetPin(1))->CheckMediaType(&audio));
    wfx.nBlockAlign = 0;  // no block size: no stream header can hold it
    audio.SetFormat(reinterpret_cast<BYTE *>(&wfx), sizeof wfx);
    EXPECT_NE(S_OK, static_cast<CJovAviMuxInputPin *>(mux->GetPin(1))->CheckMediaType(&audio));
    mux->NonDelegatingRelease();
}

// The platform's mux here takes no media property bag: the graph gets this one.
TEST(JovAviMux, WhereThePlatformsMuxRefusesThePropertyBagTheProjectsIsMade)
{
    Com com;
    IBaseFilter *system = nullptr;
    bool systemTakesBag = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(&system)))) {
        IPersistMediaPropertyBag *persist = nullptr;
        systemTakesBag = SUCCEEDED(system->QueryInterface(IID_IPersistMediaPropertyBag,
                                                          reinterpret_cast<void **>(&persist))) &&
                         SUCCEEDED(persist->InitNew());
        if (persist)
            persist->Release();
        system->Release();
    }
    IBaseFilter *mux = nullptr;
    ASSERT_EQ(S_OK, CreateAviMux(&mux));
    CLSID clsid{};
    mux->GetClassID(&clsid);
    EXPECT_EQ(!systemTakesBag, IsEqualGUID(clsid, CLSID_JovAviMux) != FALSE);
    mux->Release();
}

// ---- a recording process killed while it writes

// Two paced sources, as a camera and a microphone: 25 small frames and ten
// sound buffers a second of wall time, counted as they go to the mux. The
// frames say nothing of key frames: the mux knows from the connection that
// they have no temporal compression.
constexpr char kKillRoleVariable[] = "JOV_AVIMUX_KILL_FILE";
constexpr LONG kKillWidth = 32, kKillHeight = 16;
// Forms of 224 KB with some 55 KB of media a second: the first (whose
// header holds the super indexes' room) is full after about 73 frames, each
// next one after about 100. A form's start is a checkpoint of its own, so a
// kill two seconds past one keeps its loss under one and a half seconds only
// by the checkpoint after every second of media.
constexpr ULONGLONG kKillFormBytes = 224 * 1024;

class CPacedSource : public CSource {
public:
    class Stream : public CSourceStream {
    public:
        Stream(HRESULT *phr, CPacedSource *filter, bool video)
            : CSourceStream("paced", phr, filter, L"Out"), m_video(video), m_counter(filter->m_counter)
        {
        }
        HRESULT GetMediaType(CMediaType *mt) override
        {
            if (!m_video) {
                const WAVEFORMATEX wfx = SoundFormat();
                mt->SetType(&MEDIATYPE_Audio);
                mt->SetSubtype(&MEDIASUBTYPE_PCM);
                mt->SetFormatType(&FORMAT_WaveFormatEx);
                return mt->SetFormat(reinterpret_cast<const BYTE *>(&wfx), sizeof wfx) ? S_OK : E_OUTOFMEMORY;
            }
            VIDEOINFOHEADER vih{};
            vih.AvgTimePerFrame = 400000;
            vih.bmiHeader = VideoFormat();
            vih.bmiHeader.biWidth = kKillWidth;
            vih.bmiHeader.biHeight = kKillHeight;
            vih.bmiHeader.biSizeImage = kKillWidth * kKillHeight * 3;
            mt->SetType(&MEDIATYPE_Video);
            mt->SetSubtype(&MEDIASUBTYPE_RGB24);
            mt->SetFormatType(&FORMAT_VideoInfo);
            mt->SetTemporalCompression(FALSE);
            mt->SetSampleSize(vih.bmiHeader.biSizeImage);
            return mt->SetFormat(reinterpret_cast<const BYTE *>(&vih), sizeof vih) ? S_OK : E_OUTOFMEMORY;
        }
        HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override
        {
            request->cBuffers = 2;
            request->cbBuffer = Bytes();
            request->cbAlign = 1;
            ALLOCATOR_PROPERTIES actual{};
            return allocator->SetProperties(request, &actual);
        }
        HRESULT FillBuffer(IMediaSample *sample) override
        {
            const REFERENCE_TIME length = m_video ? 400000 : 1000000;
            REFERENCE_TIME start = m_next * length, stop = start + length;
            // Wall-clock pace; a stop request ends the wait.
            if (!m_startTick)
                m_startTick = GetTickCount();
            const DWORD due = m_startTick + static_cast<DWORD>(start / 10000), now = GetTickCount();
            if (static_cast<LONG>(due - now) > 0 &&
                WaitForSingleObject(GetRequestHandle(), due - now) == WAIT_OBJECT_0)
                return S_FALSE;
            BYTE *p = nullptr;
            sample->GetPointer(&p);
            memset(p, static_cast<BYTE>(m_next), Bytes());
            sample->SetTime(&start, &stop);
            sample->SetActualDataLength(Bytes());
            ++m_next;
            if (m_video)
                m_counter.Frame();
            else
                m_counter.SoundBuffer();
            return S_OK;
        }

    private:
        long Bytes() const { return m_video ? kKillWidth * kKillHeight * 3 : CToneSource::Stream::kBytes; }
        bool m_video;
        CKillCounter &m_counter;
        LONGLONG m_next = 0;
        DWORD m_startTick = 0;
    };
    CPacedSource(bool video, CKillCounter &counter)
        : CSource("paced source", nullptr, GUID_NULL), m_counter(counter)
    {
        HRESULT hr = S_OK;
        new Stream(&hr, this, video);
    }

private:
    CKillCounter &m_counter;
};

// The recording process: sources, mux and file writer, run until killed.
TEST(AviKillRole, Run)
{
    CKillCounter counter(kKillRoleVariable);
    if (!counter.InRole())
        GTEST_SKIP() << "runs as a child";
    Com com;
    ASSERT_TRUE(counter.Ok());
    IBaseFilter *writer = nullptr;
    ASSERT_EQ(S_OK, CreateFileWriter(&writer));
    IFileSinkFilter *sinkName = nullptr;
    ASSERT_EQ(S_OK, writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&sinkName)));
    ASSERT_EQ(S_OK, sinkName->SetFileName(counter.File().c_str(), nullptr));
    sinkName->Release();
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(&graph)));
    AviWriterLimits limits;
    limits.riffBytes = kKillFormBytes;
    HRESULT hr = S_OK;
    auto *mux = new CJovAviMux(nullptr, &hr, limits);
    mux->NonDelegatingAddRef();
    auto *video = new CPacedSource(true, counter);
    video->NonDelegatingAddRef();
    auto *sound = new CPacedSource(false, counter);
    sound->NonDelegatingAddRef();
    graph->AddFilter(video, L"video");
    graph->AddFilter(sound, L"sound");
    graph->AddFilter(mux, L"AVI Multiplexer");
    graph->AddFilter(writer, L"File Writer");
    IPin *v = PinAt(video, 0), *a = PinAt(sound, 0), *w = PinAt(writer, 0);
    ASSERT_EQ(S_OK, graph->ConnectDirect(v, mux->GetPin(0), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(a, mux->GetPin(1), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(mux->GetPin(2), w, nullptr));
    IMediaControl *control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    // Until the test ends this process.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, 120000);
    ADD_FAILURE() << "the recording process was not ended";
}

TEST(AviKill, ARecordingProcessKilledAtAnyMomentLosesAtMostTheSecondSinceItsLastCheckpoint)
{
    Com com;
    struct Moment {
        const char *name;
        LONG frames;
        int forms;  // at least
        // Whether the kill comes more than two seconds of media past the
        // start of the form it falls in: then only the checkpoint after each
        // second keeps what is lost under the bound.
        bool pastFormStart;
    };
    // Before the first second's checkpoint; 60 frames into the first form;
    // some 67 frames into the second.
    const Moment moments[] = {{"kill-early.avi", 12, 1, false},
                              {"kill-firstform.avi", 60, 1, true},
                              {"kill-midwrite.avi", 140, 2, true}};
    for (const Moment &m : moments) {
        SCOPED_TRACE(m.name);
        bool stalled = true;
        std::wstring path;
        const KillCounts k =
            RecordAndKill("AviKillRole.*", kKillRoleVariable, m.name, m.frames, &stalled, &path);
        EXPECT_FALSE(stalled) << "the recording process ended or stalled";
        const std::vector<BYTE> bytes = ReadFile(m.name);
        const ParsedAvi avi = ParseAvi(bytes, true);
        ASSERT_TRUE(avi.Ok()) << avi.error;
        ASSERT_EQ(2u, avi.streams.size());
        const ParsedAvi::Stream &video = avi.streams[0], &sound = avi.streams[1];
        EXPECT_GE(static_cast<int>(avi.forms.size()), m.forms);
        // The right rate from the first write; every frame a key frame.
        EXPECT_EQ(1u, video.scale);
        EXPECT_EQ(25u, video.rate);
        EXPECT_EQ(video.indexed.size(), static_cast<size_t>(video.length));
        EXPECT_EQ(video.indexed.size(), static_cast<size_t>(avi.dmlhFrames));
        for (size_t n = 0; n < video.keys.size(); ++n)
            ASSERT_TRUE(video.keys[n]) << "frame " << n;
        for (size_t n = 0; n < avi.idx1Keys.size(); ++n)
            ASSERT_TRUE(avi.idx1Keys[n]) << "idx1 entry " << n;
        // Lost: what came after the last checkpoint, at most a second of
        // media (25 frames, 10 sound buffers), the buffer of each stream on
        // its way and what one stream ran ahead of the other when the
        // checkpoint came (sources starved on a busy machine): half a second
        // allowed for both.
        const size_t frameBytes = kKillWidth * kKillHeight * 3;
        EXPECT_GE(video.indexed.size() + 38, static_cast<size_t>(k.frames))
            << video.indexed.size() << " frames in the file, " << k.frames << " handed to the mux";
        EXPECT_GE(sound.indexed.size() + 16, static_cast<size_t>(k.soundBuffers))
            << sound.indexed.size() << " sound buffers in the file, " << k.soundBuffers
            << " handed to the mux";
        if (m.pastFormStart) {
            // The frames of forms before the last: what a file without the
            // checkpoint after each second would hold at most.
            size_t earlierForms = 0;
            for (size_t f = 0; f + 1 < avi.movi.size(); ++f)
                earlierForms += std::count_if(avi.movi[f].begin(), avi.movi[f].end(),
                                              [](const ParsedAvi::Chunk &c) { return c.id == "00db"; });
            EXPECT_GE(static_cast<size_t>(k.frames), earlierForms + 50)
                << "the kill came only " << k.frames - static_cast<LONG>(earlierForms)
                << " frames past the last form's start: it no longer tells whether a checkpoint follows each "
                   "second of media";
        }
        for (size_t n = 0; n < video.indexed.size(); ++n) {
            ASSERT_EQ(frameBytes, video.indexed[n].size);
            ASSERT_EQ(static_cast<BYTE>(n), bytes[video.indexed[n].dataAt]) << "frame " << n;
        }
        ULONGLONG soundBytes = 0;
        for (size_t n = 0; n < sound.indexed.size(); ++n) {
            ASSERT_EQ(static_cast<BYTE>(n), bytes[sound.indexed[n].dataAt]) << "sound buffer " << n;
            soundBytes += sound.indexed[n].size;
        }
        // The player's way in (the graph's own choice of source and
        // splitter) plays every frame the file holds, in order, at its rate,
        // with all of its sound.
        const PlayedFile played = PlayToSinks(RenderedFile(path), 30000);
        ASSERT_EQ(S_OK, played.hr) << "the graph holds " << played.FilterList();
        EXPECT_TRUE(played.ended) << "the graph's error " << std::hex << played.aborted;
        EXPECT_EQ(static_cast<LONGLONG>(video.indexed.size()) * 400000, played.videoDuration);
        ASSERT_EQ(video.indexed.size(), played.video.size());
        for (size_t n = 0; n < played.video.size(); ++n) {
            const SinkSample &s = played.video[n];
            ASSERT_EQ(static_cast<REFERENCE_TIME>(n) * 400000, s.start) << "frame " << n;
            ASSERT_EQ(static_cast<long>(frameBytes), s.length) << "frame " << n;
            ASSERT_EQ(static_cast<BYTE>(n), s.first) << "frame " << n;
        }
        // The platform's splitter ends every stream where the video ends:
        // the sound plays up to the last frame's end (16,000 bytes a second).
        const ULONGLONG videoEndBytes = static_cast<ULONGLONG>(played.video.size()) * 640;
        EXPECT_NEAR(static_cast<double>(std::min(soundBytes, videoEndBytes)),
                    static_cast<double>(played.SoundBytes()), 2.0);
        ASSERT_FALSE(played.sound.empty());
        EXPECT_EQ(0, played.sound[0].start);
        // What ffprobe must find: kill_ffprobe runs it once this program has passed.
        std::ofstream(std::string(m.name) + ".ffprobe")
            << "codec_type=video\nr_frame_rate=25/1\ncodec_type=audio\nsample_rate=8000\n";
    }
}

}  // namespace
