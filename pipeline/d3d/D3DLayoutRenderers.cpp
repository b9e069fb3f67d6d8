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
    ApplyLayoutOutputSize(m_geometry, pOut, video);
}

void CLayoutD3DStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    LayoutDestRects(m_geometry, false, pLeft, pRight);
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
    CentreViewsOnTargetSplit(rcLeft, rcRight);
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
    LayoutDestRects(m_geometry, true, pLeft, pRight);
}

CFullScreenSideBySideD3DStereoSampleRenderer::CFullScreenSideBySideD3DStereoSampleRenderer()
    : CFullScreenTopBottomD3DStereoSampleRenderer(kFullScreenSideBySide)
{
    m_bEqualiseVertical = true;
}
