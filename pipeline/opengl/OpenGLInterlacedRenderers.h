// Row- and column-interlaced OpenGL output, and the nine-view output for
// autostereoscopic monitors that interleaves the two views sub-pixel by
// sub-pixel. Both eyes cover the whole target and are drawn into the back
// buffer through stencil masks; the buffer is swapped once per frame.
#pragma once
#include "pipeline/opengl/BaseOpenGLStereoSampleRenderer.h"

class CBaseOpenGLInterlacedRenderer : public CBaseOpenGLStereoSampleRenderer {
public:
    using CBaseOpenGLStereoSampleRenderer::GetOutputSize;
    void GetOutputSize(SIZE *pOut, SIZE video) override;
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;

protected:
    explicit CBaseOpenGLInterlacedRenderer(int offscreenMode);
};

// Answers IsStereoOutput true although both eyes share one buffer: the
// rows themselves carry the stereo picture to shutter and row-interlaced
// displays.
class CRowInterlacedStereoSampleOpenGLRenderer : public CBaseOpenGLInterlacedRenderer {
public:
    explicit CRowInterlacedStereoSampleOpenGLRenderer(int offscreenMode = 0);
    bool IsStereoOutput() override { return true; }
};

class CColumnInterlacedStereoSampleOpenGLRenderer : public CBaseOpenGLInterlacedRenderer {
public:
    explicit CColumnInterlacedStereoSampleOpenGLRenderer(int offscreenMode = 0);
};

// The nine-view sub-pixel pattern has a period of 9 rows and 3 columns: in every column the
// first view takes 4 rows of a colour channel and the second view the next 5,
// the pattern moving by 2 or 3 rows from channel to channel and column to
// column, so each sub-pixel is written by exactly one view.
// The row offsets of a view (0 first, 1 second) for a channel and pass.
int MultiViewRowOffset(int view, int channel, int pass);

class CBaseOpenGLMultiViewRenderer : public CBaseOpenGLInterlacedRenderer {
public:
    HRESULT DrawFrame(HDC hdc, bool repaint) override;
    using CBaseOpenGLInterlacedRenderer::DrawFrame;
    void PrepareEyeStencil(int) override {}
    void ComputeLayout() override;

    virtual void RenderViews(HDC hdc, bool repaint);

protected:
    explicit CBaseOpenGLMultiViewRenderer(int offscreenMode);
    // Marks vertical segments of `segment` rows, starting `rowOffset` rows
    // above the area's bottom and repeating every `rowPeriod` rows, in the
    // columns firstColumn, firstColumn + columnStep, ... of the area.
    void SetMultiViewStencil(int x, int y, int w, int h, int rowOffset, int segment, int rowPeriod,
                             int firstColumn, int columnStep);

private:
    void DrawViewSubPixels(int view, int eye, HDC hdc, const RECT &area);
};

class CMulti9ViewTo3ViewRenderer : public CBaseOpenGLMultiViewRenderer {
public:
    explicit CMulti9ViewTo3ViewRenderer(int offscreenMode = 0) : CBaseOpenGLMultiViewRenderer(offscreenMode)
    {
    }
};
