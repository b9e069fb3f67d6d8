// The wizard that asks the settings of a conference session ("JovDuvo Conference Wizard").
#pragma once
#include "mediacenter/AbstractWizardForm.h"

class TfrmDuvoConferenceWizard : public TfrmAbstractWizard {
public:
    explicit TfrmDuvoConferenceWizard(CComponent *owner);
    static TfrmAbstractWizard *Create(CComponent *owner) { return new TfrmDuvoConferenceWizard(owner); }
    TWizardClass WizardClass() const override { return &TfrmDuvoConferenceWizard::Create; }
};
