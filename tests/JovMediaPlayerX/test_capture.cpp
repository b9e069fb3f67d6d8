// The control's capture members: the site lock that keeps web pages away from
// files, ports and the registry; the output path checks; and the kit
// camera recorded to AVI (with its microphone) while previewing, played back through the control in
// the layout the recording carries, read back from the screen.
#include "LoopbackHttpServer.h"  // winsock2.h before windows.h
#include "common/DeadlineCall.h"
#include "WindowsMediaProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ControlTestHost.h"
#include "FakeCameraKit.h"
#include "KitStereoCamera.h"
#include "RecordingSink.h"
#include "MediaFixtures.h"
#include "../mux/MuxTestSupport.h"
#include "../platform/avimux/AviFileParser.h"
#include "JovMediaPlayerX/AviInfoReader.h"
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "mux/MuxCameraSettings.h"
#include "mux/PushMux.h"
#include "mux/PushMuxOutputPin.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "filters/stereorenderer/JovStereoRenderer.h"
#include "pipeline/StereoFormats.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/axhost/AxHost.h"
#include "tools/jovplay/PlaybackGraph.h"

namespace {

using media::kLeft;
using media::kRight;
using media::PathOf;

enum : DISPID {
    kOpenFile = 8,
    kClose = 10,
    kIsOpen = 11,
    kRenderer = 15,
    kGetState = 17,
    kSplitter = 34,
    kConferenceConnect = 53,
    kOpenWMEHttpHost = 69,
    kDrawLibrary = 70,
    kOpenWMEWebHost = 72,
    kOpenWMEFileCapture = 77,
    kOpenWMEFileCapture2 = 78,
    kOpenDSFileCapture = 80,
    kOpenDSFileCapture2 = 81,
    kColorTransformType = 104,
    kFullscreen = 20,
    kLoopPlay = 36,
    kPreviewVirtualCamera = 88,
};
constexpr long kRedCyan = 11;
// The control's default drawing library. (Direct3D here creates a GL context
// per device, and the screen read-back beside it can hang inside this
// system's X library; the drawing libraries have tests of their own.)
constexpr long kGdi = 0;

using controltest::Hex;
using controltest::Near;
using controltest::Ole;
using controltest::RedCyan;
using controltest::Shot;

// The kit camera's frames come slower here than a file's, and far slower on
// a machine whose every core is busy: a deadline, not a pace.
template <class Condition> bool PumpUntil(Condition done, DWORD timeoutMs = 90000)
{
    return controltest::PumpUntil(done, timeoutMs);
}

// One control in place in a window of its own; a document URL, when given,
// is what the site names as the page the control sits in.
class Hosted : public controltest::ControlHost {
public:
    explicit Hosted(const wchar_t *documentUrl = nullptr, bool inPlace = true)
        : ControlHost(Place(documentUrl, inPlace))
    {
        m_ok = m_ok && (!inPlace || PumpUntil([this] { return control->VideoWindow() != nullptr; }));
    }
    long CaptureAvi(const std::string &path)
    {
        return Call(kOpenDSFileCapture, {AxArgStr(""), AxArgStr(""), AxArgStr(""), AxArgStr(path.c_str())});
    }

private:
    static controltest::Placement Place(const wchar_t *documentUrl, bool inPlace)
    {
        controltest::Placement p;
        p.title = "capture";
        p.documentUrl = documentUrl;
        p.inPlace = inPlace;
        p.waitForVideo = false;  // waited for above, as long as the camera tests wait
        return p;
    }
};

std::string GuidText(const GUID &g)
{
    WCHAR w[64];
    StringFromGUID2(g, w, 64);
    return std::string(w, w + wcslen(w));
}

bool FileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---- a camera owner in another process

constexpr char kRoleVariable[] = "JOV_CAPTURE_ROLE";
constexpr char kOwnerReadyEvent[] = "JovCaptureTestOwnerReady";

bool IsOwnerChild() { return GetEnvironmentVariableA(kRoleVariable, nullptr, 0) != 0; }

// This program again, running only the owner role; killed by the test.
class OwnerChild : public CRoleChild {
public:
    OwnerChild() : CRoleChild("CaptureOwnerRole.*", kRoleVariable, "owner") {}
};

// The owner: a multiplexer that opens the kit's heads itself and shares them,
// running until the test ends the process.
TEST(CaptureOwnerRole, Run)
{
    if (!IsOwnerChild())
        GTEST_SKIP() << "runs as a child";
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        MuxHolder mux(true, 0, 0, true);
        ASSERT_EQ(S_OK, mux.created);
        IGraphBuilder *graph = nullptr;
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IGraphBuilder, reinterpret_cast<void **>(&graph)));
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(mux.Filter(), L"3D Camera"));
        ASSERT_TRUE(mux.mux->IsCameraOwner());
        auto *sink = new CRecordingSink([](const CMediaType &mt) { return mt.majortype == MEDIATYPE_Video; });
        sink->NonDelegatingAddRef();
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"sink"));
        ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(mux.mux->GetPin(0), sink->Pin(), nullptr));
        IMediaControl *control = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
        ASSERT_HRESULT_SUCCEEDED(control->Run());
        ASSERT_TRUE(sink->WaitForSamples(5, 30000));
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kOwnerReadyEvent);
        SetEvent(ready);
        // Until the test kills this process.
        HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, 120000);
    }
}

// ---- the site lock

struct SiteCase {
    const wchar_t *document;  // null: a host without a document
    bool allowed;
};
const SiteCase kSites[] = {
    {nullptr, true},                                   // desktop program, test container
    {L"http://www.vistrel.com/live/page.html", true},  // the deployment's own site
    {L"https://quendara.net/capture.html", true},
    {L"http://evil.example/page.html", false},                 // any other page
    {L"http://vistrel.com.evil.example/page.html", false},     // a look-alike host
    {L"file:///C:/Users/someone/Downloads/page.html", false},  // a saved page
};

TEST(CaptureSiteLock, MembersThatWriteFilesOrOpenPortsAnswerOnlyTrustedHosts)
{
    Ole ole;
    PrivateMachineKey machine;
    ASSERT_TRUE(machine.ok());
    const std::string target = PathOf("site-lock.avi");
    for (const SiteCase &c : kSites) {
        SCOPED_TRACE(c.document ? std::string(c.document, c.document + wcslen(c.document)) : "no document");
        DeleteFileA(target.c_str());
        Hosted host(c.document, false);
        ASSERT_TRUE(host.Ok());
        EXPECT_EQ(c.allowed ? S_OK : E_ACCESSDENIED, host.control->CheckSiteAllows());
        // Refused before anything is closed, built or written.
        const long refused = c.allowed ? E_FAIL : E_ACCESSDENIED;
        EXPECT_EQ(refused, host.Call(kOpenWMEHttpHost, {AxArgStr(""), AxArgI4(8080), AxArgStr("")}));
        EXPECT_EQ(refused,
                  host.Call(kOpenWMEWebHost, {AxArgI4(8080), AxArgStr(""), AxArgI4(0), AxArgR8(30.0),
                                              AxArgI4(0), AxArgI4(0), AxArgBool(false), AxArgBool(true)}));
        EXPECT_EQ(refused,
                  host.Call(kOpenWMEFileCapture, {AxArgStr(""), AxArgStr(""), AxArgStr(target.c_str())}));
        EXPECT_EQ(refused,
                  host.Call(kOpenWMEFileCapture2,
                            {AxArgStr(target.c_str()), AxArgStr(""), AxArgStr(""), AxArgI4(0), AxArgR8(30.0),
                             AxArgI4(0), AxArgI4(0), AxArgBool(false), AxArgBool(true)}));
        if (!c.allowed) {
            EXPECT_EQ(E_ACCESSDENIED, host.CaptureAvi(target));
        }
        EXPECT_FALSE(FileExists(target));
        EXPECT_EQ(nullptr, host.control->Graph());
    }
}

TEST(CaptureMembers, TheRetiredMembersChangeNothing)
{
    Ole ole;
    Hosted host(nullptr, false);
    ASSERT_TRUE(host.Ok());
    EXPECT_EQ(S_OK,
              host.Call(kOpenDSFileCapture2, {AxArgStr(PathOf("never.avi").c_str()), AxArgStr(""),
                                              AxArgStr(""), AxArgStr(""), AxArgI4(0), AxArgR8(30.0),
                                              AxArgI4(0), AxArgI4(0), AxArgBool(false), AxArgBool(true)}));
    EXPECT_EQ(E_FAIL, host.Call(kConferenceConnect, {AxArgStr("localhost"), AxArgI4(5000), AxArgStr("s")}));
    EXPECT_FALSE(FileExists(PathOf("never.avi")));
    EXPECT_EQ(nullptr, host.control->Graph());
}

// ---- Windows Media profiles

TEST(CaptureProfile, AProfileIsReadFromAUrlOrAFileUpToTheSizeCap)
{
    Ole ole;
    Hosted host(nullptr, false);
    ASSERT_TRUE(host.Ok());
    const std::wstring profile = L"<profile version=\"589824\" name=\"stereo camera\"></profile>";
    const std::string expected(profile.begin(), profile.end());
    // Larger than any real profile: its reported size alone refuses it.
    const std::wstring huge(CJovMediaPlayerXCtrl::kMaxProfileBytes / sizeof(wchar_t) + 16, L'x');

    LoopbackHttpServer server;
    server.Add("/stereo.prx", Utf16WithBom(profile));
    server.Add("/huge.prx", Utf16WithBom(huge));
    EXPECT_EQ(expected, host.control->LoadWMProfile(server.Url("/stereo.prx")));
    EXPECT_EQ("", host.control->LoadWMProfile(server.Url("/huge.prx")));
    EXPECT_EQ("", host.control->LoadWMProfile(server.Url("/missing.prx")));
    // A server that takes the request and never answers holds the caller
    // no longer than the open's deadline.
    server.AddSilent("/silent.prx");
    const DWORD start = GetTickCount();
    EXPECT_EQ("", host.control->LoadWMProfile(server.Url("/silent.prx")));
    EXPECT_LT(GetTickCount() - start, jov::kDecoderAnswerMs + 10000);
    // The read given up on is stopped there, not left to its own limit.
    EXPECT_TRUE(server.WaitUntilNoConnection(5000)) << "the connection is still open 5 s after the answer";
    EXPECT_TRUE(PumpUntil([] { return jov::CallsLeftRunning() == 0; }, 5000))
        << jov::CallsLeftRunning() << " calls still running 5 s after the answer";

    const std::string small = PathOf("stereo.prx"), big = PathOf("huge.prx");
    std::ofstream(small, std::ios::binary) << Utf16WithBom(profile);
    std::ofstream(big, std::ios::binary) << Utf16WithBom(huge);
    EXPECT_EQ(expected, host.control->LoadWMProfile(small));
    EXPECT_EQ("", host.control->LoadWMProfile(big));
    EXPECT_EQ("", host.control->LoadWMProfile(PathOf("missing.prx")));
    EXPECT_EQ("", host.control->LoadWMProfile(""));
}

// ---- output paths

TEST(CaptureOutputPath, OnlyAFileInAnExistingFolderIsWritten)
{
    const std::string folder = media::Folder();
    struct Case {
        std::string path;
        bool ok;
    };
    const Case cases[] = {
        {folder + "clip.avi", true},
        {"relative-clip.avi", true},
        {"", false},
        {folder + "no such folder\\clip.avi", false},
        {folder, false},  // a folder, no file name
        {"NUL", false},
        {"con.avi", false},  // a device whatever its extension
        {folder + "com1.avi", false},
        {folder + "LPT9", false},
        {"\\\\.\\PhysicalDrive0", false},
        {"\\\\?\\C:\\clip.avi", false},
        {folder + "clip.avi:hidden", false},  // an alternate stream
        {"http://host/clip.avi", false},
        {folder + "cl?p.avi", false},
        {std::string(400, 'a') + ".avi", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.ok, SUCCEEDED(CJovMediaPlayerXCtrl::CheckOutputPath(c.path)));
    }
}

// ---- recording the kit camera

class AviCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drawing needs the real machine key (the run time's own settings live
        // there), so the camera setup names the kit's heads there.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer");
        ASSERT_TRUE(UseKitHeadsAsStereoCamera(session, kLeft, kRight));
        ASSERT_TRUE(host.Ok());
        host.Put(kDrawLibrary, AxArgI4(kGdi));
        host.Put(kColorTransformType, AxArgI4(0));
    }
    LONG Frames(int head) { return session.Block()->state[head].framesDelivered; }
    // Opened by the control, a recording takes the layout it carries and
    // shows both eyes (read back in full screen, where the video window is a
    // top-level window).
    void ExpectPlaysBackIn(const std::string &path, const GUID &layout)
    {
        host.Put(kFullscreen, AxArgI2(1));
        host.Put(kSplitter, AxArgI4(StereoLayout_HLR));
        ASSERT_EQ(S_OK, host.Call(kOpenFile, {AxArgStr(path.c_str())}));
        EXPECT_EQ(StereoLayoutGuidToIndex(layout), host.GetI4(kSplitter));
        host.Put(kRenderer, AxArgI4(kRedCyan));
        const DWORD expected = RedCyan(kLeft, kRight);
        Shot s;
        EXPECT_TRUE(PumpUntil([&] {
            s = host.Capture();
            return s.width > 0 && Near(s.At(0.5, 0.5), expected);
        })) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0)
            << " for " << Hex(expected);
        host.Put(kFullscreen, AxArgI2(0));
        EXPECT_EQ(S_OK, host.Call(kClose));
    }

    // A file another program holds open without sharing: the start answers
    // the writer's own error, no graph stays, and the other program's file
    // is as it was.
    template <class Start> void ExpectHeldFileRefused(const std::string &name, Start start)
    {
        const std::string held = PathOf(name);
        HANDLE other = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, other);
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(other, "not a recording", 15, &put, nullptr));
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), start(held));
        EXPECT_EQ(nullptr, host.control->Graph());
        CloseHandle(other);
        const std::vector<BYTE> kept = media::ReadAll(name);
        EXPECT_EQ("not a recording", std::string(kept.begin(), kept.end()));
    }

    Ole ole;
    FakeCameraSession session;
    Hosted host;
};

TEST_F(AviCapture, ARecordingMadeWhilePreviewingPlaysBackInItsOwnLayout)
{
    const std::string path = PathOf("capture.avi");
    DeleteFileA(path.c_str());
    // A folder that does not exist: refused, nothing left half built.
    EXPECT_EQ(E_FAIL, host.CaptureAvi(PathOf("missing\\capture.avi")));
    EXPECT_EQ(nullptr, host.control->Graph());
    EXPECT_EQ(4, host.Call(kGetState));

    ExpectHeldFileRefused("held.avi", [&](const std::string &held) { return host.CaptureAvi(held); });

    // Read back in full screen, where the video window is a top-level window.
    host.Put(kFullscreen, AxArgI2(1));
    const GUID layout = StereoOutputToLayoutGuid(GUID_StereoOutput_VHalfLR);
    const DWORD expected = RedCyan(kLeft, kRight);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(S_OK, host.CaptureAvi(path));
        EXPECT_EQ(2, host.Call(kGetState));
        // The preview shows both heads while the file is written.
        host.Put(kSplitter, AxArgI4(StereoLayoutGuidToIndex(layout)));
        host.Put(kRenderer, AxArgI4(kRedCyan));
        const LONG start = Frames(kFakeCamLeft);
        Shot preview;
        EXPECT_TRUE(PumpUntil([&] {
            preview = host.Capture();
            return preview.width > 0 && Near(preview.At(0.5, 0.5), expected);
        })) << Hex(preview.width > 0 ? preview.At(0.5, 0.5) : 0);
        ASSERT_TRUE(PumpUntil([&] { return Frames(kFakeCamLeft) - start >= 20; }));
        ASSERT_EQ(S_OK, host.Call(kClose));
        EXPECT_EQ(nullptr, host.control->Graph());
    }

    // The file carries the layout of the multiplexer's output mode.
    std::string splt;
    const std::wstring wide(path.begin(), path.end());
    ASSERT_EQ(S_OK, CAviInfoReader::ReadValue(wide.c_str(), "SPLT", &splt));
    EXPECT_EQ(GuidText(layout), splt);

    // Played back, the control takes that layout and shows the two eyes.
    ExpectPlaysBackIn(path, layout);
}

// The video chunks an AVI file being written holds so far: its movi list is
// walked chunk header by chunk header up to what has reached the file (the
// list's own size is written only at the end).
int VideoChunksSoFar(const std::string &name)
{
    HANDLE file = CreateFileA(PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    auto readAt = [&](LONGLONG at, BYTE *to, DWORD n) {
        LARGE_INTEGER pos;
        pos.QuadPart = at;
        DWORD got = 0;
        return SetFilePointerEx(file, pos, nullptr, FILE_BEGIN) && ReadFile(file, to, n, &got, nullptr) &&
               got == n;
    };
    int count = 0;
    BYTE h[12];
    LONGLONG at = 12;
    bool inMovi = false;
    while (at + 12 <= size.QuadPart && readAt(at, h, 12)) {
        DWORD chunk;
        memcpy(&chunk, h + 4, 4);
        if (!inMovi) {
            if (memcmp(h, "LIST", 4) == 0 && memcmp(h + 8, "movi", 4) == 0) {
                inMovi = true;
                at += 12;
                continue;
            }
            at += 8 + chunk + (chunk & 1);
            continue;
        }
        if (at + 8 + chunk > size.QuadPart)
            break;  // still being written
        if (memcmp(h, "00db", 4) == 0 || memcmp(h, "00dc", 4) == 0)
            ++count;
        at += 8 + chunk + (chunk & 1);
    }
    CloseHandle(file);
    return count;
}

// The streams of an AVI file's header, by type, and the data chunks of its
// first movi list, by id.
struct AviStreams {
    std::vector<std::string> types;  // "vids", "auds"
    std::map<std::string, int> chunks;
};

AviStreams ReadStreams(const std::string &name)
{
    AviStreams out;
    const std::vector<BYTE> d = media::ReadAll(name);
    const size_t hdrl = media::FindAviChunk(d, "LIST", "hdrl");
    if (hdrl) {
        const size_t end = hdrl + 8 + media::Dword(d, hdrl + 4);
        for (size_t at = hdrl + 12; at + 12 <= end && at + 12 <= d.size();) {
            const DWORD size = media::Dword(d, at + 4);
            if (memcmp(d.data() + at, "LIST", 4) == 0 && memcmp(d.data() + at + 8, "strl", 4) == 0 &&
                at + 28 <= d.size() && memcmp(d.data() + at + 12, "strh", 4) == 0)
                out.types.emplace_back(reinterpret_cast<const char *>(d.data() + at + 20), 4);
            at += 8 + size + (size & 1);
        }
    }
    const size_t movi = media::FindAviChunk(d, "LIST", "movi");
    if (movi) {
        const size_t end = std::min(d.size(), movi + 8 + static_cast<size_t>(media::Dword(d, movi + 4)));
        for (size_t at = movi + 12; at + 8 <= end;) {
            const DWORD size = media::Dword(d, at + 4);
            ++out.chunks[std::string(reinterpret_cast<const char *>(d.data() + at), 4)];
            at += 8 + size + (size & 1);
        }
    }
    return out;
}

TEST_F(AviCapture, TheCamerasMicrophoneIsRecordedBesideThePictureInAFileEveryReaderTakes)
{
    const std::wstring mic = FakeCamDisplayName(kFakeCamMicrophone, kFakeCamAudioInputCategory);
    ASSERT_FALSE(mic.empty());
    const std::string path = PathOf("capture-sound.avi");
    DeleteFileA(path.c_str());
    const LONG soundBefore = session.Block()->microphoneBuffers;
    ASSERT_EQ(S_OK, host.Call(kOpenDSFileCapture, {AxArgStr(std::string(mic.begin(), mic.end()).c_str()),
                                                   AxArgStr(""), AxArgStr(""), AxArgStr(path.c_str())}));
    EXPECT_EQ(2, host.Call(kGetState));
    IBaseFilter *source = nullptr;
    ASSERT_HRESULT_SUCCEEDED(host.control->Graph()->FindFilterByName(L"Audio Source", &source));
    source->Release();
    // The multiplexer is held past the close, to read what it sent.
    IJovDuvoMuxSource *muxSource = host.control->MuxSource();
    ASSERT_NE(nullptr, muxSource);
    muxSource->AddRef();
    const LONG start = Frames(kFakeCamLeft);
    ASSERT_TRUE(PumpUntil([&] { return Frames(kFakeCamLeft) - start >= 90; }));
    ASSERT_EQ(S_OK, host.Call(kClose));
    // Frames the multiplexer made and sent on (a starved machine makes
    // fewer than 30 a second: the file then holds fewer, and no check here
    // minds), and the buffers the microphone's downstream took.
    const CPushMuxOutputPin *muxOut = static_cast<CPushMux *>(muxSource)->GetOutputPin();
    const LONG dropped = muxOut->GetDroppedFrames();
    const LONGLONG sent = muxOut->GetFrameNumber() - dropped;
    muxSource->Release();
    const LONG soundBuffers = session.Block()->microphoneBuffers - soundBefore;

    // The frames and the sound, found through the file's OpenDML indexes.
    const std::vector<BYTE> file = media::ReadAll("capture-sound.avi");
    const ParsedAvi avi = ParseAvi(file);
    ASSERT_TRUE(avi.Ok()) << avi.error;
    ASSERT_EQ(2u, avi.streams.size());
    const ParsedAvi::Stream &video = avi.streams[0], &sound = avi.streams[1];
    EXPECT_EQ("vids", video.type);
    EXPECT_EQ("auds", sound.type);
    EXPECT_EQ(video.indexed.size(), static_cast<size_t>(video.length));
    // Every picture stands alone: a key frame in both indexes, so that a
    // player can start anywhere.
    for (size_t n = 0; n < video.keys.size(); ++n)
        ASSERT_TRUE(video.keys[n]) << "frame " << n << " is no key frame";
    for (size_t n = 0; n < avi.idx1.size(); ++n)
        ASSERT_TRUE(avi.idx1Keys[n]) << avi.idx1[n].id << " entry " << n << " of idx1 is no key frame";
    // Every frame the multiplexer sent is in the file, but for the last one
    // or two: the file's mux stops before the multiplexer does, and a frame
    // sent in between goes to the preview only. None was dropped.
    EXPECT_EQ(0, dropped) << "frames the multiplexer made and did not send";
    EXPECT_LE(static_cast<LONGLONG>(video.indexed.size()), sent);
    EXPECT_GE(static_cast<LONGLONG>(video.indexed.size()) + 2, sent)
        << video.indexed.size() << " frames in the file of " << sent << " the multiplexer sent";
    // Every buffer of sound the microphone handed over is in the file (the
    // mux refuses what it does not write), 100 ms each.
    EXPECT_EQ(static_cast<size_t>(soundBuffers), sound.indexed.size())
        << sound.indexed.size() << " sound buffers in the file of " << soundBuffers << " the microphone gave";
    ASSERT_GT(sound.rate, 0u);
    ASSERT_GT(video.rate, 0u);
    const double soundSeconds = static_cast<double>(sound.indexedDuration) * sound.scale / sound.rate;
    EXPECT_NEAR(soundBuffers / 10.0, soundSeconds, 0.001);
    // The frames' times, at the rate the file gives them, end with the
    // sound: the sound is the master stream, so a player shows the pictures
    // in step with it however many the multiplexer could make.
    const double frameSeconds = static_cast<double>(video.scale) / video.rate;
    EXPECT_NEAR(soundSeconds, video.indexed.size() * frameSeconds, frameSeconds)
        << video.indexed.size() << " frames of " << frameSeconds << " s beside " << soundSeconds
        << " s of sound";
    // The layout where the control's reader and every other one find it.
    const GUID layout = StereoOutputToLayoutGuid(GUID_StereoOutput_VHalfLR);
    std::string splt;
    const std::wstring wide(path.begin(), path.end());
    ASSERT_EQ(S_OK, CAviInfoReader::ReadValue(wide.c_str(), "SPLT", &splt));
    EXPECT_EQ(GuidText(layout), splt);
    EXPECT_EQ(GuidText(layout), avi.info.count("SPLT") ? avi.info.at("SPLT") : "");
    // What ffprobe must list for this file: test_jovmpx_capture_ffprobe runs
    // it once this program has passed (Wine cannot start the host's programs).
    std::ofstream(PathOf("capture-sound.avi.ffprobe"))
        << "codec_type=video\nnb_read_frames=" << video.indexed.size()
        << "\ncodec_type=audio\nTAG:SPLT=" << GuidText(layout) << "\n";

    ExpectPlaysBackIn(path, layout);
}

TEST_F(AviCapture, WhenTheCameraOwnerDiesTheRecordingGoesOnWithTheLastFrameUntilClosed)
{
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kOwnerReadyEvent);
    ResetEvent(ready);
    OwnerChild owner;
    ASSERT_NE(nullptr, owner.Process());
    HANDLE both[2] = {ready, owner.Process()};
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 60000));
    CloseHandle(ready);

    const std::string path = PathOf("capture-owner.avi");
    DeleteFileA(path.c_str());
    ASSERT_EQ(S_OK, host.CaptureAvi(path));
    // The heads belong to the other process: this graph reads its shared frames.
    IBaseFilter *head = nullptr;
    EXPECT_TRUE(FAILED(host.control->Graph()->FindFilterByName(L"LeftSource", &head)));
    if (head)
        head->Release();
    const LONG start = Frames(kFakeCamLeft);
    ASSERT_TRUE(PumpUntil([&] { return Frames(kFakeCamLeft) - start >= 15; }));
    owner.Kill();
    // Every frame the heads gave before the owner died; the recording goes on
    // with the last frame: the file comes to hold more than that.
    const LONG delivered = Frames(kFakeCamLeft) - start;
    EXPECT_TRUE(PumpUntil([&] { return VideoChunksSoFar("capture-owner.avi") > delivered + 15; }))
        << "frames written so far " << VideoChunksSoFar("capture-owner.avi") << ", delivered " << delivered;
    EXPECT_EQ(2, host.Call(kGetState));
    ASSERT_EQ(S_OK, host.Call(kClose));

    const AviStreams streams = ReadStreams("capture-owner.avi");
    const int frames = streams.chunks.count("00db") ? streams.chunks.at("00db") : 0;
    EXPECT_GT(frames, delivered + 15)
        << "frames recorded " << frames << ", delivered before the owner died " << delivered;
    // Closed, the recording plays.
    ASSERT_EQ(S_OK, host.Call(kOpenFile, {AxArgStr(path.c_str())}));
    EXPECT_EQ(2, host.Call(kGetState));
    EXPECT_EQ(S_OK, host.Call(kClose));
}

// A camera graph has no end of its own: its end means the camera stopped,
// and the session closes. It is no movie to loop: the playlist of the movie
// played before must not come back in its place.
TEST_F(AviCapture, TheEndOfACameraGraphClosesItAndNeverReopensTheMoviePlayedBefore)
{
    ASSERT_EQ(S_OK, host.Call(kOpenFile, {AxArgStr(PathOf("sbs.avi").c_str())}));
    host.Put(kLoopPlay, AxArgI2(1));
    ASSERT_EQ(S_OK, host.Call(kPreviewVirtualCamera, {AxArgI2(1)}));
    ASSERT_EQ(2, host.Call(kGetState));
    ASSERT_NE(nullptr, host.control->MuxSource());
    IMediaEventSink *events = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        host.control->Graph()->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&events)));
    events->Notify(EC_COMPLETE, S_OK, 0);
    events->Release();
    EXPECT_TRUE(PumpUntil([&] { return host.Call(kGetState) == 4; }, 10000)) << host.Call(kGetState);
    EXPECT_EQ(nullptr, host.control->Graph());
    EXPECT_EQ(0, host.Call(kIsOpen));
    host.Put(kLoopPlay, AxArgI2(0));
}

// A capture profile: one video stream of the multiplexer's 640x480 frames at
// 30 frames a second.
const std::wstring kCameraProfile = OneVideoStreamProfile(640, 480, 30, 3000000);

TEST_F(AviCapture, AWindowsMediaRecordingPlaysBackInTheLayoutOfItsSplitterAttribute)
{
    const std::string profile = PathOf("camera.prx");
    std::ofstream(profile, std::ios::binary) << Utf16WithBom(kCameraProfile);
    const std::string path = PathOf("capture.wmv");
    DeleteFileA(path.c_str());
    ExpectHeldFileRefused("held.wmv", [&](const std::string &held) {
        return host.Call(kOpenWMEFileCapture,
                         {AxArgStr(""), AxArgStr(profile.c_str()), AxArgStr(held.c_str())});
    });
    ASSERT_EQ(S_OK, host.Call(kOpenWMEFileCapture,
                              {AxArgStr(""), AxArgStr(profile.c_str()), AxArgStr(path.c_str())}));
    EXPECT_EQ(2, host.Call(kGetState));
    const LONG start = Frames(kFakeCamLeft);
    ASSERT_TRUE(PumpUntil([&] { return Frames(kFakeCamLeft) - start >= 20; }));
    ASSERT_EQ(S_OK, host.Call(kClose));

    ExpectPlaysBackIn(path, StereoOutputToLayoutGuid(GUID_StereoOutput_VHalfLR));
}

// The first line of what an HTTP server answers a GET on a loopback port,
// and the client socket (left open so that the client stays connected).
std::string HttpStatus(int port, SOCKET *client)
{
    *client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(*client, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
        return "";
    DWORD timeout = 10000;
    setsockopt(*client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout);
    const char request[] = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    send(*client, request, sizeof request - 1, 0);
    std::string line;
    char c = 0;
    while (line.size() < 200 && recv(*client, &c, 1, 0) == 1 && c != '\r')
        line += c;
    return line;
}

TEST_F(AviCapture, AnHttpBroadcastServesTwoClientsAndRefusesTheThird)
{
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    const std::string profile = PathOf("camera.prx");
    std::ofstream(profile, std::ios::binary) << Utf16WithBom(kCameraProfile);
    const int port = FreeLoopbackPort();
    ASSERT_EQ(S_OK, host.Call(kOpenWMEHttpHost, {AxArgStr(""), AxArgI4(port), AxArgStr(profile.c_str())}));
    EXPECT_EQ(2, host.Call(kGetState));
    SOCKET clients[3] = {INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
    EXPECT_NE(std::string::npos, HttpStatus(port, &clients[0]).find(" 200"));
    EXPECT_NE(std::string::npos, HttpStatus(port, &clients[1]).find(" 200"));
    EXPECT_NE(std::string::npos, HttpStatus(port, &clients[2]).find(" 503"));
    ASSERT_EQ(S_OK, host.Call(kClose));
    // Closing the broadcast ends both clients' streams.
    for (int i = 0; i < 2; ++i) {
        char buffer[4096];
        int got = 0;
        const DWORD start = GetTickCount();
        while ((got = recv(clients[i], buffer, sizeof buffer, 0)) > 0 && GetTickCount() - start < 20000) {
        }
        EXPECT_LE(got, 0) << "client " << i;
    }
    for (SOCKET c : clients)
        closesocket(c);
    WSACleanup();
}

// The members with the host's picture settings build the same graphs: the web
// host broadcasts over HTTP without writing any file (not even the writer's
// stand-in temp.asf), and the second file capture records a file that plays.
TEST_F(AviCapture, TheWebHostAndTheSecondFileCaptureBuildTheirGraphs)
{
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    const std::string profile = PathOf("camera.prx");
    std::ofstream(profile, std::ios::binary) << Utf16WithBom(kCameraProfile);
    char folder[MAX_PATH + 1] = "";
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string temp = std::string(folder) + "temp.asf";
    DeleteFileA(temp.c_str());
    const int port = FreeLoopbackPort();
    ASSERT_EQ(S_OK, host.Call(kOpenWMEWebHost,
                              {AxArgI4(port), AxArgStr(profile.c_str()), AxArgI4(kRedCyan), AxArgR8(30.0),
                               AxArgI4(640), AxArgI4(480), AxArgBool(false), AxArgBool(true)}));
    EXPECT_EQ(2, host.Call(kGetState));
    SOCKET client = INVALID_SOCKET;
    EXPECT_NE(std::string::npos, HttpStatus(port, &client).find(" 200"));
    char buffer[4096];
    EXPECT_GT(recv(client, buffer, sizeof buffer, 0), 0);
    ASSERT_EQ(S_OK, host.Call(kClose));
    closesocket(client);
    WSACleanup();
    EXPECT_FALSE(FileExists(temp));

    const std::string path = PathOf("capture2.wmv");
    DeleteFileA(path.c_str());
    ASSERT_EQ(S_OK,
              host.Call(kOpenWMEFileCapture2,
                        {AxArgStr(path.c_str()), AxArgStr(""), AxArgStr(profile.c_str()), AxArgI4(0),
                         AxArgR8(30.0), AxArgI4(640), AxArgI4(480), AxArgBool(false), AxArgBool(true)}));
    EXPECT_EQ(2, host.Call(kGetState));
    const LONG start = Frames(kFakeCamLeft);
    ASSERT_TRUE(PumpUntil([&] { return Frames(kFakeCamLeft) - start >= 10; }));
    ASSERT_EQ(S_OK, host.Call(kClose));
    ASSERT_TRUE(FileExists(path));
    ASSERT_EQ(S_OK, host.Call(kOpenFile, {AxArgStr(path.c_str())}));
    EXPECT_EQ(S_OK, host.Call(kClose));
}

}  // namespace
