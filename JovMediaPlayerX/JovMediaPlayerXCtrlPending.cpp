// Members of the control whose behaviour (cameras, capture, broadcast, still
// images, Flash attachment) is not built yet. Each answers what it answers on
// a control with nothing open (no camera or capture graph); members whose
// answer needs their own Part built (stills, Flash) answer E_NOTIMPL.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

void CJovMediaPlayerXCtrl::AboutBox() {}

short CJovMediaPlayerXCtrl::IsOpenGLStereoAvailable() { return 0; }
long CJovMediaPlayerXCtrl::PreviewDuvoCamera(std::string, std::string, short, double) { return E_FAIL; }
long CJovMediaPlayerXCtrl::PreviewDuvoCameraSingle(std::string, long, double) { return E_FAIL; }
long CJovMediaPlayerXCtrl::CameraProperties() { return E_FAIL; }
long CJovMediaPlayerXCtrl::ConferenceConnect(std::string, long, std::string) { return E_FAIL; }
long CJovMediaPlayerXCtrl::ConferenceDuvoCameraSingle(std::string, long, double, std::string, long, std::string)
{
    return E_FAIL;
}
long CJovMediaPlayerXCtrl::ConferenceDuvoCamera(std::string, std::string, short, double, std::string, long,
                                                std::string)
{
    return E_FAIL;
}
long CJovMediaPlayerXCtrl::GetDefaultMediaTypeForSource(std::string, long *) { return E_FAIL; }
long CJovMediaPlayerXCtrl::SetDefaultMediaTypeForSource(std::string, long) { return E_FAIL; }
long CJovMediaPlayerXCtrl::AttachToFlash(IUnknown *, long, long, long, long, long) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::OpenWMEHttpHost(std::string, long, std::string) { return E_FAIL; }
long CJovMediaPlayerXCtrl::OpenWMEWebHost(long, std::string, long, double, long, long, AxBool, AxBool)
{
    return E_FAIL;
}
long CJovMediaPlayerXCtrl::OpenJPS(std::string) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::OpenWMEFileCapture(std::string, std::string, std::string) { return E_FAIL; }
long CJovMediaPlayerXCtrl::OpenWMEFileCapture2(std::string, std::string, std::string, long, double, long, long,
                                               AxBool, AxBool)
{
    return E_FAIL;
}
long CJovMediaPlayerXCtrl::OpenDSFileCapture(std::string, std::string, std::string, std::string) { return E_FAIL; }
// Does nothing, as the capture members define it.
long CJovMediaPlayerXCtrl::OpenDSFileCapture2(std::string, std::string, std::string, std::string, long, double, long,
                                              long, AxBool, AxBool)
{
    return S_OK;
}
long CJovMediaPlayerXCtrl::PreviewVirtualCamera(short) { return E_FAIL; }
// Never fails: without a camera graph no sample is handed out.
long CJovMediaPlayerXCtrl::GetCameraSample(IUnknown **) { return S_OK; }
// The calibration members answer S_OK without a camera graph; the status reads 0.
long CJovMediaPlayerXCtrl::AutoCalibrate() { return S_OK; }
long CJovMediaPlayerXCtrl::CancelAutoCalibrate() { return S_OK; }
long CJovMediaPlayerXCtrl::GetAutoCalibrateStatus(long *status)
{
    if (status)
        *status = 0;
    return S_OK;
}
long CJovMediaPlayerXCtrl::SetCameraCalibration(double, double, double, double, double) { return S_OK; }
long CJovMediaPlayerXCtrl::GetCameraCalibration(double *, double *, double *, double *, double *) { return S_OK; }
short CJovMediaPlayerXCtrl::IsCameraSharing() { return 0; }
long CJovMediaPlayerXCtrl::FindCameras() { return 0; }
short CJovMediaPlayerXCtrl::GetFoundLeftCamera() { return 0; }
short CJovMediaPlayerXCtrl::GetFoundRightCamera() { return 0; }
double CJovMediaPlayerXCtrl::GetExposure() { return -1.0; }
void CJovMediaPlayerXCtrl::SetExposure(double) {}
short CJovMediaPlayerXCtrl::GetExposureAuto() { return -1; }
void CJovMediaPlayerXCtrl::SetExposureAuto(short) {}

void CJovMediaPlayerXCtrl::OnImageStreamReady(IStream *stream)
{
    if (stream)
        stream->AddRef();
    if (m_imageStream)
        m_imageStream->Release();
    m_imageStream = stream;
}

// Stored members not built yet.
void CJovMediaPlayerXCtrl::SetFlashFPS(double v) { m_flashFps = v; }
short CJovMediaPlayerXCtrl::GetRenderTestPattern() { return m_renderTestPattern; }
void CJovMediaPlayerXCtrl::SetRenderTestPattern(short v) { m_renderTestPattern = v; }
long CJovMediaPlayerXCtrl::GetSharedKey() { return m_sharedKey; }
void CJovMediaPlayerXCtrl::SetSharedKey(long v) { m_sharedKey = v; }

// Sources the transport asks about, held by members not built yet.
bool CJovMediaPlayerXCtrl::MultiplexerHeld() const { return false; }
bool CJovMediaPlayerXCtrl::OleSourceHeld() const { return false; }
