/*
 * Builds the wizard window in code and drives its steps. A step table gives each step's next and
 * previous step; GoToStep switches the page and runs that step's action, and actNextUpdate enables
 * Next from the current step's condition. The hardware check counts the heads through the player
 * control and writes an output mode into the auto-setup's stored camera setup. On the picture
 * page, ConnectCamera keeps the control's calibration in m_savedCalibration and zeroes it; the two
 * alignment clicks become a shift through AlignmentFromClicks, and Finish or FormClose writes the
 * calibration back. A timer reruns the hardware check after device changes.
 */
#include "CamWizard/WizardForm.h"

#include <functional>

#include "mediacenter/CameraAutoSetupForm.h"
#include "mediacenter/CursorHolder.h"
#include "mediacenter/DirectoryProcessor.h"

namespace {

// Output modes the wizard asks for by the control's index.
constexpr long kLeftViewOnly = 2;
// Passed to the player's SetRenderer; kRightViewOnly is used for the right-head focus step and the
// second alignment click.
constexpr long kRightViewOnly = 3;
// Used only by the alignment test, so both views show at once with the new shift applied.
constexpr long kRedCyanAnaglyph = 11;
// Written into the virtual camera setup: side by side, left view on the
// left after a hardware check, right view on the left for the alignment.
constexpr int kSetupSideBySideLR = 22;
// Written by the first alignment step, so the stored setup holds this mode while the user aligns.
constexpr int kSetupSideBySideRL = 5;
// Set by tsFocusShow each time the picture page is shown.
constexpr long kSplitterHRL = 2;
// The focus steps draw through kDrawDirectDraw; step 3 and Finish switch to kDrawOpenGL.
constexpr long kDrawDirectDraw = 1;
constexpr long kDrawOpenGL = 3;
// One nudge moves the view by half a percent.
constexpr double kNudge = 0.5;
// The right view's far point lies this far (percent) right of the left
// view's for a camera whose heads stand apart as the maker's do.
constexpr double kHeadBaseShift = 3.0;

// The lamp colours must match the legend built on page 0: yellow while checking, lime for one
// head, red for none.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kLime = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
// Background of the top title panel only; the bottom panel keeps the system colour.
constexpr COLORREF kCream = RGB(255, 251, 240);

// Lamp colour for a number of heads found.
COLORREF LampFor(int count)
{
    // A count of zero or below shows red, exactly one shows lime, and two or more show blue.
    if (count <= 0)
        return kRed;
    return count == 1 ? kLime : kBlue;
}

// What each step's entry runs, by step number (steps 4 does not exist).
struct StepEntry {
    // Identifies the row; FindStep matches on it, so the table order does not matter.
    unsigned char step;
    // Target of Next; step 7 names itself because actNextExecute calls Finish there instead.
    unsigned char next;
    // Target of Previous; both alignment points (6) and the test (7) go back to the first point
    // (5), and step 0 names itself, so GoToStep ignores it.
    unsigned char previous;
};
// Step 3 goes to 5: its action switches the drawing library and calls actNextExecute at once, so
// the user never stays on step 3.
constexpr StepEntry kSteps[] = {
    {0, 1, 0}, {1, 2, 0}, {2, 3, 1}, {3, 5, 2}, {5, 6, 2}, {6, 7, 5}, {7, 7, 5},
};

// Returns nullptr for a number with no row (such as 4), which makes GoToStep, actNextExecute and
// actPrevExecute do nothing.
const StepEntry *FindStep(unsigned char step)
{
    for (const StepEntry &e : kSteps)
        if (e.step == step)
            return &e;
    return nullptr;
}

// A panel with a background colour of its own (CLR_INVALID: the system's)
// that may give its labels a text colour.
class TColorPanel : public CPanel {
public:
    // With CLR_INVALID no brush is made, so erasing and label colouring fall back to CPanel.
    TColorPanel(CComponent *owner, CControl *parent, COLORREF background) : CPanel(owner, parent)
    {
        // m_background is only read while m_brush exists, so it is set only together with the
        // brush.
        if (background != CLR_INVALID) {
            m_background = background;
            m_brush = CreateSolidBrush(background);
        }
    }
    // The brush is created by the panel and deleted here.
    ~TColorPanel() override
    {
        if (m_brush)
            DeleteObject(m_brush);
    }
    // The text colour of a label of the panel (CLR_INVALID: the system's).
    std::function<COLORREF(HWND label)> TextColor;

protected:
    // Handles background erasing itself and hands label colour requests to CPanel only for what it
    // does not colour.
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        // Returning 1 tells Windows the background was erased, so the default erase is skipped.
        if (msg == WM_ERASEBKGND && m_brush) {
            RECT rc = ClientRect();
            FillRect(reinterpret_cast<HDC>(wp), &rc, m_brush);
            return 1;
        }
        // WM_CTLCOLORSTATIC is sent by the static labels on this panel; any other message goes
        // straight to CPanel.
        if (msg != WM_CTLCOLORSTATIC)
            return CPanel::WndProc(msg, wp, lp);
        const HDC dc = reinterpret_cast<HDC>(wp);
        LRESULT brush = 0;
        if (m_brush) {
            // The label's text background must match the brush, or the text would sit on a strip
            // of the default colour.
            SetBkColor(dc, m_background);
            brush = reinterpret_cast<LRESULT>(m_brush);
        } else {
            brush = CPanel::WndProc(msg, wp, lp);
        }
        // lp is the label's window, so TextColor can choose a colour per label; without a
        // callback, or on CLR_INVALID, the text colour is left as it is.
        const COLORREF text = TextColor ? TextColor(reinterpret_cast<HWND>(lp)) : CLR_INVALID;
        if (text != CLR_INVALID)
            SetTextColor(dc, text);
        return brush;
    }

private:
    // Both members stay at zero and null for a panel built with CLR_INVALID.
    COLORREF m_background = 0;
    HBRUSH m_brush = nullptr;
};

}  // namespace

// Example: clicks at (300, 100) and (278, 111) in a 440 x 330 control give dx 22 and dy -11, so
// correctX = 22 * 100 / 440 + 3 = 8 and correctY = -11 * 100 / 330 = about -3.33.
TAlignmentShift AlignmentFromClicks(int x1, int y1, int x2, int y2, int width, int height)
{
    // The differences are whole pixels; the divisions are not.
    const int dx = x1 - x2;
    const int dy = y1 - y2;
    TAlignmentShift s;
    // A zero width leaves only the base shift rather than dividing by zero; a zero height gives no
    // vertical correction.
    s.correctX = width > 0 ? dx * 100.0 / width + kHeadBaseShift : kHeadBaseShift;
    s.correctY = height > 0 ? dy * 100.0 / height : 0.0;
    return s;
}

// BuildWindow runs first so that player exists before it is bound or created; a failure throws, so
// no half-built wizard is returned.
TfrmCamWizard::TfrmCamWizard(CComponent *owner, TfrmAutoSetup *autoSetup, IDispatch *playerObject,
                             const std::string &vendorFolder)
    : CForm(owner), m_autoSetup(autoSetup)
{
    // Creates every child control, action and handler the later steps use.
    BuildWindow();
    // Only the search root is set here; FormCreate runs the search.
    dpEtamcap->Directory = vendorFolder;
    HRESULT hr = playerObject ? player->Bind(playerObject) : player->CreateControl();
    if (FAILED(hr))
        throw EOleException("The player control could not be created", hr);
    // Runs last because it reads the player's renderer, which needs the control bound or created.
    FormCreate();
}

TfrmCamWizard::~TfrmCamWizard() = default;

void TfrmCamWizard::BuildWindow()
{
    SetCaption("Camera Connection Wizard");
    // The size is set before centring: the final SetBounds in this method centres on these 700 x
    // 560.
    SetBounds(0, 0, 700, 560);
    CenterOnOwner = false;

    // The panels are created before pgWizard so that the top and bottom strips take their space
    // before the client-aligned page control fills the rest.
    pnlTop = new TColorPanel(this, this, kCream);
    pnlTop->Name = "pnlTop";
    pnlTop->SetHeight(44);
    pnlTop->SetAlign(TAlign::Top);
    lblTitle = new CLabel(this, pnlTop);
    lblTitle->SetCaption("    Camera Connection Wizard");
    lblTitle->SetBounds(8, 12, 400, 20);

    auto *bottom = new TColorPanel(this, this, CLR_INVALID);
    pnlBottom = bottom;
    pnlBottom->SetHeight(44);
    pnlBottom->SetAlign(TAlign::Bottom);
    lblStatus = new CLabel(this, pnlBottom);
    lblStatus->SetBounds(12, 14, 440, 18);
    // Only the status label gets m_statusColor; every other label on the panel keeps the system
    // colour.
    bottom->TextColor = [this](HWND label) {
        return label == lblStatus->Handle() ? m_statusColor : CLR_INVALID;
    };
    btnPrev = new CButton(this, pnlBottom);
    btnPrev->SetBounds(480, 10, 90, 26);
    btnNext = new CButton(this, pnlBottom);
    btnNext->SetBounds(580, 10, 90, 26);

    pgWizard = new CPageControl(this, this);
    pgWizard->SetAlign(TAlign::Client);

    // Page 0: the hardware.
    tsCameras = new CTabSheet(this, pgWizard);
    // The tabs are hidden: pages change only through GoToStep and tsFocusShow, never by the user
    // picking a tab.
    tsCameras->SetTabVisible(false);
    const char *steps[] = {"Connection Steps", "1. Verify cameras are connected", "2. Focus left camera",
                           "3. Focus right camera", "4. Alignment"};
    // The heading (index 0) sits 8 pixels above the gap of the numbered steps: index 1 lands at y
    // 20 + 28 + 8 = 56.
    for (int i = 0; i < 5; ++i) {
        auto *l = new CLabel(this, tsCameras);
        l->SetCaption(steps[i]);
        l->SetBounds(24, 20 + i * 28 + (i ? 8 : 0), 240, 18);
    }
    // Each lamp starts red and turns yellow, then to its count's colour, only when actCheckExecute
    // runs.
    auto lamp = [this](CStatusLamp *&field, const char *caption, int y) {
        field = new CStatusLamp(this, tsCameras);
        field->SetCaption(caption);
        field->SetColor(kRed);
        field->SetBounds(320, y, 200, 28);
    };
    lamp(statusLeft, "Left camera", 56);
    lamp(statusRight, "Right camera", 100);
    lamp(statusMike, "Microphone", 144);
    auto *legend = new CPanel(this, tsCameras);
    legend->SetBorder(true);
    legend->SetBounds(24, 230, 220, 110);
    auto *legendTitle = new CLabel(this, legend);
    legendTitle->SetCaption("Legend");
    legendTitle->SetBounds(8, 6, 100, 18);
    const struct {
        COLORREF color;
        const char *text;
    } legends[] = {{kYellow, "In Progress"}, {kLime, "Found 1"}, {kRed, "Not Found"}};
    for (int i = 0; i < 3; ++i) {
        auto *l = new CStatusLamp(this, legend);
        l->SetColor(legends[i].color);
        l->SetCaption(legends[i].text);
        l->SetBounds(8, 28 + i * 24, 180, 20);
    }

    // Page 1: the picture.
    tsFocus = new CTabSheet(this, pgWizard);
    tsFocus->SetTabVisible(false);
    lblCamInfo = new CLabel(this, tsFocus);
    lblCamInfo->SetAlignment(TTextAlignment::Center);
    lblCamInfo->SetBounds(8, 6, 660, 18);
    lblFocusInfo = new CLabel(this, tsFocus);
    lblFocusInfo->SetAlignment(TTextAlignment::Center);
    lblFocusInfo->SetBounds(8, 26, 660, 18);
    lblFocusInfo->SetCaption("Focus and Click Next");
    player = new TJovMediaPlayerX(this, tsFocus);
    player->Name = "player";
    player->SetBounds(8, 50, 440, 330);
    const char *align[] = {"1. Place camera in steady position.", "2. Click farthest point then Next.",
                           "3. Click same point then Next.", "4. Test alignment."};
    // Pointers to the members, so the loop fills lblAlign1 to lblAlign4 in place.
    CLabel **alignLabels[] = {&lblAlign1, &lblAlign2, &lblAlign3, &lblAlign4};
    for (int i = 0; i < 4; ++i) {
        *alignLabels[i] = new CLabel(this, tsFocus);
        (*alignLabels[i])->SetCaption(align[i]);
        (*alignLabels[i])->SetBounds(460, 56 + i * 24, 220, 18);
    }
    pnlNudge = new CPanel(this, tsFocus);
    pnlNudge->SetBounds(460, 170, 200, 130);
    lblNudge = new CLabel(this, pnlNudge);
    lblNudge->SetCaption("Manual Alignment");
    lblNudge->SetBounds(0, 0, 200, 18);
    // Each button captures its own offsets by value, so one Nudge method serves all four.
    auto nudge = [this](CButton *&field, const char *caption, int x, int y, double dx, double dy) {
        field = new CButton(this, pnlNudge);
        field->SetCaption(caption);
        field->SetBounds(x, y, 56, 26);
        // The click goes straight to Nudge, which works only while a picture is running.
        field->OnClick = [this, dx, dy](CComponent *) { Nudge(dx, dy); };
    };
    nudge(btnNudgeUp, "Up", 66, 24, 0.0, -kNudge);
    nudge(btnNudgeLeft, "Left", 4, 56, -kNudge, 0.0);
    nudge(btnNudgeRight, "Right", 128, 56, kNudge, 0.0);
    nudge(btnNudgeDown, "Down", 66, 88, 0.0, kNudge);

    actions = new CActionList(this);
    AddActionList(actions);
    // The member pointer is captured, so each action calls its own method on this window when
    // executed.
    auto action = [this](CAction *&field, const char *caption, void (TfrmCamWizard::*execute)()) {
        field = new CAction(this, actions);
        field->SetCaption(caption);
        field->OnExecute = [this, execute](CComponent *) { (this->*execute)(); };
    };
    action(actPrev, "Previous", &TfrmCamWizard::actPrevExecute);
    action(actNext, "Next", &TfrmCamWizard::actNextExecute);
    action(actCheck, "Check", &TfrmCamWizard::actCheckExecute);
    action(actFocusLeft, "Focus Left", &TfrmCamWizard::actFocusLeftExecute);
    action(actFocusRight, "Focus Right", &TfrmCamWizard::actFocusRightExecute);
    action(actGraphics, "Graphics", &TfrmCamWizard::actGraphicsExecute);
    action(actAlignCamerasLeft, "Align Left", &TfrmCamWizard::actAlignCamerasLeftExecute);
    action(actAlignCamerasRight, "Align Right", &TfrmCamWizard::actAlignCamerasRightExecute);
    action(actAlignCamerasTest, "Align Test", &TfrmCamWizard::actAlignCamerasTestExecute);
    // Only Next has an update handler; it sets both Previous and Next from the current step.
    actNext->OnUpdate = [this](CComponent *) { actNextUpdate(); };
    btnPrev->SetAction(actPrev);
    btnNext->SetAction(actNext);

    timerCheck = new CTimer(this);
    // Stays off until a device change arrives, or until FormShow, which runs the check directly.
    timerCheck->SetEnabled(false);
    // This interval is replaced by 1000 ms in WndProc before the timer is ever enabled.
    timerCheck->SetInterval(100);
    timerCheck->OnTimer = [this](CComponent *) { timerCheckTimer(); };

    dpEtamcap = new tDirectoryProcessor(this);
    // The search is recursive, so a copy in any subfolder of the vendor folder is found too.
    dpEtamcap->FileFilter = "etamcap.exe";
    dpEtamcap->Recursive = true;
    dpEtamcap->OnProcessFile = [this](CComponent *, const std::string &name) { ProcessVendorFile(name); };

    // Entering the picture page connects the camera and leaving it stops the picture, so each step
    // sees a running graph only on that page.
    tsFocus->OnShow = [this](CComponent *) { tsFocusShow(); };
    tsFocus->OnHide = [this](CComponent *) { tsFocusHide(); };
    player->OnMouseDown = [this](CComponent *, short, short, long x, long y) { playerMouseDown(x, y); };
    player->OnClick = [this](CComponent *) { playerClick(); };
    OnShow = [this](CComponent *) { FormShow(); };
    OnClose = [this](CComponent *, TCloseAction &) { FormClose(); };

    // Centred on the screen.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // Example: on a 1920 x 1080 screen the window lands at (610, 260).
    SetBounds((sw - Width()) / 2, (sh - Height()) / 2, Width(), Height());
}

void TfrmCamWizard::FormCreate()
{
    // Captured before any step changes the renderer, so Finish can put the user's own output back.
    m_savedRenderer = player->Renderer();
    pgWizard->SetActivePage(tsCameras);
    m_hardwareOK = false;
    m_savedCalibration = TCameraCalibration();
    // The nudge buttons appear only in the alignment test.
    ShowAlignGroup(false);
    // Disables the camera vendor's own capture program, which would hold
    // the heads, by renaming it wherever it lies in the vendor's folder.
    dpEtamcap->Execute();
}

void TfrmCamWizard::ProcessVendorFile(const std::string &name)
{
    // Files the filter passed whose name does not contain the exact program name are left alone.
    if (name.find("etamcap.exe") == std::string::npos)
        return;
    const size_t slash = name.find_last_of("\\/");
    const size_t dot = name.find_last_of('.');
    // The dot must come after the last slash, so a dot in a folder name is never taken as the
    // extension; a name with no dot is skipped.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return;
    // Example: "...\\USB CAMERA\\bin\\etamcap.exe" becomes "...\\USB CAMERA\\bin\\etamcap.old".
    const std::string renamed = name.substr(0, dot) + ".old";
    // An earlier ".old" stays as it is: the rename then leaves the file alone.
    MoveFileA(name.c_str(), renamed.c_str());
}

// The first check runs on showing, not on creation, so the window is up while the lamps change.
void TfrmCamWizard::FormShow() { timerCheckTimer(); }

LRESULT TfrmCamWizard::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // The check does not run inside the message: the timer runs it about a second later, once the
    // device settles.
    if (msg == WM_DEVICECHANGE) {
        timerCheck->SetInterval(1000);
        timerCheck->SetEnabled(true);
    }
    return CForm::WndProc(msg, wp, lp);
}

// Used for the Previous button, which is offered only on the picture page.
bool TfrmCamWizard::FocusPageShown() const { return pgWizard->ActivePage() == tsFocus; }

void TfrmCamWizard::timerCheckTimer()
{
    // A device change while the picture is up waits until page 0 is back.
    if (m_hardwareOK && pgWizard->ActivePage() != tsCameras)
        return;
    // The timer is switched off only after a check, so while the picture page holds it back it
    // keeps firing each second until page 0 is shown again.
    actCheck->Execute();
    timerCheck->SetEnabled(false);
}

void TfrmCamWizard::SetStatus(const std::string &text, COLORREF color)
{
    m_statusColor = color;
    lblStatus->SetCaption(text);
    lblStatus->Invalidate();
}

// Sets m_hardwareOK only when each side reports exactly one head; any other count or a failed
// search leaves it false, which keeps Next off at step 0.
void TfrmCamWizard::actCheckExecute()
{
    // Kept for the whole check, including both early and normal return.
    TCursorHolder hourglass;
    m_hardwareOK = false;
    SetStatus("Checking Hardware...");
    statusLeft->SetColor(kYellow);
    statusRight->SetColor(kYellow);
    statusMike->SetColor(kYellow);
    // Paints the yellow lamps and status at once, before the blocking search starts.
    UpdateWindow(Handle());

    int left = 0, right = 0;
    // The microphone is not searched: its lamp always shows one found.
    const int mike = 1;
    bool failed = false;
    try {
        // A search the control refused has found nothing to count.
        failed = player->FindCameras() < 0;
        if (!failed) {
            left = player->FoundLeftCamera();
            right = player->FoundRightCamera();
        }
    } catch (const EOleException &) {
        failed = true;
    }
    // On failure the lamps stay yellow and the setup is not written.
    if (failed) {
        SetStatus("Error Checking Hardware");
        return;
    }
    SetStatus("Found Hardware...");

    statusLeft->SetColor(LampFor(left));
    statusRight->SetColor(LampFor(right));
    statusMike->SetColor(LampFor(mike));
    if (left == 1 && right == 1) {
        SetStatus("Hardware Check Complete - Ok");
        m_hardwareOK = true;
    } else if (left <= 0 && right <= 0) {
        SetStatus("Cameras Not Found", kRed);
    } else if (left > 1 || right > 1) {
        SetStatus("Multiple Cameras Found", kRed);
    } else {
        // Reached with one side at exactly one and the other missing: left 0, right 1 gives "Left
        // Camera Not Found".
        SetStatus(std::string(left <= 0 ? "Left" : "Right") + " Camera Not Found", kRed);
    }
    // Written after every completed search, whether or not both heads were found.
    SaveSetupOutputMode(kSetupSideBySideLR);
}

void TfrmCamWizard::SaveSetupOutputMode(int outputMode)
{
    // Without an auto-setup form or its setup record there is nothing to write and the step
    // continues silently.
    if (!m_autoSetup || !m_autoSetup->Setup())
        return;
    // The record is read again first: the user may have chosen another size
    // or device since the program started, and only the output mode is this
    // step's to change.
    TJovCameraSetup &setup = *m_autoSetup->Setup();
    setup.Load(setup.RegistryKey);
    // Only Renderer is changed between the reload and the save.
    setup.Renderer = outputMode;
    try {
        setup.Save();
    } catch (const ERegistryException &e) {
        // The machine's key is not writable here (no rights): say so rather
        // than leave the user to think the camera was set up.
        SetStatus(std::string("The camera setup could not be saved: ") + e.what(), kRed);
    }
}

void TfrmCamWizard::actNextUpdate()
{
    // Previous is enabled only on the picture page; on page 0 there is nothing to go back to.
    const bool focus = FocusPageShown();
    actPrev->SetEnabled(focus);
    bool next = false;
    switch (m_step) {
    case 0:
        next = m_hardwareOK;
        break;
    case 1:
    case 2:
        // The focus steps need the picture running, which the control reports through its stop
        // button's state.
        next = player->IsStopEnabled() > 0;
        break;
    case 3:
        next = true;
        break;
    case 5:
        // A point counts only with both coordinates above zero, so a click on the control's top
        // row or left column does not enable Next.
        next = m_first.x > 0 && m_first.y > 0;
        break;
    case 6:
        next = m_second.x > 0 && m_second.y > 0;
        break;
    case 7:
        next = true;
        break;
    default:
        break;
    }
    actNext->SetEnabled(next);
    // Step 7 is the last; the same action then finishes instead of advancing.
    actNext->SetCaption(m_step == 7 ? "Finish" : "Next");
}

void TfrmCamWizard::actNextExecute()
{
    // Finish closes the window, so no further step is taken.
    if (m_step == 7) {
        Finish();
        return;
    }
    if (const StepEntry *e = FindStep(m_step))
        GoToStep(e->next);
}

void TfrmCamWizard::actPrevExecute()
{
    if (const StepEntry *e = FindStep(m_step))
        GoToStep(e->previous);
}

void TfrmCamWizard::GoToStep(unsigned char n)
{
    // Moving to the current step or to a number with no table row does nothing, which stops
    // Previous on step 0.
    if (n == m_step || !FindStep(n))
        return;
    m_step = n;
    if (n == 0) {
        pgWizard->SetActivePage(tsCameras);
        return;
    }
    // Showing the page runs tsFocusShow, which connects the camera or sends the user back to page
    // 0 when hardware is not OK.
    pgWizard->SetActivePage(tsFocus);
    // The page sent the user back to the hardware check.
    if (pgWizard->ActivePage() != tsFocus)
        return;
    switch (n) {
    case 1:
        actFocusLeft->Execute();
        break;
    case 2:
        actFocusRight->Execute();
        break;
    // Runs actNextExecute from inside this call, so GoToStep(5) runs before this GoToStep(3)
    // returns.
    case 3:
        actGraphics->Execute();
        break;
    case 5:
        actAlignCamerasLeft->Execute();
        break;
    case 6:
        actAlignCamerasRight->Execute();
        break;
    case 7:
        actAlignCamerasTest->Execute();
        break;
    default:
        break;
    }
}

void TfrmCamWizard::ShowAlignGroup(bool show) { pnlNudge->SetVisible(show); }

// upTo counts visible labels from the first: 0 hides all, 4 shows all.
void TfrmCamWizard::ShowStepLabels(int upTo)
{
    CLabel *labels[] = {lblAlign1, lblAlign2, lblAlign3, lblAlign4};
    for (int i = 0; i < 4; ++i)
        labels[i]->SetVisible(i < upTo);
}

void TfrmCamWizard::Focus(long renderer, const char *camera, bool clearFlipped)
{
    ShowAlignGroup(false);
    ShowStepLabels(0);
    lblFocusInfo->SetCaption("Focus and Click Next");
    player->SetDrawLibrary(kDrawDirectDraw);
    player->SetRenderer(renderer);
    // Only the left focus step clears the flip; the right one keeps what the control has.
    if (clearFlipped)
        player->SetFlipped(0);
    lblCamInfo->SetCaption(camera);
}

void TfrmCamWizard::actFocusLeftExecute() { Focus(kLeftViewOnly, "Left Camera", true); }

void TfrmCamWizard::actFocusRightExecute() { Focus(kRightViewOnly, "Right Camera", false); }

void TfrmCamWizard::actGraphicsExecute()
{
    player->SetDrawLibrary(kDrawOpenGL);
    actNextExecute();
}

void TfrmCamWizard::tsFocusShow()
{
    // The picture page cannot be used without a passing check; switching back here is why GoToStep
    // checks the active page afterwards.
    if (!m_hardwareOK) {
        pgWizard->SetActivePage(tsCameras);
        return;
    }
    TCursorHolder hourglass;
    player->SetSplitter(kSplitterHRL);
    player->SetRenderer(kLeftViewOnly);
    player->SetFlipped(0);
    player->SetSize(0.0);
    if (!ConnectCamera())
        StopPicture();
}

void TfrmCamWizard::tsFocusHide() { StopPicture(); }

void TfrmCamWizard::StopPicture()
{
    // Cleared with every stop, so FormClose no longer treats a stopped picture as one the wizard
    // paused.
    m_pausedByWizard = false;
    player->Stop();
}

bool TfrmCamWizard::ConnectCamera()
{
    SetStatus("Connecting Camera...");
    // Held until return on every path, including the exception path.
    TCursorHolder hourglass;
    try {
        // A graph that could not be built is no connection, whatever the
        // calibration calls answer without one.
        if (player->PreviewVirtualCamera(1) < 0) {
            SetStatus("Camera Connection Failed");
            return false;
        }
        m_pausedByWizard = false;
        // Starts from the saved values so that m_savedCalibration changes only if the read returns
        // without an exception.
        TCameraCalibration c = m_savedCalibration;
        player->GetCameraCalibration(&c.correctX, &c.correctY, &c.theta, &c.barrel, &c.zoom);
        m_savedCalibration = c;
        // The views are focused and aligned with no calibration, so the clicks measure the raw
        // offset between heads.
        player->SetCameraCalibration(0, 0, 0, 0, 0);
    } catch (const EOleException &) {
        SetStatus("Camera Connection Failed");
        return false;
    }
    SetStatus("Camera Connected");
    return true;
}

// Entered from step 3 or back from steps 6 and 7; it restarts play because step 5 may have left
// the picture paused.
void TfrmCamWizard::actAlignCamerasLeftExecute()
{
    SaveSetupOutputMode(kSetupSideBySideRL);
    player->SetSize(0.0);
    player->SetRenderer(kLeftViewOnly);
    player->SetFlipped(0);
    player->Play();
    m_pausedByWizard = false;
    // A picture that is still not running is connected again, which also saves and zeroes the
    // calibration.
    if (player->IsStopEnabled() < 1)
        ConnectCamera();
    // Zeroed again in case the test step had applied a shift.
    player->SetCameraCalibration(0, 0, 0, 0, 0);
    // Clears the last press so a new click must be made; m_first keeps its old value until that
    // click.
    m_mouseDown = {0, 0};
    ShowAlignGroup(false);
    ShowStepLabels(2);
    lblFocusInfo->SetCaption("Camera Alignment");
    lblCamInfo->SetCaption("Click farthest point - then Next");
}

void TfrmCamWizard::actAlignCamerasRightExecute()
{
    player->SetSize(0.0);
    // The second click must also be measured without calibration, on the right view alone.
    player->SetCameraCalibration(0, 0, 0, 0, 0);
    m_mouseDown = {0, 0};
    ShowAlignGroup(false);
    ShowStepLabels(3);
    lblFocusInfo->SetCaption("Camera Alignment");
    lblCamInfo->SetCaption("Click SAME Point - then Next");
    player->SetRenderer(kRightViewOnly);
}

void TfrmCamWizard::actAlignCamerasTestExecute()
{
    // Restarts the picture paused at the first point.
    player->Play();
    m_pausedByWizard = false;
    ShowAlignGroup(true);
    ShowStepLabels(4);
    lblCamInfo->SetCaption("If image does not focus click Previous and realign.");
    const TAlignmentShift shift =
        AlignmentFromClicks(m_first.x, m_first.y, m_second.x, m_second.y, player->Width(), player->Height());
    player->SetSize(0.0);
    player->SetRenderer(kRedCyanAnaglyph);
    // Reconnecting zeroes the control's calibration (and keeps what it had
    // as the saved one), so a picture that had to be started again gets the
    // alignment after the connection, not before it.
    if (player->IsStopEnabled() < 1)
        ConnectCamera();
    // Only the offsets come from the clicks; rotation, barrel and zoom are the ones saved at
    // connection.
    player->SetCameraCalibration(shift.correctX, shift.correctY, m_savedCalibration.theta,
                                 m_savedCalibration.barrel, m_savedCalibration.zoom);
}

// Moves the current offset by (dx, dy): x at 8 becomes 8.5 after Right.
void TfrmCamWizard::Nudge(double dx, double dy)
{
    double x = 0, y = 0;
    // Only rotation, barrel and zoom are kept in m_savedCalibration; its offsets stay as saved, so
    // closing without Finish restores the original alignment.
    TCameraCalibration c = m_savedCalibration;
    player->GetCameraCalibration(&x, &y, &c.theta, &c.barrel, &c.zoom);
    m_savedCalibration.theta = c.theta;
    m_savedCalibration.barrel = c.barrel;
    m_savedCalibration.zoom = c.zoom;
    player->SetCameraCalibration(x + dx, y + dy, c.theta, c.barrel, c.zoom);
}

void TfrmCamWizard::playerMouseDown(long x, long y)
{
    // Presses outside the two point steps are ignored, so playerClick can only store a point taken
    // on those steps.
    if (m_step == 5 || m_step == 6)
        m_mouseDown = {static_cast<LONG>(x), static_cast<LONG>(y)};
}

void TfrmCamWizard::playerClick()
{
    if (m_step == 5) {
        // The click uses the position recorded by the preceding press.
        m_first = m_mouseDown;
        // The frame stands still so the second click can be judged against the same scene.
        player->Pause();
        m_pausedByWizard = true;
    } else if (m_step == 6) {
        m_second = m_mouseDown;
    }
}

void TfrmCamWizard::Finish()
{
    // The control is left drawing with OpenGL and with the renderer it had before the wizard.
    player->SetDrawLibrary(kDrawOpenGL);
    player->SetRenderer(m_savedRenderer);
    SystemDialogs().MessageBox(
        Handle(), "Camera will always be aligned as shown.  Run the wizard again to update alignment.",
        Caption(), MB_OK | MB_ICONINFORMATION);
    TCameraCalibration c = m_savedCalibration;
    // The aligned calibration, including any nudges, becomes the saved one, so FormClose writes it
    // back rather than the original.
    player->GetCameraCalibration(&c.correctX, &c.correctY, &c.theta, &c.barrel, &c.zoom);
    m_savedCalibration = c;
    Close();
}

void TfrmCamWizard::FormClose()
{
    // Close can reach this more than once; only the first call restores and stops.
    if (m_closed)
        return;
    m_closed = true;
    // A picture the wizard paused for the first point is still the camera
    // graph: its calibration must be put back as well, or closing during
    // the alignment would leave the zeroed one in force.
    if (player->IsStopEnabled() > 0 || m_pausedByWizard) {
        const TCameraCalibration &c = m_savedCalibration;
        player->SetCameraCalibration(c.correctX, c.correctY, c.theta, c.barrel, c.zoom);
        StopPicture();
    }
}
