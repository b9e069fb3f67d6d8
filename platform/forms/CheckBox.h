// A check box. Changing Checked, by the user or in code, fires OnClick.
#pragma once
#include "platform/forms/Control.h"

class CCheckBox : public CControl {
public:
    CCheckBox(CComponent *owner, CControl *parent);
    TNotifyEvent OnClick;
    void SetChecked(bool checked);
    bool Checked() const { return m_checked; }

protected:
    void GetCreateParams(TCreateParams &params) override;
    void CommandNotify(WORD code) override;

private:
    bool m_checked = false;
};
