// The VistrelCenter program itself, started on a stereo clip as a user
// would, driven from outside by messages and keys: its red-cyan anaglyph
// picture read back from the screen and saved as a screenshot, its message
// box, and its end after an open that never finished.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CenterScreen.h"
#include "ChildProcess.h"
#include "ModuleRegistration.h"
#include "ScopedViewerKey.h"
#include "mediacenter/MoviePlayerForm.h"
#include "tools/centershot/ProgramWindow.h"
#include "tools/centershot/ScopedViewerValue.h"

namespace {

::testing::Environment *const g_registered =
    ::testing::AddGlobalTestEnvironment(new RegisteredModule(JOV_CONTROL_PATH));

using centertest::Clip;
using centertest::kBlackGrey;
using centertest::kGreyBlack;

using centershot::IsAnaglyphOfGreyAndBlack;
using centertest::FullScreenShows;
using centertest::Middle;

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void SendKeys(std::initializer_list<std::pair<WORD, bool>> keys)
{
    std::vector<INPUT> in;
    for (auto k : keys) {
        INPUT i = {};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k.first;
        i.ki.dwFlags = k.second ? 0 : KEYEVENTF_KEYUP;
        in.push_back(i);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// Started on a playlist that names a network location, which the control
// refuses to open from a file: the program says so in a message box over its
// window, and once the box is answered it goes on running and closes as
// usual.
TEST(CenterProgramProcess, ShowsItsMessageInABoxAndGoesOnOnceItIsAnswered)
{
    ScopedViewerKey preferences;
    // The control refuses before it reaches the network: nothing listens
    // there.
    const std::string playlist = TestFolder() + "\\network.asx";
    std::ofstream(playlist, std::ios::binary)
        << "<ASX version=\"3.0\"><Entry><Ref href=\"http://127.0.0.1:9/clip.avi\"/></Entry></ASX>\r\n";
    centershot::TProgram program;
    ASSERT_TRUE(program.Start(WinPath(JOV_CENTER_PATH), playlist, 60000)) << program.Error();
    std::string words;
    HWND box = nullptr;
    bool gone = false;
    // Settled once the box shows, or once the window is gone (the program
    // crashed inside the box).
    program.WaitFor(
        [&] {
            // The box first: its words are read once it shows, never from
            // a look taken just before it came.
            box = program.ShownBox();
            gone = !IsWindowVisible(program.Window());
            words = program.OwnWords();
            return box || gone;
        },
        30000);
    ASSERT_NE(std::string::npos, words.find("you are not authorized to open URL media files"))
        << (gone ? "the program's window went away" : box ? "the box said other words" : "no box")
        << (words.empty() ? "" : ": " + words);
    EXPECT_NE(std::string::npos, words.find("\"Vistrel Media Center\"")) << words;
    EXPECT_FALSE(IsWindowEnabled(program.Window())) << "the box is modal over the window";

    // OK answers it; the window takes input again and the program runs on.
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(program.WaitFor([&] { return !IsWindow(box) && IsWindowEnabled(program.Window()); }, 30000))
        << program.OwnWords();
    DWORD_PTR answer = 0;
    EXPECT_NE(0, SendMessageTimeoutA(program.Window(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer))
        << "the program answers its window's messages";
    EXPECT_EQ(0u, program.Close(30000));
    DeleteFileA(playlist.c_str());
}

// Started on a movie cut inside its first frame, on which the platform's
// parser waits without a limit: the program is closed while the control
// waits for the decoder, takes the close once the open has failed at its
// deadline, and ends cleanly with a worker still stuck in the parser.
TEST(CenterProgramProcess, ClosesCleanlyAfterAnOpenWhoseDecoderNeverAnswered)
{
    ScopedViewerKey preferences;
    // The first 10 KB of the README's sample clip: its headers and the start
    // of its first JPEG frame.
    std::string bytes = ReadFile(Clip("sample-stereo.avi"));
    ASSERT_GT(bytes.size(), 100000u);
    bytes.resize(10240);
    const std::string movie = TestFolder() + "\\stuck.avi";
    std::ofstream(movie, std::ios::binary) << bytes;

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        centershot::TProgram program;
        const DWORD start = GetTickCount();
        ASSERT_TRUE(program.Start(WinPath(JOV_CENTER_PATH), movie, 60000)) << program.Error();
        EXPECT_EQ(0u, program.Close(90000));
        // The open really waited: the close came only after its deadline.
        EXPECT_GE(GetTickCount() - start, 10000u);
    }
    DeleteFileA(movie.c_str());
}

TEST(CenterProgramProcess, StartsOnAClipPlaysItInRedCyanAndTakesDropsKeysAndClose)
{
    ScopedViewerKey preferences;
    ScopedViewerValue renderer("Renderer", 11);
    ScopedViewerValue library("DrawLibrary", 0);
    // The clip with its alignment file: side by side, no corrections.
    const std::string movie = TestFolder() + "\\program.avi";
    const std::string dropped = TestFolder() + "\\dropped.avi";
    ASSERT_TRUE(CopyFileA(Clip(kGreyBlack).c_str(), movie.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Clip(kBlackGrey).c_str(), dropped.c_str(), FALSE));
    const std::string layout = "\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";
    std::ofstream(TestFolder() + "\\program.lic", std::ios::binary) << layout;
    std::ofstream(TestFolder() + "\\dropped.lic", std::ios::binary) << layout;

    centershot::TProgram program;
    ASSERT_TRUE(program.Start(WinPath(JOV_CENTER_PATH), movie, 60000)) << program.Error();
    EXPECT_EQ("Vistrel", program.Caption());
    ASSERT_TRUE(program.WaitFor([&] { return program.Playing(); }, 60000)) << "the command-line file plays";
    // Full screen through the F key: the picture is read there, where the
    // video window is a top-level window of its own.
    program.ToggleFullscreen();
    Middle first;
    const ::testing::AssertionResult shown =
        FullScreenShows(program, GetSystemMetrics(SM_CXSCREEN) / 2 + 10, GetSystemMetrics(SM_CYSCREEN) / 2,
                        [](const Middle &m) { return IsAnaglyphOfGreyAndBlack(m.centre); }, &first, 30000);
    ASSERT_TRUE(program.SaveScreen("center_anaglyph.png")) << program.Error();
    ASSERT_TRUE(shown) << std::hex << first.centre;
    // Out of full screen again before the keys below: they go to the
    // window in front.
    program.ToggleFullscreen();
    ASSERT_TRUE(program.WaitFor([&] { return program.FullScreenWindow() == nullptr; }, 30000));

    // A file dropped on the picture opens in place of the first (the saved
    // alignment below lands beside it).
    std::string names = dropped + '\0' + movie + '\0';
    COPYDATASTRUCT data = {TfrmMoviePlayer::kDropFilesCopyData, static_cast<DWORD>(names.size()), &names[0]};
    SendMessageA(program.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));

    // A device change only re-arms the camera check.
    SendMessageA(program.Window(), WM_DEVICECHANGE, 7, 0);

    // Shift+Right turns the picture by a thousandth of a degree and Ctrl+S
    // saves it beside the dropped movie, as a user's keys do (the program
    // takes its posted drop before the keys).
    DeleteFileA((TestFolder() + "\\dropped.lic").c_str());
    ASSERT_TRUE(program.Activate()) << program.Error();
    SendKeys({{VK_SHIFT, true}, {VK_RIGHT, true}, {VK_RIGHT, false}, {VK_SHIFT, false}});
    SendKeys({{VK_CONTROL, true}, {'S', true}, {'S', false}, {VK_CONTROL, false}});
    EXPECT_TRUE(program.WaitFor(
        [&] { return GetFileAttributesA((TestFolder() + "\\dropped.lic").c_str()) != INVALID_FILE_ATTRIBUTES; },
        20000));
    const std::string saved = ReadFile(TestFolder() + "\\dropped.lic");
    EXPECT_TRUE(saved == "\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0.001\r\n0\r\n" ||
                saved == "\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0,001\r\n0\r\n")
        << saved;

    // Closing the window ends the program.
    EXPECT_EQ(0u, program.Close(30000));
}

}  // namespace
