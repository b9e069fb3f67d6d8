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
    // One copy of every setting, taken at once: no setter waits while the
    // frame is drawn.
    Settings s;
    {
        CAutoLock settingsLock(&m_csSettings);
        s = m_Settings;
    }
    CBaseStereoSampleRenderer *r = m_pRenderer;
    r->SetDrawLibrary(s.drawLibrary);
    r->SetDrawLibraryQuality(s.quality);
    r->SetCrossCorrection(s.horizontal);
    r->SetVerticalCorrection(s.vertical);
    r->SetThetaCorrection(s.theta);
    r->SetBarrelCorrection(s.barrel);
    r->SetTargetRect(target);
    r->SetZoom(s.zoom);
    r->SetScreenOrigin(m_ptScreenOrigin);
    r->SetColorTransformType(s.colorTransformType);
    r->SetBrightness(s.intensity);
    r->SetGammaRed(s.gammaRed);
    r->SetGammaGreen(s.gammaGreen);
    r->SetGammaBlue(s.gammaBlue);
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
