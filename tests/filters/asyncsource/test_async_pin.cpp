// The asynchronous source's output pin: IAsyncReader as a pull-mode parser
// uses it, checked directly and by feeding the platform's AVI splitter.
#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <iterator>
#include "../asfsource/TestSink.h"
#include "AviSplitterGraph.h"
#include "MemoryStream.h"
#include "filters/asyncsource/OrvAsyncReader.h"

namespace {

// Reference-time units per second; IAsyncReader carries byte offsets in sample times scaled by
// this, so byte 100 is time 100 * kUnits.
const LONGLONG kUnits = 10000000;

// The filter base over a stream the test owns.
class CMemoryReader : public COrvAsyncReader {
public:
    // Only the major type and subtype from the stream's LoadMediaType are copied into m_mt; that
    // is the type the pin later offers.
    explicit CMemoryReader(COrvAsyncStream *stream)
        : COrvAsyncReader("memory reader", nullptr, stream, nullptr)
    {
        m_mt.SetType(stream->LoadMediaType().Type());
        m_mt.SetSubtype(stream->LoadMediaType().Subtype());
    }
    // Returns an added reference to the output pin's IAsyncReader, or null if the pin does not
    // answer it; the caller releases it.
    IAsyncReader *Reader()
    {
        IAsyncReader *r = nullptr;
        m_OutputPin.QueryInterface(IID_IAsyncReader, reinterpret_cast<void **>(&r));
        return r;
    }
};

// Holds COM initialised in the multithreaded apartment for the scope of one test.
class ComInit {
public:
    ComInit() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComInit() { CoUninitialize(); }
};

// Asks the reader for an allocator with one buffer of size bytes, commits it and takes that buffer
// as the sample; the destructor undoes all three in reverse order.
struct Allocated {
    IMemAllocator *alloc = nullptr;
    IMediaSample *sample = nullptr;
    Allocated(IAsyncReader *r, long size)
    {
        // One buffer of size bytes, with no alignment and no prefix requested.
        ALLOCATOR_PROPERTIES want = {1, size, 0, 0};
        EXPECT_EQ(S_OK, r->RequestAllocator(nullptr, &want, &alloc));
        alloc->Commit();
        alloc->GetBuffer(&sample, nullptr, nullptr, 0);
    }
    ~Allocated()
    {
        // The sample goes back before Decommit, so the allocator's only buffer is free when it is
        // torn down.
        if (sample)
            sample->Release();
        alloc->Decommit();
        alloc->Release();
    }
};

}  // namespace

// Sample times carry the byte range: a request past the end is cut back to 1000 and its stop time
// rewritten, a range longer than the sample's buffer is refused, and negative input or a start
// past the end is invalid.
TEST(OrvAsyncOutputPin, RequestsAreCutAtTheEndAndCheckedAgainstTheBuffer)
{
    CMemoryStream stream(1000);
    CMemoryReader *filter = new CMemoryReader(&stream);
    filter->AddRef();
    IAsyncReader *reader = filter->Reader();
    ASSERT_NE(nullptr, reader);

    struct Case {
        const char *what;
        LONGLONG pos, len;
        long bufferSize;
        HRESULT request;
        LONG actual;
        LONGLONG stopByte;
    } cases[] = {
        {"inside", 100, 200, 256, S_OK, 200, 300},
        {"past the end: cut", 900, 200, 256, S_OK, 100, 1000},
        {"longer than the buffer", 0, 300, 256, VFW_E_BUFFER_OVERFLOW, 0, 300},
        {"negative position", -10, 20, 256, E_INVALIDARG, 0, 10},
        {"negative length", 10, -5, 256, E_INVALIDARG, 0, 5},
        {"starts past the end", 1200, 10, 256, E_INVALIDARG, 0, 1210},
    };
    for (const Case &c : cases) {
        Allocated a(reader, c.bufferSize);
        ASSERT_NE(nullptr, a.sample);
        // For the cut case the range 900..1100 goes in, and Request rewrites the stop to 1000 *
        // kUnits.
        REFERENCE_TIME t0 = c.pos * kUnits, t1 = (c.pos + c.len) * kUnits;
        a.sample->SetTime(&t0, &t1);
        EXPECT_EQ(c.request, reader->Request(a.sample, 42)) << c.what;
        REFERENCE_TIME s0 = 0, s1 = 0;
        a.sample->GetTime(&s0, &s1);
        // Refused requests leave the times as they were set, so the expected stop is simply pos +
        // len: 1200 + 10 gives 1210, and -10 + 20 gives 10.
        EXPECT_EQ(c.stopByte * kUnits, s1) << c.what;
        if (c.request != S_OK)
            continue;
        IMediaSample *done = nullptr;
        DWORD_PTR user = 0;
        EXPECT_EQ(S_OK, reader->WaitForNext(5000, &done, &user)) << c.what;
        EXPECT_EQ(a.sample, done);
        EXPECT_EQ(42u, user);
        // GetActualDataLength counts the bytes delivered: 200 for the inside case, 100 for the cut
        // one.
        EXPECT_EQ(c.actual, a.sample->GetActualDataLength()) << c.what;
        BYTE *p = nullptr;
        a.sample->GetPointer(&p);
        EXPECT_TRUE(HoldsPattern(p, c.pos, c.actual)) << c.what;

        // The synchronous path reads the same bytes.
        memset(p, 0, c.bufferSize);
        // The buffer was zeroed so the synchronous read has to refill it, and the times are set
        // again because Request rewrote the stop of the cut case.
        a.sample->SetTime(&t0, &t1);
        EXPECT_EQ(S_OK, reader->SyncReadAligned(a.sample)) << c.what;
        EXPECT_EQ(c.actual, a.sample->GetActualDataLength()) << c.what;
        EXPECT_TRUE(HoldsPattern(p, c.pos, c.actual)) << c.what;
    }

    LONGLONG total = 0, available = 0;
    EXPECT_EQ(S_OK, reader->Length(&total, &available));
    EXPECT_EQ(1000, total);
    BYTE buf[16];
    // SyncRead may end exactly on the last byte: 995 + 5 = 1000.
    EXPECT_EQ(S_OK, reader->SyncRead(995, 5, buf));
    EXPECT_TRUE(HoldsPattern(buf, 995, 5));
    reader->Release();
    filter->Release();
}

// Sample a is held in the stream's read while b waits in the queue; a helper thread lets the read
// go after 50 ms, so BeginFlush, which waits for that read, can return.
TEST(OrvAsyncOutputPin, FlushCancelsQueuedRequests)
{
    CMemoryStream stream(1000);
    CMemoryReader *filter = new CMemoryReader(&stream);
    filter->AddRef();
    IAsyncReader *reader = filter->Reader();
    Allocated a(reader, 100), b(reader, 100);
    REFERENCE_TIME t0 = 0, t1 = 100 * kUnits;
    a.sample->SetTime(&t0, &t1);
    b.sample->SetTime(&t0, &t1);
    stream.HoldReads();
    ASSERT_EQ(S_OK, reader->Request(a.sample, 1));
    ASSERT_TRUE(stream.WaitReadEntered());
    ASSERT_EQ(S_OK, reader->Request(b.sample, 2));
    // The lambda captures nothing, so it converts to a thread start routine; the stream is passed
    // in as its parameter.
    HANDLE release = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            Sleep(50);
            static_cast<CMemoryStream *>(p)->ReleaseReads();
            return 0;
        },
        &stream, 0, nullptr);
    EXPECT_EQ(S_OK, reader->BeginFlush());
    IMediaSample *done = nullptr;
    DWORD_PTR user = 0;
    // The cancelled b comes back first with VFW_E_TIMEOUT and then a with S_OK, the same order the
    // I/O engine uses.
    EXPECT_EQ(VFW_E_TIMEOUT, reader->WaitForNext(1000, &done, &user));
    EXPECT_EQ(b.sample, done);  // handed back even though it was cancelled
    EXPECT_EQ(2u, user);
    EXPECT_EQ(S_OK, reader->WaitForNext(1000, &done, &user));
    EXPECT_EQ(a.sample, done);
    // Once both are back, a wait during the flush fails at once and sets the sample pointer to
    // null.
    EXPECT_EQ(VFW_E_WRONG_STATE, reader->WaitForNext(1000, &done, &user));
    EXPECT_EQ(nullptr, done);
    EXPECT_EQ(VFW_E_WRONG_STATE, reader->Request(a.sample, 3));
    // After EndFlush a new request is accepted and completes, so the flush left the pin usable.
    EXPECT_EQ(S_OK, reader->EndFlush());
    EXPECT_EQ(S_OK, reader->Request(a.sample, 3));
    EXPECT_EQ(S_OK, reader->WaitForNext(1000, &done, &user));
    // Waits for the helper thread before the stream it points at leaves scope.
    WaitForSingleObject(release, 5000);
    CloseHandle(release);
    reader->Release();
    filter->Release();
}

// Only one media type is listed: index 1 is VFW_S_NO_MORE_ITEMS and a negative index is
// E_INVALIDARG.
TEST(OrvAsyncOutputPin, MediaTypesAndPushPeers)
{
    ComInit com;
    CMemoryStream stream(1000);
    stream.DetectMediaType();  // unknown content: byte stream, any subtype
    CMemoryReader *filter = new CMemoryReader(&stream);
    filter->AddRef();
    CBasePin *pin = filter->GetPin(0);
    EXPECT_STREQ(L"Output", pin->Name());
    EXPECT_EQ(nullptr, filter->GetPin(1));
    CMediaType mt;
    EXPECT_EQ(E_INVALIDARG, pin->GetMediaType(-1, &mt));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pin->GetMediaType(1, &mt));
    ASSERT_EQ(S_OK, pin->GetMediaType(0, &mt));
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    EXPECT_EQ(GUID_NULL, mt.subtype);
    CMediaType avi(&MEDIATYPE_Stream);
    avi.SetSubtype(&MEDIASUBTYPE_Avi);
    EXPECT_EQ(S_OK, pin->CheckMediaType(&avi));  // the null subtype is a wildcard
    CMediaType video(&MEDIATYPE_Video);
    // A non-stream major type is refused with S_FALSE, not with an error code.
    EXPECT_EQ(S_FALSE, pin->CheckMediaType(&video));
    CLSID clsid;
    // The filter reports the platform's async reader class id as its own.
    filter->GetClassID(&clsid);
    EXPECT_EQ(CLSID_AsyncReader, clsid);

    // A push-mode input pin never asks for IAsyncReader: no connection.
    CTestSink *sink = new CTestSink();
    sink->AddRef();
    EXPECT_EQ(VFW_E_NO_TRANSPORT, pin->Connect(sink->Pin(), nullptr));
    EXPECT_FALSE(pin->IsConnected());
    // The sink is released before the filter; the pin never connected, so neither holds the other.
    sink->Release();
    filter->Release();
}

namespace {

// Whole file as bytes; it comes back empty if clip.avi is not in the working directory, which the
// size check reports as a missing fixture.
std::vector<BYTE> ReadFixture(const char *name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

// The platform's AVI splitter pulls a 20-frame AVI through the pin, plays it
// to the end, and plays again from a seek point.
TEST(OrvAsyncOutputPin, FeedsThePlatformAviSplitter)
{
    ComInit com;
    std::vector<BYTE> bytes = ReadFixture("clip.avi");
    ASSERT_GT(bytes.size(), 1000u) << "fixture missing";
    // The memory stream is given the bytes and the AVI stream type directly, so no content
    // detection is involved.
    CMemoryStream stream(bytes, MEDIATYPE_Stream, MEDIASUBTYPE_Avi);
    CMemoryReader *source = new CMemoryReader(&stream);
    source->AddRef();
    AviSplitterRun run = PlayThroughAviSplitter(source, source->GetPin(0), kUnits);
    EXPECT_TRUE(run.connected);
    EXPECT_TRUE(run.reachedEnd);
    EXPECT_EQ(20u, run.framesToEnd);
    // Each frame is 64 by 48 pixels at 3 bytes per pixel: 9216 bytes.
    EXPECT_EQ(64 * 48 * 3, run.frameBytes);
    // From one second: the second half of the clip.
    EXPECT_GE(run.framesAfterSeek, 9u);
    EXPECT_LE(run.framesAfterSeek, 11u);
    source->Release();
}
