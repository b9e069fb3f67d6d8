// Members of the control whose behaviour (media opening, playback transport,
// view settings reaching the renderer, cameras, capture, broadcast, still
// images, Flash attachment) is not built yet. Queries answer the state of a
// control with nothing open; methods answer E_NOTIMPL; view properties keep
// their value so hosts can already set them.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

void CJovMediaPlayerXCtrl::AboutBox() {}
long CJovMediaPlayerXCtrl::Play() { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::Pause() { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::Stop() { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::Step(long) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::Restart() { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::SeekFrame(LONGLONG) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::OpenFile(std::string) { return E_NOTIMPL; }

long CJovMediaPlayerXCtrl::OpenURL(std::string url)
{
    // An anonymous open forgets credentials given with an earlier URL.
    SetCredentials(url, std::string(), std::string());
    return E_NOTIMPL;
}

long CJovMediaPlayerXCtrl::OpenURLCredentials(std::string url, std::string user, std::string password)
{
    SetCredentials(url, user, password);
    return E_NOTIMPL;
}

long CJovMediaPlayerXCtrl::Close() { return E_NOTIMPL; }
short CJovMediaPlayerXCtrl::IsOpen() { return 0; }
long CJovMediaPlayerXCtrl::GetState() { return 4; }  // nothing open
LONGLONG CJovMediaPlayerXCtrl::GetFrame() { return 0; }
long CJovMediaPlayerXCtrl::SetFrame(LONGLONG) { return E_NOTIMPL; }
short CJovMediaPlayerXCtrl::IsRewindEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsStepBackEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsPlayEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsStopEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsPauseEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsStepForwardEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsFastForwardEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsOpenGLStereoAvailable() { return 0; }
LONGLONG CJovMediaPlayerXCtrl::GetDurationTime() { return 0; }
LONGLONG CJovMediaPlayerXCtrl::GetDurationFrame() { return 0; }
LONGLONG CJovMediaPlayerXCtrl::GetPosition() { return 0; }
long CJovMediaPlayerXCtrl::SeekPosition(LONGLONG) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::PreviewDuvoCamera(std::string, std::string, short, double) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::PreviewDuvoCameraSingle(std::string, long, double) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::CameraProperties() { return E_NOTIMPL; }
short CJovMediaPlayerXCtrl::IsPreview() { return 0; }
long CJovMediaPlayerXCtrl::ConferenceConnect(std::string, long, std::string) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::ConferenceDuvoCameraSingle(std::string, long, double, std::string, long, std::string)
{
    return E_NOTIMPL;
}
long CJovMediaPlayerXCtrl::ConferenceDuvoCamera(std::string, std::string, short, double, std::string, long,
                                                std::string)
{
    return E_NOTIMPL;
}
long CJovMediaPlayerXCtrl::GetDefaultMediaTypeForSource(std::string, long *) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::SetDefaultMediaTypeForSource(std::string, long) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::AttachToFlash(IUnknown *, long, long, long, long, long) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::OpenWMEHttpHost(std::string, long, std::string) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::OpenWMEWebHost(long, std::string, long, double, long, long, AxBool, AxBool)
{
    return E_NOTIMPL;
}
long CJovMediaPlayerXCtrl::OpenJPS(std::string) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::OpenWMEFileCapture(std::string, std::string, std::string) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::OpenWMEFileCapture2(std::string, std::string, std::string, long, double, long, long,
                                               AxBool, AxBool)
{
    return E_NOTIMPL;
}
long CJovMediaPlayerXCtrl::OpenDSFileCapture(std::string, std::string, std::string, std::string) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::OpenDSFileCapture2(std::string, std::string, std::string, std::string, long, double, long,
                                              long, AxBool, AxBool)
{
    return E_NOTIMPL;
}
long CJovMediaPlayerXCtrl::PreviewVirtualCamera(short) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::GetCameraSample(IUnknown **) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::AutoCalibrate() { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::CancelAutoCalibrate() { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::GetAutoCalibrateStatus(long *) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::SetCameraCalibration(double, double, double, double, double) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::GetCameraCalibration(double *, double *, double *, double *, double *) { return E_NOTIMPL; }
void CJovMediaPlayerXCtrl::ReloadViewingPreferences() {}
long CJovMediaPlayerXCtrl::FastForward() { return E_NOTIMPL; }
short CJovMediaPlayerXCtrl::IsCameraSharing() { return 0; }
long CJovMediaPlayerXCtrl::FindCameras() { return E_NOTIMPL; }
short CJovMediaPlayerXCtrl::GetFoundLeftCamera() { return 0; }
short CJovMediaPlayerXCtrl::GetFoundRightCamera() { return 0; }
double CJovMediaPlayerXCtrl::GetExposure() { return 0.0; }
void CJovMediaPlayerXCtrl::SetExposure(double) {}
short CJovMediaPlayerXCtrl::GetExposureAuto() { return 0; }
void CJovMediaPlayerXCtrl::SetExposureAuto(short) {}

void CJovMediaPlayerXCtrl::ResetCorrection()
{
    m_verticalCorrection = 0.0;
    m_crossCorrection = 0.0;
    m_thetaCorrection = 0.0;
    m_barrelCorrection = 0.0;
    SetModifiedFlag();
    FireUpdateMenu();
}

void CJovMediaPlayerXCtrl::OnImageStreamReady(IStream *stream)
{
    if (stream)
        stream->AddRef();
    if (m_imageStream)
        m_imageStream->Release();
    m_imageStream = stream;
}

// View properties: stored until the renderer they drive exists.
double CJovMediaPlayerXCtrl::GetRate() { return m_rate; }
void CJovMediaPlayerXCtrl::SetRate(double v) { m_rate = v; SetModifiedFlag(); }
double CJovMediaPlayerXCtrl::GetSize() { return m_size; }
void CJovMediaPlayerXCtrl::SetSize(double v) { m_size = v; SetModifiedFlag(); }
long CJovMediaPlayerXCtrl::GetRenderer() { return m_renderer; }
void CJovMediaPlayerXCtrl::SetRenderer(long v) { m_renderer = v; }
short CJovMediaPlayerXCtrl::GetFlipped() { return m_flipped; }
void CJovMediaPlayerXCtrl::SetFlipped(short v) { m_flipped = v; SetModifiedFlag(); }
short CJovMediaPlayerXCtrl::GetFullscreen() { return m_fullscreen; }
void CJovMediaPlayerXCtrl::SetFullscreen(short v) { m_fullscreen = v; }
void CJovMediaPlayerXCtrl::SetVerticalCorrection(double v) { m_verticalCorrection = v; SetModifiedFlag(); }
void CJovMediaPlayerXCtrl::SetCrossCorrection(double v) { m_crossCorrection = v; SetModifiedFlag(); }
void CJovMediaPlayerXCtrl::SetThetaCorrection(double v) { m_thetaCorrection = v; SetModifiedFlag(); }
void CJovMediaPlayerXCtrl::SetBarrelCorrection(double v) { m_barrelCorrection = v; SetModifiedFlag(); }
long CJovMediaPlayerXCtrl::GetSplitter() { return m_splitter; }
void CJovMediaPlayerXCtrl::SetSplitter(long v) { m_splitter = v; SetModifiedFlag(); }
void CJovMediaPlayerXCtrl::SetLoopPlay(short v) { m_loopPlay = v; }
short CJovMediaPlayerXCtrl::GetUseEntireDesktopForFullscreen() { return m_useEntireDesktop; }
void CJovMediaPlayerXCtrl::SetUseEntireDesktopForFullscreen(short v) { m_useEntireDesktop = v; }
void CJovMediaPlayerXCtrl::SetFlashFPS(double v) { m_flashFps = v; }
long CJovMediaPlayerXCtrl::GetDrawLibrary() { return m_drawLibrary; }
void CJovMediaPlayerXCtrl::SetDrawLibrary(long v) { m_drawLibrary = v; }
long CJovMediaPlayerXCtrl::GetDrawLibraryQuality() { return m_drawLibraryQuality; }
void CJovMediaPlayerXCtrl::SetDrawLibraryQuality(long v) { m_drawLibraryQuality = v; }
AxResult CJovMediaPlayerXCtrl::SetSrc(std::string v)
{
    if (v.size() > kMaxPersistedText)
        return AxResult{E_INVALIDARG};
    m_src = v;
    SetModifiedFlag();
    return AxResult{};
}
short CJovMediaPlayerXCtrl::GetRenderTestPattern() { return m_renderTestPattern; }
void CJovMediaPlayerXCtrl::SetRenderTestPattern(short v) { m_renderTestPattern = v; }
void CJovMediaPlayerXCtrl::SetAllow3D(short v) { m_allow3D = v; }
void CJovMediaPlayerXCtrl::SetGammaRed(double v) { m_gammaRed = v; }
void CJovMediaPlayerXCtrl::SetGammaGreen(double v) { m_gammaGreen = v; }
void CJovMediaPlayerXCtrl::SetGammaBlue(double v) { m_gammaBlue = v; }
void CJovMediaPlayerXCtrl::SetBrightness(double v) { m_brightness = v; }
void CJovMediaPlayerXCtrl::SetColorTransformType(long v) { m_colorTransformType = v; }
long CJovMediaPlayerXCtrl::GetSharedKey() { return m_sharedKey; }
void CJovMediaPlayerXCtrl::SetSharedKey(long v) { m_sharedKey = v; }
