/*
 * Builds the OpenGL layout renderers, each from one row of the output mode table. Each concrete
 * class passes OutputModeLayout for its mode to one of three bases. The bases store the geometry
 * and route the output size and the destination rectangles through the shared helpers
 * ApplyLayoutOutputSize and LayoutDestRects. The side-by-side, top-bottom and full-screen
 * constructors also preset flags of CBaseOpenGLStereoSampleRenderer. The two full-screen classes
 * differ from the plain layout only in the flag they pass to LayoutDestRects.
 */
#include "pipeline/opengl/OpenGLLayoutRenderers.h"
#include "pipeline/factory/OutputModeTable.h"
#include "pipeline/RendererGeometry.h"

// Passes the offscreen mode, a fixed 0 and true to the base, and copies the geometry into the
// const m_geometry, so a renderer's layout cannot change after construction.
CLayoutOpenGLStereoSampleRenderer::CLayoutOpenGLStereoSampleRenderer(const LayoutGeometry &geometry,
                                                                     int offscreenMode)
    : CBaseOpenGLStereoSampleRenderer(offscreenMode, 0, true), m_geometry(geometry)
{
    // In window mode both eye draw buffers are set to GL_BACK, so the two eyes share one buffer
    // instead of separate left and right buffers. Otherwise the base class's choice of buffers
    // stays.
    if (IsWindowMode())
        m_leftDrawBuffer = m_rightDrawBuffer = GL_BACK;
}

void CLayoutOpenGLStereoSampleRenderer::GetOutputSize(SIZE *pOut, SIZE video)
{
    // The output size depends only on the geometry row and the video size, through the same helper
    // the other layout renderers use.
    ApplyLayoutOutputSize(m_geometry, pOut, video);
}

void CLayoutOpenGLStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    // Passing false selects the windowed placement. The full-screen classes override this method
    // only to pass true.
    LayoutDestRects(m_geometry, false, pLeft, pRight);
}

// The mono classes add nothing beyond choosing their row of the table.
CMonoLeftStereoSampleOpenGLRenderer::CMonoLeftStereoSampleOpenGLRenderer(int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoLeft), offscreenMode)
{
}
CMonoRightStereoSampleOpenGLRenderer::CMonoRightStereoSampleOpenGLRenderer(int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoRight), offscreenMode)
{
}
CMonoLeftHalfWidthStereoSampleOpenGLRenderer::CMonoLeftHalfWidthStereoSampleOpenGLRenderer(int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoLeftHalfWidth), offscreenMode)
{
}
CMonoRightHalfWidthStereoSampleOpenGLRenderer::CMonoRightHalfWidthStereoSampleOpenGLRenderer(
    int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_MonoRightHalfWidth), offscreenMode)
{
}

CSideBySideOpenGLStereoSampleRenderer::CSideBySideOpenGLStereoSampleRenderer(const LayoutGeometry &geometry,
                                                                             int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(geometry, offscreenMode)
{
    // The base class reads these flags. Side-by-side placement sets vertical equalising and leaves
    // common-area computation off.
    m_bComputeCommonArea = false;
    m_bEqualiseVertical = true;
}

void CSideBySideOpenGLStereoSampleRenderer::CentreViews(RECT &rcLeft, RECT &rcRight)
{
    // Replaces the base class's centring with the helper that centres each view on its side of the
    // target's split.
    CentreViewsOnTargetSplit(rcLeft, rcRight);
}

CHLRStereoSampleOpenGLRenderer::CHLRStereoSampleOpenGLRenderer(int offscreenMode)
    : CSideBySideOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_HLR), offscreenMode)
{
}
CHRLStereoSampleOpenGLRenderer::CHRLStereoSampleOpenGLRenderer(int offscreenMode)
    : CSideBySideOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_HRL), offscreenMode)
{
}
CHHalfLRStereoSampleOpenGLRenderer::CHHalfLRStereoSampleOpenGLRenderer(int offscreenMode)
    : CSideBySideOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_HHalfLR), offscreenMode)
{
}
CHHalfRLStereoSampleOpenGLRenderer::CHHalfRLStereoSampleOpenGLRenderer(int offscreenMode)
    : CSideBySideOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_HHalfRL), offscreenMode)
{
}

CTopBottomOpenGLStereoSampleRenderer::CTopBottomOpenGLStereoSampleRenderer(const LayoutGeometry &geometry,
                                                                           int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(geometry, offscreenMode)
{
    // Top-bottom placement mirrors side by side: it turns off common-area computation and
    // equalises horizontally.
    m_bComputeCommonArea = false;
    m_bEqualiseHorizontal = true;
}

CVLRStereoSampleOpenGLRenderer::CVLRStereoSampleOpenGLRenderer(int offscreenMode)
    : CTopBottomOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_VLR), offscreenMode)
{
}
CVRLStereoSampleOpenGLRenderer::CVRLStereoSampleOpenGLRenderer(int offscreenMode)
    : CTopBottomOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_VRL), offscreenMode)
{
}
CVHalfLRStereoSampleOpenGLRenderer::CVHalfLRStereoSampleOpenGLRenderer(int offscreenMode)
    : CTopBottomOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_VHalfLR), offscreenMode)
{
}
CVHalfRLStereoSampleOpenGLRenderer::CVHalfRLStereoSampleOpenGLRenderer(int offscreenMode)
    : CTopBottomOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_VHalfRL), offscreenMode)
{
}

CFullScreenSideBySideStereoSampleOpenGLRenderer::CFullScreenSideBySideStereoSampleOpenGLRenderer(
    int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_FullScreenSideBySide), offscreenMode)
{
    // The full-screen side-by-side mode also clears the swap flag, unlike the other layouts.
    m_bComputeCommonArea = false;
    m_bEqualiseVertical = true;
    m_bSwapRegionsWithEyes = false;
}

void CFullScreenSideBySideStereoSampleOpenGLRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    // Same geometry call as the base, but with true, the full-screen placement.
    LayoutDestRects(m_geometry, true, pLeft, pRight);
}

CFullScreenTopBottomStereoSampleOpenGLRenderer::CFullScreenTopBottomStereoSampleOpenGLRenderer(
    int offscreenMode)
    : CLayoutOpenGLStereoSampleRenderer(OutputModeLayout(StereoOutput_FullScreenTopBottom), offscreenMode)
{
    m_bComputeCommonArea = false;
    m_bEqualiseHorizontal = true;
    m_bSwapRegionsWithEyes = false;
}

void CFullScreenTopBottomStereoSampleOpenGLRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    // Same as the side-by-side full-screen override: only the true flag differs from the base.
    LayoutDestRects(m_geometry, true, pLeft, pRight);
}
