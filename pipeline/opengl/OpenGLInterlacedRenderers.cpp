/*
 * The two interlaced classes only set flags and take the row-interlaced layout. The multi-view
 * class replaces DrawFrame with RenderViews, which draws each view nine times, once per colour
 * channel and column pass. Each draw goes through a stencil that SetMultiViewStencil builds from
 * the row-offset table, and the stencil is cleared after each draw. ComputeLayout stores the
 * shared rectangle RenderViews draws in.
 */
#include "pipeline/opengl/OpenGLInterlacedRenderers.h"
#include "pipeline/factory/OutputModeTable.h"
#include "pipeline/RectHelpers.h"
#include "pipeline/StereoSampleContainer.h"

namespace {

// Rows of the first view (4 long) and the second view (5 long) by channel
// (blue, green, red) and pass.
constexpr int kRowOffsets[2][3][3] = {
    {{-4, -1, -7}, {-2, -8, -5}, {0, -6, -3}},
    {{-9, -6, -12}, {-7, -13, -10}, {-5, -11, -8}},
};
constexpr int kSegment[2] = {4, 5};
constexpr int kRowPeriod = 9;
constexpr int kColumnStep = 3;

}  // namespace

// view & 1 and % 3 keep non-negative arguments inside the table; view 2 reads the first view's
// offsets.
int MultiViewRowOffset(int view, int channel, int pass)
{
    return kRowOffsets[view & 1][channel % 3][pass % 3];
}

CBaseOpenGLInterlacedRenderer::CBaseOpenGLInterlacedRenderer(int offscreenMode)
    : CBaseOpenGLStereoSampleRenderer(offscreenMode, 0, true)
{
    // Off-screen mode keeps the buffers the base constructor chose.
    if (IsWindowMode())
        m_leftDrawBuffer = m_rightDrawBuffer = GL_BACK;
}

void CBaseOpenGLInterlacedRenderer::GetOutputSize(SIZE *pOut, SIZE video)
{
    // Column interlacing uses the row-interlaced layout as well, so both eyes cover the whole
    // target.
    ApplyLayoutOutputSize(OutputModeLayout(StereoOutput_RowInterlaced), pOut, video);
}

void CBaseOpenGLInterlacedRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    LayoutDestRects(OutputModeLayout(StereoOutput_RowInterlaced), false, pLeft, pRight);
}

CRowInterlacedStereoSampleOpenGLRenderer::CRowInterlacedStereoSampleOpenGLRenderer(int offscreenMode)
    : CBaseOpenGLInterlacedRenderer(offscreenMode)
{
    m_bInterlaced = true;
    m_bColumnInterlaced = false;
}

CColumnInterlacedStereoSampleOpenGLRenderer::CColumnInterlacedStereoSampleOpenGLRenderer(int offscreenMode)
    : CBaseOpenGLInterlacedRenderer(offscreenMode)
{
    m_bInterlaced = true;
    m_bColumnInterlaced = true;
}

CBaseOpenGLMultiViewRenderer::CBaseOpenGLMultiViewRenderer(int offscreenMode)
    : CBaseOpenGLInterlacedRenderer(offscreenMode)
{
}

HRESULT CBaseOpenGLMultiViewRenderer::DrawFrame(HDC hdc, bool repaint)
{
    m_bRepaint = repaint;
    CreateContext(hdc);
    // When the context cannot be made current, nothing is drawn and the repaint flag is cleared.
    // ReleaseCurrent is reached only after a successful MakeCurrent, which holds the GL lock.
    if (!MakeCurrent()) {
        m_bRepaint = false;
        return E_FAIL;
    }
    RenderViews(hdc, repaint);
    if (m_bSwapAtFrameEnd)
        SwapBuffers(hdc);
    ReleaseCurrent();
    return S_OK;
}

void CBaseOpenGLMultiViewRenderer::ComputeLayout()
{
    if (!m_pContainer)
        return;
    // One placement for both views: the sub-pixel pattern needs them on the
    // same pixels, so the corrections only leave room around the picture and
    // no shift moves one view against the other.
    SIZE output;
    CBaseOpenGLInterlacedRenderer::GetOutputSize(&output);
    float ax = 1.0f, ay = 1.0f;
    GetAspectScale(&ax, &ay);
    const FitResult fit = FitOrZoom(output, m_dZoom, m_dCrossCorrection, m_dVerticalCorrection,
                                    GetTargetRect(), ax, ay, nullptr, nullptr);
    for (int eye = 0; eye < 2; ++eye) {
        CSampleContainer *pView = m_pContainer->GetView(eye);
        pView->SetTargetRect(fit.bounds);
        pView->SetDestRect(fit.bounds);
        pView->SetClipRect(fit.bounds);
    }
    // RenderViews reads this rectangle; while it is all zero, the whole target is used.
    m_rcCommon = fit.bounds;
    if (MakeCurrent())
        ReleaseCurrent();
}

void CBaseOpenGLMultiViewRenderer::SetMultiViewStencil(int x, int y, int w, int h, int rowOffset, int segment,
                                                       int rowPeriod, int firstColumn, int columnStep)
{
    // The marks are the segments of every columnStep-th column. They are made
    // as whole rows of segments, then every other column is unmarked again:
    // a few hundred rectangles instead of one per segment, which at full-HD
    // sizes is tens of thousands per pass.
    BeginStencilMarks();
    // The first pass marks bands of `segment` rows every rowPeriod rows across the full width.
    // E.g. y 0, h 20, rowOffset -2, segment 4, rowPeriod 9 marks rows [-2,2), [7,11) and [16,20).
    glBegin(GL_QUADS);
    for (int r = y + rowOffset; r < y + h; r += rowPeriod) {
        glVertex2i(x, r);
        glVertex2i(x + w, r);
        glVertex2i(x + w, r + segment);
        glVertex2i(x, r + segment);
    }
    glEnd();
    // The second pass writes 0 whatever the test gives. Its quads run from the first band's start
    // to y + h + rowPeriod, past the end of the last band as long as segment is at most rowPeriod.
    glStencilFunc(GL_ALWAYS, 0, 1);
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    glBegin(GL_QUADS);
    for (int c = x; c < x + w;) {
        // Adding columnStep before the second % keeps the remainder non-negative for columns left
        // of firstColumn. E.g. x 10, w 8, firstColumn 11, step 3: columns 11, 14 and 17 stay
        // marked, and the runs [10,11), [12,14) and [15,17) are unmarked.
        if (((c - firstColumn) % columnStep + columnStep) % columnStep == 0) {
            ++c;
            continue;
        }
        int end = c + 1;
        while (end < x + w && ((end - firstColumn) % columnStep + columnStep) % columnStep != 0)
            ++end;
        glVertex2i(c, y + rowOffset);
        glVertex2i(end, y + rowOffset);
        glVertex2i(end, y + h + rowPeriod);
        glVertex2i(c, y + h + rowPeriod);
        c = end;
    }
    glEnd();
    EndStencilMarks();
}

void CBaseOpenGLMultiViewRenderer::DrawViewSubPixels(int view, int eye, HDC hdc, const RECT &area)
{
    CSampleContainer *pView = m_pContainer->GetView(eye);
    const int x = area.left, y = area.top, w = area.right - area.left, h = area.bottom - area.top;
    for (int channel = 0; channel < 3; ++channel) {
        for (int pass = 0; pass < 3; ++pass) {
            // Channel 0 writes blue, 1 green and 2 red, the order of the row table.
            glColorMask(channel == 2, channel == 1, channel == 0, GL_TRUE);
            // Pass p keeps columns x+p, x+p+3, ..., so the three passes together reach every
            // column of the area.
            SetMultiViewStencil(x, y, w, h, kRowOffsets[view][channel][pass], kSegment[view], kRowPeriod,
                                x + pass, kColumnStep);
            DrawViewAtTarget(pView, eye, hdc);
            // The stencil is cleared after every pass so the next pattern starts empty instead of
            // adding to this one.
            ClearStencil();
        }
        // Restores all colour writes so later drawing is not limited to this channel.
        WriteAllColours();
    }
}

void CBaseOpenGLMultiViewRenderer::RenderViews(HDC hdc, bool repaint)
{
    // The area in bottom-up rows, as every OpenGL coordinate here.
    const RECT target = GetTargetRect();
    RECT area = m_rcCommon;
    if (!area.left && !area.top && !area.right && !area.bottom)
        area = target;
    const RECT windowArea = area;
    FlipRectVertically(&area, windowArea, target);
    m_bRepaint = repaint;
    if (!m_pContainer || !hdc)
        return;
    BeginFrame(hdc, repaint);
    FillBackground(hdc);
    BeginLeftEye(hdc);
    // The pattern slots stay fixed. Swapping the eyes only changes which eye's picture fills view
    // 0's sub-pixels.
    const int firstEye = m_bSwapEyes ? 1 : 0;
    DrawViewSubPixels(0, firstEye, hdc, area);
    EndLeftEye(hdc);
    BeginRightEye(hdc);
    DrawViewSubPixels(1, 1 - firstEye, hdc, area);
    EndRightEye(hdc);
    EndFrame(hdc);
}
