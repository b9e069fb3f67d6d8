// A plain container that lays its children out by their alignment.
#pragma once
#include "platform/forms/Control.h"

class CPanel : public CControl {
public:
    CPanel(CComponent *owner, CControl *parent);
    // A sunken 3D border around the panel.
    void SetBorder(bool border);

protected:
    void GetCreateParams(TCreateParams &params) override;
};
