// A one-file HTTP server on 127.0.0.1 for tests: answers every GET with the
// body it was given; anything else with 404.
#pragma once
#include <winsock2.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
public:
    LoopbackHttpServer(std::string path, std::vector<unsigned char> body);
    ~LoopbackHttpServer();
    unsigned short Port() const { return m_port; }
    std::string Url() const;
    int Requests() const { return m_requests; }

private:
    void Serve();
    void Answer(SOCKET client);

    std::string m_path;
    std::vector<unsigned char> m_body;
    SOCKET m_listen = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};
