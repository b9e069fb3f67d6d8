// Finds the two heads of the stereo USB camera (by their USB product ids in
// the device path) and the camera's microphone among the capture devices,
// and writes them, with the capture size, frame rate and output mode, into
// the virtual camera setup that the control's multiplexer opens. A form that
// is never shown: the programs keep one hidden instance for its record.
#pragma once
#include <memory>
#include <string>

#include "mediacenter/DeviceList.h"
#include "mediacenter/JovCameraSetup.h"
#include "platform/forms/Form.h"

class TfrmAutoSetup : public CForm {
public:
    TfrmAutoSetup(CComponent *owner, const std::string &company, int frameRate, unsigned char sizePreset);
    TfrmAutoSetup(CComponent *owner, int frameRate, unsigned char sizePreset);
    explicit TfrmAutoSetup(CComponent *owner);
    ~TfrmAutoSetup() override;

    // 1 when both heads were found and the setup was saved, else 0.
    int AutoSetupCameras(int outputMode);
    int AutoSetup(int outputMode) { return AutoSetupCameras(outputMode); }
    // Fresh registry values and fresh device lists.
    void Reset();
    void SetExposure(bool automatic, double exposure);

    TJovCameraSetup *Setup() const { return m_setup.get(); }
    const TDeviceList *VideoInputs() const { return m_videoInputs.get(); }
    const TDeviceList *AudioInputs() const { return m_audioInputs.get(); }
    const std::string &Company() const { return m_company; }
    int InputWidth() const { return m_inputWidth; }
    int InputHeight() const { return m_inputHeight; }

protected:
    void FormCreate();
    void FormDestroy();

private:
    std::string m_company = "Quendara";
    int m_frameRate = 20;
    unsigned char m_sizePreset = 0;
    std::unique_ptr<TJovCameraSetup> m_setup;
    std::unique_ptr<TDeviceList> m_videoInputs;
    std::unique_ptr<TDeviceList> m_audioInputs;
    std::string m_leftId;
    std::string m_rightId;
    int m_inputWidth = 640;
    int m_inputHeight = 480;
    double m_defaultFrameRate = 25.0;
};
