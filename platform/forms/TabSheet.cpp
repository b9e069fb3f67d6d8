/*
 * A page registers with its page control when created and leaves it when destroyed. Caption and
 * tab-visibility changes rebuild that control's tab strip.
 */
#include "platform/forms/TabSheet.h"

#include "platform/forms/PageControl.h"

CTabSheet::CTabSheet(CComponent *owner, CPageControl *pages) : CControl(owner, pages), m_pages(pages)
{
    CreateHandle();
    // The page is added only after its window exists, because AddPage shows or hides it.
    m_pages->AddPage(this);
}

CTabSheet::~CTabSheet()
{
    if (m_pages)
        m_pages->RemovePage(this);
}

void CTabSheet::GetCreateParams(TCreateParams &params)
{
    params.className = ContainerClass();
    params.style = WS_CLIPCHILDREN;
    params.exStyle = WS_EX_CONTROLPARENT;
}

void CTabSheet::SetCaption(const std::string &text)
{
    // The caption is kept here because UpdateTabs reads m_caption for the tab text.
    m_caption = text;
    CControl::SetCaption(text);
    if (m_pages)
        m_pages->UpdateTabs();
}

void CTabSheet::SetTabVisible(bool visible)
{
    m_tabVisible = visible;
    if (m_pages)
        m_pages->UpdateTabs();
}
