// What a host attaches to the control from outside: the video-call program's
// shared control block, created for `SharedKey` and handed to that program by
// the host.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include <new>

#include "filters/videocall/SkypeVideoTransport.h"

namespace {

// The pixel format the control asks the video-call program for.
constexpr int kRequestedBitsPerPixel = 24;  // "BI24"

}  // namespace

long CJovMediaPlayerXCtrl::GetSharedKey()
{
    return m_sharedTransport ? static_cast<long>(m_sharedTransport->GetKey()) : -1;
}

void CJovMediaPlayerXCtrl::SetSharedKey(long v)
{
    if (v >= 1)
        return;  // an existing key is not taken over
    DeleteSharedTransport();
    if (v != 0)
        return;
    // A new control block under the first free key; its frame surfaces come
    // from the video-call program.
    m_sharedTransport = new (std::nothrow) CSkypeVideoTransport(0);
    if (m_sharedTransport)
        m_sharedTransport->RequestFormat(kRequestedBitsPerPixel);
}

void CJovMediaPlayerXCtrl::DeleteSharedTransport()
{
    delete m_sharedTransport;
    m_sharedTransport = nullptr;
}
