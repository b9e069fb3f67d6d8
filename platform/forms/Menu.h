// Menus: a main menu bar and popup menus made of items with submenus, radio
// items, separators ("-") and actions. One action may sit on several items;
// the items follow it. A submenu runs its items' action updates when it
// opens (WM_INITMENUPOPUP) and rebuilds itself so hidden items leave it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "platform/forms/Action.h"

class CControl;
class CMenu;

class CMenuItem : public CComponent, public IActionClient {
public:
    // parent: the item whose submenu this item is in, or null for a menu's
    // top level (then menu takes it).
    CMenuItem(CComponent *owner, CMenu *menu, CMenuItem *parent = nullptr);
    ~CMenuItem() override;

    void SetCaption(const std::string &v);
    std::string Caption() const;
    void SetChecked(bool v);
    bool Checked() const;
    void SetEnabled(bool v);
    bool Enabled() const;
    void SetVisible(bool v);
    bool Visible() const;
    void SetRadioItem(bool v);
    bool RadioItem() const { return m_radio; }
    void SetAction(CAction *action);
    CAction *Action() const { return m_action; }
    TNotifyEvent OnClick;
    bool IsSeparator() const { return Caption() == "-"; }

    const std::vector<CMenuItem *> &Items() const { return m_items; }
    CMenuItem *ParentItem() const { return m_parentItem; }
    UINT Command() const { return m_command; }
    // The submenu's handle (made when the item gets its first child).
    HMENU SubMenu() const { return m_subMenu; }

    // Runs the action or the click handler.
    void Click();
    static CMenuItem *FromCommand(UINT command);

    // IActionClient
    void ActionChanged() override;
    void ActionFreed() override;

private:
    friend class CMenu;
    void Changed();
    void Rebuild();

    CMenu *m_menu = nullptr;
    CMenuItem *m_parentItem = nullptr;
    std::vector<CMenuItem *> m_items;
    HMENU m_subMenu = nullptr;
    UINT m_command = 0;
    CAction *m_action = nullptr;
    std::string m_caption;
    bool m_checked = false;
    bool m_enabled = true;
    bool m_visible = true;
    bool m_radio = false;
};

class CMenu : public CComponent {
public:
    CMenu(CComponent *owner, bool bar);
    ~CMenu() override;
    HMENU Handle() const { return m_handle; }
    const std::vector<CMenuItem *> &Items() const { return m_items; }
    // Refreshes the menu bar of the window that shows it.
    void Rebuild();
    // Runs the updates and rebuild of the submenu or popup menu handle;
    // false when the layer does not know it.
    static bool InitPopup(HMENU menu);

protected:
    friend class CMenuItem;
    static void Fill(HMENU menu, const std::vector<CMenuItem *> &items);
    HMENU m_handle = nullptr;
    std::vector<CMenuItem *> m_items;
    HWND m_window = nullptr;
};

class CMainMenu : public CMenu {
public:
    explicit CMainMenu(CComponent *owner) : CMenu(owner, true) {}
    // Shows the bar in a form's window.
    void AttachTo(HWND window);
};

class CPopupMenu : public CMenu {
public:
    explicit CPopupMenu(CComponent *owner) : CMenu(owner, false) {}
    // The window that owns the menu while it is shown.
    CControl *PopupOwner = nullptr;
    // Shows the menu at a screen point (through the system dialog seam) and
    // runs the chosen item.
    void Popup(int x, int y);
    TNotifyEvent OnPopup;
};
