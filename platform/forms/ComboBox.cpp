/*
 * Wraps a combo box whose items live in the window and are reached through CB_ messages, so every
 * item call depends on the handle the constructor creates. OnChange fires from the reflected
 * selection and edit notifications, and from SetText on an editable box.
 */
#include "platform/forms/ComboBox.h"

CComboBox::CComboBox(CComponent *owner, CControl *parent, bool editable)
    : CControl(owner, parent), m_editable(editable)
{
    // A combo box's window height also sets how tall its dropped-down list is.
    SetBounds(0, 0, 145, 200);
    CreateHandle();
}

void CComboBox::GetCreateParams(TCreateParams &params)
{
    params.className = "COMBOBOX";
    params.style = (m_editable ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST) | WS_VSCROLL | WS_TABSTOP;
}

void CComboBox::CommandNotify(WORD code)
{
    if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)
        Change();
}

void CComboBox::Change()
{
    if (OnChange)
        OnChange(this);
}

int CComboBox::AddItem(const std::string &text)
{
    // Answers the new item's zero-based index, or CB_ERR or CB_ERRSPACE on failure.
    return static_cast<int>(SendMessageA(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void CComboBox::Clear() { SendMessageA(Handle(), CB_RESETCONTENT, 0, 0); }

int CComboBox::Count() const { return static_cast<int>(SendMessageA(Handle(), CB_GETCOUNT, 0, 0)); }

std::string CComboBox::Item(int index) const
{
    LRESULT n = SendMessageA(Handle(), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (n == CB_ERR)
        return std::string();
    // One extra character holds the terminator; the resize afterwards trims it, or empties the
    // text on failure.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    n = SendMessageA(Handle(), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(n == CB_ERR ? 0 : static_cast<size_t>(n));
    return text;
}

int CComboBox::IndexOf(const std::string &text) const
{
    // Compares case-sensitively and returns the first match.
    for (int i = 0, n = Count(); i < n; ++i)
        if (Item(i) == text)
            return i;
    return -1;
}

void CComboBox::SetItemIndex(int index)
{
    SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int CComboBox::ItemIndex() const { return static_cast<int>(SendMessageA(Handle(), CB_GETCURSEL, 0, 0)); }

void CComboBox::SetText(const std::string &text)
{
    if (m_editable) {
        // Setting the text in code sends no CBN_EDITCHANGE, so Change is called here.
        SetCaption(text);
        Change();
        return;
    }
    // A text that matches no item gives -1 from IndexOf, which clears the selection. CB_SETCURSEL
    // raises no CBN_SELCHANGE, so OnChange does not fire on this path.
    SetItemIndex(IndexOf(text));
}
