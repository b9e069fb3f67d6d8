// Row- and column-interlaced output of the GDI family: both eyes are drawn
// over the whole window and each shows through only on alternate rows (for
// row-interlaced monitors and shutter systems) or columns (autostereoscopic
// monitors). The alternation follows the screen, not the window.
#pragma once
#include "pipeline/BaseStereoSampleRenderer.h"

class CBaseInterlacedStereoSampleRenderer : public CBaseStereoSampleRenderer {
public:
    CBaseInterlacedStereoSampleRenderer();
    ~CBaseInterlacedStereoSampleRenderer() override;

    void DeleteRegions() override;
    void BuildRegions() override;
    void OnLayoutDone() override;
    using CBaseStereoSampleRenderer::BeginLeftEye;
    using CBaseStereoSampleRenderer::BeginRightEye;
    void BeginLeftEye(HDC hdc) override;
    void BeginRightEye(HDC hdc) override;
    void GetOutputSize(SIZE *pOut, SIZE video) override;
    using CBaseStereoSampleRenderer::GetOutputSize;
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;

    // The masks of window rows (columns) of even and odd index inside the
    // common area.
    virtual void BuildMasks() = 0;
    virtual void FreeMasks();

protected:
    // Builds the even and odd masks from one-pixel lines: rows when
    // horizontal, else columns.
    void BuildLineMasks(bool rows);
    ComposeMask GetComposeMask(int eye) override;
    // Whether the interlace runs along rows (else columns).
    virtual bool InterlacesRows() const = 0;

    HRGN m_hrgnEvenLeft = nullptr;
    HRGN m_hrgnEvenRight = nullptr;
    HRGN m_hrgnOddLeft = nullptr;
    HRGN m_hrgnOddRight = nullptr;
    HRGN m_hrgnBackground2 = nullptr;
};

class CRowInterlacedStereoSampleRenderer : public CBaseInterlacedStereoSampleRenderer {
public:
    bool IsOddScreenPosition() override { return IsOddCoordinate(m_ptScreenOrigin.y); }
    bool IsStereoOutput() override { return true; }
    void BuildMasks() override { BuildLineMasks(true); }

protected:
    bool InterlacesRows() const override { return true; }
};

class CColumnInterlacedStereoSampleRenderer : public CBaseInterlacedStereoSampleRenderer {
public:
    bool IsOddScreenPosition() override { return IsOddCoordinate(m_ptScreenOrigin.x); }
    void BuildMasks() override { BuildLineMasks(false); }

protected:
    bool InterlacesRows() const override { return false; }
};
