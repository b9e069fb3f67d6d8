// A push button: OnClick, a modal result handed to its form, an action it
// follows and executes, and a popup menu as its context menu.
#pragma once
#include "platform/forms/Action.h"
#include "platform/forms/Control.h"

class CButton : public CControl, public IActionClient {
public:
    CButton(CComponent *owner, CControl *parent);
    ~CButton() override;

    TNotifyEvent OnClick;
    // Set on the parent form when clicked (mrNone: none).
    int ModalResult = mrNone;
    void SetAction(CAction *action);
    CAction *Action() const { return m_action; }
    // Runs what a click runs.
    virtual void Click();

    // IActionClient
    void ActionChanged() override;
    void ActionFreed() override { m_action = nullptr; }

protected:
    void GetCreateParams(TCreateParams &params) override;
    void CommandNotify(WORD code) override;

private:
    CAction *m_action = nullptr;
};
