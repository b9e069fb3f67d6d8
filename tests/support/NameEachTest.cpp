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
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
        WriteEndRecord(unitTest);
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
    static void WriteEndRecord(const ::testing::UnitTest &unitTest)
    {
        const ResultMark &mark = Mark();
        if (mark.owner.empty() || mark.end.empty())
            return;
        const std::string line = mark.owner + " whole=" + (unitTest.Passed() ? "1" : "0") +
                                 " passed=" + std::to_string(unitTest.successful_test_count()) +
                                 " skipped=" + std::to_string(unitTest.skipped_test_count()) +
                                 " failed=" + std::to_string(unitTest.failed_test_count()) + "\n";
        HANDLE file = CreateFileA(mark.end.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            Say("[ END      ] could not write the record of this run's end to %s (error %lu)\n",
                mark.end.c_str(), GetLastError());
            return;
        }
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
    }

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

// GoogleTest owns the listener once it is appended and deletes it at exit.
const bool kNamesEachTest = [] {
    // Before main, so before any test could start a child.
    NameEachTest::Mark();
    ::testing::UnitTest::GetInstance()->listeners().Append(new NameEachTest);
    return true;
}();

}  // namespace
