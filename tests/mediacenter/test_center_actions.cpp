// The media center's main window against a recording fake of the control:
// every action of the menus (what its execute writes, what its update
// reads back into checked, enabled and visible), the menus, the label of
// the chosen viewer, the sliders, keys, timers, the duration text and the
// reaction to the control's events.
#include "CenterFakeFixture.h"

#include <cmath>

namespace {

using W = CenterFake::Write;
namespace D = JovDispId;

// --- one table: each value action writes its member, its update checks it ---

struct ValueRow {
    // This is the name Act uses to look up the action.
    const char *action;
    // This is the member the action's update reads back to decide whether it is checked.
    DISPID member;
    double value;
    std::vector<W> writes;  // what the execute writes, in order
};

const std::vector<ValueRow> &ValueRows()
{
    // The rows are built once and reused. Each row's value is also the value its member must read
    // back for the action to be checked. Crosseye and parallel write DrawLibraryQuality 0 and
    // DrawLibrary 2 before the renderer; every other action writes only its own member.
    static const std::vector<ValueRow> rows = {
        {"actRowInterlaced", D::Renderer, 0, {{D::Renderer, 0}}},
        {"actColumnInterlaced", D::Renderer, 1, {{D::Renderer, 1}}},
        {"actMono", D::Renderer, 2, {{D::Renderer, 2}}},
        {"actCrosseye", D::Renderer, 5, {{D::DrawLibraryQuality, 0}, {D::DrawLibrary, 2}, {D::Renderer, 5}}},
        {"actTopBottom", D::Renderer, 9, {{D::Renderer, 9}}},
        {"actSideBySide", D::Renderer, 10, {{D::Renderer, 10}}},
        {"actAnaglyphRedCyan", D::Renderer, 11, {{D::Renderer, 11}}},
        {"actAnaglyphRedBlue", D::Renderer, 12, {{D::Renderer, 12}}},
        {"actAnaglyphRedGreen", D::Renderer, 13, {{D::Renderer, 13}}},
        {"actAnaglyphGreenBlue", D::Renderer, 14, {{D::Renderer, 14}}},
        {"actAnaglyphGreenPurple", D::Renderer, 15, {{D::Renderer, 15}}},
        {"actAnaglyphBlueYellow", D::Renderer, 16, {{D::Renderer, 16}}},
        {"actSoftwarePageFlip", D::Renderer, 17, {{D::Renderer, 17}}},
        {"actVR920", D::Renderer, 19, {{D::Renderer, 19}}},
        {"actParallel",
         D::Renderer,
         22,
         {{D::DrawLibraryQuality, 0}, {D::DrawLibrary, 2}, {D::Renderer, 22}}},
        {"actZ800", D::Renderer, 25, {{D::Renderer, 25}}},
        {"act3DTV", D::Renderer, 26, {{D::Renderer, 26}}},
        {"actVerticalStackHalfHeight", D::Splitter, 0, {{D::Splitter, 0}}},
        {"actVerticalStack", D::Splitter, 1, {{D::Splitter, 1}}},
        {"actHorizontalStack", D::Splitter, 2, {{D::Splitter, 2}}},
        {"actMonoscopic", D::Splitter, 3, {{D::Splitter, 3}}},
        {"actHorizontalStackHalfHeight", D::Splitter, 4, {{D::Splitter, 4}}},
        {"actInterlaced", D::Splitter, 5, {{D::Splitter, 5}}},
        {"actTriDefBB", D::Splitter, 7, {{D::Splitter, 7}}},
        {"act3DTVSbSFull", D::Splitter, 8, {{D::Splitter, 8}}},
        {"act3DTVSbS", D::Splitter, 9, {{D::Splitter, 9}}},
        {"actGdi", D::DrawLibrary, 0, {{D::DrawLibrary, 0}}},
        {"actDirectDraw", D::DrawLibrary, 1, {{D::DrawLibrary, 1}}},
        {"actDrawLibD3D", D::DrawLibrary, 5, {{D::DrawLibrary, 5}}},
        {"actSize25", D::Size, 25, {{D::Size, 25}}},
        {"actSize50", D::Size, 50, {{D::Size, 50}}},
        {"actSize75", D::Size, 75, {{D::Size, 75}}},
        {"actSize100", D::Size, 100, {{D::Size, 100}}},
        {"actSize150", D::Size, 150, {{D::Size, 150}}},
        {"actSize200", D::Size, 200, {{D::Size, 200}}},
        {"actSizeFit", D::Size, 0, {{D::Size, 0}}},
        {"actSpeed25", D::Rate, 0.25, {{D::Rate, 0.25}}},
        {"actSpeed50", D::Rate, 0.5, {{D::Rate, 0.5}}},
        {"actSpeed75", D::Rate, 0.75, {{D::Rate, 0.75}}},
        {"actSpeed100", D::Rate, 1.0, {{D::Rate, 1.0}}},
        {"actSpeed125", D::Rate, 1.25, {{D::Rate, 1.25}}},
        {"actSpeed150", D::Rate, 1.5, {{D::Rate, 1.5}}},
        {"actSpeed175", D::Rate, 1.75, {{D::Rate, 1.75}}},
        {"actSpeed200", D::Rate, 2.0, {{D::Rate, 2.0}}},
    };
    return rows;
}

TEST_F(CenterFake, EachValueActionWritesItsMembersInOrderAndIsCheckedByWhatTheControlReads)
{
    // For each row, the action must be unchecked under a foreign value, then write exactly its own
    // list, then be checked.
    for (const ValueRow &row : ValueRows()) {
        SCOPED_TRACE(row.action);
        // Something else is chosen first: the action is not checked.
        AnswerDouble(row.member, row.member == D::Rate ? 3.0 : 99.0);
        CAction *a = Act(row.action);
        a->Update();
        EXPECT_FALSE(a->Checked());
        // Reset clears the recorded calls but keeps the answers, which later tests also rely on.
        // Writes() then holds only this execute's writes.
        fake.Reset();
        ASSERT_TRUE(a->Execute());
        EXPECT_EQ(row.writes, Writes());
        // No answer is set after Execute, so the check relies on the fake answering a read with
        // the value last written to that member.
        a->Update();
        EXPECT_TRUE(a->Checked()) << "checked by what the control reads back";
    }
}

TEST_F(CenterFake, UpdatesOnlyReadTheControl)
{
    // These answers cover the open state, the enabled states, the duration and the three
    // corrections that the updates read.
    AnswerShort(D::IsOpen, 1);
    AnswerShort(D::IsStopEnabled, 1);
    AnswerShort(D::IsPauseEnabled, 1);
    Answer(D::GetState, 2);
    fake.SetAnswer(D::GetDurationTime, AxVar(static_cast<LONGLONG>(90)));
    AnswerDouble(D::CrossCorrection, 2.4);
    AnswerDouble(D::VerticalCorrection, -1.6);
    AnswerDouble(D::ThetaCorrection, 0.0125);
    form->UpdateActions();
    form->UpdateMenus();
    // InitPopup runs each top menu's popup-time update, which must not write either.
    for (CMenuItem *top : form->MainMenu1->Items())
        CMenu::InitPopup(top->SubMenu());
    // This shows the updates did read the control, so the empty write list below proves something.
    EXPECT_FALSE(fake.calls.empty());
    EXPECT_EQ(std::vector<W>{}, Writes()) << "no update writes a value back";
    // The sliders follow the control's corrections, rounded, and the
    // rounded values never reach the control.
    EXPECT_EQ(2, form->hCorr->Position());
    EXPECT_EQ(-2, form->vCorr->Position());
    EXPECT_EQ(13, form->theta->Position());
    EXPECT_EQ("13", form->theta->Hint());
    // 90 seconds in state 2 shows as hours, minutes and seconds, with a trailing space.
    EXPECT_EQ("00:01:30 ", form->lblDuration->Caption());
}

TEST_F(CenterFake, TheViewerLabelNamesTheLastCheckedOutputModeOrAsksForOne)
{
    struct Case {
        long renderer;
        const char *label;
    };
    // Renderers 2 and 3 share the mono label. Renderers 6 and 28 have no label, so the prompt to
    // choose one shows.
    const Case cases[] = {
        {11, "Red-Cyan Standard Glasses"},
        {3, "Monoscopic (2D)"},
        {2, "Monoscopic (2D)"},
        {22, "Parallel - Freeview"},
        {6, "<choose viewer>"},
        {4, "Open GL Quad Buffered Stereo"},
        {28, "<choose viewer>"},
        {0, "Shutter Glasses / Zalman 3D (Row Interlaced)"},
    };
    for (const Case &c : cases) {
        Answer(D::Renderer, c.renderer);
        form->UpdateMenus();
        EXPECT_EQ(c.label, form->lblRenderer->Caption()) << c.renderer;
    }
}

TEST_F(CenterFake, FreeViewingUnderDirect3DSwitchesToGdiPlusAndNoLibraryShowsChecked)
{
    // Direct3D is the current library, and its item is checked before the change.
    Answer(D::DrawLibrary, 5);
    Act("actDrawLibD3D")->Update();
    EXPECT_TRUE(Act("actDrawLibD3D")->Checked());
    fake.Reset();
    Act("actCrosseye")->Execute();
    // The free-viewing renderer first sets library 2. None of the four library items stands for 2,
    // so afterwards none of them is checked.
    EXPECT_EQ((std::vector<W>{{D::DrawLibraryQuality, 0}, {D::DrawLibrary, 2}, {D::Renderer, 5}}), Writes());
    for (const char *lib : {"actGdi", "actDirectDraw", "actDrawLibOpenGL", "actDrawLibD3D"}) {
        Act(lib)->Update();
        EXPECT_FALSE(Act(lib)->Checked()) << lib;
    }
}

TEST_F(CenterFake, QuadBufferedStereoAndOpenGLDrawingFollowWhatTheControlOffers)
{
    Answer(D::Renderer, 11);
    // With both answers 0, the OpenGL renderer and drawing items are disabled and nothing is
    // written.
    AnswerShort(D::IsOpenGLStereoAvailable, 0);
    AnswerShort(D::IsOpenGLDrawLibraryAvailable, 0);
    EXPECT_FALSE(Act("actOpenGL")->Execute());
    // Calling OnExecute directly skips Execute's refusal, yet it still writes nothing.
    Act("actOpenGL")->OnExecute(Act("actOpenGL"));  // even when run directly
    EXPECT_FALSE(Act("actOpenGL")->Enabled());
    Act("actDrawLibOpenGL")->Update();
    EXPECT_FALSE(Act("actDrawLibOpenGL")->Enabled());
    EXPECT_EQ(std::vector<W>{}, Writes());
    AnswerShort(D::IsOpenGLStereoAvailable, 1);
    AnswerShort(D::IsOpenGLDrawLibraryAvailable, 1);
    EXPECT_TRUE(Act("actOpenGL")->Execute());
    // Once OpenGL is offered, the renderer item writes 4.
    EXPECT_EQ((std::vector<W>{{D::Renderer, 4}}), Writes());
    Act("actDrawLibOpenGL")->Update();
    EXPECT_TRUE(Act("actDrawLibOpenGL")->Enabled());
}

TEST_F(CenterFake, FlipFieldsShowsTheOtherViewAloneOrSwapsTheEyes)
{
    struct Case {
        long renderer;
        short flipped;
        std::vector<W> writes;
    };
    // Renderers 2 and 3 swap with each other instead of toggling Flipped. Any other renderer
    // toggles Flipped, starting from what the control reads.
    const Case cases[] = {
        {2, 0, {{D::Renderer, 3}}},
        {3, 1, {{D::Renderer, 2}}},  // the eye order stays: the other eye shows
        {11, 0, {{D::Flipped, 1}}},
        {11, 1, {{D::Flipped, 0}}},
    };
    for (const Case &c : cases) {
        Answer(D::Renderer, c.renderer);
        AnswerShort(D::Flipped, c.flipped);
        fake.Reset();
        Act("actFlipFields")->Execute();
        EXPECT_EQ(c.writes, Writes()) << c.renderer << " " << c.flipped;
    }
    // The "Flip" button runs the same action.
    Answer(D::Renderer, 2);
    fake.Reset();
    // The button click goes through its window and writes the same as the action.
    SendMessageA(form->btnFlip->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ((std::vector<W>{{D::Renderer, 3}}), Writes());
}

TEST_F(CenterFake, CameraPreviewDisablesSpeedAndInputLayout)
{
    // During camera preview, the speed and input-layout items and the Format menu are disabled,
    // while the Speed menu stays visible.
    AnswerShort(D::IsPreview, 1);
    form->UpdateActions();
    form->UpdateMenus();
    EXPECT_FALSE(Act("actSpeed125")->Enabled());
    EXPECT_FALSE(Act("actHorizontalStack")->Enabled());
    EXPECT_FALSE(form->miFormat->Enabled());
    EXPECT_TRUE(form->miSpeed->Visible());
    AnswerShort(D::IsPreview, 0);
    form->UpdateActions();
    form->UpdateMenus();
    EXPECT_TRUE(Act("actSpeed125")->Enabled());
    EXPECT_TRUE(form->miFormat->Enabled());
}

TEST_F(CenterFake, LoopMovieLoopsInTheControlOrInTheProgramsPlaylistAndCanBeSwitchedOff)
{
    // A single movie: the control loops.
    Act("actLoopMovie")->Execute();
    // Without a playlist, both the form's Looping flag and the control's LoopPlay turn on.
    EXPECT_TRUE(form->Looping);
    EXPECT_EQ((std::vector<W>{{D::LoopPlay, 1}}), Writes());
    Act("actLoopMovie")->Update();
    EXPECT_TRUE(Act("actLoopMovie")->Checked());
    fake.Reset();
    Act("actLoopMovie")->Execute();
    EXPECT_FALSE(form->Looping);
    EXPECT_EQ((std::vector<W>{{D::LoopPlay, 0}}), Writes());
    // With a playlist the program loops; the item shows the program's choice
    // and a second click switches it off again.
    form->PlaylistActive = true;
    fake.Reset();
    Act("actLoopMovie")->Execute();
    EXPECT_TRUE(form->Looping);
    // With a playlist, LoopPlay is written 0, so the control stops at each movie's end and the
    // form's Looping flag drives the looping.
    EXPECT_EQ((std::vector<W>{{D::LoopPlay, 0}}), Writes());
    Act("actLoopMovie")->Update();
    EXPECT_TRUE(Act("actLoopMovie")->Checked());
    // The second click toggles from the form's flag alone; no answer changes in between.
    Act("actLoopMovie")->Execute();
    EXPECT_FALSE(form->Looping);
    Act("actLoopMovie")->Update();
    EXPECT_FALSE(Act("actLoopMovie")->Checked());
    // Not during a live session.
    form->LiveSession = true;
    Act("actLoopMovie")->Update();
    // A live session disables looping.
    EXPECT_FALSE(Act("actLoopMovie")->Enabled());
}

TEST_F(CenterFake, TransportActionsCallTheControlAndFollowItsAnswers)
{
    struct Case {
        const char *action;
        DISPID enabledBy;
        std::vector<W> writes;
    };
    // actStop and actClose share IsStopEnabled, and stop writes Stop followed by Close.
    const Case cases[] = {
        {"actPause", D::IsPauseEnabled, {{D::Pause, 0}}},
        {"actStop", D::IsStopEnabled, {{D::Stop, 0}, {D::Close, 0}}},
        {"actRewind", D::IsRewindEnabled, {{D::Restart, 0}}},
        {"actForward", D::IsFastForwardEnabled, {{D::FastForward, 0}}},
        {"actClose", D::IsStopEnabled, {{D::Close, 0}}},
        {"actPlay", D::IsPlayEnabled, {{D::Play, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        AnswerShort(c.enabledBy, 0);
        fake.Reset();
        // Execute refreshes the action first, so with the answer 0 it ends disabled, refuses, and
        // writes nothing.
        EXPECT_FALSE(Act(c.action)->Execute());
        EXPECT_FALSE(Act(c.action)->Enabled());
        EXPECT_EQ(std::vector<W>{}, Writes());
        AnswerShort(c.enabledBy, 1);
        // Both flags are set so the test can see which actions clear them.
        form->PlaylistActive = form->LiveSession = true;
        EXPECT_TRUE(Act(c.action)->Execute());
        EXPECT_EQ(c.writes, Writes());
        // Only Stop and Close clear the playlist and live-session flags.
        const bool clears = std::string(c.action) == "actStop" || std::string(c.action) == "actClose";
        EXPECT_EQ(!clears, form->PlaylistActive);
        EXPECT_EQ(!clears, form->LiveSession);
        // The answer is turned off again so the next row, which may share this member, starts
        // disabled.
        AnswerShort(c.enabledBy, 0);
    }
    // Play and pause share one place: play shows while pausing is not possible.
    AnswerShort(D::IsPauseEnabled, 1);
    form->UpdateActions();
    // Play hides while pausing is possible, and the button's window hides with it.
    EXPECT_FALSE(Act("actPlay")->Visible());
    EXPECT_FALSE(IsWindowVisible(form->btnPlay->Handle()));
    AnswerShort(D::IsPauseEnabled, 0);
    form->UpdateActions();
    EXPECT_TRUE(Act("actPlay")->Visible());
}

TEST_F(CenterFake, OtherViewingChoices)
{
    // The item toggles from what the control reads: 0 gives 1, then the written 1 gives 0.
    AnswerShort(D::UseEntireDesktopForFullscreen, 0);
    Act("actUseEntireDesktop")->Execute();
    EXPECT_EQ((std::vector<W>{{D::UseEntireDesktopForFullscreen, 1}}), Writes());
    fake.Reset();
    Act("actUseEntireDesktop")->Execute();
    EXPECT_EQ((std::vector<W>{{D::UseEntireDesktopForFullscreen, 0}}), Writes());
    fake.Reset();
    Act("actShowControllerOptions")->Execute();
    // A call is recorded as a write with value 0, just like the transport calls.
    EXPECT_EQ((std::vector<W>{{D::ExternalControllerOptions, 0}}), Writes());
    EXPECT_FALSE(form->pnlHCorr->Visible());
    // The two correction panels toggle on and off together.
    Act("actShowCorrection")->Execute();
    EXPECT_TRUE(form->pnlHCorr->Visible());
    EXPECT_TRUE(form->pnlVCorr->Visible());
    Act("actShowCorrection")->Execute();
    EXPECT_FALSE(form->pnlVCorr->Visible());
    // Full screen only with something to show.
    fake.Reset();
    // With IsOpen not yet answered, full screen is refused. After IsOpen is 1, it writes
    // Fullscreen 1.
    EXPECT_FALSE(Act("actFullscreen")->Execute());
    AnswerShort(D::IsOpen, 1);
    EXPECT_TRUE(Act("actFullscreen2")->Execute());
    EXPECT_EQ((std::vector<W>{{D::Fullscreen, 1}}), Writes());
}

TEST_F(CenterFake, MenusHoldTheirActionsInOrder)
{
    // The lambda gathers the captions of the items under a slash-separated menu path. A missing
    // path fails the check and gives an empty list.
    auto captions = [&](const char *path) {
        std::vector<std::string> out;
        CMenuItem *m = form->MenuItem(path);
        EXPECT_NE(nullptr, m) << path;
        if (m)
            for (CMenuItem *i : m->Items())
                out.push_back(i->Caption());
        return out;
    };
    // The "-" entries are separators.
    EXPECT_EQ((std::vector<std::string>{"Open...", "Open URL...", "Close", "Save Alignment Data", "-",
                                        "Preview Live 3D", "Capture to File", "-",
                                        "Host 3D Window Media Encoder Session",
                                        "Connect to 3D Windows Media Host", "-", "Exit"}),
              captions("File"));
    EXPECT_EQ((std::vector<std::string>{"Blue-Yellow LCD Monitors", "Red-Cyan Standard Glasses", "Red Blue",
                                        "Red Green", "Green Blue", "Green Purple"}),
              captions("View/Anaglyph"));
    EXPECT_EQ((std::vector<std::string>{
                  "Best - Hardware Accelerated (Direct3D)", "Best - Hardware Accelerated (OpenGL)",
                  "Better - Windows Performance (Direct Draw)", "Worst - Windows Standard (GDI)"}),
              captions("View/Drawing Library (Speed vs. Quality)"));
    EXPECT_EQ((std::vector<std::string>{"25%", "50%", "75%", "100%", "150%", "200%", "Fit to Window", "-",
                                        "Fullscreen"}),
              captions("Size"));
    EXPECT_EQ(8u, captions("Speed").size());
    EXPECT_EQ(9u, captions("Input Format").size());
    EXPECT_EQ((std::vector<std::string>{"About Vistrel Media Center..."}), captions("Help"));
    // The renderer button's menu repeats the output-mode part of "View".
    std::vector<std::string> popup;
    for (CMenuItem *i : form->PopupMenu1->Items())
        popup.push_back(i->Caption());
    EXPECT_EQ((std::vector<std::string>{
                  "Monoscopic (2D)", "3D TV Side by Side", "Shutter Glasses / Zalman 3D (Row Interlaced)",
                  "Blue-Yellow LCD Monitors", "Red-Cyan Standard Glasses", "Anaglyph", "Free Viewing",
                  "Full Screen Modes", "Page Flipping", "Specialized Equipment"}),
              popup);
    // A click on the renderer button shows it; the chosen item runs.
    dialogs.popupAnswers.push_back(form->PopupMenu1->Items()[4]->Command());
    // The queued answer picks item 4, "Red-Cyan Standard Glasses", so the click writes Renderer
    // 11, the same value the viewer-label test names that way.
    SendMessageA(form->btnRenderer->Handle(), BM_CLICK, 0, 0);
    // Exactly one popup is shown, and it is PopupMenu1.
    ASSERT_EQ(1u, dialogs.popups.size());
    EXPECT_EQ(form->PopupMenu1->Handle(), dialogs.popups[0]);
    EXPECT_EQ((std::vector<W>{{D::Renderer, 11}}), Writes());
    // A menu command as the window gets it.
    fake.Reset();
    // WM_COMMAND with the item's command id reaches the same action as choosing the item.
    SendMessageA(form->Handle(), WM_COMMAND, form->MenuItem("View/Anaglyph/Green Purple")->Command(), 0);
    EXPECT_EQ((std::vector<W>{{D::Renderer, 15}}), Writes());
}

// --- keys -----------------------------------------------------------------------

TEST_F(CenterFake, KeysMoveTheAlignmentSlidersWhileMediaIsOpen)
{
    struct Case {
        WORD key;
        TShiftState shift;
        int hCorr, vCorr, theta;
    };
    // Plain left and right move hCorr by 1, and up and down move vCorr by 1, with up as -1 even
    // with Shift. Shift with left or right moves theta by 1, by 10 with Ctrl added, and by 100
    // with Ctrl and Alt. Ctrl or Alt without Shift moves nothing.
    const Case cases[] = {
        {VK_RIGHT, 0, 1, 0, 0},
        {VK_LEFT, 0, -1, 0, 0},
        {VK_RIGHT, ssShift, 0, 0, 1},
        {VK_LEFT, ssShift | ssCtrl, 0, 0, -10},
        {VK_RIGHT, ssShift | ssCtrl | ssAlt, 0, 0, 100},
        {VK_RIGHT, ssCtrl, 0, 0, 0},
        {VK_RIGHT, ssAlt, 0, 0, 0},
        {VK_UP, ssShift, 0, -1, 0},
        {VK_DOWN, 0, 0, 1, 0},
    };
    // The arrows only act while the control reports that media is open.
    AnswerShort(D::IsOpen, 1);
    for (const Case &c : cases) {
        // All three sliders are zeroed for each row, so the positions show a single key's move.
        form->hCorr->SetPosition(0);
        form->vCorr->SetPosition(0);
        form->theta->SetPosition(0);
        fake.Reset();
        // The key is copied because FormKeyUp takes it by reference and may clear it.
        WORD key = c.key;
        form->FormKeyUp(form.get(), key, c.shift);
        EXPECT_EQ(c.hCorr, form->hCorr->Position()) << c.key << " " << c.shift;
        EXPECT_EQ(c.vCorr, form->vCorr->Position()) << c.key << " " << c.shift;
        EXPECT_EQ(c.theta, form->theta->Position()) << c.key << " " << c.shift;
        // Theta is written in thousandths, so a position of 100 writes 0.1.
        if (c.hCorr || c.vCorr || c.theta) {
            // The moved slider writes the three corrections.
            EXPECT_EQ((std::vector<W>{{D::CrossCorrection, double(c.hCorr)},
                                      {D::VerticalCorrection, double(c.vCorr)},
                                      {D::ThetaCorrection, c.theta / 1000.0}}),
                      Writes());
        } else {
            EXPECT_EQ(std::vector<W>{}, Writes());
        }
    }
    // Nothing open: the arrows do nothing.
    AnswerShort(D::IsOpen, 0);
    form->hCorr->SetPosition(0);
    WORD key = VK_RIGHT;
    form->FormKeyUp(form.get(), key, 0);
    EXPECT_EQ(0, form->hCorr->Position());
}

TEST_F(CenterFake, PTogglesPlaybackAndFTogglesFullScreenAndIsConsumed)
{
    WORD key = 'P';
    // P pauses while pausing is possible and plays otherwise, which gives Pause then Play.
    AnswerShort(D::IsPauseEnabled, 1);
    form->FormKeyUp(form.get(), key, 0);
    AnswerShort(D::IsPauseEnabled, 0);
    // The key is set again because the handler may have cleared it.
    key = 'P';
    form->FormKeyUp(form.get(), key, 0);
    EXPECT_EQ((std::vector<W>{{D::Pause, 0}, {D::Play, 0}}), Writes());
    struct Case {
        short fullscreen, open, preview, expected;
    };
    // Columns are Fullscreen, IsOpen, IsPreview and the value written. When off, F writes 0 with
    // nothing open or previewed, and 1 with media open or a preview. When on, it writes 0.
    const Case cases[] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 0}};
    for (const Case &c : cases) {
        AnswerShort(D::Fullscreen, c.fullscreen);
        AnswerShort(D::IsOpen, c.open);
        AnswerShort(D::IsPreview, c.preview);
        fake.Reset();
        key = 'F';
        form->FormKeyUp(form.get(), key, 0);
        // The handler clears F so nothing else handles it.
        EXPECT_EQ(0, key) << "consumed";
        EXPECT_EQ((std::vector<W>{{D::Fullscreen, double(c.expected)}}), Writes());
    }
}

// --- timers, events, the duration ------------------------------------------------------

TEST_F(CenterFake, TheDurationTextCountsHoursWithoutWrapping)
{
    struct Case {
        LONGLONG seconds;
        long state;
        const char *text;
    };
    // 360000 seconds is 100 hours and shows as 100, without wrapping. States 0 and 4 show zeros
    // whatever the duration, while states 1 and 2 show it.
    const Case cases[] = {
        {0, 2, "00:00:00 "},       {59, 1, "00:00:59 "},   {3661, 2, "01:01:01 "},
        {360000, 2, "100:00:00 "}, {3661, 0, "00:00:00 "}, {3661, 4, "00:00:00 "},
    };
    for (const Case &c : cases) {
        fake.SetAnswer(D::GetDurationTime, AxVar(c.seconds));
        Answer(D::GetState, c.state);
        form->UpdateDuration();
        EXPECT_EQ(c.text, form->lblDuration->Caption()) << c.seconds;
    }
}

TEST_F(CenterFake, TheSeekBarFollowsPlaybackWithoutSeeking)
{
    Answer(D::GetState, 2);
    fake.SetAnswer(D::GetDurationTime, AxVar(static_cast<LONGLONG>(120)));
    fake.SetAnswer(D::GetPosition, AxVar(static_cast<LONGLONG>(30)));
    // The timer tick sets the bar's range and position from the duration and position.
    form->updater->Trigger();
    EXPECT_TRUE(form->progress->Enabled());
    EXPECT_EQ(120, form->progress->Max());
    EXPECT_EQ(30, form->progress->Position());
    EXPECT_EQ(std::vector<W>{}, Writes()) << "the timer's own move does not seek";
    // A position change not made by the timer seeks to that position.
    form->progress->SetPosition(60);  // the user moves it
    EXPECT_EQ((std::vector<W>{{D::SeekPosition, 60}}), Writes());
    fake.Reset();
    form->LiveSession = true;
    // In a live session the bar is disabled and reset to 0 without seeking.
    form->updater->Trigger();
    EXPECT_FALSE(form->progress->Enabled());
    EXPECT_EQ(0, form->progress->Position());
    EXPECT_EQ(std::vector<W>{}, Writes());
}

TEST_F(CenterFake, CameraStateFollowsSharingAndTheCameraSearch)
{
    struct Case {
        short sharing;
        long found;
        bool attached, noCam, sharingPic, connected;
    };
    // Columns are sharing and the FindCameras answer, then the expected CameraAttached and the
    // three pictures. Sharing shows attached whatever the search finds. A count of 1 shows
    // connected, while 0 and the negative answer both show no camera.
    const Case cases[] = {
        {1, 0, true, false, true, false},
        {0, 1, true, false, false, true},
        {0, 0, false, true, false, false},
        {0, static_cast<long>(0x80004001), false, true, false, false},
    };
    for (const Case &c : cases) {
        AnswerShort(D::IsCameraSharing, c.sharing);
        Answer(D::FindCameras, c.found);
        // The timer is armed before each trigger, because a trigger disarms it.
        form->camconnectedTimer->SetEnabled(true);
        form->camconnectedTimer->Trigger();
        EXPECT_EQ(c.attached, form->CameraAttached);
        EXPECT_EQ(c.noCam, form->imgNoCam->Visible());
        EXPECT_EQ(c.sharingPic, form->imgSharing->Visible());
        EXPECT_EQ(c.connected, form->imgConnected->Visible());
        EXPECT_FALSE(form->camconnectedTimer->Enabled()) << "one check per arming";
    }
    // A device change re-checks 5 seconds later, a sharing change after 100 ms.
    SendMessageA(form->Handle(), WM_DEVICECHANGE, 7, 0);
    // A device change arms a 5000 ms check.
    EXPECT_TRUE(form->camconnectedTimer->Enabled());
    EXPECT_EQ(5000u, form->camconnectedTimer->Interval());
    form->camconnectedTimer->SetEnabled(false);
    std::vector<VARIANT> none;
    DISPPARAMS p = {nullptr, nullptr, 0, 0};
    // An OnSharingChange event with no arguments arms the timer for 100 ms.
    form->player->EventSink()->Invoke(JovEventId::OnSharingChange, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr,
                                      nullptr, nullptr);
    EXPECT_TRUE(form->camconnectedTimer->Enabled());
    EXPECT_EQ(100u, form->camconnectedTimer->Interval());
}

TEST_F(CenterFake, EndOfStreamLeavesFullScreenUnlessTheMovieLoops)
{
    auto endOfStream = [&](long code) {
        // DISPPARAMS holds arguments last-first, so the code placed last here is the event's first
        // argument.
        VARIANT args[3] = {AxVar(0L), AxVar(0L), AxVar(code)};  // reversed order
        DISPPARAMS p = {args, nullptr, 3, 0};
        form->player->EventSink()->Invoke(JovEventId::OnGraphEvent, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr,
                                          nullptr, nullptr);
    };
    // Code 1 leaves full screen. The following calls show it is the only code acted on, and only
    // when the movie does not loop.
    endOfStream(1);
    EXPECT_EQ((std::vector<W>{{D::Fullscreen, 0}}), Writes());
    fake.Reset();
    endOfStream(2);
    EXPECT_EQ(std::vector<W>{}, Writes()) << "other codes are ignored";
    form->Looping = true;
    endOfStream(1);
    EXPECT_EQ(std::vector<W>{}, Writes()) << "the control loops the movie";
    // An exhausted playlist leaves full screen.
    form->Looping = false;
    form->PlaylistActive = true;
    // The only entry does not exist. The index moves past it to 1, the end of the list, and full
    // screen is left.
    form->Playlist = {"Z:\\nonexistent\\a.avi"};
    form->PlaylistIndex = 0;
    endOfStream(1);
    EXPECT_EQ((std::vector<W>{{D::Fullscreen, 0}}), Writes());
    EXPECT_EQ(1, form->PlaylistIndex);
}

TEST_F(CenterFake, TheWindowOpensTheCommandLineFileOnItsFirstActivationOnly)
{
    // The file does not exist, so the test counts the Close that opening it sends first.
    form->CommandLineFile = "Z:\\nonexistent\\movie.jov";
    form->Show();
    // The window is activated, deactivated and activated again, and only the first activation
    // opens the file.
    SendMessageA(form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageA(form->Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageA(form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    int closes = 0;
    for (const auto &c : fake.calls)
        closes += c.id == D::Close;
    EXPECT_EQ(1, closes) << "opened once (as media: the open closes first)";
    EXPECT_FALSE(form->FirstActivation);
    EXPECT_FALSE(form->PlaylistActive);
}

// Access violations raised in this program's own code while it runs, counted
// as they are raised: the system ignores one raised in a window procedure
// it called, so nothing else would show it.
class OwnFaults {
public:
    // The range is the running program's image, from its base to the base plus SizeOfImage from
    // the PE optional header.
    OwnFaults()
    {
        const auto *image = reinterpret_cast<const BYTE *>(GetModuleHandleA(nullptr));
        const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
        const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(image + dos->e_lfanew);
        s_first = image;
        s_end = image + nt->OptionalHeader.SizeOfImage;
        s_count = 0;
        // The 1 puts the handler first in the vectored chain, so it sees the fault before other
        // vectored handlers. Each new instance restarts the count at 0.
        m_handler = AddVectoredExceptionHandler(1, &OwnFaults::Seen);
    }
    ~OwnFaults() { RemoveVectoredExceptionHandler(m_handler); }
    // The object is not copyable, because its destructor removes the one handler it added.
    OwnFaults(const OwnFaults &) = delete;
    OwnFaults &operator=(const OwnFaults &) = delete;
    LONG Count() const { return s_count; }

private:
    // The handler counts only access violations raised at an address inside the image. It returns
    // CONTINUE_SEARCH, so handling then proceeds as it would without it.
    static LONG CALLBACK Seen(EXCEPTION_POINTERS *e)
    {
        const auto *at = static_cast<const BYTE *>(e->ExceptionRecord->ExceptionAddress);
        if (e->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && at >= s_first && at < s_end)
            InterlockedIncrement(&s_count);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // These are static because the handler is a plain function with no object. The counter is
    // volatile and incremented atomically, since the fault may come on any thread.
    static inline const BYTE *s_first = nullptr;
    static inline const BYTE *s_end = nullptr;
    static inline volatile LONG s_count = 0;
    PVOID m_handler = nullptr;
};

// The window is placed while it is being set up, before the control exists:
// the moves it gets then are not passed on to a control not there yet.
TEST(CenterSetUp, TheWindowIsPlacedBeforeTheControlExistsWithoutAFault)
{
    CRecordingDialogs dialogs;
    CRecordingDispatch fake;
    Application().Initialize();
    OwnFaults faults;
    // The form is created, placed and destroyed at once; any counted fault or message box in that
    // span fails the test.
    std::unique_ptr<TfrmMoviePlayer> form(new TfrmMoviePlayer(nullptr, &fake));
    form->SetBounds(30, 20, 640, 520);
    form.reset();
    EXPECT_EQ(0, faults.Count());
    // No message box may be shown during set-up.
    EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
