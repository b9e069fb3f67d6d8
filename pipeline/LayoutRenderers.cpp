/*
 * Turns each layout-only output mode into a renderer by taking its LayoutGeometry row from the
 * output mode table and giving it to CLayoutStereoSampleRenderer, which answers output-size and
 * destination-rectangle queries from that row. The subclasses differ only in the row they choose
 * and a few base-class flags set in their constructors. Side-by-side renderers turn off the
 * common-area computation and equalise vertically; top-and-bottom renderers equalise horizontally.
 * The two full-screen modes send destination rectangles through the swappable path. LayoutCellRect
 * cuts a target size into one eye's cell.
 */
#include "pipeline/LayoutRenderers.h"
#include "pipeline/factory/OutputModeTable.h"
#include "pipeline/RendererGeometry.h"

using C = LayoutCell;

RECT LayoutCellRect(LayoutCell cell, SIZE t)
{
    // Halves use integer division, so for an odd size the right or bottom half gets the extra
    // pixel: with cx = 5 the left half is 0..2 and the right half is 2..5.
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
    // An unknown cell gives an all-zero rectangle, which counts as empty.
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
    // false asks for the cells in their fixed places, whatever the swap flag says.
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

CMonoLeftStereoSampleRenderer::CMonoLeftStereoSampleRenderer()
    : CLayoutStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoLeft))
{
}
CMonoLeftHalfWidthStereoSampleRenderer::CMonoLeftHalfWidthStereoSampleRenderer()
    : CLayoutStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoLeftHalfWidth))
{
}
CMonoRightStereoSampleRenderer::CMonoRightStereoSampleRenderer()
    : CLayoutStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoRight))
{
}
CMonoRightHalfWidthStereoSampleRenderer::CMonoRightHalfWidthStereoSampleRenderer()
    : CLayoutStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoRightHalfWidth))
{
}

// Delegates to the protected constructor so the default HLR renderer gets the same flag setup as
// the subclasses that pass their own row.
CHLRStereoSampleRenderer::CHLRStereoSampleRenderer()
    : CHLRStereoSampleRenderer(OutputModeLayout(StereoOutput_HLR))
{
}

CHLRStereoSampleRenderer::CHLRStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutStereoSampleRenderer(geometry)
{
    // These flags are set only in this constructor, so HRL, both half-size side-by-side modes and
    // full-screen side by side all get them through the chain.
    m_bComputeCommonArea = false;
    m_bEqualiseVertical = true;
}

void CHLRStereoSampleRenderer::CentreViews(RECT &rcLeft, RECT &rcRight)
{
    CentreViewsOnTargetSplit(rcLeft, rcRight);
}

CHRLStereoSampleRenderer::CHRLStereoSampleRenderer()
    : CHLRStereoSampleRenderer(OutputModeLayout(StereoOutput_HRL))
{
}
CHHalfLRStereoSampleRenderer::CHHalfLRStereoSampleRenderer()
    : CHLRStereoSampleRenderer(OutputModeLayout(StereoOutput_HHalfLR))
{
}
CHHalfRLStereoSampleRenderer::CHHalfRLStereoSampleRenderer()
    : CHRLStereoSampleRenderer(OutputModeLayout(StereoOutput_HHalfRL))
{
}

// Takes HRL's flags through the chain, then overrides the swap-related flags. The header's empty
// CentreViews override turns off the pull to the middle.
CFullScreenSideBySideStereoSampleRenderer::CFullScreenSideBySideStereoSampleRenderer()
    : CHRLStereoSampleRenderer(OutputModeLayout(StereoOutput_FullScreenSideBySide))
{
    // Runs in the body, after every base constructor, so these values win over anything set along
    // the chain.
    SetFullScreenFlags();
}

// Sends the override through the swappable path, so this mode honours the swap flag.
void CFullScreenSideBySideStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    ComputeSwappableDestRects(pLeft, pRight);
}

CVLRStereoSampleRenderer::CVLRStereoSampleRenderer()
    : CVLRStereoSampleRenderer(OutputModeLayout(StereoOutput_VLR))
{
}
CVLRStereoSampleRenderer::CVLRStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutStereoSampleRenderer(geometry)
{
    m_bComputeCommonArea = false;
    m_bEqualiseHorizontal = true;
}

CVRLStereoSampleRenderer::CVRLStereoSampleRenderer()
    : CVRLStereoSampleRenderer(OutputModeLayout(StereoOutput_VRL))
{
}
// VRL derives straight from the layout renderer and not from VLR, so it has to repeat VLR's flag
// setup.
CVRLStereoSampleRenderer::CVRLStereoSampleRenderer(const LayoutGeometry &geometry)
    : CLayoutStereoSampleRenderer(geometry)
{
    m_bComputeCommonArea = false;
    m_bEqualiseHorizontal = true;
}

CVHalfLRStereoSampleRenderer::CVHalfLRStereoSampleRenderer()
    : CVLRStereoSampleRenderer(OutputModeLayout(StereoOutput_VHalfLR))
{
}
CVHalfRLStereoSampleRenderer::CVHalfRLStereoSampleRenderer()
    : CVRLStereoSampleRenderer(OutputModeLayout(StereoOutput_VHalfRL))
{
}

// This class derives from neither vertical renderer, so it sets their flags itself before the
// full-screen ones.
CFullScreenTopBottomStereoSampleRenderer::CFullScreenTopBottomStereoSampleRenderer()
    : CLayoutStereoSampleRenderer(OutputModeLayout(StereoOutput_FullScreenTopBottom))
{
    m_bComputeCommonArea = false;
    m_bEqualiseHorizontal = true;
    SetFullScreenFlags();
}

void CFullScreenTopBottomStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    ComputeSwappableDestRects(pLeft, pRight);
}
