/*
 * Builds the common session page: a frame of fixed size and helpers that create and place controls
 * on a given parent with the frame as owner. The list and the port edit report each change through
 * Changed, so the wizard rechecks the page after every edit; labels and browse buttons are only
 * created and placed, and a browse button's click is left to the page that adds it.
 */
#include "mediacenter/SessionPageFrame.h"

#include "mediacenter/SessionPageLists.h"

TframeSessionPage::TframeSessionPage(CComponent *owner, CControl *parent)
    : TframeAbstractWizard(owner, parent)
{
    SetBounds(0, 0, 380, 300);
}

CLabel *TframeSessionPage::AddLabel(CControl *parent, const std::string &text, int left, int top, int width)
{
    auto *label = new CLabel(this, parent);
    label->SetCaption(text);
    label->SetBounds(left, top, width, 16);
    return label;
}

TLookupComboBox *TframeSessionPage::AddList(CControl *parent, const char *name, int left, int top, int width)
{
    auto *list = new TLookupComboBox(this, parent);
    list->Name = name;
    // A list's value is text and starts empty.
    list->ValueType = vtString;
    list->ValueDefault = "";
    list->SetBounds(left, top, width, 200);
    list->OnChange = [this](CComponent *) { Changed(); };
    return list;
}

TFormatEdit *TframeSessionPage::AddPortEdit(CControl *parent, int left, int top)
{
    auto *edit = new TFormatEdit(this, parent);
    edit->Name = "edtPort";
    edit->SetBounds(left, top, 80, 21);
    // The port edit's format comes from the shared page lists; its change handler is set after
    // that.
    SessionPages::InitPortEdit(edit);
    edit->OnChange = [this](CComponent *) { Changed(); };
    return edit;
}

CButton *TframeSessionPage::AddBrowse(CControl *parent, const char *name, const std::string &caption,
                                      int left, int top, int width)
{
    auto *button = new CButton(this, parent);
    button->Name = name;
    button->SetCaption(caption);
    button->SetBounds(left, top, width, 21);
    return button;
}
