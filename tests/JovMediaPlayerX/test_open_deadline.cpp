// A movie cut inside its first frame (the first 10 KB of the README's sample
// clip): the platform's parser waits for the rest of that frame without a
// limit, both in the Windows Media reader's open (a file) and in the graph's
// own parser (the same bytes from a web server, through the control's file
// source). The control opening it answers a failure once its deadline has
// passed, holds nothing open, and the next movie plays in the same control.
// So does a web server that accepts the connection and never answers.
// The parser's threads stay stuck until their process ends, so the controls
// are hosted by a child process of this test.
#include "LoopbackHttpServer.h"  // winsock2.h before windows.h
#include "TwoReadings.h"
#include "UserProxySettings.h"

#include <gtest/gtest.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <shlobj.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ControlTestHost.h"
#include "MediaFixtures.h"
#include "common/DeadlineCall.h"
#include "common/UrlAllowList.h"
#include "common/WebRead.h"
#include "JovMediaPlayerX/MessageReceiverWnd.h"
#include "filters/stereorenderer/JovStereoVideo.h"
#include "platform/axhost/AxDispatchCall.h"

namespace {

using controltest::Hex;
using controltest::Near;
using controltest::PumpUntil;
using controltest::RedCyan;
using controltest::Shot;
using media::kLeft;
using media::kRight;
using media::PathOf;

// Dispatch ids of the members used here.
enum : DISPID {
    kOpenFile = 8,
    kOpenURL = 9,
    kIsOpen = 11,
    kRenderer = 15,
    kGetState = 17,
    kFullscreen = 20,
    kDrawLibrary = 70,
    kColorTransformType = 104,
    kOpenJPS = 74,
    kClose = 10,
};
constexpr long kRedCyan = 11;
constexpr long kDirect3D = 5;

constexpr char kChildVariable[] = "JOV_OPEN_DEADLINE_CHILD";

std::string SelfPath()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// Runs the named tests in a child process of this program. A process that
// vanished (a display error ends it at once) reads as exit code 0 here, so
// its own word that its tests passed is looked for too.
void RunChild(const std::string &filter)
{
    SetEnvironmentVariableA(kChildVariable, "1");
    std::string output;
    const DWORD code = RunChildProcess("\"" + SelfPath() + "\" --gtest_filter=" + filter, 240000, &output);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    EXPECT_EQ(0u, code) << output;
    EXPECT_NE(std::string::npos, output.find("[  PASSED  ]")) << output;
    EXPECT_EQ(std::string::npos, output.find("[  FAILED  ]")) << output;
    printf("%s", output.c_str());
}

// Runs each of the named tests in a child process of its own, all at once.
void RunChildrenAtOnce(const std::vector<std::string> &filters)
{
    struct Run {
        std::string filter;
        std::string output;
        DWORD code = 1;
    };
    std::vector<Run> runs;
    for (const std::string &f : filters)
        runs.push_back({f, std::string(), 1});
    SetEnvironmentVariableA(kChildVariable, "1");
    std::vector<std::thread> threads;
    for (Run &r : runs)
        threads.emplace_back([&r] {
            r.code = RunChildProcess("\"" + SelfPath() + "\" --gtest_filter=" + r.filter, 240000, &r.output);
        });
    for (std::thread &t : threads)
        t.join();
    SetEnvironmentVariableA(kChildVariable, nullptr);
    for (const Run &r : runs) {
        SCOPED_TRACE(r.filter);
        EXPECT_EQ(0u, r.code) << r.output;
        EXPECT_NE(std::string::npos, r.output.find("[  PASSED  ]")) << r.output;
        EXPECT_EQ(std::string::npos, r.output.find("[  FAILED  ]")) << r.output;
        printf("%s", r.output.c_str());
    }
}

// Runs the named tests in a child with the sample movie cut after its first
// 10 KB beside it as "cut-sample.avi".
void RunChildOnACutMovie(const std::string &filter)
{
    std::vector<BYTE> clip = media::ReadAll("sample-stereo.avi");
    ASSERT_GT(clip.size(), 100000u);
    clip.resize(10240);
    media::WriteAll("cut-sample.avi", clip);
    RunChild(filter);
    DeleteFileA(PathOf("cut-sample.avi").c_str());
    DeleteFileA(PathOf("cut-sample.wmv").c_str());
}

TEST(OpenDeadline, ACutMovieFailsInTimeAndTheControlThenPlaysTheNextMovie)
{
    if (getenv(kChildVariable))
        GTEST_SKIP() << "runs in the parent";
    RunChildOnACutMovie("OpenDeadlineChild.*");
}

TEST(OpenDeadline, ACutMovieNamedAsWindowsMediaIsTriedOnce)
{
    if (getenv(kChildVariable))
        GTEST_SKIP() << "runs in the parent";
    RunChildOnACutMovie("OpenDeadlineNamedAsWindowsMedia.*");
}

// Fifty broken movies opened one after another in one control, in a process
// of their own: the parser's threads stay stuck for the life of it.
TEST(OpenDeadline, FiftyBrokenMoviesLeaveNoMoreBehindThanFive)
{
    if (getenv(kChildVariable))
        GTEST_SKIP() << "runs in the parent";
    RunChildOnACutMovie("OpenDeadlineMany.*");
}

// A web server that accepts the connection and never answers, in a child of
// its own: the abandoned open stays there as long as the server is silent,
// and each child process leaves only so many of them running.
TEST(OpenDeadline, AServerThatNeverAnswersFailsInTimeAndTheControlThenPlaysTheNextMovie)
{
    if (getenv(kChildVariable))
        GTEST_SKIP() << "runs in the parent";
    RunChild("OpenDeadlineSilentServer.*");
}

// A web server that announces a movie of 40 GB and sends it as fast as it
// is taken, and two that accept and never answer (a movie and a playlist),
// each in a child of its own, side by side: an open given up on at its deadline stops its transfer,
// keeps nothing of it on disk, and gives its place among the calls left
// running back, so that the next open is tried at once.
TEST(OpenDeadline, AWebReadGivenUpOnStopsItsTransferAndGivesItsPlaceBack)
{
    if (getenv(kChildVariable))
        GTEST_SKIP() << "runs in the parent";
    RunChildrenAtOnce({"OpenDeadlineWebRead.AHugeMovieFromAFastServer",
                       "OpenDeadlineWebRead.AServerThatNeverAnswers",
                       "OpenDeadlineWebRead.APlaylistFromAServerThatNeverAnswers"});
}

// One control in the child, with the settings the pictures below assume.
class OpenDeadlineChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv(kChildVariable))
            GTEST_SKIP() << "runs as a child";
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer");
        controltest::Placement place;
        place.title = "deadline";
        host.reset(new controltest::ControlHost(place));
        ASSERT_TRUE(host->Ok());
        host->Put(kDrawLibrary, AxArgI4(kDirect3D));
        host->Put(kColorTransformType, AxArgI4(0));
    }
    void TearDown() override { host.reset(); }

    // Opens a movie that never loads by this member and argument: a failure
    // after the deadline, and nothing left open.
    void OpenFailsAtTheDeadline(DISPID member, const std::string &where)
    {
        const DWORD start = GetTickCount();
        const long answer = host->Call(member, {AxArgStr(where.c_str())});
        const DWORD elapsed = GetTickCount() - start;
        EXPECT_EQ(E_FAIL, answer);
        EXPECT_GE(elapsed, jov::kDecoderAnswerMs - 1000);
        EXPECT_LT(elapsed, jov::kDecoderAnswerMs + 10000);
        EXPECT_EQ(4, host->Call(kGetState));
        EXPECT_EQ(0, host->Call(kIsOpen));
        EXPECT_EQ(nullptr, host->control->Graph());
        EXPECT_EQ("", host->control->CurrentUrl());
    }

    // A good movie then plays in the same control: a left-first movie without
    // metadata, in the right-first layout the control falls back to. The
    // picture is read as soon as the renderer drew it, and a wrong one fails
    // once it stayed. Each step's time goes to its own field: going full
    // screen and choosing the output (switchMs), the open (openMs), the
    // first picture after it (pictureMs) and leaving full screen (leaveMs).
    void PlayAGoodMovie()
    {
        DWORD start = GetTickCount();
        host->Put(kFullscreen, AxArgI2(1));
        host->Put(kRenderer, AxArgI4(kRedCyan));
        switchMs = GetTickCount() - start;
        start = GetTickCount();
        ASSERT_EQ(S_OK, host->Call(kOpenFile, {AxArgStr(PathOf("sbs.avi").c_str())}));
        openMs = GetTickCount() - start;
        EXPECT_EQ(2, host->Call(kGetState));
        const DWORD expected = RedCyan(kRight, kLeft);
        auto *renderer = static_cast<CJovStereoRenderer *>(host->control->StereoRenderer());
        ASSERT_NE(nullptr, renderer);
        DWORD seen = 0;
        start = GetTickCount();
        EXPECT_TRUE(controltest::PictureShows(
            renderer,
            [&](DWORD *c) {
                const Shot s = host->Capture();
                if (s.width <= 0)
                    return false;
                *c = s.At(0.5, 0.5);
                return true;
            },
            [&](DWORD c) { return Near(c, expected); }, &seen))
            << "the middle read " << Hex(seen) << ", not the red-cyan mix " << Hex(expected);
        pictureMs = GetTickCount() - start;
        start = GetTickCount();
        host->Put(kFullscreen, AxArgI2(0));
        leaveMs = GetTickCount() - start;
    }
    DWORD switchMs = 0, openMs = 0, pictureMs = 0, leaveMs = 0;

    controltest::Ole ole;
    std::unique_ptr<controltest::ControlHost> host;
};

// A local file goes to the control's Windows Media reader source first, whose
// reader never comes back from its open.
TEST_F(OpenDeadlineChild, AFileCutInsideItsFirstFrame)
{
    OpenFailsAtTheDeadline(kOpenFile, PathOf("cut-sample.avi"));
    PlayAGoodMovie();
}

// The same bytes named as a Windows Media file go to that reader first by
// their name. Past the deadline no other reader is opened: it would be left
// running at once, and two such opens would take the last place, so that a
// good movie would not even be tried.
class OpenDeadlineNamedAsWindowsMedia : public OpenDeadlineChild {};

TEST_F(OpenDeadlineNamedAsWindowsMedia, IsTriedOnce)
{
    const std::string named = PathOf("cut-sample.wmv");
    ASSERT_TRUE(CopyFileA(PathOf("cut-sample.avi").c_str(), named.c_str(), FALSE));
    OpenFailsAtTheDeadline(kOpenFile, named);
    EXPECT_EQ(1, jov::CallsLeftRunning()) << "an open past the deadline tried another reader";
    PlayAGoodMovie();
}

// From a web server the bytes reach the platform's parser through the
// control's file source while the graph connects it, with the stereo
// renderer in the graph: that graph is left to its worker, and the renderer
// with it, out of sight; the control takes a new renderer.
TEST_F(OpenDeadlineChild, TheSameBytesFromAWebServer)
{
    LoopbackHttpServer server;
    const std::vector<BYTE> cut = media::ReadAll("cut-sample.avi");
    server.Add("/cut.avi", std::string(cut.begin(), cut.end()), "video/avi");
    SetExtraAllowedSite("127.0.0.1");
    IJovStereoRenderer *before = host->control->StereoRenderer();
    ASSERT_NE(nullptr, before);
    HWND beforeWindow = static_cast<CJovStereoRenderer *>(before)->GetVideo()->GetWindowHWND();
    OpenFailsAtTheDeadline(kOpenURL, server.Url("/cut.avi"));
    SetExtraAllowedSite("");
    EXPECT_GT(server.Requests(), 0);
    EXPECT_NE(before, host->control->StereoRenderer());
    EXPECT_NE(nullptr, host->control->StereoRenderer());
    EXPECT_FALSE(IsWindowVisible(beforeWindow));
    PlayAGoodMovie();
}

// Another control saves the viewing preferences while this one waits for the
// cut movie's graph: its broadcast reaches this control's thread inside the
// wait, and the worker is connecting the renderer. The new preferences reach
// the renderer only once the building is over, and are not lost.
TEST_F(OpenDeadlineChild, PreferencesSavedElsewhereDuringTheBuildAreAppliedAfterIt)
{
    LoopbackHttpServer server;
    const std::vector<BYTE> cut = media::ReadAll("cut-sample.avi");
    server.Add("/cut.avi", std::string(cut.begin(), cut.end()), "video/avi");
    SetExtraAllowedSite("127.0.0.1");
    IJovStereoRenderer *renderer = host->control->StereoRenderer();
    ASSERT_NE(nullptr, renderer);
    renderer->AddRef();
    struct Sender {
        LoopbackHttpServer *server;
        IJovStereoRenderer *renderer;
        HWND receiver;
        LONG libraryInside = -2;
        bool sentInside = false;
    } sender = {&server, renderer, host->control->ReceiverWindow()};
    ASSERT_NE(nullptr, sender.receiver);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void *p) -> DWORD {
            auto *s = static_cast<Sender *>(p);
            // The server is asked only from inside the building.
            for (DWORD start = GetTickCount(); s->server->Requests() == 0;) {
                if (GetTickCount() - start > 60000)
                    return 1;
                Sleep(10);
            }
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer", 0, KEY_WRITE, &key) !=
                ERROR_SUCCESS)
                return 1;
            const DWORD gdi = 0;
            RegSetValueExA(key, "DrawLibrary", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&gdi),
                           sizeof gdi);
            RegCloseKey(key);
            const UINT prefs = RegisterWindowMessageA(CMessageReceiverWnd::PreferencesMessageName());
            // Handled by the waiting thread before it returns.
            DWORD_PTR answer = 0;
            s->sentInside =
                SendMessageTimeoutA(s->receiver, prefs, 0x1234, 0, SMTO_NORMAL, 60000, &answer) != 0;
            s->renderer->GetDrawLibrary(&s->libraryInside);
            return 0;
        },
        &sender, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    OpenFailsAtTheDeadline(kOpenURL, server.Url("/cut.avi"));
    SetExtraAllowedSite("");
    WaitForSingleObject(thread, 60000);
    CloseHandle(thread);
    EXPECT_TRUE(sender.sentInside);
    EXPECT_EQ(kDirect3D, sender.libraryInside) << "the broadcast switched the renderer during the building";
    EXPECT_EQ(0, host->GetI4(kDrawLibrary)) << "the broadcast was lost";
    renderer->Release();
}

// A movie goes to the control's own file source, whose open waits for the
// server's answer before any parser has a byte; a playlist is read from the
// server the same way. Each wait ends at the same deadline as a parser's, and
// the next movie plays while the server is still silent.
class OpenDeadlineSilentServer : public OpenDeadlineChild {};

TEST_F(OpenDeadlineSilentServer, AcceptsAndNeverAnswers)
{
    LoopbackHttpServer server;
    SetExtraAllowedSite("127.0.0.1");
    for (const char *path : {"/silent.avi", "/silent.asx"}) {
        SCOPED_TRACE(path);
        server.AddSilent(path);
        const int requests = server.Requests();
        OpenFailsAtTheDeadline(kOpenURL, server.Url(path));
        EXPECT_GT(server.Requests(), requests);
        PlayAGoodMovie();
    }
    SetExtraAllowedSite("");
}

// Files larger than a megabyte under folder and its subfolders.
void CollectLargeFiles(const std::string &folder, std::set<std::string> *found)
{
    WIN32_FIND_DATAA data = {};
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectLargeFiles(path, found);
        else if (data.nFileSizeHigh || data.nFileSizeLow > 1024 * 1024)
            found->insert(path);
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

// The large files where a web read may leave what it read: the download
// cache of the URL moniker and the temporary folder.
std::set<std::string> LargeDownloads()
{
    std::set<std::string> found;
    char folder[MAX_PATH] = "";
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_INTERNET_CACHE, nullptr, SHGFP_TYPE_CURRENT, folder)))
        CollectLargeFiles(folder, &found);
    if (GetTempPathA(MAX_PATH, folder)) {
        std::string temp = folder;
        if (!temp.empty() && temp.back() == '\\')
            temp.pop_back();
        CollectLargeFiles(temp, &found);
    }
    return found;
}

// The two servers of AWebReadGivenUpOnStopsItsTransferAndGivesItsPlaceBack.
// Each child has a temporary folder of its own: the other one's download
// lies in the shared one while it runs.
class OpenDeadlineWebRead : public OpenDeadlineChild {
protected:
    void SetUp() override
    {
        OpenDeadlineChild::SetUp();
        char here[MAX_PATH] = "";
        GetCurrentDirectoryA(MAX_PATH, here);
        temp = std::string(here) + "\\temp-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(temp.c_str(), nullptr);
        SetEnvironmentVariableA("TMP", temp.c_str());
        SetEnvironmentVariableA("TEMP", temp.c_str());
    }
    void TearDown() override
    {
        OpenDeadlineChild::TearDown();
        RemoveDirectoryA(temp.c_str());
    }

    // The open through the control's file source fails at its deadline;
    // then its worker comes back within a few seconds (no call is left
    // running), the server sees its connection end, nothing it read is left
    // on disk, and the next movie opens at once.
    void OpenIsGivenUpCleanly(LoopbackHttpServer &server, const std::string &path)
    {
        const std::set<std::string> before = LargeDownloads();
        SetExtraAllowedSite("127.0.0.1");
        OpenFailsAtTheDeadline(kOpenURL, server.Url(path));
        SetExtraAllowedSite("");
        atAnswer = server.BodyBytesSent();
        EXPECT_GT(server.Requests(), 0);
        EXPECT_TRUE(PumpUntil([] { return jov::CallsLeftRunning() == 0; }, 5000))
            << jov::CallsLeftRunning() << " calls still running 5 s after the open failed";
        EXPECT_TRUE(server.WaitUntilNoConnection(5000))
            << "the connection is still open 5 s after the open failed";
        const std::set<std::string> after = LargeDownloads();
        for (const std::string &file : after)
            EXPECT_TRUE(before.count(file)) << file << " was left behind";
        PlayAGoodMovie();
        EXPECT_LT(openMs, 10000u) << "the next movie waited: its open took " << openMs << " ms";
        printf("the next movie: full screen and output %lu ms, open %lu ms, first picture %lu ms, "
               "leaving full screen %lu ms\n",
               static_cast<unsigned long>(switchMs), static_cast<unsigned long>(openMs),
               static_cast<unsigned long>(pictureMs), static_cast<unsigned long>(leaveMs));
    }
    unsigned long long atAnswer = 0;
    std::string temp;
};

TEST_F(OpenDeadlineWebRead, AHugeMovieFromAFastServer)
{
    LoopbackHttpServer server;
    // 25 MB a second: fast, and what the open takes by its deadline still
    // fits a test machine's disk.
    server.AddHuge("/huge.avi", 40ULL * 1000 * 1000 * 1000, 25ULL * 1000 * 1000);
    OpenIsGivenUpCleanly(server, "/huge.avi");
    EXPECT_GT(atAnswer, 1000000u) << "the server sent little: nothing was tried";
    // What the client took after its open was given up: at most what was on
    // its way then (the connection's buffers), never the rest of the movie.
    const unsigned long long after = server.BodyBytesSent() - atAnswer;
    EXPECT_LT(after, 64ULL * 1024 * 1024) << after << " bytes taken after the open was given up";
    printf("sent %llu bytes by the deadline, %llu after it\n", atAnswer, after);
}

TEST_F(OpenDeadlineWebRead, AServerThatNeverAnswers)
{
    LoopbackHttpServer server;
    server.AddSilent("/silent.avi");
    OpenIsGivenUpCleanly(server, "/silent.avi");
}

// A playlist is read from its server the same way, and given up the same way.
TEST_F(OpenDeadlineWebRead, APlaylistFromAServerThatNeverAnswers)
{
    LoopbackHttpServer server;
    server.AddSilent("/silent.asx");
    OpenIsGivenUpCleanly(server, "/silent.asx");
}

// What this process holds: its threads and its committed memory.
struct Footprint {
    int threads = 0;
    SIZE_T bytes = 0;
};

Footprint Measure()
{
    Footprint f;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++f.threads;
    }
    CloseHandle(snapshot);
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    f.bytes = counters.PagefileUsage;
    return f;
}

// The cut movie, from a file (stuck in the Windows Media reader's open) and
// from a web server (stuck while the graph connects the control's file
// source, with the stereo renderer in the graph), in turn. The first few are
// left running; after that an open answers its failure at once.
class OpenDeadlineMany : public OpenDeadlineChild {};

TEST_F(OpenDeadlineMany, FiftyCutMoviesFromFilesAndAServer)
{
    LoopbackHttpServer server;
    const std::vector<BYTE> cut = media::ReadAll("cut-sample.avi");
    server.Add("/cut.avi", std::string(cut.begin(), cut.end()), "video/avi");
    SetExtraAllowedSite("127.0.0.1");
    Footprint afterFive;
    for (int i = 1; i <= 50; ++i) {
        SCOPED_TRACE("open " + std::to_string(i));
        const bool fromServer = i % 2 == 0;
        const DWORD start = GetTickCount();
        const long answer = host->Call(
            fromServer ? kOpenURL : kOpenFile,
            {AxArgStr(fromServer ? server.Url("/cut.avi").c_str() : PathOf("cut-sample.avi").c_str())});
        const DWORD elapsed = GetTickCount() - start;
        if (i <= jov::kMostCallsLeftRunning) {
            EXPECT_EQ(E_FAIL, answer) << "a movie tried and broken";
            EXPECT_GE(elapsed, jov::kDecoderAnswerMs - 1000);
        } else {
            EXPECT_EQ(jov::kTooManyCallsLeftRunning, answer) << "a movie not tried";
            EXPECT_LT(elapsed, 5000u) << "an open past the bound answers at once";
        }
        EXPECT_EQ(0, host->Call(kIsOpen));
        if (i == 5) {
            afterFive = Measure();
            EXPECT_EQ(jov::kMostCallsLeftRunning, jov::CallsLeftRunning());
        }
    }
    SetExtraAllowedSite("");
    const Footprint afterFifty = Measure();
    // A good movie is not tried either, and is answered as one not tried,
    // not as a broken one: its host can tell the user why.
    EXPECT_EQ(jov::kTooManyCallsLeftRunning, host->Call(kOpenFile, {AxArgStr(PathOf("sbs.avi").c_str())}));
    EXPECT_EQ(0, host->Call(kIsOpen));
    EXPECT_EQ(jov::kMostCallsLeftRunning, jov::CallsLeftRunning());
    EXPECT_LE(afterFifty.threads, afterFive.threads);
    // Less than one abandoned open's worth of slack for the heap's own ups
    // and downs.
    EXPECT_LE(afterFifty.bytes, afterFive.bytes + 1024 * 1024)
        << afterFive.bytes / 1024 << " KB after five, " << afterFifty.bytes / 1024 << " KB after fifty";
    printf("after 5 opens: %d threads, %zu KB; after 50: %d threads, %zu KB\n", afterFive.threads,
           afterFive.bytes / 1024, afterFifty.threads, afterFifty.bytes / 1024);
}

// ---- web reads: the allowed sites across redirects, heads without end, the
// user's proxy

// Each in a child of its own, side by side: three opens of servers that send
// their headers without end, then a good movie; every kind of read sent off
// the allowed sites by a redirect; a movie through the user's proxy.
TEST(OpenDeadline, WebReadsKeepToTheAllowedSitesEndAtTheirDeadlineAndUseTheUsersProxy)
{
    if (getenv(kChildVariable))
        GTEST_SKIP() << "runs in the parent";
    RunChildrenAtOnce({"OpenDeadlineWebHeads.*", "OpenDeadlineRedirects.*", "OpenDeadlineProxy.*"});
}

std::string RedirectTo(const std::string &location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string FileText(const char *name)
{
    const std::vector<BYTE> bytes = media::ReadAll(name);
    return std::string(bytes.begin(), bytes.end());
}

// A server on an allowed host (127.0.0.1) that sends each kind of read to
// another host (127.0.0.2): the read is refused as that host's address given
// directly would be, and the other host hears nothing; a redirect within the
// allowed sites is followed.
class OpenDeadlineRedirects : public OpenDeadlineChild {};

TEST_F(OpenDeadlineRedirects, EveryKindOfReadStaysOnTheAllowedSites)
{
    LoopbackHttpServer server, other("127.0.0.2");
    const std::string movie = FileText("sbs.avi");
    const std::wstring profileText = L"\xFEFF<profile version=\"589824\" name=\"stereo camera\"></profile>";
    const std::string profile(reinterpret_cast<const char *>(profileText.data()), profileText.size() * 2);
    const std::string playlist = "<asx version=\"3.0\"><entry><ref href=\"" + other.Url("/sbs.avi") +
                                 "\"/></entry></asx>";
    for (LoopbackHttpServer *s : {&server, &other}) {
        s->Add("/sbs.avi", movie, "video/avi");
        s->Add("/list.asx", playlist, "video/x-ms-asf");
        s->Add("/stereo.prx", profile);
        s->Add("/pair.png", std::string(64, 'p'), "image/png");
    }
    for (const char *path : {"/sbs.avi", "/list.asx", "/stereo.prx", "/pair.png"}) {
        server.AddRaw(std::string("/off") + path, RedirectTo(other.Url(path)));
        server.AddRaw(std::string("/on") + path, RedirectTo(server.Url(path)));
    }
    SetExtraAllowedSite("127.0.0.1");

    // Movies and playlists: the same answer as the other host's address.
    const long direct = host->Call(kOpenURL, {AxArgStr(other.Url("/sbs.avi").c_str())});
    EXPECT_EQ(E_FAIL, direct);
    for (const char *path : {"/off/sbs.avi", "/off/list.asx"}) {
        SCOPED_TRACE(path);
        const DWORD start = GetTickCount();
        EXPECT_EQ(direct, host->Call(kOpenURL, {AxArgStr(server.Url(path).c_str())}));
        EXPECT_LT(GetTickCount() - start, 10000u);
        EXPECT_EQ(4, host->Call(kGetState));
        EXPECT_EQ(0, host->Call(kIsOpen));
    }
    // Recording profiles.
    EXPECT_EQ("", host->control->LoadWMProfile(server.Url("/off/stereo.prx")));
    EXPECT_NE("", host->control->LoadWMProfile(server.Url("/on/stereo.prx")));
    // Still pictures: the host's thread is free at once, and nothing shows.
    EXPECT_EQ(S_OK, host->Call(kOpenJPS, {AxArgStr(server.Url("/off/pair.png").c_str())}));
    EXPECT_TRUE(PumpUntil([&] { return !host->control->Downloading(); }, 10000));
    EXPECT_FALSE(host->control->StillShown());
    EXPECT_EQ(0, other.Requests()) << other.LastRequestLine();

    // Addresses that name the allowed host to the allow list and the other
    // one to another reader on the way ("http://127.0.0.1:P?@127.0.0.2:Q/"),
    // given directly or by a redirect: the same answer, and no connection to
    // the other host, not even a TLS hello.
    const std::string allowed = "127.0.0.1:" + std::to_string(server.Port());
    const std::string elsewhere = "127.0.0.2:" + std::to_string(other.Port());
    int n = 0;
    for (const char *scheme : {"http", "https"}) {
        for (const TwoReadings &pattern : kTwoReadings) {
            const std::string url = pattern.Spell(scheme, "127.0.0.1", allowed, elsewhere);
            SCOPED_TRACE(url);
            const std::string hop = "/two" + std::to_string(++n) + ".avi";
            server.AddRaw(hop, RedirectTo(url));
            EXPECT_EQ(direct, host->Call(kOpenURL, {AxArgStr(url.c_str())}));
            EXPECT_EQ(direct, host->Call(kOpenURL, {AxArgStr(server.Url(hop).c_str())}));
            EXPECT_EQ(E_FAIL, host->Call(kOpenJPS, {AxArgStr(url.c_str())}));
            EXPECT_EQ("", host->control->LoadWMProfile(url));
            EXPECT_EQ("", host->control->LoadWMProfile(server.Url(hop)));
        }
    }
    EXPECT_EQ(0, other.Connections()) << other.LastRequestLine();

    // Within the allowed sites the movie plays.
    EXPECT_EQ(S_OK, host->Call(kOpenURL, {AxArgStr(server.Url("/on/sbs.avi").c_str())}));
    EXPECT_EQ(2, host->Call(kGetState));
    EXPECT_EQ(S_OK, host->Call(kClose));
    SetExtraAllowedSite("");
}

// Header lines at full speed, and one header byte every 0.2 s: each open
// fails by its deadline, no call is left running and the connection has
// ended within 5 s, the process keeps the memory of a head, and after three
// such opens the next movie plays at once.
class OpenDeadlineWebHeads : public OpenDeadlineChild {};

TEST_F(OpenDeadlineWebHeads, ThreeOpensOfHeadsWithoutEndThenTheNextMoviePlays)
{
    LoopbackHttpServer server;
    server.AddEndlessHead("/fast.avi", false);
    server.AddEndlessHead("/slow.avi", true);
    server.AddEndlessHead("/slow.asx", true);
    SetExtraAllowedSite("127.0.0.1");
    const SIZE_T before = Measure().bytes;
    for (const char *path : {"/fast.avi", "/slow.avi", "/slow.asx"}) {
        SCOPED_TRACE(path);
        const DWORD start = GetTickCount();
        EXPECT_EQ(E_FAIL, host->Call(kOpenURL, {AxArgStr(server.Url(path).c_str())}));
        EXPECT_LT(GetTickCount() - start, jov::kDecoderAnswerMs + 5000);
        EXPECT_TRUE(PumpUntil([] { return jov::CallsLeftRunning() == 0; }, 5000))
            << jov::CallsLeftRunning() << " calls still running 5 s after the open failed";
        EXPECT_TRUE(server.WaitUntilNoConnection(5000)) << "the connection is still open 5 s after the open failed";
        EXPECT_LT(Measure().bytes, before + 64 * 1024 * 1024)
            << (Measure().bytes - before) / 1024 << " KB more than before the opens";
    }
    SetExtraAllowedSite("");
    const DWORD start = GetTickCount();
    PlayAGoodMovie();
    EXPECT_LT(GetTickCount() - start, 10000u) << "the next movie waited: its open took " << openMs << " ms";
}

// The user's proxy (a fixed one, as Internet Options stores it) is the only
// way to the movie: its own address takes no connection.
class OpenDeadlineProxy : public OpenDeadlineChild {};

TEST_F(OpenDeadlineProxy, AMovieThroughTheUsersProxyPlays)
{
    UserProxySettings settings;
    ASSERT_TRUE(settings.Ok());
    LoopbackHttpServer proxy("127.0.0.3");
    const std::string movie = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/sbs.avi";
    proxy.Add(movie, FileText("sbs.avi"), "video/avi");
    ASSERT_TRUE(settings.Set(UserProxySettings::kFixedProxy, "127.0.0.3:" + std::to_string(proxy.Port()),
                             "<local>", ""));
    SetExtraAllowedSite("127.0.0.1");
    EXPECT_EQ(S_OK, host->Call(kOpenURL, {AxArgStr(movie.c_str())}));
    EXPECT_EQ(2, host->Call(kGetState));
    EXPECT_EQ("GET " + movie + " HTTP/1.1", proxy.LastRequestLine());
    EXPECT_EQ(S_OK, host->Call(kClose));
    SetExtraAllowedSite("");
}

}  // namespace
