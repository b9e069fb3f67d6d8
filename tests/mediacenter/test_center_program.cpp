// The media center with the real player control: the main window in this
// process, driven by menu commands, a dropped file and keys; and which copy
// of the screen centershot takes for the program's full-screen picture. The
// program itself, started from outside, is test_center_process's and
// test_center_eyes'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ModuleRegistration.h"
#include "CenterScreen.h"
#include "FormsTestSupport.h"
#include "ScopedViewerKey.h"
#include "mediacenter/MoviePlayerForm.h"
#include "tools/centershot/FittedPicture.h"
#include "tools/centershot/ProgramWindow.h"

namespace {

::testing::Environment *const g_registered =
    ::testing::AddGlobalTestEnvironment(new RegisteredModule(JOV_CONTROL_PATH));

using centertest::Clip;
using centertest::kBlackGrey;
using centertest::kGreyBlack;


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

    // Without an alignment file the program may take the layout from the
    // movie's own metadata: an over-under movie's place counts then, and
    // still none of what was seen in loaded runs does. With one, only its
    // layout's place counts.
    centershot::PictureSource source;
    source.frame = {320, 120};
    const auto counts = [&](const RECT &lit) {
        for (const RECT &place : centershot::FittedRects(source, 11, 0, screen)) {
            if (centershot::SameRect(lit, place))
                return true;
        }
        return false;
    };
    const RECT sideBySide = {0, 32, 1280, 992}, overUnder = {0, 392, 1280, 632};
    EXPECT_TRUE(counts(sideBySide)) << "side by side, the program's own fallback";
    EXPECT_TRUE(counts(overUnder)) << "over-under, as the movie's metadata may say";
    for (const RECT &wrong : {RECT{0, 12, 632, 369}, RECT{64, 63, 696, 82}, RECT{}})
        EXPECT_FALSE(counts(wrong)) << centershot::Describe(wrong);
    source.aligned = true;
    EXPECT_TRUE(counts(sideBySide));
    EXPECT_FALSE(counts(overUnder)) << "an alignment file says side by side";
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
