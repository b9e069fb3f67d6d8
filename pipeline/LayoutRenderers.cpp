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
    ApplyLayoutOutputSize(m_geometry, pOut, video);
}

void CLayoutStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    LayoutDestRects(m_geometry, false, pLeft, pRight);
}

void CLayoutStereoSampleRenderer::ComputeSwappableDestRects(RECT *pLeft, RECT *pRight)
{
    LayoutDestRects(m_geometry, true, pLeft, pRight);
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

void CHLRStereoSampleRenderer::CentreViews(RECT &rcLeft, RECT &rcRight) { CentreViewsOnTargetSplit(rcLeft, rcRight); }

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
