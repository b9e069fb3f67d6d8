// Members of the control whose behaviour (cameras, capture, broadcast, still
// images, Flash attachment) is not built yet. Each answers what it answers on
// a control with nothing open (no camera or capture graph); members whose
// answer needs their own Part built (stills, Flash) answer E_NOTIMPL.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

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

// The OLE source the transport asks about comes with the Flash attachment.
bool CJovMediaPlayerXCtrl::OleSourceHeld() const { return false; }
