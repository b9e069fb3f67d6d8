// The base of every wizard page: a frame that edits one camera setup record
// (not owned) and tells its wizard when it wants to go on, go back or have
// its buttons re-evaluated. Pages fill their controls in SetSetup and write
// them back only in Commit, so a cancelled wizard leaves the record as it
// was.
#pragma once
#include <string>

#include "mediacenter/JovCameraSetup.h"
#include "platform/forms/Frame.h"

class TframeAbstractWizard : public CFrame {
public:
    TframeAbstractWizard(CComponent *owner, CControl *parent);

    TNotifyEvent OnRequestNext;
    TNotifyEvent OnRequestBack;
    TNotifyEvent OnChanged;

    // Stores the record (none is allowed); pages also fill their controls.
    virtual void SetSetup(TJovCameraSetup *setup) { m_setup = setup; }
    virtual TJovCameraSetup *GetSetup() const { return m_setup; }
    virtual void RequestNext();
    virtual void RequestBack();
    virtual void Changed();
    // May the wizard leave for nextPage ("" finishes)?
    virtual bool CanGoNext(std::string &nextPage) = 0;
    virtual bool CanGoBack() = 0;
    // After the page is shown / before it is left.
    virtual void Enter() {}
    virtual void Leave() {}
    // A record of the page's kind for a caller that handed none (the caller
    // owns it).
    virtual TJovCameraSetup *CreateDefaultSetup() = 0;
    virtual bool IsNextEnabled() = 0;
    // False: Back is enabled only when the history holds more than one page.
    virtual bool IsBackAllowed() = 0;
    virtual std::string GetNextCaption() { return "Next >"; }
    virtual std::string GetBackCaption() { return "< Back"; }
    // Writes the controls into the record.
    virtual void Commit() {}

protected:
    TJovCameraSetup *m_setup = nullptr;
};
