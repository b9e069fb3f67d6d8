// Members of the control whose behaviour (the rest of the playback transport,
// cameras, capture, broadcast, still images, Flash attachment) is not built
// yet. Queries answer the state of a control with nothing open; methods answer
// E_NOTIMPL.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

long CJovMediaPlayerXCtrl::Stop() { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::Step(long) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::Restart() { return E_NOTIMPL; }

short CJovMediaPlayerXCtrl::IsRewindEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsStepBackEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsPlayEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsStopEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsPauseEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsStepForwardEnabled() { return 0; }
short CJovMediaPlayerXCtrl::IsFastForwardEnabled() { return 0; }
LONGLONG CJovMediaPlayerXCtrl::GetDurationTime() { return 0; }
LONGLONG CJovMediaPlayerXCtrl::GetDurationFrame() { return 0; }
LONGLONG CJovMediaPlayerXCtrl::GetPosition() { return 0; }
long CJovMediaPlayerXCtrl::SeekPosition(LONGLONG) { return E_NOTIMPL; }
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
long CJovMediaPlayerXCtrl::FastForward() { return E_NOTIMPL; }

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
long CJovMediaPlayerXCtrl::GetSharedKey() { return m_sharedKey; }
void CJovMediaPlayerXCtrl::SetSharedKey(long v) { m_sharedKey = v; }
