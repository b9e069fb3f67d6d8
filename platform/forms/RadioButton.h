// A radio button. Checking it (by the user or in code) unchecks the other
// radio buttons of the same container and fires its OnClick; unchecking
// fires nothing. Each container holds its own group.
#pragma once
#include "platform/forms/Control.h"

class CRadioButton : public CControl {
public:
    CRadioButton(CComponent *owner, CControl *parent);
    TNotifyEvent OnClick;
    void SetChecked(bool checked);
    bool Checked() const { return m_checked; }

protected:
    void GetCreateParams(TCreateParams &params) override;
    void CommandNotify(WORD code) override;

private:
    bool m_checked = false;
};
