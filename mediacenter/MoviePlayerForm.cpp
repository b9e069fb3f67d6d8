// The main window's components, menus and its reactions to the control,
// the timers, keys, device changes, window moves and dropped files.
#include "mediacenter/MoviePlayerForm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include <shlobj.h>

namespace {

using F = TfrmMoviePlayer;

// The output-mode actions in the order the menus refresh them; the label
// under the picture names the last checked one.
constexpr const char *kOutputModeOrder[] = {
    "actCrosseye",
    "actParallel",
    "actSoftwarePageFlip",
    "actVR920",
    "actZ800",
    "actOpenGL",
    "actRowInterlaced",
    "actColumnInterlaced",
    "actTopBottom",
    "actSideBySide",
    "act3DTV",
    "actMono",
    "actAnaglyphRedBlue",
    "actAnaglyphRedCyan",
    "actAnaglyphRedGreen",
    "actAnaglyphGreenBlue",
    "actAnaglyphGreenPurple",
    "actAnaglyphBlueYellow",
};

// The menus: each row puts an action (or a separator "-") into the menu of
// a caption path; a path's submenus are made on first use, in row order.
struct TMenuRow {
    // Caption path from the menu bar down, with parts separated by '/'; "View/Anaglyph" puts the
    // item in the Anaglyph submenu of View.
    const char *path;
    const char *action;
    // Makes the item a radio item; only the Size and Speed choices set it.
    bool radio;
};
// An action may sit in several rows: actAnaglyphBlueYellow and actAnaglyphRedCyan each get a View
// item and a View/Anaglyph item, both bound to the same action.
constexpr TMenuRow kMainMenu[] = {
    {"File", "actOpen", false},
    {"File", "actOpenURL", false},
    {"File", "actClose", false},
    {"File", "actSaveLicFile", false},
    {"File", "-", false},
    {"File", "actDualJovDuvoView", false},
    {"File", "actDuvoCapture", false},
    {"File", "-", false},
    {"File", "actWMEHost", false},
    {"File", "actWMEReceive", false},
    {"File", "-", false},
    {"File", "actExit", false},
    {"View", "actMono", false},
    {"View", "act3DTV", false},
    {"View", "actRowInterlaced", false},
    {"View", "actAnaglyphBlueYellow", false},
    {"View", "actAnaglyphRedCyan", false},
    {"View/Anaglyph", "actAnaglyphBlueYellow", false},
    {"View/Anaglyph", "actAnaglyphRedCyan", false},
    {"View/Anaglyph", "actAnaglyphRedBlue", false},
    {"View/Anaglyph", "actAnaglyphRedGreen", false},
    {"View/Anaglyph", "actAnaglyphGreenBlue", false},
    {"View/Anaglyph", "actAnaglyphGreenPurple", false},
    {"View/Free Viewing", "actCrosseye", false},
    {"View/Free Viewing", "actParallel", false},
    {"View/Full Screen Modes", "actTopBottom", false},
    {"View/Full Screen Modes", "actSideBySide", false},
    {"View/Page Flipping", "actSoftwarePageFlip", false},
    {"View/Page Flipping", "actOpenGL", false},
    {"View/Specialized Equipment", "actColumnInterlaced", false},
    {"View/Specialized Equipment", "actVR920", false},
    {"View/Specialized Equipment", "actZ800", false},
    {"View", "-", false},
    {"View/Drawing Library (Speed vs. Quality)", "actDrawLibD3D", false},
    {"View/Drawing Library (Speed vs. Quality)", "actDrawLibOpenGL", false},
    {"View/Drawing Library (Speed vs. Quality)", "actDirectDraw", false},
    {"View/Drawing Library (Speed vs. Quality)", "actGdi", false},
    {"View", "actFlipFields", false},
    {"View", "actUseEntireDesktop", false},
    {"View", "actShowCorrection", false},
    {"View", "actLoopMovie", false},
    {"View", "-", false},
    {"View", "actShowControllerOptions", false},
    {"Size", "actSize25", true},
    {"Size", "actSize50", true},
    {"Size", "actSize75", true},
    {"Size", "actSize100", true},
    {"Size", "actSize150", true},
    {"Size", "actSize200", true},
    {"Size", "actSizeFit", true},
    {"Size", "-", false},
    {"Size", "actFullscreen", false},
    {"Speed", "actSpeed25", true},
    {"Speed", "actSpeed50", true},
    {"Speed", "actSpeed75", true},
    {"Speed", "actSpeed100", true},
    {"Speed", "actSpeed125", true},
    {"Speed", "actSpeed150", true},
    {"Speed", "actSpeed175", true},
    {"Speed", "actSpeed200", true},
    {"Input Format", "act3DTVSbS", false},
    {"Input Format", "act3DTVSbSFull", false},
    {"Input Format", "actHorizontalStack", false},
    {"Input Format", "actHorizontalStackHalfHeight", false},
    {"Input Format", "actVerticalStack", false},
    {"Input Format", "actVerticalStackHalfHeight", false},
    {"Input Format", "actInterlaced", false},
    {"Input Format", "actMonoscopic", false},
    {"Input Format", "actTriDefBB", false},
    {"Help", "actAbout", false},
};
// The renderer button's menu repeats the output-mode part of "View".
constexpr size_t kPopupFirstRow = 12;
// Rows 12 to 31 run from actMono to actZ800. The bound is inclusive, so the popup fill adds 1, and
// row 32, the View separator, stays out.
constexpr size_t kPopupLastRow = 31;

// Only items without an action count as submenus, so an action item whose caption matches a path
// part is never reused as one; the first match wins.
CMenuItem *FindChild(const std::vector<CMenuItem *> &items, const std::string &caption)
{
    for (CMenuItem *i : items)
        if (!i->Action() && i->Caption() == caption)
            return i;
    return nullptr;
}

// Adds the rows' items to a menu, making the submenus of their paths.
void FillMenu(CComponent *owner, CMenu *menu, const TMenuRow *first, const TMenuRow *last, bool skipTopLevel,
              const std::function<CAction *(const char *)> &action)
{
    for (const TMenuRow *row = first; row != last; ++row) {
        std::string path = row->path;
        // Drops the first path part: "View/Anaglyph" becomes "Anaglyph", and "View" becomes empty,
        // so such an item gets no parent item.
        if (skipTopLevel) {
            size_t slash = path.find('/');
            path = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        }
        CMenuItem *parent = nullptr;
        size_t start = 0;
        // Walks the parts left to right, reusing a submenu with that caption or making one, so
        // later rows with the same path land in the same submenu.
        while (start < path.size()) {
            size_t slash = path.find('/', start);
            std::string part =
                path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            CMenuItem *child = FindChild(parent ? parent->Items() : menu->Items(), part);
            if (!child) {
                child = new CMenuItem(owner, menu, parent);
                child->SetCaption(part);
            }
            parent = child;
            start = slash == std::string::npos ? path.size() : slash + 1;
        }
        auto *item = new CMenuItem(owner, menu, parent);
        // A "-" row gets only the caption "-" and no action.
        if (std::string(row->action) == "-") {
            item->SetCaption("-");
        } else {
            item->SetRadioItem(row->radio);
            // The action is looked up by name through the caller's function; both menus here pass
            // Action.
            item->SetAction(action(row->action));
        }
    }
}

std::string IntText(int v) { return std::to_string(v); }

}  // namespace

// Actions come first because buttons and menu rows look theirs up by name, and components come
// before menus because the menus are hung on btnRenderer and btnFullscreen. When the control can
// be neither bound nor created, construction stops with ControlResult failed: no form handlers are
// set, FormCreate never runs, and FormDestroy does nothing.
F::TfrmMoviePlayer(CComponent *owner, IDispatch *control) : CForm(owner)
{
    Name = "frmMoviePlayer";
    SetCaption("Vistrel");
    MinWidth = kMinWidth;
    MinHeight = kMinHeight;
    KeyPreview = true;
    SetBounds(60, 40, 640, 520);
    CreateActions();
    CreateComponents();
    CreateMenus();
    // A given IDispatch is bound; without one, the control is created here.
    ControlResult = control ? player->Bind(control) : player->CreateControl();
    if (FAILED(ControlResult))
        return;
    OnActivate = [this](CComponent *s) { FormActivate(s); };
    OnClose = [this](CComponent *s, TCloseAction &a) { FormClose(s, a); };
    OnKeyUp = [this](CComponent *s, WORD &key, TShiftState shift) { FormKeyUp(s, key, shift); };
    FormCreate();
}

F::~TfrmMoviePlayer() { FormDestroy(); }

void F::CreateComponents()
{
    pnlPlayControl = new CPanel(this, this);
    pnlPlayControl->Name = "pnlPlayControl";
    pnlPlayControl->SetHeight(35);
    pnlPlayControl->SetAlign(TAlign::Bottom);
    pnlProgress = new CPanel(this, this);
    pnlProgress->SetHeight(30);
    pnlProgress->SetAlign(TAlign::Bottom);
    pnlHCorr = new CPanel(this, this);
    pnlHCorr->Name = "pnlHCorr";
    pnlHCorr->SetHeight(34);
    pnlHCorr->SetAlign(TAlign::Top);
    pnlHCorr->SetVisible(false);
    pnlVCorr = new CPanel(this, this);
    pnlVCorr->Name = "pnlVCorr";
    pnlVCorr->SetWidth(34);
    pnlVCorr->SetAlign(TAlign::Left);
    pnlVCorr->SetVisible(false);
    pnlMiddle = new CPanel(this, this);
    pnlMiddle->SetAlign(TAlign::Client);

    // Each correction slider starts with the hint "0", a page size of 5 and ticks every 10 steps.
    auto slider = [this](CControl *parent, const char *name, bool vertical, int min, int max) {
        auto *t = new CTrackBar(this, parent, vertical);
        t->Name = name;
        t->SetRange(min, max);
        t->SetPageSize(5);
        t->SetFrequency(10);
        t->SetShowHint(true);
        t->SetHint("0");
        return t;
    };
    // Ranges are in slider steps. hCorr (-50 to 50) and vCorr (-30 to 30) go to the control as
    // they are; theta (-3000 to 3000) is in thousandths, so its ends send -3.0 and 3.0.
    hCorr = slider(pnlHCorr, "hCorr", false, -50, 50);
    hCorr->SetWidth(200);
    hCorr->SetAlign(TAlign::Left);
    theta = slider(pnlHCorr, "theta", false, -3000, 3000);
    theta->SetAlign(TAlign::Client);
    vCorr = slider(pnlVCorr, "vCorr", true, -30, 30);
    vCorr->SetAlign(TAlign::Client);
    // All three sliders share one change handler, which sends all three values each time.
    AttachSliders();

    lblDuration = new CLabel(this, pnlProgress);
    lblDuration->Name = "lblDuration";
    lblDuration->SetWidth(70);
    lblDuration->SetAlign(TAlign::Right);
    lblDuration->SetCaption("00:00:00");
    progress = new CTrackBar(this, pnlProgress);
    progress->Name = "progress";
    progress->SetTicks(false);
    progress->SetAlign(TAlign::Client);
    progress->OnChange = [this](CComponent *s) { progressChange(s); };

    player = new TJovMediaPlayerX(this, pnlMiddle);
    player->Name = "player";
    player->SetAlign(TAlign::Client);

    // All three lamps share the same bounds, and camconnectedTimerTimer leaves exactly one of them
    // visible.
    auto lamp = [this](const char *name, const char *hint, COLORREF color) {
        auto *l = new CStatusLamp(this, pnlPlayControl);
        l->Name = name;
        l->SetBounds(6, 6, 22, 22);
        l->SetHint(hint);
        l->SetColor(color);
        return l;
    };
    imgNoCam = lamp("imgNoCam", "3D Camera Unavailable", RGB(200, 40, 40));
    imgSharing = lamp("imgSharing", "3D Camera Sharing On", RGB(230, 200, 0));
    imgConnected = lamp("imgConnected", "3D Camera Attached", RGB(0, 190, 0));
    auto button = [this](const char *name, const char *action, int left, int width) {
        auto *b = new CButton(this, pnlPlayControl);
        b->Name = name;
        b->SetBounds(left, 5, width, 25);
        if (action)
            b->SetAction(Action(action));
        return b;
    };
    btnStop = button("btnStop", "actStop", 36, 50);
    btnRewind = button("btnRewind", "actRewind", 90, 56);
    btnPause = button("btnPause", "actPause", 150, 50);
    // In front of the pause button: hides it while it is visible.
    btnPlay = button("btnPlay", "actPlay", 150, 50);
    btnForward = button("btnForward", "actForward", 204, 60);
    btnFlip = button("btnFlip", nullptr, 270, 40);
    btnFlip->SetCaption("Flip");
    // The flip button has no action of its own; its click runs actFlipFields.
    btnFlip->OnClick = [this](CComponent *) { Action("actFlipFields")->Execute(); };
    lblRenderer = new CLabel(this, pnlPlayControl);
    lblRenderer->Name = "lblRenderer";
    lblRenderer->SetAlignment(TTextAlignment::Center);
    lblRenderer->SetWordWrap(true);
    lblRenderer->SetBounds(316, 3, 200, 30);
    btnRenderer = button("btnRenderer", nullptr, 520, 28);
    btnRenderer->SetCaption("...");
    btnRenderer->OnClick = [this](CComponent *s) { btnRendererClick(s); };
    btnFullscreen = button("btnFullscreen", "actFullscreen2", 560, 70);
    btnFullscreen->SetCaption("Fullscreen");
    pnlPlayControl->OnResize = [this](CComponent *) { LayoutPlayControl(); };

    updater = new CTimer(this);
    updater->Name = "updater";
    updater->SetInterval(500);
    updater->OnTimer = [this](CComponent *s) { updaterTimer(s); };
    camconnectedTimer = new CTimer(this);
    camconnectedTimer->Name = "camconnectedTimer";
    // Starts switched off. FormCreate runs its handler once directly, and WM_DEVICECHANGE and
    // playerSharingChange switch it on; the handler switches it off again, so each start gives one
    // check.
    camconnectedTimer->SetEnabled(false);
    camconnectedTimer->SetInterval(500);
    camconnectedTimer->OnTimer = [this](CComponent *s) { camconnectedTimerTimer(s); };
}

void F::CreateMenus()
{
    auto byName = [this](const char *name) { return Action(name); };
    MainMenu1 = new CMainMenu(this);
    MainMenu1->Name = "MainMenu1";
    FillMenu(this, MainMenu1, std::begin(kMainMenu), std::end(kMainMenu), false, byName);
    SetMenu(MainMenu1);
    // Found by caption after the fill; UpdateMenus enables the Input Format menu and shows the
    // Speed menu through these.
    miFormat = MenuItem("Input Format");
    miSpeed = MenuItem("Speed");
    PopupMenu1 = new CPopupMenu(this);
    PopupMenu1->Name = "PopupMenu1";
    PopupMenu1->PopupOwner = this;
    // Rows 12 to 31 with their "View" part removed, so the popup holds the same output-mode items
    // and submenus at its top level.
    FillMenu(this, PopupMenu1, kMainMenu + kPopupFirstRow, kMainMenu + kPopupLastRow + 1, true, byName);
    // Both buttons show the same popup.
    btnRenderer->PopupMenu = PopupMenu1;
    btnFullscreen->PopupMenu = PopupMenu1;
}

// Walks the main menu one caption part at a time; among items with the same caption the last one
// wins, and any missing part gives nullptr. "Input Format" takes one step, "View/Anaglyph" two.
CMenuItem *F::MenuItem(const std::string &path) const
{
    const std::vector<CMenuItem *> *items = &MainMenu1->Items();
    CMenuItem *found = nullptr;
    size_t start = 0;
    // Ends through the break after the last part, which may be empty when the path has a trailing
    // '/'.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        found = nullptr;
        for (CMenuItem *i : *items)
            if (i->Caption() == part)
                found = i;
        if (!found)
            return nullptr;
        items = &found->Items();
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return found;
}

// The full-screen button keeps to the right edge; the renderer label takes
// the room between the flip and renderer buttons.
void F::LayoutPlayControl()
{
    // With a right edge of 640, the full-screen button goes to 640-70-5 = 565 and the renderer
    // button to 565-28-4 = 533. The label starts at 270+40+4 = 314 with width 533-4-314 = 215, and
    // is never narrower than 20.
    const int right = pnlPlayControl->ClientRect().right;
    btnFullscreen->SetLeft(right - btnFullscreen->Width() - 5);
    btnRenderer->SetLeft(btnFullscreen->Left() - btnRenderer->Width() - 4);
    const int labelLeft = btnFlip->Left() + btnFlip->Width() + 4;
    lblRenderer->SetBounds(labelLeft, 3, std::max(20, btnRenderer->Left() - 4 - labelLeft), 30);
}

// --- creation and teardown ----------------------------------------------------------

void F::FormCreate()
{
    // Resets the playback state before the control's handlers are hooked, so the first event sees
    // no playlist, no loop and no live session.
    Playlist.clear();
    FirstActivation = true;
    lblDuration->SetCaption("");
    Looping = false;
    PlaylistActive = false;
    LiveSession = false;
    // The control's previous window procedure is kept, so PlayerWindowProc can pass on every
    // message it does not take.
    m_oldPlayerWindowProc = player->ControlWindowProc;
    player->ControlWindowProc = [this](UINT msg, WPARAM wp, LPARAM lp) {
        return PlayerWindowProc(msg, wp, lp);
    };
    if (player->ControlWindow())
        DragAcceptFiles(player->ControlWindow(), TRUE);
    player->OnGraphEvent = [this](CComponent *s, long code, long p1, long p2) {
        playerGraphEvent(s, code, p1, p2);
    };
    player->OnSharingChange = [this](CComponent *s) { playerSharingChange(s); };
    player->OnUpdateMenu = [this](CComponent *s) { playerUpdateMenu(s); };
    // Checks the cameras once now, so the lamps are right before any timer tick.
    camconnectedTimerTimer(camconnectedTimer);
    UpdateMenus();
    LayoutPlayControl();
}

void F::FormDestroy()
{
    // The constructor stopped before FormCreate, so there is nothing to undo.
    if (FAILED(ControlResult))
        return;
    // Handlers are cleared and timers stopped before the close below, so its events and any later
    // ticks find nothing to run.
    player->OnUpdateMenu = nullptr;
    player->OnGraphEvent = nullptr;
    player->OnSharingChange = nullptr;
    updater->SetEnabled(false);
    camconnectedTimer->SetEnabled(false);
    try {
        // The close runs only when the control has a dispatch interface.
        if (player->DefaultDispatch())
            actCloseExecute(Action("actClose"));
    } catch (const std::exception &) {
        // The window goes whatever the control answers.
    }
    Playlist.clear();
}

void F::FormActivate(CComponent *)
{
    // Only the first activation opens the command-line file; later activations change nothing.
    if (!FirstActivation)
        return;
    FirstActivation = false;
    // A ".jov" name given here is opened as media, not as a playlist.
    if (!CommandLineFile.empty())
        OpenMediaFile(CommandLineFile);
}

// Closing the window closes the control's media.
void F::FormClose(CComponent *, TCloseAction &) { player->Close(); }

// --- window procedures ----------------------------------------------------------------

LRESULT F::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // The window is placed (and so moved) while it is being set up, before
    // its components and the control exist: those messages are the base's.
    if (!player || !camconnectedTimer)
        return CForm::WndProc(msg, wp, lp);
    switch (msg) {
    case WM_DEVICECHANGE:
        // Each device change schedules one camera check five seconds later, instead of checking at
        // once.
        camconnectedTimer->SetInterval(5000);
        camconnectedTimer->SetEnabled(true);
        break;
    case WM_MOVE:
        // The control places its own full-screen and overlay windows from
        // where the program's window is: it gets each coordinate apart.
        if (player->ControlWindow())
            PostMessageA(player->ControlWindow(), WM_MOVE,
                         static_cast<WPARAM>(static_cast<short>(LOWORD(lp))),
                         static_cast<LPARAM>(static_cast<short>(HIWORD(lp))));
        // The base never sees WM_MOVE.
        return 0;
    case WM_COPYDATA: {
        auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lp);
        // Only copy-data carrying the drop-files tag is taken; any other goes to the base.
        if (data && data->dwData == kDropFilesCopyData) {
            DropFromCopyData(data);
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    return CForm::WndProc(msg, wp, lp);
}

LRESULT F::PlayerWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // WM_DROPFILES on the control's window is taken here. Every other message goes to the kept
    // procedure, or to the control's default when none was kept.
    if (msg == WM_DROPFILES) {
        PlayerImageDrop(reinterpret_cast<HDROP>(wp));
        return 0;
    }
    if (m_oldPlayerWindowProc)
        return m_oldPlayerWindowProc(msg, wp, lp);
    return player->CallControlDefault(msg, wp, lp);
}

// Only the first dropped file is opened; the drop is released here (the
// window keeps nothing of it).
void F::PlayerImageDrop(HDROP drop)
{
    char name[261] = {};
    // Index 0xFFFFFFFF asks DragQueryFileA for the number of files.
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    const bool got = count > 0 && DragQueryFileA(drop, 0, name, sizeof name) > 0;
    // Released before opening, so the drop memory goes even if opening fails or throws.
    DragFinish(drop);
    if (got)
        OpenMediaFile(name);
}

// Builds the shell's drop structure from the names and delivers it to the
// control's window as the shell would.
void F::DropFromCopyData(const COPYDATASTRUCT *data)
{
    // No data, more than 64 KiB of names, or no control window ends the drop silently.
    if (!data->lpData || data->cbData == 0 || data->cbData > 64 * 1024 || !player->ControlWindow())
        return;
    std::string names(static_cast<const char *>(data->lpData), data->cbData);
    // The name list must end in two NULs: "a.avi" becomes "a.avi\0\0", and "a.avi\0" gets just one
    // more.
    if (names.back() != '\0')
        names += '\0';
    names += '\0';
    // Zero-filled, so the header's drop point and non-client flag stay 0.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size());
    if (!mem)
        return;
    auto *drop = static_cast<DROPFILES *>(GlobalLock(mem));
    // The names start right after the header and are ANSI.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    memcpy(reinterpret_cast<char *>(drop) + sizeof(DROPFILES), names.data(), names.size());
    GlobalUnlock(mem);
    // The memory goes with the message; PlayerWindowProc takes WM_DROPFILES, and PlayerImageDrop
    // releases the memory with DragFinish.
    PostMessageA(player->ControlWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(mem), 0);
}

// --- timers and control events ------------------------------------------------------------

void F::camconnectedTimerTimer(CComponent *)
{
    // Switched off first, so one start of the timer gives one check.
    camconnectedTimer->SetEnabled(false);
    // Sharing takes precedence: the camera counts as attached without FindCameras, and only the
    // sharing lamp shows.
    if (player->IsCameraSharing() > 0) {
        CameraAttached = true;
        imgSharing->Show();
        imgNoCam->Hide();
        imgConnected->Hide();
    } else {
        // A FindCameras answer above 0 means a camera is attached.
        CameraAttached = player->FindCameras() > 0;
        imgSharing->Hide();
        imgNoCam->SetVisible(!CameraAttached);
        imgConnected->SetVisible(CameraAttached);
    }
}

void F::playerSharingChange(CComponent *)
{
    // A sharing change is rechecked after 100 ms, rather than the five seconds of a device change.
    camconnectedTimer->SetInterval(100);
    camconnectedTimer->SetEnabled(true);
}

void F::playerGraphEvent(CComponent *, long code, long, long)
{
    constexpr long kEndOfStream = 1;
    constexpr long kNothingOpen = 4;
    // The control closes a camera session whose camera went away or failed
    // and then tells the event: the session ends here as "Stop" ends it. The
    // session replaced any playlist, which does not start playing again.
    if (LiveSession && player->GetState() == kNothingOpen) {
        LiveSession = false;
        LeaveFullscreen();
        UpdateMenus();
        return;
    }
    if (code != kEndOfStream)
        return;
    // At end of stream a playlist moves to its next item, and full screen is left when that item
    // cannot play; without a playlist, full screen is left unless Looping is set.
    if (PlaylistActive) {
        NextPlaylistItem();
        if (!PlayPlaylistItem())
            LeaveFullscreen();
    } else if (!Looping) {
        LeaveFullscreen();
    }
}

void F::playerUpdateMenu(CComponent *) { UpdateMenus(); }

void F::updaterTimer(CComponent *)
{
    // The bar's change handler seeks, so it is taken off while the bar is set from the control,
    // and put back on both the normal and the failing path.
    TNotifyEvent change = progress->OnChange;
    progress->OnChange = nullptr;
    try {
        const long state = LiveSession ? 0 : player->GetState();
        // Only states 1 and 2 fill the bar; any other state, or a live session, leaves it disabled
        // at 0 to 0. A live session also refreshes the duration label here.
        if (LiveSession || (state != 1 && state != 2)) {
            progress->SetEnabled(false);
            progress->SetMin(0);
            progress->SetMax(0);
            progress->SetPosition(0);
            if (LiveSession)
                UpdateDuration();
        } else {
            progress->SetMin(0);
            // Durations and positions are narrowed from LONGLONG to int for the bar.
            progress->SetMax(static_cast<int>(player->GetDurationTime()));
            progress->SetPosition(static_cast<int>(player->GetPosition()));
            progress->SetEnabled(true);
        }
    } catch (...) {
        progress->OnChange = change;
        throw;
    }
    progress->OnChange = change;
}

void F::progressChange(CComponent *)
{
    // Uses the same states as updaterTimer; in any other state a move of the bar is ignored.
    const long state = player->GetState();
    if (state != 1 && state != 2)
        return;
    try {
        // The bar's position is in the units GetPosition gave it in updaterTimer, so it goes back
        // unchanged.
        player->SeekPosition(progress->Position());
    } catch (const EOleException &) {
        // A refused seek leaves the picture where it is.
    }
}

void F::UpdateDuration()
{
    const long state = player->GetState();
    // The duration shows only in states 1 and 2 and is 0 otherwise. s is read as seconds: 3725
    // gives "01:02:05 ".
    const int s = state == 1 || state == 2 ? static_cast<int>(player->GetDurationTime()) : 0;
    char text[48];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d ", s / 3600, (s / 60) % 60, s % 60);
    lblDuration->SetCaption(text);
}

// --- sliders and menus ---------------------------------------------------------------------

void F::DetachSliders()
{
    // Lets UpdateMenus move the sliders to the control's values without sending them back.
    hCorr->OnChange = nullptr;
    vCorr->OnChange = nullptr;
    theta->OnChange = nullptr;
}

void F::AttachSliders()
{
    auto change = [this](CComponent *s) { vCorrChange(s); };
    hCorr->OnChange = change;
    vCorr->OnChange = change;
    theta->OnChange = change;
}

void F::vCorrChange(CComponent *)
{
    // theta is in thousandths: position 1500 sends 1.5, while its hint shows 1500.
    player->SetCrossCorrection(hCorr->Position());
    player->SetVerticalCorrection(vCorr->Position());
    player->SetThetaCorrection(theta->Position() / 1000.0);
    hCorr->SetHint(IntText(hCorr->Position()));
    vCorr->SetHint(IntText(vCorr->Position()));
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(theta->Position()));
    theta->SetHint(text);
}

void F::UpdateMenus()
{
    DetachSliders();
    try {
        // Values are rounded to the nearest step: a cross correction of 2.6 sets 3, and a theta of
        // 0.0015 becomes 1.5, which lround makes 2.
        hCorr->SetPosition(static_cast<int>(std::lround(player->CrossCorrection())));
        hCorr->SetHint(IntText(hCorr->Position()));
        vCorr->SetPosition(static_cast<int>(std::lround(player->VerticalCorrection())));
        vCorr->SetHint(IntText(vCorr->Position()));
        theta->SetPosition(static_cast<int>(std::lround(player->ThetaCorrection() * 1000.0)));
        theta->SetHint(IntText(theta->Position()));
    } catch (...) {
        // The sliders are reattached before the failure goes on, so they keep working.
        AttachSliders();
        throw;
    }
    AttachSliders();
    // Input Format is disabled while IsPreview answers anything but 0.
    miFormat->SetEnabled(player->IsPreview() == 0);
    miSpeed->SetVisible(true);
    UpdateDuration();
    // Seeking is possible only with media open and outside a live session.
    progress->SetEnabled(!LiveSession && player->IsOpen() > 0);
    std::string label = "<choose viewer>";
    // Each action is refreshed before it is read. The last checked one in kOutputModeOrder names
    // the label, and with none checked the label stays "<choose viewer>".
    for (const char *name : kOutputModeOrder) {
        CAction *a = Action(name);
        a->Update();
        if (a->Checked())
            label = a->Caption();
    }
    lblRenderer->SetCaption(label);
}

// --- keys ----------------------------------------------------------------------------------

void F::FormKeyUp(CComponent *, WORD &key, TShiftState shift)
{
    // Key previews run in the message loop, outside any window procedure's
    // guard: a failure is shown here.
    try {
        if (player->IsOpen() > 0) {
            // Only Shift, Ctrl and Alt count; any other shift-state bits are masked off.
            const TShiftState mods = shift & (ssShift | ssCtrl | ssAlt);
            if (key == VK_LEFT || key == VK_RIGHT) {
                const int sign = key == VK_LEFT ? -1 : 1;
                // Without modifiers, Left and Right move hCorr by 1. With Shift, Shift+Ctrl or all
                // three they move theta by 1, 10 or 100 thousandths; any other mix does nothing
                // but still ends the key.
                if (mods == 0)
                    hCorr->SetPosition(hCorr->Position() + sign);
                else if (mods == ssShift)
                    theta->SetPosition(theta->Position() + sign);
                else if (mods == (ssShift | ssCtrl))
                    theta->SetPosition(theta->Position() + 10 * sign);
                else if (mods == (ssShift | ssCtrl | ssAlt))
                    theta->SetPosition(theta->Position() + 100 * sign);
                return;
            }
            if (key == VK_UP || key == VK_DOWN) {
                // Up lowers vCorr by 1 and Down raises it.
                vCorr->SetPosition(vCorr->Position() + (key == VK_UP ? -1 : 1));
                return;
            }
            if (key == 'S' && mods == ssCtrl) {
                // Handled: the control's own key-up for 's' would swap the
                // eyes of the picture just saved.
                key = 0;
                Action("actSaveLicFile")->Execute();
                return;
            }
        }
        // P and F work with nothing open; P pauses when pausing is possible and plays otherwise.
        if (key == 'P') {
            if (player->IsPauseEnabled() > 0)
                player->Pause();
            else
                player->Play();
        } else if (key == 'F') {
            key = 0;
            // F leaves full screen when it is on, or when there is neither media nor a preview;
            // otherwise it asks EnterFullscreen.
            if (player->Fullscreen() == 1 || (player->IsOpen() == 0 && player->IsPreview() == 0))
                LeaveFullscreen();
            else
                EnterFullscreen();
        }
    } catch (const std::exception &e) {
        // The key is cleared so it goes no further after the failure.
        key = 0;
        Application().HandleException(this, e.what());
    }
}

void F::EnterFullscreen()
{
    // Full screen needs open media or a preview; otherwise it is switched off.
    if (player->IsOpen() != 0 || player->IsPreview() != 0)
        player->SetFullscreen(1);
    else
        LeaveFullscreen();
}

void F::LeaveFullscreen() { player->SetFullscreen(0); }

void F::btnRendererClick(CComponent *)
{
    // The button's bottom-left corner, in screen coordinates, so the menu drops down under it.
    POINT pt = {0, btnRenderer->Height()};
    ClientToScreen(btnRenderer->Handle(), &pt);
    PopupMenu1->Popup(pt.x, pt.y);
}
