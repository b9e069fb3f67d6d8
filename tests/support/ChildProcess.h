// Runs a program as a child process of the test and answers its exit code,
// optionally with what it wrote to its standard output and error.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>

// Exit codes that no program under test uses: it could not be started, or it
// was still running at the time limit (it is then ended).
constexpr DWORD kChildNotStarted = 0xFFFFFFFE;
constexpr DWORD kChildTimedOut = 0xFFFFFFFF;

// "CreateProcess failed with error 2 (The system cannot find the file
// specified.)": which call did not let a child start, and the system's word
// for why, for a test's failure message.
inline std::string ChildStartFailure(const char *call, DWORD error)
{
    std::string text = std::string(call) + " failed with error " + std::to_string(error);
    char *message = nullptr;
    if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char *>(&message), 0, nullptr) &&
        message) {
        std::string words(message);
        LocalFree(message);
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
            words.pop_back();
        text += " (" + words + ")";
    }
    return text;
}

// CreateProcess, made again when the platform's start of the new process
// failed before the process ran anything. Under Wine about one start in
// 4,000 on a busy machine ends that way: the new process cannot map its
// shared user data at the fixed address it needs (the kernel's random
// placement of the new process's own mappings took it: "failed to map the
// shared user data: c0000018"), ends at once, and CreateProcess answers
// ERROR_INTERNAL_ERROR. No code of the program has run then, so the start
// is made again, at most twice more, and each one said on stderr; any other
// failure answers false at once with `why` set.
inline bool StartChildProcess(std::string &commandLine, BOOL inheritHandles, DWORD flags, STARTUPINFOA *si,
                              PROCESS_INFORMATION *pi, std::string *why)
{
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, inheritHandles, flags, nullptr,
                           nullptr, si, pi))
            return true;
        const DWORD error = GetLastError();
        *why = ChildStartFailure("CreateProcess", error);
        if (error != ERROR_INTERNAL_ERROR || attempt == 3)
            return false;
        fprintf(stderr, "%s: %s: the new process ended before it ran; starting it again\n",
                commandLine.c_str(), why->c_str());
    }
}

// A file of this process's own for a child's output, in the temporary
// folder that the test programs run side by side in one prefix share. It is
// made and opened in one call, under a name no other live process uses (the
// process id and a count of this process's own), and it goes when its last
// handle closes, also when the test is killed. Deleting it by name once the
// child had ended failed now and then with a sharing violation and left it
// behind: a process the child started can hold it still (the desktop
// process Wine starts for the first program of a session that needs one
// inherits that program's standard handles). INVALID_HANDLE_VALUE, with
// `why` set, when no file could be made.
inline HANDLE CreateChildOutputFile(std::string *why)
{
    static LONG s_count = 0;
    char dir[MAX_PATH] = {};
    const DWORD length = GetTempPathA(MAX_PATH, dir);
    if (length == 0 || length >= MAX_PATH) {
        *why = ChildStartFailure("GetTempPath", length ? ERROR_BUFFER_OVERFLOW : GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    // A name left by a killed process that had this id is passed over.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = std::string(dir) + "child-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(InterlockedIncrement(&s_count)) + ".out";
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            *why = ChildStartFailure(("CreateFile " + path).c_str(), error);
            return INVALID_HANDLE_VALUE;
        }
    }
    *why = "no free name for the output file in " + std::string(dir);
    return INVALID_HANDLE_VALUE;
}

// With `output`, the child's standard output and error both go to a file of
// their own, read back once the child has ended. A child that could not be
// started answers kChildNotStarted, and which call failed with what error is
// written to stderr and, with `output`, into it.
inline DWORD RunChildProcess(std::string commandLine, DWORD timeoutMs, std::string *output = nullptr)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string why;
    const auto notStarted = [&] {
        fprintf(stderr, "RunChildProcess: could not start %s: %s\n", commandLine.c_str(), why.c_str());
        if (output)
            *output = "the child process was not started: " + why + "\n";
        return kChildNotStarted;
    };
    if (output) {
        output->clear();
        file = CreateChildOutputFile(&why);
        if (file == INVALID_HANDLE_VALUE)
            return notStarted();
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = file;
        si.hStdError = file;
    }
    if (!StartChildProcess(commandLine, output ? TRUE : FALSE, 0, &si, &pi, &why)) {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return notStarted();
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
        std::string why;
        if (StartChildProcess(cmd, FALSE, 0, &si, &m_pi, &why))
            CloseHandle(m_pi.hThread);
        else
            fprintf(stderr, "CRoleChild: could not start %s: %s\n", cmd.c_str(), why.c_str());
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
