#include "mediacenter/DuvoCameraWizardForm.h"

// Builds the camera session wizard; only its caption is set here.
TfrmDuvoCameraWizard::TfrmDuvoCameraWizard(CComponent *owner) : TfrmAbstractWizard(owner)
{
    SetCaption("JovDuvo Camera Wizard");
}
