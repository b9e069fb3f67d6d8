/*
 * Gives each Direct3D layout output mode its geometry row from the output-mode table, plus the
 * base-class switches that mark it as interlaced, equalised or centred. Output size and eye
 * rectangles come from the stored row through the shared layout helpers, so the classes differ
 * only by row, switches and, for the two full-screen modes, the flag passed to LayoutDestRects.
 */
#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "pipeline/factory/OutputModeTable.h"
#include "pipeline/RendererGeometry.h"

CLayoutD3DStereoSampleRenderer::CLayoutD3DStereoSampleRenderer(const LayoutGeometry &geometry)
    : CBaseDirect3DStereoSampleRenderer(0), m_geometry(geometry)
{
    // Defaults for every layout mode. Only the row-interlaced constructor turns the common-area
    // computation back on.
    m_bComputeCommonArea = false;
    m_bPresentPerEye = false;
}

void CLayoutD3DStereoSampleRenderer::GetOutputSize(SIZE *pOut, SIZE video)
{
    // The size comes from the stored row alone. No subclass overrides this, so changing a row in
    // the table changes the size for that mode.
    ApplyLayoutOutputSize(m_geometry, pOut, video);
}

void CLayoutD3DStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    // The two full-screen classes override this to pass true. Every other mode here uses false.
    LayoutDestRects(m_geometry, false, pLeft, pRight);
}

CMonoLeftD3DStereoSampleRenderer::CMonoLeftD3DStereoSampleRenderer()
    : CLayoutD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoLeft))
{
}
CMonoLeftHalfWidthD3DStereoSampleRenderer::CMonoLeftHalfWidthD3DStereoSampleRenderer()
    : CLayoutD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoLeftHalfWidth))
{
}
CMonoRightD3DStereoSampleRenderer::CMonoRightD3DStereoSampleRenderer()
    : CLayoutD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoRight))
{
}
CMonoRightHalfWidthD3DStereoSampleRenderer::CMonoRightHalfWidthD3DStereoSampleRenderer()
    : CLayoutD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoRightHalfWidth))
{
}

CRowInterlacedD3DStereoSampleRenderer::CRowInterlacedD3DStereoSampleRenderer()
    : CLayoutD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_RowInterlaced))
{
    // The row is the whole target for both eyes, so the interlace switches decide which rows or
    // columns each eye keeps.
    m_bComputeCommonArea = true;
    m_bInterlaced = true;
    m_bColumnInterlaced = false;
}

// This runs the row-interlaced default constructor first, so it keeps that row and its common-area
// and interlace switches. Only the column switch changes.
CColumnInterlacedD3DStereoSampleRenderer::CColumnInterlacedD3DStereoSampleRenderer()
{
    m_bColumnInterlaced = true;
}

CHLRD3DStereoSampleRenderer::CHLRD3DStereoSampleRenderer()
    : CHLRD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_HLR))
{
}
CHLRD3DStereoSampleRenderer::CHLRD3DStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutD3DStereoSampleRenderer(geometry)
{
    m_bEqualiseVertical = true;
}

void CHLRD3DStereoSampleRenderer::CentreViews(RECT &rcLeft, RECT &rcRight)
{
    // Both rectangles are pulled towards the split of the target.
    CentreViewsOnTargetSplit(rcLeft, rcRight);
}

CHHalfLRD3DStereoSampleRenderer::CHHalfLRD3DStereoSampleRenderer()
    : CHLRD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_HHalfLR))
{
}
CHRLD3DStereoSampleRenderer::CHRLD3DStereoSampleRenderer()
    : CHLRD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_HRL))
{
}
// Goes through the inline protected constructor of CHRLD3DStereoSampleRenderer into this class's,
// so it also centres on the split and equalises vertically.
CHHalfRLD3DStereoSampleRenderer::CHHalfRLD3DStereoSampleRenderer()
    : CHRLD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_HHalfRL))
{
}

CVLRD3DStereoSampleRenderer::CVLRD3DStereoSampleRenderer()
    : CVLRD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_VLR))
{
}
CVLRD3DStereoSampleRenderer::CVLRD3DStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutD3DStereoSampleRenderer(geometry)
{
    m_bEqualiseHorizontal = true;
}
CVHalfLRD3DStereoSampleRenderer::CVHalfLRD3DStereoSampleRenderer()
    : CVLRD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_VHalfLR))
{
}

CVRLD3DStereoSampleRenderer::CVRLD3DStereoSampleRenderer()
    : CVRLD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_VRL))
{
}
CVRLD3DStereoSampleRenderer::CVRLD3DStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutD3DStereoSampleRenderer(geometry)
{
    // Set again here because CVRLD3DStereoSampleRenderer does not derive from
    // CVLRD3DStereoSampleRenderer.
    m_bEqualiseHorizontal = true;
}
CVHalfRLD3DStereoSampleRenderer::CVHalfRLD3DStereoSampleRenderer()
    : CVRLD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_VHalfRL))
{
}

CFullScreenTopBottomD3DStereoSampleRenderer::CFullScreenTopBottomD3DStereoSampleRenderer()
    : CFullScreenTopBottomD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_FullScreenTopBottom))
{
    // Set after the delegated constructor has run, and only in this public one. Side by side
    // builds through the protected constructor and so does not inherit horizontal equalising.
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
    // true is passed only by these full-screen modes, including side by side, which inherits this
    // override.
    LayoutDestRects(m_geometry, true, pLeft, pRight);
}

CFullScreenSideBySideD3DStereoSampleRenderer::CFullScreenSideBySideD3DStereoSampleRenderer()
    : CFullScreenTopBottomD3DStereoSampleRenderer(OutputModeLayout(StereoOutput_FullScreenSideBySide))
{
    // Set in place of the horizontal equalising that the top-and-bottom public constructor would
    // add.
    m_bEqualiseVertical = true;
}
