// A small HTTP/1.0 server on 127.0.0.1 for tests that open network locations:
// it serves fixed bodies by path and answers 404 for anything else.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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
    LoopbackHttpServer()
    {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        m_listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;  // any free port
        if (m_listen == INVALID_SOCKET ||
            bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(m_listen, 8) != 0)
            return;
        int len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen != INVALID_SOCKET)
            closesocket(m_listen);
        WSACleanup();
    }
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    void Add(const std::string &path, const std::string &body, const std::string &type = "text/plain")
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files[path] = {body, type};
    }
    int Requests() const { return m_requests; }

private:
    struct File {
        std::string body;
        std::string type;
    };

    void Serve()
    {
        while (!m_stop) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(m_listen, &set);
            timeval tv = {0, 50000};
            if (select(0, &set, nullptr, nullptr, &tv) <= 0)
                continue;
            SOCKET s = accept(m_listen, nullptr, nullptr);
            if (s == INVALID_SOCKET)
                continue;
            Answer(s);
            closesocket(s);
        }
    }

    void Answer(SOCKET s)
    {
        DWORD timeout = 5000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout);
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            int n = recv(s, buf, sizeof buf, 0);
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
            auto it = m_files.find(path);
            if (it != m_files.end()) {
                file = it->second;
                found = true;
            }
        }
        std::string reply = found ? "HTTP/1.0 200 OK\r\nContent-Type: " + file.type + "\r\n"
                                  : std::string("HTTP/1.0 404 Not Found\r\n");
        reply += "Content-Length: " + std::to_string(found ? file.body.size() : 0) +
                 "\r\nConnection: close\r\n\r\n";
        if (found)
            reply += file.body;
        send(s, reply.data(), static_cast<int>(reply.size()), 0);
        shutdown(s, SD_SEND);
    }

    SOCKET m_listen = INVALID_SOCKET;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::map<std::string, File> m_files;
    std::thread m_thread;
};
