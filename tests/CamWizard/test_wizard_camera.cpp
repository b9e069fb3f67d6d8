// The camera connection wizard with the real player control and the camera
// kit's two fake heads (left red, right blue): from the hardware check to
// Finish, each head alone in the focus steps, the two clicks on the
// control's own window, the alignment in force, a nudge, and the calibration
// read back by a second start. Screenshots of the focus and alignment steps
// are saved in the test's work folder: the wizard's window as the screen
// shows it, and the control's picture of the same step in full screen (under
// this run time a Direct3D or OpenGL window that is the child of another
// window is drawn off the screen, so the windowed picture area stays dark
// there).
#include <gtest/gtest.h>

#include "BmpFile.h"
#include "ChildProcess.h"
#include "ModuleRegistration.h"
#include "FakeCameraKit.h"
#include "FormsTestSupport.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CamWizard/WizardForm.h"
#include "mediacenter/CameraAutoSetupForm.h"
#include "mediacenter/JovCameraSetup.h"

namespace {

void DeleteVirtualCamera()
{
    HKEY company = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quendara", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                      &company) == ERROR_SUCCESS) {
        RegDeleteTreeA(company, "Virtual Camera");
        RegCloseKey(company);
    }
}

class Registered : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(0u, Regsvr32Module(JOV_CONTROL_PATH, false));
        DeleteVirtualCamera();
    }
    void TearDown() override
    {
        DeleteVirtualCamera();
        Regsvr32Module(JOV_CONTROL_PATH, true);
    }
};
::testing::Environment *const g_registered = ::testing::AddGlobalTestEnvironment(new Registered);

// A part of the screen saved as a bottom-up 24-bit BMP; answers the pixel
// at (x, y) of that part as 0x00RRGGBB.
DWORD SaveScreen(const RECT &rc, const char *file, POINT probe)
{
    std::vector<DWORD> pixels;
    if (!SaveScreenBmp(file, rc, &pixels))
        return CLR_INVALID;
    return pixels[static_cast<size_t>(probe.y) * (rc.right - rc.left) + probe.x];
}

int Channel(DWORD c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
bool Near(DWORD a, DWORD b)
{
    for (int s : {0, 8, 16})
        if (std::abs(Channel(a, s) - Channel(b, s)) > 48)
            return false;
    return true;
}
std::string Hex(DWORD c)
{
    char s[16];
    snprintf(s, sizeof s, "%06lX", static_cast<unsigned long>(c));
    return s;
}

// Colours with all three channels, so that the red-cyan anaglyph of the
// alignment step shows a picture whichever eye goes into which channels.
constexpr DWORD kLeftHead = 0xF0A020;
constexpr DWORD kRightHead = 0x2080F0;
// Neither head's colour, nor black, nor any red-cyan mix of the two.
constexpr DWORD kMarker = 0x5A1F6B;

struct WizardWithCamera : ::testing::Test {
    FakeCameraSession kit;
    CRecordingDialogs dialogs;
    std::unique_ptr<TfrmAutoSetup> autoSetup;
    std::unique_ptr<TfrmCamWizard> form;

    void SetUp() override
    {
        ASSERT_TRUE(kit.Ready());
        kit.Configure(kFakeCamLeft, [](FakeCamHeadConfig &c) { c.colour = kLeftHead; });
        kit.Configure(kFakeCamRight, [](FakeCamHeadConfig &c) { c.colour = kRightHead; });
    }
    void TearDown() override
    {
        form.reset();
        autoSetup.reset();
    }
    void Start()
    {
        form.reset(new TfrmCamWizard(nullptr, nullptr, nullptr, "Z:\\nonexistent\\"));
        autoSetup.reset(new TfrmAutoSetup(nullptr));
        form->SetAutoSetup(autoSetup.get());
        form->Show();
    }
    bool Running()
    {
        return PumpUntil([&] { return form->player->IsStopEnabled() > 0; }, 20000);
    }
    void Next()
    {
        form->actNext->Update();
        ASSERT_TRUE(form->actNext->Enabled()) << "step " << int(form->Step());
        form->actNext->Execute();
    }
    // The wizard's window as the screen shows it.
    void ShotOfWindow(const char *file)
    {
        UpdateWindow(form->Handle());
        PumpUntil([] { return false; }, 200);
        RECT rc;
        GetWindowRect(form->Handle(), &rc);
        SaveScreen(rc, file, {5, 5});
    }
    // Frames both heads have delivered (the fewer of the two).
    LONG Delivered()
    {
        const LONG left = kit.Block()->state[kFakeCamLeft].framesDelivered,
                   right = kit.Block()->state[kFakeCamRight].framesDelivered;
        return left < right ? left : right;
    }
    // The control's picture in full screen, saved once its middle is as
    // wanted; *seen holds the middle last read. Nothing outside the renderer
    // says when it drew, so the camera says it: both heads first draw a
    // marker colour no picture of theirs has, and once the middle shows it
    // the renderer is drawing the camera there; then the heads get their own
    // colours back, and each picture after the marker is one the renderer
    // drew of them. True as soon as the middle is as wanted; false as soon as
    // it stayed on another picture (black too) while the heads delivered
    // kSettledFrames frames, or when the time is up (a deadline for a loaded
    // machine's first full-screen draw, never a pace).
    ::testing::AssertionResult ShotOfPicture(const char *file, const std::function<bool(DWORD)> &wanted,
                                             DWORD *seen)
    {
        constexpr LONG kSettledFrames = 150;  // 5 s of the camera
        constexpr DWORD kTimeoutMs = 30000;
        form->player->SetFullscreen(1);
        const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        const POINT middle = {screen.right / 2, screen.bottom / 2};
        const DWORD start = GetTickCount();
        const auto left = [&] {
            const DWORD spent = GetTickCount() - start;
            return spent < kTimeoutMs ? kTimeoutMs - spent : 0;
        };
        // Waits until done(middle) holds, or the middle stayed on one picture
        // while the heads delivered kSettledFrames; answers whether done held.
        DWORD settledOn = CLR_INVALID;
        const auto watch = [&](const std::function<bool(DWORD)> &done) {
            DWORD last = CLR_INVALID;
            LONG since = Delivered();
            settledOn = CLR_INVALID;
            const auto doneOrSettled = [&] {
                *seen = jovtools::ScreenPixel(middle.x, middle.y);
                if (*seen != CLR_INVALID && done(*seen))
                    return true;
                if (*seen != last) {
                    last = *seen;
                    since = Delivered();
                } else if (Delivered() - since >= kSettledFrames) {
                    settledOn = *seen;
                    return true;
                }
                return false;
            };
            return PumpUntil(doneOrSettled, left(), 50) && settledOn == CLR_INVALID;
        };
        const auto fail = [&](const char *what) {
            SaveScreen(screen, file, middle);
            form->player->SetFullscreen(0);
            ::testing::AssertionResult r = ::testing::AssertionFailure();
            r << what << ": the middle ";
            if (settledOn != CLR_INVALID)
                r << "stayed " << (Near(settledOn, 0) ? "black" : "on " + Hex(settledOn))
                  << " while the heads delivered " << kSettledFrames << " frames, ";
            else
                r << "was " << Hex(*seen) << " at the end of " << kTimeoutMs / 1000 << " s, ";
            return r << GetTickCount() - start << " ms after the picture went full screen";
        };

        for (int head : {kFakeCamLeft, kFakeCamRight})
            kit.SetSolid(head, kMarker);
        const bool marked = watch([](DWORD c) { return Near(c, kMarker); });
        kit.SetSolid(kFakeCamLeft, kLeftHead);
        kit.SetSolid(kFakeCamRight, kRightHead);
        if (!marked)
            return fail("the full-screen picture never showed the camera");
        if (!watch([&](DWORD c) { return !Near(c, kMarker) && wanted(c); }))
            return fail(Near(*seen, kMarker) ? "the camera's own colours never showed"
                                             : "not the picture wanted");
        SaveScreen(screen, file, middle);
        form->player->SetFullscreen(0);
        return ::testing::AssertionSuccess() << Hex(*seen);
    }
    void ClickAt(long x, long y)
    {
        HWND cw = form->player->ControlWindow();
        PostMessageA(cw, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageA(cw, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
};

TEST_F(WizardWithCamera, RunsFromTheHardwareCheckToFinishAndTheCalibrationSurvivesARestart)
{
    Start();
    EXPECT_EQ("Hardware Check Complete - Ok", form->lblStatus->Caption());
    EXPECT_EQ(RGB(0, 255, 0), form->statusLeft->Color());
    EXPECT_EQ(RGB(0, 255, 0), form->statusRight->Color());
    EXPECT_EQ(22, TJovCameraSetup("\\Software\\Quendara\\Virtual Camera").Renderer);

    // Focus steps: each head alone.
    Next();
    ASSERT_EQ(1, form->Step());
    ASSERT_TRUE(Running()) << form->lblStatus->Caption();
    EXPECT_EQ("Camera Connected", form->lblStatus->Caption());
    ShotOfWindow("camwizard_step1_focus_left.bmp");
    DWORD middle = 0;
    EXPECT_TRUE(ShotOfPicture(
        "camwizard_step1_focus_left_picture.bmp", [](DWORD c) { return Near(c, kLeftHead); }, &middle));

    Next();
    ASSERT_EQ(2, form->Step());
    ASSERT_TRUE(Running());
    ShotOfWindow("camwizard_step2_focus_right.bmp");
    EXPECT_TRUE(ShotOfPicture(
        "camwizard_step2_focus_right_picture.bmp", [](DWORD c) { return Near(c, kRightHead); }, &middle));

    // OpenGL, then the two points on the control's own window.
    Next();
    ASSERT_EQ(5, form->Step());
    EXPECT_EQ(3, form->player->DrawLibrary());
    // (The step writes output mode 5 into the virtual camera setup; the
    // running multiplexer writes its own output mode there again with every
    // calibration it is given, as it does at the end of its life.)
    ASSERT_TRUE(Running());
    const long w = form->player->Width(), h = form->player->Height();
    ClickAt(w / 2, h / 2);
    ASSERT_TRUE(PumpUntil([&] { return form->FirstPoint().x > 0; }));
    EXPECT_EQ(w / 2, form->FirstPoint().x);
    EXPECT_EQ(h / 2, form->FirstPoint().y);
    EXPECT_EQ(0, form->player->IsStopEnabled()) << "the frame stands still";
    Next();
    ASSERT_EQ(6, form->Step());
    ClickAt(w / 2 - 20, h / 2 + 2);
    ASSERT_TRUE(PumpUntil([&] { return form->SecondPoint().x > 0; }));
    Next();
    ASSERT_EQ(7, form->Step());
    ASSERT_TRUE(Running());
    const TAlignmentShift shift = AlignmentFromClicks(w / 2, h / 2, w / 2 - 20, h / 2 + 2, w, h);
    double c[5] = {};
    form->player->GetCameraCalibration(&c[0], &c[1], &c[2], &c[3], &c[4]);
    EXPECT_NEAR(shift.correctX, c[0], 1e-4);
    EXPECT_NEAR(shift.correctY, c[1], 1e-4);
    ShotOfWindow("camwizard_step7_alignment.bmp");
    // Red-cyan through OpenGL: one head in the red channel, the other in
    // green and blue.
    auto mixed = [](DWORD c) { return !Near(c, 0) && !Near(c, kLeftHead) && !Near(c, kRightHead); };
    EXPECT_TRUE(ShotOfPicture("camwizard_step7_alignment_picture.bmp", mixed, &middle)) << "both heads mixed";

    SendMessageA(form->btnNudgeRight->Handle(), BM_CLICK, 0, 0);
    form->player->GetCameraCalibration(&c[0], &c[1], &c[2], &c[3], &c[4]);
    EXPECT_NEAR(shift.correctX + 0.5, c[0], 1e-4);

    Next();  // Finish
    ASSERT_EQ(1u, dialogs.boxes.size());
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(0, form->player->IsStopEnabled()) << "closing stopped the picture";
    form.reset();
    autoSetup.reset();

    // A second start reads the alignment back when it connects.
    Start();
    Next();
    ASSERT_TRUE(Running());
    EXPECT_NEAR(shift.correctX + 0.5, form->SavedCalibration().correctX, 1e-4);
    EXPECT_NEAR(shift.correctY, form->SavedCalibration().correctY, 1e-4);
    form->Close();
    form.reset();
    autoSetup.reset();
}

}  // namespace
