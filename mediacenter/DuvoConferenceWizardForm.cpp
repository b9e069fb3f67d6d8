#include "mediacenter/DuvoConferenceWizardForm.h"

TfrmDuvoConferenceWizard::TfrmDuvoConferenceWizard(CComponent *owner) : TfrmAbstractWizard(owner)
{
    SetCaption("JovDuvo Conference Wizard");
}
