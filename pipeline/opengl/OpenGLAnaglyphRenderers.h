// The OpenGL anaglyph outputs, which write each eye into the colour channels
// of its filter through colour write masks, and the off-screen renderer that
// the GDI family hands frames to when asked to render into a frame with
// OpenGL.
#pragma once
#include "pipeline/opengl/BaseOpenGLStereoSampleRenderer.h"

class CBaseOpenGLAnaglyphRenderer : public CBaseOpenGLStereoSampleRenderer {
protected:
    CBaseOpenGLAnaglyphRenderer(int scheme, bool useTextures);
};

class COpenGLRedCyanAnaglyphRenderer : public CBaseOpenGLAnaglyphRenderer {
public:
    explicit COpenGLRedCyanAnaglyphRenderer(bool useTextures = true)
        : CBaseOpenGLAnaglyphRenderer(Anaglyph_RedCyan, useTextures)
    {
    }
};

class COpenGLRedBlueAnaglyphRenderer : public CBaseOpenGLAnaglyphRenderer {
public:
    explicit COpenGLRedBlueAnaglyphRenderer(bool useTextures = true)
        : CBaseOpenGLAnaglyphRenderer(Anaglyph_RedBlue, useTextures)
    {
    }
};

class COpenGLRedGreenAnaglyphRenderer : public CBaseOpenGLAnaglyphRenderer {
public:
    explicit COpenGLRedGreenAnaglyphRenderer(bool useTextures = true)
        : CBaseOpenGLAnaglyphRenderer(Anaglyph_RedGreen, useTextures)
    {
    }
};

class COpenGLGreenPurpleAnaglyphRenderer : public CBaseOpenGLAnaglyphRenderer {
public:
    explicit COpenGLGreenPurpleAnaglyphRenderer(bool useTextures = true)
        : CBaseOpenGLAnaglyphRenderer(Anaglyph_GreenPurple, useTextures)
    {
    }
};

class COpenGLGreenBlueAnaglyphRenderer : public CBaseOpenGLAnaglyphRenderer {
public:
    explicit COpenGLGreenBlueAnaglyphRenderer(bool useTextures = true)
        : CBaseOpenGLAnaglyphRenderer(Anaglyph_GreenBlue, useTextures)
    {
    }
};

class COpenGLBlueYellowAnaglyphRenderer : public CBaseOpenGLAnaglyphRenderer {
public:
    explicit COpenGLBlueYellowAnaglyphRenderer(bool useTextures = true)
        : CBaseOpenGLAnaglyphRenderer(Anaglyph_BlueYellow, useTextures)
    {
    }
};

// Renders into the front buffer of its hidden window's pixel buffer and reads
// the result back into the frame given to RenderIntoSample. The eyes keep
// their places whatever the swap flag says: the frame is not on a screen.
class COpenGLGPURenderer : public CBaseOpenGLStereoSampleRenderer {
public:
    COpenGLGPURenderer();
};

// Makes the GDI family's RenderIntoSample hand frames to a COpenGLGPURenderer
// when the wanted drawing library is OpenGL. The renderer factory calls it
// (an installer run by a static object of a static library would be dropped
// by the linker whenever nothing else of its file is used).
void InstallOpenGLGpuRenderer();
