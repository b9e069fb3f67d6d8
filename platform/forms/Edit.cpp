/*
 * Wraps the system EDIT control. The constructor sets default bounds and creates the window.
 * SetText writes the text and raises Change itself, while a counter mutes the EN_CHANGE that the
 * write may send back through CommandNotify. A focus loss runs the base handling before OnExit.
 */
#include "platform/forms/Edit.h"

CEdit::CEdit(CComponent *owner, CControl *parent) : CControl(owner, parent)
{
    SetBounds(0, 0, 121, 21);
    CreateHandle();
}

void CEdit::GetCreateParams(TCreateParams &params)
{
    params.className = "EDIT";
    params.style = ES_AUTOHSCROLL | WS_TABSTOP;
    params.exStyle = WS_EX_CLIENTEDGE;
}

void CEdit::SetText(const std::string &text)
{
    // An equal text returns before any write, so setting the current text fires no OnChange.
    if (text == Caption())
        return;
    // The edit's own EN_CHANGE for WM_SETTEXT is not relied on: the change
    // fires here exactly once.
    ++m_settingText;
    SetWindowTextA(Handle(), text.c_str());
    --m_settingText;
    Change();
}

void CEdit::CommandNotify(WORD code)
{
    if (code == EN_CHANGE && !m_settingText)
        Change();
}

void CEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

void CEdit::SetPasswordChar(char c)
{
    m_passwordChar = c;
    // The cast to unsigned char keeps characters above 127 from sign-extending into the WPARAM.
    SendMessageA(Handle(), EM_SETPASSWORDCHAR, static_cast<unsigned char>(c), 0);
    Invalidate();
}

void CEdit::SetReadOnly(bool readOnly) { SendMessageA(Handle(), EM_SETREADONLY, readOnly, 0); }

LRESULT CEdit::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_KILLFOCUS) {
        // OnExit runs only after the base window procedure has handled WM_KILLFOCUS.
        LRESULT r = CControl::WndProc(msg, wp, lp);
        if (OnExit)
            OnExit(this);
        return r;
    }
    return CControl::WndProc(msg, wp, lp);
}
