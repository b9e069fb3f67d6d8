// What the three session pages share: each is the only page of its wizard
// (Next finishes), Back is allowed only through the history, a caller with
// no record gets one bound to no key, and helpers to lay out labelled
// inputs that report every change to the wizard.
#pragma once
#include <string>

#include "mediacenter/AbstractWizardFrame.h"
#include "mediacenter/FormatEdit.h"
#include "mediacenter/LookupComboBox.h"
#include "platform/forms/Button.h"
#include "platform/forms/Label.h"

class TframeSessionPage : public TframeAbstractWizard {
public:
    TframeSessionPage(CComponent *owner, CControl *parent);

    bool CanGoNext(std::string &nextPage) override
    {
        nextPage.clear();
        return true;
    }
    bool CanGoBack() override { return true; }
    bool IsBackAllowed() override { return false; }
    TJovCameraSetup *CreateDefaultSetup() override { return new TJovCameraSetup(); }

protected:
    CLabel *AddLabel(CControl *parent, const std::string &text, int left, int top, int width = 300);
    TLookupComboBox *AddList(CControl *parent, const char *name, int left, int top, int width = 260);
    TFormatEdit *AddPortEdit(CControl *parent, int left, int top);
    CButton *AddBrowse(CControl *parent, const char *name, const std::string &caption, int left, int top,
                       int width = 25);
};
