// The media center with the real player control: the main window in this
// process, driven by menu commands, a dropped file and keys; and the
// VistrelCenter program itself, started on a stereo clip like a user would,
// driven from outside by messages and keys, its red-cyan anaglyph picture
// read back from the screen and saved as a screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ModuleRegistration.h"
#include "FormsTestSupport.h"
#include "ScopedViewerKey.h"
#include "mediacenter/MoviePlayerForm.h"
#include "tools/centershot/FittedPicture.h"
#include "tools/centershot/ProgramWindow.h"
#include "tools/centershot/ScopedViewerValue.h"

namespace {

::testing::Environment *const g_registered =
    ::testing::AddGlobalTestEnvironment(new RegisteredModule(JOV_CONTROL_PATH));

// The clips (made by the build, see CMakeLists.txt): 160 x 120 per eye side
// by side, one eye light grey and the other black.
const std::string kGreyBlack = "grey_black.avi";  // left grey, right black
const std::string kBlackGrey = "black_grey.avi";  // left black, right grey

std::string Clip(const std::string &name) { return TestFolder() + "\\" + name; }

using centershot::IsAnaglyphOfGreyAndBlack;
using centershot::IsRedDominant;

// --- the main window in this process ---------------------------------------------

struct CenterProgram : ::testing::Test {
    ScopedViewerKey preferences;
    CRecordingDialogs dialogs;
    std::unique_ptr<TfrmMoviePlayer> form;

    void SetUp() override
    {
        Application().Initialize();
        form.reset(new TfrmMoviePlayer(nullptr));
        ASSERT_NE(nullptr, form->player->ControlWindow()) << "the real control is hosted";
        form->SetBounds(40, 40, 640, 520);
        form->Show();
    }
    void TearDown() override { form.reset(); }
    void Command(const char *path)
    {
        CMenuItem *item = form->MenuItem(path);
        ASSERT_NE(nullptr, item) << path;
        SendMessageA(form->Handle(), WM_COMMAND, item->Command(), 0);
    }
};

// The picture itself is read in the program's own process below: reading
// the screen in the process whose renderer draws can hang under Wine.
TEST_F(CenterProgram, PlaysADroppedClipAndEveryViewingChoiceReachesTheControl)
{
    Command("View/Drawing Library (Speed vs. Quality)/Worst - Windows Standard (GDI)");
    Command("Input Format/Computer Side by Side");
    Command("View/Anaglyph/Red-Cyan Standard Glasses");
    EXPECT_EQ(0, form->player->DrawLibrary());
    EXPECT_EQ(2, form->player->Splitter());
    EXPECT_EQ(11, form->player->Renderer());
    form->UpdateMenus();
    EXPECT_EQ("Red-Cyan Standard Glasses", form->lblRenderer->Caption());

    // Three files dropped on the picture: the first opens and plays.
    std::string names = Clip(kGreyBlack) + '\0' + Clip(kBlackGrey) + '\0' + TestFolder() + "\\missing.avi" + '\0';
    COPYDATASTRUCT data = {TfrmMoviePlayer::kDropFilesCopyData, static_cast<DWORD>(names.size()), &names[0]};
    SendMessageA(form->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    ASSERT_TRUE(PumpUntil([&] { return form->player->GetState() == 2; }, 30000))
        << "state " << form->player->GetState();
    EXPECT_EQ(Clip(kGreyBlack), form->CurrentFileName);
    form->updater->Trigger();
    EXPECT_TRUE(form->progress->Enabled());
    EXPECT_EQ(form->player->GetDurationTime(), form->progress->Max());

    // Each viewing menu reaches the control, and the window's refresh reads
    // it back.
    struct Case {
        const char *path;
        DISPID member;
        double value;
    };
    const Case cases[] = {
        {"View/Monoscopic (2D)", JovDispId::Renderer, 2},
        {"View/Specialized Equipment/Autostereoscopic Monitors (Column Interlaced)", JovDispId::Renderer, 1},
        {"View/Full Screen Modes/Side by Side", JovDispId::Renderer, 10},
        {"View/Free Viewing/Parallel - Freeview", JovDispId::Renderer, 22},
        {"View/Drawing Library (Speed vs. Quality)/Better - Windows Performance (Direct Draw)",
         JovDispId::DrawLibrary, 1},
        {"Input Format/Vertical Stack", JovDispId::Splitter, 1},
        {"Size/Fit to Window", JovDispId::Size, 0},
        {"Size/150%", JovDispId::Size, 150},
        {"View/Anaglyph/Red-Cyan Standard Glasses", JovDispId::Renderer, 11},
        {"Input Format/Computer Side by Side", JovDispId::Splitter, 2},
    };
    for (const Case &c : cases) {
        Command(c.path);
        const double value = c.member == JovDispId::Renderer      ? form->player->Renderer()
                             : c.member == JovDispId::DrawLibrary ? form->player->DrawLibrary()
                             : c.member == JovDispId::Splitter    ? form->player->Splitter()
                                                                  : form->player->Size();
        EXPECT_EQ(c.value, value) << c.path;
    }
    form->UpdateMenus();
    EXPECT_EQ("Red-Cyan Standard Glasses", form->lblRenderer->Caption());
    // The "Flip" button swaps the eyes.
    SendMessageA(form->btnFlip->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(1, form->player->Flipped());
    SendMessageA(form->btnFlip->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(0, form->player->Flipped());

    // P pauses and plays again through the window's keys.
    PostMessageA(form->player->ControlWindow(), WM_KEYUP, 'P', 0);
    EXPECT_TRUE(PumpUntil([&] { return form->player->GetState() == 1; })) << form->player->GetState();
    PostMessageA(form->player->ControlWindow(), WM_KEYUP, 'P', 0);
    EXPECT_TRUE(PumpUntil([&] { return form->player->GetState() == 2; })) << form->player->GetState();

    // Ctrl+S saves the alignment beside the clip and is handled: the
    // control's own key-up for S (swap the eyes) never comes, so the saved
    // eye order stays the picture's. S alone stays the control's key.
    const std::string lic = TestFolder() + "\\grey_black.lic";
    DeleteFileA(lic.c_str());
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE withCtrl[256];
    memcpy(withCtrl, keys, sizeof keys);
    withCtrl[VK_CONTROL] = 0x80;
    SetKeyboardState(withCtrl);
    SendMessageA(form->player->ControlWindow(), WM_KEYUP, 'S', 0);
    SetKeyboardState(keys);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(lic.c_str()));
    EXPECT_EQ(0, form->player->Flipped()) << "the control did not see the key";
    SendMessageA(form->player->ControlWindow(), WM_KEYUP, 'S', 0);
    EXPECT_EQ(1, form->player->Flipped()) << "S alone swaps the eyes in the control";
    form->player->SetFlipped(0);
    DeleteFileA(lic.c_str());

    // Full screen from the menu, left with the F key.
    Command("Size/Fullscreen");
    EXPECT_EQ(1, form->player->Fullscreen());
    PostMessageA(form->player->ControlWindow(), WM_KEYUP, 'F', 0);
    EXPECT_TRUE(PumpUntil([&] { return form->player->Fullscreen() == 0; }));

    Command("File/Close");
    form->Action("actClose")->OnExecute(nullptr);
    EXPECT_EQ(4, form->player->GetState());
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The clips carry no stereo metadata, for which the control falls back to a
// layout of its own: the movie's alignment file wins over that, and a value
// in it the control does not take falls back to 0 like a malformed one.
TEST_F(CenterProgram, AMoviesAlignmentFileWinsOverTheFallbackLayoutAndWildValuesFallBackToZero)
{
    struct Case {
        const char *name;
        const char *lic;
        long splitter;
        double cross, vertical, theta;
        short flipped;
    };
    const Case cases[] = {
        {"aligned", "\r\n8\r\n3\r\n-2\r\n0\r\n0\r\n1.5\r\n1\r\n", 8, 3, -2, 1.5, 1},
        {"wild", "\r\n99\r\n20000\r\n1e300\r\n0\r\n0\r\n-1e300\r\n0\r\n", 0, 0, 0, 0, 0},
        {"vlr", "\r\n10\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n", 10, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = TestFolder() + "\\" + c.name + ".avi";
        ASSERT_TRUE(CopyFileA(Clip(kGreyBlack).c_str(), movie.c_str(), FALSE));
        std::ofstream(TestFolder() + "\\" + c.name + ".lic", std::ios::binary) << c.lic;
        ASSERT_TRUE(form->OpenMediaFile(movie));
        EXPECT_EQ(c.splitter, form->player->Splitter());
        EXPECT_EQ(c.cross, form->player->CrossCorrection());
        EXPECT_EQ(c.vertical, form->player->VerticalCorrection());
        EXPECT_EQ(c.theta, form->player->ThetaCorrection());
        EXPECT_EQ(c.flipped, form->player->Flipped());
    }
    form->Action("actClose")->OnExecute(nullptr);
}

TEST_F(CenterProgram, APlaylistPlaysToItsEndOrLoopsOnTheControlsEndOfStream)
{
    // A relative entry found only from the playlist's own folder.
    CreateDirectoryA((TestFolder() + "\\lists").c_str(), nullptr);
    std::ofstream(TestFolder() + "\\lists\\two.jov", std::ios::binary)
        << "..\\short1.avi\r\n\r\n" + Clip("short2.avi") + "\r\n";
    const std::string first = TestFolder() + "\\lists\\..\\short1.avi";
    form->OpenPlaylist(TestFolder() + "\\lists\\two.jov");
    ASSERT_TRUE(form->PlaylistActive);
    EXPECT_EQ(first, form->CurrentFileName);
    EXPECT_TRUE(PumpUntil([&] { return form->CurrentFileName == Clip("short2.avi"); }, 30000))
        << "the end of the first clip opens the second";
    // The end of the last one leaves the program there, with the playlist.
    EXPECT_TRUE(PumpUntil([&] { return form->PlaylistIndex == 2; }, 30000));
    EXPECT_EQ(0, form->player->Fullscreen());
    // Looping: the end of the last entry returns to the first.
    form->Action("actLoopMovie")->Execute();
    EXPECT_EQ(0, form->player->LoopPlay()) << "the program loops the playlist itself";
    form->PlaylistIndex = 1;
    ASSERT_TRUE(form->PlayPlaylistItem());
    EXPECT_TRUE(PumpUntil([&] { return form->CurrentFileName == first; }, 30000));
    form->Action("actLoopMovie")->Execute();
    EXPECT_FALSE(form->Looping);
    form->Action("actStop")->OnExecute(nullptr);
    EXPECT_FALSE(form->PlaylistActive);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(CenterProgram, TheWindowsMoveReachesTheControlAsTwoCoordinates)
{
    std::vector<std::pair<WPARAM, LPARAM>> moves;
    auto old = form->player->ControlWindowProc;
    form->player->ControlWindowProc = [&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_MOVE)
            moves.push_back({wp, lp});
        return old(msg, wp, lp);
    };
    SendMessageA(form->Handle(), WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(-20), 35));
    // The control window also gets moves of its own placement: look for ours.
    const std::pair<WPARAM, LPARAM> expected = {static_cast<WPARAM>(-20), 35};
    EXPECT_TRUE(PumpUntil([&] { return std::find(moves.begin(), moves.end(), expected) != moves.end(); }));
    form->player->ControlWindowProc = old;
}

// --- the program itself -----------------------------------------------------------------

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

// The output mode a program left in the machine-wide viewing preferences.
long SavedRenderer()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    DWORD v = 0, size = sizeof v, type = 0;
    const bool read = RegQueryValueExA(key, "Renderer", nullptr, &type, reinterpret_cast<BYTE *>(&v), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_DWORD;
    RegCloseKey(key);
    return read ? static_cast<long>(v) : -1;
}

// Two pixels of the screen, one above the other (the eye table reads the
// middle of the screen on an even row and the odd row below).
struct Middle {
    COLORREF centre = 0, below = 0;
    bool operator==(const Middle &o) const { return centre == o.centre && below == o.below; }
};
Middle ReadMiddle(int x, int y) { return {centershot::ScreenPixel(x, y), centershot::ScreenPixel(x, y + 1)}; }

// A colour no clip and no output of theirs has.
constexpr COLORREF kUndrawn = RGB(0x5A, 0x1F, 0x6B);

// Paints the two pixels (and a few around them) with kUndrawn on the window
// that shows there, and answers whether the screen then shows it.
bool MarkUndrawn(int x, int y)
{
    HWND window = WindowFromPoint(POINT{x, y});
    POINT at = {x, y};
    if (!window || !ScreenToClient(window, &at))
        return false;
    HDC dc = GetDC(window);
    if (!dc)
        return false;
    HBRUSH brush = CreateSolidBrush(kUndrawn);
    const RECT mark = {at.x - 2, at.y - 2, at.x + 3, at.y + 4};
    FillRect(dc, &mark, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
    const Middle m = ReadMiddle(x, y);
    return m.centre == kUndrawn && m.below == kUndrawn;
}

// Whether the program's full-screen picture shows what `wanted` asks at the
// middle of the screen. The renderer draws in the program's process, where
// nothing can ask it how often it drew, so its draws are seen on the screen:
// a mark painted over the middle in a colour no clip has is gone once the
// renderer draws there, and what shows then is what it drew. True as soon as
// the middle is the one wanted; false as soon as five draws in a row showed
// the same other picture (black too: once the renderer draws, a black
// picture that stays is a wrong one), or when the time is up (it is for the
// program's first draws on a loaded machine). *seen holds the last read.
template <class Wanted>
::testing::AssertionResult FullScreenShows(centershot::TProgram &program, int x, int y, Wanted wanted,
                                           Middle *seen, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    const auto left = [&] {
        const DWORD spent = GetTickCount() - start;
        return spent < timeoutMs ? timeoutMs - spent : 0;
    };
    if (!program.WaitFor([&] { return program.FullScreenWindow() != nullptr; }, timeoutMs))
        return ::testing::AssertionFailure() << "no full-screen window within " << timeoutMs / 1000 << " s";
    *seen = ReadMiddle(x, y);
    if (wanted(*seen))
        return ::testing::AssertionSuccess();
    int alike = 0, marks = 0, draws = 0;
    Middle last;
    while (left() > 0) {
        if (!MarkUndrawn(x, y)) {
            // Drawn over before it was read: again, after a moment.
            if (!program.FullScreenWindow())
                return ::testing::AssertionFailure() << "the full-screen window went away";
            program.WaitFor([] { return false; }, 20);
            continue;
        }
        ++marks;
        if (!program.WaitFor(
                [&] {
                    *seen = ReadMiddle(x, y);
                    return seen->centre != kUndrawn && seen->below != kUndrawn;
                },
                left()))
            break;
        ++draws;
        if (wanted(*seen))
            return ::testing::AssertionSuccess();
        alike = alike > 0 && *seen == last ? alike + 1 : 1;
        last = *seen;
        if (alike >= 5) {
            const bool black = (seen->centre & 0xFFFFFF) == 0 && (seen->below & 0xFFFFFF) == 0;
            return ::testing::AssertionFailure()
                   << "the picture settled " << (black ? "black" : "on another picture") << " over " << alike
                   << " draws, in " << GetTickCount() - start << " ms";
        }
    }
    return ::testing::AssertionFailure() << (draws   ? "the picture did not hold still"
                                             : marks ? "the program drew nothing"
                                                     : "no mark painted over the middle showed")
                                         << " within " << timeoutMs / 1000 << " s (" << draws << " draws seen)";
}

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

// Where centershot expects the full-screen picture: the movie's frame laid
// out by its layout and the output mode, fitted to the 1280x1024 screen or
// at the zoom asked, as the renderer draws it (measured on the screen: a 4:3
// eye fills the width, 1280x960 at y 32). A picture laid out for the
// program's window, or drawn before the full-screen window took the screen's
// size, fills another place.
TEST(CenterShotCopies, ThePictureBelongsWhereTheMoviesFrameFitsTheScreen)
{
    const SIZE screen = {1280, 1024};
    const struct {
        const char *what;
        SIZE frame;
        int layout;
        long mode;
        double zoom, cross;
        RECT expected;
    } cases[] = {
        {"over-under, red-cyan, fitted", {160, 240}, StereoLayout_VLR, 11, 0, 0, {0, 32, 1280, 992}},
        {"side by side, red-cyan, fitted", {320, 120}, StereoLayout_HLR, 11, 0, 0, {0, 32, 1280, 992}},
        {"side by side at 100 %", {320, 120}, StereoLayout_HRL, 11, 100, 0, {560, 452, 720, 572}},
        {"a 16:9 movie fills the width", {640, 180}, StereoLayout_HLR, 11, 0, 0, {0, 152, 1280, 872}},
    };
    for (const auto &c : cases) {
        centershot::PictureSource source;
        source.frame = c.frame;
        source.layout = c.layout;
        source.cross = c.cross;
        const RECT r = centershot::FittedRect(source, c.mode, c.zoom, screen);
        EXPECT_TRUE(centershot::SameRect(r, c.expected))
            << c.what << ": " << centershot::Describe(r) << " for " << centershot::Describe(c.expected);
    }
    // What was seen in loaded runs is not that place.
    const RECT fitted = {0, 32, 1280, 992};
    EXPECT_FALSE(centershot::SameRect(RECT{0, 12, 632, 369}, fitted)) << "the picture laid out for the window";
    EXPECT_FALSE(centershot::SameRect(RECT{64, 63, 696, 82}, fitted)) << "the main window's menu bar";
    EXPECT_FALSE(centershot::SameRect(RECT{}, fitted)) << "a black screen";
    EXPECT_TRUE(centershot::SameRect(RECT{1, 31, 1279, 993}, fitted)) << "a pixel either way";
}

// Which copy of the screen centershot may take for the full-screen picture.
// Until Wine has put a newly shown window's first drawing on the screen, the
// screen still shows the main window (a window 100x80 with a white menu
// bar, a movie place and a grey button panel, here), perhaps with its menu
// bar or its movie redrawn: that copy is not the picture, however little of
// the main window changed; a picture of any size over it is.
TEST(CenterShotCopies, TheMainWindowStillShownIsNotTheFullScreenPicture)
{
    const RECT window = {20, 10, 120, 90}, movie = {20, 15, 120, 70};
    const auto screen = [&](DWORD menu, DWORD inMovie, DWORD panel) {
        centershot::ScreenCopy copy;
        copy.width = 200;
        copy.height = 100;
        copy.pixels.assign(200 * 100, 0);
        for (int y = window.top; y < window.bottom; ++y) {
            for (int x = window.left; x < window.right; ++x)
                copy.pixels[y * 200 + x] = y < movie.top ? menu : y < movie.bottom ? inMovie : panel;
        }
        return copy;
    };
    const centershot::ScreenCopy before = screen(0xFFFFFF, 0x000000, 0xF5F5F5);
    centershot::ScreenCopy menuRedrawn = before, picture = screen(0x000000, 0x000000, 0x000000);
    for (int x = 22; x < 60; ++x)
        menuRedrawn.pixels[12 * 200 + x] = 0x808080;
    for (int y = 40; y < 60; ++y) {
        for (int x = 80; x < 120; ++x)
            picture.pixels[y * 200 + x] = 0xC03ED0;
    }
    const struct {
        const char *what;
        centershot::ScreenCopy shot;
        bool covers;
    } cases[] = {
        {"the main window unchanged", before, false},
        {"its menu bar partly redrawn", menuRedrawn, false},
        {"its movie playing on", screen(0xFFFFFF, 0x4080C0, 0xF5F5F5), false},
        {"a picture filling the screen", screen(0xC03ED0, 0xC03ED0, 0xC03ED0), true},
        {"a picture at its own size in the middle", picture, true},
        {"a white picture over the menu bar, grey over the buttons", screen(0xFFFFFF, 0xFFFFFF, 0xF0F0F0), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.covers, centershot::Covers(before, c.shot, window, movie)) << c.what;
    // A main window drawn all black before tells nothing apart.
    EXPECT_TRUE(centershot::Covers(screen(0, 0, 0), before, window, movie));

    // The main window's place is where it shows, not its frame's black.
    const RECT shown = centershot::LitBounds(before);
    EXPECT_TRUE(EqualRect(&shown, &window));
}

}  // namespace
