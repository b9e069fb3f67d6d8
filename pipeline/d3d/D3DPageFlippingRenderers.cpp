/*
 * Configures the Direct3D page-flipping renderers. The base enables parity swap, left-after-right
 * order and exclusive full screen. The device variant opens the shared stereo switch only while
 * full screen, closes it otherwise, and selects the eye before each present.
 */
#include "pipeline/d3d/D3DPageFlippingRenderers.h"
#include "pipeline/d3d/VR920StereoSwitch.h"

CPageFlippingD3DStereoSampleRenderer::CPageFlippingD3DStereoSampleRenderer()
    : CBaseDirect3DStereoSampleRenderer(0)
{
    m_bParitySwapEnabled = true;
    m_bSwapRegionsWithEyes = false;
    m_bLeftAfterRight = true;
    m_bExclusiveFullScreenAllowed = true;
}

CIWearVR920D3DStereoSampleRenderer::CIWearVR920D3DStereoSampleRenderer(int mode)
{
    m_bPlainPageFlipping = mode == PlainPageFlipping;
    m_bVR920 = mode == VR920;
    // Any mode other than 0 or 1 counts as other sync, not only 2.
    m_bOtherSync = !m_bPlainPageFlipping && !m_bVR920;
    // Only the VR920 mode presents the left eye first.
    m_bLeftAfterRight = !m_bVR920;
    m_bExclusiveFullScreenAllowed = true;
    m_bParitySwapEnabled = true;
}

CIWearVR920D3DStereoSampleRenderer::~CIWearVR920D3DStereoSampleRenderer()
{
    // The device thread must not present into a half-destroyed renderer.
    StopDeviceThread();
    if (m_bSwitchOpen)
        CloseSwitch();
}

void CIWearVR920D3DStereoSampleRenderer::GetOutputSize(SIZE *pOut, SIZE video)
{
    CBaseDirect3DStereoSampleRenderer::GetOutputSize(pOut, video);
}

void CIWearVR920D3DStereoSampleRenderer::CloseSwitch()
{
    // Only the VR920 mode holds a switch user. The other modes just track the flag.
    if (m_bVR920)
        CloseStereoSwitch();
    m_bSwitchOpen = false;
}

bool CIWearVR920D3DStereoSampleRenderer::FollowFullScreenState()
{
    // Leaving full screen closes the switch, which releases this renderer's share of the switch
    // count. Returning to full screen opens it again.
    if (m_nFullScreenState != FullScreen_On) {
        if (m_bSwitchOpen)
            CloseSwitch();
        return false;
    }
    if (!m_bSwitchOpen) {
        if (m_bVR920)
            OpenStereoSwitch();
        m_bSwitchOpen = true;
    }
    return true;
}

void CIWearVR920D3DStereoSampleRenderer::BeforeLeftPresent()
{
    // Selects eye 0, or eye 1 when ShouldSwapEyes(0) holds. The right present below mirrors this.
    if (FollowFullScreenState() && m_bVR920)
        SetStereoEye(ShouldSwapEyes(0) ? 1 : 0);
}

void CIWearVR920D3DStereoSampleRenderer::BeforeRightPresent()
{
    if (FollowFullScreenState() && m_bVR920)
        SetStereoEye(ShouldSwapEyes(1) ? 0 : 1);
}
