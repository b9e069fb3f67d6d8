#include "pipeline/opengl/OpenGLLayoutRenderers.h"
#include "pipeline/RendererGeometry.h"

using namespace LayoutRows;

CLayoutOpenGLStereoSampleRenderer::CLayoutOpenGLStereoSampleRenderer(const LayoutGeometry &geometry,
                                                                     int offscreenMode)
    : CBaseOpenGLStereoSampleRenderer(offscreenMode, 0, true), m_geometry(geometry)
{
    if (IsWindowMode())
        m_leftDrawBuffer = m_rightDrawBuffer = GL_BACK;
}

void CLayoutOpenGLStereoSampleRenderer::GetOutputSize(SIZE *pOut, SIZE video)
{
    m_geometry.GetAspect(m_fAspectNumX, m_fAspectNumY, m_fAspectDenX, m_fAspectDenY);
    if (pOut)
        *pOut = m_geometry.OutputSize(video);
}

void CLayoutOpenGLStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    const SIZE target = GetTargetSize();
    if (pLeft)
        *pLeft = LayoutCellRect(m_geometry.left, target);
    if (pRight)
        *pRight = LayoutCellRect(m_geometry.right, target);
}

CMonoLeftStereoSampleOpenGLRenderer::CMonoLeftStereoSampleOpenGLRenderer(int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(kMonoLeft, offscreenMode)
{
}
CMonoRightStereoSampleOpenGLRenderer::CMonoRightStereoSampleOpenGLRenderer(int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(kMonoRight, offscreenMode)
{
}
CMonoLeftHalfWidthStereoSampleOpenGLRenderer::CMonoLeftHalfWidthStereoSampleOpenGLRenderer(int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(kMonoLeftHalfWidth, offscreenMode)
{
}
CMonoRightHalfWidthStereoSampleOpenGLRenderer::CMonoRightHalfWidthStereoSampleOpenGLRenderer(int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(kMonoRightHalfWidth, offscreenMode)
{
}

CSideBySideOpenGLStereoSampleRenderer::CSideBySideOpenGLStereoSampleRenderer(const LayoutGeometry &geometry,
                                                                             int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(geometry, offscreenMode)
{
    m_bComputeCommonArea = false;
    m_bEqualiseVertical = true;
}

void CSideBySideOpenGLStereoSampleRenderer::CentreViews(RECT &rcLeft, RECT &rcRight)
{
    const RECT t = GetTargetRect();
    const LONG x = (t.left + t.right) / 2;
    RendererGeometry::ShiftToSplitX(rcRight, x);
    RendererGeometry::ShiftToSplitX(rcLeft, x);
}

CHLRStereoSampleOpenGLRenderer::CHLRStereoSampleOpenGLRenderer(int offscreenMode)
    : CSideBySideOpenGLStereoSampleRenderer(kHLR, offscreenMode)
{
}
CHRLStereoSampleOpenGLRenderer::CHRLStereoSampleOpenGLRenderer(int offscreenMode)
    : CSideBySideOpenGLStereoSampleRenderer(kHRL, offscreenMode)
{
}
CHHalfLRStereoSampleOpenGLRenderer::CHHalfLRStereoSampleOpenGLRenderer(int offscreenMode)
    : CSideBySideOpenGLStereoSampleRenderer(kHHalfLR, offscreenMode)
{
}
CHHalfRLStereoSampleOpenGLRenderer::CHHalfRLStereoSampleOpenGLRenderer(int offscreenMode)
    : CSideBySideOpenGLStereoSampleRenderer(kHHalfRL, offscreenMode)
{
}

CTopBottomOpenGLStereoSampleRenderer::CTopBottomOpenGLStereoSampleRenderer(const LayoutGeometry &geometry,
                                                                           int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(geometry, offscreenMode)
{
    m_bComputeCommonArea = false;
    m_bEqualiseHorizontal = true;
}

CVLRStereoSampleOpenGLRenderer::CVLRStereoSampleOpenGLRenderer(int offscreenMode)
    : CTopBottomOpenGLStereoSampleRenderer(kVLR, offscreenMode)
{
}
CVRLStereoSampleOpenGLRenderer::CVRLStereoSampleOpenGLRenderer(int offscreenMode)
    : CTopBottomOpenGLStereoSampleRenderer(kVRL, offscreenMode)
{
}
CVHalfLRStereoSampleOpenGLRenderer::CVHalfLRStereoSampleOpenGLRenderer(int offscreenMode)
    : CTopBottomOpenGLStereoSampleRenderer(kVHalfLR, offscreenMode)
{
}
CVHalfRLStereoSampleOpenGLRenderer::CVHalfRLStereoSampleOpenGLRenderer(int offscreenMode)
    : CTopBottomOpenGLStereoSampleRenderer(kVHalfRL, offscreenMode)
{
}

CFullScreenSideBySideStereoSampleOpenGLRenderer::CFullScreenSideBySideStereoSampleOpenGLRenderer(int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(kFullScreenSideBySide, offscreenMode)
{
    m_bComputeCommonArea = false;
    m_bEqualiseVertical = true;
    m_bSwapRegionsWithEyes = false;
}

void CFullScreenSideBySideStereoSampleOpenGLRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    RECT l, r;
    CLayoutOpenGLStereoSampleRenderer::ComputeDestRects(&l, &r);
    if (m_bParitySwapEnabled && m_bSwapEyes)
        RendererGeometry::Swap(l, r);
    if (pLeft)
        *pLeft = l;
    if (pRight)
        *pRight = r;
}

CFullScreenTopBottomStereoSampleOpenGLRenderer::CFullScreenTopBottomStereoSampleOpenGLRenderer(int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(kFullScreenTopBottom, offscreenMode)
{
    m_bComputeCommonArea = false;
    m_bEqualiseHorizontal = true;
    m_bSwapRegionsWithEyes = false;
}

void CFullScreenTopBottomStereoSampleOpenGLRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    const SIZE t = GetTargetSize();
    RECT l = {0, t.cy / 2, t.cx, t.cy};
    RECT r = {0, 0, t.cx, t.cy / 2};
    if (m_bParitySwapEnabled && m_bSwapEyes)
        RendererGeometry::Swap(l, r);
    if (pLeft)
        *pLeft = l;
    if (pRight)
        *pRight = r;
}
