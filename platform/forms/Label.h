// A text label; clickable (OnClick), aligned text, word wrap.
#pragma once
#include "platform/forms/Control.h"

class CLabel : public CControl {
public:
    CLabel(CComponent *owner, CControl *parent);
    TNotifyEvent OnClick;
    void SetAlignment(TTextAlignment alignment);
    void SetWordWrap(bool wrap);

protected:
    void GetCreateParams(TCreateParams &params) override;
    void CommandNotify(WORD code) override;

private:
    // Rewrites the style from both fields, so one setter keeps the other's effect.
    void ApplyStyle();
    TTextAlignment m_alignment = TTextAlignment::Left;
    // Takes effect only with left alignment.
    bool m_wordWrap = false;
};
