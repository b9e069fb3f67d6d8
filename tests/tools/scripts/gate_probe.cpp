// A test program that ends in each of the ways a test program can end, for
// the test of scripts/wine-run's verdicts (verdicts.sh), which picks one way
// per run with --gtest_filter. The cases that start a passing child of their
// own give it this program's own result file (its --gtest_output argument),
// the worst a program could do: the child's whole, passing result then lies
// in the file its parent is judged by. JOV_PROBE_AFTER says what the program
// does once its tests have run and its result is written: "exit0" and
// "exit1" end it with that exit code whatever its tests did, "wait" waits to
// be killed. A case that waits to be killed first makes the file
// JOV_PROBE_MARK names. JOV_PROBE_FAIL makes a failure outside every test:
// "environment-setup" in a global environment's set-up (as the programs that
// register their modules in one do, with an ASSERT), "suite-teardown" in a
// test suite's tear-down.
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

bool FailsIn(const char *where)
{
    const char *fail = std::getenv("JOV_PROBE_FAIL");
    return fail && std::strcmp(fail, where) == 0;
}

class ProbeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_FALSE(FailsIn("environment-setup")) << "the set-up failure this case is for"; }
};

// This program started again with a filter, as the programs that play a
// role in a child process of their own start it.
void RunChild(const char *filter)
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const std::string command = std::string("\"") + exe + "\" --gtest_brief=1 --gtest_filter=" + filter;
    std::string output;
    EXPECT_EQ(RunChildProcess(command, 60000, &output), 0u) << output;
}

}  // namespace

TEST(Probe, Passes) {}

TEST(Probe, Skips)
{
    GTEST_SKIP() << "the skip this case is for";
}

class ProbeSuite : public ::testing::Test {
protected:
    static void TearDownTestSuite() { EXPECT_FALSE(FailsIn("suite-teardown")) << "the tear-down failure this case is for"; }
};

TEST_F(ProbeSuite, Passes) {}

// A child whose filter has gone stale, and one whose every test skips: each
// ends with 0 having tested nothing.
TEST(Probe, ChildRunsNoTest)
{
    RunChild("NoSuch.*");
}

TEST(Probe, ChildSkipsEverything)
{
    RunChild("Probe.Skips");
}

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
    ::testing::AddGlobalTestEnvironment(new ProbeEnvironment);
    const int result = RUN_ALL_TESTS();
    const char *after = std::getenv("JOV_PROBE_AFTER");
    if (after && std::strcmp(after, "exit0") == 0)
        ExitProcess(0);
    if (after && std::strcmp(after, "exit1") == 0)
        ExitProcess(1);
    if (after && std::strcmp(after, "wait") == 0)
        MarkAndWaitToBeKilled();
    return result;
}
