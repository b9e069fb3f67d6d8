// The camera connection wizard against a stand-in player: the hardware check
// and its lamps, the steps and where Next and Previous lead, what each step
// sets on the player and writes into the virtual camera setup, the alignment
// arithmetic from the two clicks, the nudges, the calibration put back when
// the window closes and read back at the next start, the deferred check
// after a device change, and the vendor tool renamed in a test folder.
#include <gtest/gtest.h>

#include "BmpFile.h"
#include "FakeCameraPlayer.h"
#include "FormsTestSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "CamWizard/WizardForm.h"
#include "mediacenter/CameraAutoSetupForm.h"
#include "mediacenter/JovCameraSetup.h"

namespace {

// Company name shared by the auto-setup form and the setup key; DeleteCompany removes its whole
// tree, so each test starts with no stored setup.
constexpr char kCompany[] = "JovTestCamWizard";
// Setup key under that company, read and written through TJovCameraSetup and checked through
// CameraSetupSubKey.
const std::string kKey = std::string("\\Software\\") + kCompany + "\\Virtual Camera";

// Lamp and status colours the wizard's controls are compared against; a COLORREF holds blue in its
// high byte and red in its low byte.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kLime = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Opens HKLM\Software in the 32-bit registry view and deletes the company subtree under it. The
// result of the delete is ignored, so a tree that is not there is not an error.
void DeleteCompany()
{
    HKEY soft = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &soft) ==
        ERROR_SUCCESS) {
        RegDeleteTreeA(soft, kCompany);
        RegCloseKey(soft);
    }
}

// Uses the same 32-bit view as DeleteCompany; true only when the setup key opens for reading, and
// the handle is closed again at once.
bool KeyExists()
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CameraSetupSubKey(kKey).c_str(), 0, KEY_READ | KEY_WOW64_32KEY,
                      &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// Raises MouseDown through the player's event sink the way the control would: x and y as VT_I4,
// shift 0 and button 1 as VT_I2.
void FireMouseDown(TJovMediaPlayerX *player, long x, long y)
{
    VARIANT args[4];
    // Reversed: y, x, shift, button.
    args[0].vt = VT_I4;
    args[0].lVal = y;
    args[1].vt = VT_I4;
    args[1].lVal = x;
    args[2].vt = VT_I2;
    args[2].iVal = 0;
    args[3].vt = VT_I2;
    args[3].iVal = 1;
    // Four positional arguments and no named ones; the result and any exception info are not asked
    // for.
    DISPPARAMS p = {args, nullptr, 4, 0};
    player->EventSink()->Invoke(JovEventId::MouseDown, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr,
                                nullptr);
}

// Click carries no arguments, so ClickAt sends it right after FireMouseDown, which is where the
// position travels.
void FireClick(TJovMediaPlayerX *player)
{
    DISPPARAMS p = {nullptr, nullptr, 0, 0};
    player->EventSink()->Invoke(JovEventId::Click, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr,
                                nullptr);
}

// Each test owns one player, one recorder of message boxes, and the auto-setup form and window it
// builds through Start.
struct Wizard : ::testing::Test {
    CFakeCameraPlayer fake;
    CRecordingDialogs dialogs;
    std::unique_ptr<TfrmAutoSetup> autoSetup;
    std::unique_ptr<TfrmCamWizard> form;

    void SetUp() override
    {
        DeleteCompany();
        // Read back later through SavedRenderer and expected on the player again after Finish.
        fake.properties[JovDispId::Renderer] = 7;  // the output mode the user had
    }
    void TearDown() override
    {
        // The window is destroyed before the auto-setup form because SetAutoSetup hands it a raw
        // pointer. A count of 1 afterwards means every reference the wizard took on the player was
        // given back.
        form.reset();
        autoSetup.reset();
        DeleteCompany();
        EXPECT_EQ(1, fake.refs) << "the wizard released the player";
    }
    // A program start: the window, then the hidden auto-setup form, then
    // the window shown (which runs the hardware check).
    void Start()
    {
        // A tool folder that does not exist, so the vendor-program rename done at construction
        // finds nothing here.
        form.reset(new TfrmCamWizard(nullptr, nullptr, &fake, "Z:\\nonexistent\\"));
        autoSetup.reset(new TfrmAutoSetup(nullptr, kCompany, 20, 0));
        form->SetAutoSetup(autoSetup.get());
        form->Show();
    }
    bool NextEnabled()
    {
        // Update refreshes the action's enabled state, which is otherwise only refreshed when the
        // application is idle.
        form->actNext->Update();
        return form->actNext->Enabled();
    }
    bool PrevEnabled()
    {
        form->actNext->Update();
        return form->actPrev->Enabled();
    }
    void Next()
    {
        // The message names the step the window was on, so a failed move shows where the walk
        // stopped.
        ASSERT_TRUE(NextEnabled()) << "step " << int(form->Step());
        form->actNext->Execute();
    }
    void Prev()
    {
        ASSERT_TRUE(PrevEnabled()) << "step " << int(form->Step());
        form->actPrev->Execute();
    }
    void ClickAt(long x, long y)
    {
        FireMouseDown(form->player, x, y);
        FireClick(form->player);
    }
    // Builds a fresh TJovCameraSetup on each call, so it answers what the key holds now rather
    // than an earlier copy.
    int SetupOutputMode() { return TJovCameraSetup(kKey).Renderer; }
    bool Visible(CControl *c) { return c->Visible(); }
    // To the first-point step with the picture running.
    void ToFirstPoint()
    {
        // Step 0 moves to 1, 1 to 2, and Next from 2 runs step 3, which goes on by itself to 5;
        // three Nexts therefore land on the first-point step.
        Start();
        Next();
        Next();
        Next();
        ASSERT_EQ(5, form->Step());
    }
};

// --- the hardware check ------------------------------------------------------

struct CheckCase {
    // One row per head count: the two head answers, the lamp colours, the status text with its
    // colour, and whether the hardware counts as good.
    const char *what;
    short left, right;
    COLORREF leftLamp, rightLamp;
    const char *status;
    COLORREF statusColor;
    bool ok;
};
// Lime means exactly one head on that side, red none, and blue more than one; any fault turns the
// status text red and disables Next.
const CheckCase kChecks[] = {
    {"both heads", 1, 1, kLime, kLime, "Hardware Check Complete - Ok", kBlack, true},
    {"no head", 0, 0, kRed, kRed, "Cameras Not Found", kRed, false},
    {"no left head", 0, 1, kRed, kLime, "Left Camera Not Found", kRed, false},
    {"no right head", 1, 0, kLime, kRed, "Right Camera Not Found", kRed, false},
    // The control answers its head flags as 0 or 1, so only a player that
    // counts heads reaches these two.
    {"two left heads", 2, 1, kBlue, kLime, "Multiple Cameras Found", kRed, false},
    {"two right heads, no left", 0, 2, kRed, kBlue, "Multiple Cameras Found", kRed, false},
};

TEST_F(Wizard, TheHardwareCheckLightsTheLampsAndWritesTheSetupWhateverItFound)
{
    // Each row deletes the stored setup, starts a new window and clears the log, so each Count
    // sees one start and each write is checked from an empty key.
    for (const CheckCase &c : kChecks) {
        SCOPED_TRACE(c.what);
        DeleteCompany();
        fake.foundLeft = c.left;
        fake.foundRight = c.right;
        Start();
        EXPECT_EQ(1, fake.Count("FindCameras")) << "showing the window checks once";
        EXPECT_EQ(c.leftLamp, form->statusLeft->Color());
        EXPECT_EQ(c.rightLamp, form->statusRight->Color());
        EXPECT_EQ(kLime, form->statusMike->Color()) << "the microphone is taken as found";
        EXPECT_EQ(c.status, form->lblStatus->Caption());
        EXPECT_EQ(c.statusColor, form->StatusColor());
        EXPECT_EQ(c.ok, form->HardwareOK());
        EXPECT_EQ(c.ok, NextEnabled());
        EXPECT_FALSE(PrevEnabled()) << "page 0";
        // Output mode 22 is written whatever was found, including the rows where the check fails.
        EXPECT_EQ(22, SetupOutputMode());
        form.reset();
        fake.log.clear();
    }
}

TEST_F(Wizard, AnErrorFromThePlayerLeavesTheLampsYellowAndWritesNothing)
{
    // A non-zero failing id makes that player call raise; findAnswer is the HRESULT the search
    // itself answers, so the third row fails without any call raising.
    const struct {
        const char *what;
        DISPID failing;
        long findAnswer;
    } cases[] = {
        {"search raises", JovDispId::FindCameras, 1},
        {"count raises", JovDispId::FoundRightCamera, 1},
        {"search refused", 0, E_NOTIMPL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake.failing = {c.failing};
        fake.findAnswer = c.findAnswer;
        Start();
        EXPECT_EQ("Error Checking Hardware", form->lblStatus->Caption());
        EXPECT_EQ(kYellow, form->statusLeft->Color());
        EXPECT_EQ(kYellow, form->statusRight->Color());
        EXPECT_EQ(kYellow, form->statusMike->Color());
        EXPECT_FALSE(form->HardwareOK());
        // Unlike a completed check, an error leaves the setup key unwritten.
        EXPECT_FALSE(KeyExists()) << "nothing saved";
        form.reset();
    }
}

TEST_F(Wizard, EachSetupWriteKeepsWhatTheKeyHoldsAndChangesOnlyTheOutputMode)
{
    {
        // Stores a full setup first; leaving this scope destroys the copy, so Start must reread
        // the key to keep these values.
        TJovCameraSetup stored(kKey);
        stored.InputWidth = 1024;
        stored.InputHeight = 768;
        stored.PreferSize = 3;
        stored.LeftSource = "left head";
        stored.FrameRate = 12.0;
        stored.Renderer = 16;
        stored.Save();
    }
    Start();
    TJovCameraSetup after(kKey);
    EXPECT_EQ(22, after.Renderer);
    EXPECT_EQ(1024, after.InputWidth) << "a stored 1024x768 survives the hardware check";
    EXPECT_EQ(768, after.InputHeight);
    EXPECT_EQ(3, after.PreferSize);
    EXPECT_EQ("left head", after.LeftSource);
    EXPECT_EQ(12.0, after.FrameRate);

    // Changed behind the wizard's back while it runs: the first-point step
    // writes its output mode over the new values, not over its old copy.
    {
        TJovCameraSetup other(kKey);
        other.InputWidth = 800;
        other.InputHeight = 600;
        other.Save();
    }
    // The first-point step is reached while the key holds 800x600 from the other writer, and
    // 800x600 is what it must keep.
    Next();
    Next();
    Next();
    ASSERT_EQ(5, form->Step());
    TJovCameraSetup aligned(kKey);
    EXPECT_EQ(5, aligned.Renderer);
    EXPECT_EQ(800, aligned.InputWidth);
    EXPECT_EQ(600, aligned.InputHeight);
}

// --- the steps ----------------------------------------------------------------

TEST_F(Wizard, FocusStepsShowEachHeadAloneWithTheDrawingLibraryOfTheStep)
{
    // Set before Start so the log shows the focus step writing Flipped=0 over it.
    fake.properties[JovDispId::Flipped] = 1;
    Start();
    EXPECT_EQ(7, form->SavedRenderer()) << "the output mode the window found";
    EXPECT_EQ(form->tsCameras, form->pgWizard->ActivePage());
    // Cleared so the log holds only what the first Next sends.
    fake.log.clear();

    Next();
    EXPECT_EQ(1, form->Step());
    EXPECT_EQ(form->tsFocus, form->pgWizard->ActivePage());
    // Entering the page starts the picture, then the step picks the head.
    const std::vector<std::string> expected = {"Splitter=2",
                                               "Renderer=2",
                                               "Flipped=0",
                                               "Size=0",
                                               "PreviewVirtualCamera 1",
                                               "GetCameraCalibration",
                                               CFakeCameraPlayer::Cal(0, 0, 0, 0, 0),
                                               "DrawLibrary=1",
                                               "Renderer=2",
                                               "Flipped=0"};
    EXPECT_EQ(expected, fake.log);
    EXPECT_EQ("Left Camera", form->lblCamInfo->Caption());
    EXPECT_EQ("Focus and Click Next", form->lblFocusInfo->Caption());
    EXPECT_EQ("Camera Connected", form->lblStatus->Caption());
    EXPECT_FALSE(Visible(form->pnlNudge));
    EXPECT_FALSE(Visible(form->lblAlign1));
    EXPECT_FALSE(Visible(form->lblAlign4));
    EXPECT_TRUE(PrevEnabled());
    EXPECT_TRUE(NextEnabled()) << "the picture runs";

    // Set to 1 again to show that step 2 writes no Flipped value, leaving the eye order as the
    // player had it.
    fake.properties[JovDispId::Flipped] = 1;
    fake.log.clear();
    Next();
    EXPECT_EQ(2, form->Step());
    EXPECT_EQ((std::vector<std::string>{"DrawLibrary=1", "Renderer=3"}), fake.log) << "eye order untouched";
    EXPECT_EQ(1, fake.Prop(JovDispId::Flipped));
    EXPECT_EQ("Right Camera", form->lblCamInfo->Caption());

    // Next from step 2 runs step 3, which switches to OpenGL and moves on.
    Next();
    EXPECT_EQ(5, form->Step());
    EXPECT_EQ(3, fake.Prop(JovDispId::DrawLibrary));
    EXPECT_EQ(2, fake.Prop(JovDispId::Renderer));
    EXPECT_EQ(5, SetupOutputMode());
    EXPECT_EQ("Camera Alignment", form->lblFocusInfo->Caption());
    EXPECT_EQ("Click farthest point - then Next", form->lblCamInfo->Caption());
    EXPECT_TRUE(Visible(form->lblAlign1));
    EXPECT_TRUE(Visible(form->lblAlign2));
    EXPECT_FALSE(Visible(form->lblAlign3));
    EXPECT_FALSE(Visible(form->lblAlign4));
    EXPECT_FALSE(NextEnabled()) << "no point clicked yet";
}

TEST_F(Wizard, APictureThatCannotStartIsReportedAndStopped)
{
    // Starting the preview fails, so step 1 must report the failure and stop without reading the
    // calibration.
    fake.previewAnswer = E_FAIL;
    Start();
    Next();
    EXPECT_EQ(1, form->Step());
    EXPECT_EQ("Camera Connection Failed", form->lblStatus->Caption());
    EXPECT_NE(-1, fake.Find("Stop"));
    EXPECT_EQ(-1, fake.Find("GetCameraCalibration")) << "no calibration read from a camera that is not there";
    EXPECT_FALSE(NextEnabled());

    fake.previewAnswer = S_OK;
    fake.failing = {JovDispId::GetCameraCalibration};
    // Back to page 0 and forward again, so step 1 runs once more, this time with a preview that
    // starts and a calibration read that raises.
    Prev();
    Next();
    EXPECT_EQ("Camera Connection Failed", form->lblStatus->Caption()) << "a call that raises";
}

TEST_F(Wizard, PreviousLeadsBackAsTheStepsSay)
{
    ToFirstPoint();
    const struct {
        unsigned char from, to;
    } back[] = {{7, 5}, {6, 5}, {5, 2}, {2, 1}, {1, 0}};
    for (const auto &b : back) {
        SCOPED_TRACE(int(b.from));
        form->GoToStep(b.from);
        ASSERT_EQ(b.from, form->Step());
        fake.log.clear();
        Prev();
        EXPECT_EQ(b.to, form->Step());
        if (b.to == 5) {
            // The first-point step zeroes the calibration and writes its output mode.
            EXPECT_NE(-1, fake.Find(CFakeCameraPlayer::Cal(0, 0, 0, 0, 0)));
            EXPECT_EQ(5, SetupOutputMode());
        }
    }
    EXPECT_EQ(form->tsCameras, form->pgWizard->ActivePage());
    EXPECT_NE(-1, fake.Find("Stop")) << "page 0 stops the picture";
    EXPECT_FALSE(fake.state == CFakeCameraPlayer::State::Running);
}

// Two clicks in pixels, the control's size, and the shift expected from them.
struct AlignCase {
    int x1, y1, x2, y2, width, height;
    double correctX, correctY;
};
// The rows expect correctX = (x1 − x2)·100/width + 3 and correctY = (y1 − y2)·100/height; in the
// first row (400 − 380)·100/800 = 2.5, plus 3, gives 5.5, and (300 − 302)·100/600 gives −1/3.
const AlignCase kAlign[] = {
    {400, 300, 380, 302, 800, 600, 5.5, -2 * 100.0 / 600},  // 20 x 100 / 800 + 3
    {100, 100, 100, 100, 800, 600, 3.0, 0.0},               // the same point: only the heads' base
    {380, 302, 400, 300, 800, 600, 0.5, 2 * 100.0 / 600},
    {7, 5, 4, 9, 440, 330, 3 * 100.0 / 440 + 3, -4 * 100.0 / 330},
};

TEST(WizardAlignment, TheShiftComesFromThePixelDifferencesOverTheControlsSize)
{
    for (const AlignCase &c : kAlign) {
        TAlignmentShift s = AlignmentFromClicks(c.x1, c.y1, c.x2, c.y2, c.width, c.height);
        // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place, so the divisions
        // need not be exact to the bit.
        EXPECT_DOUBLE_EQ(c.correctX, s.correctX) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_DOUBLE_EQ(c.correctY, s.correctY) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST_F(Wizard, TwoClicksAlignTheViewsTheNudgesMoveThemAndFinishKeepsTheResult)
{
    ToFirstPoint();
    // 800x600 makes these clicks the first row of kAlign, so step 7 must set 5.5 and −1/3.
    form->player->SetBounds(form->player->Left(), form->player->Top(), 800, 600);

    // Clicks only count where both coordinates are above 0.
    ClickAt(0, 50);
    EXPECT_FALSE(NextEnabled());
    ClickAt(400, 300);
    EXPECT_TRUE(NextEnabled());
    EXPECT_EQ(CFakeCameraPlayer::State::Paused, fake.state) << "the frame stands still for the second point";
    Next();
    EXPECT_EQ(6, form->Step());
    // The second point is clicked on a view with output mode 3, the same mode step 2 uses for the
    // right head.
    EXPECT_EQ(3, fake.Prop(JovDispId::Renderer));
    EXPECT_EQ("Click SAME Point - then Next", form->lblCamInfo->Caption());
    EXPECT_TRUE(Visible(form->lblAlign3));
    EXPECT_FALSE(Visible(form->lblAlign4));
    EXPECT_FALSE(NextEnabled());
    ClickAt(380, 302);
    Next();
    EXPECT_EQ(7, form->Step());
    EXPECT_EQ(CFakeCameraPlayer::State::Running, fake.state);
    EXPECT_EQ(11, fake.Prop(JovDispId::Renderer)) << "red-cyan anaglyph";
    EXPECT_TRUE(Visible(form->pnlNudge));
    EXPECT_TRUE(Visible(form->lblAlign4));
    EXPECT_EQ("Finish", (form->actNext->Update(), form->actNext->Caption()));
    EXPECT_DOUBLE_EQ(5.5, fake.calibration[0]);
    EXPECT_DOUBLE_EQ(-2 * 100.0 / 600, fake.calibration[1]);

    // Nudges move one value by half a percent.
    const struct {
        CButton *button;
        double dx, dy;
    } nudges[] = {{form->btnNudgeLeft, -0.5, 0},
                  {form->btnNudgeRight, 0.5, 0},
                  {form->btnNudgeUp, 0, -0.5},
                  {form->btnNudgeDown, 0, 0.5},
                  {form->btnNudgeRight, 0.5, 0}};
    // The expected values start from what step 7 set and add each nudge, so an error in any click
    // shows in all later ones.
    double x = fake.calibration[0], y = fake.calibration[1];
    for (const auto &n : nudges) {
        // BM_CLICK through SendMessage runs the button's click handler before it returns.
        SendMessageA(n.button->Handle(), BM_CLICK, 0, 0);
        x += n.dx;
        y += n.dy;
        EXPECT_DOUBLE_EQ(x, fake.calibration[0]);
        EXPECT_DOUBLE_EQ(y, fake.calibration[1]);
    }

    fake.log.clear();
    Next();
    // Finish must show exactly one box; its text and flags are checked next.
    ASSERT_EQ(1u, dialogs.boxes.size()) << dialogs.boxes[0].text;
    EXPECT_EQ("Camera will always be aligned as shown.  Run the wizard again to update alignment.",
              dialogs.boxes[0].text);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONINFORMATION), dialogs.boxes[0].type);
    EXPECT_EQ(3, fake.Prop(JovDispId::DrawLibrary));
    EXPECT_EQ(7, fake.Prop(JovDispId::Renderer)) << "the user's output mode back";
    EXPECT_FALSE(form->Visible()) << "closed";
    // Closing puts the calibration shown back and stops the picture.
    const int set = fake.Find(CFakeCameraPlayer::Cal(x, y, 0, 0, 0));
    ASSERT_NE(-1, set);
    EXPECT_NE(-1, fake.Find("Stop", set));
    EXPECT_DOUBLE_EQ(x, fake.calibration[0]);
    EXPECT_DOUBLE_EQ(y, fake.calibration[1]);

    // The next start reads it back when it connects, and an early close
    // leaves it as it was.
    form.reset();
    fake.log.clear();
    Start();
    Next();
    EXPECT_DOUBLE_EQ(x, form->SavedCalibration().correctX);
    EXPECT_DOUBLE_EQ(y, form->SavedCalibration().correctY);
    EXPECT_EQ(0.0, fake.calibration[0]) << "zeroed while the wizard shows the raw views";
    // Closing early from step 1 puts back the calibration read at connection, undoing the zeroing.
    form->Close();
    EXPECT_DOUBLE_EQ(x, fake.calibration[0]);
    EXPECT_DOUBLE_EQ(y, fake.calibration[1]);
}

TEST_F(Wizard, AStoppedPictureIsConnectedBeforeTheAlignmentIsSet)
{
    ToFirstPoint();
    form->player->SetBounds(form->player->Left(), form->player->Top(), 800, 600);
    ClickAt(400, 300);
    Next();
    ClickAt(380, 302);
    // The picture has gone (the camera was unplugged and plugged again).
    fake.state = CFakeCameraPlayer::State::Stopped;
    // With playStarts false, playing no longer brings the picture back, so step 7 has to connect
    // again through PreviewVirtualCamera.
    fake.playStarts = false;
    fake.log.clear();
    Next();
    ASSERT_EQ(7, form->Step());
    const int connect = fake.Find("PreviewVirtualCamera 1");
    ASSERT_NE(-1, connect);
    // Searched from the connection onwards: the alignment must be set after reconnecting, or the
    // new connection would not carry it.
    EXPECT_NE(-1, fake.Find(CFakeCameraPlayer::Cal(5.5, -2 * 100.0 / 600, 0, 0, 0), connect));
    EXPECT_DOUBLE_EQ(5.5, fake.calibration[0]) << "the alignment is in force after the reconnection";
}

TEST_F(Wizard, ClosingWhileTheFirstPointsFrameStandsStillPutsTheCalibrationBack)
{
    // Nonzero values the player holds before the wizard starts, including the fifth value, which
    // the alignment never sets.
    fake.calibration[0] = 1.25;
    fake.calibration[1] = -0.75;
    fake.calibration[4] = 100;
    ToFirstPoint();
    // The first point pauses the picture while the step has zeroed the calibration; Close must put
    // back all the values read at connection.
    ClickAt(40, 30);
    EXPECT_EQ(CFakeCameraPlayer::State::Paused, fake.state);
    EXPECT_EQ(0.0, fake.calibration[0]);
    form->Close();
    EXPECT_EQ(1.25, fake.calibration[0]);
    EXPECT_EQ(-0.75, fake.calibration[1]);
    EXPECT_EQ(100, fake.calibration[4]);
    EXPECT_EQ(CFakeCameraPlayer::State::Stopped, fake.state);
}

TEST_F(Wizard, ClicksOutsideTheTwoPointStepsAreIgnored)
{
    Start();
    Next();
    // Step 1 is not a point step, so the click neither pauses the picture nor records a first
    // point.
    ClickAt(50, 60);
    EXPECT_EQ(-1, fake.Find("Pause"));
    EXPECT_EQ(0, form->FirstPoint().x);
    EXPECT_EQ(CFakeCameraPlayer::State::Running, fake.state);
}

TEST_F(Wizard, ADeviceChangeOnThePicturePageWaitsForPageZero)
{
    Start();
    Next();
    ASSERT_EQ(1, form->Step());
    fake.log.clear();
    // The wParam value is arbitrary; the test expects any device change to arm the check timer at
    // 1000 ms.
    SendMessageA(form->Handle(), WM_DEVICECHANGE, 7, 0);
    EXPECT_TRUE(form->timerCheck->Enabled());
    EXPECT_EQ(1000u, form->timerCheck->Interval());
    // Trigger runs one tick directly; on a picture page the tick skips the check and leaves the
    // timer running.
    form->timerCheck->Trigger();
    EXPECT_EQ(0, fake.Count("FindCameras"));
    EXPECT_TRUE(form->timerCheck->Enabled()) << "kept running";
    Prev();
    // On page 0 the pending tick checks once and then stops the timer.
    form->timerCheck->Trigger();
    EXPECT_EQ(1, fake.Count("FindCameras"));
    EXPECT_FALSE(form->timerCheck->Enabled());

    // On page 0 a device change checks at the next tick.
    SendMessageA(form->Handle(), WM_DEVICECHANGE, 7, 0);
    // Changed after the message but before the tick, so the result shows the check runs at the
    // tick and not when the message arrives.
    fake.foundRight = 0;
    form->timerCheck->Trigger();
    EXPECT_EQ(2, fake.Count("FindCameras"));
    EXPECT_EQ("Right Camera Not Found", form->lblStatus->Caption());
    EXPECT_FALSE(NextEnabled());
}

// --- screenshots of the steps' layout ----------------------------------------

// The window as the screen shows it, saved as a bottom-up 24-bit BMP;
// answers the colour (0x00BBGGRR) at a point of the window.
COLORREF SaveWindowShot(HWND window, const char *file, POINT probe)
{
    // The window rectangle is in screen coordinates; its width is also the row length of the
    // pixels read back.
    RECT rc;
    GetWindowRect(window, &rc);
    std::vector<DWORD> pixels;
    if (!SaveScreenBmp(file, rc, &pixels))
        return CLR_INVALID;
    // Pixels are indexed row by row from the window's top-left corner, so the probe must be in
    // window coordinates.
    const DWORD c = pixels[static_cast<size_t>(probe.y) * (rc.right - rc.left) + probe.x];
    // Each pixel word holds red in bits 16–23 and blue in the low byte; for example 0x00FFFBF0
    // becomes RGB(255, 251, 240).
    return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// The layout of each page as the user sees it (the stand-in player draws no
// picture; the run with the real control saves the pictures).
TEST_F(Wizard, ScreenshotsOfTheHardwareFocusAndAlignmentSteps)
{
    Start();
    // Topmost, so the screen grab shows this window and not one lying over it.
    SetWindowPos(form->Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    auto shot = [&](const char *file) {
        RedrawWindow(form->Handle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // The predicate is never true, so messages are pumped for the full 100 and the repaint is
        // finished before the grab.
        PumpUntil([] { return false; }, 100);
        // A point of the cream title bar, left of the title text.
        POINT title = {4, 4};
        ClientToScreen(form->pnlTop->Handle(), &title);
        RECT rc;
        GetWindowRect(form->Handle(), &rc);
        // The title point is converted from screen coordinates to window coordinates, as
        // SaveWindowShot indexes from the window's corner.
        return SaveWindowShot(form->Handle(), file, {title.x - rc.left, title.y - rc.top});
    };
    EXPECT_EQ(RGB(255, 251, 240), shot("camwizard_step0_hardware.bmp")) << "the cream title bar";
    Next();
    shot("camwizard_step1_focus_left_layout.bmp");
    Next();
    Next();
    // With the control at its own size, these two clicks carry the first and second points through
    // steps 5 and 6 to 7.
    ClickAt(40, 30);
    Next();
    ClickAt(30, 32);
    Next();
    ASSERT_EQ(7, form->Step());
    EXPECT_TRUE(IsWindowVisible(form->btnNudgeLeft->Handle()));
    shot("camwizard_step7_alignment_layout.bmp");
    // The shots are written to the current directory; the test asserts only that each file exists.
    for (const char *f : {"camwizard_step0_hardware.bmp", "camwizard_step1_focus_left_layout.bmp",
                          "camwizard_step7_alignment_layout.bmp"})
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(f)) << f;
}

// --- the vendor's capture program ------------------------------------------------

TEST_F(Wizard, TheVendorsCaptureProgramIsRenamedWhereverItLiesInItsFolder)
{
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    // The vendor folder is made under the current directory; CreateDirectoryA failing because a
    // folder already exists is ignored.
    const std::string root = std::string(cwd) + "\\USB CAMERA\\";
    const char *folders[] = {"", "bin\\", "bin\\old\\", "upper\\"};
    for (const char *f : folders)
        CreateDirectoryA((root + f).c_str(), nullptr);
    auto touch = [](const std::string &path) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
        CloseHandle(h);
    };
    auto exists = [](const std::string &path) {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    // What an earlier run of this test left.
    for (const char *old : {"etamcap.old", "bin\\old\\etamcap.old"})
        DeleteFileA((root + old).c_str());
    // Two exact-name copies at different depths must be renamed; the uppercase name, the other
    // program and the .bak file must not be.
    touch(root + "etamcap.exe");
    touch(root + "bin\\old\\etamcap.exe");
    touch(root + "upper\\ETAMCAP.EXE");
    touch(root + "bin\\other.exe");
    touch(root + "bin\\etamcap.exe.bak");

    // Construction alone renames, without Start or Show.
    form.reset(new TfrmCamWizard(nullptr, nullptr, &fake, root));
    EXPECT_TRUE(exists(root + "etamcap.old"));
    EXPECT_FALSE(exists(root + "etamcap.exe"));
    EXPECT_TRUE(exists(root + "bin\\old\\etamcap.old"));
    EXPECT_FALSE(exists(root + "bin\\old\\etamcap.exe"));
    // The name is matched as written.
    EXPECT_TRUE(exists(root + "upper\\ETAMCAP.EXE"));
    EXPECT_TRUE(exists(root + "bin\\other.exe"));
    EXPECT_TRUE(exists(root + "bin\\etamcap.exe.bak"));

    // A second start finds nothing more to rename.
    form.reset(new TfrmCamWizard(nullptr, nullptr, &fake, root));
    EXPECT_TRUE(exists(root + "etamcap.old"));
    EXPECT_TRUE(exists(root + "upper\\ETAMCAP.EXE"));
}

}  // namespace
