/*
 * Builds a push button whose BN_CLICKED, reflected by its parent, runs Click. Click hands
 * ModalResult to the form, then runs the bound action in place of OnClick. While an action is
 * bound, the button is one of its clients, and ActionChanged copies the action's state onto it.
 */
#include "platform/forms/Button.h"

#include "platform/forms/Form.h"

CButton::CButton(CComponent *owner, CControl *parent) : CControl(owner, parent)
{
    SetBounds(0, 0, 75, 25);
    CreateHandle();
}

// Unbinding removes this button from the action's clients before it is freed.
CButton::~CButton() { SetAction(nullptr); }

void CButton::GetCreateParams(TCreateParams &params)
{
    params.className = "BUTTON";
    params.style = BS_PUSHBUTTON | WS_TABSTOP;
}

void CButton::CommandNotify(WORD code)
{
    if (code == BN_CLICKED)
        Click();
}

void CButton::Click()
{
    // The modal result is set before the action or OnClick runs, so a handler can still change it.
    if (ModalResult != mrNone)
        if (CForm *form = ParentForm())
            form->SetModalResult(ModalResult);
    if (m_action) {
        m_action->Execute();
        return;
    }
    if (OnClick)
        OnClick(this);
}

void CButton::SetAction(CAction *action)
{
    if (m_action)
        m_action->RemoveClient(this);
    m_action = action;
    if (m_action) {
        m_action->AddClient(this);
        ActionChanged();
    }
}

void CButton::ActionChanged()
{
    if (!m_action)
        return;
    // An action with an empty caption leaves the button's own text in place.
    if (!m_action->Caption().empty())
        SetCaption(m_action->Caption());
    SetEnabled(m_action->Enabled());
    SetVisible(m_action->Visible());
    SetHint(m_action->Hint());
}
