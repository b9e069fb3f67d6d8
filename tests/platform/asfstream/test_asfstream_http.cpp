// HTTP between the broadcast's server (the network sink) and its receivers
// (the HTTP ASF reader) against hostile peers on 127.0.0.1: a peer that
// trickles bytes, one that reads nothing, a server whose stream declares more
// than it may. Every step ends by its deadline, a stuck viewer loses its
// place, and Close ends at once.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <gtest/gtest.h>

#include "AsfTestStreams.h"
#include "LoopbackHttpServer.h"
#include "TwoReadings.h"
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "platform/asfhttp/JovHttpAsfReader.h"
#include "platform/asfstream/AsfHeader.h"
#include "platform/asfstream/AsfPacketWriter.h"
#include "platform/asfstream/HttpStream.h"
#include "platform/com/ComPtr.h"
#include "platform/netsink/JovWMNetworkSink.h"
#include "platform/netsink/WMNetworkSinkStandIn.h"

using namespace asftest;

namespace {

using Bytes = std::vector<BYTE>;
using Clock = std::chrono::steady_clock;

struct Winsock {
    Winsock()
    {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    }
    ~Winsock() { WSACleanup(); }
};

struct Event {
    Event(bool manual = true) : handle(CreateEventA(nullptr, manual, FALSE, nullptr)) {}
    ~Event() { CloseHandle(handle); }
    HANDLE handle;
};

// A connected blocking socket with a bounded receive, or INVALID_SOCKET.
SOCKET Dial(u_short port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const DWORD timeout = 30000;  // a broken peer fails the test, not hangs it
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

SOCKET Listen(u_short *port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int n = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    *port = ntohs(a.sin_port);
    return s;
}

// Two ends of one loopback connection.
struct Pair {
    Pair()
    {
        u_short port = 0;
        SOCKET l = Listen(&port);
        local = Dial(port);
        remote = accept(l, nullptr, nullptr);
        closesocket(l);
    }
    ~Pair()
    {
        if (local != INVALID_SOCKET)
            closesocket(local);
    }
    SOCKET local = INVALID_SOCKET;
    SOCKET remote = INVALID_SOCKET;  // handed to a CHttpConnection
};

// Sends one byte of `text` every `everyMs` until it is all sent or stopped:
// a peer that keeps a connection alive without ever finishing its step.
class Trickle {
public:
    Trickle(SOCKET s, std::string text, DWORD everyMs)
    {
        m_thread = std::thread([this, s, text, everyMs] {
            for (size_t i = 0; i < text.size() && WaitForSingleObject(m_stop.handle, everyMs) == WAIT_TIMEOUT;
                 ++i)
                if (send(s, &text[i], 1, 0) != 1)
                    break;
        });
    }
    ~Trickle()
    {
        SetEvent(m_stop.handle);
        m_thread.join();
    }

private:
    Event m_stop;
    std::thread m_thread;
};

std::string Padding(size_t n) { return std::string(n, 'a'); }

// The response head's status (reads only the head; 0 when none came).
int ReadStatus(SOCKET s)
{
    std::string head;
    char c;
    while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
        if (recv(s, &c, 1, 0) != 1)
            return 0;
        head += c;
    }
    return HttpStatus(head);
}

// Reads until the peer closes; true when it did (false: an error or the
// bounded wait passed).
bool ReadToClose(SOCKET s)
{
    char buffer[4096];
    for (int i = 0; i < 100000; ++i) {
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n == 0)
            return true;
        if (n < 0)
            return WSAGetLastError() == WSAECONNRESET;
    }
    return false;
}

AsfStreamInfo Mjpeg(WORD number, LONG width, LONG height)
{
    return VideoStream(number, width, height, kMjpg);
}

AsfStreamInfo Pcm(WORD number, DWORD avgBytesPerSec) { return AudioStream(number, 44100, 4, avgBytesPerSec); }

// A server on 127.0.0.1 that takes one connection, reads its request and then
// does what the test says; it holds the connection until the test ends.
class HostileServer {
public:
    explicit HostileServer(std::function<void(SOCKET)> script)
    {
        m_listen = Listen(&port);
        m_thread = std::thread([this, script] {
            SOCKET s = accept(m_listen, nullptr, nullptr);
            if (s == INVALID_SOCKET)
                return;
            char request[4096];
            recv(s, request, sizeof request, 0);
            script(s);
            WaitForSingleObject(done.handle, 60000);
            closesocket(s);
        });
    }
    ~HostileServer()
    {
        SetEvent(done.handle);
        closesocket(m_listen);  // ends an accept nobody came to
        m_thread.join();
    }
    std::wstring Url() const { return L"http://127.0.0.1:" + std::to_wstring(port) + L"/"; }
    u_short port = 0;
    Event done;

private:
    SOCKET m_listen = INVALID_SOCKET;
    std::thread m_thread;
};

void SendText(SOCKET s, const std::string &text) { send(s, text.data(), static_cast<int>(text.size()), 0); }
void SendBytes(SOCKET s, const Bytes &b)
{
    send(s, reinterpret_cast<const char *>(b.data()), static_cast<int>(b.size()), 0);
}

// The reader's status as its owner hears it.
class Callback : public IWMReaderCallback {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        *ppv = (riid == IID_IUnknown || riid == IID_IWMStatusCallback || riid == IID_IWMReaderCallback)
                   ? this
                   : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatus(WMT_STATUS s, HRESULT hr, WMT_ATTR_DATATYPE, BYTE *, void *) override
    {
        if (s == WMT_OPENED) {
            opened = hr;
            SetEvent(m_opened.handle);
        }
        return S_OK;
    }
    STDMETHODIMP OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer *, void *) override { return S_OK; }
    // The open's answer, or S_FALSE when none came within the bound.
    HRESULT WaitOpened(DWORD ms)
    {
        return WaitForSingleObject(m_opened.handle, ms) == WAIT_OBJECT_0 ? opened : S_FALSE;
    }
    HRESULT opened = S_FALSE;

private:
    Event m_opened;
};

Clock::duration TimeOf(const std::function<void()> &f)
{
    const auto start = Clock::now();
    f();
    return Clock::now() - start;
}

}  // namespace

TEST(HttpConnection, AStepHasOneDeadlineHoweverThePeerTrickles)
{
    Winsock winsock;
    Pair pair;
    ASSERT_NE(INVALID_SOCKET, pair.remote);
    CHttpConnection connection;
    ASSERT_EQ(S_OK, connection.Attach(pair.remote));
    Trickle trickle(pair.local, "GET /" + Padding(2000), 20);
    std::string head;
    std::vector<BYTE> rest;
    HRESULT hr = S_OK;
    const auto took = TimeOf([&] { hr = connection.ReadHead(CDeadline(300), &head, &rest); });
    EXPECT_EQ(CHttpConnection::kTimedOut, hr);
    EXPECT_LT(took, std::chrono::seconds(10)) << "the bytes that came kept the step going";
}

TEST(HttpConnection, ASendToAPeerThatReadsNothingEndsAtItsDeadlineOrWhenCancelled)
{
    Winsock winsock;
    Pair pair;
    CHttpConnection connection;
    ASSERT_EQ(S_OK, connection.Attach(pair.remote));
    const Bytes lot(64 << 20, 1);
    HRESULT hr = S_OK;
    auto took = TimeOf([&] { hr = connection.SendAll(lot.data(), lot.size(), CDeadline(300)); });
    EXPECT_EQ(CHttpConnection::kTimedOut, hr);
    EXPECT_LT(took, std::chrono::seconds(10));

    // Without a deadline, a cancel from another thread ends the wait, and a
    // receive's too.
    Event waiting;
    std::thread sender([&] {
        SetEvent(waiting.handle);
        hr = connection.SendAll(lot.data(), lot.size(), CDeadline::Never());
    });
    WaitForSingleObject(waiting.handle, INFINITE);
    connection.Cancel();
    sender.join();
    EXPECT_EQ(E_ABORT, hr);
    connection.Reset();
    char c;
    int n = 0;
    std::thread receiver([&] { hr = connection.Receive(&c, 1, CDeadline::Never(), &n); });
    connection.Cancel();
    receiver.join();
    EXPECT_EQ(E_ABORT, hr);
}

TEST(HttpConnection, ReadsHeadsAndStatuses)
{
    struct Case {
        const char *head;
        int status;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n", 200}, {"HTTP/1.1 503 Busy\r\n\r\n", 503}, {"HTTP/1.0 20\r\n\r\n", 0},
        {"HTTP/1.0 2x0 OK\r\n\r\n", 0},   {"ICY 200 OK\r\n\r\n", 0},          {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.status, HttpStatus(c.head)) << c.head;
    EXPECT_TRUE(HttpIsGet("GET / HTTP/1.0\r\n\r\n"));
    EXPECT_FALSE(HttpIsGet("POST / HTTP/1.0\r\n\r\n"));

    Winsock winsock;
    Pair pair;
    CHttpConnection connection;
    ASSERT_EQ(S_OK, connection.Attach(pair.remote));
    SendText(pair.local, "HTTP/1.0 200 OK\r\n\r\nASF");
    std::string head;
    Bytes rest;
    ASSERT_EQ(S_OK, connection.ReadHead(CDeadline(10000), &head, &rest));
    EXPECT_EQ("HTTP/1.0 200 OK\r\n\r\n", head);
    EXPECT_EQ(Bytes({'A', 'S', 'F'}), rest);
    // A head that never ends is refused at its size limit.
    SendText(pair.local, Padding(CHttpConnection::kMaxHead + 8192));
    EXPECT_EQ(CHttpConnection::kBadAnswer, connection.ReadHead(CDeadline(10000), &head, &rest));
    // The limit holds to the byte, its blank line included, wherever the
    // receives cut the head.
    const std::string start = "HTTP/1.0 200 OK\r\nX: ", end = "\r\n\r\n";
    for (const size_t length : {CHttpConnection::kMaxHead, CHttpConnection::kMaxHead + 1, size_t{20027}}) {
        Pair fresh;
        CHttpConnection reader;
        ASSERT_EQ(S_OK, reader.Attach(fresh.remote));
        SendText(fresh.local, start + Padding(length - start.size() - end.size()) + end + "ASF");
        const HRESULT hr = reader.ReadHead(CDeadline(10000), &head, &rest);
        if (length <= CHttpConnection::kMaxHead) {
            EXPECT_EQ(S_OK, hr) << length;
            EXPECT_EQ(length, head.size());
        } else {
            EXPECT_EQ(CHttpConnection::kBadAnswer, hr) << length;
        }
    }
}

// An address that the control's allow list reads with one host and another
// reader with another (user info past a '?' or '#', a backslash, an escape)
// is refused at the open, and the other host takes no connection.
TEST(HttpAsfReader, AnAddressWithTwoReadingsIsRefused)
{
    Winsock winsock;
    LoopbackHttpServer other("127.0.0.2");
    const std::string allowed = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    const std::string elsewhere = "127.0.0.2:" + std::to_string(other.Port());
    for (const TwoReadings &pattern : kTwoReadings) {
        const std::string url = pattern.Spell("http", "127.0.0.1", allowed, elsewhere);
        SCOPED_TRACE(url);
        ComPtr<IWMReader> reader;
        ASSERT_EQ(S_OK, JovCreateHttpAsfReader(nullptr, 0, &reader));
        Callback callback;
        EXPECT_EQ(E_INVALIDARG, reader->Open(std::wstring(url.begin(), url.end()).c_str(), &callback, nullptr));
        reader->Close();
    }
    EXPECT_EQ(0, other.Connections());
}

TEST(HttpAsfReader, ATricklingServerFailsTheOpenAtItsDeadline)
{
    Winsock winsock;
    std::unique_ptr<Trickle> trickle;
    HostileServer server(
        [&](SOCKET s) { trickle.reset(new Trickle(s, "HTTP/1.0 200 OK\r\nX-Pad: " + Padding(400), 100)); });
    ComPtr<IWMReader> reader;
    ASSERT_EQ(S_OK, JovCreateHttpAsfReader(nullptr, 0, &reader));
    Callback callback;
    const auto start = Clock::now();
    ASSERT_EQ(S_OK, reader->Open(server.Url().c_str(), &callback, nullptr));
    const HRESULT opened = callback.WaitOpened(30000);
    EXPECT_EQ(CHttpConnection::kTimedOut, opened);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(CJovHttpAsfReader::kOpenTimeoutMs + 10000));
    EXPECT_LT(TimeOf([&] { reader->Close(); }), std::chrono::seconds(2));
    trickle.reset();
}

TEST(HttpAsfReader, DeclaredSizesAreBoundedByTheLimitsAndTheFormat)
{
    Winsock winsock;
    struct Case {
        const char *what;
        std::vector<AsfStreamInfo> streams;
        HRESULT opened;
        DWORD videoMax, audioMax;
    };
    const Case cases[] = {
        {"a 16384x16384 MJPEG stream", {Mjpeg(1, 16384, 16384)}, CHttpConnection::kBadAnswer, 0, 0},
        {"audio of 0xFFFFFFFF bytes a second",
         {Mjpeg(1, 64, 48), Pcm(2, 0xFFFFFFFF)},
         S_OK,
         64 * 48 * 3,
         44100 * 4},
    };
    for (const Case &c : cases) {
        const Bytes header = StreamHeader(c.streams);
        HostileServer server([&](SOCKET s) {
            SendText(s, "HTTP/1.0 200 OK\r\n\r\n");
            SendBytes(s, header);
        });
        ComPtr<IWMReader> reader;
        ASSERT_EQ(S_OK, JovCreateHttpAsfReader(nullptr, 0, &reader));
        Callback callback;
        ASSERT_EQ(S_OK, reader->Open(server.Url().c_str(), &callback, nullptr));
        EXPECT_EQ(c.opened, callback.WaitOpened(30000)) << c.what;
        if (c.opened == S_OK) {
            ComPtr<IWMReaderAdvanced2> advanced;
            ASSERT_EQ(S_OK, reader.As(&advanced));
            DWORD max = 0;
            EXPECT_EQ(S_OK, advanced->GetMaxStreamSampleSize(1, &max));
            EXPECT_EQ(c.videoMax, max) << c.what << ": a decoded frame";
            EXPECT_EQ(S_OK, advanced->GetMaxStreamSampleSize(2, &max));
            EXPECT_EQ(c.audioMax, max) << c.what << ": a second of sound";
        }
        reader->Close();
    }
}

TEST(HttpAsfReader, CloseEndsAtOnceWhateverTheServerDoes)
{
    Winsock winsock;
    const Bytes header = StreamHeader({Mjpeg(1, 64, 48)});
    struct Case {
        const char *what;
        std::function<void(SOCKET)> script;
        bool start;  // opened and started first
    };
    const Case cases[] = {
        {"says nothing", [](SOCKET) {}, false},
        {"stops in the header",
         [&](SOCKET s) {
             SendText(s, "HTTP/1.0 200 OK\r\n\r\n");
             SendBytes(s, Bytes(header.begin(), header.begin() + 40));
         },
         false},
        {"sends no packet",
         [&](SOCKET s) {
             SendText(s, "HTTP/1.0 200 OK\r\n\r\n");
             SendBytes(s, header);
         },
         true},
    };
    for (const Case &c : cases) {
        HostileServer server(c.script);
        ComPtr<IWMReader> reader;
        ASSERT_EQ(S_OK, JovCreateHttpAsfReader(nullptr, 0, &reader));
        Callback callback;
        ASSERT_EQ(S_OK, reader->Open(server.Url().c_str(), &callback, nullptr));
        if (c.start) {
            ASSERT_EQ(S_OK, callback.WaitOpened(30000)) << c.what;
            ASSERT_EQ(S_OK, reader->Start(0, 0, 1.0f, nullptr));
        }
        EXPECT_LT(TimeOf([&] { EXPECT_EQ(S_OK, reader->Close()); }), std::chrono::seconds(2)) << c.what;
    }
}

namespace {

// A network sink fed directly with a stream header and key-frame packets of
// 8 KB, as the writer feeds it.
class FedSink {
public:
    FedSink(DWORD maxClients)
    {
        EXPECT_EQ(S_OK, JovWMCreateWriterNetworkSink(&sink));
        DWORD p = 0;
        EXPECT_EQ(S_OK, sink->Open(&p));
        port = static_cast<u_short>(p);
        EXPECT_EQ(S_OK, sink->SetMaximumClients(maxClients));
        Give(StreamHeader({Mjpeg(1, 64, 48)}), true);
        PacketCollector collect;
        CAsfPacketWriter writer(8192, &collect);
        const Bytes frame(60000, 0x5a);
        writer.WriteObject(1, 0, true, frame.data(), static_cast<DWORD>(frame.size()));
        writer.Flush();
        m_packets = std::move(collect.packets);
    }
    // Packets of about `bytes` in all, from a key frame on.
    void Push(size_t bytes)
    {
        for (size_t sent = 0; sent < bytes;)
            for (const Bytes &p : m_packets) {
                Give(p, false);
                sent += p.size();
            }
    }
    ComPtr<IWMWriterNetworkSink> sink;
    u_short port = 0;

private:
    void Give(const Bytes &b, bool header)
    {
        ComPtr<INSSBuffer> buffer;
        ASSERT_EQ(S_OK, sink->AllocateDataUnit(static_cast<DWORD>(b.size()), &buffer));
        BYTE *p = nullptr;
        buffer->GetBuffer(&p);
        memcpy(p, b.data(), b.size());
        buffer->SetLength(static_cast<DWORD>(b.size()));
        if (header)
            EXPECT_EQ(S_OK, sink->OnHeader(buffer.Get()));
        else
            EXPECT_EQ(S_OK, sink->OnDataUnit(buffer.Get()));
    }
    std::vector<Bytes> m_packets;
};

// A viewer that asks for the stream.
SOCKET Viewer(u_short port)
{
    SOCKET s = Dial(port);
    SendText(s, "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    return s;
}

}  // namespace

TEST(WMNetworkSink, AClientTricklingItsRequestKeepsNoViewerOutAndIsDroppedAtTheDeadline)
{
    Winsock winsock;
    FedSink fed(1);
    SOCKET slow = Dial(fed.port);
    ASSERT_NE(INVALID_SOCKET, slow);
    const auto start = Clock::now();
    SOCKET served = INVALID_SOCKET;
    {
        Trickle trickle(slow, "GET /" + Padding(600), 100);
        // A connection counts as a viewer only once its request has come.
        served = Viewer(fed.port);
        EXPECT_EQ(200, ReadStatus(served)) << "the slow client took the only place";
        // The sink gives up on the request as a whole, and closes.
        EXPECT_TRUE(ReadToClose(slow));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20))
            << "the bytes that came kept the request going";
    }
    closesocket(slow);
    closesocket(served);
    EXPECT_LT(TimeOf([&] { fed.sink->Close(); }), std::chrono::seconds(2));
}

TEST(WMNetworkSink, AViewerThatReadsNothingIsDroppedAndCloseEndsAtOnce)
{
    Winsock winsock;
    FedSink fed(1);
    // Takes the answer's head, then reads nothing more.
    SOCKET stuck = Viewer(fed.port);
    ASSERT_EQ(200, ReadStatus(stuck));
    // More than it may fall behind: dropped, its place free at once.
    fed.Push(CJovWMNetworkSink::kMaxQueuedBytes + (16 << 20));
    SOCKET next = Viewer(fed.port);
    EXPECT_EQ(200, ReadStatus(next)) << "the stuck viewer kept its place";
    // This one is stuck too, behind less than the limit (but more than the
    // sockets hold): its thread waits in a send when the sink closes.
    fed.Push(CJovWMNetworkSink::kMaxQueuedBytes - (1 << 20));
    EXPECT_LT(TimeOf([&] { EXPECT_EQ(S_OK, fed.sink->Close()); }), std::chrono::seconds(2));
    closesocket(next);
    closesocket(stuck);
}
