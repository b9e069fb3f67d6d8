/*
 * Draws a stereo pair of video frames with OpenGL, either into a window's DC or into an offscreen
 * pbuffer whose pixels are then read back into a media sample. A context is attached or created
 * for each DC, and its textures are rebuilt whenever the context changes, because texture names
 * belong to one context. MakeCurrent takes m_csGL and sets a pixel-unit orthographic projection;
 * each call that returns true must be paired with ReleaseCurrent, which drops the lock. For each
 * frame, BeginFrame uploads each view into its texture. For each eye, BeginEye then picks the draw
 * buffer, the colour mask and a stencil that limits drawing to that eye's rectangle or interlace
 * lines. DrawSampleToDC draws textured quads, or hands the raw rows to DrawPixels when no texture
 * exists.
 */
#include "pipeline/opengl/BaseOpenGLStereoSampleRenderer.h"
#include "pipeline/RendererGeometry.h"
#include "pipeline/factory/OutputModeTable.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/RectHelpers.h"
#include "pipeline/StereoSampleContainer.h"
#include "pipeline/opengl/GLExtensions.h"
#include "pipeline/opengl/GLRenderingWindow.h"

#include <algorithm>

namespace {

// GLExtensionsSupported checks this list once a new context is current; a missing entry is only
// reported.
constexpr char kRequiredExtensions[] = "GL_ARB_multitexture WGL_ARB_pbuffer WGL_ARB_pixel_format "
                                       "WGL_ARB_render_texture GL_VERSION_1_2 GL_ARB_fragment_program "
                                       "WGL_EXT_swap_control";

// The window keeps its alpha whatever the scheme.
GLColorMask MaskOf(unsigned channels)
{
    // OR-ing in alpha means no anaglyph scheme can stop writes to the alpha channel.
    channels |= Channel_Alpha;
    return {(channels & Channel_Red) != 0, (channels & Channel_Green) != 0, (channels & Channel_Blue) != 0,
            (channels & Channel_Alpha) != 0};
}

void ApplyMask(const GLColorMask &m) { glColorMask(m.r, m.g, m.b, m.a); }

LONG Width(const RECT &r) { return r.right - r.left; }
LONG Height(const RECT &r) { return r.bottom - r.top; }

// Unpack settings for a frame's rows; false when its layout cannot be
// described to OpenGL.
bool SetUnpackRows(const FrameGeometry &g)
{
    // A stride equal to the DIB stride means rows padded to four bytes, which alignment 4
    // describes exactly. For example, 100 pixels at 24 bits gives 300 bytes. Any other stride can
    // only be given as a row length in whole pixels: 330 bytes at 3 bytes per pixel is a row
    // length of 110, while 320 bytes leaves a remainder and fails.
    if (g.stride == DibStride(g.width, static_cast<WORD>(g.bytesPerPixel * 8))) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, g.width);
    } else if (g.stride % g.bytesPerPixel == 0) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, g.stride / g.bytesPerPixel);
    } else {
        return false;
    }
    return true;
}

// GL_BGR or GL_BGRA for the uncompressed 24- and 32-bit frames that are drawn; 0 otherwise.
GLenum PixelFormatOf(const BITMAPINFOHEADER *pbih)
{
    // glDrawPixels and glTexSubImage2D take only these packed BGR layouts, so palettised and
    // compressed frames get 0, and callers treat 0 as "cannot draw".
    if (pbih->biCompression != BI_RGB && pbih->biCompression != BI_BITFIELDS)
        return 0;
    if (pbih->biBitCount == 24)
        return GL_BGR;
    if (pbih->biBitCount == 32)
        return GL_BGRA;
    return 0;
}

}  // namespace

GLColorMask GetGLLeftColorMask(int scheme) { return MaskOf(AnaglyphChannelsOf(scheme).second); }
GLColorMask GetGLRightColorMask(int scheme) { return MaskOf(AnaglyphChannelsOf(scheme).first); }

// Returns the first line of the strip at or after x (columns) or y (rows) whose window index has
// the given parity. For example, with x = 5 and parity 0, (0 - 5) & 1 is 1, so the result is 6.
// For rows with targetHeight 480, parity 0 and y = 10, (479 - 0 - 10) & 1 is 1, so the result is
// 11, which is window row 468, an even row.
int FirstInterlaceLine(int x, int y, int targetHeight, int parity, bool columns)
{
    // Columns: window column c must have the low bit `parity`. Rows: bottom-up
    // row g is window row targetHeight - 1 - g.
    if (columns)
        return x + ((parity - x) & 1);
    return y + ((targetHeight - 1 - parity - y) & 1);
}

CBaseOpenGLStereoSampleRenderer::CBaseOpenGLStereoSampleRenderer(int offscreenMode, int colorScheme,
                                                                 bool useTextures)
    : m_bUseTextures(useTextures), m_nColorScheme(colorScheme), m_nOffscreenMode(offscreenMode)
{
    // Outside window mode the target is the pbuffer, which has no back buffer to swap, so both
    // eyes draw straight to GL_FRONT and no swap is made at the end of the frame.
    if (!IsWindowMode()) {
        m_leftDrawBuffer = GL_FRONT;
        m_rightDrawBuffer = GL_FRONT;
        m_bSwapAtFrameEnd = false;
    }
    m_bParitySwapEnabled = true;
}

CBaseOpenGLStereoSampleRenderer::~CBaseOpenGLStereoSampleRenderer()
{
    // The context goes first: DeleteContext needs m_hdc to make it current and free its textures,
    // and only then can the window that owns the pbuffer DC be torn down.
    DeleteContext();
    m_hdc = nullptr;
    if (m_pRenderingWindow) {
        // Shrinking the offscreen surface to zero before DoneWithWindow frees the pbuffer while
        // the window still exists.
        m_pRenderingWindow->SetOffscreenSize(0, 0, 0);
        m_pRenderingWindow->DoneWithWindow();
        delete m_pRenderingWindow;
        m_pRenderingWindow = nullptr;
    }
}

// Contexts

void CBaseOpenGLStereoSampleRenderer::AttachWindow(HDC hdc, HGLRC hglrc, bool owns)
{
    // A new DC first detaches the old one while m_hdc still names it, so the old context can be
    // made current to free its textures.
    if (hdc != m_hdc) {
        DetachWindow();
        m_hdc = hdc;
    }
    InitGL(hglrc, owns);
}

void CBaseOpenGLStereoSampleRenderer::CreateContext(HDC hdc)
{
    // For the same DC, InitGL with the current context returns at once, so repeated calls for each
    // frame keep one context.
    if (hdc == m_hdc) {
        InitGL(m_hglrc, m_bOwnsContext);
        return;
    }
    DetachWindow();
    m_hdc = hdc;
    // A context made here is owned and is deleted in DeleteContext; a null DC leaves no context,
    // so MakeCurrent then fails.
    InitGL(hdc ? wglCreateContext(hdc) : nullptr, true);
}

void CBaseOpenGLStereoSampleRenderer::DetachWindow()
{
    DeleteContext();
    m_hdc = nullptr;
}

void CBaseOpenGLStereoSampleRenderer::InitGL(HGLRC hglrc, bool owns)
{
    // Reattaching the same context keeps its textures and state; only a change rebuilds them.
    if (hglrc == m_hglrc)
        return;
    CAutoLock lock(&m_csGL);
    DeleteContext();
    m_hglrc = hglrc;
    m_bOwnsContext = owns;
    // MakeCurrent returns false both on failure and when the pair is already current on this
    // thread. In either case the context is stored but not set up, and no ReleaseCurrent is owed.
    if (!MakeCurrent())
        return;
    // Missing extensions are reported and drawing goes on with what there is.
    if (!GLExtensionsSupported(kRequiredExtensions))
        ReportMissingGLExtensions();
    // A negative m_nSwapInterval leaves the driver's swap interval as it is.
    if (glext::wglSwapIntervalEXT && m_nSwapInterval >= 0)
        glext::wglSwapIntervalEXT(m_nSwapInterval);
    // Texturing stays off except while DrawSampleToDC draws. Blending, dithering and depth testing
    // would alter or reject copied pixels.
    for (GLenum cap :
         {GLenum(GL_TEXTURE_1D), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_3D), GLenum(GL_TEXTURE_RECTANGLE),
          GLenum(GL_TEXTURE_CUBE_MAP), GLenum(GL_DITHER), GLenum(GL_DEPTH_TEST), GLenum(GL_BLEND)})
        glDisable(cap);
    // Alignment 4 matches DIB rows, which ReadPixels relies on and which SetUnpackRows and
    // DrawPixels return to after changing it.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Textures are made while the new context is current, so their names belong to it.
    RecreateTextures();
    ReleaseCurrent();
}

void CBaseOpenGLStereoSampleRenderer::DeleteContext()
{
    // Without both a DC and a context there is nothing that can be made current, and nothing this
    // object created.
    if (!m_hdc || !m_hglrc)
        return;
    CAutoLock lock(&m_csGL);
    // Texture names belong to the context: delete them while it is current.
    if (MakeCurrent()) {
        ReleaseTextures();
        ReleaseCurrent();
    } else {
        m_nLeftTexture = m_nRightTexture = 0;
        m_szLeftTexture = m_szRightTexture = SIZE{0, 0};
    }
    // A borrowed context, such as one owned by the rendering window, is only forgotten here; its
    // owner deletes it.
    if (m_bOwnsContext) {
        // The context is unbound first when it is current on this thread, so the thread is not
        // left current to a deleted context.
        if (wglGetCurrentContext() == m_hglrc)
            wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(m_hglrc);
    }
    m_hglrc = nullptr;
}

bool CBaseOpenGLStereoSampleRenderer::MakeCurrent()
{
    if (!m_hdc || !m_hglrc)
        return false;
    // Returning false here means a nested call neither takes the lock again nor prepares the
    // context again; callers must not call ReleaseCurrent for it.
    if (wglGetCurrentContext() == m_hglrc && wglGetCurrentDC() == m_hdc)
        return false;
    // The lock is held from here until ReleaseCurrent, so only one thread issues GL calls for this
    // renderer at a time. The failure branch unlocks at once.
    m_csGL.Lock();
    if (!wglMakeCurrent(m_hdc, m_hglrc)) {
        m_csGL.Unlock();
        return false;
    }
    // Errors left pending from earlier work are drained, so later glGetError checks see only the
    // calls that follow.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Every make-current resets the projection to the target size in force now, which is how
    // ComputeLayout picks up a new size.
    SetViewportOrtho();
    return true;
}

void CBaseOpenGLStereoSampleRenderer::ReleaseCurrent()
{
    // Unbinding keeps the DC but leaves no context current, so another thread can then make it
    // current.
    wglMakeCurrent(m_hdc, nullptr);
    m_csGL.Unlock();
}

void CBaseOpenGLStereoSampleRenderer::SetViewportOrtho()
{
    const SIZE t = GetTargetSize();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one window pixel, with y = 0 at the bottom row. Callers therefore flip top-down
    // window rectangles, for example the row y = H - bottom.
    glOrtho(0, t.cx, 0, t.cy, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, t.cx, t.cy);
}

// Textures

void CBaseOpenGLStereoSampleRenderer::ReleaseTextures()
{
    DeleteTexture(&m_nLeftTexture, &m_szLeftTexture);
    DeleteTexture(&m_nRightTexture, &m_szRightTexture);
}

void CBaseOpenGLStereoSampleRenderer::DeleteTexture(GLuint *pName, SIZE *pSize)
{
    if (*pName)
        glDeleteTextures(1, pName);
    *pName = 0;
    *pSize = SIZE{0, 0};
}

void CBaseOpenGLStereoSampleRenderer::RecreateTextures()
{
    // Textures are made only when a context exists, textures are in use and a container is set;
    // otherwise drawing goes through DrawPixels.
    if (!m_hglrc || !m_bUseTextures || !m_pContainer)
        return;
    // Single input has only a left texture. For a pair, a failure on either side frees both, so
    // drawing never mixes a texture with the DrawPixels path.
    if (m_pContainer->IsSingleInput()) {
        if (!CreateTexture(m_textureTarget, m_pContainer->GetLeft(), &m_nLeftTexture, &m_szLeftTexture))
            ReleaseTextures();
        return;
    }
    const bool left =
        CreateTexture(m_textureTarget, m_pContainer->GetLeft(), &m_nLeftTexture, &m_szLeftTexture);
    const bool right =
        CreateTexture(m_textureTarget, m_pContainer->GetRight(), &m_nRightTexture, &m_szRightTexture);
    if (!left || !right)
        ReleaseTextures();
}

bool CBaseOpenGLStereoSampleRenderer::CreateTexture(GLenum target, CSampleContainer *pView, GLuint *pName,
                                                    SIZE *pSize)
{
    // Pending errors are drained so the check after glTexImage2D sees only this texture's
    // allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!pView)
        return false;
    const SIZE need = pView->GetFrameSize();
    if (need.cx < 1 || need.cy < 1)
        return false;
    // A texture only grows: one at least as large as the frame is kept, and a smaller frame is
    // uploaded into part of it.
    if (*pName) {
        if (pSize->cx >= need.cx && pSize->cy >= need.cy)
            return true;
        DeleteTexture(pName, pSize);
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The storage is allocated at exactly the frame size with no data; UploadView fills it with
    // glTexSubImage2D.
    glTexImage2D(target, 0, GL_RGBA, need.cx, need.cy, 0, GL_BGR, GL_UNSIGNED_BYTE, nullptr);
    // On failure the old texture has already gone, so *pName stays 0 and the caller sees no
    // texture for that view.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return false;
    }
    *pName = name;
    *pSize = need;
    return true;
}

bool CBaseOpenGLStereoSampleRenderer::UploadView(CSampleContainer *pView, GLuint texture, SIZE texSize, bool)
{
    if (!pView || !texture)
        return false;
    IMediaSample *pSample = nullptr;
    // The sample reference is dropped at the end of the function on every path after this point.
    pView->GetSample(&pSample);  // a reference taken under the view's own lock
    if (!pSample)
        return false;
    bool ok = false;
    const BITMAPINFOHEADER *pbih = pView->GetBitmapHeader();
    FrameGeometry g;
    BYTE *pBits = nullptr;
    const SIZE frame = pView->GetFrameSize();
    // Each check must pass before any GL state is touched. SetUnpackRows comes last, so a layout
    // it refuses leaves the unpack state unchanged.
    if (frame.cx >= 1 && frame.cy >= 1 && pbih && PixelFormatOf(pbih) &&
        SUCCEEDED(GetFrameGeometry(pbih, &g)) && SUCCEEDED(GetFramePixels(pSample, pbih, &pBits)) &&
        SetUnpackRows(g)) {
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        // The upload is the smallest of header, frame and texture sizes. For example, a 1920×1080
        // frame in a 1920×1088 texture uploads 1920×1080, and the rows above it keep stale data.
        const int w = std::min<LONG>({g.width, frame.cx, texSize.cx});
        const int h = std::min<LONG>({g.height, frame.cy, texSize.cy});
        glBindTexture(m_textureTarget, texture);
        glTexSubImage2D(m_textureTarget, 0, 0, 0, w, h, PixelFormatOf(pbih), GL_UNSIGNED_BYTE, pBits);
        ok = glGetError() == GL_NO_ERROR;
        // The unpack state goes back to alignment 4 with no row length, which other uploads and
        // draws expect.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    pSample->Release();
    return ok;
}

// CBaseStereoSampleRenderer

bool CBaseOpenGLStereoSampleRenderer::IsOddScreenPosition()
{
    if (!IsInterlaced())
        return false;
    // Only the origin's coordinate across the interlace lines matters: x for column interlacing
    // and y for row interlacing.
    return IsOddCoordinate(IsColumnInterlaced() ? m_ptScreenOrigin.x : m_ptScreenOrigin.y);
}

void CBaseOpenGLStereoSampleRenderer::Update()
{
    if (IsWindowMode()) {
        CBaseStereoSampleRenderer::Update();
        InitGL(m_hglrc, m_bOwnsContext);
        return;
    }
    // The offscreen window is made on first use. If its setup fails, it is dropped and this call
    // returns without the base Update, so a later Update tries again.
    if (!m_pRenderingWindow) {
        m_pRenderingWindow = new CGLRenderingWindow();
        if (FAILED(m_pRenderingWindow->PrepareWindow())) {
            m_pRenderingWindow->DoneWithWindow();
            delete m_pRenderingWindow;
            m_pRenderingWindow = nullptr;
            return;
        }
        // The window's own DC and context are attached as borrowed, so a context exists even
        // before a target size is known.
        AttachWindow(m_pRenderingWindow->GetWindowDC(), m_pRenderingWindow->GetWindowContext(), false);
    }
    const SIZE t = GetTargetSize();
    if (m_pContainer && t.cx > 0 && t.cy > 0) {
        // An "rgb" buffer: nothing reads the alpha channel back, and 8-bit
        // alpha pbuffers are refused at the first draw on some drivers.
        m_pRenderingWindow->SetOffscreenSize(24, t.cx, t.cy);
        // Attaching the pbuffer's DC detaches the window's context and makes new textures in the
        // pbuffer's context.
        AttachWindow(m_pRenderingWindow->GetPBufferDC(), m_pRenderingWindow->GetPBufferContext(), false);
    }
    CBaseStereoSampleRenderer::Update();
}

void CBaseOpenGLStereoSampleRenderer::FillBackground(HDC)
{
    const GLenum buffers[2] = {m_leftDrawBuffer, m_rightDrawBuffer};
    // When both eyes share one draw buffer, as on the front buffer or in mono, it is cleared once.
    const int count = m_leftDrawBuffer == m_rightDrawBuffer ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        glDrawBuffer(buffers[i]);
        // glClear obeys the colour mask, so an anaglyph mask left from the last eye would clear
        // only some channels; the same holds for the stencil write mask below.
        if (m_nColorScheme)
            WriteAllColours();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glStencilMask(~0u);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
}

bool CBaseOpenGLStereoSampleRenderer::TexturesTooSmall()
{
    // Single input checks only eye 0, since only a left texture exists.
    for (int eye = 0; eye < (m_pContainer->IsSingleInput() ? 1 : 2); ++eye) {
        const SIZE frame = m_pContainer->GetView(eye)->GetFrameSize();
        const SIZE texture = GetTextureSize(eye);
        if (frame.cx > texture.cx || frame.cy > texture.cy)
            return true;
    }
    return false;
}

void CBaseOpenGLStereoSampleRenderer::BeginFrame(HDC, bool)
{
    // A repaint reuses textures whose last upload succeeded; a failed upload is tried again even
    // on a repaint.
    if ((m_bRepaint && m_bLastUploadSucceeded) || !m_bUseTextures || !m_pContainer)
        return;
    // A frame larger than the textures (the source changed size) gets new
    // ones; a smaller one is uploaded into part of the old.
    if (TexturesTooSmall())
        RecreateTextures();
    // When neither texture exists, nothing is uploaded and m_bLastUploadSucceeded keeps its
    // previous value.
    if (m_nLeftTexture && m_nRightTexture) {
        const bool left = UploadView(m_pContainer->GetLeft(), m_nLeftTexture, m_szLeftTexture, true);
        const bool right = UploadView(m_pContainer->GetRight(), m_nRightTexture, m_szRightTexture, true);
        m_bLastUploadSucceeded = left && right;
    } else if (m_nLeftTexture) {
        m_bLastUploadSucceeded = UploadView(m_pContainer->GetLeft(), m_nLeftTexture, m_szLeftTexture, true);
    }
}

void CBaseOpenGLStereoSampleRenderer::EndFrame(HDC)
{
    // The full colour mask is restored so the swap and later clears are not limited to one
    // anaglyph channel set.
    if (m_nColorScheme)
        WriteAllColours();
}

void CBaseOpenGLStereoSampleRenderer::SelectEyeBuffer(int eye)
{
    glDrawBuffer(TakesLeftEyePlace(eye) ? m_leftDrawBuffer : m_rightDrawBuffer);
}

void CBaseOpenGLStereoSampleRenderer::BeginEye(HDC hdc, int eye)
{
    // Commands for the previous eye are flushed before the draw buffer changes.
    glFlush();
    SelectEyeBuffer(eye);
    // When each eye is swapped on its own, each eye starts from a cleared buffer.
    if (!m_bSwapAtFrameEnd && IsWindowMode())
        FillBackground(hdc);
    if (m_nColorScheme) {
        // TakesLeftEyePlace, not the eye index, picks the mask, so a swapped pair also swaps the
        // anaglyph channels.
        if (TakesLeftEyePlace(eye))
            SetLeftColorMask();
        else
            SetRightColorMask();
    }
    PrepareEyeStencil(eye);
}

void CBaseOpenGLStereoSampleRenderer::BeginLeftEye(HDC hdc) { BeginEye(hdc, 0); }
void CBaseOpenGLStereoSampleRenderer::BeginRightEye(HDC hdc) { BeginEye(hdc, 1); }

void CBaseOpenGLStereoSampleRenderer::ClearStencil()
{
    // A clear of every stencil bit: a masked clear of a packed depth-stencil
    // buffer costs a read-modify-write of every pixel on some rasterisers.
    glStencilMask(~0u);
    glClear(GL_STENCIL_BUFFER_BIT);
    // Write mask 0 and the test turned off leave later draws free of the eye stencil until
    // PrepareEyeStencil builds the next one.
    glStencilMask(0);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_NEVER, 0, 1);
}

void CBaseOpenGLStereoSampleRenderer::WriteAllColours() { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }

void CBaseOpenGLStereoSampleRenderer::EndLeftEye(HDC hdc)
{
    if (m_nColorScheme)
        WriteAllColours();
    ClearStencil();
    // With a swap per eye in window mode, each eye is presented as soon as it is drawn.
    if (!m_bSwapAtFrameEnd && IsWindowMode())
        SwapBuffers(hdc);
}

void CBaseOpenGLStereoSampleRenderer::EndRightEye(HDC hdc) { EndLeftEye(hdc); }

RECT CBaseOpenGLStereoSampleRenderer::EyeStencilRect(int eye)
{
    const RECT target = GetTargetRect();
    RECT draw = eye == 0 ? GetLeftDrawRect() : GetRightDrawRect();
    RECT flipped;
    // The layout rectangles count rows from the top, while the stencil is drawn in GL's bottom-up
    // pixels.
    FlipRectVertically(&flipped, draw, target);
    if (!m_bComputeCommonArea)
        return flipped;
    // The common area is in window rows like the draw rectangle: turn it the
    // same way before intersecting.
    RECT common, limited;
    FlipRectVertically(&common, m_rcCommon, target);
    IntersectRectsOrEither(&limited, flipped, common);
    // An all-zero intersection is treated as "no limit", so the whole draw rectangle is used.
    if (!limited.left && !limited.top && !limited.right && !limited.bottom)
        return flipped;
    return limited;
}

void CBaseOpenGLStereoSampleRenderer::PrepareEyeStencil(int eye)
{
    const RECT r = EyeStencilRect(eye);
    if (IsInterlaced()) {
        // Eye 0 takes even lines and eye 1 odd ones; the swap flips this when the eyes change
        // places, for example on an odd screen position.
        int parity = eye == 0 ? 0 : 1;
        if (IsParitySwapEnabled() && ShouldSwapEyes(eye))
            parity ^= 1;
        SetEyeStencil(r.left, r.top, Width(r), Height(r), parity, true, IsColumnInterlaced());
    } else {
        SetEyeStencil(r.left, r.top, Width(r), Height(r), 0, false, false);
    }
}

void CBaseOpenGLStereoSampleRenderer::BeginStencilMarks()
{
    // The current colour mask, which may be an anaglyph mask, is saved and restored by
    // EndStencilMarks, so marking does not change what the eye draws.
    glGetBooleanv(GL_COLOR_WRITEMASK, m_savedColorMask);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(~0u);
    // Every stencil bit is cleared, then only bit 0 is written. The test that always fails with
    // INVERT on failure turns bit 0 on for each covered pixel, without touching colour or depth.
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilMask(1);
    glStencilFunc(GL_NEVER, 0, 1);
    glStencilOp(GL_INVERT, GL_INVERT, GL_INVERT);
    // Marks are drawn untextured so no texture is sampled for them.
    glDisable(m_textureTarget);
}

void CBaseOpenGLStereoSampleRenderer::EndStencilMarks()
{
    glColorMask(m_savedColorMask[0], m_savedColorMask[1], m_savedColorMask[2], m_savedColorMask[3]);
    // Only pixels whose bit 0 is set pass. A passing pixel then has the bit zeroed, so it takes
    // the first fragment drawn over it and rejects any later one.
    glStencilFunc(GL_NOTEQUAL, 0, 1);
    glStencilOp(GL_KEEP, GL_ZERO, GL_ZERO);
}

void CBaseOpenGLStereoSampleRenderer::SetEyeStencil(int x, int y, int w, int h, int parity, bool lines,
                                                    bool columns)
{
    const int targetHeight = GetTargetSize().cy;
    BeginStencilMarks();
    // One-pixel strips as rectangles: polygons sample pixel centres, so a
    // strip covers exactly its row or column on every rasteriser, where a line
    // at an integer coordinate may land on either neighbour.
    if (!lines) {
        // A flat eye stencil is the whole rectangle.
        glRecti(x, y, x + w, y + h);
    } else {
        glBegin(GL_QUADS);
        if (columns) {
            // Every second column from the first one of the right parity gets a one-pixel quad
            // spanning the rectangle's height; the rows branch does the same with bottom-up rows.
            for (int c = FirstInterlaceLine(x, y, targetHeight, parity, true); c < x + w; c += 2) {
                glVertex2i(c, y);
                glVertex2i(c + 1, y);
                glVertex2i(c + 1, y + h);
                glVertex2i(c, y + h);
            }
        } else {
            for (int r = FirstInterlaceLine(x, y, targetHeight, parity, false); r < y + h; r += 2) {
                glVertex2i(x, r);
                glVertex2i(x + w, r);
                glVertex2i(x + w, r + 1);
                glVertex2i(x, r + 1);
            }
        }
        glEnd();
    }
    EndStencilMarks();
}

void CBaseOpenGLStereoSampleRenderer::SetLeftColorMask() { ApplyMask(GetGLLeftColorMask(m_nColorScheme)); }
void CBaseOpenGLStereoSampleRenderer::SetRightColorMask() { ApplyMask(GetGLRightColorMask(m_nColorScheme)); }

HRESULT CBaseOpenGLStereoSampleRenderer::DrawFrame(HDC hdc, bool repaint)
{
    m_bRepaint = repaint;
    // CreateContext keeps the context for an unchanged DC and makes a new owned one when the DC
    // changes.
    CreateContext(hdc);
    // A failed MakeCurrent also resets m_bRepaint, so the next BeginFrame uploads again.
    if (!MakeCurrent()) {
        m_bRepaint = false;
        return E_FAIL;
    }
    HRESULT hr = CBaseStereoSampleRenderer::DrawFrame(hdc, repaint);
    // Nothing drawn (no pair): the screen keeps its last frame.
    if (m_bSwapAtFrameEnd && SUCCEEDED(hr))
        SwapBuffers(hdc);
    // The lock taken by MakeCurrent is released on the success path too.
    ReleaseCurrent();
    return hr;
}

void CBaseOpenGLStereoSampleRenderer::GetOutputSize(SIZE *pOut, SIZE video)
{
    ApplyLayoutOutputSize(kBothEyesWhole, pOut, video);
}

void CBaseOpenGLStereoSampleRenderer::ComputeLayout()
{
    CBaseStereoSampleRenderer::ComputeLayout();
    // MakeCurrent applies the new target size to the viewport and projection; nothing else needs
    // the context here.
    if (MakeCurrent())
        ReleaseCurrent();
}

void CBaseOpenGLStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    LayoutDestRects(kBothEyesWhole, true, pLeft, pRight);
}

// Drawing one eye

bool CBaseOpenGLStereoSampleRenderer::DrawSampleToDC(HDC hdc, const CMediaType *pmt, IMediaSample *pSample,
                                                     int eye, const RECT &rcSource, const RECT &rcDest, DWORD)
{
    const BITMAPINFOHEADER *pbih = pmt ? GetVideoBitmapHeader(pmt) : nullptr;
    if (!pbih)
        return false;
    // Textures are used when either one exists, so single input, with only a left texture, still
    // draws both eyes from it.
    const bool textured = m_bUseTextures && (m_nLeftTexture || m_nRightTexture);
    if (!textured) {
        BYTE *pBits = nullptr;
        if (!pSample || FAILED(GetFramePixels(pSample, pbih, &pBits)))
            return false;
        return DrawPixels(hdc, pbih, pBits, rcSource, rcDest, eye, false);
    }
    GLuint texture = eye == 0 ? m_nLeftTexture : m_nRightTexture;
    // An eye without its own texture uses the other one, which is how single input's right eye
    // draws.
    if (!texture)
        texture = eye == 0 ? m_nRightTexture : m_nLeftTexture;
    glBindTexture(m_textureTarget, texture);
    glEnable(m_textureTarget);

    // glRotatef turns counterclockwise with the rows counted upward.
    const double angle = EyeRotationDegrees(eye);
    const LONG H = GetTargetSize().cy;
    // The destination is flipped to bottom-up rows. For example, with H = 480 and rows 40 to 440,
    // this gives y0 = 40 and y1 = 440, and the rotation centre is the rectangle's middle, so the
    // picture turns in place.
    const LONG y0 = H - rcDest.bottom, y1 = H - rcDest.top;
    const LONG cx = (rcDest.left + rcDest.right) / 2, cy = (y0 + y1) / 2;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(static_cast<float>(cx), static_cast<float>(cy), 0.0f);
    glRotatef(static_cast<float>(angle), 0.0f, 0.0f, 1.0f);
    glTranslatef(static_cast<float>(-cx), static_cast<float>(-cy), 0.0f);

    // The source rectangle counts buffer rows, and the texture holds buffer
    // row 0 at t = 0: a bottom-up frame's first row is the picture's bottom,
    // a top-down frame's its top. So the picture stands upright, and the same
    // rows the GDI family draws are shown, for either row order.
    const bool topDown = pbih->biHeight < 0;
    const float tBottom = static_cast<float>(topDown ? rcSource.bottom : rcSource.top);
    const float tTop = static_cast<float>(topDown ? rcSource.top : rcSource.bottom);
    // Texture coordinates are passed in source pixels, not in the 0 to 1 range.
    const float sl = static_cast<float>(rcSource.left), sr = static_cast<float>(rcSource.right);
    // The texture holds the whole frame: a magnified view's outer pixels would
    // filter in the texels beyond its rectangle (the other eye at a seam), so
    // they are drawn as pieces that hold the edge texel.
    RendererGeometry::FilterSpan columns[3], rows[3];
    // SplitForEdgeClamp returns the number of spans filled, at most three per axis; empty spans
    // are skipped below.
    const int nx = RendererGeometry::SplitForEdgeClamp(rcDest.left, rcDest.right, sl, sr, columns);
    const int ny = RendererGeometry::SplitForEdgeClamp(y0, y1, tBottom, tTop, rows);
    glBegin(GL_QUADS);
    for (int j = 0; j < ny; ++j) {
        const RendererGeometry::FilterSpan &row = rows[j];
        for (int i = 0; i < nx; ++i) {
            const RendererGeometry::FilterSpan &column = columns[i];
            if (row.dest1 <= row.dest0 || column.dest1 <= column.dest0)
                continue;
            glTexCoord2f(column.source0, row.source0);
            glVertex2i(column.dest0, row.dest0);
            glTexCoord2f(column.source1, row.source0);
            glVertex2i(column.dest1, row.dest0);
            glTexCoord2f(column.source1, row.source1);
            glVertex2i(column.dest1, row.dest1);
            glTexCoord2f(column.source0, row.source1);
            glVertex2i(column.dest0, row.dest1);
        }
    }
    glEnd();

    // The model-view matrix is reset so the rotation does not carry over into the next eye's
    // stencil marks.
    glDisable(GL_SCISSOR_TEST);
    glLoadIdentity();
    glDisable(m_textureTarget);
    return true;
}

bool CBaseOpenGLStereoSampleRenderer::DrawPixels(HDC, const BITMAPINFOHEADER *pbih, const BYTE *pBits,
                                                 const RECT &rcSource, const RECT &rcDest, int, bool)
{
    FrameGeometry g;
    const GLenum format = pbih ? PixelFormatOf(pbih) : 0;
    if (!format || !pBits || FAILED(GetFrameGeometry(pbih, &g)))
        return false;
    // Only rows and columns inside the frame are read.
    RECT src = rcSource;
    // The source is clamped to the frame, so the unpack skips below never read outside the buffer.
    src.left = std::max<LONG>(src.left, 0);
    src.top = std::max<LONG>(src.top, 0);
    src.right = std::min<LONG>(src.right, g.width);
    src.bottom = std::min<LONG>(src.bottom, g.height);
    if (Width(src) < 1 || Height(src) < 1 || Width(rcDest) < 1 || Height(rcDest) < 1)
        return false;
    const SIZE t = GetTargetSize();
    const float zx = static_cast<float>(Width(rcDest)) / Width(src);
    const float zy = static_cast<float>(Height(rcDest)) / Height(src);
    // Destination in bottom-up window pixels; the raster position must lie in
    // the viewport, so what would start left of or below it is skipped.
    float x = static_cast<float>(rcDest.left);
    float y = static_cast<float>(t.cy - rcDest.bottom);
    LONG skipColumns = 0, skipRows = 0;
    // glRasterPos2f outside the viewport draws nothing, so whole source columns left of it are
    // skipped. For example, with zx = 2 and x = -100, 50 columns are skipped and x becomes 0.
    if (x < 0) {
        skipColumns = static_cast<LONG>(-x / zx);
        x += skipColumns * zx;
    }
    if (y < 0) {
        skipRows = static_cast<LONG>(-y / zy);
        y += skipRows * zy;
    }
    // Rows and columns beyond the target are not sent: at most t.cx / zx + 1 columns, for example
    // 641 columns for a 1280-pixel-wide target at zx = 2.
    const LONG columns = std::min<LONG>(Width(src) - skipColumns, static_cast<LONG>(t.cx / zx) + 1);
    LONG rows = std::min<LONG>(Height(src) - skipRows, static_cast<LONG>(t.cy / zy) + 1);
    if (columns < 1 || rows < 1 || !SetUnpackRows(g))
        return false;
    // A bottom-up frame's buffer rows go up the screen in order. A top-down
    // frame's go down from a raster position at their top (negative zoom),
    // which must stay inside the viewport too.
    LONG firstRow = src.top + skipRows;
    if (g.topDown) {
        // With a negative zoom, the raster position is the picture's top, so the row count is cut
        // to what fits between y and the target's top.
        rows = std::min<LONG>(rows, static_cast<LONG>((t.cy - y) / zy));
        if (rows < 1)
            return false;
        // Rows skipped below the viewport are the bottom of the picture, which are the last buffer
        // rows of a top-down frame. For example, with rows 0 to 480, 10 skipped rows and 470
        // drawn, drawing starts at buffer row 0.
        firstRow = src.bottom - skipRows - rows;
        y += rows * zy;
        glPixelZoom(zx, -zy);
    } else {
        glPixelZoom(zx, zy);
    }
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, src.left + skipColumns);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, firstRow);
    glRasterPos2f(x, y);
    glDrawPixels(columns, rows, format, GL_UNSIGNED_BYTE, pBits);
    // The unpack and zoom state is reset so later texture uploads and draws start from defaults.
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelZoom(1.0f, 1.0f);
    glDisable(GL_SCISSOR_TEST);
    return glGetError() == GL_NO_ERROR;
}

bool CBaseOpenGLStereoSampleRenderer::ReadPixels(BYTE *pBuffer, int width, int height, int bits)
{
    if (!pBuffer || (bits != 24 && bits != 32))
        return false;
    // A size under 1 is not read; the zeroed byte count then comes from the sizes clamped to 0.
    if (width < 1 || height < 1) {
        ZeroBytes(pBuffer, static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * (bits / 8));
        return true;
    }
    // Pack alignment 4 matches DIB row padding, and the callers pass only DIB-strided buffers.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // glReadPixels starts at the bottom-left, so buffer row 0 is the picture's bottom row, as in a
    // bottom-up DIB.
    glReadPixels(0, 0, width, height, bits == 24 ? GL_BGR : GL_BGRA, GL_UNSIGNED_BYTE, pBuffer);
    return glGetError() == GL_NO_ERROR;
}

void CBaseOpenGLStereoSampleRenderer::RenderIntoSample(IMediaSample *pSample, const CMediaType *pmt, bool)
{
    if (IsWindowMode() || !pSample || !pmt)
        return;
    const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(pmt);
    FrameGeometry g;
    BYTE *pBits = nullptr;
    if (!pbih || FAILED(GetFrameGeometry(pbih, &g)) || FAILED(GetFramePixels(pSample, pbih, &pBits)))
        return;
    const int bits = pbih->biBitCount;
    // Only 24- and 32-bit frames with DIB stride are filled, since ReadPixels writes rows padded
    // to four bytes.
    if ((bits != 24 && bits != 32) || g.stride != DibStride(g.width, static_cast<WORD>(bits)))
        return;
    // The target is set to the frame size when the pbuffer is missing or sized differently, so the
    // read matches the buffer row for row.
    if (!m_pRenderingWindow || m_pRenderingWindow->GetOffscreenWidth() != g.width ||
        m_pRenderingWindow->GetOffscreenHeight() != g.height)
        SetTargetRect(RECT{0, 0, g.width, g.height});
    // If there is still no rendering window, there is no pbuffer to draw into or read from.
    if (!m_pRenderingWindow)
        return;
    DrawFrame(m_pRenderingWindow->GetPBufferDC(), false);
    // DrawFrame has released the context, so it is made current again for the read.
    if (!MakeCurrent())
        return;
    ReadPixels(pBits, g.width, g.height, bits);
    ReleaseCurrent();
    if (g.topDown) {
        // The read rows are bottom-up; a top-down frame wants its top row first.
        for (LONG a = 0, b = g.height - 1; a < b; ++a, --b) {
            BYTE *pa = pBits + static_cast<size_t>(a) * g.stride;
            BYTE *pb = pBits + static_cast<size_t>(b) * g.stride;
            std::swap_ranges(pa, pa + g.stride, pb);
        }
    }
}
