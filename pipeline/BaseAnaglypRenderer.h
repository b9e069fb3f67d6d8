// The GDI-family anaglyph output for the six colour pairs: at the start of
// every new frame the two eyes are mixed pixel by pixel into one picture of
// the renderer's own (with the alignment corrections applied while mixing),
// which is then drawn as a single mono picture through the MonoLeft layout.
#pragma once
#include "pipeline/LayoutRenderers.h"
#include "pipeline/kernels/AnaglyphKernels.h"
#include "pipeline/kernels/FrameBuffer.h"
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
    // What mixing one pair needs, checked once: the eyes' pixels at their
    // source rectangles, sizes, depth and the row kernel. valid is false when
    // the pair cannot be mixed (the picture is then black).
    struct MixPlan {
        FrameBuffer left;
        const BYTE *pLeft = nullptr;
        const BYTE *pRight = nullptr;
        size_t L0 = 0, R0 = 0;  // byte offsets of the rectangles in their frames
        LONG stride = 0;
        int bpp = 0;
        SIZE ls = {0, 0}, rs = {0, 0};
        bool swapped = false;
        AnaglyphRowFn pfnRow = nullptr;
        bool valid = false;
    };
    void Combine(bool repaint);
    // False when the samples cannot be read at all.
    bool PlanMix(IMediaSample *pLeft, IMediaSample *pRight, MixPlan *pPlan);
    void CombineSamples(IMediaSample *pLeft, IMediaSample *pRight);
    // Writes every pixel of the mixed area (rows destStride bytes apart,
    // which may be negative): mixed where both eyes have a pixel, else black.
    void MixInto(const MixPlan &plan, BYTE *pDest, ptrdiff_t destStride);
    void CombineMapped(BYTE *pDest, ptrdiff_t destStride, const BYTE *pLeft, const BYTE *pRight, LONG stride,
                       int bpp, SIZE leftSize, SIZE rightSize, bool swapped, AnaglyphRowFn pfnRow);
    bool MixStraightIntoFrame(const BITMAPINFOHEADER *pbih, BYTE *pBits);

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
