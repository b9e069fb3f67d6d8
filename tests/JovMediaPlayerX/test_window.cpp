// The control's window as a user meets it, in a container: the toolbar along
// the bottom edge beside a playing clip (read back from the screen), the
// commands of the toolbar and the popup menu, keys and mouse buttons, leaving
// full screen, the property page, the receiver window's broadcasts between
// two processes, and still pictures fetched over HTTP.
#include "LoopbackHttpServer.h"  // winsock2.h before windows.h

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gdiplus.h>
#include <shlwapi.h>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ControlTestHost.h"
#include "TestOleObject.h"
#include "MediaFixtures.h"
#include "JovMediaPlayerX/ControlCommands.h"
#include "common/UrlAllowList.h"
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "JovMediaPlayerX/JovMediaPlayerXPropPage.h"
#include "JovMediaPlayerX/MessageReceiverWnd.h"
#include "JovMediaPlayerX/resource.h"
#include "filters/stereorenderer/JovStereoDrawImage.h"
#include "filters/stereorenderer/JovStereoRenderer.h"
#include "filters/videocall/SkypeSharedSurface.h"
#include "filters/videocall/SkypeVideoTransport.h"
#include "pipeline/WarningBox.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/axhost/AxEventSink.h"
#include "platform/axhost/AxHost.h"
#include "tools/jovplay/PlaybackGraph.h"

namespace {

enum : DISPID {
    kPlay = 1,
    kOpenFile = 8,
    kClose = 10,
    kSize = 12,
    kRenderer = 15,
    kFlipped = 16,
    kGetState = 17,
    kFullscreen = 20,
    kShowToolbar = 21,
    kCrossCorrection = 33,
    kSplitter = 34,
    kUseEntireDesktop = 59,
    kDrawLibrary = 70,
    kDrawLibraryQuality = 71,
    kAllowPopup = 90,
    kAllow3D = 99,
};
constexpr DISPID kEventUpdateMenu = 2;
constexpr DISPID kEventSharingChange = 3;
constexpr char kChildVariable[] = "JOV_RECEIVER_CHILD";

using controltest::Ole;
using controltest::PictureShows;
using controltest::PumpUntil;

// Warning boxes go to a counter instead of the screen.
int g_warnings = 0;
void CountWarning(const char *, UINT) { ++g_warnings; }

// Menus the control would have tracked: their items, read when shown.
struct TrackedMenu {
    std::vector<UINT> commands;
    int count = 0;
};
std::vector<TrackedMenu> g_tracked;
UINT RecordMenu(HMENU menu, POINT, HWND)
{
    TrackedMenu t;
    t.count = GetMenuItemCount(menu);
    for (int i = 0; i < t.count; ++i)
        t.commands.push_back(GetMenuItemID(menu, i));
    g_tracked.push_back(t);
    return 0;
}

// One control from the control's library, in place in a shown window, with
// its events counted by dispatch id.
class Hosted : public controltest::ControlHost {
public:
    explicit Hosted(int x = 40, int y = 560) : ControlHost(Place(x, y))
    {
        m_sink = new CAxEventSink(DIID_DJovMediaPlayerXEvents,
                                  [this](DISPID id, const std::vector<VARIANT> &args) {
                                      events.push_back(id);
                                      if (id == DISPID_MOUSEDOWN && !args.empty())
                                          mouseButtons.push_back(args[0].iVal);
                                      if (onEvent)
                                          onEvent(id);
                                  });
        if (m_ok)
            m_ok = SUCCEEDED(
                m_host.Advise(DIID_DJovMediaPlayerXEvents, static_cast<IDispatch *>(m_sink), &m_cookie));
        m_ok = m_ok && WaitForVideo();
    }
    ~Hosted() override
    {
        if (m_cookie)
            m_host.Unadvise(DIID_DJovMediaPlayerXEvents, m_cookie);
        m_sink->Release();
    }
    HWND Toolbar() const { return control->ToolbarWindow(); }
    int Count(DISPID id) const
    {
        int n = 0;
        for (DISPID e : events)
            n += e == id;
        return n;
    }
    LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(Window(), msg, wp, lp); }
    void Command(UINT command) { Send(WM_COMMAND, MAKEWPARAM(command, 0), 0); }

    std::vector<DISPID> events;
    std::vector<short> mouseButtons;
    std::function<void(DISPID)> onEvent;

private:
    // Events are counted from the first draw on, so the wait for the video
    // window comes after the sink is advised.
    static controltest::Placement Place(int x, int y)
    {
        controltest::Placement p;
        p.title = "window";
        p.x = x;
        p.y = y;
        p.waitForVideo = false;
        return p;
    }

    CAxEventSink *m_sink = nullptr;
    DWORD m_cookie = 0;
};

void DeletePreferences() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer"); }

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (getenv(kChildVariable))
            GTEST_SKIP() << "receiver child";
        DeletePreferences();
        SetErrorMessageSink(CountWarning);
        CJovMediaPlayerXCtrl::SetPopupTracker(RecordMenu);
        g_tracked.clear();
        host = std::make_unique<Hosted>();
        ASSERT_TRUE(host->Ok());
    }
    void TearDown() override
    {
        host.reset();
        CJovMediaPlayerXCtrl::SetPopupTracker(nullptr);
        SetErrorMessageSink(nullptr);
    }
    Ole ole;
    std::unique_ptr<Hosted> host;
};

// ---- the popup menu and key tables, without a window

std::string ItemText(HMENU menu, int position)
{
    char text[128] = "";
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
}

// The state of the first item with this command, searching submenus.
bool FindItem(HMENU menu, UINT command, UINT *state)
{
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            if (FindItem(sub, command, state))
                return true;
        } else if (GetMenuItemID(menu, i) == command) {
            *state = GetMenuState(menu, i, MF_BYPOSITION);
            return true;
        }
    }
    return false;
}

bool Checked(HMENU menu, UINT command)
{
    UINT s = 0;
    return FindItem(menu, command, &s) && (s & MF_CHECKED);
}

bool Grayed(HMENU menu, UINT command)
{
    UINT s = 0;
    return FindItem(menu, command, &s) && (s & (MF_GRAYED | MF_DISABLED));
}

TEST(PopupMenu, HoldsTheItemsInTheirOrderWithTheirTexts)
{
    HMENU menu = BuildControlPopupMenu(PopupMenuState(), true);
    ASSERT_NE(nullptr, menu);
    const char *top[] = {"Enable 3D",       "Flip Left-Right",
                         "Fullscreen",      "",
                         "Renderers",       "Size",
                         "Drawing Library", "Use Entire Desktop for Fullscreen",
                         "Test Pattern"};
    ASSERT_EQ(9, GetMenuItemCount(menu));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(top[i], ItemText(menu, i)) << i;
    EXPECT_EQ(kCmdEnable3D, GetMenuItemID(menu, 0));
    EXPECT_EQ(kCmdFlip, GetMenuItemID(menu, 1));
    EXPECT_EQ(kCmdFullscreen, GetMenuItemID(menu, 2));
    EXPECT_TRUE(GetMenuState(menu, 3, MF_BYPOSITION) & MF_SEPARATOR);
    HMENU renderers = GetSubMenu(menu, 4);
    ASSERT_EQ(10, GetMenuItemCount(renderers));
    EXPECT_EQ("Monoscopic (2D)", ItemText(renderers, 0));
    EXPECT_EQ("Anaglyph", ItemText(renderers, 5));
    EXPECT_EQ("Specialized Equipment", ItemText(renderers, 9));
    EXPECT_EQ(6, GetMenuItemCount(GetSubMenu(renderers, 5)));
    HMENU sizes = GetSubMenu(menu, 5);
    ASSERT_EQ(7, GetMenuItemCount(sizes));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(kSizeCommands[i].command, GetMenuItemID(sizes, i));
    HMENU gdiPlus = GetSubMenu(GetSubMenu(menu, 6), 3);
    EXPECT_EQ("Good - Windows Quality (GDI+)", ItemText(GetSubMenu(menu, 6), 3));
    EXPECT_EQ(10, GetMenuItemCount(gdiPlus));
    EXPECT_EQ("Nearest Neighbor", ItemText(gdiPlus, 3));
    DestroyMenu(menu);
}

TEST(PopupMenu, ChecksAndEnablesItemsFromTheState)
{
    // Every output mode checks its own item (both one-eye modes the mono item).
    for (const OutputModeCommand &c : kOutputModeCommands) {
        PopupMenuState s;
        s.renderer = c.renderer;
        HMENU menu = BuildControlPopupMenu(s, true);
        EXPECT_TRUE(Checked(menu, c.command)) << c.renderer;
        DestroyMenu(menu);
    }
    PopupMenuState mono;
    mono.renderer = 3;
    HMENU menu = BuildControlPopupMenu(mono, true);
    EXPECT_TRUE(Checked(menu, 231));
    // Without stereo pixel formats the quad-buffered item is grayed; nine-view always is.
    EXPECT_TRUE(Grayed(menu, kCmdQuadBuffered));
    EXPECT_TRUE(Grayed(menu, kCmdNineView));
    EXPECT_TRUE(Grayed(menu, kCmdGdiPlusOrdered));
    EXPECT_TRUE(Grayed(menu, kCmdTestPattern));
    EXPECT_TRUE(Grayed(menu, kCmdFullscreen));
    EXPECT_FALSE(Grayed(menu, 226));
    EXPECT_TRUE(Checked(menu, kCmdEnable3D));
    DestroyMenu(menu);

    PopupMenuState s;
    s.stereoAvailable = true;
    s.allow3D = 0;
    s.size = 150.0;
    s.flipped = 1;
    s.multiplexerHeld = true;
    s.renderTestPattern = 1;
    s.fullscreenEnabled = true;
    s.useEntireDesktop = 1;
    menu = BuildControlPopupMenu(s, true);
    EXPECT_FALSE(Grayed(menu, kCmdQuadBuffered));
    EXPECT_FALSE(Checked(menu, kCmdEnable3D));
    EXPECT_TRUE(Checked(menu, 32804));
    EXPECT_FALSE(Checked(menu, 32785));
    EXPECT_TRUE(Checked(menu, kCmdFlip));
    EXPECT_TRUE(Checked(menu, kCmdTestPattern));
    EXPECT_FALSE(Grayed(menu, kCmdTestPattern));
    EXPECT_FALSE(Grayed(menu, kCmdFullscreen));
    EXPECT_TRUE(Checked(menu, kCmdUseEntireDesktop));
    DestroyMenu(menu);

    // Drawing libraries: a GDI+ item only with its quality.
    for (const DrawLibraryCommand &c : kDrawLibraryCommands) {
        PopupMenuState d;
        d.drawLibrary = c.library;
        d.drawLibraryQuality = c.quality < 0 ? 0 : c.quality;
        menu = BuildControlPopupMenu(d, true);
        for (const DrawLibraryCommand &other : kDrawLibraryCommands) {
            const bool expected =
                other.library == c.library && (other.quality < 0 || other.quality == d.drawLibraryQuality);
            EXPECT_EQ(expected, Checked(menu, other.command)) << c.command << " " << other.command;
        }
        DestroyMenu(menu);
    }
}

TEST(PopupMenu, WithoutTheFullFlagOnlyTheOutputModesAreBuilt)
{
    HMENU menu = BuildControlPopupMenu(PopupMenuState(), false);
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(10, GetMenuItemCount(menu));
    EXPECT_EQ("Monoscopic (2D)", ItemText(menu, 0));
    UINT state = 0;
    EXPECT_FALSE(FindItem(menu, kCmdFlip, &state));
    EXPECT_FALSE(FindItem(menu, 32785, &state));
    EXPECT_TRUE(FindItem(menu, 32836, &state));
    DestroyMenu(menu);
}

TEST(Keys, LettersAreTheirUpperCaseCodesOnly)
{
    EXPECT_EQ(KeyAction::Flip, KeyActionOf('S'));
    EXPECT_EQ(KeyAction::Mono, KeyActionOf('2'));
    EXPECT_EQ(KeyAction::Stereo, KeyActionOf('3'));
    EXPECT_EQ(KeyAction::Toggle3D, KeyActionOf(VK_SPACE));
    EXPECT_EQ(KeyAction::KeepFullscreen, KeyActionOf('P'));
    EXPECT_EQ(KeyAction::KeepFullscreen, KeyActionOf('F'));
    // 's', 'p' and 'f' are the codes of F4, F1 and numpad 6.
    for (WPARAM other : {WPARAM(VK_F4), WPARAM(VK_F1), WPARAM(VK_NUMPAD6)})
        EXPECT_EQ(KeyAction::None, KeyActionOf(other)) << other;
}

// ---- the control's window

TEST_F(Window, TheToolbarHoldsItsButtonsInOrderAndFollowsTheControlsState)
{
    HWND tb = host->Toolbar();
    ASSERT_NE(nullptr, tb);
    EXPECT_EQ(static_cast<LONG_PTR>(kToolbarId), GetWindowLongPtrA(tb, GWLP_ID));
    const int n = static_cast<int>(SendMessageA(tb, TB_BUTTONCOUNT, 0, 0));
    ASSERT_EQ(13, n);
    for (int i = 0; i < n; ++i) {
        TBBUTTON b = {};
        SendMessageA(tb, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&b));
        EXPECT_EQ(static_cast<int>(kToolbarButtons[i].command), b.idCommand) << i;
        const ToolbarStyle style = kToolbarButtons[i].style;
        EXPECT_EQ(style == ToolbarStyle::Separator, (b.fsStyle & BTNS_SEP) != 0) << i;
        EXPECT_EQ(style == ToolbarStyle::DropDown, (b.fsStyle & BTNS_DROPDOWN) != 0) << i;
        EXPECT_EQ(style == ToolbarStyle::Check, (b.fsStyle & BTNS_CHECK) != 0) << i;
    }
    // Nothing open: the transport buttons are off, viewing options and flip on.
    for (UINT c : {kCmdRewind, kCmdPlay, kCmdStop, kCmdPause, kCmdFastForward, kCmdFullscreen})
        EXPECT_FALSE(SendMessageA(tb, TB_ISBUTTONENABLED, c, 0)) << c;
    EXPECT_TRUE(SendMessageA(tb, TB_ISBUTTONENABLED, kCmdViewingOptions, 0));
    EXPECT_TRUE(SendMessageA(tb, TB_ISBUTTONENABLED, kCmdFlip, 0));

    // The viewing-options picture shows the output mode; a mode without a
    // picture of its own keeps the last one.
    auto image = [&] { return static_cast<int>(SendMessageA(tb, TB_GETBITMAP, kCmdViewingOptions, 0)); };
    host->Put(kRenderer, AxArgI4(11));
    EXPECT_EQ(20, image());
    host->Put(kRenderer, AxArgI4(0));
    EXPECT_EQ(14, image());
    host->Put(kRenderer, AxArgI4(26));
    EXPECT_EQ(14, image());
    // The flip button is checked with the eye order.
    host->Put(kFlipped, AxArgI2(1));
    EXPECT_TRUE(SendMessageA(tb, TB_ISBUTTONCHECKED, kCmdFlip, 0));
    host->Put(kFlipped, AxArgI2(0));
    EXPECT_FALSE(SendMessageA(tb, TB_ISBUTTONCHECKED, kCmdFlip, 0));
    // Every refresh tells the host to update its menus.
    EXPECT_GT(host->Count(kEventUpdateMenu), 0);
}

TEST_F(Window, CommandsSetTheViewProperties)
{
    for (const OutputModeCommand &c : kOutputModeCommands) {
        host->Command(c.command);
        EXPECT_EQ(c.renderer, host->GetI4(kRenderer)) << c.command;
    }
    for (const SizeCommand &c : kSizeCommands) {
        host->Command(c.command);
        EXPECT_EQ(c.size, host->control->StoredSize()) << c.command;
    }
    for (const DrawLibraryCommand &c : kDrawLibraryCommands) {
        host->Put(kDrawLibraryQuality, AxArgI4(7));
        host->Command(c.command);
        EXPECT_EQ(c.library, host->GetI4(kDrawLibrary)) << c.command;
        EXPECT_EQ(c.quality < 0 ? 7 : c.quality, host->GetI4(kDrawLibraryQuality)) << c.command;
    }
    host->Put(kAllow3D, AxArgI2(1));
    host->Command(kCmdEnable3D);
    EXPECT_EQ(0, host->GetI2(kAllow3D));
    host->Command(kCmdEnable3D);
    EXPECT_EQ(1, host->GetI2(kAllow3D));
    const short desktop = host->GetI2(kUseEntireDesktop);
    host->Command(kCmdUseEntireDesktop);
    EXPECT_EQ(desktop < 1 ? 1 : 0, host->GetI2(kUseEntireDesktop));
    host->Command(kCmdFullscreen);
    EXPECT_EQ(1, host->GetI2(kFullscreen));
    host->Command(kCmdFullscreen);
    EXPECT_EQ(0, host->GetI2(kFullscreen));
    // Fast forward on the toolbar does nothing, whatever the state.
    const long renderer = host->GetI4(kRenderer);
    host->Command(kCmdFastForward);
    EXPECT_EQ(4, host->Call(kGetState));
    EXPECT_EQ(renderer, host->GetI4(kRenderer));
}

TEST_F(Window, TheFlipCommandShowsTheOtherEyeInTheOneEyeModes)
{
    host->Put(kSplitter, AxArgI4(0));
    host->Put(kRenderer, AxArgI4(3));
    host->Command(kCmdFlip);
    EXPECT_EQ(2, host->GetI4(kRenderer));
    host->Command(kCmdFlip);
    EXPECT_EQ(3, host->GetI4(kRenderer));
    host->Put(kRenderer, AxArgI4(0));
    const short flipped = host->GetI2(kFlipped);
    host->Command(kCmdFlip);
    EXPECT_EQ(flipped ? 0 : 1, host->GetI2(kFlipped));
}

TEST_F(Window, KeysFlipAndSwitch3DAndOnlyUpperCaseLettersCount)
{
    host->Put(kRenderer, AxArgI4(0));
    host->Put(kFlipped, AxArgI2(0));
    host->Send(WM_KEYUP, VK_F4);  // 's' as a lower-case code
    EXPECT_EQ(0, host->GetI2(kFlipped));
    host->Send(WM_KEYUP, 'S');
    EXPECT_EQ(1, host->GetI2(kFlipped));
    host->Send(WM_KEYUP, '2');
    EXPECT_EQ(0, host->GetI2(kAllow3D));
    EXPECT_EQ(0, host->GetI4(kRenderer));  // 2-D shown, output mode kept
    host->Send(WM_KEYUP, '3');
    EXPECT_EQ(1, host->GetI2(kAllow3D));
    host->Send(WM_KEYUP, VK_SPACE);
    EXPECT_EQ(0, host->GetI2(kAllow3D));
    host->Send(WM_KEYUP, VK_SPACE);
    EXPECT_EQ(1, host->GetI2(kAllow3D));

    // In full screen P and F keep it; any other key leaves it, F1 and F4 included.
    host->Put(kFullscreen, AxArgI2(1));
    for (WPARAM keep : {WPARAM('P'), WPARAM('F'), WPARAM('S')}) {
        host->Send(WM_KEYUP, keep);
        EXPECT_EQ(1, host->GetI2(kFullscreen)) << keep;
    }
    for (WPARAM leave : {WPARAM(VK_F1), WPARAM(VK_F4), WPARAM(VK_NUMPAD6), WPARAM(VK_ESCAPE)}) {
        host->Put(kFullscreen, AxArgI2(1));
        host->Send(WM_KEYUP, leave);
        EXPECT_EQ(0, host->GetI2(kFullscreen)) << leave;
    }
}

TEST_F(Window, MouseButtonsAndLosingActivationLeaveFullScreen)
{
    for (UINT msg : {UINT(WM_LBUTTONDOWN), UINT(WM_MBUTTONDOWN), UINT(WM_RBUTTONDOWN)}) {
        host->Put(kFullscreen, AxArgI2(1));
        host->events.clear();
        host->Send(msg, 0, MAKELPARAM(10, 10));
        EXPECT_EQ(0, host->GetI2(kFullscreen)) << msg;
        EXPECT_EQ(0, host->Count(DISPID_MOUSEDOWN)) << msg;
    }
    EXPECT_TRUE(g_tracked.empty());
    host->Put(kFullscreen, AxArgI2(1));
    host->Send(WM_ACTIVATEAPP, TRUE);
    EXPECT_EQ(1, host->GetI2(kFullscreen));
    host->Send(WM_ACTIVATEAPP, FALSE);
    EXPECT_EQ(0, host->GetI2(kFullscreen));
    // Outside full screen a left click is the host's.
    host->events.clear();
    host->Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(1, host->Count(DISPID_MOUSEDOWN));
}

TEST_F(Window, RightClickShowsTheMenuOnlyWhenAllowedAndOtherwiseClicks)
{
    host->Put(kAllowPopup, AxArgI2(0));
    host->events.clear();
    host->Send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    EXPECT_TRUE(g_tracked.empty());
    EXPECT_EQ(1, host->Count(DISPID_CLICK));
    ASSERT_EQ(1u, host->mouseButtons.size());
    EXPECT_EQ(2, host->mouseButtons[0]);

    host->Put(kAllowPopup, AxArgI2(1));
    host->events.clear();
    host->Send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    ASSERT_EQ(1u, g_tracked.size());
    EXPECT_EQ(9, g_tracked[0].count);
    EXPECT_EQ(0, host->Count(DISPID_CLICK));

    // The toolbar's drop-down shows the output modes only.
    NMTOOLBARA nm = {};
    nm.hdr.hwndFrom = host->Toolbar();
    nm.hdr.idFrom = kToolbarId;
    nm.hdr.code = TBN_DROPDOWN;
    nm.iItem = kCmdViewingOptions;
    EXPECT_EQ(TBDDRET_DEFAULT, host->Send(WM_NOTIFY, kToolbarId, reinterpret_cast<LPARAM>(&nm)));
    ASSERT_EQ(2u, g_tracked.size());
    EXPECT_EQ(10, g_tracked[1].count);
    EXPECT_EQ(231u, g_tracked[1].commands[0]);
}

TEST_F(Window, TheStereoProbeAnswersWithoutBlocking)
{
    // This display grants no quad-buffered stereo: the item is grayed and
    // nothing waited on a message box.
    EXPECT_EQ(0, host->Call(35));
    HMENU menu = host->control->BuildPopupMenu(true);
    EXPECT_TRUE(Grayed(menu, kCmdQuadBuffered));
    DestroyMenu(menu);
}

// ---- the toolbar beside a playing clip, read back from the screen

DWORD RedCyan(DWORD left, DWORD right) { return (left & 0xFF0000) | (right & 0x00FFFF); }
int Channel(DWORD c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
bool Near(DWORD a, DWORD b, int tolerance = 40)
{
    for (int s : {0, 8, 16})
        if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance)
            return false;
    return true;
}

// The red-cyan picture of the clip's two eyes, in either order. The right
// eye first is a dark picture (0x102010), as near black as the default
// tolerance allows: black itself is no picture of them.
bool IsRedCyanOfTheEyes(DWORD c)
{
    return !controltest::IsBlack(c) &&
           (Near(c, RedCyan(media::kLeft, media::kRight)) || Near(c, RedCyan(media::kRight, media::kLeft)));
}

// The middle of a window's picture as the screen shows it, as 0x00RRGGBB.
bool ReadMiddle(HWND window, DWORD *middle)
{
    std::vector<DWORD> pixels;
    int width = 0, height = 0;
    if (!jovplay::CaptureClient(window, &pixels, &width, &height) || width < 1 || height < 1)
        return false;
    *middle = pixels[static_cast<size_t>(height / 2) * width + width / 2];
    return true;
}

// A part of the screen, as 0x00RRGGBB pixels (row 0 at the top).
std::vector<DWORD> CaptureScreen(const RECT &r)
{
    std::vector<DWORD> pixels;
    if (r.right <= r.left || r.bottom <= r.top || !jovtools::ReadScreen(r, &pixels))
        pixels.clear();
    return pixels;
}

TEST_F(Window, TheToolbarAndThePlayingVideoBothShow)
{
    host->Put(kSplitter, AxArgI4(0));
    ASSERT_EQ(S_OK, host->Call(kOpenFile, {AxArgStr(media::PathOf("sbs.avi").c_str())}));
    host->Put(kRenderer, AxArgI4(11));  // the red-cyan picture on the viewing-options button
    ASSERT_EQ(2, host->Call(kGetState));
    HWND tb = host->Toolbar();
    HWND video =
        static_cast<CJovStereoRenderer *>(host->control->StereoRenderer())->GetVideo()->GetWindowHWND();
    RECT bar = {0, 0, 0, 0}, shown = {0, 0, 0, 0}, client = {0, 0, 0, 0};
    GetWindowRect(tb, &bar);
    GetWindowRect(video, &shown);
    GetClientRect(host->Window(), &client);
    MapWindowPoints(host->Window(), nullptr, reinterpret_cast<POINT *>(&client), 2);
    ASSERT_GT(bar.bottom - bar.top, 0);
    // The toolbar's strip along the bottom edge, the video above it, apart.
    EXPECT_EQ(client.bottom, bar.bottom);
    EXPECT_EQ(bar.top, shown.bottom);
    EXPECT_EQ(client.top, shown.top);
    EXPECT_TRUE(IsWindowVisible(tb));
    EXPECT_TRUE(IsWindowVisible(video));

    // The strip as the screen shows it: the toolbar's face with its pictures,
    // not the video. (The video window itself is read in full screen below:
    // this run time draws a Direct3D child window off the screen.)
    const DWORD face = GetSysColor(COLOR_BTNFACE);
    const DWORD faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    std::vector<DWORD> strip;
    bool toolbarShown = PumpUntil([&] {
        strip = CaptureScreen(bar);
        int faces = 0, video = 0;
        for (DWORD p : strip) {
            faces += Near(p, faceRgb, 8);
            video += Near(p, media::kLeft, 30);
        }
        return faces > static_cast<int>(strip.size()) / 2 && video == 0;
    });
    EXPECT_TRUE(toolbarShown);
    // The play button's picture (green) where the play button is.
    RECT options = {0, 0, 0, 0};
    SendMessageA(tb, TB_GETRECT, kCmdViewingOptions, reinterpret_cast<LPARAM>(&options));
    MapWindowPoints(tb, nullptr, reinterpret_cast<POINT *>(&options), 2);
    int red = 0, cyan = 0;
    EXPECT_TRUE(PumpUntil([&] {
        red = cyan = 0;
        for (DWORD p : CaptureScreen(options)) {
            red += p == 0xFF0000;
            cyan += p == 0x00FFFF;
        }
        return red > 0 && cyan > 0;
    })) << red
        << " " << cyan;

    // The clip plays: its two eyes make the red-cyan picture.
    host->Put(kFullscreen, AxArgI2(1));
    DWORD middle = 0;
    EXPECT_TRUE(PictureShows(
        static_cast<CJovStereoRenderer *>(host->control->StereoRenderer()),
        [video](DWORD *c) { return ReadMiddle(video, c); },
        IsRedCyanOfTheEyes, &middle))
        << std::hex << middle;
    host->Put(kFullscreen, AxArgI2(0));
    EXPECT_EQ(S_OK, host->Call(kClose));
}

// Leaving full screen hands the control's whole view (corrections, colours,
// zoom, library) to the renderer again. A draw holds the drawing lock for as
// long as the device takes and the Direct3D outputs redraw back to back, so
// on a loaded machine each setting that waited for that lock cost the user's
// Esc seconds: with a draw holding it throughout, the property call and a
// correction set meanwhile come back, and the leave itself ends once the
// draw lets go.
TEST_F(Window, LeavingFullScreenSetsTheViewWithoutWaitingForADraw)
{
    ASSERT_EQ(S_OK, host->Call(kOpenFile, {AxArgStr(media::PathOf("sbs.avi").c_str())}));
    host->Put(kRenderer, AxArgI4(11));
    ASSERT_EQ(2, host->Call(kGetState));
    auto *renderer = static_cast<CJovStereoRenderer *>(host->control->StereoRenderer());
    ASSERT_NE(nullptr, renderer);
    HWND video = renderer->GetVideo()->GetWindowHWND();
    host->Put(kFullscreen, AxArgI2(1));
    DWORD middle = 0;
    ASSERT_TRUE(PictureShows(renderer, [video](DWORD *c) { return ReadMiddle(video, c); }, IsRedCyanOfTheEyes,
                             &middle))
        << std::hex << middle;

    struct Draw {
        CCritSec *lock = nullptr;
        HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        bool heldToTheEnd = false;  // nobody let the lock go before the limit
        static DWORD WINAPI Run(void *p)
        {
            auto *d = static_cast<Draw *>(p);
            d->lock->Lock();
            SetEvent(d->held);
            d->heldToTheEnd = WaitForSingleObject(d->release, 8000) != WAIT_OBJECT_0;
            d->lock->Unlock();
            return 0;
        }
        ~Draw()
        {
            CloseHandle(held);
            CloseHandle(release);
        }
    } draw;
    draw.lock = renderer->GetDrawImage()->GetLock();
    HANDLE thread = CreateThread(nullptr, 0, &Draw::Run, &draw, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(draw.held, 10000));
    host->Put(kFullscreen, AxArgI2(0));
    host->Put(kCrossCorrection, AxArgR8(6.0));
    SetEvent(draw.release);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    EXPECT_FALSE(draw.heldToTheEnd) << "leaving full screen waited for the draw's lock";
    EXPECT_EQ(0, host->GetI2(kFullscreen));
    // The window goes back into the control once the leave has run.
    EXPECT_TRUE(PumpUntil([&] { return GetAncestor(video, GA_PARENT) != GetDesktopWindow(); }));
    double cross = 0;
    EXPECT_EQ(S_OK, renderer->GetHorizontalCorrection(&cross));
    EXPECT_EQ(6.0, cross);
    EXPECT_EQ(S_OK, host->Call(kClose));
}

// ---- the property page

class PageSite : public CAxObjectRoot, public IPropertyPageSite {
public:
    static const AxInterfaceEntry *Interfaces(size_t &count)
    {
        static const AxInterfaceEntry table[] = {AxEntry<PageSite, IPropertyPageSite>()};
        count = 1;
        return table;
    }
    AX_IMPLEMENT_IUNKNOWN(PageSite)
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        dirty = (flags & PROPPAGESTATUS_DIRTY) != 0;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID *id) override
    {
        *id = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown **u) override
    {
        *u = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG *) override { return S_FALSE; }
    bool dirty = false;
};

struct OpenPage {
    OpenPage(Hosted &h, HWND parent)
    {
        page = new CJovMediaPlayerXPropPage();
        site = new PageSite();
        page->SetPageSite(site);
        IUnknown *object = static_cast<IDispatch *>(h.control);
        page->SetObjects(1, &object);
        RECT rc = {0, 0, 300, 100};
        ok = SUCCEEDED(page->Activate(parent, &rc, FALSE));
        dialog = ok ? GetWindow(parent, GW_CHILD) : nullptr;
        while (dialog && !GetDlgItem(dialog, IDC_PPG_RENDERER))
            dialog = GetWindow(dialog, GW_HWNDNEXT);
    }
    ~OpenPage()
    {
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page->Release();
        site->Release();
    }
    HWND List() const { return GetDlgItem(dialog, IDC_PPG_RENDERER); }
    HWND Check() const { return GetDlgItem(dialog, IDC_PPG_FLIPPED); }
    long Selection() const { return static_cast<long>(SendMessageA(List(), CB_GETCURSEL, 0, 0)); }
    void Select(int index)
    {
        SendMessageA(List(), CB_SETCURSEL, index, 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_PPG_RENDERER, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(List()));
    }
    void Click()
    {
        const bool on = IsDlgButtonChecked(dialog, IDC_PPG_FLIPPED) == BST_CHECKED;
        CheckDlgButton(dialog, IDC_PPG_FLIPPED, on ? BST_UNCHECKED : BST_CHECKED);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_PPG_FLIPPED, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Check()));
    }
    CJovMediaPlayerXPropPage *page = nullptr;
    PageSite *site = nullptr;
    HWND dialog = nullptr;
    bool ok = false;
};

TEST_F(Window, ThePropertyPageEditsTheOutputModeAndTheEyeOrderOnApplyOnly)
{
    HWND parent = CreateWindowExA(0, "STATIC", "frame", WS_POPUP | WS_VISIBLE, 400, 560, 320, 120, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    host->Put(kRenderer, AxArgI4(2));
    {
        OpenPage p(*host, parent);
        ASSERT_TRUE(p.ok);
        ASSERT_NE(nullptr, p.dialog);
        EXPECT_EQ(3, SendMessageA(p.List(), CB_GETCOUNT, 0, 0));
        char text[80] = "";
        SendMessageA(p.List(), CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ("Mono", text);
        // "Mono" selected and the eye order is not offered.
        EXPECT_EQ(2, p.Selection());
        EXPECT_FALSE(IsWindowEnabled(p.Check()));
        p.Select(0);
        EXPECT_TRUE(IsWindowEnabled(p.Check()));
        EXPECT_TRUE(p.site->dirty);
        p.Click();
        // Nothing reaches the control before Apply; leaving the page without it is Cancel.
        EXPECT_EQ(2, host->GetI4(kRenderer));
    }
    EXPECT_EQ(2, host->GetI4(kRenderer));
    {
        OpenPage p(*host, parent);
        ASSERT_TRUE(p.ok);
        p.Select(1);
        p.Click();
        const short flipped = IsDlgButtonChecked(p.dialog, IDC_PPG_FLIPPED) == BST_CHECKED ? 1 : 0;
        EXPECT_EQ(S_OK, p.page->IsPageDirty());
        EXPECT_EQ(S_OK, p.page->Apply());
        EXPECT_EQ(1, host->GetI4(kRenderer));
        EXPECT_EQ(flipped, host->GetI2(kFlipped));
        EXPECT_EQ(S_FALSE, p.page->IsPageDirty());
    }
    DestroyWindow(parent);
}

TEST_F(Window, ThePropertyPageKeepsAnOutputModeOutsideItsList)
{
    HWND parent = CreateWindowExA(0, "STATIC", "frame", WS_POPUP | WS_VISIBLE, 400, 560, 320, 120, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    host->Put(kRenderer, AxArgI4(11));
    {
        OpenPage p(*host, parent);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(-1, p.Selection());
        p.Click();
        EXPECT_EQ(S_OK, p.page->Apply());
        // The eye order was applied; the output mode was not replaced by "no selection".
        EXPECT_EQ(11, host->GetI4(kRenderer));
    }
    DestroyWindow(parent);
}

// ---- the receiver window

TEST_F(Window, TheReceiverIsAHiddenTopLevelWindowAndIgnoresItsOwnBroadcast)
{
    HWND receiver = host->control->ReceiverWindow();
    ASSERT_NE(nullptr, receiver);
    EXPECT_EQ(nullptr, GetParent(receiver));
    EXPECT_FALSE(IsWindowVisible(receiver));
    EXPECT_STREQ("QuendaraInc.aJOVMEDIAPLAYERX.JovMediaPlayerXCtrl.1PreferencesUpate",
                 CMessageReceiverWnd::PreferencesMessageName());
    const UINT prefs = RegisterWindowMessageA(CMessageReceiverWnd::PreferencesMessageName());
    host->Put(kRenderer, AxArgI4(13));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer", 0, KEY_WRITE, &key));
    const DWORD other = 14;
    RegSetValueExA(key, "Renderer", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&other), sizeof other);
    RegCloseKey(key);
    // Its own broadcast changes nothing; another sender's makes it reload.
    SendMessageA(receiver, prefs, reinterpret_cast<WPARAM>(receiver), 0);
    EXPECT_EQ(13, host->GetI4(kRenderer));
    SendMessageA(receiver, prefs, 0x1234, 0);
    EXPECT_EQ(14, host->GetI4(kRenderer));
}

// What another control reads when this one says it saved the preferences:
// a hidden top-level window of this thread hears each broadcast before the
// broadcast returns, and notes the output mode and eye order stored then.
struct PreferencesListener {
    static std::vector<std::pair<long, long>> heard;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        static const UINT prefs = RegisterWindowMessageA(CMessageReceiverWnd::PreferencesMessageName());
        if (msg != prefs)
            return DefWindowProcA(hwnd, msg, wp, lp);
        HKEY key = nullptr;
        DWORD renderer = 0xFFFFFFFF, leftFirst = 0xFFFFFFFF, size = sizeof(DWORD);
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer", 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegQueryValueExA(key, "Renderer", nullptr, nullptr, reinterpret_cast<BYTE *>(&renderer), &size);
            size = sizeof(DWORD);
            RegQueryValueExA(key, "LeftFirst", nullptr, nullptr, reinterpret_cast<BYTE *>(&leftFirst), &size);
            RegCloseKey(key);
        }
        heard.emplace_back(static_cast<long>(renderer), static_cast<long>(leftFirst));
        return 1;
    }
    PreferencesListener()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "JovPreferencesListener";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
        heard.clear();
    }
    ~PreferencesListener() { DestroyWindow(hwnd); }
    HWND hwnd = nullptr;
};
std::vector<std::pair<long, long>> PreferencesListener::heard;

// Opening a movie rebuilds the output for the movie's layout and changes no
// preference: another control, which reloads them on every broadcast and
// keeps what it read, never reads an output mode or eye order that was not
// chosen (it kept one for its next movie, whose picture was then one eye).
TEST_F(Window, OpeningAMovieNeverAnnouncesAnOutputModeThatWasNotChosen)
{
    PreferencesListener listener;
    ASSERT_NE(nullptr, listener.hwnd);
    for (const short flipped : {0, 1}) {
        SCOPED_TRACE(flipped ? "eyes swapped" : "eyes in order");
        host->Put(kRenderer, AxArgI4(11));
        host->Put(kFlipped, AxArgI2(flipped));
        PreferencesListener::heard.clear();
        ASSERT_EQ(S_OK, host->Call(kOpenFile, {AxArgStr(media::PathOf("sbs.avi").c_str())}));
        EXPECT_EQ(2, host->Call(kGetState));
        jovplay::Pump(50);
        for (const auto &h : PreferencesListener::heard) {
            EXPECT_EQ(11, h.first) << "a broadcast announced output mode " << h.first;
            EXPECT_EQ(flipped ? 0 : 1, h.second) << "a broadcast announced eye order " << h.second;
        }
        EXPECT_EQ(11, host->GetI4(kRenderer));
        EXPECT_EQ(flipped, host->GetI2(kFlipped));
        host->Call(kClose);
    }
    // A choice is announced, and heard here.
    PreferencesListener::heard.clear();
    host->Put(kRenderer, AxArgI4(13));
    ASSERT_EQ(1u, PreferencesListener::heard.size());
    EXPECT_EQ(13, PreferencesListener::heard[0].first);
}

TEST_F(Window, TheSharingEventIsFiredFromTheQueueSoAHandlerMayClose)
{
    ASSERT_EQ(S_OK, host->Call(kOpenFile, {AxArgStr(media::PathOf("sbs.avi").c_str())}));
    ASSERT_EQ(2, host->Call(kGetState));
    long closed = -1;
    host->onEvent = [&](DISPID id) {
        if (id == kEventSharingChange)
            closed = host->Call(kClose);
    };
    const UINT sharing = RegisterWindowMessageA(CMessageReceiverWnd::CameraSharingMessageName());
    // To a window of this thread the broadcast runs the handler before it
    // returns: the event must not fire inside it.
    SendNotifyMessageA(host->control->ReceiverWindow(), sharing, 3, 0);
    EXPECT_EQ(0, host->Count(kEventSharingChange));
    EXPECT_TRUE(PumpUntil([&] { return host->Count(kEventSharingChange) == 1; }));
    EXPECT_EQ(S_OK, closed);
    EXPECT_EQ(4, host->Call(kGetState));
    jovplay::Pump(50);
    EXPECT_EQ(1, host->Count(kEventSharingChange));
}

// Two processes: this one and a child that hosts its own control.
std::string SelfPath()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

constexpr char kReadyEvent[] = "JovReceiverChildReady";

TEST(Receiver, TwoProcessesExchangeThePreferencesAndSharingBroadcasts)
{
    if (getenv(kChildVariable))
        GTEST_SKIP() << "runs in the parent";
    Ole ole;
    DeletePreferences();
    SetErrorMessageSink(CountWarning);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kReadyEvent);
    ASSERT_NE(nullptr, ready);
    Hosted mine(40, 560);
    ASSERT_TRUE(mine.Ok());
    mine.Put(kRenderer, AxArgI4(0));

    SetEnvironmentVariableA(kChildVariable, "13");
    std::atomic<DWORD> code{kChildNotStarted};
    std::atomic<bool> ended{false};
    std::thread child([&] {
        code = RunChildProcess("\"" + SelfPath() + "\" --gtest_filter=ReceiverChild.*", 60000);
        ended = true;
    });
    // Wait for the child's control, then change the preferences here.
    const bool started =
        PumpUntil([&] { return WaitForSingleObject(ready, 0) == WAIT_OBJECT_0 || ended; }, 30000);
    EXPECT_TRUE(started && !ended);
    mine.Put(kRenderer, AxArgI4(13));
    const UINT sharing = RegisterWindowMessageA(CMessageReceiverWnd::CameraSharingMessageName());
    SendNotifyMessageA(HWND_BROADCAST, sharing, 5, 0);
    PumpUntil([&] { return ended.load(); }, 60000);
    child.join();
    SetEnvironmentVariableA(kChildVariable, nullptr);
    EXPECT_EQ(0u, code.load()) << "child exit code";
    // This instance fired the sharing event once too.
    PumpUntil([&] { return mine.Count(kEventSharingChange) == 1; });
    EXPECT_EQ(1, mine.Count(kEventSharingChange));
    CloseHandle(ready);
    SetErrorMessageSink(nullptr);
}

// The child: its control must reload the renderer the parent saved and fire
// one sharing event. Exit code 0 when both happened.
TEST(ReceiverChild, ReloadsAndFiresOnce)
{
    const char *expected = getenv(kChildVariable);
    if (!expected)
        GTEST_SKIP() << "runs as a child";
    Ole ole;
    SetErrorMessageSink(CountWarning);
    Hosted h(400, 560);
    ASSERT_TRUE(h.Ok());
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, kReadyEvent);
    ASSERT_NE(nullptr, ready);
    SetEvent(ready);
    CloseHandle(ready);
    const long renderer = atol(expected);
    const bool both =
        PumpUntil([&] { return h.GetI4(kRenderer) == renderer && h.Count(kEventSharingChange) >= 1; }, 30000);
    jovplay::Pump(100);
    EXPECT_TRUE(both);
    EXPECT_EQ(renderer, h.GetI4(kRenderer));
    EXPECT_EQ(1, h.Count(kEventSharingChange));
    SetErrorMessageSink(nullptr);
}

// ---- still pictures

constexpr DISPID kOpenJPS = 74;

std::string FileText(const std::string &name)
{
    const std::vector<BYTE> d = media::ReadAll(name);
    return std::string(d.begin(), d.end());
}

class Stills : public Window {
protected:
    void SetUp() override
    {
        Window::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char *name : {"pair.jps", "pair.png", "pair.jpg", "pair.gif", "over.png"})
            server.Add(std::string("/") + name, FileText(name), "image/x");
        SetExtraAllowedSite("127.0.0.1");
    }
    void TearDown() override
    {
        SetExtraAllowedSite("");
        Window::TearDown();
    }
    long Open(const std::string &location) { return host->Call(kOpenJPS, {AxArgStr(location.c_str())}); }
    // The middle of the picture as the screen shows it in full screen.
    ::testing::AssertionResult MiddleShows(const std::function<bool(DWORD)> &wanted, DWORD *seen)
    {
        auto *renderer = static_cast<CJovStereoRenderer *>(host->control->StereoRenderer());
        HWND video = renderer->GetVideo()->GetWindowHWND();
        return PictureShows(renderer, [video](DWORD *c) { return ReadMiddle(video, c); }, wanted, seen);
    }
    LoopbackHttpServer server;
};

TEST_F(Stills, PicturesFromAnAllowedHostShowInTheChosenOutputModeWithoutAGraph)
{
    // The pair pictures hold the fixture's two eyes side by side, kLeft's
    // colour first; over.png holds them kLeft's colour on top, in the layout
    // left above right, so a picture stood on its head shows the other eye
    // order. A .jps is read right eye first (the layout 2 the picture sets),
    // so its left eye is kRight's colour; the others keep the layout the
    // host chose (side by side: over and under would put the seam between
    // the two colours in the middle of the screen, where the picture is
    // read). Red-cyan puts the left eye in red, the right in green and blue.
    // The tolerance keeps the dark .jps picture (0x102010) apart from black:
    // black is no picture of the eyes.
    struct Picture {
        const char *name;
        long chosen;  // the layout the host sets before the open
        long layout;  // what the control holds once the picture shows
        DWORD shown;
    };
    const Picture pictures[] = {
        {"pair.jps", 8, 2, RedCyan(media::kRight, media::kLeft)},
        {"pair.png", 8, 8, RedCyan(media::kLeft, media::kRight)},
        {"pair.jpg", 8, 8, RedCyan(media::kLeft, media::kRight)},
        {"pair.gif", 8, 8, RedCyan(media::kLeft, media::kRight)},
        {"over.png", 10, 10, RedCyan(media::kLeft, media::kRight)},
    };
    host->Put(kFullscreen, AxArgI2(1));
    for (const Picture &p : pictures) {
        SCOPED_TRACE(p.name);
        host->Put(kSplitter, AxArgI4(p.chosen));
        host->Put(kRenderer, AxArgI4(11));
        EXPECT_EQ(S_OK, Open(server.Url(std::string("/") + p.name)));
        EXPECT_TRUE(PumpUntil([&] { return host->control->StillShown(); }));
        EXPECT_FALSE(host->control->Downloading());
        EXPECT_EQ(nullptr, host->control->Graph());
        EXPECT_EQ(p.layout, host->GetI4(kSplitter));
        host->Put(kRenderer, AxArgI4(11));
        DWORD seen = 0;
        EXPECT_TRUE(MiddleShows([&](DWORD c) { return Near(c, p.shown, 12); }, &seen))
            << controltest::Hex(seen) << " where " << controltest::Hex(p.shown) << " was wanted";
    }
    EXPECT_EQ(S_OK, host->Call(kClose));
    EXPECT_FALSE(host->control->StillShown());
    host->Put(kFullscreen, AxArgI2(0));
}

// The renderer's draw thread takes its own reference to the picture it
// draws, and may still be copying it when the host opens the next one: the
// next picture must neither free nor overwrite the memory of a picture still
// referenced. (pair.png and over.png hold frames of the same size, so the
// next picture asks for a buffer of the very size the first one has.)
TEST_F(Stills, AnotherPictureLeavesAPictureStillReferencedWhole)
{
    auto *renderer = static_cast<CJovStereoRenderer *>(host->control->StereoRenderer());
    ASSERT_NE(nullptr, renderer);
    EXPECT_EQ(S_OK, Open(server.Url("/pair.png")));
    ASSERT_TRUE(PumpUntil([&] { return host->control->StillShown(); }));
    IMediaSample *held = nullptr;
    ASSERT_EQ(S_OK, renderer->GetCurrentSample(&held));
    ASSERT_NE(nullptr, held);
    BYTE *bytes = nullptr;
    ASSERT_EQ(S_OK, held->GetPointer(&bytes));
    const long length = held->GetActualDataLength();
    ASSERT_GT(length, 0);
    const std::vector<BYTE> before(bytes, bytes + length);

    EXPECT_EQ(S_OK, Open(server.Url("/over.png")));
    IMediaSample *next = nullptr;
    EXPECT_TRUE(PumpUntil([&] {
        SafeRelease(next);
        return host->control->StillShown() && SUCCEEDED(renderer->GetCurrentSample(&next)) && next &&
               next != held;
    })) << "the next picture did not show while the first was still referenced";
    SafeRelease(next);
    MEMORY_BASIC_INFORMATION memory = {};
    ASSERT_NE(0u, VirtualQuery(bytes, &memory, sizeof(memory)));
    ASSERT_EQ(static_cast<DWORD>(MEM_COMMIT), memory.State) << "the referenced picture's memory was freed";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), bytes))
        << "the referenced picture's memory was written over by the next picture";
    held->Release();
    EXPECT_EQ(S_OK, host->Call(kClose));
}

TEST_F(Stills, APlainFileNameAndAHugePictureAreRefused)
{
    // Pictures come only from allowed sites: a local file is refused.
    EXPECT_EQ(E_FAIL, Open(media::PathOf("pair.png")));
    EXPECT_FALSE(host->control->Downloading());
    EXPECT_FALSE(host->control->StillShown());
    const int before = server.Requests();
    EXPECT_EQ(E_FAIL, Open("http://localhost:" + std::to_string(server.Port()) + "/pair.png"));
    EXPECT_EQ(before, server.Requests());

    // A picture whose frame would not fit in memory is refused before anything is allocated.
    Gdiplus::GpBitmap *wide = nullptr;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::DllExports::GdipCreateBitmapFromScan0(40000, 1, 0, PixelFormat32bppRGB,
                                                                          nullptr, &wide));
    AM_MEDIA_TYPE mt = {};
    EXPECT_EQ(E_FAIL, host->control->BuildImageMediaType(wide, &mt));
    EXPECT_EQ(nullptr, mt.pbFormat);
    Gdiplus::DllExports::GdipDisposeImage(wide);
    Gdiplus::GpBitmap *small = nullptr;
    ASSERT_EQ(Gdiplus::Ok,
              Gdiplus::DllExports::GdipCreateBitmapFromScan0(33, 7, 0, PixelFormat32bppRGB, nullptr, &small));
    ASSERT_EQ(S_OK, host->control->BuildImageMediaType(small, &mt));
    const VIDEOINFOHEADER *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat);
    EXPECT_EQ(33, vih->bmiHeader.biWidth);
    EXPECT_EQ(7, vih->bmiHeader.biHeight);
    EXPECT_TRUE(vih->bmiHeader.biBitCount == 24 || vih->bmiHeader.biBitCount == 32);
    EXPECT_EQ(mt.lSampleSize, vih->bmiHeader.biSizeImage);
    EXPECT_EQ(1, vih->AvgTimePerFrame);
    CoTaskMemFree(mt.pbFormat);
    Gdiplus::DllExports::GdipDisposeImage(small);
}

TEST_F(Stills, APictureArrivingAfterCloseShowsNothingAndItsStreamIsNotReleased)
{
    EXPECT_EQ(S_OK, Open(server.Url("/pair.png")));
    EXPECT_TRUE(PumpUntil([&] { return host->control->StillShown(); }));
    EXPECT_EQ(S_OK, host->Call(kClose));
    EXPECT_EQ(4, host->Call(kGetState));
    // The moniker's late data: the control shows nothing and takes no reference.
    const std::string png = FileText("pair.png");
    IStream *stream =
        SHCreateMemStream(reinterpret_cast<const BYTE *>(png.data()), static_cast<UINT>(png.size()));
    ASSERT_NE(nullptr, stream);
    IBindStatusCallback *callback = nullptr;
    ASSERT_EQ(S_OK,
              host->Disp()->QueryInterface(IID_IBindStatusCallback, reinterpret_cast<void **>(&callback)));
    STGMEDIUM medium = {};
    medium.tymed = TYMED_ISTREAM;
    medium.pstm = stream;
    stream->AddRef();
    const ULONG before = stream->Release();
    EXPECT_EQ(S_OK, callback->OnDataAvailable(BSCF_LASTDATANOTIFICATION, static_cast<DWORD>(png.size()),
                                              nullptr, &medium));
    callback->Release();
    EXPECT_FALSE(host->control->StillShown());
    EXPECT_EQ(4, host->Call(kGetState));
    stream->AddRef();
    EXPECT_EQ(before, stream->Release());
    stream->Release();
}

// ---- still pictures from a slow or endless server

// One picture request at a time on 127.0.0.1: the head of the body at once,
// then, as the case asks, the rest when released, or filler in pieces until
// the client goes away or a bound is reached.
class SlowPictureServer {
public:
    enum class Tail { OnRelease, Filler, Trickle };

    SlowPictureServer(std::string head, std::string rest, Tail tail)
        : m_head(std::move(head)), m_rest(std::move(rest)), m_tail(tail)
    {
        m_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        if (m_listen == INVALID_SOCKET ||
            bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(m_listen, 4) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SlowPictureServer()
    {
        m_stop = true;
        SetEvent(m_release);
        if (m_thread.joinable())
            m_thread.join();
        closesocket(m_listen);
        CloseHandle(m_release);
        CloseHandle(m_gone);
    }
    std::string Url(const char *path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    void Release() { SetEvent(m_release); }
    // Set when the head went out and the server waits or trickles.
    bool HeadSent() const { return m_headSent; }
    // Set when a send failed: the client closed the connection.
    HANDLE Gone() const { return m_gone; }
    bool Finished() const { return m_finished; }
    unsigned long long Sent() const { return m_sent; }

    static constexpr unsigned long long kFillerBound = 256ull * 1024 * 1024;

private:
    bool Send(SOCKET s, const std::string &data)
    {
        size_t at = 0;
        while (at < data.size()) {
            const int n = send(s, data.data() + at, static_cast<int>(data.size() - at), 0);
            if (n <= 0) {
                SetEvent(m_gone);
                return false;
            }
            at += static_cast<size_t>(n);
            m_sent += static_cast<unsigned long long>(n);
        }
        return true;
    }
    void Serve()
    {
        while (!m_stop) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(m_listen, &set);
            timeval wait = {0, 100000};
            if (select(0, &set, nullptr, nullptr, &wait) != 1)
                continue;
            SOCKET s = accept(m_listen, nullptr, nullptr);
            if (s == INVALID_SOCKET)
                continue;
            char buf[2048];
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
                const int n = recv(s, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
            }
            Answer(s);
            closesocket(s);
        }
    }
    void Answer(SOCKET s)
    {
        if (!Send(s, "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n") || !Send(s, m_head))
            return;
        m_headSent = true;
        switch (m_tail) {
        case Tail::OnRelease:
            // Bounded: a control that waits for the whole body gets it late.
            WaitForSingleObject(m_release, 20000);
            if (!m_stop && Send(s, m_rest))
                m_finished = true;
            return;
        case Tail::Filler:
        case Tail::Trickle: {
            // A streaming server sends a large piece now and then, a slow one
            // a small piece; either goes on until the client hangs up.
            const std::string piece(m_tail == Tail::Filler ? 256 * 1024 : 1024, '\0');
            while (!m_stop && m_sent < kFillerBound) {
                if (!Send(s, piece))
                    return;
                if (WaitForSingleObject(m_release, m_tail == Tail::Filler ? 20 : 50) == WAIT_OBJECT_0)
                    return;
            }
            m_finished = true;
            return;
        }
        }
    }

    std::string m_head, m_rest;
    Tail m_tail;
    HANDLE m_release = nullptr;
    HANDLE m_gone = nullptr;
    SOCKET m_listen = INVALID_SOCKET;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_headSent{false};
    std::atomic<bool> m_finished{false};
    std::atomic<unsigned long long> m_sent{0};
    std::thread m_thread;
};

// A PNG signature and header naming a width and height.
std::string PngHead(UINT width, UINT height)
{
    std::string h("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (UINT v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            h += static_cast<char>((v >> shift) & 0xFF);
    h += std::string("\x08\x06\0\0\0", 5);
    return h;
}

// Pumps the host's messages until the server saw the client close its connection.
bool PumpUntilGone(const SlowPictureServer &server)
{
    return PumpUntil([&] { return WaitForSingleObject(server.Gone(), 0) == WAIT_OBJECT_0; });
}

// What the decoder cannot read shows nothing and ends the download as soon
// as the whole picture is in.
TEST_F(Stills, APictureTheDecoderCannotReadShowsNothing)
{
    // The download is still on while the server holds the rest, and the
    // transfer then ends well: what ends the download is the decoder.
    struct Bad {
        const char *what;
        std::string head, rest;
    };
    const Bad bad[] = {
        {"no picture at all", std::string(64, 'x'), std::string(4000, 'x')},
        {"a picture's header over bytes that are none", PngHead(64, 64), std::string(4000, 'x')},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        SlowPictureServer slow(b.head, b.rest, SlowPictureServer::Tail::OnRelease);
        EXPECT_EQ(S_OK, Open(slow.Url("/bad.png")));
        ASSERT_TRUE(PumpUntil([&] { return slow.HeadSent(); }, 10000));
        EXPECT_TRUE(host->control->Downloading());
        slow.Release();
        // The time limit is a minute: a download left on fails here in seconds.
        EXPECT_TRUE(PumpUntil([&] { return !host->control->Downloading(); }, 10000));
        EXPECT_TRUE(slow.Finished());
        EXPECT_FALSE(host->control->StillShown());
        EXPECT_EQ(4, host->Call(kGetState));
    }
}

// The download does not hold the host: OpenJPS answers while the server still
// holds most of the picture, the host's window keeps answering, and the picture
// shows once the rest arrives.
TEST_F(Stills, ASlowPictureDownloadsWhileTheHostKeepsRunning)
{
    const std::string png = FileText("pair.png");
    SlowPictureServer server(png.substr(0, 64), png.substr(64), SlowPictureServer::Tail::OnRelease);
    EXPECT_EQ(S_OK, Open(server.Url("/pair.png")));
    EXPECT_FALSE(server.Finished());
    EXPECT_TRUE(host->control->Downloading());
    EXPECT_TRUE(PumpUntil([&] { return server.HeadSent(); }));
    // Another thread's message to the host's window is answered while the server waits.
    DWORD_PTR answer = 0;
    HWND window = host->control->GetHwnd();
    std::thread other([&] {
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer) ? answer = 1 : answer = 2;
    });
    EXPECT_TRUE(PumpUntil([&] { return answer != 0; }));
    other.join();
    EXPECT_EQ(1u, answer);
    EXPECT_FALSE(host->control->StillShown());
    server.Release();
    EXPECT_TRUE(PumpUntil([&] { return host->control->StillShown(); }));
    EXPECT_FALSE(host->control->Downloading());
}

TEST_F(Stills, CloseDuringADownloadEndsIt)
{
    SlowPictureServer server(PngHead(64, 64), "", SlowPictureServer::Tail::Trickle);
    EXPECT_EQ(S_OK, Open(server.Url("/pair.png")));
    ASSERT_TRUE(PumpUntil([&] { return server.HeadSent(); }));
    EXPECT_EQ(S_OK, host->Call(kClose));
    EXPECT_FALSE(host->control->Downloading());
    EXPECT_TRUE(PumpUntilGone(server));
    EXPECT_FALSE(server.Finished());
    EXPECT_FALSE(host->control->StillShown());
}

// A picture stops downloading at the bytes its own header allows (its frame
// twice over and room for metadata), at once when the header names a picture
// too large to show, and when the time limit passes.
TEST_F(Stills, DownloadsStopAtTheSizeTheHeaderAllowsAndAtTheTimeLimit)
{
    struct Case {
        const char *what;
        std::string head;
        SlowPictureServer::Tail tail;
        DWORD timeLimitMs;
    };
    const Case cases[] = {
        {"small picture, endless file", PngHead(16, 16), SlowPictureServer::Tail::Filler, 60000},
        {"picture too large to show", PngHead(40000, 40000), SlowPictureServer::Tail::Filler, 60000},
        {"server that never ends", PngHead(64, 64), SlowPictureServer::Tail::Trickle, 1500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetStillDownloadTimeLimit(c.timeLimitMs);
        SlowPictureServer server(c.head, "", c.tail);
        EXPECT_EQ(S_OK, Open(server.Url("/pair.png")));
        EXPECT_TRUE(PumpUntil([&] { return !host->control->Downloading(); }));
        EXPECT_TRUE(PumpUntilGone(server));
        EXPECT_FALSE(server.Finished());
        EXPECT_LT(server.Sent(), SlowPictureServer::kFillerBound / 4);
        EXPECT_FALSE(host->control->StillShown());
    }
    SetStillDownloadTimeLimit(60000);
}

// ---- the video-call control block

constexpr DISPID kSharedKey = 113;
constexpr char kSharedKeyVariable[] = "JOV_SHARED_KEY_CHILD";

TEST_F(Window, SharedKeyMakesAControlBlockWhoseRequestAnotherProcessReads)
{
    EXPECT_EQ(-1, host->GetI4(kSharedKey));
    host->Put(kSharedKey, AxArgI4(0));
    const long key = host->GetI4(kSharedKey);
    ASSERT_GE(key, 1);
    // A key above 0 takes nothing over: the block and its key stay.
    host->Put(kSharedKey, AxArgI4(5));
    EXPECT_EQ(key, host->GetI4(kSharedKey));

    // The video-call side opens the block by its key in a process of its own.
    SetEnvironmentVariableA(kSharedKeyVariable, std::to_string(key).c_str());
    const DWORD code = RunChildProcess("\"" + SelfPath() + "\" --gtest_filter=SharedKeyChild.*", 60000);
    SetEnvironmentVariableA(kSharedKeyVariable, nullptr);
    EXPECT_EQ(0u, code);

    // Below 1 the block goes.
    host->Put(kSharedKey, AxArgI4(-1));
    EXPECT_EQ(-1, host->GetI4(kSharedKey));
    CSkypeSharedSurface gone;
    EXPECT_FALSE(gone.Open(static_cast<uint32_t>(key)));
}

TEST(SharedKeyChild, ReadsOneRequestedFormat)
{
    const char *key = getenv(kSharedKeyVariable);
    if (!key)
        GTEST_SKIP() << "runs as a child";
    CSkypeSharedSurface block;
    ASSERT_TRUE(block.Open(static_cast<uint32_t>(atol(key))));
    const BYTE *view = block.GetView();
    ASSERT_NE(nullptr, view);
    uint32_t count = 0;
    memcpy(&count, view + SkypeControl::RequestedFormatCount, 4);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0, memcmp(view + SkypeControl::RequestedFormats, "BI24", 4));
}

// ---- the Flash frame rate

TEST_F(Window, FlashFrameRateRefusesRatesWithoutAPeriod)
{
    constexpr DISPID kFlashFPS = 66;
    EXPECT_EQ(15.0, host->GetR8(kFlashFPS));
    host->Put(kFlashFPS, AxArgR8(25.0));
    EXPECT_EQ(25.0, host->GetR8(kFlashFPS));
    for (double bad : {0.0, -5.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        host->Put(kFlashFPS, AxArgR8(bad));
        EXPECT_EQ(25.0, host->GetR8(kFlashFPS)) << bad;
    }
}

// ---- Flash movies and web pages attached by a host

constexpr DISPID kAttachToFlash = 67;
constexpr DISPID kColorTransformType = 104;

long Attach(Hosted &h, IUnknown *object, long splitter, long left, long top, long width, long height)
{
    VARIANT o;
    VariantInit(&o);
    o.vt = VT_UNKNOWN;
    o.punkVal = object;
    if (object)
        object->AddRef();
    return h.Call(kAttachToFlash,
                  {o, AxArgI4(splitter), AxArgI4(left), AxArgI4(top), AxArgI4(width), AxArgI4(height)});
}

int FilterCount(IGraphBuilder *graph)
{
    int n = 0;
    IEnumFilters *e = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&e)))
        return 0;
    IBaseFilter *f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        ++n;
        f->Release();
    }
    e->Release();
    return n;
}

bool HasFilter(IGraphBuilder *graph, const wchar_t *name)
{
    IBaseFilter *f = nullptr;
    if (!graph || FAILED(graph->FindFilterByName(name, &f)))
        return false;
    f->Release();
    return true;
}

class Flash : public Window {
protected:
    void SetUp() override
    {
        Window::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetExtraAllowedSite("127.0.0.1");
    }
    void TearDown() override
    {
        SetExtraAllowedSite("");
        Window::TearDown();
    }
};

TEST_F(Flash, AFlashMovieFromAnAllowedSiteIsDrawnOnTheTimerAndShown)
{
    CTestViewObject *movie = new CTestViewObject(CTestViewObject::Flash);
    movie->SetLocation(L"http://127.0.0.1/movie.swf");
    host->Put(kColorTransformType, AxArgI4(0));
    host->Put(kRenderer, AxArgI4(11));
    host->Put(kFullscreen, AxArgI2(1));
    // A 2-D picture becomes a pair through the format transform.
    ASSERT_EQ(S_OK, Attach(*host, movie, 3, 0, 0, 160, 120));
    IGraphBuilder *graph = host->control->Graph();
    EXPECT_EQ(3, FilterCount(graph));
    EXPECT_TRUE(HasFilter(graph, L"Vistrel Ole Source"));
    EXPECT_TRUE(HasFilter(graph, L"Vistrel 3D Format Transform"));
    EXPECT_EQ(101u, host->control->FrameTimer());
    EXPECT_EQ(2, host->Call(kGetState));
    // The timer draws the object; both eyes carry its blue.
    EXPECT_TRUE(PumpUntil([&] { return movie->Draws() > 2; }));
    auto *renderer = static_cast<CJovStereoRenderer *>(host->control->StereoRenderer());
    HWND video = renderer->GetVideo()->GetWindowHWND();
    DWORD middle = 0;
    EXPECT_TRUE(PictureShows(
        renderer, [video](DWORD *c) { return ReadMiddle(video, c); }, [](DWORD c) { return Near(c, 0x0000FF); },
        &middle))
        << std::hex << middle;
    // A new rate restarts the running timer.
    host->Put(66, AxArgR8(25.0));
    EXPECT_EQ(101u, host->control->FrameTimer());
    host->Put(kFullscreen, AxArgI2(0));

    // Another layout is handed to the renderer; no transform then.
    ASSERT_EQ(S_OK, Attach(*host, movie, 8, 0, 0, 160, 120));
    EXPECT_EQ(2, FilterCount(host->control->Graph()));
    EXPECT_EQ(8, host->GetI4(kSplitter));
    EXPECT_EQ(S_OK, host->Call(kClose));
    EXPECT_EQ(0u, host->control->FrameTimer());
    EXPECT_EQ(nullptr, host->control->OleSource());
    movie->Release();
}

TEST_F(Flash, ObjectsFromElsewhereOrWithoutALocationAndBadSizesAreRefused)
{
    struct Case {
        CTestViewObject::Kind kind;
        const wchar_t *location;  // empty: reading it fails
        long width, height, left;
        long expected;
    };
    const Case cases[] = {
        {CTestViewObject::Flash, L"", 160, 120, 0, E_FAIL},  // Movie unreadable
        {CTestViewObject::Flash, L"http://elsewhere.example/m.swf", 160, 120, 0, E_FAIL},
        {CTestViewObject::Browser, L"", 160, 120, 0, E_FAIL},  // no location: not allowed
        {CTestViewObject::Browser, L"http://elsewhere.example/", 160, 120, 0, E_FAIL},
        {CTestViewObject::Plain, L"http://127.0.0.1/", 160, 120, 0, E_FAIL},  // neither interface
        {CTestViewObject::Flash, L"http://127.0.0.1/m.swf", 0, 120, 0, E_INVALIDARG},
        {CTestViewObject::Flash, L"http://127.0.0.1/m.swf", 160, -1, 0, E_INVALIDARG},
        {CTestViewObject::Flash, L"http://127.0.0.1/m.swf", 1 << 30, 120, 0, E_INVALIDARG},
        {CTestViewObject::Flash, L"http://127.0.0.1/m.swf", 160, 120, 0x7FFFFFF0, E_INVALIDARG},
    };
    for (const Case &c : cases) {
        CTestViewObject *object = new CTestViewObject(c.kind);
        object->SetLocation(c.location);
        EXPECT_EQ(c.expected, Attach(*host, object, 8, c.left, 0, c.width, c.height))
            << c.kind << " " << c.width;
        EXPECT_EQ(nullptr, host->control->Graph());
        EXPECT_EQ(0u, host->control->FrameTimer());
        object->Release();
    }
    // A web page from an allowed site is attached.
    CTestViewObject *page = new CTestViewObject(CTestViewObject::Browser);
    page->SetLocation(L"http://127.0.0.1/page.html");
    EXPECT_EQ(S_OK, Attach(*host, page, 8, 0, 0, 160, 120));
    EXPECT_EQ(S_OK, host->Call(kClose));
    page->Release();
}

}  // namespace
