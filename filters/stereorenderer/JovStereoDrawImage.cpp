#include "filters/stereorenderer/JovStereoDrawImage.h"

#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/BaseStereoSampleSplitter.h"
#include "pipeline/WindowHelpers.h"

CJovStereoDrawImage::CJovStereoDrawImage(CBaseWindow *pWindow) : CDrawImage(pWindow) {}

CJovStereoDrawImage::~CJovStereoDrawImage() { SwapRenderer(nullptr); }

// The window's thread swaps and sets while the draw thread may hold the lock
// waiting on a device whose thread sends to that window: those waits answer
// sent messages. The old renderer goes outside the lock, as its destruction
// waits for its own device thread.
void CJovStereoDrawImage::SwapRenderer(CBaseStereoSampleRenderer *pRenderer)
{
    CBaseStereoSampleRenderer *old = nullptr;
    {
        CAnsweringAutoLock lock(&m_csBridge);
        old = m_pRenderer;
        m_pRenderer = pRenderer;
    }
    delete old;
}

CBaseStereoSampleRenderer *CJovStereoDrawImage::GetRenderer()
{
    CAnsweringAutoLock lock(&m_csBridge);
    return m_pRenderer;
}

void CJovStereoDrawImage::ForgetContainer()
{
    CAnsweringAutoLock lock(&m_csBridge);
    if (m_pRenderer)
        m_pRenderer->ForgetContainer();
}

void CJovStereoDrawImage::SetFullScreenState(int state)
{
    CAnsweringAutoLock lock(&m_csBridge);
    if (m_pRenderer)
        m_pRenderer->SetFullScreenState(state);
}

HRESULT CJovStereoDrawImage::Draw(CBaseStereoSampleSplitter *pSplitter, bool repaint)
{
    CAutoLock lock(&m_csBridge);
    if (!m_pRenderer || !pSplitter)
        return S_FALSE;
    RECT target;
    GetTargetRect(&target);
    CBaseStereoSampleRenderer *r = m_pRenderer;
    r->SetDrawLibrary(m_nDrawLibrary);
    r->SetDrawLibraryQuality(m_nQuality);
    r->SetCrossCorrection(m_dHorizontal);
    r->SetVerticalCorrection(m_dVertical);
    r->SetThetaCorrection(m_dTheta);
    r->SetBarrelCorrection(m_dBarrel);
    r->SetTargetRect(target);
    r->SetZoom(m_dZoom);
    r->SetScreenOrigin(m_ptScreenOrigin);
    r->SetColorTransformType(m_nColorTransformType);
    r->SetBrightness(m_fIntensity);
    r->SetGammaRed(m_fGammaRed);
    r->SetGammaGreen(m_fGammaGreen);
    r->SetGammaBlue(m_fGammaBlue);
    CStereoSampleContainer *pair = pSplitter->GetContainer();
    if (!pair)
        return S_FALSE;
    HWND hwnd = GetWindowHandle();
    r->SetWindow(hwnd);
    HDC hdc = m_pBaseWindow ? m_pBaseWindow->GetWindowHDC() : nullptr;
    if (!hwnd || !hdc || !IsWindowVisible(hwnd))
        return S_FALSE;
    return r->Draw(pair, hdc, repaint);
}
