/*
 * Starts the peer helper executable from the test program's own directory, with its standard input
 * and output on anonymous pipes, then exchanges one command line for one answer line. The
 * destructor asks the peer to exit, waits up to 5 s, and terminates it if it is still running.
 */
#include "PeerProcess.h"
#include <cstring>

CPeerProcess::~CPeerProcess()
{
    if (m_toPeer) {
        DWORD written = 0;
        WriteFile(m_toPeer, "exit\n", 5, &written, nullptr);
        CloseHandle(m_toPeer);
    }
    if (m_process) {
        // Waits up to 5000 ms after "exit", then kills the process with exit code 1.
        if (WaitForSingleObject(m_process, 5000) == WAIT_TIMEOUT)
            TerminateProcess(m_process, 1);
        CloseHandle(m_process);
    }
    if (m_fromPeer)
        CloseHandle(m_fromPeer);
}

bool CPeerProcess::Start()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was truncated.
    if (n == 0 || n >= MAX_PATH)
        return false;
    char *slash = strrchr(path, '\\');
    if (!slash)
        return false;
    // Swaps the file name after the last backslash, so the helper must sit beside this executable.
    strcpy(slash + 1, "video_call_peer.exe");

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &m_toPeer, &sa, 0) || !CreatePipe(&m_fromPeer, &childOut, &sa, 0))
        return false;
    // The parent's pipe ends stay non-inheritable; only the child's ends pass through
    // CreateProcess.
    SetHandleInformation(m_toPeer, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_fromPeer, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn;
    si.hStdOutput = childOut;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessA(path, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The child holds its own copies, so the parent's copies are closed whether or not the launch
    // succeeded.
    CloseHandle(childIn);
    CloseHandle(childOut);
    if (!ok)
        return false;
    CloseHandle(pi.hThread);
    m_process = pi.hProcess;
    return true;
}

bool CPeerProcess::Command(const std::string &line)
{
    std::string text = line + "\n";
    DWORD written = 0;
    if (!WriteFile(m_toPeer, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return false;
    std::string answer;
    const DWORD start = GetTickCount();
    while (answer.find('\n') == std::string::npos) {
        DWORD avail = 0;
        // Peeking before reading keeps ReadFile from blocking, so the 5000 ms limit can take
        // effect.
        if (!PeekNamedPipe(m_fromPeer, nullptr, 0, nullptr, &avail, nullptr))
            return false;
        if (avail == 0) {
            // Unsigned subtraction keeps the elapsed time correct across a GetTickCount wrap.
            if (GetTickCount() - start > 5000)
                return false;
            Sleep(1);
            continue;
        }
        char buf[64];
        DWORD got = 0;
        if (!ReadFile(m_fromPeer, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr))
            return false;
        answer.append(buf, got);
    }
    // True only when the reply begins with "ok"; "err" fails, and any bytes past the first newline
    // are dropped.
    return answer.rfind("ok", 0) == 0;
}
