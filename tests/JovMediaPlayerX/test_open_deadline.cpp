// A movie cut inside its first frame (the first 10 KB of the README's sample
// clip): the platform's parser waits for the rest of that frame without a
// limit, both in the Windows Media reader's open (a file) and in the graph's
// own parser (the same bytes from a web server, through the control's file
// source). The control opening it answers a failure once its deadline has
// passed, holds nothing open, and the next movie plays in the same control.
// The parser's threads stay stuck until their process ends, so the controls
// are hosted by a child process of this test.
#include "LoopbackHttpServer.h"  // winsock2.h before windows.h

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ControlTestHost.h"
#include "MediaFixtures.h"
#include "common/DeadlineCall.h"
#include "common/UrlAllowList.h"
#include "filters/stereorenderer/JovStereoVideo.h"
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
    kOpenURL = 9,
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
    const DWORD code = RunChildProcess("\"" + SelfPath() + "\" --gtest_filter=OpenDeadlineChild.*", 180000);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    EXPECT_EQ(0u, code) << "the child's checks failed (its output is above)";
    DeleteFileA(PathOf("cut-sample.avi").c_str());
}

// One control in the child, with the settings the pictures below assume.
class OpenDeadlineChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv(kChildVariable))
            GTEST_SKIP();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer");
        controltest::Placement place;
        place.title = "deadline";
        host.reset(new controltest::ControlHost(place));
        ASSERT_TRUE(host->Ok());
        host->Put(kDrawLibrary, AxArgI4(kDirect3D));
        host->Put(kColorTransformType, AxArgI4(0));
    }
    void TearDown() override { host.reset(); }

    // Opens the cut movie by this member and argument: a failure after the
    // deadline, and nothing left open.
    void OpenTheCutMovie(DISPID member, const std::string &where)
    {
        const DWORD start = GetTickCount();
        const long answer = host->Call(member, {AxArgStr(where.c_str())});
        const DWORD elapsed = GetTickCount() - start;
        EXPECT_EQ(E_FAIL, answer);
        EXPECT_GE(elapsed, jov::kDecoderAnswerMs - 1000);
        EXPECT_LT(elapsed, jov::kDecoderAnswerMs + 10000);
        EXPECT_EQ(4, host->Call(kGetState));
        EXPECT_EQ(0, host->Call(kIsOpen));
        EXPECT_EQ(nullptr, host->control->Graph());
        EXPECT_EQ("", host->control->CurrentUrl());
    }

    // A good movie then plays in the same control: a left-first movie without
    // metadata, in the right-first layout the control falls back to.
    void PlayAGoodMovie()
    {
        host->Put(kFullscreen, AxArgI2(1));
        host->Put(kRenderer, AxArgI4(kRedCyan));
        ASSERT_EQ(S_OK, host->Call(kOpenFile, {AxArgStr(PathOf("sbs.avi").c_str())}));
        EXPECT_EQ(2, host->Call(kGetState));
        const DWORD expected = RedCyan(kRight, kLeft);
        Shot s;
        EXPECT_TRUE(PumpUntil([&] {
            s = host->Capture();
            return s.width > 0 && Near(s.At(0.5, 0.5), expected);
        })) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0);
        host->Put(kFullscreen, AxArgI2(0));
    }

    controltest::Ole ole;
    std::unique_ptr<controltest::ControlHost> host;
};

// A local file goes to the control's Windows Media reader source first, whose
// reader never comes back from its open.
TEST_F(OpenDeadlineChild, AFileCutInsideItsFirstFrame)
{
    OpenTheCutMovie(kOpenFile, PathOf("cut-sample.avi"));
    PlayAGoodMovie();
}

// From a web server the bytes reach the platform's parser through the
// control's file source while the graph connects it, with the stereo
// renderer in the graph: that graph is left to its worker, and the renderer
// with it, out of sight; the control takes a new renderer.
TEST_F(OpenDeadlineChild, TheSameBytesFromAWebServer)
{
    LoopbackHttpServer server;
    const std::vector<BYTE> cut = media::ReadAll("cut-sample.avi");
    server.Add("/cut.avi", std::string(cut.begin(), cut.end()), "video/avi");
    SetExtraAllowedSite("127.0.0.1");
    IJovStereoRenderer *before = host->control->StereoRenderer();
    ASSERT_NE(nullptr, before);
    HWND beforeWindow = static_cast<CJovStereoRenderer *>(before)->GetVideo()->GetWindowHWND();
    OpenTheCutMovie(kOpenURL, server.Url("/cut.avi"));
    SetExtraAllowedSite("");
    EXPECT_GT(server.Requests(), 0);
    EXPECT_NE(before, host->control->StereoRenderer());
    EXPECT_NE(nullptr, host->control->StereoRenderer());
    EXPECT_FALSE(IsWindowVisible(beforeWindow));
    PlayAGoodMovie();
}

}  // namespace
