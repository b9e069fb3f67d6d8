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

bool CJovStereoDrawImage::SetCorrections(const JovViewCorrections &c)
{
    CAutoLock lock(&m_csSettings);
    const Settings before = m_Settings;
    Settings &s = m_Settings;
    const DWORD f = c.fields;
    if (f & JovCorrection_Horizontal)
        s.horizontal = c.horizontal;
    if (f & JovCorrection_Vertical)
        s.vertical = c.vertical;
    if (f & JovCorrection_ExtraA)
        s.extraA = static_cast<float>(c.extraA);
    if (f & JovCorrection_ExtraB)
        s.extraB = static_cast<float>(c.extraB);
    if (f & JovCorrection_Theta)
        s.theta = c.theta;
    if (f & JovCorrection_Barrel)
        s.barrel = c.barrel;
    if (f & JovCorrection_GammaRed)
        s.gammaRed = static_cast<float>(c.gammaRed);
    if (f & JovCorrection_GammaGreen)
        s.gammaGreen = static_cast<float>(c.gammaGreen);
    if (f & JovCorrection_GammaBlue)
        s.gammaBlue = static_cast<float>(c.gammaBlue);
    if (f & JovCorrection_Intensity)
        s.intensity = static_cast<float>(c.intensity);
    if (f & JovCorrection_ColorTransformType)
        s.colorTransformType = static_cast<int>(c.colorTransformType);
    if (f & JovCorrection_Zoom)
        s.zoom = c.zoom;
    return before.horizontal != s.horizontal || before.vertical != s.vertical || before.extraA != s.extraA ||
           before.extraB != s.extraB || before.theta != s.theta || before.barrel != s.barrel ||
           before.gammaRed != s.gammaRed || before.gammaGreen != s.gammaGreen ||
           before.gammaBlue != s.gammaBlue || before.intensity != s.intensity ||
           before.colorTransformType != s.colorTransformType || before.zoom != s.zoom;
}

void CJovStereoDrawImage::GetCorrections(JovViewCorrections *c) const
{
    CAutoLock lock(&m_csSettings);
    const Settings &s = m_Settings;
    c->fields = JovCorrection_All;
    c->horizontal = s.horizontal;
    c->vertical = s.vertical;
    c->extraA = s.extraA;
    c->extraB = s.extraB;
    c->theta = s.theta;
    c->barrel = s.barrel;
    c->gammaRed = s.gammaRed;
    c->gammaGreen = s.gammaGreen;
    c->gammaBlue = s.gammaBlue;
    c->intensity = s.intensity;
    c->colorTransformType = s.colorTransformType;
    c->zoom = s.zoom;
}

HRESULT CJovStereoDrawImage::Draw(CBaseStereoSampleSplitter *pSplitter, bool repaint)
{
    CAutoLock lock(&m_csBridge);
    if (!m_pRenderer || !pSplitter)
        return S_FALSE;
    RECT target;
    GetTargetRect(&target);
    // One copy of every setting: the frame shows a group set in one call
    // whole, and no setter waits while the frame is drawn.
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
