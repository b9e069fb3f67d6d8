// A combo box: a drop-down list, or an editable one with its text. OnChange
// fires when the user picks an item or edits the text.
#pragma once
#include <string>

#include "platform/forms/Control.h"

class CComboBox : public CControl {
public:
    // editable: the user may type a text of their own.
    CComboBox(CComponent *owner, CControl *parent, bool editable = false);
    TNotifyEvent OnChange;

    int AddItem(const std::string &text);
    virtual void Clear();
    int Count() const;
    std::string Item(int index) const;
    int IndexOf(const std::string &text) const;
    virtual void SetItemIndex(int index);
    int ItemIndex() const;
    // The edit text (an editable box) or the selected item's text.
    std::string Text() const { return Caption(); }
    void SetText(const std::string &text);

protected:
    void GetCreateParams(TCreateParams &params) override;
    void CommandNotify(WORD code) override;
    virtual void Change();

private:
    bool m_editable = false;
};
