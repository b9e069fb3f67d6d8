// What the user meets in the control's window, as tables: the toolbar's
// buttons, the popup menu's items, the commands both send and what each sets,
// the output-mode picture of the viewing-options button, and the keys. The
// popup menu is built from its table by a function tests call without
// tracking the menu.
#pragma once
#include <windows.h>

// Command ids of the toolbar and the popup menu.
enum ControlCommand : UINT {
    kCmdRewind = 32772,
    kCmdStepBack = 32773,
    kCmdPlay = 32774,
    kCmdStop = 32775,
    kCmdPause = 32776,
    kCmdStepForward = 32777,
    kCmdFastForward = 32778,
    kCmdSeparator1 = 32779,
    kCmdFullscreen = 32780,
    kCmdSeparator2 = 32781,
    kCmdViewingOptions = 32782,
    kCmdSeparator3 = 32783,
    kCmdFlip = 32784,
    kCmdUseEntireDesktop = 32814,
    kCmdTestPattern = 32816,
    kCmdEnable3D = 32827,
    kCmdQuadBuffered = 219,
    kCmdNineView = 32825,
    kCmdGdiPlusOrdered = 33817,
};

constexpr UINT kToolbarId = 201;
constexpr int kToolbarImageCount = 25;
constexpr int kToolbarImageSize = 16;

enum class ToolbarStyle { Button, Separator, DropDown, Check };

struct ToolbarButton {
    UINT command;
    int image;  // -1 for separators
    ToolbarStyle style;
    const char *tooltip;
};

constexpr ToolbarButton kToolbarButtons[] = {
    {kCmdRewind, 0, ToolbarStyle::Button, "Rewind"},
    {kCmdStepBack, 1, ToolbarStyle::Button, "Step Back"},
    {kCmdPlay, 2, ToolbarStyle::Button, "Play"},
    {kCmdStop, 3, ToolbarStyle::Button, "Stop"},
    {kCmdPause, 4, ToolbarStyle::Button, "Pause"},
    {kCmdStepForward, 5, ToolbarStyle::Button, "Step Forward"},
    {kCmdFastForward, 6, ToolbarStyle::Button, "Fast Forward"},
    {kCmdSeparator1, -1, ToolbarStyle::Separator, nullptr},
    {kCmdFullscreen, 8, ToolbarStyle::Button, "Toggle Fullscreen"},
    {kCmdSeparator2, -1, ToolbarStyle::Separator, nullptr},
    {kCmdViewingOptions, 22, ToolbarStyle::DropDown, "Viewing Options"},
    {kCmdSeparator3, -1, ToolbarStyle::Separator, nullptr},
    {kCmdFlip, 12, ToolbarStyle::Check, "Flipped"},
};

// The picture of the viewing-options button for each output mode; modes
// not listed keep the picture the button has.
struct RendererImage {
    long renderer;
    int image;
};
constexpr RendererImage kRendererImages[] = {
    {0, 14}, {1, 15},  {2, 18},  {3, 18},  {4, 13},  {17, 13}, {5, 17},  {10, 17}, {22, 17},
    {9, 16}, {11, 20}, {12, 19}, {13, 21}, {14, 22}, {15, 23}, {16, 24}, {19, 25}, {25, 25},
};
// -1 when the mode has no picture of its own.
int RendererImageOf(long renderer);

// Output-mode items and the `Renderer` value each selects.
struct OutputModeCommand {
    UINT command;
    long renderer;
};
constexpr OutputModeCommand kOutputModeCommands[] = {
    {220, 0},    {221, 1},    {231, 2},    {219, 4},    {32828, 5},  {222, 9},  {223, 10},
    {226, 11},   {225, 12},   {227, 13},   {228, 14},   {229, 15},   {230, 16}, {32822, 17},
    {32825, 18}, {32826, 19}, {32829, 22}, {32833, 25}, {32836, 26},
};

// Zoom items and their `Size` (0 fits the window).
struct SizeCommand {
    UINT command;
    double size;
};
constexpr SizeCommand kSizeCommands[] = {
    {32785, 0.0}, {32800, 25.0}, {32801, 50.0}, {32802, 75.0}, {32803, 100.0}, {32804, 150.0}, {32805, 200.0},
};

// Drawing-library items: the library, and for the GDI+ items the quality.
struct DrawLibraryCommand {
    UINT command;
    long library;
    long quality;  // -1: the item does not set a quality
};
constexpr DrawLibraryCommand kDrawLibraryCommands[] = {
    {33807, 0, -1}, {33816, 1, -1}, {33806, 3, -1}, {32835, 5, -1}, {33808, 2, 0}, {33810, 2, 1},
    {33811, 2, 2},  {33812, 2, 3},  {33813, 2, 4},  {33809, 2, 5},  {33814, 2, 6}, {33815, 2, 7},
};

// The popup menu, depth first: a submenu item opens a level that the next
// End closes.
enum class MenuKind { Item, Separator, Submenu, End };
struct MenuEntry {
    MenuKind kind;
    const char *text;
    UINT command;
};
constexpr MenuEntry kPopupMenu[] = {
    {MenuKind::Item, "Enable 3D", kCmdEnable3D},
    {MenuKind::Item, "Flip Left-Right", kCmdFlip},
    {MenuKind::Item, "Fullscreen", kCmdFullscreen},
    {MenuKind::Separator, nullptr, 0},
    {MenuKind::Submenu, "Renderers", 0},
    {MenuKind::Item, "Monoscopic (2D)", 231},
    {MenuKind::Item, "3D TV Side by Side", 32836},
    {MenuKind::Item, "Shutter Glasses / Zalman 3D (Row Interlaced)", 220},
    {MenuKind::Item, "LCD Monitor Blue-Yellow Glasses", 230},
    {MenuKind::Item, "Red-Cyan Standard Glasses", 226},
    {MenuKind::Submenu, "Anaglyph", 0},
    {MenuKind::Item, "Red Blue", 225},
    {MenuKind::Item, "Red Cyan", 226},
    {MenuKind::Item, "Red Green", 227},
    {MenuKind::Item, "Green Blue", 228},
    {MenuKind::Item, "Green Purple", 229},
    {MenuKind::Item, "Blue Yellow", 230},
    {MenuKind::End, nullptr, 0},
    {MenuKind::Submenu, "Free Viewing", 0},
    {MenuKind::Item, "Cross Eye - Freeview", 32828},
    {MenuKind::Item, "Parallax - Freeview", 32829},
    {MenuKind::End, nullptr, 0},
    {MenuKind::Submenu, "Full Screen Modes", 0},
    {MenuKind::Item, "Top Bottom", 222},
    {MenuKind::Item, "Side by Side", 223},
    {MenuKind::End, nullptr, 0},
    {MenuKind::Submenu, "Page Flipping", 0},
    {MenuKind::Item, "Software Page Flipping", 32822},
    {MenuKind::Item, "Open GL Quad Buffered Stereo", kCmdQuadBuffered},
    {MenuKind::End, nullptr, 0},
    {MenuKind::Submenu, "Specialized Equipment", 0},
    {MenuKind::Item, "Z800 3D Visor", 32833},
    {MenuKind::Item, "Vuzix iWear VR920", 32826},
    {MenuKind::Item, "Column Interlaced - Autostereo Monitors", 221},
    {MenuKind::Item, "9 View Multidimensional Monitors (WOWvx, i-art Auto3D)", kCmdNineView},
    {MenuKind::End, nullptr, 0},
    {MenuKind::End, nullptr, 0},
    {MenuKind::Submenu, "Size", 0},
    {MenuKind::Item, "Best Fit", 32785},
    {MenuKind::Item, "25%", 32800},
    {MenuKind::Item, "50%", 32801},
    {MenuKind::Item, "75%", 32802},
    {MenuKind::Item, "100%", 32803},
    {MenuKind::Item, "150%", 32804},
    {MenuKind::Item, "200%", 32805},
    {MenuKind::End, nullptr, 0},
    {MenuKind::Submenu, "Drawing Library", 0},
    {MenuKind::Item, "Best - Hardware Accelerated (Direct3D)", 32835},
    {MenuKind::Item, "Best - Hardware Accelerated (OpenGL)", 33806},
    {MenuKind::Item, "Better - Windows Performance (Direct Draw)", 33816},
    {MenuKind::Submenu, "Good - Windows Quality (GDI+)", 0},
    {MenuKind::Item, "Default", 33808},
    {MenuKind::Separator, nullptr, 0},
    {MenuKind::Item, "Ordered from lowest to highest quality", kCmdGdiPlusOrdered},
    {MenuKind::Item, "Nearest Neighbor", 33809},
    {MenuKind::Item, "Low Quality", 33810},
    {MenuKind::Item, "High Quality", 33811},
    {MenuKind::Item, "Bi-Linear", 33812},
    {MenuKind::Item, "Bi-Cubic", 33813},
    {MenuKind::Item, "High Quality Bi-Linear", 33814},
    {MenuKind::Item, "High Quality Bi-Cubic", 33815},
    {MenuKind::End, nullptr, 0},
    {MenuKind::Item, "Worst - Windows Standard (GDI)", 33807},
    {MenuKind::End, nullptr, 0},
    {MenuKind::Item, "Use Entire Desktop for Fullscreen", kCmdUseEntireDesktop},
    {MenuKind::Item, "Test Pattern", kCmdTestPattern},
};
// Position of the "Renderers" submenu in the popup menu.
constexpr int kRenderersPosition = 4;

// What the menu's check marks and enable states are read from.
struct PopupMenuState {
    long renderer = 0;
    short allow3D = 1;
    bool stereoAvailable = false;  // quad-buffered OpenGL stereo granted
    double size = 0.0;
    short flipped = 0;
    bool multiplexerHeld = false;
    short renderTestPattern = 0;
    bool fullscreenEnabled = false;  // something plays or could play
    short useEntireDesktop = 0;
    long drawLibrary = -1;
    long drawLibraryQuality = -1;
};

// The popup menu for this state: with full, the whole "Popup" menu;
// without, only its "Renderers" submenu (the toolbar's drop-down). The
// caller destroys it.
HMENU BuildControlPopupMenu(const PopupMenuState &state, bool full);

// WM_KEYUP: what a virtual-key code does. Letters arrive as their
// upper-case codes; the lower-case values are other keys (F1, F4, numpad 6).
enum class KeyAction { None, Flip, Mono, Stereo, Toggle3D, KeepFullscreen };
struct KeyCommand {
    WPARAM key;
    KeyAction action;
};
constexpr KeyCommand kKeyCommands[] = {
    {'S', KeyAction::Flip},          {'2', KeyAction::Mono},           {'3', KeyAction::Stereo},
    {VK_SPACE, KeyAction::Toggle3D}, {'P', KeyAction::KeepFullscreen}, {'F', KeyAction::KeepFullscreen},
};
KeyAction KeyActionOf(WPARAM key);
