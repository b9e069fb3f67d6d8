// Root of the OpenGL output modes: each view is uploaded into a rectangle
// texture and drawn as a rotated textured quad, a stencil mask rebuilt for
// every eye limits the eye to its rectangle (and, interlaced, to alternate
// rows or columns of the screen), and the anaglyphs use colour write masks.
// Window mode draws into the DC handed to each draw call, which must already
// carry an OpenGL pixel format; off-screen mode draws into the pixel buffer of
// a hidden rendering window and reads the result back into a video frame.
#pragma once
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/kernels/AnaglyphKernels.h"
#include <GL/gl.h>

class CGLRenderingWindow;

// glColorMask arguments of each eye for an AnaglyphScheme (0: no anaglyph): a left eye that is not
// swapped goes into the second colour of the scheme's name, the right eye into
// the first. Unknown schemes write every channel.
struct GLColorMask {
    bool r, g, b, a;
};
GLColorMask GetGLLeftColorMask(int scheme);
GLColorMask GetGLRightColorMask(int scheme);

// The one-pixel strips of an interlace stencil inside the bottom-up rectangle
// (x, y, w, h) of a target `targetHeight` rows high: rows (columns when
// `columns`) whose window coordinate, counted from the target's top (left),
// has the low bit `parity`. Gives the first strip's coordinate (bottom-up for
// rows); the others follow every second line while inside the rectangle.
int FirstInterlaceLine(int x, int y, int targetHeight, int parity, bool columns);

class CBaseOpenGLStereoSampleRenderer : public CBaseStereoSampleRenderer {
public:
    // offscreenMode 1 renders through the hidden rendering window; any other
    // value draws into the DC given to each draw call.
    CBaseOpenGLStereoSampleRenderer(int offscreenMode, int colorScheme, bool useTextures);
    ~CBaseOpenGLStereoSampleRenderer() override;

    // CBaseStereoSampleRenderer
    bool StretchBltRect(HDC, HDC, int, const RECT &, const RECT &, DWORD) override { return false; }
    bool DrawSampleToDC(HDC hdc, const CMediaType *pmt, IMediaSample *pSample, int eye, const RECT &rcSource,
                        const RECT &rcDest, DWORD rop) override;
    void BuildRegions() override {}
    bool IsOddScreenPosition() override;
    void Update() override;
    void FillBackground(HDC hdc) override;
    bool IsStereoOutput() override { return m_leftDrawBuffer != m_rightDrawBuffer; }
    bool DrawsWithWindowPixelFormat() override { return true; }
    using CBaseStereoSampleRenderer::BeginFrame;
    using CBaseStereoSampleRenderer::BeginLeftEye;
    using CBaseStereoSampleRenderer::BeginRightEye;
    using CBaseStereoSampleRenderer::DrawFrame;
    using CBaseStereoSampleRenderer::EndFrame;
    using CBaseStereoSampleRenderer::EndLeftEye;
    using CBaseStereoSampleRenderer::EndRightEye;
    void BeginFrame(HDC hdc, bool repaint) override;
    void EndFrame(HDC hdc) override;
    void BeginLeftEye(HDC hdc) override;
    void BeginRightEye(HDC hdc) override;
    void EndLeftEye(HDC hdc) override;
    void EndRightEye(HDC hdc) override;
    void RenderIntoSample(IMediaSample *pSample, const CMediaType *pmt, bool repaint) override;
    HRESULT DrawFrame(HDC hdc, bool repaint) override;
    using CBaseStereoSampleRenderer::GetOutputSize;
    void GetOutputSize(SIZE *pOut, SIZE video) override;
    void ComputeLayout() override;
    void ComputeDestRects(RECT *pLeft, RECT *pRight) override;

    // Contexts
    virtual void AttachWindow(HDC hdc, HGLRC hglrc, bool owns);
    virtual void CreateContext(HDC hdc);
    virtual void DetachWindow();
    virtual void InitGL(HGLRC hglrc, bool owns);
    virtual void DeleteContext();
    // True when this call made the context current; the GL lock is then held
    // until the matching ReleaseCurrent.
    virtual bool MakeCurrent();
    virtual void ReleaseCurrent();

    // Textures
    virtual void ReleaseTextures();
    virtual void DeleteTexture(GLuint *pName, SIZE *pSize);
    virtual void RecreateTextures();
    virtual bool CreateTexture(GLenum target, CSampleContainer *pView, GLuint *pName, SIZE *pSize);
    virtual bool UploadView(CSampleContainer *pView, GLuint texture, SIZE texSize, bool wholeFrame);

    // Stencil and colour masks
    virtual void SetStencilPattern(int, int, int, int, int, int, int, int) {}
    virtual void SetEyeStencil(int x, int y, int w, int h, int parity, bool lines, bool columns);
    virtual void PrepareEyeStencil(int eye);
    virtual void SetLeftColorMask();
    virtual void SetRightColorMask();

    // Pixel transfers
    // Reads the context's read buffer (the front buffer of a pixel buffer, the
    // back buffer of a double-buffered window) into a bottom-up 24- or 32-bit
    // image; other depths leave the buffer untouched (false).
    virtual bool ReadPixels(BYTE *pBuffer, int width, int height, int bits);
    virtual bool DrawPixels(HDC hdc, const BITMAPINFOHEADER *pbih, const BYTE *pBits, const RECT &rcSource,
                            const RECT &rcDest, int eye, bool flag);
    virtual bool IsColumnInterlaced() { return m_bColumnInterlaced; }
    virtual bool IsInterlaced() { return m_bInterlaced; }
    virtual void SetViewportOrtho();

    HDC GetDC() const { return m_hdc; }
    HGLRC GetContext() const { return m_hglrc; }
    CGLRenderingWindow *GetRenderingWindow() const { return m_pRenderingWindow; }
    SIZE GetTextureSize(int eye) const { return eye == 0 ? m_szLeftTexture : m_szRightTexture; }
    GLuint GetTexture(int eye) const { return eye == 0 ? m_nLeftTexture : m_nRightTexture; }
    bool LastUploadSucceeded() const { return m_bLastUploadSucceeded; }
    int GetColorScheme() const { return m_nColorScheme; }
    bool IsOffscreen() const { return m_nOffscreenMode == 1; }

protected:
    bool IsWindowMode() const { return m_nOffscreenMode != 1; }
    void SelectEyeBuffer(int eye);
    void BeginEye(HDC hdc, int eye);
    bool TexturesTooSmall();
    void ClearStencil();
    void WriteAllColours();
    // The bottom-up rectangle an eye's stencil covers.
    RECT EyeStencilRect(int eye);
    // Between these two, drawing marks pixels in the stencil (colour and depth
    // writes off); after the second, drawing lands only on marked pixels, each
    // once.
    void BeginStencilMarks();
    void EndStencilMarks();

    int m_nSwapInterval = 0;
    GLenum m_leftDrawBuffer = GL_BACK_LEFT;
    GLenum m_rightDrawBuffer = GL_BACK_RIGHT;
    bool m_bSwapAtFrameEnd = true;
    bool m_bColumnInterlaced = false;
    bool m_bInterlaced = false;
    CCritSec m_csGL;  // held from MakeCurrent to ReleaseCurrent and while a context is set up
    HDC m_hdc = nullptr;
    HGLRC m_hglrc = nullptr;
    bool m_bOwnsContext = false;
    GLuint m_nLeftTexture = 0;
    GLuint m_nRightTexture = 0;
    SIZE m_szLeftTexture = {0, 0};
    SIZE m_szRightTexture = {0, 0};
    GLenum m_textureTarget = 0x84F5;  // GL_TEXTURE_RECTANGLE
    bool m_bUseTextures = true;
    bool m_bLastUploadSucceeded = false;
    int m_nColorScheme = 0;
    int m_nOffscreenMode = 0;
    // The colour write mask while stencil marks are drawn.
    GLboolean m_savedColorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    CGLRenderingWindow *m_pRenderingWindow = nullptr;  // owned; off-screen mode only
};
