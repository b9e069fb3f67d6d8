// "Vistrel File Source (Async.)": loading local files and loopback URLs, the
// media type from the content, short streams, stereo information, and playing
// through the platform's AVI splitter.
#include "LoopbackHttpServer.h"  // the shared test server (winsock before windows.h)
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <memory>
#include "AviSplitterGraph.h"
#include "filters/asyncsource/OrvAsyncFilter.h"

namespace {

const LONGLONG kUnits = 10000000;

class ComInit {
public:
    ComInit() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComInit() { CoUninitialize(); }
};

std::vector<unsigned char> ReadAll(const char *name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteAll(const char *name, const std::vector<unsigned char> &bytes)
{
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::wstring Wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

std::wstring FullPath(const char *name)
{
    char full[MAX_PATH];
    GetFullPathNameA(name, MAX_PATH, full, nullptr);
    return Wide(full);
}

COrvAsyncFilter *NewFilter()
{
    HRESULT hr = S_OK;
    COrvAsyncFilter *f = new COrvAsyncFilter(nullptr, &hr);
    f->AddRef();
    return f;
}

}  // namespace

TEST(OrvAsyncFilter, LoadAndCurrentFile)
{
    ComInit com;
    COrvAsyncFilter *filter = NewFilter();
    // A non-null sentinel, so the check below shows GetCurFile writes null into the name rather
    // than leaving the pointer as it was.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(S_OK, filter->GetCurFile(&name, nullptr));
    EXPECT_EQ(nullptr, name);
    // Null out-pointers are refused with E_POINTER, both for the returned name and for the name to
    // load.
    EXPECT_EQ(E_POINTER, filter->GetCurFile(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, filter->Load(nullptr, nullptr));

    // Neither a file nor a URL anyone can open: nothing changes.
    EXPECT_EQ(E_FAIL, filter->Load(L"no-such-file.avi", nullptr));
    EXPECT_EQ(S_OK, filter->GetCurFile(&name, nullptr));
    EXPECT_EQ(nullptr, name);
    CMediaType mt;
    // With nothing loaded, the pin's first media type is all GUID_NULL, not a byte-stream type.
    ASSERT_EQ(S_OK, filter->GetPin(0)->GetMediaType(0, &mt));
    EXPECT_EQ(GUID_NULL, mt.majortype);
    EXPECT_EQ(GUID_NULL, mt.subtype);

    std::wstring clip = FullPath("clip.avi");
    // Video is not the major type the content gives, so the checks below can tell that the major
    // type and subtype were replaced while FORMAT_None survived.
    CMediaType given(&MEDIATYPE_Video);
    given.SetFormatType(&FORMAT_None);
    ASSERT_EQ(S_OK, filter->Load(clip.c_str(), &given));
    AM_MEDIA_TYPE out = {};
    // The name comes back allocated with the task allocator, hence CoTaskMemFree, and out owns its
    // format block, which FreeMediaType releases.
    ASSERT_EQ(S_OK, filter->GetCurFile(&name, &out));
    EXPECT_STREQ(clip.c_str(), name);
    CoTaskMemFree(name);
    // The given type with the content's major type and subtype.
    EXPECT_EQ(MEDIATYPE_Stream, out.majortype);
    EXPECT_EQ(MEDIASUBTYPE_Avi, out.subtype);
    EXPECT_EQ(FORMAT_None, out.formattype);
    FreeMediaType(out);

    // A failed load afterwards keeps the loaded file.
    EXPECT_EQ(E_FAIL, filter->Load(L"no-such-file.avi", nullptr));
    ASSERT_EQ(S_OK, filter->GetCurFile(&name, nullptr));
    EXPECT_STREQ(clip.c_str(), name);
    CoTaskMemFree(name);
    filter->Release();
}

TEST(OrvAsyncFilter, MediaTypeFromContent)
{
    ComInit com;
    // 4096 bytes of a pattern computed from the index, written to disk as a file with no known
    // header.
    std::vector<unsigned char> noise(4096);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<unsigned char>((i * 7919) >> 3);
    WriteAll("noise.bin", noise);
    WriteAll("empty.bin", {});
    // avi means the offered subtype must be MEDIASUBTYPE_Avi; wildcard means it must be GUID_NULL
    // and the pin must then accept an arbitrary stream subtype.
    struct Case {
        const char *file;
        bool avi;
        bool wildcard;
    } cases[] = {
        {"clip.avi", true, false},
        // Whatever the registry holds, noise is no AVI (the platform here has
        // a catch-all entry for its own parser, so no wildcard is asserted).
        {"noise.bin", false, false},
        // Nothing to match any check-bytes: a byte stream any parser may try.
        {"empty.bin", false, true},
    };
    for (const Case &c : cases) {
        COrvAsyncFilter *filter = NewFilter();
        ASSERT_EQ(S_OK, filter->Load(FullPath(c.file).c_str(), nullptr)) << c.file;
        CMediaType mt;
        ASSERT_EQ(S_OK, filter->GetPin(0)->GetMediaType(0, &mt));
        EXPECT_EQ(MEDIATYPE_Stream, mt.majortype) << c.file;
        EXPECT_EQ(c.avi, mt.subtype == MEDIASUBTYPE_Avi) << c.file;
        if (c.wildcard) {
            EXPECT_EQ(GUID_NULL, mt.subtype) << c.file;
            // ASF is a subtype the empty file cannot have matched, so CheckMediaType accepting it
            // shows that GUID_NULL acts as a wildcard.
            CMediaType any(&MEDIATYPE_Stream);
            any.SetSubtype(&MEDIASUBTYPE_Asf);
            EXPECT_EQ(S_OK, filter->GetPin(0)->CheckMediaType(&any)) << c.file;
        }
        filter->Release();
    }
    // Only the files this test wrote are removed; clip.avi is shared with other tests and stays.
    DeleteFileA("noise.bin");
    DeleteFileA("empty.bin");
}

TEST(OrvAsyncFilter, ReportsNoStereoInformationForAPlainFile)
{
    COrvAsyncFilter *filter = NewFilter();
    ASSERT_EQ(S_OK, filter->Load(FullPath("clip.avi").c_str(), nullptr));
    IStereoSourceInfo *info = nullptr;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IStereoSourceInfo, reinterpret_cast<void **>(&info)));
    // Non-zero and non-null starting values, so each expectation shows the getter overwrote its
    // output rather than leaving it.
    short stereo = 5;
    GUID layout = MEDIATYPE_Video;
    EXPECT_EQ(S_OK, info->GetIsStereo(&stereo));
    EXPECT_EQ(0, stereo);
    EXPECT_EQ(S_OK, info->GetStereoLayout(&layout));
    EXPECT_EQ(GUID_NULL, layout);
    using Getter = HRESULT (STDMETHODCALLTYPE IStereoSourceInfo::*)(double *);
    for (Getter g : {&IStereoSourceInfo::GetHorizontalCorrection, &IStereoSourceInfo::GetVerticalCorrection,
                     &IStereoSourceInfo::GetExtraCorrectionA, &IStereoSourceInfo::GetExtraCorrectionB,
                     &IStereoSourceInfo::GetThetaCorrection, &IStereoSourceInfo::GetBarrelCorrection}) {
        double v = 3.5;
        EXPECT_EQ(S_OK, (info->*g)(&v));
        EXPECT_EQ(0.0, v);
        EXPECT_EQ(E_FAIL, (info->*g)(nullptr));
    }
    EXPECT_EQ(E_FAIL, info->GetIsStereo(nullptr));
    EXPECT_EQ(E_FAIL, info->GetStereoLayout(nullptr));
    info->Release();
    filter->Release();
}

namespace {

// A stream that claims more bytes than it holds.
class LyingStream : public IStream {
public:
    // claimed is the size Stat reports, while the real bytes live in an HGLOBAL-backed stream that
    // Read, Write and Seek forward to, so the two sizes can disagree.
    explicit LyingStream(ULONG claimed) : m_claimed(claimed)
    {
        // TRUE makes the inner stream free its memory on its last release; the destructor gives
        // back the one reference held here.
        CreateStreamOnHGlobal(nullptr, TRUE, &m_inner);
    }
    virtual ~LyingStream() { m_inner->Release(); }
    // Answers IUnknown and the two stream interfaces, all as this object; anything else gets a
    // null pointer and E_NOINTERFACE.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
    // Deletes the object when the count reaches zero; the count starts at one, so the creator's
    // reference is the first one to give back.
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&m_cRef);
        if (!n)
            delete this;
        return n;
    }
    STDMETHODIMP Read(void *pv, ULONG cb, ULONG *got) override { return m_inner->Read(pv, cb, got); }
    STDMETHODIMP Write(const void *pv, ULONG cb, ULONG *put) override { return m_inner->Write(pv, cb, put); }
    STDMETHODIMP Seek(LARGE_INTEGER d, DWORD o, ULARGE_INTEGER *p) override { return m_inner->Seek(d, o, p); }
    // Operations the tests never reach return E_NOTIMPL; Commit alone reports success.
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    // Ignores the flag and never fills a name, so callers get no string to free; only type and
    // cbSize carry values.
    STDMETHODIMP Stat(STATSTG *st, DWORD) override
    {
        memset(st, 0, sizeof(*st));
        st->type = STGTY_STREAM;
        st->cbSize.QuadPart = m_claimed;
        return S_OK;
    }
    STDMETHODIMP Clone(IStream **) override { return E_NOTIMPL; }
    // Public so a test can write the real content straight into the inner stream before handing
    // the wrapper out.
    IStream *m_inner = nullptr;

private:
    // Starts at one: the object is born owned by its creator.
    volatile LONG m_cRef = 1;
    ULONG m_claimed;
};

}  // namespace

// The wrapper takes Stat's 200 bytes as the size while only 100 exist, so a read that runs into
// the missing part must fail and close the stream.
TEST(OrvAsyncFileStream, AShortReadClosesTheStream)
{
    LyingStream *lying = new LyingStream(200);
    BYTE hundred[100] = {1, 2, 3};
    lying->m_inner->Write(hundred, sizeof(hundred), nullptr);
    COrvAsyncFileStream stream;
    // The test relies on SetStream holding its own reference, since the creator's reference is
    // dropped right after.
    ASSERT_EQ(S_OK, stream.SetStream(lying, 0));
    lying->Release();
    // Size reports the claimed 200, not the 100 bytes the inner stream actually holds.
    EXPECT_EQ(200, stream.Size());
    BYTE buf[200];
    DWORD got = 0;
    ASSERT_EQ(S_OK, stream.SetPointer(0));
    EXPECT_EQ(S_OK, stream.Read(buf, 50, FALSE, &got));
    EXPECT_EQ(50u, got);
    // 50 + 150 = 200 fits the claimed size, but the inner stream ends at 100; the shortfall is
    // reported as E_FAIL, not as a partial success.
    EXPECT_EQ(E_FAIL, stream.Read(buf, 150, FALSE, &got));  // only 50 more are there
    EXPECT_FALSE(stream.IsOpen());
    // Once closed, every read fails and SetPointer answers S_FALSE instead of moving.
    EXPECT_EQ(E_FAIL, stream.Read(buf, 10, FALSE, &got));
    EXPECT_EQ(S_FALSE, stream.SetPointer(0));

    // An offset past the end leaves nothing to read: refused.
    LyingStream *small = new LyingStream(10);
    EXPECT_EQ(E_FAIL, stream.SetStream(small, 20));
    small->Release();
    EXPECT_FALSE(stream.IsOpen());
    // A null stream is refused as well, and the wrapper stays closed.
    EXPECT_EQ(E_FAIL, stream.SetStream(nullptr, 0));
}

// The same clip is loaded once from disk and once over HTTP from the loopback server; both must
// report the file's exact length and play the same through the splitter.
TEST(OrvAsyncFilter, PlaysALocalFileAndALoopbackUrlThroughTheAviSplitter)
{
    ComInit com;
    std::vector<unsigned char> bytes = ReadAll("clip.avi");
    ASSERT_GT(bytes.size(), 1000u) << "fixture missing";
    LoopbackHttpServer server;
    // The server answers GETs for this path with the clip's bytes under the given content type.
    server.Add("/movies/clip.avi", std::string(bytes.begin(), bytes.end()), "video/avi");
    struct Case {
        const char *what;
        std::wstring location;
    } cases[] = {
        {"local file", FullPath("clip.avi")},
        {"loopback http", Wide(server.Url("/movies/clip.avi"))},
    };
    for (const Case &c : cases) {
        COrvAsyncFilter *filter = NewFilter();
        ASSERT_EQ(S_OK, filter->Load(c.location.c_str(), nullptr)) << c.what;
        // Only total is compared with the file size; the result of Length and the available count
        // are not asserted.
        LONGLONG total = 0, available = 0;
        IAsyncReader *reader = nullptr;
        ASSERT_EQ(S_OK,
                  filter->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void **>(&reader)));
        reader->Length(&total, &available);
        reader->Release();
        EXPECT_EQ(static_cast<LONGLONG>(bytes.size()), total) << c.what;
        AviSplitterRun run = PlayThroughAviSplitter(filter, filter->GetPin(0), kUnits);
        EXPECT_TRUE(run.connected) << c.what;
        EXPECT_TRUE(run.reachedEnd) << c.what;
        // The clip has 20 frames; after the one-second seek about half remain, and 9 to 11 allows
        // for the frame the splitter lands on.
        EXPECT_EQ(20u, run.framesToEnd) << c.what;
        EXPECT_GE(run.framesAfterSeek, 9u) << c.what;
        EXPECT_LE(run.framesAfterSeek, 11u) << c.what;
        filter->Release();
    }
    // At least one request must have reached the server, so the URL case really went over HTTP.
    EXPECT_GE(server.Requests(), 1);

    // A URL nobody answers fails the load.
    COrvAsyncFilter *filter = NewFilter();
    // The test takes it that nothing listens on loopback port 1, so the connection is refused and
    // the load fails with E_FAIL.
    EXPECT_EQ(E_FAIL, filter->Load(L"http://127.0.0.1:1/nothing.avi", nullptr));
    filter->Release();
}

// The test server serves every client at once: a client that asked for a
// large body and stopped reading it (as a reader given up on does) keeps no
// later load from its answer, and the server still stops while that client
// is connected.
TEST(OrvAsyncFilter, ALoadIsAnsweredWhileAnotherClientLeavesItsDownloadUnread)
{
    ComInit com;
    std::vector<unsigned char> bytes = ReadAll("clip.avi");
    ASSERT_GT(bytes.size(), 1000u) << "fixture missing";
    // Held in a unique_ptr so it can be destroyed at a chosen point, while the unread client is
    // still connected.
    auto server = std::make_unique<LoopbackHttpServer>();
    server->Add("/clip.avi", std::string(bytes.begin(), bytes.end()), "video/avi");
    // More than the two sockets' buffers hold.
    server->Add("/large.bin", std::string(16 << 20, 'x'), "application/octet-stream");
    // The raw socket below needs its own WSAStartup, balanced by the WSACleanup at the end.
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    SOCKET unread = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(server->Port()));
    EXPECT_EQ(0, connect(unread, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    // A bare HTTP/1.0 GET for the large body, sent over a plain TCP socket that reads no more than
    // one byte of the answer.
    const std::string request = "GET /large.bin HTTP/1.0\r\n\r\n";
    EXPECT_EQ(static_cast<int>(request.size()),
              send(unread, request.data(), static_cast<int>(request.size()), 0));
    // Some of the body arrives: the server is sending it.
    char first[1];
    EXPECT_EQ(1, recv(unread, first, 1, 0));

    COrvAsyncFilter *filter = NewFilter();
    // The load must succeed while the server is still partway through sending the large body to
    // the other client.
    EXPECT_EQ(S_OK, filter->Load(Wide(server->Url("/clip.avi")).c_str(), nullptr));
    filter->Release();
    // At least two requests: the raw GET and the filter's own.
    EXPECT_GE(server->Requests(), 2);
    // The server is destroyed before the client socket closes, so its shutdown has to cope with a
    // connection still holding unread data.
    server.reset();
    closesocket(unread);
    WSACleanup();
}
