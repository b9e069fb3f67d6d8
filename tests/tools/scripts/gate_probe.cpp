// A test program that ends in each of the ways a test program can end, for
// the test of scripts/wine-run's verdicts (verdicts.sh), which picks one way
// per run with --gtest_filter. The cases that start a passing child of their
// own give it this program's own result file (its --gtest_output argument),
// the worst a program could do: the child's whole, passing result then lies
// in the file its parent is judged by. JOV_PROBE_AFTER says what the program
// does once its tests have run and its result is written: "exit0" ends it
// with exit code 0 whatever its tests did, "wait" waits to be killed. A case
// that waits to be killed first makes the file JOV_PROBE_MARK names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ChildProcess.h"

namespace {

void MarkAndWaitToBeKilled()
{
    char mark[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA("JOV_PROBE_MARK", mark, sizeof mark);
    if (n > 0 && n < sizeof mark) {
        HANDLE file = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    Sleep(INFINITE);
}

void RunPassingChild()
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string command = std::string("\"") + exe + "\" --gtest_brief=1 --gtest_filter=Probe.Passes";
    const std::string output = GTEST_FLAG_GET(output);
    if (!output.empty())
        command += " \"--gtest_output=" + output + "\"";
    ASSERT_EQ(RunChildProcess(command, 60000), 0u) << command;
}

}  // namespace

TEST(Probe, Passes) {}

TEST(Probe, Fails)
{
    ADD_FAILURE() << "the failure this case is for";
}

TEST(Probe, ChildPassesThenExitProcessZero)
{
    RunPassingChild();
    ExitProcess(0);
}

TEST(Probe, ChildPassesThenTerminatesItselfWithZero)
{
    RunPassingChild();
    TerminateProcess(GetCurrentProcess(), 0);
}

TEST(Probe, ChildPassesThenWaitsToBeKilled)
{
    RunPassingChild();
    MarkAndWaitToBeKilled();
}

TEST(Probe, Aborts)
{
    std::abort();
}

TEST(Probe, AccessViolation)
{
    *static_cast<volatile int *>(nullptr) = 1;
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const char *after = std::getenv("JOV_PROBE_AFTER");
    if (after && std::strcmp(after, "exit0") == 0)
        ExitProcess(0);
    if (after && std::strcmp(after, "wait") == 0)
        MarkAndWaitToBeKilled();
    return result;
}
