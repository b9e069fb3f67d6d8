/*
 * Wraps the system STATIC control with SS_NOTIFY, so clicks arrive as STN_CLICKED and fire
 * OnClick. Alignment and word wrap are kept in fields and written into the window style together.
 */
#include "platform/forms/Label.h"

CLabel::CLabel(CComponent *owner, CControl *parent) : CControl(owner, parent)
{
    SetBounds(0, 0, 65, 17);
    CreateHandle();
}

void CLabel::GetCreateParams(TCreateParams &params)
{
    params.className = "STATIC";
    params.style = SS_NOTIFY | SS_LEFTNOWORDWRAP;
}

void CLabel::CommandNotify(WORD code)
{
    if (code == STN_CLICKED && OnClick)
        OnClick(this);
}

void CLabel::SetAlignment(TTextAlignment alignment)
{
    m_alignment = alignment;
    ApplyStyle();
}

void CLabel::SetWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    ApplyStyle();
}

void CLabel::ApplyStyle()
{
    // SS_TYPEMASK clears the whole style type field, since the alignment styles are values within
    // it, not separate bits.
    LONG style = GetWindowLongA(Handle(), GWL_STYLE) & ~(SS_TYPEMASK);
    // Word wrap is consulted only for left alignment.
    if (m_alignment == TTextAlignment::Center)
        style |= SS_CENTER;
    else if (m_alignment == TTextAlignment::Right)
        style |= SS_RIGHT;
    else
        style |= m_wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
    SetWindowLongA(Handle(), GWL_STYLE, style);
    Invalidate();
}
