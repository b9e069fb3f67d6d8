/*
 * Each request goes to the handler the wizard window installed on load; a page with no handler
 * installed does nothing.
 */
#include "mediacenter/AbstractWizardFrame.h"

TframeAbstractWizard::TframeAbstractWizard(CComponent *owner, CControl *parent) : CFrame(owner, parent) {}

void TframeAbstractWizard::RequestNext()
{
    if (OnRequestNext)
        OnRequestNext(this);
}

void TframeAbstractWizard::RequestBack()
{
    if (OnRequestBack)
        OnRequestBack(this);
}

void TframeAbstractWizard::Changed()
{
    if (OnChanged)
        OnChanged(this);
}
