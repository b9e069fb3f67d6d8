// The page of the capture wizard: the file to capture to, the audio device,
// and either an encoder profile ("Windows Media Encoder", tag 0) or a video
// and an audio compressor ("Custom", tag 1), whose configuration dialogs it
// shows from a private filter graph.
#pragma once
#include <strmif.h>

#include "mediacenter/SessionPageFrame.h"
#include "platform/forms/Edit.h"
#include "platform/forms/PageControl.h"
#include "platform/forms/TabSheet.h"

extern const char kDuvoCaptureCameraPage[];

class TframeDuvoCaptureCamera : public TframeSessionPage {
public:
    TframeDuvoCaptureCamera(CComponent *owner, CControl *parent);
    ~TframeDuvoCaptureCamera() override;

    void SetSetup(TJovCameraSetup *setup) override;
    bool IsNextEnabled() override;
    void Commit() override;
    // Binds the chosen compressor of the category in the page's graph and
    // shows its configuration dialog; S_FALSE when it offers none, the
    // failure when it cannot be bound (it may have gone since listing).
    HRESULT ConfigureCompressor(const GUID &category, const std::string &displayName);

    TLookupComboBox *cmbAudioDevice = nullptr;
    CPageControl *pcCaptureType = nullptr;
    CTabSheet *tsWME = nullptr;
    CTabSheet *tsCustom = nullptr;
    TLookupComboBox *cmbWMEProfileFileName = nullptr;
    CButton *btnWMEProfileFileName = nullptr;
    TLookupComboBox *cmbVideoCompressor = nullptr;
    CButton *btnVideoCompressor = nullptr;
    TLookupComboBox *cmbAudioCompressor = nullptr;
    CButton *btnAudioCompressor = nullptr;
    CEdit *edtCaptureFilename = nullptr;
    CButton *btnCaptureFilename = nullptr;

private:
    void ClearGraph();
    void BrowseCaptureFile();

    IGraphBuilder *m_graph = nullptr;
};
