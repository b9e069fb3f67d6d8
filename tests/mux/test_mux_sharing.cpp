// Camera sharing between real processes: an owner process (the kit's heads
// -> a multiplexer with its own sources -> a sink) publishes its frames, and
// a multiplexer in a consumer process, which cannot open the heads the owner
// holds, delivers the same bytes. The heartbeat lives while the owner does;
// a consumer outlives a killed owner and lets a restarted one with larger
// frames publish again. The reader refuses records that do not fit their
// mappings, whatever a writer put there, and takes no frame from a frame
// object that the owner has made but not yet filled, also after a size
// change. Owners and consumers of the earlier layout (the frame object as the
// frame alone, in modules of an earlier build on the same machine) share the
// camera with this build both ways.
#include <gtest/gtest.h>
#include "ChildProcess.h"
#include "MuxTestSupport.h"
#include "FakeCameraKit.h"
#include "mux/CameraSharePublisher.h"
#include "mux/CameraShareReader.h"
#include "FakeMediaSample.h"
#include "mux/CameraShareRecord.h"
#include "mux/CameraSharingMessage.h"
#include "mux/PushMuxOutputPin.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/SharedHelpers.h"
#include "../filters/olesource/PixelSink.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr DWORD Wait = 30000;
constexpr const char *RoleVariable = "JOV_MUXSHARE_ROLE";
constexpr const char *TagVariable = "JOV_MUXSHARE_TAG";
constexpr DWORD LeftColour = 0xC02010, RightColour = 0x1040D0;

std::string Env(const char *name)
{
    char value[128] = "";
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? value : "";
}

std::string Role() { return Env(RoleVariable); }

// Named events between the test and its children, apart per test process.
std::string EventName(const char *what) { return "JovMuxShare." + Env(TagVariable) + "." + what; }

HANDLE MakeEvent(const char *what) { return CreateEventA(nullptr, TRUE, FALSE, EventName(what).c_str()); }

std::string FrameFile(const char *role) { return Env(TagVariable) + "." + role + ".bin"; }

bool WriteFile(const std::string &path, const std::vector<BYTE> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<BYTE> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool HasBothColours(const PixelFrame &f)
{
    const LONG rows = f.height < 0 ? -f.height : f.height;
    bool left = false, right = false;
    for (LONG y = 0; y < rows; y += 5)
        for (LONG x = 0; x < f.width; x += 5) {
            const DWORD p = f.Pixel(x, y);
            left |= p == LeftColour;
            right |= p == RightColour;
        }
    return left && right;
}

// A child process running one role of this program; ended at destruction
// when still running.
class Child : public CRoleChild {
public:
    explicit Child(const char *role) : CRoleChild("MuxSharingRole.*", RoleVariable, role) {}
    bool Started() const { return Process() != nullptr; }
};

// Waits for an event or the end of the process that should set it.
bool WaitFor(HANDLE event, const Child &child, DWORD ms = 60000)
{
    HANDLE both[2] = {event, child.Process()};
    return WaitForMultipleObjects(2, both, FALSE, ms) == WAIT_OBJECT_0;
}

class MuxSharing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void SetUp() override
    {
        if (!Role().empty())
            GTEST_SKIP() << "child process";
        SetEnvironmentVariableA(TagVariable, std::to_string(GetCurrentProcessId()).c_str());
        ASSERT_TRUE(m_session.Ready());
        m_session.ResetHeads();
        SetHeads(320, 240);
        m_session.SetSolid(kFakeCamLeft, LeftColour);
        m_session.SetSolid(kFakeCamRight, RightColour);
    }
    void SetHeads(LONG width, LONG height)
    {
        for (int head = 0; head < kFakeCamHeadCount; ++head)
            m_session.SetFormats(head, {{kFakeCamRGB32, width, height}});
    }
    FakeCameraSession m_session;
};

// One shared-memory object as another process sees it; its real size.
struct Peek {
    explicit Peek(const char *name)
    {
        mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
        if (mapping)
            bits = static_cast<const BYTE *>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        MEMORY_BASIC_INFORMATION info{};
        if (bits && VirtualQuery(bits, &info, sizeof info))
            size = info.RegionSize;
    }
    ~Peek()
    {
        if (bits)
            UnmapViewOfFile(bits);
        if (mapping)
            CloseHandle(mapping);
    }
    uint32_t U32(size_t at) const
    {
        uint32_t v = 0;
        if (bits && at + 4 <= size)
            std::memcpy(&v, bits + at, 4);
        return v;
    }
    HANDLE mapping = nullptr;
    const BYTE *bits = nullptr;
    SIZE_T size = 0;
};

}  // namespace

// ---- the roles the tests start in child processes ----

// Holds the heads and publishes until told to stop (or killed).
TEST(MuxSharingRole, Run)
{
    const std::string role = Role();
    if (role != "owner" && role != "consumer" && role != "lasting")
        GTEST_SKIP() << "runs as a child";
    ComScope com;
    PrivateMachineKey machine;
    ASSERT_TRUE(machine.ok());
    MuxHolder mux(true, 0, 0, true);
    ASSERT_EQ(S_OK, mux.created);
    auto *sink = new CPixelSink();
    sink->NonDelegatingAddRef();
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, graph.Add(mux.Filter(), L"3D Camera"));
        IBaseFilter *head = nullptr;
        const bool hasHeads = SUCCEEDED(graph.Graph()->FindFilterByName(L"LeftSource", &head));
        if (head)
            head->Release();
        if (role == "owner") {
            ASSERT_TRUE(mux.mux->IsCameraOwner());
            ASSERT_TRUE(hasHeads);
        } else {
            // The heads are held by the owner process: this one shares.
            ASSERT_FALSE(mux.mux->IsCameraOwner());
            ASSERT_FALSE(hasHeads);
        }
        ASSERT_EQ(S_OK, graph.Add(sink, L"sink"));
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(mux.mux->GetPin(0), sink->Pin(), nullptr));
        ASSERT_EQ(S_OK, graph.Run());
        if (role == "owner") {
            // Frames of both heads, the newest one saved for the comparison.
            std::vector<PixelFrame> frames;
            for (size_t n = 1; n < 200; ++n) {
                ASSERT_TRUE(sink->WaitForCount(n, Wait));
                frames = sink->Frames();
                if (HasBothColours(frames.back()))
                    break;
            }
            ASSERT_TRUE(HasBothColours(frames.back()));
            ASSERT_TRUE(WriteFile(FrameFile("owner"), frames.back().bits));
            HANDLE ready = MakeEvent("ownerReady");
            SetEvent(ready);
            HANDLE stop = MakeEvent("ownerStop");
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stop, 120000));
            CloseHandle(stop);
            CloseHandle(ready);
        } else {
            // The owner's frames, byte for byte.
            const std::vector<BYTE> owner = ReadFile(FrameFile("owner"));
            ASSERT_FALSE(owner.empty());
            bool same = false;
            for (size_t n = 1; !same && n < 200; ++n) {
                ASSERT_TRUE(sink->WaitForCount(n, Wait)) << n;
                same = sink->Frames().back().bits == owner;
            }
            EXPECT_TRUE(same);
            ASSERT_TRUE(WriteFile(FrameFile("consumer"), sink->Frames().back().bits));
            if (role == "lasting") {
                // Outlives the owner: told when it is gone and when a new one
                // publishes larger frames.
                HANDLE got = MakeEvent("consumerGot");
                SetEvent(got);
                HANDLE done = MakeEvent("consumerDone");
                EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 120000));
                CloseHandle(done);
                CloseHandle(got);
                // Its stream never ended while no frame came.
                IMediaEvent *events = nullptr;
                ASSERT_EQ(S_OK,
                          graph.Graph()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events)));
                long code = 0;
                LONG_PTR p1 = 0, p2 = 0;
                while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                    EXPECT_NE(EC_ERRORABORT, code);
                    EXPECT_NE(EC_COMPLETE, code);
                    events->FreeEventParams(code, p1, p2);
                }
                events->Release();
                // Its next type read sees the new owner's size.
                CCameraShareReader reader;
                CMediaType shared;
                ASSERT_EQ(S_OK, reader.ReadSharedMediaType(&shared));
                const BITMAPINFOHEADER *now = GetVideoBitmapHeader(&shared);
                const PixelFrame before = sink->Frames().back();
                ASSERT_NE(nullptr, now);
                EXPECT_GT(now->biWidth, before.width);
            }
        }
        ASSERT_EQ(S_OK, graph.Stop());
    }
    EXPECT_EQ(0u, sink->NonDelegatingRelease());
}

// Counts the camera-sharing broadcasts in a hidden top-level window (a
// message-only window receives no broadcasts) and writes their codes to a file.
std::vector<BYTE> g_codes;
UINT g_sharingMessage = 0;

LRESULT CALLBACK ReceiverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == g_sharingMessage && g_sharingMessage) {
        g_codes.push_back(static_cast<BYTE>(wParam));
        // lParam names the sending module.
        if (!lParam)
            g_codes.push_back(0xEE);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST(MuxSharingRole, Receive)
{
    if (Role() != "receiver")
        GTEST_SKIP() << "runs as a child";
    g_sharingMessage = RegisterWindowMessageA(kCameraSharingMessageName);
    ASSERT_NE(0u, g_sharingMessage);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ReceiverProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "JovMuxShareReceiver";
    ASSERT_NE(0, RegisterClassA(&wc));
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "receiver", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, hwnd);
    HANDLE ready = MakeEvent("receiverReady");
    HANDLE stop = MakeEvent("receiverStop");
    SetEvent(ready);
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &stop, FALSE, 120000, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1)
            break;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    // Whatever is still queued.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    DestroyWindow(hwnd);
    ASSERT_TRUE(WriteFile(FrameFile("codes"), g_codes));
    CloseHandle(ready);
    CloseHandle(stop);
}

namespace {

// The frame an owner of the earlier layout publishes, byte i of it.
BYTE OldOwnerByte(size_t i) { return static_cast<BYTE>(i * 13 + 5 + i / 251); }

constexpr const char *FrameVariable = "JOV_MUXSHARE_FRAME";

struct OldFrame {
    LONG width, height;
    WORD bitCount;
    DWORD Bytes() const { return static_cast<DWORD>(((width * bitCount + 31) / 32) * 4 * height); }
};

// Maps a named page-file object of size bytes for writing; 0 when it cannot.
BYTE *MakeNamed(const char *name, DWORD size, HANDLE *mapping)
{
    *mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    return *mapping ? static_cast<BYTE *>(MapViewOfFile(*mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
}

}  // namespace

// An owner as the earlier build laid the objects out, written here from that
// layout: the record size, the record, a frame object of exactly the frame's
// bytes and nothing after them, and the heartbeat stamped after each copy.
// Publishes until told to stop.
TEST(MuxSharingRole, OldOwner)
{
    if (Role() != "oldowner")
        GTEST_SKIP() << "runs as a child";
    OldFrame f{};
    ASSERT_EQ(3, sscanf(Env(FrameVariable).c_str(), "%ld,%ld,%hu", &f.width, &f.height, &f.bitCount));
    const DWORD bytes = f.Bytes();
    HANDLE handles[4] = {};
    BYTE *sizeView = MakeNamed("ORV3DCameraMediaType.Size", 4, &handles[0]);
    const DWORD record = 64 + sizeof(VIDEOINFOHEADER2);
    BYTE *recordView = MakeNamed("ORV3DCameraMediaType", record, &handles[1]);
    ASSERT_NE(nullptr, sizeView);
    ASSERT_NE(nullptr, recordView);
    // The record: major type, subtype, fixed-size flag, temporal flag, sample
    // size, format type, format size, then the format block.
    const GUID &subtype = f.bitCount == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32;
    const uint32_t fixed = 1, temporal = 0, sampleSize = bytes, formatSize = sizeof(VIDEOINFOHEADER2);
    std::memcpy(recordView, &MEDIATYPE_Video, 16);
    std::memcpy(recordView + 16, &subtype, 16);
    std::memcpy(recordView + 32, &fixed, 4);
    std::memcpy(recordView + 36, &temporal, 4);
    std::memcpy(recordView + 40, &sampleSize, 4);
    std::memcpy(recordView + 44, &FORMAT_VideoInfo2, 16);
    std::memcpy(recordView + 60, &formatSize, 4);
    VIDEOINFOHEADER2 vih2{};
    vih2.AvgTimePerFrame = 333333;
    vih2.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih2.bmiHeader.biWidth = f.width;
    vih2.bmiHeader.biHeight = f.height;
    vih2.bmiHeader.biPlanes = 1;
    vih2.bmiHeader.biBitCount = f.bitCount;
    vih2.bmiHeader.biSizeImage = bytes;
    std::memcpy(recordView + 64, &vih2, sizeof vih2);
    std::memcpy(sizeView, &record, 4);

    std::vector<BYTE> frame(bytes);
    for (DWORD i = 0; i < bytes; ++i)
        frame[i] = OldOwnerByte(i);
    BYTE *data = MakeNamed("ORV3DCameraMediaData", bytes, &handles[2]);
    BYTE *ticks = MakeNamed("ORV3DCameraSharedTicks", 4, &handles[3]);
    ASSERT_NE(nullptr, data);
    ASSERT_NE(nullptr, ticks);
    HANDLE ready = MakeEvent("ownerReady");
    HANDLE stop = MakeEvent("ownerStop");
    // A frame every 20 ms, as a camera would deliver them.
    do {
        std::memcpy(data, frame.data(), bytes);
        *reinterpret_cast<volatile DWORD *>(ticks) = GetTickCount();
        SetEvent(ready);
    } while (WaitForSingleObject(stop, 20) == WAIT_TIMEOUT);
    CloseHandle(stop);
    CloseHandle(ready);
    for (BYTE *view : {sizeView, recordView, data, ticks})
        UnmapViewOfFile(view);
    for (HANDLE h : handles)
        CloseHandle(h);
}

// ---- the tests ----

TEST_F(MuxSharing, ConsumerProcessDeliversTheOwnersFramesByteForByte)
{
    HANDLE ready = MakeEvent("ownerReady");
    HANDLE stop = MakeEvent("ownerStop");
    Child owner("owner");
    ASSERT_TRUE(owner.Started());
    ASSERT_TRUE(WaitFor(ready, owner)) << "owner exit " << owner.Join(0);

    // The published objects as the protocol lays them out.
    {
        Peek size(kShareTypeSizeName), record(kShareTypeName), data(kShareDataName);
        ASSERT_NE(nullptr, size.bits);
        ASSERT_NE(nullptr, record.bits);
        ASSERT_NE(nullptr, data.bits);
        const uint32_t total = size.U32(0);
        EXPECT_EQ(total, 64 + record.U32(60));
        SharedMediaTypeRecord head;
        std::memcpy(&head, record.bits, sizeof head);
        EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, head.majortype));
        EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo2, head.formattype));
        ASSERT_GE(record.size, total);
        const auto *vih2 = reinterpret_cast<const VIDEOINFOHEADER2 *>(record.bits + 64);
        EXPECT_GE(data.size, static_cast<SIZE_T>(vih2->bmiHeader.biSizeImage));
        EXPECT_EQ(ReadFile(FrameFile("owner")).size(), vih2->bmiHeader.biSizeImage);
    }
    EXPECT_EQ(S_OK, ReadTickHeartbeat(kShareTicksName, kShareHeartbeatThresholdMs));

    Child consumer("consumer");
    ASSERT_TRUE(consumer.Started());
    EXPECT_EQ(0u, consumer.Join());
    EXPECT_EQ(ReadFile(FrameFile("owner")), ReadFile(FrameFile("consumer")));

    SetEvent(stop);
    EXPECT_EQ(0u, owner.Join());
    // Nobody holds the heartbeat any more: no owner.
    EXPECT_EQ(E_FAIL, ReadTickHeartbeat(kShareTicksName, kShareHeartbeatThresholdMs));
    CloseHandle(ready);
    CloseHandle(stop);
}

TEST_F(MuxSharing, ConsumerOutlivesAKilledOwnerAndARestartedOwnerPublishesLargerFrames)
{
    HANDLE ready = MakeEvent("ownerReady");
    HANDLE stop = MakeEvent("ownerStop");
    HANDLE got = MakeEvent("consumerGot");
    HANDLE done = MakeEvent("consumerDone");
    Child owner("owner");
    ASSERT_TRUE(WaitFor(ready, owner)) << "owner exit " << owner.Join(0);
    Child lasting("lasting");
    ASSERT_TRUE(WaitFor(got, lasting)) << "consumer exit " << lasting.Join(0);

    owner.Kill();
    ResetEvent(ready);
    // The consumer keeps the owner's type and frame objects, but nobody holds
    // the heartbeat of a dead owner: camera sharing reads "no owner".
    EXPECT_EQ(E_FAIL, ReadTickHeartbeat(kShareTicksName, kShareHeartbeatThresholdMs));

    // A new owner with larger frames, while the consumer still holds the
    // old, smaller frame object.
    SetHeads(640, 480);
    Child second("owner");
    ASSERT_TRUE(WaitFor(ready, second)) << "owner exit " << second.Join(0);
    EXPECT_EQ(S_OK, ReadTickHeartbeat(kShareTicksName, kShareHeartbeatThresholdMs));
    // A fresh consumer gets the new owner's frames.
    Child fresh("consumer");
    EXPECT_EQ(0u, fresh.Join());
    EXPECT_EQ(ReadFile(FrameFile("owner")), ReadFile(FrameFile("consumer")));

    SetEvent(done);
    EXPECT_EQ(0u, lasting.Join());
    SetEvent(stop);
    EXPECT_EQ(0u, second.Join());
    for (HANDLE h : {ready, stop, got, done})
        CloseHandle(h);
}

namespace {

// A writer of the sharing objects that puts whatever it likes there, as a
// broken or hostile peer could.
struct HostileObject {
    HostileObject(const char *name, DWORD size)
    {
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
        if (mapping)
            bits = static_cast<BYTE *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    }
    ~HostileObject()
    {
        if (bits)
            UnmapViewOfFile(bits);
        if (mapping)
            CloseHandle(mapping);
    }
    void U32(size_t at, uint32_t v) { std::memcpy(bits + at, &v, 4); }
    HANDLE mapping = nullptr;
    BYTE *bits = nullptr;
};

struct HostileRecord {
    const char *what;
    uint32_t sizeValue;   // in the size object
    DWORD recordObject;   // bytes the record object is made with
    uint32_t formatSize;  // at offset 60
    const GUID *formattype;
    HRESULT expected;
};

constexpr DWORD Page = 4096;
const HostileRecord kHostileRecords[] = {
    {"a whole record", 64 + sizeof(VIDEOINFOHEADER2), 64 + sizeof(VIDEOINFOHEADER2), sizeof(VIDEOINFOHEADER2),
     &FORMAT_VideoInfo2, S_OK},
    {"size beyond the record object", 64 + 100000, Page, 100000, &FORMAT_VideoInfo2, E_FAIL},
    {"format size disagreeing with the size", 64 + sizeof(VIDEOINFOHEADER2), Page, 5000, &FORMAT_VideoInfo2,
     E_FAIL},
    {"size shorter than the head", 10, Page, 0, &FORMAT_None, E_FAIL},
    {"format shorter than its header", 64 + 16, Page, 16, &FORMAT_VideoInfo2, E_FAIL},
    {"size beyond any format", 0xFFFFFFF0u, Page, 0xFFFFFFF0u - 64, &FORMAT_VideoInfo2, E_FAIL},
};

}  // namespace

// Records that do not fit their objects are refused, never read past.
TEST_F(MuxSharing, ReaderRefusesRecordsThatDoNotFit)
{
    for (const HostileRecord &c : kHostileRecords) {
        SCOPED_TRACE(c.what);
        HostileObject size(kShareTypeSizeName, 4), record(kShareTypeName, c.recordObject);
        ASSERT_NE(nullptr, size.bits);
        ASSERT_NE(nullptr, record.bits);
        SharedMediaTypeRecord head{};
        head.majortype = MEDIATYPE_Video;
        head.subtype = MEDIASUBTYPE_RGB32;
        head.formattype = *c.formattype;
        head.formatSize = c.formatSize;
        std::memcpy(record.bits, &head, sizeof head);
        if (c.expected == S_OK) {
            auto *vih2 = reinterpret_cast<VIDEOINFOHEADER2 *>(record.bits + 64);
            vih2->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            vih2->bmiHeader.biWidth = 64;
            vih2->bmiHeader.biHeight = 32;
            vih2->bmiHeader.biBitCount = 32;
        }
        size.U32(0, c.sizeValue);
        CCameraShareReader reader;
        CMediaType mt;
        EXPECT_EQ(c.expected, reader.ReadSharedMediaType(&mt));
        if (c.expected == S_OK) {
            const BITMAPINFOHEADER *h = GetVideoBitmapHeader(&mt);
            ASSERT_NE(nullptr, h);
            EXPECT_EQ(64, h->biWidth);
            EXPECT_EQ(sizeof(VIDEOINFOHEADER2), mt.cbFormat);
        }
    }
    // A frame object smaller than the frame the consumer wants. Its closing
    // stamp (here 0x5A5A5A5A) counts frames of up to Page - 4 bytes; a frame
    // that fills the object has no stamp and waits for the owner's next beat.
    HostileObject data(kShareDataName, Page), ticks(kShareTicksName, 4);
    ASSERT_NE(nullptr, data.bits);
    ASSERT_NE(nullptr, ticks.bits);
    std::memset(data.bits, 0x5A, Page);
    ticks.U32(0, GetTickCount());
    CCameraShareReader reader;
    std::vector<BYTE> frame(320 * 240 * 4, 0);
    EXPECT_EQ(E_FAIL, reader.ReadSharedSample(frame.data(), static_cast<LONG>(frame.size())));
    EXPECT_EQ(E_FAIL, reader.ReadSharedSample(frame.data(), Page));
    EXPECT_EQ(0, frame[0]);
    EXPECT_EQ(S_OK, reader.ReadSharedSample(frame.data(), Page - 4));
    EXPECT_EQ(0x5A, frame[Page - 5]);
    EXPECT_EQ(0, frame[Page - 4]);
}

// The owner makes the frame object, copies a frame in and then counts it in
// the object's closing stamp. A consumer that finds the object before the
// stamp takes no frame from it, heartbeat or not: copied then, it could be a
// frame nobody published (all zeros). Nor does it take up the object of an
// owner that is gone (no heartbeat).
TEST_F(MuxSharing, ReaderTakesNoFrameBeforeTheOwnersFirstIsWhole)
{
    HostileObject data(kShareDataName, Page);
    ASSERT_NE(nullptr, data.bits);
    std::vector<BYTE> frame(Page, 0x77);
    {
        CCameraShareReader reader;
        EXPECT_EQ(E_FAIL, reader.ReadSharedSample(frame.data(), Page - 4));
        HostileObject ticks(kShareTicksName, 4);
        ASSERT_NE(nullptr, ticks.bits);
        ticks.U32(0, GetTickCount());
        EXPECT_EQ(E_FAIL, reader.ReadSharedSample(frame.data(), Page - 4));
        EXPECT_EQ(0x77, frame[0]);
        std::memset(data.bits, 0x5A, Page - 4);
        data.U32(Page - 4, 1);
        EXPECT_EQ(S_OK, reader.ReadSharedSample(frame.data(), Page - 4));
        EXPECT_EQ(0x5A, frame[0]);
    }
    std::fill(frame.begin(), frame.end(), 0x77);
    CCameraShareReader late;
    EXPECT_EQ(E_FAIL, late.ReadSharedSample(frame.data(), Page - 4));
    EXPECT_EQ(0x77, frame[0]);
}

namespace {

struct AloneFrame {
    const char *what;
    DWORD frameBytes;  // in an object of Page bytes
};
const AloneFrame kAloneFrames[] = {{"zero bytes past the frame", Page - 100},
                                   {"a frame that fills the object", Page}};

}  // namespace

// An owner of the earlier layout never counts its frames: past the frame its
// object keeps the zeros of a fresh mapping, or the frame fills it. Its first
// copy into the object ends with a beat, so a consumer that found the object
// takes a frame from it after the next beat, and none before (the object may
// still be empty, as after a size change).
TEST_F(MuxSharing, ReaderTakesAFrameAloneOnceTheOwnerBeatsAfterTheObjectIsOpened)
{
    for (const AloneFrame &c : kAloneFrames) {
        SCOPED_TRACE(c.what);
        HostileObject data(kShareDataName, Page), ticks(kShareTicksName, 4);
        ASSERT_NE(nullptr, data.bits);
        ASSERT_NE(nullptr, ticks.bits);
        const DWORD beat = GetTickCount();
        ticks.U32(0, beat);
        CCameraShareReader reader;
        std::vector<BYTE> frame(c.frameBytes, 0x77);
        EXPECT_EQ(E_FAIL, reader.ReadSharedSample(frame.data(), static_cast<LONG>(c.frameBytes)));
        EXPECT_EQ(static_cast<std::ptrdiff_t>(c.frameBytes), std::count(frame.begin(), frame.end(), 0x77));
        std::memset(data.bits, 0x5A, c.frameBytes);
        ticks.U32(0, beat + 1);
        EXPECT_EQ(S_OK, reader.ReadSharedSample(frame.data(), static_cast<LONG>(c.frameBytes)));
        EXPECT_EQ(static_cast<std::ptrdiff_t>(c.frameBytes), std::count(frame.begin(), frame.end(), 0x5A));
    }
}

namespace {

// A frame whose buffer the test locks: the first touch of its bytes, which is
// the owner's copy into the frame object it has just made, stops the owner
// there and runs the test's look in that window, as another process's reader
// could at that moment; then the copy goes on.
class WindowedSample : public FakeMediaSample {
public:
    explicit WindowedSample(DWORD bytes) : m_bytes(bytes)
    {
        m_bits = static_cast<BYTE *>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~WindowedSample()
    {
        Unlock();
        if (m_bits)
            VirtualFree(m_bits, 0, MEM_RELEASE);
    }
    BYTE *bits() { return m_bits; }
    // Runs look at the first touch of the bytes, once.
    bool Lock(void (*look)(void *), void *context)
    {
        m_look = look;
        m_context = context;
        s_current = this;
        m_handler = AddVectoredExceptionHandler(1, Touched);
        DWORD old = 0;
        return m_handler && VirtualProtect(m_bits, m_bytes, PAGE_NOACCESS, &old);
    }
    bool Looked() const { return m_looked; }

    STDMETHODIMP GetPointer(BYTE **ppBuffer) override
    {
        if (!ppBuffer)
            return E_POINTER;
        *ppBuffer = m_bits;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return static_cast<LONG>(m_bytes); }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return static_cast<LONG>(m_bytes); }

private:
    void Unlock()
    {
        if (m_handler)
            RemoveVectoredExceptionHandler(m_handler);
        m_handler = nullptr;
        s_current = nullptr;
    }
    static LONG CALLBACK Touched(EXCEPTION_POINTERS *info)
    {
        WindowedSample *self = s_current;
        const EXCEPTION_RECORD *r = info->ExceptionRecord;
        if (!self || r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r->NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        const auto at = reinterpret_cast<const BYTE *>(r->ExceptionInformation[1]);
        if (at < self->m_bits || at >= self->m_bits + self->m_bytes)
            return EXCEPTION_CONTINUE_SEARCH;
        DWORD old = 0;
        VirtualProtect(self->m_bits, self->m_bytes, PAGE_READWRITE, &old);
        self->m_looked = true;
        self->m_look(self->m_context);
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    static WindowedSample *s_current;
    DWORD m_bytes;
    BYTE *m_bits = nullptr;
    PVOID m_handler = nullptr;
    void (*m_look)(void *) = nullptr;
    void *m_context = nullptr;
    bool m_looked = false;
};
WindowedSample *WindowedSample::s_current = nullptr;

struct WindowLook {
    CCameraShareReader *reader;
    std::vector<BYTE> *frame;
    HRESULT hr = E_UNEXPECTED;
};

}  // namespace

// After a size change the consumer lets go of the old frame object and opens
// the owner's new one while the heartbeat of the owner's earlier frames is
// still there. Found between the owner making it and copying the first frame
// in, the new object is empty: the consumer takes no frame from it then, and
// the owner's frame once it is in.
TEST_F(MuxSharing, ReaderTakesNoFrameFromANewObjectAfterASizeChangeBeforeItsFirstIsWhole)
{
    constexpr DWORD Small = 64 * 32 * 4, Large = 128 * 64 * 4;
    CCameraSharePublisher owner;
    FakeMediaSample small(Small);
    std::memset(small.data(), 0x11, Small);
    ASSERT_EQ(S_OK, owner.PublishSample(&small));
    CCameraShareReader reader;
    std::vector<BYTE> frame(Large, 0x77);
    ASSERT_EQ(S_OK, reader.ReadSharedSample(frame.data(), Small));
    EXPECT_EQ(0x11, frame[Small - 1]);

    // The owner's next run has larger frames. Its first one finds the older
    // object that the consumer still holds: nothing is published, but the
    // heartbeat says the owner lives.
    owner.Close();
    WindowedSample large(Large);
    ASSERT_NE(nullptr, large.bits());
    std::memset(large.bits(), 0x5A, Large);
    EXPECT_EQ(E_FAIL, owner.PublishSample(&large));
    EXPECT_EQ(S_OK, ReadTickHeartbeat(kShareTicksName, kShareHeartbeatThresholdMs));
    // The consumer sees the new type and lets go of the old object.
    reader.DropDataView();

    // The owner's next frame makes the new object; the consumer looks in the
    // moment before the frame is copied in.
    std::fill(frame.begin(), frame.end(), 0x77);
    WindowLook look{&reader, &frame};
    ASSERT_TRUE(large.Lock(
        [](void *context) {
            auto *l = static_cast<WindowLook *>(context);
            l->hr = l->reader->ReadSharedSample(l->frame->data(), static_cast<LONG>(l->frame->size()));
        },
        &look));
    EXPECT_EQ(S_OK, owner.PublishSample(&large));
    ASSERT_TRUE(large.Looked());
    EXPECT_EQ(E_FAIL, look.hr);
    EXPECT_EQ(0, std::count(frame.begin(), frame.end(), 0)) << "bytes of a frame the owner did not publish";

    // Once the frame is in, the consumer takes it whole.
    EXPECT_EQ(S_OK, reader.ReadSharedSample(frame.data(), Large));
    EXPECT_EQ(static_cast<std::ptrdiff_t>(Large), std::count(frame.begin(), frame.end(), 0x5A));
    reader.Close();
    owner.Close();
}

// An owner that finds an older, smaller frame object still held by another
// process writes nothing past it, and makes a new one once it is let go.
TEST_F(MuxSharing, PublisherNeverWritesPastAnOlderSmallerObject)
{
    CCameraSharePublisher publisher;
    FakeMediaSample sample(320 * 240 * 4);
    std::memset(sample.data(), 0x33, 320 * 240 * 4);
    {
        HostileObject older(kShareDataName, Page);
        ASSERT_NE(nullptr, older.bits);
        EXPECT_EQ(E_FAIL, publisher.PublishSample(&sample));
        EXPECT_EQ(0, older.bits[0]);
        // The heartbeat still says the owner lives.
        EXPECT_EQ(S_OK, ReadTickHeartbeat(kShareTicksName, kShareHeartbeatThresholdMs));
    }
    EXPECT_EQ(S_OK, publisher.PublishSample(&sample));
    EXPECT_GE(publisher.DataViewSize(), static_cast<SIZE_T>(320 * 240 * 4));
    Peek data(kShareDataName);
    ASSERT_NE(nullptr, data.bits);
    EXPECT_EQ(0x33, data.bits[320 * 240 * 4 - 1]);
    publisher.Close();
}

// The owner tells every process what it does, in order: sources added, then
// before and after it runs, before and after it stops (and sources removed
// when it leaves the graph with its heads still connected). A consumer sends
// nothing.
TEST_F(MuxSharing, OwnerBroadcastsItsChangesInOrder)
{
    HANDLE ready = MakeEvent("ownerReady");
    HANDLE stop = MakeEvent("ownerStop");
    HANDLE receiverReady = MakeEvent("receiverReady");
    HANDLE receiverStop = MakeEvent("receiverStop");
    Child receiver("receiver");
    ASSERT_TRUE(WaitFor(receiverReady, receiver));
    Child owner("owner");
    ASSERT_TRUE(WaitFor(ready, owner)) << "owner exit " << owner.Join(0);
    Child consumer("consumer");
    EXPECT_EQ(0u, consumer.Join());
    SetEvent(stop);
    EXPECT_EQ(0u, owner.Join());
    SetEvent(receiverStop);
    EXPECT_EQ(0u, receiver.Join());
    std::vector<BYTE> codes = ReadFile(FrameFile("codes"));
    if (!codes.empty() && codes.back() == CameraSharing_SourcesRemoved)
        codes.pop_back();
    const std::vector<BYTE> expected = {CameraSharing_SourcesAdded, CameraSharing_BeforeRun,
                                        CameraSharing_AfterRun, CameraSharing_BeforeStop,
                                        CameraSharing_AfterStop};
    EXPECT_EQ(expected, codes);
    for (HANDLE h : {ready, stop, receiverReady, receiverStop})
        CloseHandle(h);
}

namespace {

struct ConsumerDepth {
    WORD bitCount;
    const GUID *subtype;
};
const ConsumerDepth kConsumerDepths[] = {{32, &MEDIASUBTYPE_RGB32}, {24, &MEDIASUBTYPE_RGB24}};

// The mux, as a consumer of the shared camera (not its owner), added to
// `graph` and connected straight to `sink`: the connected type's header in
// *connected.
void ConnectConsumer(MuxHolder &mux, CTestGraph &graph, CPixelSink *sink, BITMAPINFOHEADER *connected)
{
    ASSERT_EQ(S_OK, mux.created);
    ASSERT_EQ(S_OK, mux.mux->SetCameraOwner(false));
    ASSERT_EQ(S_OK, graph.Add(mux.Filter(), L"3D Camera"));
    ASSERT_EQ(S_OK, graph.Add(sink, L"sink"));
    ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(mux.mux->GetPin(0), sink->Pin(), nullptr));
    const CMediaType type = sink->ConnectedType();
    const BITMAPINFOHEADER *h = GetVideoBitmapHeader(&type);
    ASSERT_NE(nullptr, h);
    *connected = *h;
}

}  // namespace

// A consumer that starts after the owner published its type but before its
// first frame keeps its stream up and delivers the first frame that comes,
// byte for byte, in the owner's depth (24-bit heads included).
TEST_F(MuxSharing, ConsumerWaitsForTheFirstFrameInTheOwnersDepth)
{
    PrivateMachineKey machine;
    ASSERT_TRUE(machine.ok());
    for (const ConsumerDepth &d : kConsumerDepths) {
        SCOPED_TRACE(d.bitCount);
        constexpr LONG W = 64, H = 32;
        CMediaType published;
        published.SetType(&MEDIATYPE_Video);
        published.SetSubtype(d.subtype);
        published.SetFormatType(&FORMAT_VideoInfo2);
        published.bFixedSizeSamples = TRUE;
        auto *vih2 =
            reinterpret_cast<VIDEOINFOHEADER2 *>(published.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        ZeroMemory(vih2, sizeof *vih2);
        vih2->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih2->bmiHeader.biWidth = W;
        vih2->bmiHeader.biHeight = H;
        vih2->bmiHeader.biPlanes = 1;
        vih2->bmiHeader.biBitCount = d.bitCount;
        vih2->bmiHeader.biSizeImage = ((W * d.bitCount + 31) / 32) * 4 * H;
        vih2->AvgTimePerFrame = 333333;
        published.lSampleSize = vih2->bmiHeader.biSizeImage;
        CCameraSharePublisher owner;
        ASSERT_EQ(S_OK, owner.PublishMediaType(published));

        MuxHolder mux;
        auto *sink = new CPixelSink();
        sink->NonDelegatingAddRef();
        {
            CTestGraph graph;
            BITMAPINFOHEADER h = {};
            ASSERT_NO_FATAL_FAILURE(ConnectConsumer(mux, graph, sink, &h));
            EXPECT_EQ(d.bitCount, h.biBitCount);
            EXPECT_EQ(W, h.biWidth);
            EXPECT_TRUE(IsEqualGUID(*d.subtype, sink->ConnectedType().subtype));
            ASSERT_EQ(S_OK, graph.Run());
            // Until the consumer's worker has looked for a frame twice and
            // found none (the frame counter counts the looks).
            const DWORD deadline = GetTickCount() + Wait;
            while (mux.mux->GetOutputPin()->GetFrameNumber() < 2 &&
                   static_cast<LONG>(deadline - GetTickCount()) > 0)
                SwitchToThread();
            ASSERT_GE(mux.mux->GetOutputPin()->GetFrameNumber(), 2);
            EXPECT_EQ(0u, sink->Count());
            IMediaEvent *events = nullptr;
            ASSERT_EQ(S_OK,
                      graph.Graph()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events)));

            FakeMediaSample frame(vih2->bmiHeader.biSizeImage);
            for (DWORD i = 0; i < vih2->bmiHeader.biSizeImage; ++i)
                frame.data()[i] = static_cast<BYTE>(i * 7 + d.bitCount);
            ASSERT_EQ(S_OK, owner.PublishSample(&frame));
            ASSERT_TRUE(sink->WaitForCount(1, Wait));
            const std::vector<BYTE> expected(frame.data(), frame.data() + vih2->bmiHeader.biSizeImage);
            EXPECT_EQ(expected, sink->Frames().front().bits);
            ASSERT_EQ(S_OK, graph.Stop());
            long p1 = 0;
            LONG_PTR e1 = 0, e2 = 0;
            while (events->GetEvent(&p1, &e1, &e2, 0) == S_OK) {
                EXPECT_NE(EC_ERRORABORT, p1);
                events->FreeEventParams(p1, e1, e2);
            }
            events->Release();
        }
        EXPECT_EQ(0u, sink->NonDelegatingRelease());
        owner.Close();
    }
}

namespace {

const OldFrame kOldFrames[] = {
    {64, 32, 32},  // fills two pages: no byte after the frame
    {60, 30, 24},  // zeros after the frame, to the end of the page
};

}  // namespace

// An owner of the earlier layout in another process: a consumer of this
// build delivers its frames, byte for byte, both when the frame fills the
// object and when the object's zero pages follow it.
TEST_F(MuxSharing, ConsumerDeliversTheFramesOfAnOwnerThatWritesTheFrameAlone)
{
    PrivateMachineKey machine;
    ASSERT_TRUE(machine.ok());
    for (const OldFrame &f : kOldFrames) {
        char spec[48];
        snprintf(spec, sizeof spec, "%ld,%ld,%u", f.width, f.height, static_cast<unsigned>(f.bitCount));
        SCOPED_TRACE(spec);
        HANDLE ready = MakeEvent("ownerReady");
        HANDLE stop = MakeEvent("ownerStop");
        ResetEvent(ready);
        ResetEvent(stop);
        SetEnvironmentVariableA(FrameVariable, spec);
        Child owner("oldowner");
        SetEnvironmentVariableA(FrameVariable, nullptr);
        ASSERT_TRUE(WaitFor(ready, owner)) << "owner exit " << owner.Join(0);
        std::vector<BYTE> expected(f.Bytes());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = OldOwnerByte(i);

        MuxHolder mux;
        auto *sink = new CPixelSink();
        sink->NonDelegatingAddRef();
        {
            CTestGraph graph;
            BITMAPINFOHEADER h = {};
            ASSERT_NO_FATAL_FAILURE(ConnectConsumer(mux, graph, sink, &h));
            EXPECT_EQ(f.width, h.biWidth);
            EXPECT_EQ(f.bitCount, h.biBitCount);
            ASSERT_EQ(S_OK, graph.Run());
            EXPECT_TRUE(sink->WaitForCount(2, Wait)) << "no frame from the owner";
            ASSERT_EQ(S_OK, graph.Stop());
            for (const PixelFrame &got : sink->Frames())
                EXPECT_EQ(expected, got.bits);
        }
        EXPECT_EQ(0u, sink->NonDelegatingRelease());
        mux.Reset();
        SetEvent(stop);
        EXPECT_EQ(0u, owner.Join());
        CloseHandle(ready);
        CloseHandle(stop);
    }
}

// This build's owner in another process stays readable by a consumer of the
// earlier build, written here from that build's reading: the record's frame
// size, then that many bytes from the start of the frame object once the
// heartbeat is fresh, whatever follows them.
TEST_F(MuxSharing, OwnerStaysReadableByAConsumerThatReadsTheFrameAlone)
{
    HANDLE ready = MakeEvent("ownerReady");
    HANDLE stop = MakeEvent("ownerStop");
    Child owner("owner");
    ASSERT_TRUE(WaitFor(ready, owner)) << "owner exit " << owner.Join(0);
    std::vector<BYTE> read;
    {
        Peek size("ORV3DCameraMediaType.Size"), record("ORV3DCameraMediaType");
        Peek ticks("ORV3DCameraSharedTicks"), data("ORV3DCameraMediaData");
        ASSERT_NE(nullptr, size.bits);
        ASSERT_NE(nullptr, record.bits);
        ASSERT_NE(nullptr, ticks.bits);
        ASSERT_NE(nullptr, data.bits);
        const uint32_t total = size.U32(0);
        ASSERT_GE(record.size, static_cast<SIZE_T>(total));
        ASSERT_EQ(total - 64, record.U32(60));
        const uint32_t frameBytes =
            record.U32(64 + offsetof(VIDEOINFOHEADER2, bmiHeader) + offsetof(BITMAPINFOHEADER, biSizeImage));
        EXPECT_LT(GetTickCount() - ticks.U32(0), 2000u);
        ASSERT_GE(data.size, static_cast<SIZE_T>(frameBytes));
        read.assign(data.bits, data.bits + frameBytes);
    }
    EXPECT_EQ(ReadFile(FrameFile("owner")), read);
    SetEvent(stop);
    EXPECT_EQ(0u, owner.Join());
    CloseHandle(ready);
    CloseHandle(stop);
}
