// The Direct3D output modes that differ only in geometry or in the interlace
// switch: mono, side by side, top and bottom, their half-size forms, the two
// full-screen modes and row and column interlacing. Each says how large the
// output is and where each eye goes; the drawing is the Direct3D base's.
#pragma once
#include "pipeline/LayoutRenderers.h"
#include "pipeline/d3d/BaseDirect3DStereoSampleRenderer.h"

// A Direct3D renderer whose geometry is one LayoutGeometry row.
class CLayoutD3DStereoSampleRenderer : public CBaseDirect3DStereoSampleRenderer {
public:
    explicit CLayoutD3DStereoSampleRenderer(const LayoutGeometry &geometry);
    // The device thread calls this object's operations, so it stops before the
    // object starts to come apart.
    ~CLayoutD3DStereoSampleRenderer() override { StopDeviceThread(); }
    void GetOutputSize(SIZE *pOut, SIZE video) override;
    using CBaseDirect3DStereoSampleRenderer::GetOutputSize;
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;

protected:
    const LayoutGeometry m_geometry;
};

class CMonoLeftD3DStereoSampleRenderer : public CLayoutD3DStereoSampleRenderer {
public:
    CMonoLeftD3DStereoSampleRenderer();
};

class CMonoLeftHalfWidthD3DStereoSampleRenderer : public CLayoutD3DStereoSampleRenderer {
public:
    CMonoLeftHalfWidthD3DStereoSampleRenderer();
};

class CMonoRightD3DStereoSampleRenderer : public CLayoutD3DStereoSampleRenderer {
public:
    CMonoRightD3DStereoSampleRenderer();
};

class CMonoRightHalfWidthD3DStereoSampleRenderer : public CLayoutD3DStereoSampleRenderer {
public:
    CMonoRightHalfWidthD3DStereoSampleRenderer();
};

// Both eyes over the whole target; the stencil masks keep each eye to its rows.
class CRowInterlacedD3DStereoSampleRenderer : public CLayoutD3DStereoSampleRenderer {
public:
    CRowInterlacedD3DStereoSampleRenderer();
    bool IsPageFlipping() override { return false; }
};

class CColumnInterlacedD3DStereoSampleRenderer : public CRowInterlacedD3DStereoSampleRenderer {
public:
    CColumnInterlacedD3DStereoSampleRenderer();
};

// Side by side: both eyes pulled towards the split when narrower than their halves.
class CHLRD3DStereoSampleRenderer : public CLayoutD3DStereoSampleRenderer {
public:
    CHLRD3DStereoSampleRenderer();
    void CentreViews(RECT &rcLeft, RECT &rcRight) override;

protected:
    explicit CHLRD3DStereoSampleRenderer(const LayoutGeometry &geometry);
};

class CHHalfLRD3DStereoSampleRenderer : public CHLRD3DStereoSampleRenderer {
public:
    CHHalfLRD3DStereoSampleRenderer();
};

class CHRLD3DStereoSampleRenderer : public CHLRD3DStereoSampleRenderer {
public:
    CHRLD3DStereoSampleRenderer();

protected:
    explicit CHRLD3DStereoSampleRenderer(const LayoutGeometry &geometry)
        : CHLRD3DStereoSampleRenderer(geometry)
    {
    }
};

// Half-width side by side with the right eye on the left, as its GDI and
// OpenGL counterparts draw it.
class CHHalfRLD3DStereoSampleRenderer : public CHRLD3DStereoSampleRenderer {
public:
    CHHalfRLD3DStereoSampleRenderer();
};

class CVLRD3DStereoSampleRenderer : public CLayoutD3DStereoSampleRenderer {
public:
    CVLRD3DStereoSampleRenderer();

protected:
    explicit CVLRD3DStereoSampleRenderer(const LayoutGeometry &geometry);
};

class CVHalfLRD3DStereoSampleRenderer : public CVLRD3DStereoSampleRenderer {
public:
    CVHalfLRD3DStereoSampleRenderer();
};

class CVRLD3DStereoSampleRenderer : public CLayoutD3DStereoSampleRenderer {
public:
    CVRLD3DStereoSampleRenderer();

protected:
    explicit CVRLD3DStereoSampleRenderer(const LayoutGeometry &geometry);
};

class CVHalfRLD3DStereoSampleRenderer : public CVRLD3DStereoSampleRenderer {
public:
    CVHalfRLD3DStereoSampleRenderer();
};

// Full-screen top and bottom: right eye on top, left eye below, exchanged
// when the swap flag is set.
class CFullScreenTopBottomD3DStereoSampleRenderer : public CLayoutD3DStereoSampleRenderer {
public:
    CFullScreenTopBottomD3DStereoSampleRenderer();
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;

protected:
    explicit CFullScreenTopBottomD3DStereoSampleRenderer(const LayoutGeometry &geometry);
};

// Full-screen side by side: left eye on the left, exchanged when the swap flag is set.
class CFullScreenSideBySideD3DStereoSampleRenderer : public CFullScreenTopBottomD3DStereoSampleRenderer {
public:
    CFullScreenSideBySideD3DStereoSampleRenderer();
};
