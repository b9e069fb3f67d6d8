/*
 * Keeps a list of pages and a tab strip that shows only the pages whose tab is visible. Each tab's
 * lParam points at its page, so tab positions differ from page indexes when tabs are hidden. Every
 * switch goes through SetActivePage, which rebuilds the tabs, hides the old page and shows the new
 * one. All pages share one rectangle.
 */
#include "platform/forms/PageControl.h"

#include <algorithm>

#include "platform/forms/TabSheet.h"

CPageControl::CPageControl(CComponent *owner, CControl *parent) : CControl(owner, parent)
{
    SetBounds(0, 0, 289, 193);
    CreateHandle();
}

void CPageControl::GetCreateParams(TCreateParams &params)
{
    params.className = WC_TABCONTROLA;
    params.style = WS_CLIPCHILDREN | WS_TABSTOP;
    params.exStyle = WS_EX_CONTROLPARENT;
}

void CPageControl::AddPage(CTabSheet *page)
{
    m_pages.push_back(page);
    UpdateTabs();
    // The first page added becomes active; later ones start hidden.
    if (!m_active)
        SetActivePage(page);
    else
        page->Hide();
}

void CPageControl::RemovePage(CTabSheet *page)
{
    m_pages.erase(std::remove(m_pages.begin(), m_pages.end(), page), m_pages.end());
    // Removing the active page leaves no page active; no other page is shown in its place.
    if (m_active == page)
        m_active = nullptr;
    UpdateTabs();
}

void CPageControl::UpdateTabs()
{
    HWND h = Handle();
    TabCtrl_DeleteAllItems(h);
    // index counts visible tabs only. For example, pages A, hidden B and C give tabs 0 and 1, with
    // C at tab 1. selected stays -1 when the active page has no tab, which clears the selection.
    int index = 0, selected = -1;
    for (CTabSheet *p : m_pages) {
        if (!p->m_tabVisible)
            continue;
        TCITEMA item = {};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = const_cast<char *>(p->m_caption.c_str());
        item.lParam = reinterpret_cast<LPARAM>(p);
        SendMessageA(h, TCM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        if (p == m_active)
            selected = index;
        ++index;
    }
    TabCtrl_SetCurSel(h, selected);
    PlacePages();
}

// Pages fill the display area, or the whole control when no tab is shown.
void CPageControl::PlacePages()
{
    RECT rc;
    GetClientRect(Handle(), &rc);
    if (TabCtrl_GetItemCount(Handle()) > 0)
        TabCtrl_AdjustRect(Handle(), FALSE, &rc);
    for (CTabSheet *p : m_pages)
        p->SetBounds(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

void CPageControl::SetActivePage(CTabSheet *page)
{
    if (page == m_active)
        return;
    CTabSheet *old = m_active;
    // m_active changes before the rebuild and the handlers, so the new tab is selected and a hide
    // handler already sees the new page as active.
    m_active = page;
    UpdateTabs();
    if (old) {
        old->Hide();
        if (old->OnHide)
            old->OnHide(old);
    }
    // A hide handler may have switched already.
    if (m_active != page)
        return;
    if (page) {
        page->Show();
        // Pages overlap in one rectangle, so the new page is raised above the others.
        BringWindowToTop(page->Handle());
        if (page->OnShow)
            page->OnShow(page);
    }
}

void CPageControl::SetActivePageIndex(int index)
{
    // An index out of range, including -1, leaves no page active.
    SetActivePage(index >= 0 && index < static_cast<int>(m_pages.size()) ? m_pages[static_cast<size_t>(index)]
                                                                         : nullptr);
}

int CPageControl::ActivePageIndex() const
{
    auto it = std::find(m_pages.begin(), m_pages.end(), m_active);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

CTabSheet *CPageControl::PageWithTag(long tag) const
{
    for (CTabSheet *p : m_pages)
        if (p->Tag == tag)
            return p;
    return nullptr;
}

LRESULT CPageControl::NotifyReflect(NMHDR *header)
{
    if (header->code == TCN_SELCHANGE) {
        int sel = TabCtrl_GetCurSel(Handle());
        TCITEMA item = {};
        item.mask = TCIF_PARAM;
        // The page comes from the tab's lParam, not from the tab position, because hidden tabs
        // shift positions. OnChange fires even when no page was found.
        if (sel >= 0 &&
            SendMessageA(Handle(), TCM_GETITEMA, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(&item)))
            SetActivePage(reinterpret_cast<CTabSheet *>(item.lParam));
        if (OnChange)
            OnChange(this);
    }
    return 0;
}

LRESULT CPageControl::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT r = CControl::WndProc(msg, wp, lp);
    // The base handles the size first; then every page is fitted to the new client area.
    if (msg == WM_SIZE)
        PlacePages();
    return r;
}
