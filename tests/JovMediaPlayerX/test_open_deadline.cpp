// A movie cut inside its first frame (the first 10 KB of the README's sample
// clip): the platform's parser waits for the rest of that frame without a
// limit. The control opening it answers a failure once its deadline has
// passed, holds nothing open, and the next movie plays in the same control.
// The parser's thread stays stuck until its process ends, so the control is
// hosted by a child process of this test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ControlTestHost.h"
#include "MediaFixtures.h"
#include "common/DeadlineCall.h"
#include "platform/axhost/AxDispatchCall.h"

namespace {

using controltest::Hex;
using controltest::Near;
using controltest::PumpUntil;
using controltest::RedCyan;
using controltest::Shot;
using media::kLeft;
using media::kRight;
using media::PathOf;

// Dispatch ids of the members used here.
enum : DISPID {
    kOpenFile = 8,
    kIsOpen = 11,
    kRenderer = 15,
    kGetState = 17,
    kFullscreen = 20,
    kDrawLibrary = 70,
    kColorTransformType = 104,
};
constexpr long kRedCyan = 11;
constexpr long kDirect3D = 5;

constexpr char kChildVariable[] = "JOV_OPEN_DEADLINE_CHILD";

std::string SelfPath()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

TEST(OpenDeadline, ACutMovieFailsInTimeAndTheControlThenPlaysTheNextMovie)
{
    if (getenv(kChildVariable))
        GTEST_SKIP();
    std::vector<BYTE> clip = media::ReadAll("sample-stereo.avi");
    ASSERT_GT(clip.size(), 100000u);
    clip.resize(10240);
    media::WriteAll("cut-sample.avi", clip);
    SetEnvironmentVariableA(kChildVariable, "1");
    const DWORD code = RunChildProcess("\"" + SelfPath() + "\" --gtest_filter=OpenDeadlineChild.*", 120000);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    EXPECT_EQ(0u, code) << "the child's checks failed (its output is above)";
    DeleteFileA(PathOf("cut-sample.avi").c_str());
}

TEST(OpenDeadlineChild, ACutMovieFailsInTimeAndTheControlThenPlaysTheNextMovie)
{
    if (!getenv(kChildVariable))
        GTEST_SKIP();
    controltest::Ole ole;
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer");
    controltest::Placement place;
    place.title = "deadline";
    controltest::ControlHost host(place);
    ASSERT_TRUE(host.Ok());
    host.Put(kDrawLibrary, AxArgI4(kDirect3D));
    host.Put(kColorTransformType, AxArgI4(0));

    const DWORD start = GetTickCount();
    const long answer = host.Call(kOpenFile, {AxArgStr(PathOf("cut-sample.avi").c_str())});
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(E_FAIL, answer);
    EXPECT_GE(elapsed, jov::kDecoderAnswerMs - 1000);
    EXPECT_LT(elapsed, jov::kDecoderAnswerMs + 10000);
    // Nothing is left open.
    EXPECT_EQ(4, host.Call(kGetState));
    EXPECT_EQ(0, host.Call(kIsOpen));
    EXPECT_EQ(nullptr, host.control->Graph());
    EXPECT_EQ("", host.control->CurrentUrl());

    // A good movie plays in the same control: a left-first movie without
    // metadata, in the right-first layout the control falls back to.
    host.Put(kFullscreen, AxArgI2(1));
    host.Put(kRenderer, AxArgI4(kRedCyan));
    ASSERT_EQ(S_OK, host.Call(kOpenFile, {AxArgStr(PathOf("sbs.avi").c_str())}));
    EXPECT_EQ(2, host.Call(kGetState));
    const DWORD expected = RedCyan(kRight, kLeft);
    Shot s;
    EXPECT_TRUE(PumpUntil([&] {
        s = host.Capture();
        return s.width > 0 && Near(s.At(0.5, 0.5), expected);
    })) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0);
    host.Put(kFullscreen, AxArgI2(0));
}

}  // namespace
