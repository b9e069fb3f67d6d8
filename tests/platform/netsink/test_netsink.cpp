// The network sink stand-in: a writer whose file sink was removed serves its
// ASF stream over HTTP on a loopback port to at most two clients, a third is
// refused, no file is written, and stopping ends both clients' streams;
// connections that send no request, however many and however fast they come,
// never keep a viewer out. Every wait for the sink is short and ends as soon
// as the socket has something, so a broken sink fails a check in seconds.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <mswsock.h>
#include <tlhelp32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include "../wmwriter/WMTestSupport.h"
#include "filters/asfsource/ORVASFReaderBaseFilter.h"
#include "platform/asfhttp/JovHttpAsfReader.h"
#include "platform/com/ComPtr.h"
#include "platform/netsink/JovWMNetworkSink.h"
#include "platform/netsink/WMNetworkSinkStandIn.h"
#include "platform/asfstream/AsfHeader.h"
#include "platform/asfstream/AsfPacketReader.h"
#include "platform/asfstream/HttpStream.h"
#include "platform/asfstream/JpegDecoder.h"
#include "platform/wmwriter/WMWriterStandIn.h"

using namespace wmtest;

namespace {

struct Winsock {
    Winsock()
    {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    }
    ~Winsock() { WSACleanup(); }
};

// How long the sink may take to answer a loopback peer on a loaded machine
// before a check counts it as not answering.
constexpr DWORD kAnswerMs = 5000;

// Waits until the socket has bytes, or was closed, or the time is up.
bool WaitReadable(SOCKET s, const CDeadline &deadline)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    const DWORD left = deadline.Left();
    timeval t = {static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
    return select(0, &readable, nullptr, nullptr, &t) > 0;
}

// A loopback connection to the port that sends its GET, or nothing at all;
// INVALID_SOCKET when the connection is not made within `ms`. Its receives
// wait at most kAnswerMs: a broken sink fails the test, not hangs it.
SOCKET ConnectSocket(SOCKET s, DWORD port, bool sendRequest, DWORD ms);
SOCKET Connect(DWORD port, bool sendRequest = true, DWORD ms = kAnswerMs)
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return s == INVALID_SOCKET ? s : ConnectSocket(s, port, sendRequest, ms);
}

// Connect with a socket made before (closed when it fails).
SOCKET ConnectSocket(SOCKET s, DWORD port, bool sendRequest, DWORD ms)
{
    const CDeadline deadline(ms);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    bool connected = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        FD_ZERO(&failed);
        FD_SET(s, &failed);
        const DWORD left = deadline.Left();
        timeval t = {static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
        connected = select(0, nullptr, &writable, &failed, &t) > 0 && FD_ISSET(s, &writable);
    }
    nonBlocking = 0;
    if (!connected || ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    const DWORD timeout = kAnswerMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout);
    const char request[] = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (sendRequest)
        send(s, request, sizeof request - 1, 0);
    return s;
}

// Reads the response head within `ms`; answers the status code, or 0 with
// what came instead in *why.
int ReadStatus(SOCKET s, std::vector<BYTE> *rest, DWORD ms = kAnswerMs, std::string *why = nullptr)
{
    const CDeadline deadline(ms);
    std::string head, failure;
    char buffer[4096];
    for (;;) {
        const size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            rest->assign(head.begin() + end + 4, head.end());
            if (head.compare(0, 9, "HTTP/1.0 ") == 0)
                return atoi(head.c_str() + 9);
            failure = "the sink answered with no HTTP/1.0 status: " + head.substr(0, 40);
            break;
        }
        if (!WaitReadable(s, deadline)) {
            failure = "the sink gave no answer within " + std::to_string(ms) + " ms (" +
                      std::to_string(head.size()) + " bytes of it came)";
            break;
        }
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            failure = n == 0 ? "the sink closed the connection with no answer"
                             : "the connection failed with no answer: " + std::to_string(WSAGetLastError());
            break;
        }
        head.append(buffer, static_cast<size_t>(n));
    }
    if (why)
        *why = failure;
    return 0;
}

// The sink's ends of connections on this port in any of `states`, or -1.
int SinkSockets(DWORD port, std::initializer_list<DWORD> states)
{
    std::vector<BYTE> buffer;
    ULONG size = 0;
    DWORD got;
    // The table may grow between asking its size and reading it.
    while ((got = GetTcpTable(buffer.empty() ? nullptr : reinterpret_cast<MIB_TCPTABLE *>(buffer.data()),
                              &size, FALSE)) == ERROR_INSUFFICIENT_BUFFER)
        buffer.resize(size);
    if (got != NO_ERROR || buffer.empty())
        return -1;
    const auto *table = reinterpret_cast<const MIB_TCPTABLE *>(buffer.data());
    int n = 0;
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port &&
            std::find(states.begin(), states.end(), table->table[i].dwState) != states.end())
            ++n;
    return n;
}

// Waits up to `ms` for `n` of the sink's ends on this port to be in any of
// `states`; the last count.
int WaitSinkSockets(DWORD port, std::initializer_list<DWORD> states, int n, DWORD ms)
{
    int count = -1;
    for (const CDeadline deadline(ms);; Sleep(20)) {
        count = SinkSockets(port, states);
        if (count == n || !deadline.Left())
            return count;
    }
}

// Waits up to `ms` for the sink to hold `n` open connections on this port
// (its client there or gone, the sink's end not closed yet); the last count.
int WaitOpenSinkSockets(DWORD port, int n, DWORD ms)
{
    return WaitSinkSockets(port, {MIB_TCP_STATE_ESTAB, MIB_TCP_STATE_CLOSE_WAIT}, n, ms);
}

// A client that reads the stream as a player would: the header, then packets
// into frames, decoded and checked.
class StreamClient : private IAsfObjectTarget {
public:
    explicit StreamClient(DWORD port) : m_socket(Connect(port))
    {
        if (m_socket == INVALID_SOCKET)
            m_error = "the connection was not made within " + std::to_string(kAnswerMs) + " ms";
    }
    ~StreamClient()
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
    }
    int Status()
    {
        if (m_socket == INVALID_SOCKET)
            return 0;
        return m_status = ReadStatus(m_socket, &m_data, kAnswerMs, &m_error);
    }
    // Reads until `frames` frames were decoded or the stream ends.
    bool Read(size_t frames)
    {
        char buffer[65536];
        while (m_frames < frames) {
            if (!Consume())
                return false;
            if (m_frames >= frames)
                break;
            const int n = recv(m_socket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_ended = n == 0;
                if (m_error.empty())
                    m_error = NoMore(n, "after " + std::to_string(m_frames) + " frames");
                return false;
            }
            m_data.insert(m_data.end(), buffer, buffer + n);
        }
        return true;
    }
    // Reads to the end of the stream; true when the server closed it.
    bool ReadToEnd()
    {
        char buffer[65536];
        for (;;) {
            const int n = recv(m_socket, buffer, sizeof buffer, 0);
            if (n == 0)
                return true;
            if (n < 0) {
                m_error = NoMore(n, "before the end of the stream");
                return false;
            }
        }
    }
    CAsfHeader header;
    size_t m_frames = 0;
    std::string m_error;
    bool m_ended = false;

private:
    static std::string NoMore(int received, const std::string &when)
    {
        if (received == 0)
            return "the stream ended " + when;
        const int error = WSAGetLastError();
        return error == WSAETIMEDOUT ? "no stream bytes for " + std::to_string(kAnswerMs) + " ms " + when
                                     : "the stream failed " + when + ": " + std::to_string(error);
    }
    bool Consume()
    {
        if (!m_reader) {
            size_t used = 0;
            HRESULT hr = header.Parse(m_data.data(), m_data.size(), &used);
            if (hr == S_FALSE)
                return true;
            if (FAILED(hr)) {
                m_error = "bad header";
                return false;
            }
            m_data.erase(m_data.begin(), m_data.begin() + used);
            m_reader.reset(new CAsfPacketReader(header, this));
        }
        const size_t p = header.packetSize;
        size_t at = 0;
        while (m_data.size() - at >= p && m_frames < 1000) {
            if (FAILED(m_reader->ReadPacket(m_data.data() + at, static_cast<DWORD>(p)))) {
                m_error = "bad packet";
                return false;
            }
            at += p;
        }
        m_data.erase(m_data.begin(), m_data.begin() + at);
        return m_error.empty();
    }
    HRESULT OnObject(WORD, DWORD ms, bool, const BYTE *data, DWORD size) override
    {
        std::vector<BYTE> rgb(kFrameBytes);
        CJpegDecoder decoder;
        // Bottom-up, as the check reads it.
        HRESULT hr =
            decoder.Decode(data, size, rgb.data() + (kHeight - 1) * kWidth * 3, -kWidth * 3, kWidth, kHeight);
        if (FAILED(hr)) {
            m_error = "frame does not decode";
            return S_OK;
        }
        const std::string e =
            CheckFrame(rgb.data(), kFrameBytes, kWidth, kHeight, 24, static_cast<int>(ms / 100 % 64));
        if (!e.empty() && m_error.empty())
            m_error = e;
        ++m_frames;
        return S_OK;
    }
    SOCKET m_socket;
    int m_status = 0;
    std::vector<BYTE> m_data;
    std::unique_ptr<CAsfPacketReader> m_reader;
};

// Feeds frames to the writer at its frame rate until stopped.
class Feeder {
public:
    explicit Feeder(IWMWriter *writer) : m_writer(writer), m_stop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = std::thread([this] {
            for (int i = 0; WaitForSingleObject(m_stop, 20) == WAIT_TIMEOUT; ++i) {
                ComPtr<INSSBuffer> sample;
                if (FAILED(m_writer->AllocateSample(kFrameBytes, &sample)))
                    break;
                BYTE *p = nullptr;
                sample->GetBuffer(&p);
                DrawFrame(i % 64, p);
                if (FAILED(m_writer->WriteSample(0, (i % 64 + (i / 64) * 64) * kFrameTime, 0, sample.Get())))
                    break;
                ++written;
            }
        });
    }
    ~Feeder()
    {
        Stop();
        CloseHandle(m_stop);
    }
    void Stop()
    {
        SetEvent(m_stop);
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<int> written{0};

private:
    IWMWriter *m_writer;
    HANDLE m_stop;
    std::thread m_thread;
};

// A writer of the test profile, live, with a network sink open on a free
// port for at most `maxClients` clients; writing not yet begun.
void OpenBroadcast(DWORD maxClients, ComPtr<IWMWriter> *writer, ComPtr<IWMWriterNetworkSink> *sink,
                   DWORD *port)
{
    ASSERT_EQ(S_OK, JovWMCreateWriter(writer->ReleaseAndGetAddressOf()));
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(S_OK, JovWMCreateProfileManager(&manager));
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(S_OK, manager->LoadProfileByData(VideoProfileText().c_str(), &profile));
    ASSERT_EQ(S_OK, (*writer)->SetProfile(profile.Get()));
    ComPtr<IWMWriterAdvanced2> advanced;
    ASSERT_EQ(S_OK, writer->As(&advanced));
    ASSERT_EQ(S_OK, JovWMCreateWriterNetworkSink(sink->ReleaseAndGetAddressOf()));
    ASSERT_EQ(S_OK, advanced->AddSink(sink->Get()));
    ASSERT_EQ(S_OK, advanced->SetLiveSource(TRUE));
    *port = 0;
    ASSERT_EQ(S_OK, (*sink)->Open(port));
    ASSERT_EQ(S_OK, (*sink)->SetMaximumClients(maxClients));
}

// A broadcast with `places` viewer places, written and fed from a thread of
// its own until End: what the connection tests run against.
class FedBroadcast {
public:
    void Start(DWORD places)
    {
        ASSERT_NO_FATAL_FAILURE(OpenBroadcast(places, &m_writer, &m_sink, &port));
        ASSERT_EQ(S_OK, m_writer->BeginWriting());
        m_feeder.reset(new Feeder(m_writer.Get()));
    }
    void End()
    {
        m_feeder->Stop();
        EXPECT_EQ(S_OK, m_writer->EndWriting());
        EXPECT_EQ(S_OK, m_sink->Close());
    }
    DWORD port = 0;
    // The stand-in's sink, for what only it can tell.
    CJovWMNetworkSink *Sink() { return static_cast<CJovWMNetworkSink *>(m_sink.Get()); }

private:
    ComInit m_com;
    Winsock m_winsock;
    ComPtr<IWMWriter> m_writer;
    ComPtr<IWMWriterNetworkSink> m_sink;
    std::unique_ptr<Feeder> m_feeder;
};

}  // namespace

TEST(WMNetworkSinkStandIn, ServesTwoClientsRefusesAThirdAndWritesNoFile)
{
    ComInit com;
    Winsock winsock;
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(S_OK, JovWMCreateWriter(&writer));
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(S_OK, JovWMCreateProfileManager(&manager));
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(S_OK, manager->LoadProfileByData(VideoProfileText().c_str(), &profile));
    ASSERT_EQ(S_OK, writer->SetProfile(profile.Get()));
    ComPtr<IWMWriterAdvanced2> advanced;
    ASSERT_EQ(S_OK, writer.As(&advanced));

    // As the capture graph does for an HTTP-only broadcast.
    const std::wstring temp = TempPath(L"temp.asf");
    DeleteFileW(temp.c_str());
    ASSERT_EQ(S_OK, writer->SetOutputFilename(temp.c_str()));
    ASSERT_EQ(S_OK, advanced->RemoveSink(nullptr));
    ComPtr<IWMWriterNetworkSink> sink;
    ASSERT_EQ(S_OK, JovWMCreateWriterNetworkSink(&sink));
    ASSERT_EQ(S_OK, sink->SetNetworkProtocol(WMT_PROTOCOL_HTTP));
    ASSERT_EQ(S_OK, advanced->AddSink(sink.Get()));
    ASSERT_EQ(S_OK, advanced->SetLiveSource(TRUE));
    DWORD port = 0;
    ASSERT_EQ(S_OK, sink->Open(&port));
    ASSERT_NE(0u, port);
    ASSERT_EQ(S_OK, sink->SetMaximumClients(2));
    ComPtr<IWMAddressAccess2> access;
    ASSERT_EQ(S_OK, sink.As(&access));
    // A stale entry that would shut out loopback clients; cleared as the
    // capture graph clears every entry.
    WM_ADDRESS_ACCESSENTRY loopback = {htonl(INADDR_LOOPBACK), 0xffffffff};
    ASSERT_EQ(S_OK, access->AddAccessEntry(WM_AETYPE_EXCLUDE, &loopback));
    for (WM_AETYPE type : {WM_AETYPE_EXCLUDE, WM_AETYPE_INCLUDE}) {
        DWORD count = 0;
        while (SUCCEEDED(access->GetAccessEntryCount(type, &count)) && count > 0)
            ASSERT_EQ(S_OK, access->RemoveAccessEntry(type, 0));
    }
    DWORD splitter = 3;
    ComPtr<IWMHeaderInfo> info;
    ASSERT_EQ(S_OK, writer.As(&info));
    ASSERT_EQ(S_OK,
              info->SetAttribute(0, L"splitter", WMT_TYPE_DWORD, reinterpret_cast<BYTE *>(&splitter), 4));
    ASSERT_EQ(S_OK, writer->BeginWriting());
    Feeder feeder(writer.Get());

    auto first = std::make_unique<StreamClient>(port);
    StreamClient second(port);
    ASSERT_EQ(200, first->Status()) << first->m_error;
    ASSERT_EQ(200, second.Status()) << second.m_error;
    EXPECT_TRUE(first->Read(5)) << first->m_error;
    EXPECT_TRUE(second.Read(5)) << second.m_error;
    EXPECT_EQ("", first->m_error);
    EXPECT_EQ("", second.m_error);
    EXPECT_TRUE(first->header.broadcast);
    const AsfAttribute *a = first->header.FindAttribute(L"splitter");
    ASSERT_TRUE(a);
    EXPECT_EQ(3u, *reinterpret_cast<const DWORD *>(a->value.data()));

    StreamClient third(port);
    EXPECT_EQ(503, third.Status()) << third.m_error;

    // A viewer that leaves frees its place for the next one at once, also
    // while no packet is being sent that could find it gone.
    feeder.Stop();
    first.reset();
    // Once the sink has closed the first's socket (it may hear of the close
    // only after a request made at once), its place is free.
    ASSERT_EQ(1, WaitOpenSinkSockets(port, 1, 1000)) << "the socket of the viewer that left is still open";
    StreamClient fourth(port);
    ASSERT_EQ(200, fourth.Status()) << fourth.m_error;

    ASSERT_EQ(S_OK, writer->EndWriting());
    EXPECT_TRUE(fourth.ReadToEnd()) << fourth.m_error;
    EXPECT_TRUE(second.ReadToEnd()) << second.m_error;
    EXPECT_EQ(S_OK, sink->Close());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(temp.c_str()))
        << "an HTTP-only broadcast wrote a file";
    // The port is free again.
    DWORD again = port;
    ComPtr<IWMWriterNetworkSink> next;
    ASSERT_EQ(S_OK, JovWMCreateWriterNetworkSink(&next));
    EXPECT_EQ(S_OK, next->Open(&again));
    next->Close();
}

TEST(WMNetworkSinkStandIn, RefusesExcludedAddressesAndBadRequests)
{
    ComInit com;
    Winsock winsock;
    ComPtr<IWMWriterNetworkSink> sink;
    ASSERT_EQ(S_OK, JovWMCreateWriterNetworkSink(&sink));
    EXPECT_EQ(E_INVALIDARG, sink->SetNetworkProtocol(static_cast<WMT_NET_PROTOCOL>(1)));
    DWORD port = 0;
    ASSERT_EQ(S_OK, sink->Open(&port));
    DWORD taken = port;
    ComPtr<IWMWriterNetworkSink> other;
    ASSERT_EQ(S_OK, JovWMCreateWriterNetworkSink(&other));
    EXPECT_TRUE(FAILED(other->Open(&taken))) << "a port in use was shared";
    ComPtr<IWMAddressAccess2> access;
    ASSERT_EQ(S_OK, sink.As(&access));
    BSTR address = SysAllocString(L"127.0.0.1"), mask = SysAllocString(L"255.0.0.0");
    EXPECT_EQ(S_OK, access->AddAccessEntryEx(WM_AETYPE_EXCLUDE, address, mask));
    BSTR junk = SysAllocString(L"not an address");
    EXPECT_EQ(E_INVALIDARG, access->AddAccessEntryEx(WM_AETYPE_EXCLUDE, junk, mask));
    SysFreeString(address);
    SysFreeString(mask);
    SysFreeString(junk);
    StreamClient excluded(port);
    EXPECT_EQ(403, excluded.Status()) << excluded.m_error;
    ASSERT_EQ(S_OK, access->RemoveAccessEntry(WM_AETYPE_EXCLUDE, 0));

    SOCKET s = Connect(port, false);
    ASSERT_NE(INVALID_SOCKET, s) << "the sink took no connection";
    const char bad[] = "POST / HTTP/1.0\r\n\r\n";
    send(s, bad, sizeof bad - 1, 0);
    std::vector<BYTE> rest;
    std::string why;
    EXPECT_EQ(400, ReadStatus(s, &rest, kAnswerMs, &why)) << why;
    closesocket(s);
    EXPECT_EQ(S_OK, sink->Close());
}

// A request head may be 16 KB long, its blank line included, and not one
// byte more, however the sink's reads cut it.
TEST(WMNetworkSinkStandIn, ServesRequestHeadsOfAtMost16Kb)
{
    FedBroadcast broadcast;
    ASSERT_NO_FATAL_FAILURE(broadcast.Start(10));
    const DWORD port = broadcast.port;
    struct Case {
        size_t length;
        int status;
    };
    const Case cases[] = {{16384, 200}, {16385, 400}, {16387, 400}, {20027, 400}, {4096, 200}, {4097, 200}};
    for (const Case &c : cases) {
        const std::string start = "GET / HTTP/1.0\r\nX-Pad: ", end = "\r\n\r\n";
        const std::string request = start + std::string(c.length - start.size() - end.size(), 'a') + end;
        ASSERT_EQ(c.length, request.size());
        SOCKET s = Connect(port, false);
        ASSERT_NE(INVALID_SOCKET, s) << "the sink took no connection";
        EXPECT_EQ(static_cast<int>(request.size()),
                  send(s, request.data(), static_cast<int>(request.size()), 0));
        std::vector<BYTE> rest;
        std::string why;
        EXPECT_EQ(c.status, ReadStatus(s, &rest, kAnswerMs, &why)) << c.length << " bytes: " << why;
        closesocket(s);
    }
    broadcast.End();
}

// The receiving side: "ASF Source" opens the broadcast's http URL (the
// platform's reader cannot, so the project's HTTP reader reads it), gets
// upright frames and the stream's stereo attribute, and counts as one of the
// two clients.
TEST(WMNetworkSinkStandIn, AsfSourceReceivesTheBroadcast)
{
    ComInit com;
    Winsock winsock;
    ComPtr<IWMWriter> writer;
    ComPtr<IWMWriterNetworkSink> sink;
    DWORD port = 0;
    ASSERT_NO_FATAL_FAILURE(OpenBroadcast(2, &writer, &sink, &port));
    DWORD splitter = 8;
    ComPtr<IWMHeaderInfo> info;
    ASSERT_EQ(S_OK, writer.As(&info));
    ASSERT_EQ(S_OK,
              info->SetAttribute(0, L"splitter", WMT_TYPE_DWORD, reinterpret_cast<BYTE *>(&splitter), 4));
    ASSERT_EQ(S_OK, writer->BeginWriting());
    Feeder feeder(writer.Get());

    HRESULT hr = S_OK;
    auto *source = new CORVASFReaderBaseFilter(nullptr, &hr);
    source->AddRef();
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port) + L"/";
    ASSERT_EQ(S_OK, source->Load(url.c_str(), nullptr));
    ASSERT_EQ(1, source->GetPinCount());
    EXPECT_STREQ(L"Right", source->GetPin(0)->Name());

    // The header attribute, reached as the control reaches it.
    ComPtr<IServiceProvider> services;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_IServiceProvider,
                                           reinterpret_cast<void **>(services.GetAddressOf())));
    ComPtr<IWMReaderAdvanced2> readerAdvanced;
    ASSERT_EQ(S_OK, services->QueryService(IID_IWMReaderAdvanced2, IID_IWMReaderAdvanced2,
                                           reinterpret_cast<void **>(readerAdvanced.GetAddressOf())));
    ComPtr<IWMHeaderInfo> header;
    ASSERT_EQ(S_OK, readerAdvanced.As(&header));
    WORD stream = 0, length = 4;
    WMT_ATTR_DATATYPE type;
    DWORD value = 0;
    ASSERT_EQ(S_OK, header->GetAttributeByName(&stream, L"splitter", &type, reinterpret_cast<BYTE *>(&value),
                                               &length));
    EXPECT_EQ(8u, value);

    auto *grabber = new CFrameGrabber();
    grabber->AddRef();
    ASSERT_EQ(S_OK, source->GetPin(0)->Connect(grabber->Pin(), nullptr));
    grabber->Run(0);
    ASSERT_EQ(S_OK, source->Run(0));
    EXPECT_TRUE(grabber->WaitFor(5, 20000));

    // One after the other: the sink serves each connection on a thread of
    // its own, and two requests made at once may be admitted in either order.
    StreamClient other(port);
    EXPECT_EQ(200, other.Status()) << other.m_error;
    StreamClient third(port);
    EXPECT_EQ(503, third.Status()) << third.m_error;

    source->Stop();
    grabber->Stop();
    CMediaType mt = grabber->Type();
    auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt.Format());
    EXPECT_EQ(kWidth, vih->bmiHeader.biWidth);
    EXPECT_EQ(kHeight, vih->bmiHeader.biHeight);
    auto frames = grabber->Frames();
    ASSERT_GE(frames.size(), 5u);
    for (const GrabbedFrame &f : frames)
        EXPECT_EQ("", CheckFrame(f.data.data(), static_cast<long>(f.data.size()), kWidth, kHeight, 24,
                                 static_cast<int>(f.start / kFrameTime % 64)))
            << "frame at " << f.start;

    source->JoinFilterGraph(nullptr, nullptr);  // closes the reader and its connection
    source->Release();
    grabber->Release();
    feeder.Stop();
    EXPECT_EQ(S_OK, writer->EndWriting());
    EXPECT_TRUE(other.ReadToEnd()) << other.m_error;
    EXPECT_EQ(S_OK, sink->Close());
}

// Connections that send nothing never take a viewer's place: with far more
// of them than there are places, a viewer who asks meanwhile is served, and
// each idle connection is closed by its request deadline.
TEST(WMNetworkSinkStandIn, IdleConnectionsNeverKeepAViewerOut)
{
    FedBroadcast broadcast;
    ASSERT_NO_FATAL_FAILURE(broadcast.Start(10));
    const DWORD port = broadcast.port;

    std::vector<SOCKET> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(Connect(port, false));
        ASSERT_NE(INVALID_SOCKET, idle.back()) << i;
    }
    {
        StreamClient viewer(port);
        ASSERT_EQ(200, viewer.Status()) << viewer.m_error;
        EXPECT_TRUE(viewer.Read(3)) << viewer.m_error;
        EXPECT_EQ("", viewer.m_error);
    }
    // The last idle connection is still waiting for its request; at the
    // sink's 5 s limit for a request the sink answers it "400 Bad Request"
    // and closes it.
    std::vector<BYTE> rest;
    std::string why;
    EXPECT_EQ(400, ReadStatus(idle.back(), &rest, 5000 + kAnswerMs, &why)) << why;
    char byte;
    const int got = recv(idle.back(), &byte, 1, 0);
    EXPECT_TRUE(got == 0 || (got < 0 && WSAGetLastError() != WSAETIMEDOUT))
        << "an idle connection was kept past its deadline: " << got << " " << WSAGetLastError();
    for (SOCKET s : idle)
        closesocket(s);

    broadcast.End();
}

// The connections a client made and those it could not make, counted as
// they end, for a test to wait on.
class ConnectionCounts {
public:
    explicit ConnectionCounts(std::string what) : m_what(std::move(what)) {}
    // Waits until `count` connections were made in all; false when they were
    // not made within `ms`.
    bool WaitMade(int count, DWORD ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_made >= count; });
    }
    std::string Counts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::to_string(m_made) + " " + m_what + " connections made, " + std::to_string(m_failed) +
               " not made";
    }

protected:
    void Count(int made, int failed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_made += made;
        m_failed += failed;
        m_changed.notify_all();
    }

private:
    const std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_made = 0;
    int m_failed = 0;
};

// Client threads that make connections back to back until stopped, and
// count the ones made and the ones that could not be.
class ClientThreads : public ConnectionCounts {
public:
    explicit ClientThreads(const char *what)
        : ConnectionCounts(what), m_stop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~ClientThreads()
    {
        Stop();
        CloseHandle(m_stop);
    }
    void Stop()
    {
        SetEvent(m_stop);
        for (auto &t : m_threads)
            if (t.joinable())
                t.join();
    }

protected:
    void Count(bool made) { ConnectionCounts::Count(made ? 1 : 0, made ? 0 : 1); }

    HANDLE m_stop;
    std::vector<std::thread> m_threads;
};

// Connects and closes at once, with no byte sent, about 200 times a second
// from a thread of its own, until stopped.
class ConnectionFlood : public ClientThreads {
public:
    explicit ConnectionFlood(DWORD port) : ClientThreads("flood")
    {
        m_threads.emplace_back([this, port] {
            while (WaitForSingleObject(m_stop, 5) == WAIT_TIMEOUT) {
                const SOCKET s = Connect(port, false, 1000);
                if (s != INVALID_SOCKET)
                    closesocket(s);
                Count(s != INVALID_SOCKET);
            }
        });
    }
};

// A viewer connects and asks; empty when it got "200 OK", else what it got.
// A viewer is kept waiting once the system's own player would have given up
// on the broadcast: the player's open, from connecting to the stream's
// header, has CJovHttpAsfReader::kOpenTimeoutMs. Each fault these tests pin
// keeps a viewer out for longer than that or for good (a lost wake-up that
// leaves the queue untaken, a queue thousands long behind gone clients, a
// full queue that drops the viewer's connection again and again); a loaded
// machine may take seconds for the answer.
std::string Served(DWORD port)
{
    constexpr DWORD ms = CJovHttpAsfReader::kOpenTimeoutMs;
    const ULONGLONG start = GetTickCount64();
    const SOCKET s = Connect(port, true, ms);
    if (s == INVALID_SOCKET)
        return "the viewer's connection was not taken within the player's " + std::to_string(ms) + " ms";
    std::vector<BYTE> rest;
    std::string why;
    const DWORD spent = static_cast<DWORD>(GetTickCount64() - start);
    const int status = ReadStatus(s, &rest, spent < ms ? ms - spent : 0, &why);
    closesocket(s);
    if (status == 200)
        return "";
    return status ? "the viewer was answered " + std::to_string(status) : why;
}

// Threads of this process now.
int ThreadCount()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int n = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++n;
    CloseHandle(snapshot);
    return n;
}

// A flood of connections that close at once, or that stay open sending
// nothing, keeps no viewer waiting: each is answered while it lasts and
// once it has ended, and the connections that send nothing cost the sink no
// thread. The sink has 10 places, as a deployment might give it.
TEST(WMNetworkSinkStandIn, AFloodOfConnectionsKeepsNoViewerWaiting)
{
    FedBroadcast broadcast;
    ASSERT_NO_FATAL_FAILURE(broadcast.Start(10));
    const DWORD port = broadcast.port;

    {
        ConnectionFlood flood(port);
        for (int round = 1; round <= 3; ++round) {
            ASSERT_TRUE(flood.WaitMade(round * 100, 5000)) << flood.Counts();
            EXPECT_EQ("", Served(port)) << "during the flood, " << flood.Counts();
        }
        flood.Stop();
        EXPECT_EQ("", Served(port)) << "just after the flood, " << flood.Counts();
    }

    const int threadsBefore = ThreadCount();
    ASSERT_GT(threadsBefore, 0);
    std::vector<SOCKET> held;
    for (int i = 0; i < 1000; ++i) {
        held.push_back(Connect(port, false, CJovHttpAsfReader::kOpenTimeoutMs));
        if (held.back() == INVALID_SOCKET) {
            ADD_FAILURE() << "held connection " << i << " was not taken in a player's time";
            break;
        }
    }
    EXPECT_EQ("", Served(port)) << "beside " << held.size() << " connections held open";
    // The sink holds every one of them until its deadline for a request
    // (a client on one machine holds a thousand and more): none of the first
    // is closed without an answer to make room, as a shorter waiting list
    // would have to (a busy machine may have passed their deadline already:
    // those have "400 Bad Request").
    for (size_t i = 0; i < std::min<size_t>(held.size(), 16); ++i) {
        u_long nonBlocking = 1;
        ioctlsocket(held[i], FIONBIO, &nonBlocking);
        char bytes[16] = {};
        const int n = recv(held[i], bytes, sizeof bytes - 1, 0);
        const bool waiting = n < 0 && WSAGetLastError() == WSAEWOULDBLOCK;
        EXPECT_TRUE(waiting || (n > 0 && strncmp(bytes, "HTTP/1.0 400", 12) == 0))
            << "held connection " << i << " of " << held.size() << " was closed with no answer: " << n << " "
            << WSAGetLastError();
    }
    // The viewer came after them, so the sink has taken every one by now;
    // the viewer's own thread may not have ended yet.
    EXPECT_LE(ThreadCount(), threadsBefore + 4)
        << "threads grew from " << threadsBefore << " with " << held.size() << " connections held open";
    for (SOCKET s : held)
        closesocket(s);
    EXPECT_EQ("", Served(port)) << "just after " << held.size() << " held connections closed";

    broadcast.End();
}

// Clients that each connect, send a request, and go: four threads' send a
// whole request and read the first 100 bytes of the answer first, two
// threads' send a whole request and go at once, two threads' send only the
// start of one and go; each thread closes every other one with a reset
// (linger 0). The threads make them back to back until stopped, so viewers
// are admitted and leave at a high rate, and the ones that go at once come
// as fast as the sink lets them.
class RequestBurst : public ClientThreads {
public:
    explicit RequestBurst(DWORD port) : ClientThreads("burst")
    {
        for (int t = 0; t < 8; ++t)
            m_threads.emplace_back([this, port, t] {
                for (unsigned k = static_cast<unsigned>(t); WaitForSingleObject(m_stop, 0) == WAIT_TIMEOUT;
                     ++k) {
                    const bool part = (t & 3) == 2;
                    const SOCKET s = Connect(port, !part, 1000);
                    if (s != INVALID_SOCKET) {
                        if (part)
                            send(s, "GET / HT", 8, 0);
                        if (t & 1) {
                            const DWORD timeout = 1000;
                            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout),
                                       sizeof timeout);
                            char bytes[100];
                            for (int got = 0, n = 1; got < 100 && n > 0; got += n)
                                n = recv(s, bytes + got, 100 - got, 0);
                        }
                        if (k & 1) {
                            const linger reset = {1, 0};
                            setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&reset),
                                       sizeof reset);
                        }
                        closesocket(s);
                    }
                    Count(s != INVALID_SOCKET);
                }
            });
    }
};

// A viewer that goes while nothing is being sent (the stream has begun but
// no packet follows) is closed at once: its socket does not wait in
// CLOSE-WAIT for a packet that may never come, and its place is free.
TEST(WMNetworkSinkStandIn, AViewerThatGoesWhileNothingIsSentIsClosed)
{
    ComInit com;
    Winsock winsock;
    ComPtr<IWMWriter> writer;
    ComPtr<IWMWriterNetworkSink> sink;
    DWORD port = 0;
    ASSERT_NO_FATAL_FAILURE(OpenBroadcast(1, &writer, &sink, &port));
    ASSERT_EQ(S_OK, writer->BeginWriting());
    // The second viewer comes once the sink has closed the first's socket:
    // the platform may tell the sink of a close only after the next
    // connection's request, and a sink that has not been told still counts
    // the place as taken.
    for (int i = 0; i < 2; ++i) {
        {
            StreamClient viewer(port);
            ASSERT_EQ(200, viewer.Status()) << viewer.m_error;  // in its place, waiting for a packet
        }
        ASSERT_EQ(0, WaitOpenSinkSockets(port, 0, 1000))
            << "viewer " << i + 1 << ": the socket of a viewer that went is still open";
    }
    EXPECT_EQ(S_OK, writer->EndWriting());
    EXPECT_EQ(S_OK, sink->Close());
}

// A client that has gone by the time its whole request is read (here: it
// ends its sending side right after the request, as a burst of short
// requests does) is not admitted: it is closed with no answer. The close
// follows the request on the wire, so now and then the sink reads the
// request before the close has come and rightly admits the client; a sink
// that admits gone clients admits every one of them.
TEST(WMNetworkSinkStandIn, AClientGoneWhenItsRequestIsReadIsNotAdmitted)
{
    ComInit com;
    Winsock winsock;
    constexpr int kClients = 16;
    ComPtr<IWMWriter> writer;
    ComPtr<IWMWriterNetworkSink> sink;
    DWORD port = 0;
    // A place for each, so that no answer is 503 for want of one.
    ASSERT_NO_FATAL_FAILURE(OpenBroadcast(kClients, &writer, &sink, &port));
    ASSERT_EQ(S_OK, writer->BeginWriting());
    int admitted = 0;
    std::string answers;
    for (int i = 0; i < kClients; ++i) {
        SOCKET s = Connect(port);
        ASSERT_NE(INVALID_SOCKET, s) << "client " << i + 1;
        shutdown(s, SD_SEND);
        std::vector<BYTE> rest;
        std::string why;
        const int status = ReadStatus(s, &rest, kAnswerMs, &why);
        closesocket(s);
        ASSERT_TRUE(status == 200 || why == "the sink closed the connection with no answer")
            << "client " << i + 1 << ": " << (status ? std::to_string(status) : why);
        if (status == 200)
            ++admitted;
        answers += status == 200 ? '+' : '-';
    }
    EXPECT_LE(admitted, kClients / 2) << "clients that ended their request and their sending side together were "
                                         "admitted as viewers (+ admitted, - closed): "
                                      << answers;
    EXPECT_EQ(S_OK, writer->EndWriting());
    EXPECT_EQ(S_OK, sink->Close());
}

// A burst of short whole requests keeps no viewer waiting: each viewer is
// answered while it lasts, once it has ended, and again later on; no
// connection whose client has gone stays open. The sink's listen queue is
// first come, first served, so a viewer waits behind every connection
// queued before it: it stays short only while taking a connection costs the
// sink little, a reset one included, and one whose client has gone is
// closed without being admitted. How many wait ahead of a viewer does not
// depend on how fast the machine is: the sink's queue holds 64 and its
// places are 10, so a viewer finds about a hundred of the sink's
// connections open at most; a sink whose queue grows behind gone clients
// has thousands there.
TEST(WMNetworkSinkStandIn, ABurstOfShortRequestsKeepsNoViewerWaiting)
{
    FedBroadcast broadcast;
    ASSERT_NO_FATAL_FAILURE(broadcast.Start(10));
    const DWORD port = broadcast.port;

    {
        RequestBurst burst(port);
        for (int round = 1; round <= 3; ++round) {
            ASSERT_TRUE(burst.WaitMade(round * 200, 5000)) << burst.Counts();
            const int ahead = SinkSockets(port, {MIB_TCP_STATE_ESTAB, MIB_TCP_STATE_CLOSE_WAIT});
            EXPECT_LT(ahead, 256) << "a viewer came behind " << ahead << " connections the sink held, "
                                  << burst.Counts();
            EXPECT_EQ("", Served(port)) << "during the burst, " << burst.Counts();
        }
        burst.Stop();
        EXPECT_EQ("", Served(port)) << "just after the burst, " << burst.Counts();
    }
    // The viewer came after every burst connection, so the sink has taken
    // each one; those it served are dropped at the next packet that fails
    // to reach their client (a packet goes out every 20 ms; on a loaded
    // machine their threads may run seconds later). A socket in CLOSE-WAIT:
    // its client has gone and the sink has not closed it yet (or has not
    // even taken it from its listen queue).
    EXPECT_EQ(0, WaitSinkSockets(port, {MIB_TCP_STATE_CLOSE_WAIT}, 0, CJovHttpAsfReader::kOpenTimeoutMs))
        << "sockets whose client has gone are still open";
    EXPECT_EQ("", Served(port)) << "after the burst";

    broadcast.End();
}

// Connections that keep the sink waiting for their request, all made by one
// thread and each made again as soon as the sink closes it, as one client on
// one machine could hold them. Idle ones send nothing; dribbling ones send a
// head a byte a second, a head that would take far longer than any deadline
// to end. Each connection's connect and its one read are overlapped and end
// on one completion port: a poll over a thousand sockets costs the Wine
// server a thousand registrations each time it is asked, which would make
// the attack, not the sink, what a viewer waits for.
class SlowConnections : public ConnectionCounts {
public:
    SlowConnections(DWORD port, int count, bool dribble)
        : ConnectionCounts(dribble ? "dribbling" : "idle"), m_port(port), m_dribble(dribble),
          m_connections(static_cast<size_t>(count)),
          m_completion(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~SlowConnections()
    {
        Stop();
        CloseHandle(m_completion);
    }
    // Closes every connection; made no more.
    void Stop()
    {
        if (m_thread.joinable()) {
            PostQueuedCompletionStatus(m_completion, 0, kStopKey, nullptr);
            m_thread.join();
        }
    }

private:
    static constexpr ULONG_PTR kStopKey = ~ULONG_PTR(0);
    struct Connection {
        OVERLAPPED overlapped = {};
        SOCKET socket = INVALID_SOCKET;
        bool connected = false;
        bool pending = false;  // an overlapped connect or read not yet ended
        size_t sent = 0;       // bytes of the head sent so far
        ULONGLONG next = 0;    // when its next byte is due
        char byte = 0;
    };
    void Open(size_t i, ULONGLONG now)
    {
        Connection &c = m_connections[i];
        c = Connection();
        c.socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (c.socket == INVALID_SOCKET)
            return;
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bound = bind(c.socket, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        a.sin_port = htons(static_cast<u_short>(m_port));
        if (!bound || !CreateIoCompletionPort(reinterpret_cast<HANDLE>(c.socket), m_completion, i, 0) ||
            (!m_connectEx(c.socket, reinterpret_cast<sockaddr *>(&a), sizeof a, nullptr, 0, nullptr,
                          &c.overlapped) &&
             WSAGetLastError() != ERROR_IO_PENDING)) {
            Close(&c);
            return;
        }
        c.pending = true;
        // Spread over the second, so the sink gets a byte every millisecond
        // rather than a thousand at once.
        c.next = now + 1000 + i % 1000;
    }
    void Close(Connection *c)
    {
        if (c->socket != INVALID_SOCKET)
            closesocket(c->socket);
        c->socket = INVALID_SOCKET;
    }
    // A read of one byte: it ends when the sink answers (400 at its
    // deadline), closes or resets the connection.
    bool Read(Connection *c)
    {
        WSABUF buffer = {1, &c->byte};
        DWORD flags = 0;
        c->overlapped = OVERLAPPED();
        if (WSARecv(c->socket, &buffer, 1, nullptr, &flags, &c->overlapped, nullptr) != 0 &&
            WSAGetLastError() != WSA_IO_PENDING)
            return false;
        c->pending = true;
        return true;
    }
    void Run()
    {
        static const char head[] = "GET / HTTP/1.0\r\nX-Slow: ";
        {
            const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            GUID id = WSAID_CONNECTEX;
            DWORD got = 0;
            WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &m_connectEx, sizeof m_connectEx,
                     &got, nullptr, nullptr);
            closesocket(s);
        }
        if (!m_connectEx)
            return;
        bool stopping = false;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            int failed = 0;
            ULONGLONG due = ~ULONGLONG(0);
            for (size_t i = 0; i < m_connections.size(); ++i) {
                Connection &c = m_connections[i];
                if (stopping) {
                    Close(&c);
                    continue;
                }
                if (c.socket == INVALID_SOCKET && !c.pending) {
                    Open(i, now);
                    if (c.socket == INVALID_SOCKET)
                        ++failed;
                }
                if (!m_dribble || !c.connected || c.socket == INVALID_SOCKET)
                    continue;
                if (c.next <= now + 10) {
                    const char byte = c.sent < sizeof head - 1 ? head[c.sent] : 'x';
                    if (send(c.socket, &byte, 1, 0) == 1)
                        ++c.sent;
                    c.next = now + 1000;
                }
                due = std::min(due, c.next);
            }
            size_t pending = 0;
            for (const Connection &c : m_connections)
                pending += c.pending;
            if (stopping && !pending)
                break;
            const ULONGLONG after = GetTickCount64();
            const DWORD wait = due == ~ULONGLONG(0) ? INFINITE : static_cast<DWORD>(due > after ? due - after : 0);
            OVERLAPPED_ENTRY entries[64];
            ULONG n = 0;
            if (!GetQueuedCompletionStatusEx(m_completion, entries, 64, &n, stopping ? kAnswerMs : wait, FALSE))
                n = 0;
            if (stopping && !n) {
                // A closed socket's connect that the platform never ends:
                // its storage is left to it rather than freed under it.
                new std::vector<Connection>(std::move(m_connections));
                break;
            }
            int made = 0;
            for (ULONG k = 0; k < n; ++k) {
                if (entries[k].lpCompletionKey == kStopKey) {
                    stopping = true;
                    continue;
                }
                Connection &c = m_connections[entries[k].lpCompletionKey];
                c.pending = false;
                const bool ok = !stopping && c.socket != INVALID_SOCKET &&
                                entries[k].lpOverlapped->Internal == 0;  // STATUS_SUCCESS
                if (!c.connected && ok &&
                    setsockopt(c.socket, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0) == 0 && Read(&c)) {
                    c.connected = true;
                    ++made;
                    continue;
                }
                if (!c.connected && !stopping)
                    ++failed;
                Close(&c);  // made again at the next turn
            }
            Count(made, failed);
        }
    }

    DWORD m_port;
    bool m_dribble;
    std::vector<Connection> m_connections;
    HANDLE m_completion;
    LPFN_CONNECTEX m_connectEx = nullptr;
    std::thread m_thread;
};

// A thousand connections that send nothing, or their request a byte a
// second, each made again as soon as the sink closes it, keep no viewer
// waiting: each viewer is answered while they last, when the first of them
// reach the sink's deadline for a request and are made again at once, and
// once they have stopped. The sink's listen queue is first come, first
// served and short: should the sink leave connections in it, the platform
// turns a viewer's connection away and the viewer tries again only after a
// second, then two more, then four more.
TEST(WMNetworkSinkStandIn, AThousandSlowConnectionsKeepNoViewerWaiting)
{
    FedBroadcast broadcast;
    ASSERT_NO_FATAL_FAILURE(broadcast.Start(10));
    const DWORD port = broadcast.port;

    constexpr int kSlow = 1000;
    for (bool dribble : {false, true}) {
        SlowConnections slow(port, kSlow, dribble);
        ASSERT_TRUE(slow.WaitMade(kSlow, 10000)) << slow.Counts();
        EXPECT_EQ("", Served(port)) << "beside " << slow.Counts();
        // Half of them again: the ones the sink closed were made again.
        ASSERT_TRUE(slow.WaitMade(kSlow * 3 / 2, 15000)) << slow.Counts();
        EXPECT_EQ("", Served(port)) << "beside " << slow.Counts();
        const std::string counts = slow.Counts();
        slow.Stop();
        EXPECT_EQ("", Served(port)) << "once they stopped, " << counts;
    }

    broadcast.End();
}

// What the sink did with a connection that sent nothing: keeps it, answered
// it because its time for a request ran out (a 400), or closed it with no
// answer, which it does only to make room.
enum class IdleFate { Open, Answered, Dropped };

IdleFate FateOf(SOCKET s)
{
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    char bytes[64];
    const int n = recv(s, bytes, sizeof bytes, 0);
    if (n > 0)
        return IdleFate::Answered;
    return n < 0 && WSAGetLastError() == WSAEWOULDBLOCK ? IdleFate::Open : IdleFate::Dropped;
}

// Connections that send nothing hold every descriptor the platform gives
// the sink's session (this test runs in a session of its own started with a
// low descriptor limit: test_netsink_few_descriptors): the sink's accept
// then fails for want of a socket. The sink drops the connections that have
// waited longest to make room, and each viewer is served. What shows that
// the room was made, however slow the machine, is how the idle connections
// ended: without the drop a viewer is served only once their time for a
// request has run out, and each of them then got a 400 first. The viewers'
// sockets are made first: once the idle connections hold every descriptor,
// no socket can be made.
TEST(WMNetworkSinkFewDescriptors, ViewersAreServedWhileIdleConnectionsHoldEveryDescriptor)
{
    FedBroadcast broadcast;
    ASSERT_NO_FATAL_FAILURE(broadcast.Start(10));
    const DWORD port = broadcast.port;

    constexpr int kViewers = 5;
    constexpr int kMostIdle = 3000;
    // Only a bound on a broken sink: what is judged does not depend on time.
    constexpr DWORD kHangMs = 30000;
    std::vector<SOCKET> viewers;
    for (int i = 0; i < kViewers; ++i) {
        viewers.push_back(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_NE(INVALID_SOCKET, viewers.back()) << i;
    }
    std::vector<SOCKET> idle;
    int error = 0;
    while (!error && idle.size() < kMostIdle) {
        const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) {
            error = WSAGetLastError();
            break;
        }
        const SOCKET connected = ConnectSocket(s, port, false, 2000);
        if (connected == INVALID_SOCKET)
            error = -1;
        else
            idle.push_back(connected);
    }
    ASSERT_NE(0, error) << kMostIdle << " idle connections were made: the session has no low descriptor limit";
    // The connections the sink had taken off its queue when it ran out. Each
    // time accept fails it drops kSocketReserve of them, the longest-waiting
    // first, and takes as many from its queue in their place, so it keeps
    // the newest of them; when it held no more than that, as when the idle
    // connections outran a starved sink, every one may go in turn.
    const DWORD held = broadcast.Sink()->ClientCount();
    for (int i = 0; i < kViewers; ++i) {
        const SOCKET s = ConnectSocket(viewers[i], port, true, kHangMs);
        std::vector<BYTE> rest;
        std::string why = "the viewer's connection was not taken";
        const int status = s == INVALID_SOCKET ? 0 : ReadStatus(s, &rest, kHangMs, &why);
        EXPECT_EQ(200, status) << "viewer " << i << " beside " << idle.size() << " idle connections: " << why;
        if (s != INVALID_SOCKET)
            closesocket(s);
        if (i > 0)
            continue;
        // The first viewer has been answered: some idle connections were
        // dropped for it, the ones that came first, and the newest are kept.
        int counts[3] = {0, 0, 0};
        bool keptBeforeGone = false;
        for (SOCKET c : idle) {
            const IdleFate fate = FateOf(c);
            keptBeforeGone = keptBeforeGone || (fate != IdleFate::Open && counts[0] > 0);
            ++counts[static_cast<int>(fate)];
        }
        const std::string seen = std::to_string(counts[0]) + " open, " + std::to_string(counts[1]) +
                                 " answered at their time limit, " + std::to_string(counts[2]) + " dropped";
        EXPECT_GT(counts[2], 0) << "no idle connection was dropped to make room: " << seen;
        if (held > CJovWMNetworkSink::kSocketReserve) {
            EXPECT_GT(counts[0], 0) << "every idle connection went, of " << held << " the sink held: " << seen;
        }
        EXPECT_FALSE(keptBeforeGone) << "a newer idle connection went while an older one was kept: " << seen;
    }
    for (SOCKET s : idle)
        closesocket(s);
    broadcast.End();
}

// A URL that names no server answering there fails the load with an error,
// and bad URLs are refused before anything is sent.
TEST(HttpAsfReader, RefusesUnreachableAndMalformedUrls)
{
    ComInit com;
    std::string host, port, path;
    struct Case {
        const wchar_t *url;
        bool ok;
    };
    const Case cases[] = {
        {L"http://127.0.0.1:8080/live", true},
        {L"http://host/", true},
        {L"HTTP://host", true},
        {L"https://host/", false},
        {L"http://", false},
        {L"http://:80/", false},
        {L"http://user@host/", false},
        {L"http://host:0/", false},
        {L"http://host:99999/", false},
        {L"http://host/a b", false},
        {L"http://host/\r\nX: y", false},
        {L"file:///c:/x.asf", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.ok, CJovHttpAsfReader::ParseUrl(c.url, &host, &port, &path))
            << std::string(c.url, c.url + wcslen(c.url));

    Winsock winsock;
    // A port nobody listens on: take one and let it go.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    int n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
    closesocket(s);
    HRESULT hr = S_OK;
    auto *source = new CORVASFReaderBaseFilter(nullptr, &hr);
    source->AddRef();
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(ntohs(a.sin_port)) + L"/";
    EXPECT_EQ(E_FAIL, source->Load(url.c_str(), nullptr));
    EXPECT_EQ(0, source->GetPinCount());
    source->JoinFilterGraph(nullptr, nullptr);
    source->Release();
}
