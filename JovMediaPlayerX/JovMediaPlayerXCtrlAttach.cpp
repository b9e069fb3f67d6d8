// What a host attaches to the control from outside: the frame rate of an
// attached Flash movie or web page, and the video-call program's shared
// control block, created for `SharedKey` and handed to that program by the
// host.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include <cmath>
#include <new>

#include "filters/videocall/SkypeVideoTransport.h"

namespace {

// The pixel format the control asks the video-call program for.
constexpr int kRequestedBitsPerPixel = 24;  // "BI24"

// The timer that draws an attached Flash movie or web page.
constexpr UINT_PTR kFlashTimer = 101;
// Frames a second a script may ask for: the timer's period is at least 1 ms.
constexpr double kMaxFlashFps = 1000.0;

UINT FlashPeriod(double fps) { return static_cast<UINT>(1000.0 / fps); }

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

void CJovMediaPlayerXCtrl::SetFlashFPS(double v)
{
    // A rate of 0 or below, NaN or infinity would make no period: refused,
    // the previous rate stays.
    if (!std::isfinite(v) || v <= 0.0 || v > kMaxFlashFps)
        return;
    m_flashFps = v;
    if (m_frameTimer == kFlashTimer && GetHwnd()) {
        KillTimer(GetHwnd(), kFlashTimer);
        SetTimer(GetHwnd(), kFlashTimer, FlashPeriod(m_flashFps), nullptr);
        m_frameTimer = kFlashTimer;
    }
    SetModifiedFlag();
}
