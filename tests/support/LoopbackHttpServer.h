// A small HTTP/1.0 server on 127.0.0.1 (or another loopback address) for
// tests that open network locations: it serves fixed bodies by path and
// answers 404 for anything else. A request through a proxy names the whole
// URL, and so does the path its answer is looked up by.
//
// No client can stall it: each accepted connection is served on a thread of
// its own, so a client that stops reading a body (or leaves a connection
// open) keeps no other client waiting, and every wait of a connection ends on
// the server's stop, on the client, or after kIdleMs without progress. The
// destructor stops them all and waits for their threads to end.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A TCP port on 127.0.0.1 that nothing listens on now, chosen by the system.
// Test programs run side by side in sessions of their own whose process ids
// repeat, so a port made from the process id may be another program's.
inline int FreeLoopbackPort()
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 0;
    int port = 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof addr;
        if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
            port = ntohs(addr.sin_port);
        closesocket(s);
    }
    WSACleanup();
    return port;
}

class LoopbackHttpServer {
public:
    // How long a connection waits for its client to send the rest of a
    // request or to take more of an answer before the server gives it up.
    static constexpr DWORD kIdleMs = 5000;

    explicit LoopbackHttpServer(const char *address = "127.0.0.1") : m_address(address)
    {
        WSADATA wsa;
        m_started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        m_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_left = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_acceptable = WSACreateEvent();
        m_listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = inet_addr(address);
        addr.sin_port = 0;  // any free port
        if (!m_stop || m_acceptable == WSA_INVALID_EVENT || m_listen == INVALID_SOCKET ||
            bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(m_listen, SOMAXCONN) != 0 || WSAEventSelect(m_listen, m_acceptable, FD_ACCEPT) != 0)
            return;
        int len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_acceptor = CreateThread(
            nullptr, 0,
            [](void *self) -> DWORD {
                static_cast<LoopbackHttpServer *>(self)->Accept();
                return 0;
            },
            this, 0, nullptr);
        if (m_acceptor)
            m_port = ntohs(addr.sin_port);
    }
    ~LoopbackHttpServer()
    {
        if (m_stop)
            SetEvent(m_stop);
        if (m_acceptor) {
            WaitForSingleObject(m_acceptor, INFINITE);
            CloseHandle(m_acceptor);
        }
        // Only the acceptor added to the list, and it has ended.
        for (HANDLE thread : m_connections) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        if (m_listen != INVALID_SOCKET)
            closesocket(m_listen);
        if (m_acceptable != WSA_INVALID_EVENT)
            WSACloseEvent(m_acceptable);
        if (m_stop)
            CloseHandle(m_stop);
        if (m_left)
            CloseHandle(m_left);
        if (m_started)
            WSACleanup();
    }
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string &path) const
    {
        return "http://" + m_address + ":" + std::to_string(m_port) + path;
    }
    // Requests for path are answered with these bytes as they stand (a
    // head and a body, well formed or not), then the connection is closed.
    void AddRaw(const std::string &path, const std::string &answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        File file;
        file.raw = answer;
        file.isRaw = true;
        m_files[path] = file;
    }
    // Requests for path are answered with a status line and then header
    // lines without end: as fast as the client takes them, or (slow) one
    // byte every 200 ms, until the client leaves or the server stops.
    void AddEndlessHead(const std::string &path, bool slow)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        File file;
        file.endlessHead = slow ? 2 : 1;
        m_files[path] = file;
    }
    // The request line of the last request read ("GET /x HTTP/1.1").
    std::string LastRequestLine()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastRequestLine;
    }
    void Add(const std::string &path, const std::string &body, const std::string &type = "text/plain")
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        File file;
        file.body = body;
        file.type = type;
        m_files[path] = file;
    }
    // Requests for path are read and never answered: the connection stays
    // open, silent, until its client closes it or the server stops, as with
    // a server that accepts and then hangs.
    void AddSilent(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        File file;
        file.silent = true;
        m_files[path] = file;
    }
    // Requests for path are answered with a body of announced bytes that is
    // sent at bytesPerSecond, or as fast as the client takes it, for as
    // long as it takes it: a huge movie on a fast server. BodyBytesSent
    // counts what clients took.
    void AddHuge(const std::string &path, unsigned long long announced, unsigned long long bytesPerSecond)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        File file;
        file.type = "video/avi";
        file.announced = announced;
        file.rate = bytesPerSecond;
        m_files[path] = file;
    }
    // Requests for path are answered with a head that announces a body of
    // announced bytes, which then comes one byte a second for as long as the
    // client takes it: a server that answers, but slowly.
    void AddTrickle(const std::string &path, unsigned long long announced)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        File file;
        file.announced = announced;
        file.trickle = true;
        m_files[path] = file;
    }
    unsigned long long BodyBytesSent() const { return m_hugeSent; }
    // Requests read whole, answered or not.
    int Requests() const { return m_requests; }
    // Connections accepted, whatever came over them (a TLS hello too).
    int Connections() const { return m_accepted; }
    // Waits until no connection is being served (every client has left or
    // been given up): false when one still is after timeoutMs.
    bool WaitUntilNoConnection(DWORD timeoutMs)
    {
        const DWORD start = GetTickCount();
        for (;;) {
            if (m_serving == 0)
                return true;
            const DWORD spent = GetTickCount() - start;
            if (spent >= timeoutMs)
                return false;
            WaitForSingleObject(m_left, timeoutMs - spent);
        }
    }

private:
    struct File {
        std::string body;
        std::string type;
        bool silent = false;
        unsigned long long announced = 0;  // a huge body of this many bytes
        unsigned long long rate = 0;       // its bytes a second
        bool trickle = false;              // the announced body, a byte a second
        std::string raw;                   // an answer sent as it stands
        bool isRaw = false;
        int endlessHead = 0;               // 1 fast, 2 slow
    };
    struct Connection {
        LoopbackHttpServer *server;
        SOCKET socket;
        WSAEVENT network;
    };

    void Accept()
    {
        const HANDLE handles[] = {m_stop, m_acceptable};
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            WSANETWORKEVENTS seen = {};
            WSAEnumNetworkEvents(m_listen, m_acceptable, &seen);
            for (;;) {
                const SOCKET s = accept(m_listen, nullptr, nullptr);
                if (s == INVALID_SOCKET)
                    break;  // none left (the listening socket does not block)
                Start(s);
            }
        }
    }

    // Serves s on a thread of its own.
    void Start(SOCKET s)
    {
        // Threads that have ended are let go here, so a long test holds only
        // the ones still serving.
        m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                           [](HANDLE thread) {
                                               if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
                                                   return false;
                                               CloseHandle(thread);
                                               return true;
                                           }),
                            m_connections.end());
        ++m_accepted;
        auto *connection = new Connection{this, s, WSACreateEvent()};
        ++m_serving;
        // An accepted socket shares its listening socket's event until it is
        // given its own; it stays non-blocking, so every wait is the server's.
        HANDLE thread = nullptr;
        if (connection->network != WSA_INVALID_EVENT &&
            WSAEventSelect(s, connection->network, FD_READ | FD_WRITE | FD_CLOSE) == 0)
            thread = CreateThread(
                nullptr, 0,
                [](void *p) -> DWORD {
                    auto *c = static_cast<Connection *>(p);
                    LoopbackHttpServer *server = c->server;
                    server->Answer(*c);
                    shutdown(c->socket, SD_SEND);
                    closesocket(c->socket);
                    WSACloseEvent(c->network);
                    delete c;
                    --server->m_serving;
                    SetEvent(server->m_left);
                    return 0;
                },
                connection, 0, nullptr);
        if (thread) {
            m_connections.push_back(thread);
            return;
        }
        --m_serving;
        closesocket(s);
        if (connection->network != WSA_INVALID_EVENT)
            WSACloseEvent(connection->network);
        delete connection;
    }

    // Waits until the client may have done something on c (sent, taken,
    // closed): false once the server stops or timeoutMs has passed.
    bool Wait(const Connection &c, DWORD timeoutMs, WSANETWORKEVENTS *seen)
    {
        const HANDLE handles[] = {m_stop, c.network};
        if (WaitForMultipleObjects(2, handles, FALSE, timeoutMs) != WAIT_OBJECT_0 + 1)
            return false;
        return WSAEnumNetworkEvents(c.socket, c.network, seen) == 0;
    }

    // Receives into buffer: the count, 0 once the client has closed, -1 on
    // an error, on the server's stop or after timeoutMs without data.
    int Receive(const Connection &c, char *buffer, int size, DWORD timeoutMs)
    {
        for (;;) {
            const int n = recv(c.socket, buffer, size, 0);
            if (n >= 0)
                return n;
            WSANETWORKEVENTS seen = {};
            if (WSAGetLastError() != WSAEWOULDBLOCK || !Wait(c, timeoutMs, &seen))
                return -1;
        }
    }

    // Sends all of data; false on an error, on the server's stop or once the
    // client has taken nothing for kIdleMs.
    bool SendAll(const Connection &c, const std::string &data)
    {
        for (size_t sent = 0; sent < data.size();) {
            const int n = send(c.socket, data.data() + sent,
                               static_cast<int>(std::min<size_t>(data.size() - sent, 1 << 16)), 0);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            WSANETWORKEVENTS seen = {};
            if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !Wait(c, kIdleMs, &seen))
                return false;
        }
        return true;
    }

    // The headers of a huge body, then as much of it as the client takes.
    void SendHuge(const Connection &c, const File &file)
    {
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: " + file.type +
                                 "\r\nContent-Length: " + std::to_string(file.announced) +
                                 "\r\nConnection: close\r\n\r\n";
        if (!SendAll(c, head))
            return;
        const std::string piece(1 << 16, 'J');
        // Paced in tenths of a second: each may send a tenth of the rate.
        constexpr DWORD kSlotMs = 100;
        const unsigned long long perSlot = std::max<unsigned long long>(file.rate / 10, piece.size());
        DWORD slotStart = GetTickCount();
        unsigned long long inSlot = 0;
        for (unsigned long long sent = 0; sent < file.announced;) {
            if (inSlot >= perSlot) {
                const DWORD spent = GetTickCount() - slotStart;
                if (spent < kSlotMs && WaitForSingleObject(m_stop, kSlotMs - spent) == WAIT_OBJECT_0)
                    return;
                slotStart = GetTickCount();
                inSlot = 0;
            }
            const int n = send(c.socket, piece.data(),
                               static_cast<int>(std::min<unsigned long long>(piece.size(), file.announced - sent)), 0);
            if (n > 0) {
                sent += static_cast<unsigned long long>(n);
                inSlot += static_cast<unsigned long long>(n);
                m_hugeSent += static_cast<unsigned long long>(n);
                continue;
            }
            WSANETWORKEVENTS seen = {};
            if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !Wait(c, kIdleMs, &seen))
                return;
        }
    }

    void Answer(const Connection &c)
    {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = Receive(c, buf, sizeof buf, kIdleMs);
            if (n <= 0)
                return;
            request.append(buf, n);
        }
        ++m_requests;
        const size_t start = request.find(' ');
        const size_t end = request.find(' ', start + 1);
        const std::string path = request.substr(start + 1, end - start - 1);
        File file;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastRequestLine = request.substr(0, request.find("\r\n"));
            auto it = m_files.find(path);
            if (it != m_files.end()) {
                file = it->second;
                found = true;
            }
        }
        if (found && file.silent) {
            // Whatever else the client sends is read and dropped until it
            // leaves or the server stops.
            while (Receive(c, buf, sizeof buf, INFINITE) > 0) {
            }
            return;
        }
        if (found && file.trickle) {
            if (!SendAll(c, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(file.announced) + "\r\n\r\n"))
                return;
            for (unsigned long long sent = 0; sent < file.announced; ++sent) {
                if (send(c.socket, "/", 1, 0) != 1 || WaitForSingleObject(m_stop, 1000) == WAIT_OBJECT_0)
                    return;
            }
            return;
        }
        if (found && file.announced) {
            SendHuge(c, file);
            return;
        }
        if (found && file.isRaw) {
            SendAll(c, file.raw);
            return;
        }
        if (found && file.endlessHead) {
            if (!SendAll(c, "HTTP/1.1 200 OK\r\n"))
                return;
            const std::string lines = [] {
                std::string many;
                for (int i = 0; i < 64; ++i)
                    many += "X-Filler: " + std::string(1000, 'a') + "\r\n";
                return many;
            }();
            for (;;) {
                if (file.endlessHead == 2) {
                    if (WaitForSingleObject(m_stop, 200) == WAIT_OBJECT_0 ||
                        send(c.socket, "X", 1, 0) != 1)
                        return;
                } else if (WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0 || !SendAll(c, lines)) {
                    return;
                }
            }
        }
        std::string reply = found ? "HTTP/1.0 200 OK\r\nContent-Type: " + file.type + "\r\n"
                                  : std::string("HTTP/1.0 404 Not Found\r\n");
        reply += "Content-Length: " + std::to_string(found ? file.body.size() : 0) +
                 "\r\nConnection: close\r\n\r\n";
        if (found)
            reply += file.body;
        SendAll(c, reply);
    }

    std::string m_address;
    std::string m_lastRequestLine;  // guarded by m_mutex
    bool m_started = false;
    HANDLE m_stop = nullptr;  // set once: every thread of the server ends
    WSAEVENT m_acceptable = WSA_INVALID_EVENT;
    SOCKET m_listen = INVALID_SOCKET;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_serving{0};  // connections being served
    HANDLE m_left = nullptr;        // set whenever one of them ends
    std::atomic<unsigned long long> m_hugeSent{0};
    std::mutex m_mutex;  // guards m_files
    std::map<std::string, File> m_files;
    HANDLE m_acceptor = nullptr;
    std::vector<HANDLE> m_connections;  // the acceptor's alone until it ends
};
