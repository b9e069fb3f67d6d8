#include "pipeline/opengl/OpenGLAnaglyphRenderers.h"

CBaseOpenGLAnaglyphRenderer::CBaseOpenGLAnaglyphRenderer(int scheme, bool useTextures)
    : CBaseOpenGLStereoSampleRenderer(0, scheme, useTextures)
{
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

CBaseStereoSampleRenderer *CreateGpuRenderer() { return new COpenGLGPURenderer(); }

// Anything that creates an OpenGL renderer links this file, so the GDI
// family's OpenGL path is there whenever the OpenGL family is.
struct GpuRendererInstaller {
    GpuRendererInstaller() { InstallOpenGLGpuRenderer(); }
} g_installGpuRenderer;

}  // namespace

void InstallOpenGLGpuRenderer() { CBaseStereoSampleRenderer::SetGpuRendererFactory(CreateGpuRenderer); }
