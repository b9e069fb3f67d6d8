// Between the stereo renderer filter and the sample renderer of the current
// output mode: owns that renderer, keeps every view setting the filter was
// given and pushes all of them into the renderer before each draw, so a
// renderer that was just swapped in draws like its predecessor.
#pragma once
#include "pipeline/RendererSettings.h"
#include "pipeline/WindowHelpers.h"
#include "platform/dshowbase/streams.h"

class CBaseStereoSampleRenderer;
class CBaseStereoSampleSplitter;

class CJovStereoDrawImage : public CDrawImage {
public:
    // The video window copies images out with the same scaled source rectangle.
    using CDrawImage::ScaleSourceRect;
    explicit CJovStereoDrawImage(CBaseWindow *pWindow);
    ~CJovStereoDrawImage() override;

    // Deletes the current renderer and takes the given one (or none).
    void SwapRenderer(CBaseStereoSampleRenderer *pRenderer);
    CBaseStereoSampleRenderer *GetRenderer();
    // The renderer forgets the pair it drew last (its splitter is going away).
    void ForgetContainer();
    virtual void SetFullScreenState(int state);
    // Pushes the settings and draws the splitter's pair into the window DC:
    // S_OK when the pair reached the window, S_FALSE or an error when nothing
    // was drawn (no renderer, splitter, pair or visible window; no device).
    HRESULT Draw(CBaseStereoSampleSplitter *pSplitter, bool repaint);
    CCallerFirstLock *GetLock() { return &m_csBridge; }

    // Settings: plain stores, read under the lock by the next draw.
    double GetHorizontalCorrection() const { return m_dHorizontal; }
    void SetHorizontalCorrection(double v) { m_dHorizontal = v; }
    double GetVerticalCorrection() const { return m_dVertical; }
    void SetVerticalCorrection(double v) { m_dVertical = v; }
    double GetExtraCorrectionA() const { return m_fExtraA; }
    void SetExtraCorrectionA(double v) { m_fExtraA = static_cast<float>(v); }
    double GetExtraCorrectionB() const { return m_fExtraB; }
    void SetExtraCorrectionB(double v) { m_fExtraB = static_cast<float>(v); }
    double GetThetaCorrection() const { return m_dTheta; }
    void SetThetaCorrection(double v) { m_dTheta = v; }
    double GetBarrelCorrection() const { return m_dBarrel; }
    void SetBarrelCorrection(double v) { m_dBarrel = v; }
    double GetZoom() const { return m_dZoom; }
    void SetZoom(double v) { m_dZoom = v; }
    int GetDrawLibrary() const { return m_nDrawLibrary; }
    void SetDrawLibrary(int v) { m_nDrawLibrary = v; }
    int GetDrawLibraryQuality() const { return m_nQuality; }
    void SetDrawLibraryQuality(int v) { m_nQuality = v; }
    POINT GetScreenOrigin() const { return m_ptScreenOrigin; }
    void SetScreenOrigin(POINT pt) { m_ptScreenOrigin = pt; }
    int GetColorTransformType() const { return m_nColorTransformType; }
    void SetColorTransformType(int v) { m_nColorTransformType = v; }
    double GetIntensity() const { return m_fIntensity; }
    void SetIntensity(double v) { m_fIntensity = static_cast<float>(v); }
    double GetGammaRed() const { return m_fGammaRed; }
    void SetGammaRed(double v) { m_fGammaRed = static_cast<float>(v); }
    double GetGammaGreen() const { return m_fGammaGreen; }
    void SetGammaGreen(double v) { m_fGammaGreen = static_cast<float>(v); }
    double GetGammaBlue() const { return m_fGammaBlue; }
    void SetGammaBlue(double v) { m_fGammaBlue = static_cast<float>(v); }
    HWND GetWindowHandle() const { return m_pBaseWindow ? m_pBaseWindow->GetWindowHWND() : nullptr; }
    bool HasWindowDC() const { return m_pBaseWindow && m_pBaseWindow->GetWindowHDC(); }

private:
    double m_dHorizontal = 0.0;
    double m_dVertical = 0.0;
    float m_fExtraA = 0.0f;
    float m_fExtraB = 0.0f;
    double m_dTheta = 0.0;
    double m_dBarrel = 0.0;
    double m_dZoom = 0.0;
    int m_nDrawLibrary = DrawLibrary_Direct3D;
    int m_nQuality = 0;
    POINT m_ptScreenOrigin = {0, 0};
    int m_nColorTransformType = 3;
    float m_fIntensity = 1.0f;
    float m_fGammaRed = 1.0f;
    float m_fGammaGreen = 1.0f;
    float m_fGammaBlue = 1.0f;
    CCallerFirstLock m_csBridge;  // guards the renderer and every draw
    CBaseStereoSampleRenderer *m_pRenderer = nullptr;
};
