/*
 * Serves one path over HTTP/1.0 on the loopback address from a background thread. The constructor
 * binds a system-chosen port, reads its number back for Url and starts Serve. Serve waits on
 * accept with a 100 ms select timeout so that the stop flag set by the destructor is noticed, and
 * it answers one connection at a time, closing each one after its reply.
 */
#include "LoopbackHttpServer.h"
#include <ws2tcpip.h>
#include <algorithm>
#include <cstdio>

LoopbackHttpServer::LoopbackHttpServer(std::string path, std::vector<unsigned char> body)
    : m_path(std::move(path)), m_body(std::move(body))
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    m_listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back into m_port.
    addr.sin_port = 0;
    bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    int len = sizeof(addr);
    getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    listen(m_listen, 8);
    m_thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The flag is set before the socket closes so that Serve's next pass leaves the loop instead
    // of waiting on a closed socket.
    m_stop = true;
    closesocket(m_listen);
    m_thread.join();
    WSACleanup();
}

std::string LoopbackHttpServer::Url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + m_path;
}

void LoopbackHttpServer::Serve()
{
    while (!m_stop) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_listen, &set);
        timeval tv = {0, 100000};
        // A timeout or a select error goes back to check m_stop.
        if (select(0, &set, nullptr, nullptr, &tv) <= 0)
            continue;
        SOCKET client = accept(m_listen, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue;
        Answer(client);
        closesocket(client);
    }
}

void LoopbackHttpServer::Answer(SOCKET client)
{
    std::string request;
    char buf[1024];
    // Reads only up to the blank line ending the headers, and any body is ignored; a peer that
    // closes first gets no answer and is not counted.
    while (request.find("\r\n\r\n") == std::string::npos) {
        int n = recv(client, buf, sizeof(buf), 0);
        if (n <= 0)
            return;
        request.append(buf, n);
    }
    // Every complete request is counted, including those answered with 404.
    ++m_requests;
    bool get = request.compare(0, 4, "GET ") == 0;
    bool head = request.compare(0, 5, "HEAD ") == 0;
    // The target lies between the first and second spaces, so "GET /a.avi HTTP/1.0" yields
    // "/a.avi".
    size_t start = request.find(' ') + 1;
    std::string target = request.substr(start, request.find(' ', start) - start);
    std::string header;
    if ((get || head) && target == m_path) {
        header = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n";
    } else {
        header = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // Clearing get keeps a 404 from sending the body, and HEAD takes this path for a match
        // too, getting the header with the body's length but no body.
        get = false;
    }
    send(client, header.data(), static_cast<int>(header.size()), 0);
    if (get) {
        size_t sent = 0;
        // Sends in chunks of at most 64 KiB, resuming after partial sends and giving up on the
        // first error.
        while (sent < m_body.size()) {
            int n = send(client, reinterpret_cast<const char *>(m_body.data()) + sent,
                         static_cast<int>(std::min<size_t>(65536, m_body.size() - sent)), 0);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
    }
    // Shutting the send side marks the end of the reply for the client before Serve closes the
    // socket.
    shutdown(client, SD_SEND);
}
