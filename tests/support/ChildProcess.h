// Runs a program as a child process of the test and answers its exit code,
// optionally with what it wrote to its standard output and error.
#pragma once
#include <windows.h>

#include <string>

// Exit codes that no program under test uses: it could not be started, or it
// was still running at the time limit (it is then ended).
constexpr DWORD kChildNotStarted = 0xFFFFFFFE;
constexpr DWORD kChildTimedOut = 0xFFFFFFFF;

// With `output`, the child's standard output and error both go to a file of
// their own, read back once the child has ended.
inline DWORD RunChildProcess(std::string commandLine, DWORD timeoutMs, std::string *output = nullptr)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    HANDLE file = INVALID_HANDLE_VALUE;
    char path[MAX_PATH] = {};
    if (output) {
        output->clear();
        char dir[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, dir);
        if (!GetTempFileNameA(dir, "out", 0, path))
            return kChildNotStarted;
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return kChildNotStarted;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = file;
        si.hStdError = file;
    }
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, output ? TRUE : FALSE, 0, nullptr,
                        nullptr, &si, &pi)) {
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            DeleteFileA(path);
        }
        return kChildNotStarted;
    }
    DWORD code = kChildTimedOut;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, kChildTimedOut);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (file != INVALID_HANDLE_VALUE) {
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
            output->append(buffer, got);
        CloseHandle(file);
        DeleteFileA(path);
    }
    return code;
}

// This test program started again to play one role: only the tests the
// filter names run, with one environment variable set for the child alone.
// A child still running when the object goes is ended.
class CRoleChild {
public:
    CRoleChild(const char *gtestFilter, const char *variable, const std::string &value)
    {
        char exe[MAX_PATH];
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        SetEnvironmentVariableA(variable, value.c_str());
        std::string cmd = std::string("\"") + exe + "\" --gtest_brief=1 --gtest_filter=" + gtestFilter;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            CloseHandle(m_pi.hThread);
        SetEnvironmentVariableA(variable, nullptr);
    }
    ~CRoleChild()
    {
        if (m_pi.hProcess) {
            Kill();
            CloseHandle(m_pi.hProcess);
        }
    }
    CRoleChild(const CRoleChild &) = delete;
    CRoleChild &operator=(const CRoleChild &) = delete;

    // Null when the child could not be started.
    HANDLE Process() const { return m_pi.hProcess; }
    void Kill()
    {
        if (m_pi.hProcess && WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_pi.hProcess, 9);
            WaitForSingleObject(m_pi.hProcess, 30000);
        }
    }

private:
    PROCESS_INFORMATION m_pi = {};
};
