// The GDI-family anaglyph output for the six colour pairs: at the start of
// every new frame the two eyes are mixed pixel by pixel into one picture of
// the renderer's own (with the alignment corrections applied while mixing),
// which is then drawn as a single mono picture through the MonoLeft layout.
#pragma once
#include "pipeline/LayoutRenderers.h"
#include "pipeline/kernels/AnaglyphKernels.h"
#include <vector>

class CBaseAnaglypRenderer : public CMonoLeftStereoSampleRenderer {
public:
    // scheme: AnaglyphColorScheme 1 to 6.
    explicit CBaseAnaglypRenderer(int scheme);
    ~CBaseAnaglypRenderer() override;

    void Reserved() override {}
    // The combined picture, whatever the sample: all drawing reads it.
    HRESULT GetSampleBuffer(IMediaSample *pSample, BYTE **ppBuffer) override;
    void Update() override;

    // The anaglyph applies the corrections itself while mixing; the base's
    // own stay 0 so the layout does not shift the mixed picture again.
    double GetVerticalCorrection() override { return m_dOwnVertical; }
    void SetVerticalCorrection(double v) override { CompareAndUpdate(m_dOwnVertical, v); }
    double GetCrossCorrection() override { return m_dOwnCross; }
    void SetCrossCorrection(double v) override { CompareAndUpdate(m_dOwnCross, v); }
    void SetThetaCorrection(double v) override { CompareAndUpdate(m_dOwnTheta, v); }
    double GetThetaCorrection() override { return m_dOwnTheta; }

    using CMonoLeftStereoSampleRenderer::BeginFrame;
    void BeginFrame(Gdiplus::Graphics *pGraphics, bool repaint) override;
    void BeginFrame(HDC hdc, bool repaint) override;
    void ComposeIntoFrame(const BITMAPINFOHEADER *pbih, BYTE *pBits, bool repaint) override;

    virtual void FreeBuffer();
    virtual HRESULT AllocateBuffer(UINT size);

    int GetColorScheme() const { return m_nScheme; }
    SIZE GetEyeShift() const { return m_szEyeShift; }
    UINT GetBufferSize() const { return m_cbBuffer; }

protected:
    HRESULT GetFramePixels(IMediaSample *pSample, const BITMAPINFOHEADER *pbih, BYTE **ppBits) override;

private:
    void Combine(bool repaint);
    void CombineSamples(IMediaSample *pLeft, IMediaSample *pRight);
    void CombineMapped(BYTE *pDest, LONG destStride, const BYTE *pLeft, const BYTE *pRight, LONG stride, int bpp,
                       SIZE leftSize, SIZE rightSize, bool swapped, AnaglyphRowFn pfnRow);

    SIZE m_szEyeShift = {0, 0};
    int m_nScheme = Anaglyph_RedCyan;
    BYTE *m_pBuffer = nullptr;  // the combined picture, laid out like the left eye's frame
    UINT m_cbBuffer = 0;
    double m_dOwnVertical = 0.0;
    double m_dOwnCross = 0.0;
    double m_dOwnTheta = 0.0;
    std::vector<BYTE> m_rowScratch;  // gathered left, right and mixed rows of the warped path
    std::vector<BYTE> m_rowValid;
};
