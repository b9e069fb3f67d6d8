// The "Capture Format" dialog: before a camera session on the program's own
// cameras it asks the capture size, the stereo format the session sends out
// and the frame rate, prefilled from the virtual camera setup. Exposure is
// always automatic here (its slider stays hidden). The answers are read back
// through the getters.
#pragma once
#include <string>

#include "mediacenter/JovCameraSetup.h"
#include "platform/forms/Action.h"
#include "platform/forms/Button.h"
#include "platform/forms/Form.h"
#include "platform/forms/Label.h"
#include "platform/forms/Panel.h"
#include "platform/forms/RadioButton.h"
#include "platform/forms/TrackBar.h"

class TfrmCaptureFormat : public CForm {
public:
    explicit TfrmCaptureFormat(CComponent *owner);

    // 3 (1024 x 768), 2 (960 x 720), 1 (800 x 600), else 0.
    int GetSizePreset() const;
    // The output mode to send: 23, 11, 16 or 22; 24 when none is checked.
    int GetOutputFormat() const;
    // The mode the main window switches to: 29 (keep) for either 3DTV
    // format, 2 for either anaglyph, 0 when none is checked.
    int GetViewerRenderer() const;
    int GetFrameRate() const { return tbFrameRate->Position(); }
    bool GetExposureAuto() const { return tbExposure->Position() < 1; }
    double GetExposure() const { return tbExposure->Position(); }

    // Prefills the dialog from the record (nothing for none); marks the
    // record's exposure automatic in memory.
    void LoadFromSetup(TJovCameraSetup *setup);
    // Loads from "\Software\<company>\Virtual Camera".
    void LoadFromRegistry(const std::string &company = "Quendara");

    CPanel *imgSide = nullptr;
    CPanel *grpSize = nullptr;
    CPanel *grpFormat = nullptr;
    CRadioButton *rbH1024Format = nullptr;
    CRadioButton *rbH960Format = nullptr;
    CRadioButton *rbH800Format = nullptr;
    CRadioButton *rbH640Format = nullptr;
    CRadioButton *rb3DTVSBS = nullptr;
    CRadioButton *rb3DTVSBSFull = nullptr;
    CRadioButton *rbAnaglyph = nullptr;
    CRadioButton *rbAnaglyphLCD = nullptr;
    CLabel *lblFrameRateTitle = nullptr;
    CTrackBar *tbFrameRate = nullptr;
    CLabel *lblFrameRate = nullptr;
    CLabel *lblExposureTitle = nullptr;
    CLabel *lblExposureHint = nullptr;
    CTrackBar *tbExposure = nullptr;
    CLabel *lblExposure = nullptr;
    CActionList *actionList = nullptr;
    CAction *actOk = nullptr;
    CAction *actCancel = nullptr;
    CButton *pbNext = nullptr;
    CButton *pbCancel = nullptr;

protected:
    void SizeClick(CComponent *sender);
    void tbFrameRateChange(CComponent *sender);
    void tbExposureChange(CComponent *sender);
    void actOkUpdate(CComponent *sender);

private:
    CRadioButton *AddRadio(CPanel *group, const char *name, const char *text, long tag, int top);
};
