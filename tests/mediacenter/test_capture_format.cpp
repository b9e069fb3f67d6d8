// The capture format dialog: its texts, the size buttons setting the
// frame-rate limit, the rate raised from 0, OK only with a size and a format,
// the getters, loading from a record and from the registry, and a modal run.
#include <gtest/gtest.h>

#include "FormsTestSupport.h"
#include "WizardScript.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "mediacenter/CameraCaptureFormatForm.h"
#include "platform/forms/Forms.h"

namespace {

// Each test gets a fresh owner form and dialog. The unique_ptr members are destroyed in reverse
// order, so dlg goes before the owner it was created under. SetUp shows the dialog before each
// test body, and the modal test hides it again first.
struct CaptureFormat : ::testing::Test {
    std::unique_ptr<CForm> owner{new CForm(nullptr)};
    std::unique_ptr<TfrmCaptureFormat> dlg{new TfrmCaptureFormat(owner.get())};
    CRecordingDialogs dialogs;
    void SetUp() override { dlg->Show(); }
    // UpdateActions runs first because enabled states are only recomputed there. OK counts as
    // enabled only when both the action and the button are enabled.
    bool OkEnabled()
    {
        dlg->UpdateActions();
        return dlg->actOk->Enabled() && dlg->pbNext->Enabled();
    }
    // A user's click on a radio button.
    static void UserClick(CControl *c) { SendMessageA(c->Handle(), BM_CLICK, 0, 0); }
};

TEST_F(CaptureFormat, TextsAndStartState)
{
    EXPECT_EQ("Capture Format", dlg->Caption());
    // Each control is paired with its exact caption, including the OK and Cancel buttons and the
    // two value labels at their start values.
    const std::pair<CControl *, const char *> texts[] = {
        {dlg->rbH1024Format, "Extra Large Format (1024 x 768)"},
        {dlg->rbH960Format, "Large Format (960 x 720)"},
        {dlg->rbH800Format, "Web Hi-Def (800 x 600)"},
        {dlg->rbH640Format, "Web Hi-Res (640 x 480) - Skye Preferred"},
        {dlg->rb3DTVSBS, "3DTV SBS (Skype)"},
        {dlg->rb3DTVSBSFull, "3DTV SBS (Full Resolution)"},
        {dlg->rbAnaglyph, "Anaglyph video chat Red/Cyan (Skype, Yahoo, etc.)"},
        {dlg->rbAnaglyphLCD, "Anaglyph video chat Blue/Yellow (LCD Skype, Yahoo, etc.)"},
        {dlg->pbNext, "OK"},
        {dlg->pbCancel, "Cancel"},
        {dlg->lblFrameRate, "15 FPS"},
        {dlg->lblExposure, "Auto"},
    };
    for (const auto &t : texts)
        EXPECT_EQ(t.second, t.first->Caption());
    // At start the rate slider allows up to 30 and sits at 15, which matches the "15 FPS" label
    // above.
    EXPECT_EQ(30, dlg->tbFrameRate->Max());
    EXPECT_EQ(15, dlg->GetFrameRate());

    // Nothing checked: the getters' answers, and OK is disabled.
    EXPECT_EQ(0, dlg->GetSizePreset());
    // With no format button checked, GetOutputFormat answers 24 and GetViewerRenderer 0. The same
    // pair comes back from a record whose renderer is none of the dialog's formats.
    EXPECT_EQ(24, dlg->GetOutputFormat());
    EXPECT_EQ(0, dlg->GetViewerRenderer());
    // OK stays off because neither a size nor a format is checked.
    EXPECT_FALSE(OkEnabled());
}

// What the dialog paints into a device context of its own: its background,
// and a label on it beside the label's text.
COLORREF PaintedAt(HWND window, UINT message, int x, int y)
{
    // The bitmap is made compatible with the screen, not with the memory DC. A fresh memory DC
    // starts with a one-pixel monochrome bitmap and would lose colour.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 600, 500);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, 600, 500};
    // The bitmap is filled black first, so a pixel the window leaves unpainted reads black and
    // cannot pass for the white the tests expect.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The window paints into the memory DC. PRF_CLIENT asks WM_PRINTCLIENT for the client area
    // only.
    SendMessageA(window, message, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    const COLORREF c = GetPixel(dc, x, y);
    // The old bitmap goes back into the DC before the bitmap is deleted, because a bitmap still
    // selected into a DC should not be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return c;
}

TEST_F(CaptureFormat, AWhiteDialogWithoutBorderIcons)
{
    // The style has no system menu, no minimise or maximise box, and no sizing frame.
    EXPECT_EQ(0, GetWindowLongA(dlg->Handle(), GWL_STYLE) & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_EQ(0, GetWindowLongA(dlg->Handle(), GWL_STYLE) & WS_THICKFRAME);
    RECT client;
    GetClientRect(dlg->Handle(), &client);
    // The pixel is sampled 4 pixels in from the bottom-right corner of the client area.
    EXPECT_EQ(RGB(255, 255, 255),
              PaintedAt(dlg->Handle(), WM_ERASEBKGND, client.right - 4, client.bottom - 4));
    // A label on the dialog takes its background (past the end of "15 FPS").
    EXPECT_EQ(RGB(255, 255, 255), PaintedAt(dlg->lblFrameRate->Handle(), WM_PRINTCLIENT,
                                            dlg->lblFrameRate->Width() - 2, dlg->lblFrameRate->Height() / 2));
}

TEST_F(CaptureFormat, SizeButtonsSetTheFrameRateLimitAndPosition)
{
    struct Row {
        CRadioButton *rb;
        int preset, rate;
    };
    // Each row pairs a button with its preset and its rate maximum: 30, 25, 20, 20 from smallest
    // to largest. Preset 0 comes third, after other sizes were checked, because GetSizePreset also
    // answers 0 when nothing is checked.
    const Row rows[] = {{dlg->rbH800Format, 1, 25},
                        {dlg->rbH1024Format, 3, 20},
                        {dlg->rbH640Format, 0, 30},
                        {dlg->rbH960Format, 2, 20}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.preset);
        // 7 is below every maximum, so the expected rate shows that a click moves the slider to
        // the new maximum rather than only clamping it.
        dlg->tbFrameRate->SetPosition(7);  // the user set another rate before
        UserClick(r.rb);
        EXPECT_TRUE(r.rb->Checked());
        int checked = 0;
        // Across the four size buttons, exactly one stays checked after each click.
        for (CRadioButton *rb : {dlg->rbH1024Format, dlg->rbH960Format, dlg->rbH800Format, dlg->rbH640Format})
            checked += rb->Checked();
        EXPECT_EQ(1, checked) << "the other sizes are unchecked";
        EXPECT_EQ(r.preset, dlg->GetSizePreset());
        EXPECT_EQ(r.rate, dlg->tbFrameRate->Max());
        EXPECT_EQ(r.rate, dlg->GetFrameRate());
        EXPECT_EQ(std::to_string(r.rate) + " FPS", dlg->lblFrameRate->Caption());
    }
    // A rate changed after the click is kept, because the maximum is a limit, not a fixed rate.
    dlg->tbFrameRate->SetPosition(12);
    EXPECT_EQ(12, dlg->GetFrameRate()) << "the rate can be changed afterwards";
    // Position 0 is reported as 1, both by GetFrameRate and in the label.
    dlg->tbFrameRate->SetPosition(0);
    EXPECT_EQ(1, dlg->GetFrameRate()) << "0 is raised to 1";
    EXPECT_EQ("1 FPS", dlg->lblFrameRate->Caption());
    // OK also needs a format button to be checked.
    EXPECT_FALSE(OkEnabled()) << "a size alone is not enough";
}

TEST_F(CaptureFormat, FormatButtonsAndGetters)
{
    // A size is chosen first, so in each row OK depends on the format button alone.
    UserClick(dlg->rbH640Format);
    struct Row {
        CRadioButton *rb;
        int output, viewer;
    };
    // Both side-by-side buttons give viewer 29, and both anaglyph buttons give viewer 2. The
    // output code differs for each button.
    const Row rows[] = {{dlg->rb3DTVSBS, 23, 29},
                        {dlg->rb3DTVSBSFull, 22, 29},
                        {dlg->rbAnaglyph, 11, 2},
                        {dlg->rbAnaglyphLCD, 16, 2}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.output);
        UserClick(r.rb);
        EXPECT_EQ(r.output, dlg->GetOutputFormat());
        EXPECT_EQ(r.viewer, dlg->GetViewerRenderer());
        EXPECT_TRUE(OkEnabled());
    }
    // Exposure shows as a percent. Position 0 means automatic, and the label then says "Auto".
    dlg->tbExposure->SetPosition(40);
    EXPECT_EQ("40%", dlg->lblExposure->Caption());
    EXPECT_FALSE(dlg->GetExposureAuto());
    EXPECT_EQ(40.0, dlg->GetExposure());
    dlg->tbExposure->SetPosition(0);
    EXPECT_EQ("Auto", dlg->lblExposure->Caption());
    EXPECT_TRUE(dlg->GetExposureAuto());
}

TEST_F(CaptureFormat, LoadFromSetupFollowsTheRecord)
{
    // NaN must not pass as a rate; the row that uses it expects 1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        int renderer, preferSize;
        double frameRate;
        int output, viewer, size, rate;
        bool ok;
    };
    // Columns are the record's renderer, size and rate, then the expected output format, viewer,
    // size preset, frame rate and OK state. Size 3 caps 30 to 20, and 12.6 rounds to 13. The
    // values 0, -40 and NaN all end as 1, while 1e300 is capped at size 0's maximum of 30. Size 7
    // matches no size, so the preset is 0 and OK stays off.
    const Row rows[] = {
        {23, 3, 30.0, 23, 29, 3, 20, true},  // the size's maximum caps the stored rate
        {11, 1, 15.0, 11, 2, 1, 15, true},  {16, 0, 0.0, 16, 2, 0, 1, true},  // 0 becomes 1
        {22, 2, 12.6, 22, 29, 2, 13, true},                                   // rounded
        {5, 1, 25.0, 24, 0, 1, 25, false},                                    // no format of the dialog
        {23, 7, nan, 23, 29, 0, 1, false},  // no size; a rate that is no number
        {11, 0, -40.0, 11, 2, 0, 1, true},  {11, 0, 1e300, 11, 2, 0, 30, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.renderer) + "/" + std::to_string(r.preferSize));
        // Each row gets a fresh dialog that is never shown, so no check from an earlier row
        // lingers. The unique_ptr frees it at the end of the row.
        std::unique_ptr<TfrmCaptureFormat> d(new TfrmCaptureFormat(owner.get()));
        TJovCameraSetup setup;
        setup.Renderer = r.renderer;
        setup.PreferSize = r.preferSize;
        setup.FrameRate = r.frameRate;
        // This is set false on purpose: LoadFromSetup writes true back into the record it is
        // given, as checked below.
        setup.ExposureAuto = false;
        d->LoadFromSetup(&setup);
        EXPECT_EQ(r.output, d->GetOutputFormat());
        EXPECT_EQ(r.viewer, d->GetViewerRenderer());
        EXPECT_EQ(r.size, d->GetSizePreset());
        EXPECT_EQ(r.rate, d->GetFrameRate());
        // Only actOk is read here, because UpdateActions is called directly on a dialog that was
        // never shown.
        d->UpdateActions();
        EXPECT_EQ(r.ok, d->actOk->Enabled());
        // Exposure is automatic and hidden.
        EXPECT_TRUE(setup.ExposureAuto);
        EXPECT_TRUE(d->GetExposureAuto());
        // With automatic exposure, GetExposure answers -1.0 and all four exposure controls are
        // hidden.
        EXPECT_EQ(-1.0, d->GetExposure());
        EXPECT_FALSE(d->tbExposure->Visible());
        EXPECT_FALSE(d->tbExposure->Enabled());
        EXPECT_FALSE(d->lblExposure->Visible());
        EXPECT_FALSE(d->lblExposureTitle->Visible());
        EXPECT_FALSE(d->lblExposureHint->Visible());
        EXPECT_EQ("Auto", d->lblExposure->Caption());
    }
    // A null record changes nothing, and the dialog keeps the no-format answer 24.
    dlg->LoadFromSetup(nullptr);  // nothing
    EXPECT_EQ(24, dlg->GetOutputFormat());
}

TEST_F(CaptureFormat, LoadFromRegistryReadsTheVirtualCameraKey)
{
    // LoadFromRegistry is given only the middle name. The test writes the "Virtual Camera" key
    // below that name and expects the values to be read from there.
    const std::string key = "\\Software\\JovTestCaptureFormat\\Virtual Camera";
    {
        // The record exists only for the save, so the loaded values must come from the registry,
        // not from this object.
        TJovCameraSetup setup;
        setup.Renderer = 16;
        setup.PreferSize = 1;
        setup.FrameRate = 18.0;
        setup.SaveTo(key);
    }
    dlg->LoadFromRegistry("JovTestCaptureFormat");
    // The test's tree is removed from HKEY_LOCAL_MACHINE\Software in the 32-bit view before the
    // checks run. If Software does not open, nothing is removed.
    HKEY soft = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &soft) ==
        ERROR_SUCCESS) {
        RegDeleteTreeA(soft, "JovTestCaptureFormat");
        RegCloseKey(soft);
    }
    EXPECT_EQ(16, dlg->GetOutputFormat());
    EXPECT_EQ(1, dlg->GetSizePreset());
    // 18 is under size 1's maximum of 25, so it comes back unchanged.
    EXPECT_EQ(18, dlg->GetFrameRate());
}

TEST_F(CaptureFormat, ModalRunEndsWithOkOnlyOnceASizeAndAFormatAreChosen)
{
    // SetUp showed the dialog, so it is hidden again before ShowModal shows it.
    dlg->Hide();
    TJovCameraSetup setup;
    setup.Renderer = 5;  // no format of the dialog
    setup.PreferSize = 2;
    // Renderer 5 is none of the dialog's formats, so OK starts disabled. Size 2 caps the record's
    // rate at 20, the value read after the run.
    dlg->LoadFromSetup(&setup);
    // The steps run one after another while ShowModal's loop is active, and each step receives the
    // dialog.
    TModalScript<TfrmCaptureFormat> script({
        [&](TfrmCaptureFormat &d) {
            EXPECT_FALSE(d.pbNext->Enabled());
            // The click is posted, not sent, so it goes through the modal loop. With OK disabled
            // it does not end the run, which the next step confirms through InModal.
            PostMessageA(d.pbNext->Handle(), BM_CLICK, 0, 0);  // refused
        },
        [&](TfrmCaptureFormat &d) {
            EXPECT_TRUE(d.InModal());
            // The click checks the first anaglyph button, which gives output 11. Nothing here
            // calls UpdateActions, so enabling OK is left to the dialog's idle update.
            UserClick(d.rbAnaglyph);
        },
        [&](TfrmCaptureFormat &d) {
            EXPECT_TRUE(d.pbNext->Enabled()) << "the idle update enabled OK";
            PostMessageA(d.pbNext->Handle(), BM_CLICK, 0, 0);
        },
    });
    EXPECT_EQ(mrOk, dlg->ShowModal());
    EXPECT_EQ(11, dlg->GetOutputFormat());
    EXPECT_EQ(2, dlg->GetSizePreset());
    EXPECT_EQ(20, dlg->GetFrameRate());

    // A second run is ended by Cancel and returns mrCancel.
    TModalScript<TfrmCaptureFormat> cancel(
        {[&](TfrmCaptureFormat &d) { PostMessageA(d.pbCancel->Handle(), BM_CLICK, 0, 0); }});
    EXPECT_EQ(mrCancel, dlg->ShowModal());
}

}  // namespace
