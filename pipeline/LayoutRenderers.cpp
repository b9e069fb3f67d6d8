#include "pipeline/LayoutRenderers.h"
#include "pipeline/RendererGeometry.h"

using C = LayoutCell;
using namespace LayoutRows;

RECT LayoutCellRect(LayoutCell cell, SIZE t)
{
    switch (cell) {
    case C::Whole:
        return {0, 0, t.cx, t.cy};
    case C::LeftHalf:
        return {0, 0, t.cx / 2, t.cy};
    case C::RightHalf:
        return {t.cx / 2, 0, t.cx, t.cy};
    case C::TopHalf:
        return {0, 0, t.cx, t.cy / 2};
    case C::BottomHalf:
        return {0, t.cy / 2, t.cx, t.cy};
    default:
        return {0, 0, 0, 0};
    }
}

void CLayoutStereoSampleRenderer::GetOutputSize(SIZE *pOut, SIZE video)
{
    m_geometry.GetAspect(m_fAspectNumX, m_fAspectNumY, m_fAspectDenX, m_fAspectDenY);
    if (pOut)
        *pOut = m_geometry.OutputSize(video);
}

void CLayoutStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    const SIZE t = GetTargetSize();
    if (pLeft)
        *pLeft = LayoutCellRect(m_geometry.left, t);
    if (pRight)
        *pRight = LayoutCellRect(m_geometry.right, t);
}

void CLayoutStereoSampleRenderer::ComputeSwappableDestRects(RECT *pLeft, RECT *pRight)
{
    RECT l, r;
    CLayoutStereoSampleRenderer::ComputeDestRects(&l, &r);
    if (m_bParitySwapEnabled && m_bSwapEyes)
        RendererGeometry::Swap(l, r);
    if (pLeft)
        *pLeft = l;
    if (pRight)
        *pRight = r;
}

void CLayoutStereoSampleRenderer::SetFullScreenFlags()
{
    m_bParitySwapEnabled = true;
    m_bDrawSwapped = false;
    m_bSwapRegionsWithEyes = false;
}

CMonoLeftStereoSampleRenderer::CMonoLeftStereoSampleRenderer() : CLayoutStereoSampleRenderer(kMonoLeft) {}
CMonoLeftHalfWidthStereoSampleRenderer::CMonoLeftHalfWidthStereoSampleRenderer()
    : CLayoutStereoSampleRenderer(kMonoLeftHalfWidth)
{
}
CMonoRightStereoSampleRenderer::CMonoRightStereoSampleRenderer() : CLayoutStereoSampleRenderer(kMonoRight) {}
CMonoRightHalfWidthStereoSampleRenderer::CMonoRightHalfWidthStereoSampleRenderer()
    : CLayoutStereoSampleRenderer(kMonoRightHalfWidth)
{
}

CHLRStereoSampleRenderer::CHLRStereoSampleRenderer() : CHLRStereoSampleRenderer(kHLR) {}

CHLRStereoSampleRenderer::CHLRStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutStereoSampleRenderer(geometry)
{
    m_bComputeCommonArea = false;
    m_bEqualiseVertical = true;
}

void CHLRStereoSampleRenderer::CentreViews(RECT &rcLeft, RECT &rcRight)
{
    const RECT t = GetTargetRect();
    const LONG x = (t.left + t.right) / 2;
    RendererGeometry::ShiftToSplitX(rcRight, x);
    RendererGeometry::ShiftToSplitX(rcLeft, x);
}

CHRLStereoSampleRenderer::CHRLStereoSampleRenderer() : CHLRStereoSampleRenderer(kHRL) {}
CHHalfLRStereoSampleRenderer::CHHalfLRStereoSampleRenderer() : CHLRStereoSampleRenderer(kHHalfLR) {}
CHHalfRLStereoSampleRenderer::CHHalfRLStereoSampleRenderer() : CHRLStereoSampleRenderer(kHHalfRL) {}

CFullScreenSideBySideStereoSampleRenderer::CFullScreenSideBySideStereoSampleRenderer()
    : CHRLStereoSampleRenderer(kFullScreenSideBySide)
{
    SetFullScreenFlags();
}

void CFullScreenSideBySideStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    ComputeSwappableDestRects(pLeft, pRight);
}

CVLRStereoSampleRenderer::CVLRStereoSampleRenderer() : CVLRStereoSampleRenderer(kVLR) {}
CVLRStereoSampleRenderer::CVLRStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutStereoSampleRenderer(geometry)
{
    m_bComputeCommonArea = false;
    m_bEqualiseHorizontal = true;
}

CVRLStereoSampleRenderer::CVRLStereoSampleRenderer() : CVRLStereoSampleRenderer(kVRL) {}
CVRLStereoSampleRenderer::CVRLStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutStereoSampleRenderer(geometry)
{
    m_bComputeCommonArea = false;
    m_bEqualiseHorizontal = true;
}

CVHalfLRStereoSampleRenderer::CVHalfLRStereoSampleRenderer() : CVLRStereoSampleRenderer(kVHalfLR) {}
CVHalfRLStereoSampleRenderer::CVHalfRLStereoSampleRenderer() : CVRLStereoSampleRenderer(kVHalfRL) {}

CFullScreenTopBottomStereoSampleRenderer::CFullScreenTopBottomStereoSampleRenderer()
    : CLayoutStereoSampleRenderer(kFullScreenTopBottom)
{
    m_bComputeCommonArea = false;
    m_bEqualiseHorizontal = true;
    SetFullScreenFlags();
}

void CFullScreenTopBottomStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    ComputeSwappableDestRects(pLeft, pRight);
}
