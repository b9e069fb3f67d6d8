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
    ApplyLayoutOutputSize(m_geometry, pOut, video);
}

void CLayoutOpenGLStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    LayoutDestRects(m_geometry, false, pLeft, pRight);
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
    CentreViewsOnTargetSplit(rcLeft, rcRight);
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
    LayoutDestRects(m_geometry, true, pLeft, pRight);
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
    LayoutDestRects(m_geometry, true, pLeft, pRight);
}
