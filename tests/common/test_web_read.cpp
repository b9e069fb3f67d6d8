// The web reader against servers on loopback addresses that answer as a
// deployment's own misbehaving or taken-over server might: malformed lengths
// and chunks, heads without end, redirects off the allowed sites; a stop
// that comes before the read's own limit; and the user's proxy settings,
// set in a user key of this test's own (HKEY_CURRENT_USER is redirected to
// it), as Internet Options stores them.
#include "LoopbackHttpServer.h"  // winsock2.h before windows.h
#include "ChildProcess.h"
#include "TwoReadings.h"
#include "UserProxySettings.h"

#include <gtest/gtest.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <memory>

#include <string>
#include <thread>
#include <vector>

#include "common/DeadlineCall.h"
#include "common/UrlAllowList.h"
#include "common/WebProxy.h"
#include "common/WebRead.h"

namespace {

// Each byte as the character of the same number (Latin-1).
std::wstring Wide(const std::string &s)
{
    std::wstring w;
    for (unsigned char c : s)
        w += static_cast<wchar_t>(c);
    return w;
}

struct Result {
    HRESULT hr = E_PENDING;
    std::string body;
    DWORD ms = 0;
};

// Reads url on a thread of its own and waits for it at most waitMs, so that
// a read that never ends fails the test instead of holding it.
Result Read(const std::string &url, DWORD limitMs, jov::WebReadStop *stop = nullptr, DWORD waitMs = 20000)
{
    struct Shared {
        Result result;
        std::vector<BYTE> bytes;
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    };
    auto *shared = new Shared;
    const std::wstring wide = Wide(url);
    const DWORD start = GetTickCount();
    std::thread([shared, wide, limitMs, stop, start] {
        shared->result.hr = jov::ReadWebBytes(wide.c_str(), limitMs, 64 * 1024 * 1024, &shared->bytes, stop);
        shared->result.ms = GetTickCount() - start;
        shared->result.body.assign(shared->bytes.begin(), shared->bytes.end());
        SetEvent(shared->done);
    }).detach();
    Result r;
    if (WaitForSingleObject(shared->done, waitMs) != WAIT_OBJECT_0) {
        r.ms = GetTickCount() - start;
        return r;  // left running (and leaked with its thread): E_PENDING
    }
    r = shared->result;
    CloseHandle(shared->done);
    delete shared;
    return r;
}

SIZE_T Committed()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

class WebRead : public ::testing::Test {
protected:
    void SetUp() override { SetExtraAllowedSite("127.0.0.1"); }
    void TearDown() override { SetExtraAllowedSite(""); }
    LoopbackHttpServer server;
};

TEST_F(WebRead, MalformedLengthsChunksAndHeadsAreFailures)
{
    using namespace std::string_literals;
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    const std::string bigHead = head + [] {
        std::string lines;
        for (int i = 0; i < 100; ++i)
            lines += "X-Filler: " + std::string(1000, 'a') + "\r\n";
        return lines;
    }() + "Content-Length: 5\r\n\r\nhello";
    struct Case {
        const char *what;
        std::string answer;
        bool ok;
        const char *body;
    };
    const Case cases[] = {
        {"good chunks", head + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", true,
         "hello world"},
        {"good length", head + "Content-Length: 12\r\n\r\nhello world!", true, "hello world!"},
        {"chunk size zz", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", false, ""},
        // Read as 0, a size that is no number would end the body at once.
        {"chunk size zz, then the end", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n\r\n", false, ""},
        {"body shorter than its length", head + "Content-Length: 12\r\n\r\nhello", false, ""},
        {"NUL in a header name", head + std::string("X-A\0B: 1\r\nContent-Length: 5\r\n\r\nhello", 36), false, ""},
        {"NUL in a header value", head + "X-A: 1\0 2\r\nContent-Length: 5\r\n\r\nhello"s, false, ""},
        {"NUL in a trailer", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX: \0\r\n\r\n"s, false, ""},
        {"chunk without its line break", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n", false, ""},
        {"chunks cut short", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", false, ""},
        {"length 12abc", head + "Content-Length: 12abc\r\n\r\nhello world!", false, ""},
        {"length and chunks", head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         false, ""},
        {"head over 64 KB", bigHead, false, ""},
        {"no status line", "hello\r\n\r\n", false, ""},
        {"no length: the close ends the body", head + "\r\nhello", true, "hello"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.AddRaw("/x", c.answer);
        const Result r = Read(server.Url("/x"), 10000);
        if (c.ok) {
            EXPECT_EQ(S_OK, r.hr);
            EXPECT_EQ(c.body, r.body);
        } else {
            EXPECT_TRUE(FAILED(r.hr)) << std::hex << r.hr << " with " << r.body.size() << " bytes";
        }
        EXPECT_LT(r.ms, 5000u);
    }
}

// A path is sent as browsers send one typed with blanks or letters outside
// ASCII: in UTF-8, escaped.
TEST_F(WebRead, APathWithBlanksOrLettersOutsideAsciiIsSentEscaped)
{
    server.Add("/a%20b/%C3%A9t%C3%A9.bin", "escaped");
    const Result r = Read(server.Url("/a b/\xE9t\xE9.bin"), 10000);
    EXPECT_EQ(S_OK, r.hr) << std::hex << r.hr;
    EXPECT_EQ("escaped", r.body);
    EXPECT_EQ("GET /a%20b/%C3%A9t%C3%A9.bin HTTP/1.1", server.LastRequestLine());
}

// An address whose query or fragment comes before any path is read with the
// path "/", as browsers read it, its escapes and all; a redirect's path with
// a raw blank or raw UTF-8 is sent as the same path given directly is.
TEST_F(WebRead, AQueryBeforeThePathAndARedirectsRawPathAreRead)
{
    server.Add("/?q=a%20b", "query");
    server.Add("/", "root");
    server.Add("/a%20b/%C3%A9t%C3%A9.bin", "escaped");
    const auto redirect = [](const std::string &to) {
        return "HTTP/1.1 302 Moved\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
    server.AddRaw("/relative", redirect("/a b/\xC3\xA9t\xC3\xA9.bin"));
    server.AddRaw("/absolute", redirect(server.Url("/a b/\xC3\xA9t\xC3\xA9.bin")));
    server.AddRaw("/query", redirect(server.Url("?q=a b")));
    struct Case {
        std::string url;
        const char *body;
        const char *line;
    };
    const Case cases[] = {
        {server.Url("?q=a%20b"), "query", "GET /?q=a%20b HTTP/1.1"},
        {server.Url("#top"), "root", "GET / HTTP/1.1"},
        {server.Url("/relative"), "escaped", "GET /a%20b/%C3%A9t%C3%A9.bin HTTP/1.1"},
        {server.Url("/absolute"), "escaped", "GET /a%20b/%C3%A9t%C3%A9.bin HTTP/1.1"},
        {server.Url("/query"), "query", "GET /?q=a%20b HTTP/1.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const Result r = Read(c.url, 10000);
        EXPECT_EQ(S_OK, r.hr) << std::hex << r.hr;
        EXPECT_EQ(c.body, r.body);
        EXPECT_EQ(c.line, server.LastRequestLine());
    }
}

// A name that cannot be resolved says so, for http and https alike, and is
// not taken for a server that refused the connection. (A label of 64
// characters is no name the resolver asks any server about.)
TEST_F(WebRead, ANameThatCannotBeResolvedSaysSo)
{
    SetExtraAllowedSite("invalid");
    const std::string host = std::string(64, 'n') + ".invalid";
    for (const char *scheme : {"http", "https"}) {
        const std::string url = std::string(scheme) + "://" + host + "/clip.wmv";
        SCOPED_TRACE(url);
        const Result r = Read(url, 10000);
        EXPECT_EQ(jov::kWebReadNoSuchHost, r.hr) << std::hex << r.hr;
        ASSERT_NE(nullptr, jov::WebReadMessage(r.hr));
        EXPECT_NE(nullptr, wcsstr(jov::WebReadMessage(r.hr), L"name"));
    }
}

// The reader signs in nowhere: a 401 or a 407 ends the read with an answer
// that says who asked.
TEST_F(WebRead, ASignInAskedForEndsTheReadNamingWhoAsked)
{
    server.AddRaw("/server", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
    server.AddRaw("/proxy", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                            "realm=\"x\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    Result r = Read(server.Url("/server"), 10000);
    EXPECT_EQ(jov::kWebReadServerSignIn, r.hr) << std::hex << r.hr;
    ASSERT_NE(nullptr, jov::WebReadMessage(r.hr));
    EXPECT_NE(nullptr, wcsstr(jov::WebReadMessage(r.hr), L"server asked for a sign-in"));
    r = Read(server.Url("/proxy"), 10000);
    EXPECT_EQ(jov::kWebReadProxySignIn, r.hr) << std::hex << r.hr;
    ASSERT_NE(nullptr, jov::WebReadMessage(r.hr));
    EXPECT_NE(nullptr, wcsstr(jov::WebReadMessage(r.hr), L"proxy asked for a sign-in"));
}

// Header lines at full speed fail at the head's limit, with the memory of a
// head; one header byte every 0.2 s fails at the read's limit. Either way the
// read ends and the server sees its connection end.
TEST_F(WebRead, HeadsWithoutEndEndAtTheHeadLimitOrTheTimeLimit)
{
    server.AddEndlessHead("/fast", false);
    server.AddEndlessHead("/slow", true);
    const SIZE_T before = Committed();
    Result r = Read(server.Url("/fast"), 10000);
    EXPECT_EQ(jov::kWebReadBadAnswer, r.hr) << std::hex << r.hr;
    EXPECT_LT(r.ms, 5000u);
    EXPECT_LT(Committed(), before + 32 * 1024 * 1024) << (Committed() - before) / 1024 << " KB more";
    EXPECT_TRUE(server.WaitUntilNoConnection(5000));

    r = Read(server.Url("/slow"), 2000);
    EXPECT_EQ(jov::kWebReadTimedOut, r.hr) << std::hex << r.hr;
    EXPECT_GE(r.ms, 1900u);
    EXPECT_LT(r.ms, 5000u);
    EXPECT_TRUE(server.WaitUntilNoConnection(5000));
}

// The stop alone: the read's own limit is a minute away, and a stop from
// another thread ends it at once, whether the server is silent or sends its
// head a byte at a time.
TEST_F(WebRead, AStopBeforeTheReadsOwnLimitEndsIt)
{
    server.AddSilent("/silent");
    server.AddEndlessHead("/slow", true);
    for (const char *path : {"/silent", "/slow"}) {
        SCOPED_TRACE(path);
        jov::WebReadStop stop;
        const int requests = server.Requests();
        std::thread stopper([&] {
            // Once the server has the request, the read is waiting for it.
            for (DWORD start = GetTickCount(); server.Requests() == requests && GetTickCount() - start < 10000;)
                Sleep(10);
            Sleep(300);
            stop.Stop();
        });
        const Result r = Read(server.Url(path), 60000, &stop);
        stopper.join();
        EXPECT_EQ(jov::kWebReadStopped, r.hr) << std::hex << r.hr;
        EXPECT_LT(r.ms, 5000u);
        EXPECT_TRUE(server.WaitUntilNoConnection(5000));
    }
}

// A redirect is followed only to an allowed site (127.0.0.1 here), never
// to another host (127.0.0.2), another scheme, or without end; the host it
// would lead to hears nothing.
TEST_F(WebRead, RedirectsStayOnTheAllowedSites)
{
    LoopbackHttpServer other("127.0.0.2");
    other.Add("/good.bin", "other host");
    server.Add("/good.bin", "allowed host");
    const auto redirect = [](int status, const std::string &to) {
        return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + to +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
    server.AddRaw("/off", redirect(302, other.Url("/good.bin")));
    server.AddRaw("/on", redirect(301, server.Url("/good.bin")));
    server.AddRaw("/relative", redirect(307, "good.bin"));
    server.AddRaw("/file", redirect(302, "file:///c:/windows/win.ini"));
    server.AddRaw("/loop", redirect(302, "/loop"));
    struct Case {
        const char *path;
        HRESULT hr;
        const char *body;
    };
    const Case cases[] = {
        {"/off", jov::kWebReadNotAllowed, ""},     {"/on", S_OK, "allowed host"},
        {"/relative", S_OK, "allowed host"},       {"/file", jov::kWebReadNotAllowed, ""},
        {"/loop", jov::kWebReadRefused, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const Result r = Read(server.Url(c.path), 10000);
        EXPECT_EQ(c.hr, r.hr) << std::hex << r.hr;
        EXPECT_EQ(c.body, r.body);
    }
    EXPECT_EQ(0, other.Requests());

    // Where each Location leads from where.
    struct Target {
        const char *from;
        const char *location;
        HRESULT hr;
        const char *to;
    };
    const Target targets[] = {
        {"https://127.0.0.1/a/b.asx", "http://127.0.0.1/c", jov::kWebReadNotAllowed, ""},
        {"https://127.0.0.1/a/b.asx", "https://127.0.0.1/c", S_OK, "https://127.0.0.1/c"},
        {"https://127.0.0.1/a/b.asx", "c.avi", S_OK, "https://127.0.0.1/a/c.avi"},
        {"http://127.0.0.1:81/a/b?q", "?r", S_OK, "http://127.0.0.1:81/a/b?r"},
        {"http://127.0.0.1/a", "//127.0.0.2/x", jov::kWebReadNotAllowed, ""},
        {"http://127.0.0.1/a", "http://evil127.0.0.1/x", jov::kWebReadNotAllowed, ""},
        {"http://127.0.0.1/a", "http://127.0.0.1%2e/x", jov::kWebReadNotAllowed, ""},
        {"http://127.0.0.1/a", "ftp://127.0.0.1/x", jov::kWebReadNotAllowed, ""},
        {"http://127.0.0.1/a", "", jov::kWebReadBadAnswer, ""},
        {"http://127.0.0.1/a", "/a b", S_OK, "http://127.0.0.1/a%20b"},
        {"http://127.0.0.1/a", "/\xC3\xA9", S_OK, "http://127.0.0.1/%C3%A9"},
        {"http://127.0.0.1/a", "http://127.0.0.1 /x", jov::kWebReadNotAllowed, ""},
        {"http://127.0.0.1/a", "http://127.0.0.\xC3\xA9/x", jov::kWebReadNotAllowed, ""},
        {"http://127.0.0.1/a", "/a\tb", jov::kWebReadBadAnswer, ""},
    };
    for (const Target &t : targets) {
        SCOPED_TRACE(std::string(t.from) + " -> " + t.location);
        std::wstring to;
        EXPECT_EQ(t.hr, jov::WebRedirectTarget(Wide(t.from), t.location, &to));
        EXPECT_EQ(Wide(t.to), to);
    }
}

// An address that the allow list and WinHTTP read with different hosts
// ("http://127.0.0.1:P?@127.0.0.2:Q/": 127.0.0.1 to one, 127.0.0.2 to the
// other), given directly or as any redirect, http or https, is refused as an
// address off the allowed sites, and the other host takes no connection: no
// request, no TLS hello.
TEST_F(WebRead, AnAddressWithTwoReadingsIsRefusedDirectAndAsARedirect)
{
    LoopbackHttpServer other("127.0.0.2");
    other.Add("/good", "other host");
    const std::string allowed = "127.0.0.1:" + std::to_string(server.Port());
    const std::string elsewhere = "127.0.0.2:" + std::to_string(other.Port());
    const int kStatuses[] = {301, 302, 303, 307, 308};
    int n = 0;
    for (const char *scheme : {"http", "https"}) {
        for (const TwoReadings &pattern : kTwoReadings) {
            const std::string url = pattern.Spell(scheme, "127.0.0.1", allowed, elsewhere);
            SCOPED_TRACE(url);
            Result r = Read(url, 10000);
            EXPECT_EQ(jov::kWebReadNotAllowed, r.hr) << std::hex << r.hr;
            EXPECT_EQ("", r.body);
            // Each redirect status in turn; a control character makes the
            // Location header itself malformed.
            const int status = kStatuses[n % 5];
            const std::string path = "/hop" + std::to_string(++n);
            server.AddRaw(path, "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + url +
                                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            r = Read(server.Url(path), 10000);
            const HRESULT refused =
                url.find('\t') != std::string::npos ? jov::kWebReadBadAnswer : jov::kWebReadNotAllowed;
            EXPECT_EQ(refused, r.hr) << status << " " << std::hex << r.hr;
            EXPECT_EQ("", r.body);
        }
    }
    EXPECT_EQ(0, other.Connections()) << other.LastRequestLine();
}

// ---- the user's proxy

class UserProxy : public WebRead {
protected:
    void SetUp() override
    {
        WebRead::SetUp();
        ASSERT_TRUE(settings.Ok());
    }
    UserProxySettings settings;
};

TEST_F(UserProxy, AFixedProxyItsBypassListAndAConfigurationScriptAreUsed)
{
    // The movie's own address takes no connection: only the proxy reaches it.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/movie.bin";
    LoopbackHttpServer proxy("127.0.0.3");
    proxy.Add(unreachable, "through the proxy");
    LoopbackHttpServer bypassed("127.0.0.2");
    bypassed.Add("/direct.bin", "straight");
    const std::string proxyAddress = "127.0.0.3:" + std::to_string(proxy.Port());

    ASSERT_TRUE(settings.Set(UserProxySettings::kFixedProxy, proxyAddress, "<local>;127.0.0.2", ""));
    Result r = Read(unreachable, 10000);
    EXPECT_EQ(S_OK, r.hr) << std::hex << r.hr;
    EXPECT_EQ("through the proxy", r.body);
    EXPECT_EQ("GET " + unreachable + " HTTP/1.1", proxy.LastRequestLine());
    const int throughProxy = proxy.Requests();
    r = Read(bypassed.Url("/direct.bin"), 10000);
    EXPECT_EQ(S_OK, r.hr) << std::hex << r.hr;
    EXPECT_EQ("straight", r.body);
    EXPECT_EQ(throughProxy, proxy.Requests()) << "a bypassed host went through the proxy";

    // A script sends 127.0.0.1 through the proxy and everything else straight.
    server.Add("/proxy.pac", "function FindProxyForURL(url, host) { return host == \"127.0.0.1\" ? \"PROXY " +
                                 proxyAddress + "\" : \"DIRECT\"; }",
               "application/x-ns-proxy-autoconfig");
    ASSERT_TRUE(settings.Set(UserProxySettings::kScript, "", "", server.Url("/proxy.pac")));
    r = Read(unreachable, 10000);
    EXPECT_EQ(S_OK, r.hr) << std::hex << r.hr;
    EXPECT_EQ("through the proxy", r.body);
    EXPECT_GT(proxy.Requests(), throughProxy);
}

// The processor time this process has used, in milliseconds.
ULONGLONG ProcessorMs()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    const auto ms = [](const FILETIME &t) { return ((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000; };
    return ms(kernel) + ms(user);
}

// The processes this one started that still run.
std::vector<std::string> Children()
{
    std::vector<std::string> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId())
            found.push_back(entry.szExeFile);
    }
    CloseHandle(snapshot);
    return found;
}

// Scripts that misbehave, as the user's configuration script: one whose
// server never answers, one sent a byte a second, one whose FindProxyForURL
// never returns. Each read is given up as the control gives up its reads (a
// deadline call, then the read's stop): its call comes back at once, and
// once all three have, nothing the scripts started keeps a process or a
// processor.
TEST_F(UserProxy, AScriptThatMisbehavesEndsWithTheReadThatAskedIt)
{
    // The read's own limit is far off, so its script's share (half of it,
    // at most 5 s) is longer than the deadline, and the stop comes first.
    constexpr DWORD kDeadlineMs = 2000;
    server.AddSilent("/silent-stopped.pac");
    server.AddTrickle("/trickle-stopped.pac", 1000000);
    server.Add("/endless-stopped.pac", "function FindProxyForURL(url, host) { while (true) {} }",
               "application/x-ns-proxy-autoconfig");
    server.Add("/movie.bin", "the movie");
    const std::wstring movie = Wide(server.Url("/movie.bin"));
    for (const char *script : {"/silent-stopped.pac", "/trickle-stopped.pac", "/endless-stopped.pac"}) {
        SCOPED_TRACE(script);
        ASSERT_TRUE(settings.Set(UserProxySettings::kScript, "", "", server.Url(script)));
        auto stop = std::make_shared<jov::WebReadStop>();
        std::shared_ptr<void> back(CreateEventA(nullptr, TRUE, FALSE, nullptr), CloseHandle);
        const DWORD start = GetTickCount();
        const HRESULT hr = jov::CallWithDeadline(
            [stop, back, movie] {
                std::vector<BYTE> bytes;
                const HRESULT read = jov::ReadWebBytes(movie.c_str(), 10 * kDeadlineMs + jov::kWebReadBackstopMs,
                                                       1 << 20, &bytes, stop.get());
                SetEvent(back.get());
                return read;
            },
            kDeadlineMs);
        if (hr == jov::kNoAnswerInTime)
            stop->Stop();
        EXPECT_EQ(jov::kNoAnswerInTime, hr) << std::hex << hr;
        EXPECT_LT(GetTickCount() - start, kDeadlineMs + 1000);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(back.get(), 3000))
            << "the read is still running 3 s after its answer";
    }
    // The deadline call counts its worker out just after the read returns.
    for (DWORD waited = 0; jov::CallsLeftRunning() && waited < 1000; waited += 20)
        Sleep(20);
    EXPECT_EQ(0, jov::CallsLeftRunning());
    const std::vector<std::string> children = Children();
    EXPECT_TRUE(children.empty()) << children.size() << " processes still running, the first " << children[0];
    const ULONGLONG before = ProcessorMs();
    Sleep(5000);
    const ULONGLONG used = ProcessorMs() - before;
    EXPECT_LT(used, 500u) << used << " ms of processor time in the 5 s after the reads ended";
}

// Scripts that misbehave, as the user's configuration script, with nothing
// stopping the read: each gets its share of the read's time (half of it
// here), and the read then goes on as without a script: through the fixed
// proxy set beside it, or straight when none is set, and reaches the movie
// within its time limit. A script that failed is not asked again for a
// while: a second read asks the script's server nothing and does not wait
// for it. Once the reads are done, no child of theirs runs.
TEST_F(UserProxy, AScriptThatMisbehavesHasOnlyItsShareOfTheRead)
{
    constexpr DWORD kLimitMs = 5000;
    LoopbackHttpServer scripts("127.0.0.4");
    scripts.AddSilent("/silent.pac");
    scripts.AddTrickle("/trickle.pac", 1000000);
    scripts.Add("/endless.pac", "function FindProxyForURL(url, host) { while (true) {} }",
                "application/x-ns-proxy-autoconfig");
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/movie.bin";
    LoopbackHttpServer proxy("127.0.0.3");
    proxy.Add(unreachable, "through the proxy");
    const std::string proxyAddress = "127.0.0.3:" + std::to_string(proxy.Port());
    server.Add("/movie.bin", "straight");
    for (const char *script : {"/silent.pac", "/trickle.pac", "/endless.pac"}) {
        SCOPED_TRACE(script);
        ASSERT_TRUE(settings.Set(UserProxySettings::kScript | UserProxySettings::kFixedProxy, proxyAddress, "",
                                 scripts.Url(script)));
        Result r = Read(unreachable, kLimitMs);
        EXPECT_EQ(S_OK, r.hr) << std::hex << r.hr;
        EXPECT_EQ("through the proxy", r.body);
        EXPECT_LT(r.ms, kLimitMs);
        const int asked = scripts.Requests();
        ASSERT_TRUE(settings.Set(UserProxySettings::kScript, "", "", scripts.Url(script)));
        r = Read(server.Url("/movie.bin"), kLimitMs);
        EXPECT_EQ(S_OK, r.hr) << std::hex << r.hr;
        EXPECT_EQ("straight", r.body);
        EXPECT_EQ(asked, scripts.Requests()) << "a script that failed was asked again";
        EXPECT_LT(r.ms, kLimitMs / 4) << "the second read waited for a script that failed";
    }
    const std::vector<std::string> children = Children();
    EXPECT_TRUE(children.empty()) << children.size() << " processes still running, the first " << children[0];
}

// What a configuration script reaches through the ActiveX objects the
// platform's script engine offers it. On Windows the child's job lets it
// start no other process and its low integrity lets it write no file where
// the user's programs keep theirs. Wine 8 honours neither (measured: the
// script starts cmd and writes its file), so there the test holds the
// script to answering through the child's token and job.
TEST_F(UserProxy, AScriptRunsWithTheChildsLimits)
{
    char dir[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, dir));
    const std::string wrote = std::string(dir) + "jov-script-wrote-" + std::to_string(GetCurrentProcessId());
    const std::string ran = std::string(dir) + "jov-script-ran-" + std::to_string(GetCurrentProcessId());
    DeleteFileA(wrote.c_str());
    DeleteFileA(ran.c_str());
    const auto js = [](const std::string &text) {
        std::string out;
        for (char c : text)
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    };
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/movie.bin";
    LoopbackHttpServer proxy("127.0.0.3");
    proxy.Add(unreachable, "through the proxy");
    server.Add("/limits.pac",
               "function FindProxyForURL(url, host) {\n"
               "  try { var f = new ActiveXObject(\"Scripting.FileSystemObject\").CreateTextFile(\"" + js(wrote) +
                   "\", true); f.WriteLine(\"x\"); f.Close(); } catch (e) {}\n"
                   "  try { new ActiveXObject(\"WScript.Shell\").Run(\"cmd /c echo x > " + js(ran) +
                   "\", 0, true); } catch (e) {}\n"
                   "  return \"PROXY 127.0.0.3:" + std::to_string(proxy.Port()) + "\";\n}\n",
               "application/x-ns-proxy-autoconfig");
    ASSERT_TRUE(settings.Set(UserProxySettings::kScript, "", "", server.Url("/limits.pac")));
    const Result r = Read(unreachable, 20000);
    EXPECT_EQ(S_OK, r.hr) << std::hex << r.hr;
    EXPECT_EQ("through the proxy", r.body);
    const bool wroteFile = GetFileAttributesA(wrote.c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool ranProcess = GetFileAttributesA(ran.c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileA(wrote.c_str());
    DeleteFileA(ran.c_str());
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) {
        EXPECT_FALSE(ranProcess) << "the script started a process";
        EXPECT_FALSE(wroteFile) << "the script wrote a file in the user's temporary folder";
    }
}

// A program that holds the reader itself answers as the script's child only
// when the child's mark is, exactly, its first argument; anywhere else (in
// the name of a file a user opened with it, a longer word, a later argument)
// the program runs as itself.
TEST(WebProxy, OnlyTheFirstArgumentMakesAProgramTheScriptsChild)
{
    char exe[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    const std::string self = std::string("\"") + exe + "\"";
    std::string output;
    // As the child, with arguments that are no hex: it answers "-" at once.
    EXPECT_EQ(0u, RunChildProcess(self + " --jov-proxy-script-child zz", 20000, &output));
    EXPECT_EQ(std::string("-\0", 2), output);
    for (const char *arguments :
         {" --gtest_list_tests C:\\clips\\--jov-proxy-script-child0061.wmv",
          " --jov-proxy-script-child.wmv --gtest_list_tests", " --gtest_list_tests --jov-proxy-script-child 0061 0061"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(0u, RunChildProcess(self + arguments, 20000, &output));
        EXPECT_NE(std::string::npos, output.find("OnlyTheFirstArgumentMakesAProgramTheScriptsChild")) << output;
    }
}

TEST(WebProxy, ListsAndBypassEntriesAreReadAsWindowsWritesThem)
{
    EXPECT_EQ(L"p:8080", jov::ProxyForScheme(L"p:8080", L"http"));
    EXPECT_EQ(L"p:80", jov::ProxyForScheme(L"http://p", L"https"));
    EXPECT_EQ(L"h:1", jov::ProxyForScheme(L"http=h:1;https=s:2", L"http"));
    EXPECT_EQ(L"s:2", jov::ProxyForScheme(L"http=h:1;https=s:2", L"https"));
    EXPECT_EQ(L"", jov::ProxyForScheme(L"ftp=f:1", L"http"));
    EXPECT_TRUE(jov::ProxyBypassed(L"<local>", L"intranet"));
    EXPECT_FALSE(jov::ProxyBypassed(L"<local>", L"www.vistrel.com"));
    EXPECT_TRUE(jov::ProxyBypassed(L"*.Vistrel.com; 10.*", L"cdn.vistrel.com"));
    EXPECT_TRUE(jov::ProxyBypassed(L"*.vistrel.com;10.*", L"10.1.2.3"));
    EXPECT_FALSE(jov::ProxyBypassed(L"*.vistrel.com", L"vistrel.com.evil.net"));
}

}  // namespace
