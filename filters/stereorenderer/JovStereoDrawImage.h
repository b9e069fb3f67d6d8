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

    // Settings: stores and reads under a lock of their own, held only for the
    // copy. A setter never waits for a draw (a draw holds the bridge lock for
    // as long as the device takes, and the draw loop takes it back to back
    // while frames are late); the draw copies all of them at once before it
    // pushes them. Each setter answers whether the value changed.
    bool SetHorizontalCorrection(double v) { return Store(&Settings::horizontal, v); }
    double GetHorizontalCorrection() const { return Read(&Settings::horizontal); }
    bool SetVerticalCorrection(double v) { return Store(&Settings::vertical, v); }
    double GetVerticalCorrection() const { return Read(&Settings::vertical); }
    bool SetExtraCorrectionA(double v) { return Store(&Settings::extraA, static_cast<float>(v)); }
    double GetExtraCorrectionA() const { return Read(&Settings::extraA); }
    bool SetExtraCorrectionB(double v) { return Store(&Settings::extraB, static_cast<float>(v)); }
    double GetExtraCorrectionB() const { return Read(&Settings::extraB); }
    bool SetThetaCorrection(double v) { return Store(&Settings::theta, v); }
    double GetThetaCorrection() const { return Read(&Settings::theta); }
    bool SetBarrelCorrection(double v) { return Store(&Settings::barrel, v); }
    double GetBarrelCorrection() const { return Read(&Settings::barrel); }
    bool SetZoom(double v) { return Store(&Settings::zoom, v); }
    double GetZoom() const { return Read(&Settings::zoom); }
    bool SetDrawLibrary(int v) { return Store(&Settings::drawLibrary, v); }
    int GetDrawLibrary() const { return Read(&Settings::drawLibrary); }
    bool SetDrawLibraryQuality(int v) { return Store(&Settings::quality, v); }
    int GetDrawLibraryQuality() const { return Read(&Settings::quality); }
    bool SetColorTransformType(int v) { return Store(&Settings::colorTransformType, v); }
    int GetColorTransformType() const { return Read(&Settings::colorTransformType); }
    bool SetIntensity(double v) { return Store(&Settings::intensity, static_cast<float>(v)); }
    double GetIntensity() const { return Read(&Settings::intensity); }
    bool SetGammaRed(double v) { return Store(&Settings::gammaRed, static_cast<float>(v)); }
    double GetGammaRed() const { return Read(&Settings::gammaRed); }
    bool SetGammaGreen(double v) { return Store(&Settings::gammaGreen, static_cast<float>(v)); }
    double GetGammaGreen() const { return Read(&Settings::gammaGreen); }
    bool SetGammaBlue(double v) { return Store(&Settings::gammaBlue, static_cast<float>(v)); }
    double GetGammaBlue() const { return Read(&Settings::gammaBlue); }
    // Only the draw thread sets and reads the origin, under the bridge lock.
    POINT GetScreenOrigin() const { return m_ptScreenOrigin; }
    void SetScreenOrigin(POINT pt) { m_ptScreenOrigin = pt; }
    HWND GetWindowHandle() const { return m_pBaseWindow ? m_pBaseWindow->GetWindowHWND() : nullptr; }
    bool HasWindowDC() const { return m_pBaseWindow && m_pBaseWindow->GetWindowHDC(); }

private:
    struct Settings {
        double horizontal = 0.0;
        double vertical = 0.0;
        float extraA = 0.0f;
        float extraB = 0.0f;
        double theta = 0.0;
        double barrel = 0.0;
        double zoom = 0.0;
        int drawLibrary = DrawLibrary_Direct3D;
        int quality = 0;
        int colorTransformType = 3;
        float intensity = 1.0f;
        float gammaRed = 1.0f;
        float gammaGreen = 1.0f;
        float gammaBlue = 1.0f;
    };
    template <class T> bool Store(T Settings::*field, T v)
    {
        CAutoLock lock(&m_csSettings);
        if (m_Settings.*field == v)
            return false;
        m_Settings.*field = v;
        return true;
    }
    template <class T> T Read(T Settings::*field) const
    {
        CAutoLock lock(&m_csSettings);
        return m_Settings.*field;
    }

    mutable CCritSec m_csSettings;  // m_Settings only, never held across a call
    Settings m_Settings;
    POINT m_ptScreenOrigin = {0, 0};
    CCallerFirstLock m_csBridge;  // guards the renderer and every draw
    CBaseStereoSampleRenderer *m_pRenderer = nullptr;
};
