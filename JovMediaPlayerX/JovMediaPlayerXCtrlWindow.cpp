// The control's window as the user meets it: the toolbar along the bottom
// edge, the commands of the toolbar and the popup menu, keys and mouse
// buttons, leaving full screen, the stereo pixel-format probe, the about box,
// and the hidden receiver window of the machine-wide broadcasts.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include <commctrl.h>

#include "JovMediaPlayerX/ControlCommands.h"
#include "JovMediaPlayerX/MessageReceiverWnd.h"
#include "JovMediaPlayerX/resource.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "pipeline/WarningBox.h"
#include "platform/axcontrol/AxModule.h"

namespace {

// Null means menus are tracked with TrackWithSystemMenu; SetPopupTracker puts another tracker in
// its place, and passing null brings the default back.
CJovMediaPlayerXCtrl::PopupTracker g_popupTracker = nullptr;

// The default tracker. Without TPM_RETURNCMD, TrackPopupMenu blocks until the menu closes and
// sends the chosen item to the owner as WM_COMMAND with a zero lParam, which HandleWindowMessage
// hands to RunCommand. TPM_RIGHTBUTTON lets the right button pick items as well.
UINT TrackWithSystemMenu(HMENU menu, POINT at, HWND owner)
{
    return TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
}

// ---- the toolbar's pictures, drawn once per toolbar (no bitmap file kept)

enum class Glyph { None, Rewind, StepBack, Play, Stop, Pause, StepForward, FastForward, Screen, Flip, Pair };
// One toolbar picture: `a` colours the pen and fill of every shape, and `b` colours only the right
// half of a Pair.
struct GlyphImage {
    Glyph glyph;
    COLORREF a;
    COLORREF b;
};
constexpr COLORREF kInk = RGB(32, 32, 32);
// Indexed by toolbar image number, so entry i is drawn into column i of the strip, and None
// entries stay plain button face. Entries 13 to 24 are the output-mode pictures, each drawn as two
// coloured halves.
constexpr GlyphImage kGlyphs[kToolbarImageCount] = {
    {Glyph::Rewind, kInk, 0},
    {Glyph::StepBack, kInk, 0},
    {Glyph::Play, RGB(0, 128, 0), 0},
    {Glyph::Stop, kInk, 0},
    {Glyph::Pause, kInk, 0},
    {Glyph::StepForward, kInk, 0},
    {Glyph::FastForward, kInk, 0},
    {Glyph::None, 0, 0},
    {Glyph::Screen, kInk, 0},
    {Glyph::None, 0, 0},
    {Glyph::None, 0, 0},
    {Glyph::None, 0, 0},
    {Glyph::Flip, kInk, 0},
    {Glyph::Pair, RGB(255, 255, 255), RGB(0, 0, 0)},        // 13 page flipping, quad buffered
    {Glyph::Pair, RGB(200, 200, 200), RGB(64, 64, 64)},     // 14 row interlaced
    {Glyph::Pair, RGB(64, 64, 64), RGB(200, 200, 200)},     // 15 column interlaced
    {Glyph::Pair, RGB(96, 96, 160), RGB(96, 96, 160)},      // 16 top and bottom
    {Glyph::Pair, RGB(160, 96, 96), RGB(160, 96, 96)},      // 17 side by side, free viewing
    {Glyph::Pair, RGB(128, 128, 128), RGB(128, 128, 128)},  // 18 one eye
    {Glyph::Pair, RGB(255, 0, 0), RGB(0, 0, 255)},          // 19 red-blue
    {Glyph::Pair, RGB(255, 0, 0), RGB(0, 255, 255)},        // 20 red-cyan
    {Glyph::Pair, RGB(255, 0, 0), RGB(0, 255, 0)},          // 21 red-green
    {Glyph::Pair, RGB(0, 255, 0), RGB(0, 0, 255)},          // 22 green-blue, viewing options
    {Glyph::Pair, RGB(0, 255, 0), RGB(255, 0, 255)},        // 23 green-purple
    {Glyph::Pair, RGB(0, 0, 255), RGB(255, 255, 0)},        // 24 blue-yellow
};

// A filled triangle 5 pixels wide and 10 high, starting at row y. With `right`, the base is at x
// and the tip at x+5; otherwise the tip is at x. Play at x0+5, for example, has its base at x0+5
// and its tip at x0+10, so it points right.
void Triangle(HDC dc, int x, int y, bool right)
{
    const int tip = right ? x + 5 : x, base = right ? x : x + 5;
    const POINT p[3] = {{base, y}, {tip, y + 5}, {base, y + 10}};
    Polygon(dc, p, 3);
}

// Draws one picture into its column starting at x0, with every shape starting at row 3. The brush
// and pen are made per picture and selected into the DC. The originals are put back before the new
// ones are deleted, because a GDI object still selected into a DC cannot be deleted.
void DrawGlyph(HDC dc, int x0, const GlyphImage &g)
{
    HBRUSH brush = CreateSolidBrush(g.a);
    HPEN pen = CreatePen(PS_SOLID, 1, g.a);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const int y = 3;
    switch (g.glyph) {
    case Glyph::Rewind:
        Triangle(dc, x0 + 2, y, false);
        Triangle(dc, x0 + 8, y, false);
        break;
    case Glyph::StepBack:
        Rectangle(dc, x0 + 3, y, x0 + 5, y + 11);
        Triangle(dc, x0 + 7, y, false);
        break;
    case Glyph::Play:
        Triangle(dc, x0 + 5, y, true);
        break;
    case Glyph::Stop:
        Rectangle(dc, x0 + 3, y, x0 + 13, y + 10);
        break;
    case Glyph::Pause:
        Rectangle(dc, x0 + 4, y, x0 + 7, y + 11);
        Rectangle(dc, x0 + 9, y, x0 + 12, y + 11);
        break;
    case Glyph::StepForward:
        Triangle(dc, x0 + 4, y, true);
        Rectangle(dc, x0 + 11, y, x0 + 13, y + 11);
        break;
    case Glyph::FastForward:
        Triangle(dc, x0 + 3, y, true);
        Triangle(dc, x0 + 9, y, true);
        break;
    case Glyph::Screen:
        // A hollow rectangle: the null brush leaves the inside as button face. The brush restored
        // at the end is the DC's original, so this selection needs no undo of its own.
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, x0 + 2, y, x0 + 14, y + 10);
        break;
    case Glyph::Flip:
        Triangle(dc, x0 + 1, y, false);
        Triangle(dc, x0 + 10, y, true);
        break;
    case Glyph::Pair: {
        // Two 6-pixel halves side by side. FillRect takes brushes directly, so only the second
        // brush, made here from `b`, needs its own delete.
        RECT left = {x0 + 2, y, x0 + 8, y + 10}, right = {x0 + 8, y, x0 + 14, y + 10};
        HBRUSH other = CreateSolidBrush(g.b);
        FillRect(dc, &left, brush);
        FillRect(dc, &right, other);
        DeleteObject(other);
        break;
    }
    case Glyph::None:
        break;
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

// Draws every picture once into one strip kToolbarImageCount images wide and returns it, or null
// when the DC or bitmap cannot be made. The bitmap is deselected before the memory DC is deleted
// so the toolbar can use it. The caller owns it, and DestroyWindowParts deletes it.
HBITMAP MakeToolbarImages()
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap =
        CreateCompatibleBitmap(screen, kToolbarImageSize * kToolbarImageCount, kToolbarImageSize);
    ReleaseDC(nullptr, screen);
    if (!dc || !bitmap) {
        if (dc)
            DeleteDC(dc);
        if (bitmap)
            DeleteObject(bitmap);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, kToolbarImageSize * kToolbarImageCount, kToolbarImageSize};
    // The button-face background goes first, so the pictures sit on the toolbar's own colour and
    // None entries show as empty.
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    for (int i = 0; i < kToolbarImageCount; ++i)
        DrawGlyph(dc, i * kToolbarImageSize, kGlyphs[i]);
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

// Button, and any value not listed, comes out as BTNS_BUTTON.
BYTE ButtonStyle(ToolbarStyle s)
{
    switch (s) {
    case ToolbarStyle::Separator:
        return BTNS_SEP;
    case ToolbarStyle::DropDown:
        return BTNS_DROPDOWN;
    case ToolbarStyle::Check:
        return BTNS_CHECK;
    case ToolbarStyle::Button:
        break;
    }
    return BTNS_BUTTON;
}

// Returns the first button of kToolbarButtons with that command, or null when none matches; the
// tooltip handlers then leave the text untouched.
const char *TooltipOf(UINT command)
{
    for (const ToolbarButton &b : kToolbarButtons)
        if (b.command == command)
            return b.tooltip;
    return nullptr;
}

// Returning TRUE from WM_INITDIALOG lets the system set the default focus. OK and Cancel both
// close the box, and the button id becomes the result of DialogBoxParamA.
INT_PTR CALLBACK AboutProc(HWND dialog, UINT msg, WPARAM wp, LPARAM)
{
    if (msg == WM_INITDIALOG)
        return TRUE;
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void CJovMediaPlayerXCtrl::SetPopupTracker(PopupTracker tracker) { g_popupTracker = tracker; }

// ---- window creation and destruction

void CJovMediaPlayerXCtrl::ProbeStereoOpenGL()
{
    // Cleared first, so that with OpenGL switched off, or after any failed step below, neither
    // stereo nor double buffering is reported.
    m_stereoGranted = 0;
    m_doubleBufferGranted = 0;
    if (!m_useOpenGL)
        return;
    // A window takes one pixel format for its life: the probe uses a window of
    // its own rather than fixing the control's window to an OpenGL format it
    // never draws with (the video window is the renderer's).
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 ax::ModuleInstance(), nullptr);
    HDC dc = probe ? GetDC(probe) : nullptr;
    if (dc) {
        PIXELFORMATDESCRIPTOR wanted = {};
        wanted.nSize = sizeof wanted;
        wanted.nVersion = 1;
        wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_STEREO;
        wanted.iPixelType = PFD_TYPE_RGBA;
        wanted.cStencilBits = 1;
        // ChoosePixelFormat returns the closest format the driver has, which may drop PFD_STEREO.
        // The flags are therefore read back from the format actually set, not taken from the
        // request.
        const int format = ChoosePixelFormat(dc, &wanted);
        if (format && SetPixelFormat(dc, format, &wanted)) {
            PIXELFORMATDESCRIPTOR got = {};
            if (DescribePixelFormat(dc, GetPixelFormat(dc), sizeof got, &got)) {
                if (got.cStencilBits == 0)
                    ShowErrorMessage("oh no");  // redirectable: never blocks a test or an unattended host
                m_stereoGranted = (got.dwFlags & PFD_STEREO) ? 1 : 0;
                m_doubleBufferGranted = (got.dwFlags & PFD_DOUBLEBUFFER) ? 1 : 0;
            }
        }
        ReleaseDC(probe, dc);
    }
    if (probe)
        DestroyWindow(probe);
}

void CJovMediaPlayerXCtrl::CreateToolbar()
{
    // Does nothing on a second call, or before the control has a window.
    if (m_toolbar || !GetHwnd())
        return;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
    // Registers the toolbar class before a window is created from it.
    InitCommonControlsEx(&icc);
    // 0x50000003: WS_CHILD | WS_VISIBLE | CCS_BOTTOM (CCS_TOP | CCS_NOMOVEY),
    // the strip that LayoutVideoWindow keeps free below the video.
    m_toolbar = CreateWindowExA(
        0, TOOLBARCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | CCS_BOTTOM | TBSTYLE_TOOLTIPS, 0, 0, 16, 16,
        GetHwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kToolbarId)), ax::ModuleInstance(), nullptr);
    if (!m_toolbar)
        return;
    // Must come before any button is added, so the toolbar reads each TBBUTTON at this size.
    SendMessageA(m_toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // Drop-down buttons get a separate arrow, and a click on it arrives as TBN_DROPDOWN.
    SendMessageA(m_toolbar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
    // Set before the strip is added, so the toolbar cuts the strip into square images of this
    // size.
    SendMessageA(m_toolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(kToolbarImageSize, kToolbarImageSize));
    m_toolbarImages = MakeToolbarImages();
    // Without pictures the buttons are still added, just blank.
    if (m_toolbarImages) {
        TBADDBITMAP add = {nullptr, reinterpret_cast<UINT_PTR>(m_toolbarImages)};
        SendMessageA(m_toolbar, TB_ADDBITMAP, kToolbarImageCount, reinterpret_cast<LPARAM>(&add));
    }
    TBBUTTON buttons[sizeof kToolbarButtons / sizeof kToolbarButtons[0]] = {};
    int n = 0;
    for (const ToolbarButton &b : kToolbarButtons) {
        TBBUTTON &t = buttons[n++];
        // A negative image means no picture and falls back to image 0.
        t.iBitmap = b.image < 0 ? 0 : b.image;
        t.idCommand = static_cast<int>(b.command);
        t.fsState = 0;  // disabled until UpdateControls
        t.fsStyle = ButtonStyle(b.style);
        // Buttons carry no text; their tooltips come from TooltipOf through TTN_GETDISPINFO.
        t.iString = -1;
    }
    SendMessageA(m_toolbar, TB_ADDBUTTONSA, n, reinterpret_cast<LPARAM>(buttons));
    // Fits the toolbar's height to its buttons once they are all added.
    SendMessageA(m_toolbar, TB_AUTOSIZE, 0, 0);
}

void CJovMediaPlayerXCtrl::CreateReceiver()
{
    // Made only once. DestroyWindowParts deletes it and clears the pointer, so a later call makes
    // a new one.
    if (!m_receiver)
        m_receiver = new CMessageReceiverWnd(this);
}

void CJovMediaPlayerXCtrl::DestroyWindowParts()
{
    delete m_receiver;
    m_receiver = nullptr;
    ReleaseStillResources();
    DeleteSharedTransport();
    // The toolbar goes with the control's window; its pictures do not.
    m_toolbar = nullptr;
    if (m_toolbarImages) {
        DeleteObject(m_toolbarImages);
        m_toolbarImages = nullptr;
    }
}

// Without a receiver, the save is not broadcast.
void CJovMediaPlayerXCtrl::BroadcastPreferencesSaved()
{
    if (m_receiver)
        m_receiver->BroadcastPreferencesChanged();
}

void CJovMediaPlayerXCtrl::FireSharingChange() { FireEvent(3); }

// Null while no receiver exists.
HWND CJovMediaPlayerXCtrl::ReceiverWindow() const { return m_receiver ? m_receiver->GetHwnd() : nullptr; }

// ---- toolbar state

void CJovMediaPlayerXCtrl::RefreshToolbar()
{
    // Nothing to do before CreateToolbar has made the toolbar, or after DestroyWindowParts has
    // cleared it.
    if (!m_toolbar)
        return;
    // Each transport rule enables or disables its command through its own query, so the buttons
    // follow the playing state.
    for (const JovTransportRule &rule : kJovTransportRules)
        SendMessageA(m_toolbar, TB_ENABLEBUTTON, rule.command,
                     MAKELPARAM(TransportEnabled(rule.query) ? TRUE : FALSE, 0));
    // Same rule as fullscreenEnabled in CurrentMenuState; the two must be changed together.
    const bool canShow = IsPlayEnabled() || GetState() == 2;
    SendMessageA(m_toolbar, TB_ENABLEBUTTON, kCmdFullscreen, MAKELPARAM(canShow ? TRUE : FALSE, 0));
    SendMessageA(m_toolbar, TB_ENABLEBUTTON, kCmdViewingOptions, MAKELPARAM(TRUE, 0));
    // The viewing-options button shows the current output mode's picture. When that mode has no
    // picture, the previous one stays.
    const int image = RendererImageOf(m_renderer);
    if (image >= 0) {
        TBBUTTONINFOA info = {};
        info.cbSize = sizeof info;
        info.dwMask = TBIF_IMAGE;
        info.iImage = image;
        SendMessageA(m_toolbar, TB_SETBUTTONINFOA, kCmdViewingOptions, reinterpret_cast<LPARAM>(&info));
    }
    SendMessageA(m_toolbar, TB_ENABLEBUTTON, kCmdFlip, MAKELPARAM(TRUE, 0));
    // GetFlipped reads the order from the renderer unless one eye is shown, so the check shows the
    // order in force rather than only the stored field.
    SendMessageA(m_toolbar, TB_CHECKBUTTON, kCmdFlip, MAKELPARAM(GetFlipped() >= 1 ? TRUE : FALSE, 0));
}

// ---- popup menu

PopupMenuState CJovMediaPlayerXCtrl::CurrentMenuState()
{
    // A snapshot for building the menu. It reads the same getters as the toolbar, so menu checks
    // and button states agree.
    PopupMenuState s;
    s.renderer = m_renderer;
    s.allow3D = m_allow3D;
    s.stereoAvailable = IsOpenGLStereoAvailable() != 0;
    s.size = GetSize();
    s.flipped = GetFlipped();
    s.multiplexerHeld = m_mux != nullptr;
    s.renderTestPattern = GetRenderTestPattern();
    s.fullscreenEnabled = IsPlayEnabled() || GetState() == 2;
    s.useEntireDesktop = m_useEntireDesktop;
    s.drawLibrary = m_drawLibrary;
    s.drawLibraryQuality = m_drawLibraryQuality;
    return s;
}

HMENU CJovMediaPlayerXCtrl::BuildPopupMenu(bool full)
{
    return BuildControlPopupMenu(CurrentMenuState(), full);
}

void CJovMediaPlayerXCtrl::ShowPopupMenu(POINT at, bool full)
{
    // `full` is true for the right-click menu and false for the toolbar drop-down.
    HMENU menu = BuildPopupMenu(full);
    if (!menu)
        return;
    (g_popupTracker ? g_popupTracker : TrackWithSystemMenu)(menu, at, GetHwnd());
    // Any chosen command was already sent while the tracker ran, so the menu can be destroyed now.
    DestroyMenu(menu);
}

// ---- commands

void CJovMediaPlayerXCtrl::RunCommand(UINT command)
{
    // Fixed commands are handled first. Anything else is looked up in the output-mode, zoom and
    // drawing-library tables in that order, where the first match wins; an id in none of them is
    // ignored.
    switch (command) {
    case kCmdRewind:
        Restart();
        return;
    case kCmdStepBack:
        Step(-1);
        return;
    case kCmdPlay:
        Play();
        return;
    case kCmdStop:
        Stop();
        return;
    case kCmdPause:
        Pause();
        return;
    case kCmdStepForward:
        Step(1);
        return;
    case kCmdFastForward:
        return;  // the button is only enabled and disabled
    case kCmdFullscreen:
        SetFullscreen(m_fullscreen == 1 ? 0 : 1);
        return;
    case kCmdFlip:
        // Example: renderer 2 with splitter 3 stays 2, renderer 2 with any other splitter becomes
        // 3, and 3 always becomes 2. SetRendererValue does not mark the control modified, hence
        // the call after it.
        if (m_renderer == 2 || m_renderer == 3) {
            // One eye is shown: the command shows the other one, in the eye
            // order in force (2-D material has only the left).
            SetRendererValue(m_renderer == 2 && m_splitter != 3 ? 3 : 2);
            SetModifiedFlag();
        } else {
            SetFlipped(GetFlipped() ? 0 : 1);
        }
        UpdateControls();
        return;
    case kCmdTestPattern:
        // Without a multiplexer the test pattern is not toggled, yet the control is still marked
        // modified and refreshed.
        if (m_mux)
            SetRenderTestPattern(GetRenderTestPattern() >= 1 ? 0 : 1);
        SetModifiedFlag();
        UpdateControls();
        return;
    case kCmdEnable3D:
        // Turns 1 into 0 and 0 into 1.
        SetAllow3D(static_cast<short>(1 - m_allow3D));
        return;
    case kCmdUseEntireDesktop:
        SetUseEntireDesktopForFullscreen(m_useEntireDesktop < 1 ? 1 : 0);
        return;
    default:
        break;
    }
    for (const OutputModeCommand &c : kOutputModeCommands)
        if (c.command == command) {
            // SetRenderer ignores an index with no output mode, but the controls are still
            // refreshed.
            SetRenderer(c.renderer);
            UpdateControls();
            return;
        }
    for (const SizeCommand &c : kSizeCommands)
        if (c.command == command) {
            SetSize(c.size);
            return;
        }
    for (const DrawLibraryCommand &c : kDrawLibraryCommands)
        if (c.command == command) {
            // The library is set first, then the quality, and the quality only when the table
            // gives one of 0 or more.
            SetDrawLibrary(c.library);
            if (c.quality >= 0)
                SetDrawLibraryQuality(c.quality);
            return;
        }
}

// ---- keys, mouse and full screen

void CJovMediaPlayerXCtrl::LeaveFullscreen()
{
    // Acts only in full screen, where ApplyVideoWindow then switches the video window's
    // full-screen mode off.
    if (!m_fullscreen)
        return;
    m_fullscreen = 0;
    ApplyVideoWindow();
    SetModifiedFlag();
}

// Returns true when the key was used. Flip and the 3-D keys work in either mode, and
// KeepFullscreen does nothing. Any other key leaves full screen, or is reported unused when the
// control is not in full screen.
bool CJovMediaPlayerXCtrl::OnKeyUp(WPARAM key)
{
    switch (KeyActionOf(key)) {
    case KeyAction::Flip:
        SetFlipped(GetFlipped() ? 0 : 1);
        return true;
    case KeyAction::Mono:
        SetAllow3D(0);
        return true;
    case KeyAction::Stereo:
        SetAllow3D(1);
        return true;
    case KeyAction::Toggle3D:
        SetAllow3D(static_cast<short>(m_allow3D > 0 ? 0 : 1));
        return true;
    case KeyAction::KeepFullscreen:
        return false;
    case KeyAction::None:
        break;
    }
    if (!m_fullscreen)
        return false;
    LeaveFullscreen();
    return true;
}

// Returning true means the message is consumed and *result is its answer; returning false lets the
// control's normal processing run.
bool CJovMediaPlayerXCtrl::HandleWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT *result)
{
    *result = 0;
    switch (msg) {
    case WM_SIZE:
        // The toolbar sizes itself along the control's width first.
        if (m_toolbar)
            SendMessageA(m_toolbar, WM_SIZE, wp, lp);
        // Returns false so the control's own sizing still runs after the toolbar's.
        return false;
    // The base procedure runs first, then the renderer repaints so the video is redrawn at the new
    // position. This is skipped while the window is hidden.
    case WM_MOVE:
        *result = CAxControl::WindowProc(msg, wp, lp);
        if (m_jov && IsWindowVisible(GetHwnd()))
            m_jov->Repaint();
        return true;
    case WM_KEYUP:
        return OnKeyUp(wp);
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (!m_fullscreen)
            return false;
        LeaveFullscreen();
        return true;
    // In full screen, a right click only leaves it. Otherwise it opens the full menu at the
    // cursor, or, with the popup menu off, gets the default handling and fires a click.
    case WM_RBUTTONDOWN:
        if (m_fullscreen) {
            LeaveFullscreen();
        } else if (m_allowPopup) {
            POINT at = {0, 0};
            GetCursorPos(&at);
            ShowPopupMenu(at, true);
        } else {
            *result = CAxControl::WindowProc(msg, wp, lp);
            FireClick();
        }
        return true;
    case WM_TIMER:
        // Every timer id is passed to both handlers.
        DeliverFlashFrame(wp);
        OnStillDownloadTimer(wp);
        return false;
    case WM_ACTIVATEAPP:
        // The full-screen window is top-level: another program taking the
        // screen must not find it covered.
        if (!wp)
            LeaveFullscreen();
        return false;
    // lParam is zero for menu items and is the toolbar's window for its buttons. Notifications
    // from any other child go to default processing. The command id is the low word of wParam.
    case WM_COMMAND:
        // Menu items and toolbar buttons only.
        if (lp != 0 && reinterpret_cast<HWND>(lp) != m_toolbar)
            return false;
        RunCommand(LOWORD(wp));
        return true;
    case WM_NOTIFY: {
        const NMHDR *hdr = reinterpret_cast<const NMHDR *>(lp);
        if (!hdr)
            return false;
        // A drop-down arrow: the button's rectangle is converted to screen coordinates, and the
        // short menu opens under its left edge.
        if (hdr->code == TBN_DROPDOWN && hdr->idFrom == kToolbarId && m_toolbar) {
            const NMTOOLBARA *tb = reinterpret_cast<const NMTOOLBARA *>(lp);
            RECT rc = {0, 0, 0, 0};
            SendMessageA(m_toolbar, TB_GETRECT, tb->iItem, reinterpret_cast<LPARAM>(&rc));
            MapWindowPoints(m_toolbar, nullptr, reinterpret_cast<POINT *>(&rc), 2);
            ShowPopupMenu(POINT{rc.left, rc.bottom}, false);
            *result = TBDDRET_DEFAULT;
            return true;
        }
        // The ANSI request can point straight at the table's string. The wide request below copies
        // it, converted, into the notification's own buffer. Both report the message handled even
        // when no tooltip was found.
        if (hdr->code == TTN_GETDISPINFOA) {
            NMTTDISPINFOA *info = reinterpret_cast<NMTTDISPINFOA *>(lp);
            if (const char *tip = TooltipOf(static_cast<UINT>(hdr->idFrom))) {
                info->lpszText = const_cast<char *>(tip);
                info->hinst = nullptr;
            }
            return true;
        }
        if (hdr->code == TTN_GETDISPINFOW) {
            NMTTDISPINFOW *info = reinterpret_cast<NMTTDISPINFOW *>(lp);
            if (const char *tip = TooltipOf(static_cast<UINT>(hdr->idFrom))) {
                MultiByteToWideChar(CP_ACP, 0, tip, -1, info->szText,
                                    sizeof info->szText / sizeof info->szText[0]);
                info->lpszText = info->szText;
                info->hinst = nullptr;
            }
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// ---- members

void CJovMediaPlayerXCtrl::AboutBox()
{
    DialogBoxParamA(ax::ModuleInstance(), MAKEINTRESOURCEA(IDD_ABOUTBOX_JOVMEDIAPLAYERX), GetHwnd(),
                    AboutProc, 0);
}

// Returns the result of the last ProbeStereoOpenGL, which is 0 when OpenGL is off or the probe
// failed.
short CJovMediaPlayerXCtrl::IsOpenGLStereoAvailable() { return m_stereoGranted; }
