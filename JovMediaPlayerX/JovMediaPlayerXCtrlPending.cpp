// Members of the control whose behaviour (still images, Flash attachment) is
// not built yet. Each answers what it answers on a control with nothing open;
// members whose answer needs their own Part built (stills, Flash) answer
// E_NOTIMPL.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

long CJovMediaPlayerXCtrl::AttachToFlash(IUnknown *, long, long, long, long, long) { return E_NOTIMPL; }
long CJovMediaPlayerXCtrl::OpenJPS(std::string) { return E_NOTIMPL; }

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
