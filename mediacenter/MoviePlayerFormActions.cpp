// The main window's actions as one table (one row per action) and their
// handlers: output modes, input layouts, drawing libraries, size, speed, the
// other viewing choices and the transport. Update handlers only read the
// control; execute handlers write exactly the members of their action.
#include "mediacenter/MoviePlayerForm.h"

#include <cmath>

#include "mediacenter/AboutPlayer.h"

namespace {

using F = TfrmMoviePlayer;

// Output modes of the control's Renderer index that the handlers name.
constexpr long kRowInterlaced = 0;
// The two single-view renderers. The Monoscopic row writes the left one, and flipping fields
// switches the control between these two.
constexpr long kLeftViewOnly = 2;
constexpr long kRightViewOnly = 3;
constexpr long kQuadBuffered = 4;
// This is a value of the control's DrawLibrary, not of Renderer. No table row carries 2, so only
// the free-viewing actions select it.
constexpr long kGdiPlus = 2;

// The control answers its yes/no properties as numbers. Every test here counts only values above
// zero as yes, so 0 and negative answers both read as no.
bool Positive(long v) { return v > 0; }

}  // namespace

// CreateActions turns each row into one action, in this order. The rows of a group share handlers
// and differ only in value; for example, actSpeed125 gets tag 125. Names must stay distinct,
// because Action returns the first match and actPlayUpdate looks up actPlay by name.
const F::TActionRow F::kActions[] = {
    // Output mode (Renderer)
    {"actRowInterlaced", "Shutter Glasses / Zalman 3D (Row Interlaced)", "", kRowInterlaced,
     &F::OutputModeExecute, &F::OutputModeUpdate},
    {"actColumnInterlaced", "Autostereoscopic Monitors (Column Interlaced)", "", 1, &F::OutputModeExecute,
     &F::OutputModeUpdate},
    {"actMono", "Monoscopic (2D)", "", kLeftViewOnly, &F::OutputModeExecute, &F::actMonoUpdate},
    {"actOpenGL", "Open GL Quad Buffered Stereo", "", kQuadBuffered, &F::actOpenGLExecute,
     &F::actOpenGLUpdate},
    {"actCrosseye", "Cross Eye - Freeview", "", 5, &F::FreeViewingExecute, &F::OutputModeUpdate},
    {"actTopBottom", "Top Bottom", "", 9, &F::OutputModeExecute, &F::OutputModeUpdate},
    {"actSideBySide", "Side by Side", "", 10, &F::OutputModeExecute, &F::OutputModeUpdate},
    {"actAnaglyphRedCyan", "Red-Cyan Standard Glasses", "", 11, &F::OutputModeExecute, &F::OutputModeUpdate},
    {"actAnaglyphRedBlue", "Red Blue", "", 12, &F::OutputModeExecute, &F::OutputModeUpdate},
    {"actAnaglyphRedGreen", "Red Green", "", 13, &F::OutputModeExecute, &F::OutputModeUpdate},
    {"actAnaglyphGreenBlue", "Green Blue", "", 14, &F::OutputModeExecute, &F::OutputModeUpdate},
    {"actAnaglyphGreenPurple", "Green Purple", "", 15, &F::OutputModeExecute, &F::OutputModeUpdate},
    {"actAnaglyphBlueYellow", "Blue-Yellow LCD Monitors", "", 16, &F::OutputModeExecute,
     &F::OutputModeUpdate},
    {"actSoftwarePageFlip", "Software Page Flipping", "", 17, &F::OutputModeExecute, &F::OutputModeUpdate},
    {"actVR920", "Vuzix VR920", "", 19, &F::OutputModeExecute, &F::OutputModeUpdate},
    {"actParallel", "Parallel - Freeview", "", 22, &F::FreeViewingExecute, &F::OutputModeUpdate},
    {"actZ800", "Z800 3D Visor", "", 25, &F::OutputModeExecute, &F::OutputModeUpdate},
    {"act3DTV", "3D TV Side by Side", "", 26, &F::OutputModeExecute, &F::OutputModeUpdate},
    // Input layout (Splitter)
    {"actVerticalStackHalfHeight", "Vertical Stack - Half Height", "", 0, &F::InputLayoutExecute,
     &F::InputLayoutUpdate},
    {"actVerticalStack", "Vertical Stack", "", 1, &F::InputLayoutExecute, &F::InputLayoutUpdate},
    {"actHorizontalStack", "Computer Side by Side", "", 2, &F::InputLayoutExecute, &F::InputLayoutUpdate},
    {"actMonoscopic", "Monoscopic", "", 3, &F::InputLayoutExecute, &F::InputLayoutUpdate},
    {"actHorizontalStackHalfHeight", "Computer Side by Side - Half Width (3D Phone)", "", 4,
     &F::InputLayoutExecute, &F::InputLayoutUpdate},
    {"actInterlaced", "Interlaced", "", 5, &F::InputLayoutExecute, &F::InputLayoutUpdate},
    {"actTriDefBB", "Tri-Def BB", "", 7, &F::InputLayoutExecute, &F::InputLayoutUpdate},
    {"act3DTVSbSFull", "3DTV Side by Side - Full Resolution", "", 8, &F::InputLayoutExecute,
     &F::InputLayoutUpdate},
    {"act3DTVSbS", "3DTV Side by Side", "", 9, &F::InputLayoutExecute, &F::InputLayoutUpdate},
    // Drawing library (DrawLibrary)
    {"actGdi", "Worst - Windows Standard (GDI)", "", 0, &F::DrawLibraryExecute, &F::DrawLibraryUpdate},
    {"actDirectDraw", "Better - Windows Performance (Direct Draw)", "", 1, &F::DrawLibraryExecute,
     &F::DrawLibraryUpdate},
    {"actDrawLibOpenGL", "Best - Hardware Accelerated (OpenGL)", "", 3, &F::DrawLibraryExecute,
     &F::actDrawLibOpenGLUpdate},
    {"actDrawLibD3D", "Best - Hardware Accelerated (Direct3D)", "", 5, &F::DrawLibraryExecute,
     &F::DrawLibraryUpdate},
    // Size (Size, 0 fits the window)
    {"actSize25", "25%", "", 25, &F::SizeExecute, &F::SizeUpdate},
    {"actSize50", "50%", "", 50, &F::SizeExecute, &F::SizeUpdate},
    {"actSize75", "75%", "", 75, &F::SizeExecute, &F::SizeUpdate},
    {"actSize100", "100%", "", 100, &F::SizeExecute, &F::SizeUpdate},
    {"actSize150", "150%", "", 150, &F::SizeExecute, &F::SizeUpdate},
    {"actSize200", "200%", "", 200, &F::SizeExecute, &F::SizeUpdate},
    {"actSizeFit", "Fit to Window", "", 0, &F::SizeExecute, &F::SizeUpdate},
    // Speed (Rate in percent)
    {"actSpeed25", "25%", "", 25, &F::SpeedExecute, &F::SpeedUpdate},
    {"actSpeed50", "50%", "", 50, &F::SpeedExecute, &F::SpeedUpdate},
    {"actSpeed75", "75%", "", 75, &F::SpeedExecute, &F::SpeedUpdate},
    {"actSpeed100", "100%", "", 100, &F::SpeedExecute, &F::SpeedUpdate},
    {"actSpeed125", "125%", "", 125, &F::SpeedExecute, &F::SpeedUpdate},
    {"actSpeed150", "150%", "", 150, &F::SpeedExecute, &F::SpeedUpdate},
    {"actSpeed175", "175%", "", 175, &F::SpeedExecute, &F::SpeedUpdate},
    {"actSpeed200", "200%", "", 200, &F::SpeedExecute, &F::SpeedUpdate},
    // Other viewing choices
    {"actFlipFields", "Flip Fields", "", 0, &F::actFlipFieldsExecute, &F::actFlipFieldsUpdate},
    {"actShowCorrection", "Show Alignment Correction Sliders", "", 0, &F::actShowCorrectionExecute, nullptr},
    {"actLoopMovie", "Loop Movie", "", 0, &F::actLoopMovieExecute, &F::actLoopMovieUpdate},
    {"actUseEntireDesktop", "Use Entire Desktop for Fullscreen (instead of current monitor)", "", 0,
     &F::actUseEntireDesktopExecute, &F::actUseEntireDesktopUpdate},
    {"actShowControllerOptions", "External Controller Options...", "", 0, &F::actShowControllerOptionsExecute,
     nullptr},
    {"actFullscreen", "Fullscreen", "", 0, &F::actFullscreenExecute, &F::actFullscreenUpdate},
    {"actFullscreen2", "", "View on Fullscreen", 0, &F::actFullscreenExecute, &F::actFullscreen2Update},
    // Transport
    {"actPlay", "Play", "Play", 0, &F::actPlayExecute, &F::actPlayUpdate},
    {"actPause", "Pause", "Pause", 0, &F::actPauseExecute, &F::actPauseUpdate},
    {"actStop", "Stop", "Stop", 0, &F::actStopExecute, &F::actStopUpdate},
    {"actRewind", "Restart", "Restart Video", 0, &F::actRewindExecute, &F::actRewindUpdate},
    {"actForward", "Forward", "Fast Forward", 0, &F::actForwardExecute, &F::actForwardUpdate},
    // Files
    {"actOpen", "Open...", "", 0, &F::actOpenExecute, nullptr},
    {"actOpenURL", "Open URL...", "", 0, &F::actOpenURLExecute, nullptr},
    {"actClose", "Close", "", 0, &F::actCloseExecute, &F::actStopUpdate},
    {"actSaveLicFile", "Save Alignment Data", "", 0, &F::actSaveLicFileExecute, &F::actSaveLicFileUpdate},
    {"actExit", "Exit", "", 0, &F::actExitExecute, nullptr},
    {"actAbout", "About Vistrel Media Center...", "", 0, &F::actAboutExecute, nullptr},
    // Live camera and network sessions (MoviePlayerFormLive.cpp); the camera
    // actions are enabled while a camera is attached, reception always.
    {"actDualJovDuvoView", "Preview Live 3D", "", 0, &F::actDualJovDuvoViewExecute, &F::LiveCameraUpdate},
    {"actDuvoCapture", "Capture to File", "", 0, &F::actDuvoCaptureExecute, &F::LiveCameraUpdate},
    {"actWMEHost", "Host 3D Window Media Encoder Session", "", 0, &F::actWMEHostExecute,
     &F::LiveCameraUpdate},
    {"actWMEReceive", "Connect to 3D Windows Media Host", "", 0, &F::actWMEReceiveExecute, nullptr},
};
// The count comes from the array itself, so adding or removing a row needs no other edit.
const size_t F::kActionCount = sizeof(F::kActions) / sizeof(F::kActions[0]);

void F::CreateActions()
{
    ActionList1 = new CActionList(this);
    ActionList1->Name = "ActionList1";
    AddActionList(ActionList1);
    // A row with a null handler gets no OnExecute or OnUpdate. The lambdas capture this and the
    // member pointer, so each action calls back into this form.
    for (const TActionRow &row : kActions) {
        auto *a = new CAction(this, ActionList1);
        a->Name = row.name;
        a->SetCaption(row.caption);
        a->SetHint(row.hint);
        a->Tag = row.value;
        if (row.execute)
            a->OnExecute = [this, fn = row.execute](CComponent *s) { (this->*fn)(s); };
        if (row.update)
            a->OnUpdate = [this, fn = row.update](CComponent *s) { (this->*fn)(s); };
        // m_actions keeps table order, and it is the list that Action searches.
        m_actions.push_back(a);
    }
}

// This is a linear search over m_actions; an unknown name gives null.
CAction *F::Action(const std::string &name) const
{
    for (CAction *a : m_actions)
        if (a->Name == name)
            return a;
    return nullptr;
}

// --- output mode -------------------------------------------------------------

void F::OutputModeExecute(CComponent *sender) { player->SetRenderer(static_cast<CAction *>(sender)->Tag); }

// The action is checked exactly when the control's current Renderer equals its tag, so the output
// group acts like radio buttons.
void F::OutputModeUpdate(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    a->SetChecked(player->Renderer() == a->Tag);
}

// The action is checked for either single-view renderer. Flipping fields in mono moves the control
// between 2 and 3, and the one Monoscopic row must stay checked through that.
void F::actMonoUpdate(CComponent *sender)
{
    const long r = player->Renderer();
    static_cast<CAction *>(sender)->SetChecked(r == kLeftViewOnly || r == kRightViewOnly);
}

// When OpenGL stereo is not available, the click does nothing and the renderer stays as it was.
void F::actOpenGLExecute(CComponent *sender)
{
    if (Positive(player->IsOpenGLStereoAvailable()))
        OutputModeExecute(sender);
}

// The row is greyed unless OpenGL stereo is available, then checked by the same rule as the rest
// of the output group.
void F::actOpenGLUpdate(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    a->SetEnabled(Positive(player->IsOpenGLStereoAvailable()));
    OutputModeUpdate(sender);
}

// The free-viewing pairs are drawn side by side at GDI+'s default quality.
void F::FreeViewingExecute(CComponent *sender)
{
    // After leaving free viewing for another output mode, GDI+ stays the drawing library. Only the
    // drawing-library group changes it back.
    player->SetDrawLibraryQuality(0);
    player->SetDrawLibrary(kGdiPlus);
    OutputModeExecute(sender);
}

// --- input layout, drawing library, size, speed -------------------------------

void F::InputLayoutExecute(CComponent *sender) { player->SetSplitter(static_cast<CAction *>(sender)->Tag); }

// The action is checked when the control's Splitter equals its tag. The layout can change only
// while IsPreview answers exactly 0, so the group is greyed during a preview.
void F::InputLayoutUpdate(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    a->SetChecked(player->Splitter() == a->Tag);
    a->SetEnabled(player->IsPreview() == 0);
}

void F::DrawLibraryExecute(CComponent *sender)
{
    player->SetDrawLibrary(static_cast<CAction *>(sender)->Tag);
}

void F::DrawLibraryUpdate(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    a->SetChecked(player->DrawLibrary() == a->Tag);
}

// The OpenGL drawing row is greyed when the control reports no OpenGL drawing library, and it is
// still checked by the common rule.
void F::actDrawLibOpenGLUpdate(CComponent *sender)
{
    static_cast<CAction *>(sender)->SetEnabled(Positive(player->IsOpenGLDrawLibraryAvailable()));
    DrawLibraryUpdate(sender);
}

// The tag is the size in percent, with 0 meaning fit to window. It is passed as a double; for
// example, actSize150 sets 150.0.
void F::SizeExecute(CComponent *sender)
{
    player->SetSize(static_cast<double>(static_cast<CAction *>(sender)->Tag));
}

// This is an exact double comparison. It holds for the whole numbers that SizeExecute writes, but
// a size set elsewhere to a fraction leaves no row checked.
void F::SizeUpdate(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    a->SetChecked(player->Size() == static_cast<double>(a->Tag));
}

// Rate is a factor: tag 125 gives 1.25, and tag 25 gives 0.25.
void F::SpeedExecute(CComponent *sender) { player->SetRate(static_cast<CAction *>(sender)->Tag / 100.0); }

void F::SpeedUpdate(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    // Rounding back to percent makes a rate such as 0.75 match tag 75 even when the product is not
    // exactly 75.0. Like the input layouts, the group is disabled during preview.
    a->SetChecked(std::lround(player->Rate() * 100.0) == a->Tag);
    a->SetEnabled(player->IsPreview() == 0);
}

// --- other viewing choices -------------------------------------------------------

// With one view shown alone, flipping shows the other view, in the eye
// order in force, instead of swapping eyes that are not both drawn.
void F::actFlipFieldsExecute(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    // The check is set to the opposite of the control's Flipped state, not of the action's own
    // check. In single-view modes only the renderer changes (Renderer 2 becomes 3, 3 becomes 2),
    // and the next update resets the check from Flipped.
    a->SetChecked(!Positive(player->Flipped()));
    const long r = player->Renderer();
    if (r == kLeftViewOnly) {
        player->SetRenderer(kRightViewOnly);
    } else if (r == kRightViewOnly) {
        player->SetRenderer(kLeftViewOnly);
    } else {
        // Every other output mode swaps the eyes through Flipped: 1 when now checked, 0 when not.
        player->SetFlipped(a->Checked() ? 1 : 0);
    }
}

void F::actFlipFieldsUpdate(CComponent *sender)
{
    // The check reads the control, so it follows Flipped however that was changed.
    static_cast<CAction *>(sender)->SetChecked(Positive(player->Flipped()));
}

// This action has no update handler, so its own check is the only record of whether the correction
// panels show. Both panels are always shown or hidden together.
void F::actShowCorrectionExecute(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    a->SetChecked(!a->Checked());
    pnlVCorr->SetVisible(a->Checked());
    pnlHCorr->SetVisible(a->Checked());
}

// Looping keeps the user's choice, and UpdateLoopPlay then decides what the control receives.
void F::actLoopMovieExecute(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    a->SetChecked(!a->Checked());
    Looping = a->Checked();
    UpdateLoopPlay();
}

// While a ".jov" playlist plays the program loops it itself and the
// control's LoopPlay stays 0, so the check shows the program's choice then;
// otherwise a second click could never switch looping off.
void F::actLoopMovieUpdate(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    // Looping cannot be changed during a live session.
    a->SetEnabled(!LiveSession);
    a->SetChecked(PlaylistActive ? Looping : Positive(player->LoopPlay()));
}

// For example, Looping true with a playlist active sends 0; the same with no playlist sends 1.
void F::UpdateLoopPlay() { player->SetLoopPlay(Looping && !PlaylistActive ? 1 : 0); }

void F::actUseEntireDesktopExecute(CComponent *sender)
{
    auto *a = static_cast<CAction *>(sender);
    // The toggle starts from the control's current value, not from the check, so the check ends in
    // step with what is written.
    a->SetChecked(!Positive(player->UseEntireDesktopForFullscreen()));
    player->SetUseEntireDesktopForFullscreen(a->Checked() ? 1 : 0);
}

void F::actUseEntireDesktopUpdate(CComponent *sender)
{
    static_cast<CAction *>(sender)->SetChecked(Positive(player->UseEntireDesktopForFullscreen()));
}

void F::actShowControllerOptionsExecute(CComponent *) { player->ExternalControllerOptions(); }

// Both fullscreen rows run this handler; only their update handlers differ.
void F::actFullscreenExecute(CComponent *) { EnterFullscreen(); }

void F::actFullscreenUpdate(CComponent *sender)
{
    // The action is enabled while media is open or a live preview runs.
    static_cast<CAction *>(sender)->SetEnabled(Positive(player->IsOpen()) || Positive(player->IsPreview()));
}

void F::actFullscreen2Update(CComponent *sender)
{
    actFullscreenUpdate(sender);
    // This hint-only row serves the panel button. Besides enabling it, each refresh pins the
    // button 5 pixels from the panel's right edge; for example, a 400-wide client and a 30-wide
    // button give left 365. The step is skipped while either control is not yet created.
    if (btnFullscreen && pnlPlayControl)
        btnFullscreen->SetLeft(pnlPlayControl->ClientRect().right - btnFullscreen->Width() - 5);
}

// --- transport -----------------------------------------------------------------------

void F::actPlayExecute(CComponent *) { player->Play(); }

// Play and pause share one place on the panel: play shows while pausing is
// not possible.
void F::actPlayUpdate(CComponent *)
{
    // The sender is ignored and actPlay is always refreshed by name, so this needs the actPlay row
    // to exist. This is also why the pause update calls it.
    CAction *play = Action("actPlay");
    // Play is hidden while pausing is enabled. For example, IsPauseEnabled 1 hides it, while 0 or
    // below shows it.
    play->SetVisible(player->IsPauseEnabled() <= 0);
    play->SetEnabled(Positive(player->IsPlayEnabled()));
}

void F::actPauseExecute(CComponent *) { player->Pause(); }

void F::actPauseUpdate(CComponent *sender)
{
    static_cast<CAction *>(sender)->SetEnabled(Positive(player->IsPauseEnabled()));
    // Play's visibility is refreshed in the same pass, from the same pause answer.
    actPlayUpdate(sender);
}

void F::actStopExecute(CComponent *)
{
    // Stop also closes the media and ends any playlist or live session, which the loop and live
    // actions read. The control's LoopPlay is left as it was last set.
    PlaylistActive = false;
    LiveSession = false;
    player->Stop();
    player->Close();
}

void F::actStopUpdate(CComponent *sender)
{
    // This is also actClose's update, so Close is enabled exactly when Stop is.
    static_cast<CAction *>(sender)->SetEnabled(Positive(player->IsStopEnabled()));
}

void F::actRewindExecute(CComponent *) { player->Restart(); }

void F::actRewindUpdate(CComponent *sender)
{
    static_cast<CAction *>(sender)->SetEnabled(Positive(player->IsRewindEnabled()));
}

void F::actForwardExecute(CComponent *) { player->FastForward(); }

void F::actForwardUpdate(CComponent *sender)
{
    static_cast<CAction *>(sender)->SetEnabled(Positive(player->IsFastForwardEnabled()));
}

void F::actCloseExecute(CComponent *)
{
    // This works like Stop but without the Stop call, and here the flags are cleared after the
    // control is closed.
    player->Close();
    PlaylistActive = false;
    LiveSession = false;
}

// The form is closed the usual way, so the form's close handling runs.
void F::actExitExecute(CComponent *) { Close(); }

void F::actAboutExecute(CComponent *)
{
    // An existing shared about box is reused. Otherwise a local one is built, shown modally and
    // destroyed when the handler returns.
    if (AboutBox) {
        AboutBox->ShowModal();
        return;
    }
    TAboutBox box(this);
    box.ShowModal();
}

void F::actSaveLicFileExecute(CComponent *) { SaveAlignment(); }

void F::actSaveLicFileUpdate(CComponent *sender)
{
    // Saving alignment is offered only while media is open, since the file is written beside the
    // current movie.
    static_cast<CAction *>(sender)->SetEnabled(Positive(player->IsOpen()));
}
