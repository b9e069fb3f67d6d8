// The OpenGL output modes that differ only in geometry: mono, side by side,
// top and bottom, their half-size forms and the two full-screen modes. They
// place the eyes by the same rules as the GDI layout classes and draw both
// into the back buffer, swapped once per frame.
#pragma once
#include "pipeline/LayoutRenderers.h"
#include "pipeline/opengl/BaseOpenGLStereoSampleRenderer.h"

// An OpenGL renderer whose geometry is one LayoutGeometry row.
class CLayoutOpenGLStereoSampleRenderer : public CBaseOpenGLStereoSampleRenderer {
public:
    explicit CLayoutOpenGLStereoSampleRenderer(const LayoutGeometry &geometry, int offscreenMode = 0);
    using CBaseOpenGLStereoSampleRenderer::GetOutputSize;
    void GetOutputSize(SIZE *pOut, SIZE video) override;
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;

protected:
    const LayoutGeometry m_geometry;
};

class CMonoLeftStereoSampleOpenGLRenderer : public CLayoutOpenGLStereoSampleRenderer {
public:
    explicit CMonoLeftStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

class CMonoRightStereoSampleOpenGLRenderer : public CLayoutOpenGLStereoSampleRenderer {
public:
    explicit CMonoRightStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

class CMonoLeftHalfWidthStereoSampleOpenGLRenderer : public CLayoutOpenGLStereoSampleRenderer {
public:
    explicit CMonoLeftHalfWidthStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

class CMonoRightHalfWidthStereoSampleOpenGLRenderer : public CLayoutOpenGLStereoSampleRenderer {
public:
    explicit CMonoRightHalfWidthStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

// Side by side: both eyes are pulled to the middle of the window when the
// fitted pictures are narrower than their halves.
class CSideBySideOpenGLStereoSampleRenderer : public CLayoutOpenGLStereoSampleRenderer {
public:
    explicit CSideBySideOpenGLStereoSampleRenderer(const LayoutGeometry &geometry, int offscreenMode);
    void CentreViews(RECT &rcLeft, RECT &rcRight) override;
};

class CHLRStereoSampleOpenGLRenderer : public CSideBySideOpenGLStereoSampleRenderer {
public:
    explicit CHLRStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

class CHRLStereoSampleOpenGLRenderer : public CSideBySideOpenGLStereoSampleRenderer {
public:
    explicit CHRLStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

class CHHalfLRStereoSampleOpenGLRenderer : public CSideBySideOpenGLStereoSampleRenderer {
public:
    explicit CHHalfLRStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

class CHHalfRLStereoSampleOpenGLRenderer : public CSideBySideOpenGLStereoSampleRenderer {
public:
    explicit CHHalfRLStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

// Top and bottom.
class CTopBottomOpenGLStereoSampleRenderer : public CLayoutOpenGLStereoSampleRenderer {
public:
    explicit CTopBottomOpenGLStereoSampleRenderer(const LayoutGeometry &geometry, int offscreenMode);
};

class CVLRStereoSampleOpenGLRenderer : public CTopBottomOpenGLStereoSampleRenderer {
public:
    explicit CVLRStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

class CVRLStereoSampleOpenGLRenderer : public CTopBottomOpenGLStereoSampleRenderer {
public:
    explicit CVRLStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

class CVHalfLRStereoSampleOpenGLRenderer : public CTopBottomOpenGLStereoSampleRenderer {
public:
    explicit CVHalfLRStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

class CVHalfRLStereoSampleOpenGLRenderer : public CTopBottomOpenGLStereoSampleRenderer {
public:
    explicit CVHalfRLStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

// Full-screen side by side for 3D television sets: left eye in the left half,
// exchanged with the right one when the swap flag is set.
class CFullScreenSideBySideStereoSampleOpenGLRenderer : public CLayoutOpenGLStereoSampleRenderer {
public:
    explicit CFullScreenSideBySideStereoSampleOpenGLRenderer(int offscreenMode = 0);
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;
};

// Full-screen top and bottom: right eye on top, exchanged when the swap flag
// is set.
class CFullScreenTopBottomStereoSampleOpenGLRenderer : public CLayoutOpenGLStereoSampleRenderer {
public:
    explicit CFullScreenTopBottomStereoSampleOpenGLRenderer(int offscreenMode = 0);
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;
};
