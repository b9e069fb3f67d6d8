/*
 * Constructors fix each OpenGL renderer's draw buffers and swap flags. The installer registers a
 * factory through which the base class creates the GPU renderer.
 */
#include "pipeline/opengl/OpenGLAnaglyphRenderers.h"
#include <new>

CBaseOpenGLAnaglyphRenderer::CBaseOpenGLAnaglyphRenderer(int scheme, bool useTextures)
    : CBaseOpenGLStereoSampleRenderer(0, scheme, useTextures)
{
    // One buffer for both eyes makes IsStereoOutput false; the colour masks keep the eyes apart.
    m_leftDrawBuffer = m_rightDrawBuffer = GL_BACK;
}

COpenGLGPURenderer::COpenGLGPURenderer() : CBaseOpenGLStereoSampleRenderer(1, 0, true)
{
    m_leftDrawBuffer = m_rightDrawBuffer = GL_FRONT;
    m_bParitySwapEnabled = false;
    m_bSwapRegionsWithEyes = false;
    m_bSwapAtFrameEnd = false;
}

namespace {

CBaseStereoSampleRenderer *CreateGpuRenderer() { return new (std::nothrow) COpenGLGPURenderer(); }

}  // namespace

void InstallOpenGLGpuRenderer() { CBaseStereoSampleRenderer::SetGpuRendererFactory(CreateGpuRenderer); }
