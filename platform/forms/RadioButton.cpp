/*
 * A radio button made as a plain BS_RADIOBUTTON, so its checked state and its group are kept here
 * rather than by the system.
 */
#include "platform/forms/RadioButton.h"

CRadioButton::CRadioButton(CComponent *owner, CControl *parent) : CControl(owner, parent)
{
    SetBounds(0, 0, 113, 17);
    CreateHandle();
}

void CRadioButton::GetCreateParams(TCreateParams &params)
{
    params.className = "BUTTON";
    params.style = BS_RADIOBUTTON | WS_TABSTOP;
}

void CRadioButton::CommandNotify(WORD code)
{
    if (code == BN_CLICKED)
        SetChecked(true);
}

void CRadioButton::SetChecked(bool checked)
{
    // The early return ends the recursion: unchecking a sibling that is already unchecked does
    // nothing, so OnClick fires once per real check.
    if (m_checked == checked)
        return;
    m_checked = checked;
    SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (!checked)
        return;
    // Only CRadioButton children of the same parent are unchecked; a button without a parent has
    // no group.
    if (Parent())
        for (CControl *sibling : Parent()->Controls())
            if (auto *radio = dynamic_cast<CRadioButton *>(sibling))
                if (radio != this)
                    radio->SetChecked(false);
    if (OnClick)
        OnClick(this);
}
