// A page control: tabbed pages, whose tabs may be hidden (pages switched in
// code only). Switching the active page, by a tab click or in code, hides
// the old page (OnHide) and shows the new one (OnShow); a show handler may
// switch again. OnChange follows a switch made by the user.
#pragma once
#include <vector>

#include "platform/forms/Control.h"

class CTabSheet;

class CPageControl : public CControl {
public:
    CPageControl(CComponent *owner, CControl *parent);
    TNotifyEvent OnChange;

    const std::vector<CTabSheet *> &Pages() const { return m_pages; }
    void SetActivePage(CTabSheet *page);
    CTabSheet *ActivePage() const { return m_active; }
    void SetActivePageIndex(int index);
    int ActivePageIndex() const;
    // The page whose Tag equals tag, or null.
    CTabSheet *PageWithTag(long tag) const;

protected:
    void GetCreateParams(TCreateParams &params) override;
    LRESULT NotifyReflect(NMHDR *header) override;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    friend class CTabSheet;
    void AddPage(CTabSheet *page);
    void RemovePage(CTabSheet *page);
    // Rebuilds the tab strip from the pages whose tab is visible.
    void UpdateTabs();
    void PlacePages();

    std::vector<CTabSheet *> m_pages;
    CTabSheet *m_active = nullptr;
};
