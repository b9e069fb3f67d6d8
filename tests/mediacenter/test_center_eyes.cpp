// The VistrelCenter program started on clips with their alignment files,
// in each output mode and drawing library a user may have chosen: each eye
// shows where the output puts it, read back from the full-screen picture.
// Each case starts the program anew, which is why these have a program of
// their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "CenterScreen.h"
#include "ChildProcess.h"
#include "ModuleRegistration.h"
#include "ScopedViewerKey.h"
#include "tools/centershot/ProgramWindow.h"
#include "tools/centershot/ScopedViewerValue.h"

namespace {

::testing::Environment *const g_registered =
    ::testing::AddGlobalTestEnvironment(new RegisteredModule(JOV_CONTROL_PATH));

using centertest::Clip;

using centertest::FullScreenShows;
using centertest::Middle;
using centertest::SavedRenderer;

// The program started on a clip without stereo metadata, with the clip's
// alignment file naming its layout and eye order, in an output mode and
// drawing library of the user's: each eye shows where the output puts it
// (left eye red (200,0,0), right eye blue (0,0,200)), and the file never
// changes the output chosen. A one-eye output shows its own eye, or the other
// one when the file says the order is swapped. Row interlaced puts the left
// eye on the odd rows of the screen.
TEST(CenterProgramProcess, AClipWithItsAlignmentFileShowsEachEyeWhereTheOutputPutsIt)
{
    struct Case {
        const char *clip;
        int layout, order;
        long mode, library;
        COLORREF centre;  // on the even screen row at the middle
        COLORREF below;   // on the odd row below it
    };
    const COLORREF red = RGB(200, 0, 0), blue = RGB(0, 0, 200), magenta = RGB(200, 0, 200);
    const Case cases[] = {
        {"solid_lr", 8, 0, 11, 0, magenta, magenta},   // red-cyan: left in red, right in cyan
        {"solid_rl", 2, 0, 11, 3, magenta, magenta},   // a right-first clip
        {"solid_lr", 8, 1, 2, 5, blue, blue},          // MonoLeft, eye order swapped: the right eye
        {"solid_tb", 10, 0, 11, 0, magenta, magenta},  // top and bottom, MJPEG
        {"solid_tb", 10, 0, 2, 3, red, red},           // MonoLeft of top and bottom
        {"solid_lr", 8, 0, 3, 5, blue, blue},          // MonoRight
        {"solid_rl", 2, 1, 3, 0, red, red},            // MonoRight, eye order swapped: the left eye
        {"solid_lr", 8, 0, 0, 5, blue, red},           // row interlaced
    };
    ScopedViewerKey preferences;
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = (GetSystemMetrics(SM_CYSCREEN) / 2) & ~1;
    const auto alike = [](COLORREF a, COLORREF b) {
        return std::abs(GetRValue(a) - GetRValue(b)) < 40 && std::abs(GetGValue(a) - GetGValue(b)) < 40 &&
               std::abs(GetBValue(a) - GetBValue(b)) < 40;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " mode " + std::to_string(c.mode) + " library " +
                     std::to_string(c.library) + " eye order " + std::to_string(c.order));
        ScopedViewerValue renderer("Renderer", c.mode);
        ScopedViewerValue library("DrawLibrary", c.library);
        const std::string lic =
            "\r\n" + std::to_string(c.layout) + "\r\n0\r\n0\r\n0\r\n0\r\n0\r\n" + std::to_string(c.order) + "\r\n";
        std::ofstream(TestFolder() + "\\" + c.clip + ".lic", std::ios::binary) << lic;
        centershot::TProgram program;
        ASSERT_TRUE(program.Start(WinPath(JOV_CENTER_PATH), Clip(std::string(c.clip) + ".avi"), 60000))
            << program.Error();
        ASSERT_TRUE(program.WaitFor([&] { return program.Playing(); }, 60000));
        program.ToggleFullscreen();
        Middle seen;
        EXPECT_TRUE(FullScreenShows(
            program, x, y, [&](const Middle &m) { return alike(m.centre, c.centre) && alike(m.below, c.below); },
            &seen, 30000))
            << std::hex << seen.centre << " and " << seen.below << " for " << c.centre << " and " << c.below;
        // The control saves every change of output: the one chosen is kept.
        EXPECT_EQ(c.mode, SavedRenderer());
        EXPECT_EQ(0u, program.Close(30000));
    }
}

}  // namespace
