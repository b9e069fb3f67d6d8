// The wizard window: a page area over the buttons "< Back", "Next >" and
// "Cancel", a history of the page class names shown, and the one record
// that every page edits. Next commits the page and goes on (or finishes on
// an empty next name); Back commits the page too and returns to the
// previous one (or cancels past the first); Cancel commits nothing. Enter
// and Escape act as Next and Cancel only while those buttons are enabled.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "mediacenter/AbstractWizardFrame.h"
#include "mediacenter/FramePanel.h"
#include "mediacenter/JovCameraSetup.h"
#include "platform/forms/Button.h"
#include "platform/forms/Form.h"
#include "platform/forms/Panel.h"

class TfrmAbstractWizard;
// A wizard class: makes a wizard window of that class.
using TWizardClass = TfrmAbstractWizard *(*)(CComponent *owner);

class TfrmAbstractWizard : public CForm {
public:
    explicit TfrmAbstractWizard(CComponent *owner);
    ~TfrmAbstractWizard() override;

    // Runs a wizard of the class modally from firstPage. With setup null the
    // page's default record is created and handed back (the caller frees it).
    // Answers whether the wizard ended with OK.
    static bool RunWizard(TWizardClass wizardClass, CComponent *owner, const std::string &firstPage,
                          TJovCameraSetup *&setup);

    virtual TframeAbstractWizard *CurrentPage() const;
    // Press the button (posted, so it behaves as a click), only while enabled.
    virtual void ClickNext();
    virtual void ClickBack();
    virtual void ClickCancel();
    virtual TWizardClass WizardClass() const = 0;

    // The buttons follow the current page.
    void UpdateButtons();
    // Appends the page to the history and loads it.
    void ShowPage(const std::string &className);

    TJovCameraSetup *Setup = nullptr;
    const std::vector<std::string> &History() const { return m_history; }

    CPanel *pnlTop = nullptr;
    CPanel *imgWizard = nullptr;
    TFramePanel *pnlWizardFrames = nullptr;
    CPanel *pnlBottom = nullptr;
    CButton *pbNext = nullptr;
    CButton *pbBack = nullptr;
    CButton *pbCancel = nullptr;

protected:
    void pnlWizardFramesLoadFrame(CComponent *sender);
    void pbNextClick(CComponent *sender);
    void pbBackClick(CComponent *sender);
    void pbCancelClick(CComponent *sender);
    void FormKeyUp(CComponent *sender, WORD &key, TShiftState shift);
    void FormCreate();

private:
    static void PostClick(CButton *button);

    std::vector<std::string> m_history;
};
