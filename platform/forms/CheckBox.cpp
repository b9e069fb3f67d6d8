/*
 * Uses a BS_CHECKBOX button, which does not toggle itself, so each click arrives as BN_CLICKED and
 * SetChecked flips the stored state and the shown state together.
 */
#include "platform/forms/CheckBox.h"

CCheckBox::CCheckBox(CComponent *owner, CControl *parent) : CControl(owner, parent)
{
    SetBounds(0, 0, 97, 17);
    CreateHandle();
}

void CCheckBox::GetCreateParams(TCreateParams &params)
{
    params.className = "BUTTON";
    params.style = BS_CHECKBOX | WS_TABSTOP;
}

void CCheckBox::CommandNotify(WORD code)
{
    if (code == BN_CLICKED)
        SetChecked(!m_checked);
}

void CCheckBox::SetChecked(bool checked)
{
    // Setting the same value sends no message and does not fire OnClick.
    if (m_checked == checked)
        return;
    m_checked = checked;
    SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (OnClick)
        OnClick(this);
}
