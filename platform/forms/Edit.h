// A single-line edit. Every change of its text, typed or set in code,
// fires OnChange once.
#pragma once
#include <string>

#include "platform/forms/Control.h"

class CEdit : public CControl {
public:
    CEdit(CComponent *owner, CControl *parent);
    TNotifyEvent OnChange;
    TNotifyEvent OnExit;
    std::string Text() const { return Caption(); }
    void SetText(const std::string &text);
    void SetCaption(const std::string &text) override { SetText(text); }
    void SetPasswordChar(char c);
    char PasswordChar() const { return m_passwordChar; }
    void SetReadOnly(bool readOnly);

protected:
    void GetCreateParams(TCreateParams &params) override;
    void CommandNotify(WORD code) override;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
    virtual void Change();

private:
    int m_settingText = 0;
    char m_passwordChar = 0;
};
