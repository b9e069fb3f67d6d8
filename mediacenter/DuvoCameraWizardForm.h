// The wizard that asks the settings of a camera session ("JovDuvo Camera Wizard").
#pragma once
#include "mediacenter/AbstractWizardForm.h"

class TfrmDuvoCameraWizard : public TfrmAbstractWizard {
public:
    explicit TfrmDuvoCameraWizard(CComponent *owner);
    static TfrmAbstractWizard *Create(CComponent *owner) { return new TfrmDuvoCameraWizard(owner); }
    TWizardClass WizardClass() const override { return &TfrmDuvoCameraWizard::Create; }
};
