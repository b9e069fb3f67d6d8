// Names the test a program is in when its run comes near its time limit.
// The programs run with GoogleTest's brief output, which names only failed
// tests, and only once they end: a program that CTest stops at its limit
// would otherwise say nothing of where it was. From half its limit on (the
// build passes the limit as JOV_TEST_TIME_LIMIT, in seconds) a program names
// the test it is in and then each test as it starts, on the error stream,
// which nothing buffers; a run that ends well within its limit prints
// nothing more. Every test program links this file (jov_add_test). The
// failures a program reports go out as they happen, not at its exit.
//
// It also marks the program's own result: scripts/wine-run passes a mark no
// other run has in JOV_RESULT_OWNER, and the program writes it into its
// result file (an attribute of <testsuites>) and removes it from its
// environment before any test runs. A child the program starts of itself
// then has none, so a result the child wrote can never pass for its
// parent's, whatever the parent does after the child has passed.
//
// Last, once RUN_ALL_TESTS has run every test and torn down every suite and
// global environment, the program writes its own account of the run, with
// that mark, into the file JOV_RESULT_END names (also removed from its
// environment): whether the whole run passed, failures outside any test
// included (a suite's or an environment's set-up or tear-down, which the
// result file may not show), and how many tests passed and were skipped.
// GoogleTest writes its result file before that point, so only this record
// says the program got past its tear-downs; the Wine server's kill of a slow
// exit (scripts/wine-run) and a program's child (ChildProcess.h) are judged
// by it. A run that tested nothing, a filter that selects no test or only
// skipped ones, is not a passing run there.
//
// Then the program's exit is watched, as it may still crash or choose an
// exit code of its own after every test passed: a static object's
// destructor, a module's unload, an atexit handler. Each error raised from
// then on (an access violation, say) adds a line "<mark> fault=0xC0000005
// in module.dll+0x1385" to the record, seen before anything handles it: the
// platform's loader swallows a crash in a module's unload without a word,
// and an unhandled one is ended by the platform's debugger with an exit
// code that is sometimes 0. When the exit has run to its very end (the
// loader's last module, ntdll.dll, is unloaded) it adds "<mark> exited=N",
// N being the exit code the program chose: a thread started after the
// record that only waits is ended by the exit with that code. A program
// that passes has both its record and that line, with 0 and no fault.
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LastUnload.h"

namespace {

// The limit a program run by hand gets: CTest's default for the programs.
constexpr DWORD kDefaultLimitSeconds = 300;

class NameEachTest : public ::testing::EmptyTestEventListener {
public:
    NameEachTest() { InitializeCriticalSection(&m_csNames); }
    ~NameEachTest() override
    {
        Stop();
        DeleteCriticalSection(&m_csNames);
    }

    void OnTestProgramStart(const ::testing::UnitTest &) override
    {
        if (!Mark().owner.empty())
            ::testing::Test::RecordProperty("jov_result_owner", Mark().owner);
        // A failure is printed as it happens: a program that CTest stops at
        // its limit never reaches the exit that would write out a buffer.
        setvbuf(stdout, nullptr, _IONBF, 0);
        m_started = GetTickCount();
        m_hEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (m_hEnded)
            m_hWatch = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    }

    void OnTestStart(const ::testing::TestInfo &info) override
    {
        EnterCriticalSection(&m_csNames);
        m_current = std::string(info.test_suite_name()) + "." + info.name();
        if (m_naming)
            Say("[ START    ] %s\n", m_current.c_str());
        LeaveCriticalSection(&m_csNames);
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        EnterCriticalSection(&m_csNames);
        m_current.clear();
        LeaveCriticalSection(&m_csNames);
    }

    void OnTestProgramEnd(const ::testing::UnitTest &unitTest) override
    {
        EnterCriticalSection(&m_csNames);
        // A program stopped after this line was in its exit, not in a test.
        if (m_naming)
            Say("[ ENDED    ] every test has run, after %lu s\n", Seconds());
        LeaveCriticalSection(&m_csNames);
        Stop();
        if (WriteEndRecord(unitTest))
            WatchTheExit();
    }

    struct ResultMark {
        std::string owner;  // this run's mark, empty when run by hand
        std::string end;    // where the record of the run's end goes
    };

    // The mark of this process's own result and the place of its end
    // record, read once and then removed from the environment (the system's
    // block, which CreateProcess hands on, and the C runtime's copy, which
    // getenv and _spawn read).
    static const ResultMark &Mark()
    {
        static const ResultMark mark = [] {
            const auto take = [](const char *name) {
                char text[MAX_PATH * 2] = {};
                const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
                _putenv((std::string(name) + "=").c_str());
                SetEnvironmentVariableA(name, nullptr);
                return n > 0 && n < sizeof text ? std::string(text, n) : std::string();
            };
            ResultMark m;
            m.owner = take("JOV_RESULT_OWNER");
            m.end = take("JOV_RESULT_END");
            return m;
        }();
        return mark;
    }

private:
    // "<mark> whole=1 passed=12 skipped=1 failed=0": whole is the run's own
    // verdict (UnitTest::Passed, which counts failures outside tests too).
    // The file stays open for the lines the exit adds (the process's end
    // closes it); true once the record is written.
    static bool WriteEndRecord(const ::testing::UnitTest &unitTest)
    {
        const ResultMark &mark = Mark();
        if (mark.owner.empty() || mark.end.empty())
            return false;
        const std::string line = mark.owner + " whole=" + (unitTest.Passed() ? "1" : "0") +
                                 " passed=" + std::to_string(unitTest.successful_test_count()) +
                                 " skipped=" + std::to_string(unitTest.skipped_test_count()) +
                                 " failed=" + std::to_string(unitTest.failed_test_count()) + "\n";
        s_record = CreateFileA(mark.end.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (s_record == INVALID_HANDLE_VALUE) {
            Say("[ END      ] could not write the record of this run's end to %s (error %lu)\n",
                mark.end.c_str(), GetLastError());
            return false;
        }
        AddToRecord(line.c_str());
        return true;
    }

    // The lines the exit adds, written with no help from the C runtime,
    // which may already be gone.
    static void AddToRecord(const char *line)
    {
        DWORD written = 0;
        WriteFile(s_record, line, lstrlenA(line), &written, nullptr);
    }

    static char *Append(char *at, const char *text)
    {
        while (*text)
            *at++ = *text++;
        return at;
    }

    static char *AppendNumber(char *at, unsigned long long value, unsigned base)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value);
        while (n)
            *at++ = digits[--n];
        return at;
    }

    static void WatchTheExit()
    {
        // The mark outlives the C++ objects, which the exit destroys first.
        lstrcpynA(s_owner, Mark().owner.c_str(), sizeof s_owner);
        // Every later exception of error severity (not one a program
        // defines: those have the customer bit) is a fault, handled or not.
        AddVectoredExceptionHandler(1, Fault);
        s_witness = CreateThread(nullptr, 64 * 1024, Witness, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        s_shutdown = reinterpret_cast<BOOLEAN(NTAPI *)()>(
            GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress"));
        if (!s_witness || !s_shutdown || !lastunload::Watch(Unloaded))
            Say("[ END      ] cannot watch this run's exit: it will not count as ended\n");
    }

    static LONG CALLBACK Fault(EXCEPTION_POINTERS *e)
    {
        const DWORD code = e->ExceptionRecord->ExceptionCode;
        if ((code & 0xF0000000) != 0xC0000000 || InterlockedIncrement(&s_faults) > 8)
            return EXCEPTION_CONTINUE_SEARCH;
        char line[MAX_PATH + 160];
        char *at = Append(line, s_owner);
        at = Append(at, " fault=0x");
        at = AppendNumber(at, code, 16);
        const auto address = reinterpret_cast<ULONG_PTR>(e->ExceptionRecord->ExceptionAddress);
        HMODULE module = nullptr;
        char path[MAX_PATH] = {};
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<const char *>(address), &module) &&
            GetModuleFileNameA(module, path, MAX_PATH)) {
            const char *name = path;
            for (const char *p = path; *p; ++p)
                if (*p == '\\' || *p == '/')
                    name = p + 1;
            at = Append(at, " in ");
            at = Append(at, name);
            at = Append(at, "+0x");
            at = AppendNumber(at, address - reinterpret_cast<ULONG_PTR>(module), 16);
        } else {
            at = Append(at, " at 0x");
            at = AppendNumber(at, address, 16);
        }
        *at++ = '\n';
        *at = 0;
        AddToRecord(line);
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static DWORD WINAPI Witness(void *)
    {
        Sleep(INFINITE);
        return 0;
    }

    // Once ntdll.dll, the last module, is unloaded, the exit only has to end
    // the process.
    static void CALLBACK Unloaded(ULONG reason, const lastunload::DllNotificationData *data, void *)
    {
        if (!lastunload::IsLast(reason, data) || !s_shutdown())
            return;
        // The exit ended the witness with the program's exit code; it may
        // take the platform a moment to say so.
        DWORD code = STILL_ACTIVE;
        WaitForSingleObject(s_witness, 10000);
        GetExitCodeThread(s_witness, &code);
        char line[96];
        char *at = Append(line, s_owner);
        at = Append(at, " exited=");
        at = AppendNumber(at, code, 10);
        *at++ = '\n';
        *at = 0;
        AddToRecord(line);
    }

    static char s_owner[64];
    static HANDLE s_record;
    static HANDLE s_witness;
    static BOOLEAN(NTAPI *s_shutdown)();
    static LONG s_faults;

    static DWORD WINAPI Watch(void *self)
    {
        static_cast<NameEachTest *>(self)->WatchForHalfTheLimit();
        return 0;
    }

    void WatchForHalfTheLimit()
    {
        if (WaitForSingleObject(m_hEnded, LimitSeconds() * 1000 / 2) != WAIT_TIMEOUT)
            return;
        EnterCriticalSection(&m_csNames);
        m_naming = true;
        Say("[ SLOW     ] %lu s, half the time limit of %lu s, have passed: each test is named as it starts\n",
            Seconds(), LimitSeconds());
        if (!m_current.empty())
            Say("[ RUNNING  ] %s\n", m_current.c_str());
        LeaveCriticalSection(&m_csNames);
    }

    static DWORD LimitSeconds()
    {
        char text[16];
        const DWORD n = GetEnvironmentVariableA("JOV_TEST_TIME_LIMIT", text, sizeof text);
        const unsigned long seconds = n > 0 && n < sizeof text ? std::strtoul(text, nullptr, 10) : 0;
        return seconds > 0 && seconds < 86400 ? static_cast<DWORD>(seconds) : kDefaultLimitSeconds;
    }

    unsigned long Seconds() const { return (GetTickCount() - m_started) / 1000; }

    template <class... Args> static void Say(const char *format, Args... args)
    {
        std::fprintf(stderr, format, args...);
        std::fflush(stderr);
    }

    void Stop()
    {
        if (m_hEnded)
            SetEvent(m_hEnded);
        if (m_hWatch) {
            WaitForSingleObject(m_hWatch, INFINITE);
            CloseHandle(m_hWatch);
            m_hWatch = nullptr;
        }
        if (m_hEnded) {
            CloseHandle(m_hEnded);
            m_hEnded = nullptr;
        }
    }

    CRITICAL_SECTION m_csNames;  // m_current and m_naming, and the lines written
    std::string m_current;       // the test running now, empty between tests
    bool m_naming = false;
    DWORD m_started = 0;
    HANDLE m_hEnded = nullptr;  // manual reset: the last test has ended
    HANDLE m_hWatch = nullptr;
};

char NameEachTest::s_owner[64] = {};
HANDLE NameEachTest::s_record = INVALID_HANDLE_VALUE;
HANDLE NameEachTest::s_witness = nullptr;
BOOLEAN(NTAPI *NameEachTest::s_shutdown)() = nullptr;
LONG NameEachTest::s_faults = 0;

// GoogleTest owns the listener once it is appended and deletes it at exit.
const bool kNamesEachTest = [] {
    // Before main, so before any test could start a child.
    NameEachTest::Mark();
    ::testing::UnitTest::GetInstance()->listeners().Append(new NameEachTest);
    return true;
}();

}  // namespace
