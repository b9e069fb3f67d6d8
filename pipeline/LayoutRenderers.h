// The GDI-family output modes that differ only in geometry: mono, side by
// side, top and bottom, their half-size forms and the two full-screen modes.
// Each gives the natural size of the output picture with its aspect scale and
// the division of the target area into one cell per eye.
#pragma once
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/LayoutGeometry.h"

// A renderer whose geometry is one LayoutGeometry row.
class CLayoutStereoSampleRenderer : public CBaseStereoSampleRenderer {
public:
    explicit CLayoutStereoSampleRenderer(const LayoutGeometry &geometry) : m_geometry(geometry) {}
    void GetOutputSize(SIZE *pOut, SIZE video) override;
    using CBaseStereoSampleRenderer::GetOutputSize;
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;

protected:
    void SetGeometry(const LayoutGeometry &geometry) { m_geometry = geometry; }
    // The cells, exchanged while parity swap and the swap flag are both set.
    void ComputeSwappableDestRects(RECT *pLeft, RECT *pRight);
    // Swapping exchanges the cells, not the regions or the drawing places.
    void SetFullScreenFlags();

private:
    LayoutGeometry m_geometry;
};

class CMonoLeftStereoSampleRenderer : public CLayoutStereoSampleRenderer {
public:
    CMonoLeftStereoSampleRenderer();
};

class CMonoLeftHalfWidthStereoSampleRenderer : public CLayoutStereoSampleRenderer {
public:
    CMonoLeftHalfWidthStereoSampleRenderer();
};

class CMonoRightStereoSampleRenderer : public CLayoutStereoSampleRenderer {
public:
    CMonoRightStereoSampleRenderer();
};

class CMonoRightHalfWidthStereoSampleRenderer : public CLayoutStereoSampleRenderer {
public:
    CMonoRightHalfWidthStereoSampleRenderer();
};

// Side by side: both eyes are pulled to the middle of the window when the
// fitted pictures are narrower than their halves.
class CHLRStereoSampleRenderer : public CLayoutStereoSampleRenderer {
public:
    CHLRStereoSampleRenderer();
    void CentreViews(RECT &rcLeft, RECT &rcRight) override;

protected:
    explicit CHLRStereoSampleRenderer(const LayoutGeometry &geometry);
};

class CHRLStereoSampleRenderer : public CHLRStereoSampleRenderer {
public:
    CHRLStereoSampleRenderer();

protected:
    explicit CHRLStereoSampleRenderer(const LayoutGeometry &geometry) : CHLRStereoSampleRenderer(geometry) {}
};

class CHHalfLRStereoSampleRenderer : public CHLRStereoSampleRenderer {
public:
    CHHalfLRStereoSampleRenderer();
};

class CHHalfRLStereoSampleRenderer : public CHRLStereoSampleRenderer {
public:
    CHHalfRLStereoSampleRenderer();
};

// Full-screen side by side for 3D television sets: left eye in the left half,
// exchanged with the right one when the swap flag is set.
class CFullScreenSideBySideStereoSampleRenderer : public CHRLStereoSampleRenderer {
public:
    CFullScreenSideBySideStereoSampleRenderer();
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;
    void CentreViews(RECT &, RECT &) override {}
};

class CVLRStereoSampleRenderer : public CLayoutStereoSampleRenderer {
public:
    CVLRStereoSampleRenderer();

protected:
    explicit CVLRStereoSampleRenderer(const LayoutGeometry &geometry);
};

class CVRLStereoSampleRenderer : public CLayoutStereoSampleRenderer {
public:
    CVRLStereoSampleRenderer();

protected:
    explicit CVRLStereoSampleRenderer(const LayoutGeometry &geometry);
};

class CVHalfLRStereoSampleRenderer : public CVLRStereoSampleRenderer {
public:
    CVHalfLRStereoSampleRenderer();
};

class CVHalfRLStereoSampleRenderer : public CVRLStereoSampleRenderer {
public:
    CVHalfRLStereoSampleRenderer();
};

// Full-screen top and bottom: right eye on top, exchanged when the swap flag
// is set.
class CFullScreenTopBottomStereoSampleRenderer : public CLayoutStereoSampleRenderer {
public:
    CFullScreenTopBottomStereoSampleRenderer();
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;
};
