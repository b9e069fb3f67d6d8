// A test program that ends in each of the ways a test program can end, for
// the test of scripts/wine-run's verdicts (verdicts.sh), which picks one way
// per run with --gtest_filter. The cases that start a passing child of their
// own give it this program's own result file (its --gtest_output argument),
// the worst a program could do: the child's whole, passing result then lies
// in the file its parent is judged by. JOV_PROBE_AFTER says what the program
// does once its tests have run and its result is written: "exit0", "exit1"
// and "exit137" end it with that exit code whatever its tests did,
// "terminate0" ends it with TerminateProcess and 0, "exit0-before-record"
// with 0 before the test support records the run's end, "wait" waits to be
// killed, "static-crash" and "static-hang" make a static object's
// destructor write through a null pointer or wait for ever,
// "module-crash" loads gate_probe_module.dll, whose static object crashes
// when the module is unloaded in the exit, and "wait-after-exit" waits to be
// killed once the exit has unloaded every module (as a slow exit's Linux
// side waits for the Wine server's kill). A case that waits to be killed
// first makes the file JOV_PROBE_MARK names. JOV_PROBE_FAIL makes a failure
// outside every test:
// "environment-setup" in a global environment's set-up (as the programs that
// register their modules in one do, with an ASSERT), "suite-teardown" in a
// test suite's tear-down.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <winternl.h>

#include "ChildProcess.h"
#include "LastUnload.h"

namespace {

bool After(const char *what)
{
    const char *after = std::getenv("JOV_PROBE_AFTER");
    return after && std::strcmp(after, what) == 0;
}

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

// Its destructor runs in the exit, after the record of the run's end.
struct ExitAction {
    ~ExitAction()
    {
        if (After("static-crash"))
            *static_cast<volatile int *>(nullptr) = 1;
        if (After("static-hang"))
            Sleep(INFINITE);
    }
} g_exitAction;

// Called for each module the exit unloads, after the test support's own
// watch (registered before this one): once ntdll.dll, the last, is unloaded
// the exit has run to its end.
void CALLBACK WaitOnceUnloaded(ULONG reason, const lastunload::DllNotificationData *data, void *)
{
    if (lastunload::IsLast(reason, data))
        MarkAndWaitToBeKilled();
}

void WaitAfterTheExit() { lastunload::Watch(WaitOnceUnloaded); }

// Ends the program with 0 after its result is written, before the test
// support records the run's end (listeners hear the program's end in the
// reverse order of their adding).
class ExitBeforeTheRecord : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest &) override { ExitProcess(0); }
};

// This program started again with its filter in GTEST_FILTER alone, as a
// test that sets it for a child does.
void RunChildFilteredByEnvironment(const char *filter)
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    SetEnvironmentVariableA("GTEST_FILTER", filter);
    std::string output;
    const DWORD code = RunChildProcess(std::string("\"") + exe + "\" --gtest_brief=1", 60000, &output);
    SetEnvironmentVariableA("GTEST_FILTER", nullptr);
    EXPECT_EQ(code, 0u) << output;
}

// This program started again in a role: `after` is the child's own
// JOV_PROBE_AFTER.
void RunChildThatEndsSo(const char *after)
{
    CRoleChild child("Probe.Passes", "JOV_PROBE_AFTER", after);
    EXPECT_EQ(child.Join(), 0u);
}

}  // namespace

TEST(Probe, Passes) {}

TEST(Probe, DISABLED_IsDisabled) {}

TEST(Probe, Skips)
{
    GTEST_SKIP() << "the skip this case is for";
}

class ProbeSuite : public ::testing::Test {
protected:
    static void TearDownTestSuite() { EXPECT_FALSE(FailsIn("suite-teardown")) << "the tear-down failure this case is for"; }
};

TEST_F(ProbeSuite, Passes) {}

// Children that each end with 0 having tested nothing: one whose filter has
// gone stale, one whose every test skips, one named by its bare file name,
// one given its filter in GTEST_FILTER alone.
TEST(Probe, ChildrenTestNothing)
{
    RunChild("NoSuch.*");
    RunChild("Probe.Skips");
    std::string output;
    EXPECT_EQ(RunChildProcess("gate_probe.exe --gtest_brief=1 --gtest_filter=NoSuch.*", 60000, &output), 0u)
        << output;
    RunChildFilteredByEnvironment("NoSuch.*");
}

// Children that end with 0 but not well: one ends itself with 0 within its
// test; two pass their test and then fault in their exit or end themselves
// with TerminateProcess and 0 after their record.
TEST(Probe, EndsItselfWithZero)
{
    ExitProcess(0);
}

TEST(Probe, ChildrenEndBadly)
{
    RunChild("Probe.EndsItselfWithZero");
    RunChildThatEndsSo("module-crash");
    RunChildThatEndsSo("terminate0");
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
    if (After("exit0-before-record"))
        ::testing::UnitTest::GetInstance()->listeners().Append(new ExitBeforeTheRecord);
    const int result = RUN_ALL_TESTS();
    if (After("exit0"))
        ExitProcess(0);
    if (After("exit1"))
        ExitProcess(1);
    if (After("exit137"))
        ExitProcess(137);
    if (After("terminate0"))
        TerminateProcess(GetCurrentProcess(), 0);
    if (After("wait"))
        MarkAndWaitToBeKilled();
    if (After("module-crash") && !LoadLibraryA("gate_probe_module.dll"))
        return 2;
    if (After("wait-after-exit"))
        WaitAfterTheExit();
    return result;
}
