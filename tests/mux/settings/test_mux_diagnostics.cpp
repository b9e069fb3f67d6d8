// The multiplexer's diagnostics lines reach the debugger output (read here
// from another process under a debugger loop) and, in the same process, the
// sink a test installs.
#include <gtest/gtest.h>
#include "DebugOutputCapture.h"
#include "MuxDebugLines.h"
#include "mux/MuxDiagnostics.h"

#include <thread>

namespace {

bool InChild() { return GetEnvironmentVariableA("JOV_MUXDIAG_CHILD", nullptr, 0) != 0; }

TEST(MuxDiagnostics, LinesReachTheDebuggerOfAnotherProcess)
{
    if (InChild()) {
        MuxDebugLine(" ********** CPushMux::AddSourceFilters()\n");
        MuxDebugLine("CPushMux::AddSourceFilters() Error 50\n");
        return;
    }
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    SetEnvironmentVariableA("JOV_MUXDIAG_CHILD", "1");
    const DebugRun run = RunChildCapturingDebugOutput(
        std::string("\"") + exe + "\" --gtest_filter=MuxDiagnostics.LinesReachTheDebuggerOfAnotherProcess",
        60000);
    SetEnvironmentVariableA("JOV_MUXDIAG_CHILD", nullptr);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(run.Has(" ********** CPushMux::AddSourceFilters()\n"));
    EXPECT_TRUE(run.Has("CPushMux::AddSourceFilters() Error 50\n"));
}

TEST(MuxDiagnostics, SinkSeesEveryLineOfEveryThreadUntilRemoved)
{
    {
        MuxDebugLines lines;
        std::thread a([] {
            for (int i = 0; i < 100; ++i)
                MuxDebugLine("    could not set left H correction\n");
        });
        std::thread b([] {
            for (int i = 0; i < 100; ++i)
                MuxDebugLine("    could not set right H correction\n");
        });
        a.join();
        b.join();
        EXPECT_EQ(200u, lines.Lines().size());
        {
            // A nested capture gets the lines while it lives; the outer one
            // gets them again after.
            MuxDebugLines inner;
            MuxDebugLine("inner\n");
            EXPECT_TRUE(inner.Has("inner\n"));
        }
        MuxDebugLine("outer\n");
        EXPECT_TRUE(lines.Has("outer\n"));
        EXPECT_FALSE(lines.Has("inner\n"));
    }
    void *context = reinterpret_cast<void *>(1);
    EXPECT_EQ(nullptr, SetMuxDebugSink(nullptr, nullptr, &context));
    EXPECT_EQ(nullptr, context);
    MuxDebugLine(nullptr);  // ignored
}

}  // namespace
