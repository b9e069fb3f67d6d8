// The page of the connect wizard: the host to connect to and its port.
#pragma once
#include "mediacenter/SessionPageFrame.h"
#include "platform/forms/ComboBox.h"

extern const char kDuvoConferenceConnectPage[];

class TframeDuvoConferenceConnect : public TframeSessionPage {
public:
    TframeDuvoConferenceConnect(CComponent *owner, CControl *parent);

    void SetSetup(TJovCameraSetup *setup) override;
    bool IsNextEnabled() override;
    void Commit() override;

    CComboBox *cmbHost = nullptr;
    TFormatEdit *edtPort = nullptr;
};
