// The page of the broadcast wizard: the port to serve the Windows Media
// HTTP broadcast on, the audio capture device (required) and the encoder
// profile file, plus the virtual camera's property sheet.
#pragma once
#include "mediacenter/SessionPageFrame.h"

extern const char kWMEConferenceCameraPage[];

class TframeWMEConferenceCamera : public TframeSessionPage {
public:
    TframeWMEConferenceCamera(CComponent *owner, CControl *parent);

    void SetSetup(TJovCameraSetup *setup) override;
    bool IsNextEnabled() override;
    void Commit() override;
    // Shows the camera property filter's pages; its failure when the filter
    // is not present or cannot be bound.
    HRESULT ShowCameraProperties();

    TFormatEdit *edtPort = nullptr;
    TLookupComboBox *cmbAudioDevice = nullptr;
    TLookupComboBox *cmbWMEProfileFileName = nullptr;
    CButton *btnWMEProfileFileName = nullptr;
    CButton *btnSetupCamera = nullptr;
};
