// Runs a program as a child process of the test and answers its exit code.
#pragma once
#include <windows.h>

#include <string>

// Exit codes that no program under test uses: it could not be started, or it
// was still running at the time limit (it is then ended).
constexpr DWORD kChildNotStarted = 0xFFFFFFFE;
constexpr DWORD kChildTimedOut = 0xFFFFFFFF;

inline DWORD RunChildProcess(std::string commandLine, DWORD timeoutMs)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return kChildNotStarted;
    DWORD code = kChildTimedOut;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, kChildTimedOut);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}
