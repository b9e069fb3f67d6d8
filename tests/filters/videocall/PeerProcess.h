// Starts the video-call stand-in next to the test program and talks to it
// through its standard input and output.
#pragma once
#include <windows.h>
#include <string>

class CPeerProcess {
public:
    CPeerProcess() = default;
    ~CPeerProcess();
    bool Start();
    // Sends one command line; true when the peer answered "ok" within 5 s.
    bool Command(const std::string &line);

private:
    HANDLE m_process = nullptr;
    HANDLE m_toPeer = nullptr;
    HANDLE m_fromPeer = nullptr;
};
