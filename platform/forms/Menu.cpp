/*
 * Builds Win32 menus from item components. Each item takes a command id in a program-wide map, and
 * each menu or submenu handle maps to the object holding its items. A change to an item refills
 * the Win32 menu of its parent item or menu from the item list, reading caption, state and
 * visibility through a linked action when there is one. InitPopup lets actions update before a
 * menu opens, and a chosen command id maps back to its item, which runs its action or OnClick.
 */
#include "platform/forms/Menu.h"

#include <algorithm>
#include <map>

#include "platform/forms/Control.h"
#include "platform/forms/Form.h"
#include "platform/forms/SystemDialogs.h"

namespace {

// Command ids of the items of every menu of the program.
std::map<UINT, CMenuItem *> &Commands()
{
    static std::map<UINT, CMenuItem *> commands;
    return commands;
}

UINT NextCommand()
{
    // Ids grow by one per item and are never reused, even after a destructor erases an item's
    // entry.
    static UINT next = 0x7000;
    return next++;
}

// Submenu and popup handles the layer knows, with their items.
struct PopupOwner {
    // An entry sets either item, for a submenu, or menu, for a bar or popup; InitPopup relies on
    // that.
    CMenuItem *item = nullptr;
    CMenu *menu = nullptr;
};
std::map<HMENU, PopupOwner> &Popups()
{
    static std::map<HMENU, PopupOwner> popups;
    return popups;
}

}  // namespace

CMenuItem::CMenuItem(CComponent *owner, CMenu *menu, CMenuItem *parent)
    : CComponent(owner), m_menu(menu), m_parentItem(parent), m_command(NextCommand())
{
    Commands()[m_command] = this;
    if (m_parentItem) {
        // The submenu is made when the first child arrives; the parent's Changed then refills the
        // grandparent so the parent shows it.
        if (!m_parentItem->m_subMenu) {
            m_parentItem->m_subMenu = CreatePopupMenu();
            Popups()[m_parentItem->m_subMenu].item = m_parentItem;
        }
        m_parentItem->m_items.push_back(this);
        m_parentItem->Changed();
    } else if (m_menu) {
        m_menu->m_items.push_back(this);
    }
    // Refills the parent item's submenu, or the menu, to show the new item.
    Changed();
}

CMenuItem::~CMenuItem()
{
    // Detaching from the action keeps it from calling back into this item once it is gone.
    SetAction(nullptr);
    Commands().erase(m_command);
    // Children's parent pointers are cleared so their own destructors do not reach this item.
    for (CMenuItem *child : m_items)
        child->m_parentItem = nullptr;
    if (m_subMenu) {
        Popups().erase(m_subMenu);
        // RemoveMenu detaches entries without destroying their submenus, unlike DestroyMenu, so
        // child items keep valid submenu handles for their own destructors.
        while (GetMenuItemCount(m_subMenu) > 0)
            RemoveMenu(m_subMenu, 0, MF_BYPOSITION);
        DestroyMenu(m_subMenu);
    }
    std::vector<CMenuItem *> *siblings = m_parentItem ? &m_parentItem->m_items
                                         : m_menu     ? &m_menu->m_items
                                                      : nullptr;
    if (siblings)
        siblings->erase(std::remove(siblings->begin(), siblings->end(), this), siblings->end());
    if (m_parentItem)
        m_parentItem->Rebuild();
    else if (m_menu)
        m_menu->Rebuild();
}

CMenuItem *CMenuItem::FromCommand(UINT command)
{
    auto it = Commands().find(command);
    return it == Commands().end() ? nullptr : it->second;
}

// With a linked action, the getters read the action; the item's own fields stand only without one.
std::string CMenuItem::Caption() const { return m_action ? m_action->Caption() : m_caption; }
bool CMenuItem::Checked() const { return m_action ? m_action->Checked() : m_checked; }
bool CMenuItem::Enabled() const { return m_action ? m_action->Enabled() : m_enabled; }
bool CMenuItem::Visible() const { return m_action ? m_action->Visible() : m_visible; }

void CMenuItem::SetCaption(const std::string &v)
{
    // The item's field is written too, so the value remains after the action is unlinked.
    m_caption = v;
    if (m_action)
        m_action->SetCaption(v);
    Changed();
}

void CMenuItem::SetChecked(bool v)
{
    m_checked = v;
    if (m_action)
        m_action->SetChecked(v);
    Changed();
}

void CMenuItem::SetEnabled(bool v)
{
    m_enabled = v;
    if (m_action)
        m_action->SetEnabled(v);
    Changed();
}

void CMenuItem::SetVisible(bool v)
{
    m_visible = v;
    if (m_action)
        m_action->SetVisible(v);
    Changed();
}

void CMenuItem::SetRadioItem(bool v)
{
    m_radio = v;
    Changed();
}

void CMenuItem::SetAction(CAction *action)
{
    // Relinking the same action returns early, so the item never registers twice as a client.
    if (m_action == action)
        return;
    if (m_action)
        m_action->RemoveClient(this);
    m_action = action;
    if (m_action)
        m_action->AddClient(this);
    Changed();
}

void CMenuItem::ActionChanged() { Changed(); }

void CMenuItem::ActionFreed()
{
    // The action is already gone, so the pointer is dropped without RemoveClient.
    m_action = nullptr;
    Changed();
}

void CMenuItem::Click()
{
    // A linked action replaces OnClick entirely.
    if (m_action) {
        m_action->Execute();
        return;
    }
    if (OnClick)
        OnClick(this);
}

// The item's look changed: the menu that shows it is filled again.
void CMenuItem::Changed()
{
    if (m_parentItem)
        m_parentItem->Rebuild();
    else if (m_menu)
        m_menu->Rebuild();
}

void CMenuItem::Rebuild()
{
    // Only an item with a submenu has a menu to refill; for other items this does nothing.
    if (m_subMenu)
        CMenu::Fill(m_subMenu, m_items);
}

CMenu::CMenu(CComponent *owner, bool bar) : CComponent(owner)
{
    m_handle = bar ? CreateMenu() : CreatePopupMenu();
    Popups()[m_handle].menu = this;
}

CMenu::~CMenu()
{
    // The items are owned components and may outlive this object's own part.
    for (CMenuItem *item : m_items)
        item->m_menu = nullptr;
    Popups().erase(m_handle);
    // Entries are detached, not destroyed, because the submenus belong to items and are destroyed
    // by them.
    while (GetMenuItemCount(m_handle) > 0)
        RemoveMenu(m_handle, 0, MF_BYPOSITION);
    // The window's menu is cleared only when it still shows this handle.
    if (m_window && IsWindow(m_window) && GetMenu(m_window) == m_handle)
        SetMenu(m_window, nullptr);
    DestroyMenu(m_handle);
}

void CMenu::Fill(HMENU menu, const std::vector<CMenuItem *> &items)
{
    // Fill empties the menu and reinserts the visible items in order; hidden items take no
    // position.
    while (GetMenuItemCount(menu) > 0)
        RemoveMenu(menu, 0, MF_BYPOSITION);
    for (CMenuItem *item : items) {
        if (!item->Visible())
            continue;
        std::string caption = item->Caption();
        MENUITEMINFOA mii = {};
        mii.cbSize = sizeof(mii);
        // A caption of "-" becomes a separator with no command id, so it cannot be chosen.
        if (caption == "-") {
            mii.fMask = MIIM_FTYPE;
            mii.fType = MFT_SEPARATOR;
        } else {
            mii.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE | MIIM_ID;
            mii.fType = MFT_STRING | (item->RadioItem() ? MFT_RADIOCHECK : 0);
            mii.fState = (item->Checked() ? MFS_CHECKED : 0) | (item->Enabled() ? 0 : MFS_GRAYED);
            mii.wID = item->Command();
            // The string is copied by InsertMenuItemA, so pointing into the local caption is
            // enough.
            mii.dwTypeData = &caption[0];
            if (item->SubMenu()) {
                mii.fMask |= MIIM_SUBMENU;
                mii.hSubMenu = item->SubMenu();
            }
        }
        // TRUE means by position; inserting at the current count appends.
        InsertMenuItemA(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &mii);
    }
}

void CMenu::Rebuild()
{
    Fill(m_handle, m_items);
    if (m_window && IsWindow(m_window))
        DrawMenuBar(m_window);
}

bool CMenu::InitPopup(HMENU menu)
{
    auto it = Popups().find(menu);
    // Handles not made by this layer return false and are left alone.
    if (it == Popups().end())
        return false;
    const std::vector<CMenuItem *> &items =
        it->second.item ? it->second.item->Items() : it->second.menu->Items();
    // Update handlers run over a copy, so an item list changed by a handler does not break the
    // loop.
    std::vector<CMenuItem *> copy = items;
    for (CMenuItem *item : copy)
        if (item->Action())
            item->Action()->Update();
    // Refilled after the updates so the menu opens showing the actions' new states.
    Fill(menu, items);
    return true;
}

void CMainMenu::AttachTo(HWND window)
{
    m_window = window;
    // The bar is filled before it is set on the window.
    Rebuild();
    SetMenu(window, m_handle);
}

void CPopupMenu::Popup(int x, int y)
{
    if (OnPopup)
        OnPopup(this);
    // Without an owner control that has a window, the active window owns the menu.
    HWND owner = PopupOwner && PopupOwner->Handle() ? PopupOwner->Handle() : GetActiveWindow();
    Rebuild();
    UINT command = SystemDialogs().TrackPopupMenu(m_handle, x, y, owner);
    // An id with no entry clicks nothing; 0 never has one, since ids start at 0x7000.
    if (CMenuItem *item = CMenuItem::FromCommand(command))
        item->Click();
}
