#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "pipeline/RendererGeometry.h"

using namespace LayoutRows;

CLayoutD3DStereoSampleRenderer::CLayoutD3DStereoSampleRenderer(const LayoutGeometry &geometry)
    : CBaseDirect3DStereoSampleRenderer(0), m_geometry(geometry)
{
    m_bComputeCommonArea = false;
    m_bPresentPerEye = false;
}

void CLayoutD3DStereoSampleRenderer::GetOutputSize(SIZE *pOut, SIZE video)
{
    m_geometry.GetAspect(m_fAspectNumX, m_fAspectNumY, m_fAspectDenX, m_fAspectDenY);
    if (pOut)
        *pOut = m_geometry.OutputSize(video);
}

void CLayoutD3DStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    const SIZE target = GetTargetSize();
    if (pLeft)
        *pLeft = LayoutCellRect(m_geometry.left, target);
    if (pRight)
        *pRight = LayoutCellRect(m_geometry.right, target);
}

CMonoLeftD3DStereoSampleRenderer::CMonoLeftD3DStereoSampleRenderer() : CLayoutD3DStereoSampleRenderer(kMonoLeft) {}
CMonoLeftHalfWidthD3DStereoSampleRenderer::CMonoLeftHalfWidthD3DStereoSampleRenderer()
    : CLayoutD3DStereoSampleRenderer(kMonoLeftHalfWidth)
{
}
CMonoRightD3DStereoSampleRenderer::CMonoRightD3DStereoSampleRenderer() : CLayoutD3DStereoSampleRenderer(kMonoRight)
{
}
CMonoRightHalfWidthD3DStereoSampleRenderer::CMonoRightHalfWidthD3DStereoSampleRenderer()
    : CLayoutD3DStereoSampleRenderer(kMonoRightHalfWidth)
{
}

CRowInterlacedD3DStereoSampleRenderer::CRowInterlacedD3DStereoSampleRenderer()
    : CLayoutD3DStereoSampleRenderer(kInterlaced)
{
    m_bComputeCommonArea = true;
    m_bInterlaced = true;
    m_bColumnInterlaced = false;
}

CColumnInterlacedD3DStereoSampleRenderer::CColumnInterlacedD3DStereoSampleRenderer()
{
    m_bColumnInterlaced = true;
}

CHLRD3DStereoSampleRenderer::CHLRD3DStereoSampleRenderer() : CHLRD3DStereoSampleRenderer(kHLR) {}
CHLRD3DStereoSampleRenderer::CHLRD3DStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutD3DStereoSampleRenderer(geometry)
{
    m_bEqualiseVertical = true;
}

void CHLRD3DStereoSampleRenderer::CentreViews(RECT &rcLeft, RECT &rcRight)
{
    const RECT target = GetTargetRect();
    const LONG split = (target.left + target.right) / 2;
    RendererGeometry::ShiftToSplitX(rcRight, split);
    RendererGeometry::ShiftToSplitX(rcLeft, split);
}

CHHalfLRD3DStereoSampleRenderer::CHHalfLRD3DStereoSampleRenderer() : CHLRD3DStereoSampleRenderer(kHHalfLR) {}
CHRLD3DStereoSampleRenderer::CHRLD3DStereoSampleRenderer() : CHLRD3DStereoSampleRenderer(kHRL) {}
CHHalfRLD3DStereoSampleRenderer::CHHalfRLD3DStereoSampleRenderer() : CHRLD3DStereoSampleRenderer(kHHalfRL) {}

CVLRD3DStereoSampleRenderer::CVLRD3DStereoSampleRenderer() : CVLRD3DStereoSampleRenderer(kVLR) {}
CVLRD3DStereoSampleRenderer::CVLRD3DStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutD3DStereoSampleRenderer(geometry)
{
    m_bEqualiseHorizontal = true;
}
CVHalfLRD3DStereoSampleRenderer::CVHalfLRD3DStereoSampleRenderer() : CVLRD3DStereoSampleRenderer(kVHalfLR) {}

CVRLD3DStereoSampleRenderer::CVRLD3DStereoSampleRenderer() : CVRLD3DStereoSampleRenderer(kVRL) {}
CVRLD3DStereoSampleRenderer::CVRLD3DStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutD3DStereoSampleRenderer(geometry)
{
    m_bEqualiseHorizontal = true;
}
CVHalfRLD3DStereoSampleRenderer::CVHalfRLD3DStereoSampleRenderer() : CVRLD3DStereoSampleRenderer(kVHalfRL) {}

CFullScreenTopBottomD3DStereoSampleRenderer::CFullScreenTopBottomD3DStereoSampleRenderer()
    : CFullScreenTopBottomD3DStereoSampleRenderer(kFullScreenTopBottom)
{
    m_bEqualiseHorizontal = true;
}

CFullScreenTopBottomD3DStereoSampleRenderer::CFullScreenTopBottomD3DStereoSampleRenderer(
    const LayoutGeometry &geometry)
    : CLayoutD3DStereoSampleRenderer(geometry)
{
    m_bInterlaced = false;
    m_bColumnInterlaced = false;
    m_bSwapRegionsWithEyes = false;
}

void CFullScreenTopBottomD3DStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    RECT left, right;
    CLayoutD3DStereoSampleRenderer::ComputeDestRects(&left, &right);
    if (m_bParitySwapEnabled && m_bSwapEyes)
        RendererGeometry::Swap(left, right);
    if (pLeft)
        *pLeft = left;
    if (pRight)
        *pRight = right;
}

CFullScreenSideBySideD3DStereoSampleRenderer::CFullScreenSideBySideD3DStereoSampleRenderer()
    : CFullScreenTopBottomD3DStereoSampleRenderer(kFullScreenSideBySide)
{
    m_bEqualiseVertical = true;
}
