/*
 * Turns the menu, toolbar-picture and key tables into behaviour. BuildControlPopupMenu first
 * builds the whole popup menu by walking kPopupMenu with a stack of open submenus. It then sets
 * each item's check mark and enable state from a PopupMenuState, searching the menu by command id.
 * For the toolbar drop-down it detaches the Renderers submenu and destroys the rest.
 * RendererImageOf and KeyActionOf are linear scans of their tables that fall back to -1 or
 * KeyAction::None.
 */
#include "JovMediaPlayerX/ControlCommands.h"

namespace {

// Size of the level stack: the top menu plus three submenu levels. kPopupMenu nests two levels
// deep (Renderers, then Anaglyph; Drawing Library, then GDI+).
constexpr size_t kMaxMenuDepth = 4;

// Makes one pass over kPopupMenu, appending each entry to levels[depth]. A Submenu entry appends a
// popup and makes it the current level; an End steps back to its parent. The whole menu is
// returned, or nullptr if the top menu cannot be created or a Submenu entry fails.
HMENU BuildMenuFromTable()
{
    HMENU levels[kMaxMenuDepth] = {CreatePopupMenu()};
    size_t depth = 0;
    if (!levels[0])
        return nullptr;
    for (const MenuEntry &e : kPopupMenu) {
        HMENU menu = levels[depth];
        switch (e.kind) {
        case MenuKind::Item:
            AppendMenuA(menu, MF_STRING, e.command, e.text);
            break;
        case MenuKind::Separator:
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            break;
        case MenuKind::Submenu: {
            HMENU sub = CreatePopupMenu();
            // Both checks run before the new popup is appended. If the nesting would pass
            // kMaxMenuDepth, or a popup cannot be created, the builder destroys the top menu and
            // gives up rather than return a partial menu.
            if (!sub || depth + 1 >= kMaxMenuDepth) {
                DestroyMenu(levels[0]);
                return nullptr;
            }
            AppendMenuA(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), e.text);
            levels[++depth] = sub;
            break;
        }
        // An End at the top level leaves depth at 0 instead of letting it wrap below zero.
        case MenuKind::End:
            if (depth > 0)
                --depth;
            break;
        }
    }
    return levels[0];
}

// Sets an item's state wherever its command occurs (the red-cyan and
// blue-yellow items stand in two submenus).
void SetItemState(HMENU menu, UINT command, bool enabled, bool checked)
{
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        // A position holding a submenu is searched rather than compared, so only plain items
        // receive the state.
        if (HMENU sub = GetSubMenu(menu, i)) {
            SetItemState(sub, command, enabled, checked);
            continue;
        }
        if (GetMenuItemID(menu, i) != command)
            continue;
        EnableMenuItem(menu, i, MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
        CheckMenuItem(menu, i, MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
    }
}

}  // namespace

// Returns the picture of the first row for this mode, or -1 when no row lists it.
int RendererImageOf(long renderer)
{
    for (const RendererImage &r : kRendererImages)
        if (r.renderer == renderer)
            return r.image;
    return -1;
}

// Returns the action of the first row for this key, or KeyAction::None when no row lists it.
KeyAction KeyActionOf(WPARAM key)
{
    for (const KeyCommand &k : kKeyCommands)
        if (k.key == key)
            return k.action;
    return KeyAction::None;
}

HMENU BuildControlPopupMenu(const PopupMenuState &s, bool full)
{
    HMENU popup = BuildMenuFromTable();
    if (!popup)
        return nullptr;
    // Output modes: the current one checked (both one-eye modes under "Monoscopic").
    const long shown = s.renderer == 3 ? 2 : s.renderer;
    // Every output-mode item is enabled except two. The quad-buffered item follows
    // stereoAvailable, and the nine-view item is always grayed. An item is checked when its
    // renderer equals shown: renderer 3 gives shown 2, which checks item 231 ("Monoscopic (2D)").
    for (const OutputModeCommand &c : kOutputModeCommands) {
        bool enabled = true;
        if (c.command == kCmdQuadBuffered)
            enabled = s.stereoAvailable;
        else if (c.command == kCmdNineView)
            enabled = false;
        SetItemState(popup, c.command, enabled, c.renderer == shown);
    }
    SetItemState(popup, kCmdEnable3D, true, s.allow3D > 0);
    // Three items and a separator come before position kRenderersPosition (4). RemoveMenu detaches
    // that submenu, so DestroyMenu on the rest leaves it intact. The states below are skipped
    // because those items are destroyed.
    if (!full) {
        HMENU renderers = GetSubMenu(popup, kRenderersPosition);
        RemoveMenu(popup, kRenderersPosition, MF_BYPOSITION);  // keeps the submenu alive
        DestroyMenu(popup);
        return renderers;
    }
    // Sizes are compared exactly. A size not found in kSizeCommands leaves every zoom item
    // unchecked.
    for (const SizeCommand &c : kSizeCommands)
        SetItemState(popup, c.command, true, s.size == c.size);
    SetItemState(popup, kCmdFlip, true, s.flipped >= 1);
    SetItemState(popup, kCmdTestPattern, s.multiplexerHeld, s.renderTestPattern >= 1);
    SetItemState(popup, kCmdFullscreen, s.fullscreenEnabled, false);
    SetItemState(popup, kCmdUseEntireDesktop, true, s.useEntireDesktop > 0);
    // A quality of -1 makes the item match on library alone. The GDI+ items must also match the
    // quality: library 2 with quality 3 checks only 33812 ("Bi-Linear").
    for (const DrawLibraryCommand &c : kDrawLibraryCommands) {
        const bool checked =
            s.drawLibrary == c.library && (c.quality < 0 || s.drawLibraryQuality == c.quality);
        SetItemState(popup, c.command, true, checked);
    }
    // The "Ordered from lowest to highest quality" row is always grayed and unchecked, so it
    // cannot be picked.
    SetItemState(popup, kCmdGdiPlusOrdered, false, false);
    return popup;
}
