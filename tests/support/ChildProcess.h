// Runs a program as a child process of the test and answers its exit code,
// optionally with what it wrote to its standard output and error. A child
// that is this test program started again with a GoogleTest filter is judged
// as scripts/wine-run judges a test program (CChildRecord).
#pragma once
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Exit codes that no program under test uses: it could not be started, it
// was still running at the time limit (it is then ended), or it was a
// GoogleTest child that ended with 0 without a whole passing run of at least
// one test of its own (said on stderr).
constexpr DWORD kChildNotStarted = 0xFFFFFFFE;
constexpr DWORD kChildTimedOut = 0xFFFFFFFF;
constexpr DWORD kChildNoWholeRun = 0xFFFFFFFD;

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
                              PROCESS_INFORMATION *pi, std::string *why, void *environment = nullptr)
{
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, inheritHandles, flags, environment,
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

// A GoogleTest child: this test program started again (named by its full
// path, any other path or its bare name, with or without .exe) with a
// GoogleTest filter of its own: --gtest_filter on its command line, or
// GTEST_FILTER in its environment, given for it (the variable below) or set
// in this process since it started. Its exit code alone says too little: 0
// is also what a child answers whose filter selects no test (a test renamed
// since), whose every test skipped, whose suite's tear-down failed after its
// result was out, that crashed in its exit or that ended itself with
// ExitProcess(0). So the child gets a mark of its own and a file for the
// record of its run's end (JOV_RESULT_OWNER and JOV_RESULT_END, in its
// environment block alone: other threads' children never see them), which
// tests/support/NameEachTest.cpp writes once every tear-down is done and
// adds to in its exit, and its exit 0 counts only when that record says the
// whole run passed with at least one test passed, nothing faulted in its
// exit and its exit ran to its end with 0. Any other program, and a
// self-start without a filter of its own (a program that does its work
// before main; a filter it only inherits is the parent's), is not judged:
// its exit code is what it answered.
class CChildRecord {
public:
    // `variable`=`value` also goes into the child's environment alone.
    explicit CChildRecord(const std::string &commandLine, const char *variable = nullptr,
                          const std::string &value = std::string())
        : m_command(commandLine)
    {
        if (IsGoogleTestChild(commandLine, variable)) {
            static LONG s_count = 0;
            LARGE_INTEGER now = {};
            QueryPerformanceCounter(&now);
            const std::string id = std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(InterlockedIncrement(&s_count));
            m_owner = "child-" + id + "-" + std::to_string(now.QuadPart);
            char dir[MAX_PATH] = {};
            const DWORD length = GetTempPathA(MAX_PATH, dir);
            if (length > 0 && length < MAX_PATH) {
                m_path = std::string(dir) + "child-" + id + ".end";
                // A record a killed process of the same id left behind.
                DeleteFileA(m_path.c_str());
            }
        }
        std::string extra;
        if (!m_owner.empty())
            extra += "JOV_RESULT_OWNER=" + m_owner + '\0' + "JOV_RESULT_END=" + m_path + '\0';
        if (variable)
            extra += std::string(variable) + "=" + value + '\0';
        if (extra.empty())
            return;
        // This process's own environment without what the child gets anew.
        char *block = GetEnvironmentStringsA();
        for (const char *entry = block; entry && *entry; entry += strlen(entry) + 1) {
            const std::string e(entry);
            if (e.rfind("JOV_RESULT_OWNER=", 0) == 0 || e.rfind("JOV_RESULT_END=", 0) == 0 ||
                (variable && _strnicmp(e.c_str(), variable, strlen(variable)) == 0 &&
                 e.size() > strlen(variable) && e[strlen(variable)] == '='))
                continue;
            m_environment += e + '\0';
        }
        if (block)
            FreeEnvironmentStringsA(block);
        m_environment += extra + '\0';
    }
    ~CChildRecord()
    {
        if (!m_path.empty())
            DeleteFileA(m_path.c_str());
    }
    CChildRecord(const CChildRecord &) = delete;
    CChildRecord &operator=(const CChildRecord &) = delete;

    // The environment block for CreateProcess, or null for this process's own.
    void *Environment() { return m_environment.empty() ? nullptr : &m_environment[0]; }

    // The exit code of the ended child as a test should see it: a GoogleTest
    // child's 0 becomes kChildNoWholeRun unless its record says its whole run
    // passed and at least one test passed; why is said on stderr and, given
    // `output`, added to it. Any other code is the child's own.
    DWORD Judge(DWORD code, std::string *output = nullptr) const
    {
        if (code != 0 || m_owner.empty())
            return code;
        const std::string record = ReadRecord();
        std::string why;
        if (record.empty()) {
            why = "exited with 0 but left no record of its run's end: it ended before its tests and "
                  "tear-downs had all run (ExitProcess, a crash Wine ends with 0)";
        } else if (record.rfind(m_owner + " ", 0) != 0) {
            why = "exited with 0 but the record of its run's end is not its own: " + record;
        } else if (Field(record, "whole") != 1) {
            why = "exited with 0 though its own record says its run failed (a failure outside any "
                  "test: a set-up or tear-down): " + record.substr(m_owner.size() + 1);
        } else if (Field(record, "passed") < 1) {
            why = "exited with 0 but ran no test: its filter selects none, or every test it selects "
                  "was skipped (" + std::to_string(Field(record, "skipped")) + " skipped)";
        } else if (!Lines(record, "fault=").empty()) {
            why = "exited with 0 after a whole passing run, but an error was raised in its exit (a static "
                  "object's destructor, an atexit handler or a module's unload): " + Lines(record, "fault=");
        } else if (Lines(record, "exited=").empty()) {
            why = "exited with 0 after a whole passing run, but its exit did not run to its end (a crash "
                  "the platform's debugger ended, or TerminateProcess)";
        } else if (Lines(record, "exited=") != "0") {
            why = "exited with 0 after a whole passing run, but its exit ended with exit code " +
                  Lines(record, "exited=");
        } else {
            return 0;
        }
        const std::string line = "child verdict: " + m_command + ": " + why + ": counted as failed\n";
        fprintf(stderr, "%s", line.c_str());
        if (output)
            *output += line;
        return kChildNoWholeRun;
    }

    // This program, named first (quoted or not; its full path, another
    // path to it or its bare name, with or without .exe), with a GoogleTest
    // filter of its own: on its command line, in `variable` (GTEST_FILTER
    // given for the child alone), or in this process's GTEST_FILTER when
    // that differs from the one it started with (set for the child).
    static bool IsGoogleTestChild(const std::string &commandLine, const char *variable = nullptr)
    {
        char exe[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return false;
        const bool quoted = commandLine.compare(0, 1, "\"") == 0;
        const size_t stop = commandLine.find(quoted ? '"' : ' ', quoted ? 1 : 0);
        const std::string first = commandLine.substr(quoted ? 1 : 0, stop == std::string::npos ? stop : stop - (quoted ? 1 : 0));
        if (!NamesThisProgram(first, std::string(exe, n)))
            return false;
        const std::string rest = stop == std::string::npos ? std::string() : commandLine.substr(stop);
        return rest.find(" --gtest_filter=") != std::string::npos ||
               rest.find(" \"--gtest_filter=") != std::string::npos ||
               (variable && _stricmp(variable, "GTEST_FILTER") == 0) ||
               EnvironmentFilter() != StartFilter();
    }

private:
    // `name` as CreateProcess finds it: a bare name in the folder of this
    // program first, a path from the current folder; ".exe" may be left out.
    static bool NamesThisProgram(const std::string &name, const std::string &self)
    {
        if (name.empty())
            return false;
        std::string path = name;
        if (name.find_first_of("\\/:") == std::string::npos) {
            path = self.substr(0, self.find_last_of('\\') + 1) + name;
        } else {
            char full[MAX_PATH] = {};
            const DWORD n = GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr);
            if (n == 0 || n >= MAX_PATH)
                return false;
            path.assign(full, n);
        }
        return _stricmp(path.c_str(), self.c_str()) == 0 || _stricmp((path + ".exe").c_str(), self.c_str()) == 0;
    }

    // This process's GTEST_FILTER, "\n" when it has none.
    static std::string EnvironmentFilter()
    {
        char text[4096];
        const DWORD n = GetEnvironmentVariableA("GTEST_FILTER", text, sizeof text);
        return n == 0 ? std::string("\n") : n < sizeof text ? std::string(text, n) : std::string("\r");
    }
    // The one it started with, read before main.
    static const std::string &StartFilter()
    {
        static const std::string filter = EnvironmentFilter();
        return filter;
    }
    static inline const bool s_startFilterRead = !StartFilter().empty();

    // Each value of the record's lines "<mark> <name>...", joined by "; ".
    std::string Lines(const std::string &record, const char *name) const
    {
        std::string values;
        const std::string start = m_owner + " " + name;
        for (size_t at = 0; at < record.size();) {
            size_t end = record.find('\n', at);
            if (end == std::string::npos)
                end = record.size();
            std::string line = record.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.rfind(start, 0) == 0)
                values += (values.empty() ? "" : "; ") + line.substr(start.size());
            at = end + 1;
        }
        return values;
    }

    std::string ReadRecord() const
    {
        std::string text;
        HANDLE file = CreateFileA(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                  FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return text;
        char buffer[512];
        DWORD got = 0;
        while (text.size() < 4096 && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
        CloseHandle(file);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    // The number after " name=" in the record, or -1.
    static long Field(const std::string &record, const char *name)
    {
        const size_t at = record.find(std::string(" ") + name + "=");
        return at == std::string::npos ? -1 : std::strtol(record.c_str() + at + strlen(name) + 2, nullptr, 10);
    }

    std::string m_command;
    std::string m_owner;  // empty: not a GoogleTest child
    std::string m_path;
    std::string m_environment;
};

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
    CChildRecord record(commandLine);
    if (!StartChildProcess(commandLine, output ? TRUE : FALSE, 0, &si, &pi, &why, record.Environment())) {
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
    return record.Judge(code, output);
}

// This test program started again to play one role: only the tests the
// filter names run, with one environment variable set for the child alone.
// A child still running when the object goes is ended. Its exit code is
// judged as RunChildProcess judges a GoogleTest child's (CChildRecord).
class CRoleChild {
public:
    CRoleChild(const char *gtestFilter, const char *variable, const std::string &value)
        : m_command(SelfCommand(gtestFilter)), m_record(m_command, variable, value)
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string why;
        std::string cmd = m_command;
        if (StartChildProcess(cmd, FALSE, 0, &si, &m_pi, &why, m_record.Environment()))
            CloseHandle(m_pi.hThread);
        else
            fprintf(stderr, "CRoleChild: could not start %s: %s\n", cmd.c_str(), why.c_str());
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
    // Its judged exit code once it has ended within `ms`, else
    // kChildTimedOut (it is left running); kChildNotStarted when it could
    // not be started.
    DWORD Join(DWORD ms = 60000) const
    {
        if (!m_pi.hProcess)
            return kChildNotStarted;
        DWORD code = kChildTimedOut;
        if (WaitForSingleObject(m_pi.hProcess, ms) != WAIT_OBJECT_0 || !GetExitCodeProcess(m_pi.hProcess, &code))
            return kChildTimedOut;
        return m_record.Judge(code);
    }

private:
    static std::string SelfCommand(const char *gtestFilter)
    {
        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        return std::string("\"") + exe + "\" --gtest_brief=1 --gtest_filter=" + gtestFilter;
    }

    std::string m_command;
    CChildRecord m_record;
    PROCESS_INFORMATION m_pi = {};
};
