// Root of every output-mode renderer: the viewing settings, the placement of
// each eye in the window, the GDI clip regions and the fixed drawing sequence
// (begin frame, background, left eye, right eye, end frame) whose steps the
// output modes override. Its own drawing of a view goes through StretchDIBits,
// DrawDib or GDI+; it also renders a pair into a frame buffer.
#pragma once
#include "platform/dshowbase/streams.h"
#include "pipeline/ImageTransform.h"
#include "pipeline/kernels/ComposeKernels.h"
#include "pipeline/LayoutGeometry.h"
#include "pipeline/RendererSettings.h"
#include <vfw.h>
#include <vector>

// GDI+ is only named here; the implementation files include <gdiplus.h>.
namespace Gdiplus {
class Graphics;
class Matrix;
class ImageAttributes;
}  // namespace Gdiplus

class CSampleContainer;
class CStereoSampleContainer;

class CBaseStereoSampleRenderer {
public:
    CBaseStereoSampleRenderer();
    virtual ~CBaseStereoSampleRenderer();
    CBaseStereoSampleRenderer(const CBaseStereoSampleRenderer &) = delete;
    CBaseStereoSampleRenderer &operator=(const CBaseStereoSampleRenderer &) = delete;

    // Creates the off-screen OpenGL renderer that RenderIntoSample hands frames
    // to when the wanted library is OpenGL. The OpenGL family installs it, so
    // this file needs no link to it; while none is installed that path draws
    // nothing.
    typedef CBaseStereoSampleRenderer *(*GpuRendererFactory)();
    static void SetGpuRendererFactory(GpuRendererFactory pfn);

    // GDI+ colour adjustment
    virtual void Reserved() {}
    virtual void FreeImageAttributes();
    virtual void SetColorMatrix(Gdiplus::ImageAttributes *pAttr, double r, double g, double b, double a);
    virtual Gdiplus::ImageAttributes *GetLeftImageAttributes();
    virtual Gdiplus::ImageAttributes *GetRightImageAttributes();

    // Drawing one view (GDI, DrawDib, GDI+)
    virtual bool BltViaGraphicsDC(Gdiplus::Graphics *pGraphics, HDC hdcSource, int eye, const RECT &rcSource,
                                  const RECT &rcDest);
    virtual bool StretchBltRect(HDC hdc, HDC hdcSource, int eye, const RECT &rcSource, const RECT &rcDest,
                                DWORD rop);
    virtual bool DrawSampleToDC(HDC hdc, const CMediaType *pmt, IMediaSample *pSample, int eye,
                                const RECT &rcSource, const RECT &rcDest, DWORD rop);
    virtual bool DrawSampleGdiPlus(Gdiplus::Graphics *pGraphics, const CMediaType *pmt, IMediaSample *pSample,
                                   int eye, const RECT &rcSource, const RECT &rcDest);
    virtual bool DrawSampleGdiPlusPlain(Gdiplus::Graphics *pGraphics, const CMediaType *pmt,
                                        IMediaSample *pSample, int eye, const RECT &rcSource,
                                        const RECT &rcDest);
    virtual HRESULT GetSampleBuffer(IMediaSample *pSample, BYTE **ppBuffer);

    // Regions and layout hooks
    virtual void DeleteRegions();
    virtual void BuildRegions();
    virtual void OnLayoutDone() {}
    virtual void OnRegionsDone() {}
    virtual RECT GetLeftDrawRect();
    virtual RECT GetRightDrawRect();
    virtual bool IsOddScreenPosition() { return false; }

    virtual void Update();
    // Forgets the frame pair drawn last: its splitter is about to be deleted,
    // and a thread of the renderer's own must not read it afterwards. The
    // next Draw hands the new pair.
    virtual void ForgetContainer() { m_pContainer = nullptr; }
    virtual void ClearBackground(Gdiplus::Graphics *pGraphics);
    virtual void FillBackground(HDC hdc);

    // Alignment corrections: the shifts in percent of the view size, theta in
    // degrees, barrel as the radial factor.
    virtual double GetVerticalCorrection() { return m_dVerticalCorrection; }
    virtual void SetVerticalCorrection(double v);
    virtual double GetCrossCorrection() { return m_dCrossCorrection; }
    virtual void SetCrossCorrection(double v);
    virtual void SetThetaCorrection(double v);
    virtual double GetThetaCorrection() { return m_dThetaCorrection; }
    virtual void SetBarrelCorrection(double v);
    virtual double GetBarrelCorrection() { return m_dBarrelCorrection; }

    // Colour settings (plain stores)
    virtual int GetColorTransformType() { return m_nColorTransformType; }
    virtual void SetColorTransformType(int t) { m_nColorTransformType = t; }
    virtual float GetBrightness() { return m_fBrightness; }
    virtual void SetBrightness(float v) { m_fBrightness = v; }
    virtual float GetGammaRed() { return m_fGammaRed; }
    virtual void SetGammaRed(float v) { m_fGammaRed = v; }
    virtual float GetGammaGreen() { return m_fGammaGreen; }
    virtual void SetGammaGreen(float v) { m_fGammaGreen = v; }
    virtual float GetGammaBlue() { return m_fGammaBlue; }
    virtual void SetGammaBlue(float v) { m_fGammaBlue = v; }

    virtual bool IsStereoOutput() { return false; }
    virtual void SetVideoSize(SIZE sz) { m_szForcedVideo = sz; }
    virtual void SetVideoSize(int cx, int cy) { m_szForcedVideo = {cx, cy}; }
    virtual SIZE GetVideoSize() { return m_szForcedVideo; }
    virtual bool IsPageFlipping() { return false; }
    virtual bool IsDrawSwapped() { return m_bDrawSwapped; }
    virtual bool IsParitySwapEnabled() { return m_bParitySwapEnabled; }
    virtual bool ShouldSwapEyes(int eye);
    virtual void SetSwapEyes(bool swap);

    // Steps of the drawing sequence
    virtual void BeginFrame(Gdiplus::Graphics *pGraphics, bool repaint);
    virtual void BeginFrame(HDC hdc, bool repaint);
    virtual void EndFrame(Gdiplus::Graphics *pGraphics);
    virtual void EndFrame(HDC hdc);
    virtual void BeginLeftEye(Gdiplus::Graphics *pGraphics);
    virtual void BeginLeftEye(HDC hdc);
    virtual void EndLeftEye(Gdiplus::Graphics *pGraphics);
    virtual void EndLeftEye(HDC hdc);
    virtual void BeginRightEye(Gdiplus::Graphics *pGraphics);
    virtual void BeginRightEye(HDC hdc);
    virtual void EndRightEye(Gdiplus::Graphics *pGraphics);
    virtual void EndRightEye(HDC hdc);

    // Rendering into a frame buffer instead of a window. The pseudo-stereo
    // pair is drawn on hdc when one is given, else straight into pBits.
    virtual void ComposePseudoStereo(HDC hdc, Gdiplus::Graphics *pGraphics, const BITMAPINFOHEADER *pbih,
                                     BYTE *pBits, bool repaint, bool synthesise);
    virtual void ComposeIntoFrame(const BITMAPINFOHEADER *pbih, BYTE *pBits, bool repaint);
    virtual void RenderIntoSample(IMediaSample *pSample, const CMediaType *pmt, bool repaint);

    // Drawing a pair. S_OK when the sequence ran, E_FAIL without a container or
    // surface.
    virtual HRESULT DrawFrame(HDC hdc, bool repaint);
    virtual HRESULT Draw(CStereoSampleContainer *pContainer, HDC hdc, bool repaint);
    virtual HRESULT DrawFrame(Gdiplus::Graphics *pGraphics, bool repaint);
    virtual HRESULT DrawToGraphics(CStereoSampleContainer *pContainer, Gdiplus::Graphics *pGraphics,
                                   bool repaint);

    virtual void SetWindow(HWND hwnd);
    virtual void SetFullScreenState(int state) { m_nFullScreenState = state; }
    virtual void OnWindowChanged(HWND hwndOld, HWND hwndNew);

    virtual void DrawView(CSampleContainer *pView, int eye, const RECT &rcDest, Gdiplus::Graphics *pGraphics);
    virtual void DrawView(CSampleContainer *pView, int eye, const RECT &rcDest, HDC hdc);
    virtual void DrawViewAtTarget(CSampleContainer *pView, int eye, Gdiplus::Graphics *pGraphics);
    virtual void DrawViewAtTarget(CSampleContainer *pView, int eye, HDC hdc);

    // Geometry of the output mode. The two-argument form gives the natural
    // size of the whole output picture for one eye's video size and sets the
    // aspect numerators and denominators.
    virtual void GetOutputSize(SIZE *pOut, SIZE video) = 0;
    virtual void GetOutputSize(SIZE *pOut);
    virtual void ComputeLayout();
    virtual RECT GetLeftDestRect();
    virtual RECT GetRightDestRect();
    virtual void ComputeDestRects(RECT *pLeft, RECT *pRight) = 0;
    virtual void CentreViews(RECT &rcLeft, RECT &rcRight);
    virtual void GetAspectScale(float *px, float *py);
    virtual RECT GetTargetRect() { return m_rcTarget; }
    virtual SIZE GetTargetSize();
    virtual void GetZoomedSize(SIZE *pOut, SIZE in);
    virtual bool NeedsContinuousRedraw() { return false; }
    virtual bool Reserved87() { return false; }
    // True for renderers that draw into the window DC with a pixel format of
    // their own (OpenGL): the window must set that format before the first draw.
    virtual bool DrawsWithWindowPixelFormat() { return false; }

    // Used by the renderer filter, the drawing bridge and the multiplexer.
    void SetStereoContainer(CStereoSampleContainer *pContainer);
    void ClearStereoContainer();
    CStereoSampleContainer *GetStereoContainer() const { return m_pContainer; }
    void SetTargetRect(const RECT &rc);
    void SetZoom(double zoom);
    double GetZoom() const { return m_dZoom; }
    void SetDrawLibrary(int library);
    int GetDrawLibrary() const { return m_nWantedDrawLibrary; }
    int GetActiveDrawLibrary() const { return m_nActiveDrawLibrary; }
    void SetDrawLibraryQuality(int mode);
    int GetDrawLibraryQuality() const { return m_nInterpolationMode; }
    void SetBackgroundColor(COLORREF cr) { m_crBackground = cr; }
    COLORREF GetBackgroundColor() const { return m_crBackground; }
    void SetScreenOrigin(POINT pt) { m_ptScreenOrigin = pt; }
    POINT GetScreenOrigin() const { return m_ptScreenOrigin; }
    bool GetSwapEyes() const { return m_bSwapEyes; }
    bool IsRepaint() const { return m_bRepaint; }
    RECT GetCommonArea() const { return m_rcCommon; }
    HWND GetWindow() const { return m_hWnd; }

    // The result of the fit-or-zoom arithmetic.
    struct FitResult {
        RECT bounds;  // bounding box of both placements
        LONG shiftX;  // per-eye shift in pixels: left eye by -shift, right by +shift
        LONG shiftY;
    };
    // Fits a picture of natural size P into the target T (or scales it by zoom
    // percent when zoom > 0), leaving room for the full cross and vertical
    // shift, and resizes the given cells about their centres to the eye size
    // (a given empty cell stays empty). Without cells the placements are
    // centred in T.
    static FitResult FitOrZoom(SIZE P, double zoom, double cross, double vertical, const RECT &T, float ax,
                               float ay, RECT *pLeftCell, RECT *pRightCell);

    // Owner-written flags (no Update).
    bool m_bUseClipRects = true;  // regions from the clip rectangles, not the destinations
    bool m_bCentreViews = true;   // run CentreViews after the shift

protected:
    // The one definition of how far an eye's view turns, in degrees,
    // counterclockwise as the viewer sees it, for every drawing path that
    // turns views (GDI+ and the OpenGL textures): nothing while no rotation
    // correction is set; otherwise the rotation the input layout implies
    // (TriDefBB's 90) plus the correction, the left eye one way and the right
    // eye the other. So a TriDefBB picture without a correction is the same
    // whichever family draws it. StretchDIBits, DrawDib and Direct3D never turn
    // a view (the Direct3D family applies no rotation at all).
    double EyeRotationDegrees(int eye) const;

    // The layout hooks every drawing family shares: a layout row's output size
    // and aspect factors for an input size; its eye rectangles at the target
    // size, exchanged (when `swappable`) while parity swap is on and the swap
    // flag set; and a side-by-side pair moved to meet at the target's middle column.
    void ApplyLayoutOutputSize(const LayoutGeometry &layout, SIZE *pOut, SIZE video);
    void LayoutDestRects(const LayoutGeometry &layout, bool swappable, RECT *pLeft, RECT *pRight);
    void CentreViewsOnTargetSplit(RECT &rcLeft, RECT &rcRight);
    // Whether an eye is drawn where the left eye goes (its colours, buffer or
    // lines): the left eye unless swapped, the right eye when swapped.
    bool TakesLeftEyePlace(int eye) { return (eye == 0) != ShouldSwapEyes(eye); }

    // Screen parity of a window coordinate: the low bit, so negative odd
    // coordinates (-1, -3) count as odd like positive ones.
    static bool IsOddCoordinate(LONG v) { return (v & 1) != 0; }
    // Stores a value and runs Update when it changed (a NaN always differs).
    template <class T> void CompareAndUpdate(T &field, T value)
    {
        if (field == value)
            return;
        field = value;
        Update();
    }
    HRGN GetBackgroundRegion() const { return m_hrgnBackground; }
    HRGN GetLeftRegion() const { return m_hrgnLeft; }
    HRGN GetRightRegion() const { return m_hrgnRight; }
    void SetRegions(HRGN hrgnBackground, HRGN hrgnLeft, HRGN hrgnRight);
    HRGN ChooseEyeRegion(int eye);
    // Fills rc with the background colour, clipped to the region.
    void FillRectClipped(HDC hdc, const RECT &rc, HRGN hrgnClip);
    // The pixels GetSampleBuffer gives for a sample; a sample's own buffer
    // must be large enough for the frame its header describes.
    virtual HRESULT GetFramePixels(IMediaSample *pSample, const BITMAPINFOHEADER *pbih, BYTE **ppBits);
    // Copies one eye into rcDest of a frame, scaled to fit and shifted by the
    // given percentages (the left eye one way, the right the other), reading
    // only inside the source frame and writing only inside the destination.
    void ComposeViewScaled(const FrameBuffer &dst, const RECT &rcDest, const FrameBuffer &src,
                           const RECT &rcSource, int eye, double crossPercent, double verticalPercent,
                           bool commonOnly);
    bool GetEyeFrame(int eye, IMediaSample *pSample, FrameBuffer *pFrame);
    // Rows and columns of a frame each eye may write when a pair is composed into a frame:
    // every row and column by default; the interlaced outputs keep one parity.
    virtual ComposeMask GetComposeMask(int eye);

    HWND m_hWnd = nullptr;
    bool m_bComputeCommonArea = true;
    bool m_bEqualiseHorizontal = false;  // crop both eyes to their common columns
    bool m_bEqualiseVertical = false;    // crop both eyes to their common rows
    int m_nColorTransformType = 3;
    float m_fBrightness = 1.0f;
    float m_fGammaRed = 1.0f;
    float m_fGammaGreen = 1.0f;
    float m_fGammaBlue = 1.0f;
    CImageTransform m_ImageTransform;                     // per-pixel warp for pictures built in memory
    CBaseStereoSampleRenderer *m_pGpuRenderer = nullptr;  // off-screen OpenGL companion, owned
    Gdiplus::Matrix *m_pLeftMatrix = nullptr;
    Gdiplus::Matrix *m_pRightMatrix = nullptr;
    Gdiplus::ImageAttributes *m_pLeftAttributes = nullptr;
    Gdiplus::ImageAttributes *m_pRightAttributes = nullptr;
    Gdiplus::ImageAttributes *m_pEdgeAttributes = nullptr;  // plain, edges mirrored
    int m_nActiveDrawLibrary = DrawLibrary_Direct3D;
    int m_nWantedDrawLibrary = DrawLibrary_Direct3D;
    ULONG_PTR m_gdiplusToken = 0;
    HDRAWDIB m_hDrawDib = nullptr;
    int m_nFullScreenState = FullScreen_Windowed;  // FullScreen_On suppresses the page-flipping branch
    double m_dCrossCorrection = 0.0;
    double m_dVerticalCorrection = 0.0;
    RECT m_rcCommon = {0, 0, 0, 0};
    double m_dThetaCorrection = 0.0;
    double m_dBarrelCorrection = 0.0;
    float m_fAspectNumX = 1.0f, m_fAspectNumY = 1.0f;
    float m_fAspectDenX = 1.0f, m_fAspectDenY = 1.0f;
    POINT m_ptScreenOrigin = {0, 0};
    SIZE m_szForcedVideo = {0, 0};
    int m_nInterpolationMode = 0;
    COLORREF m_crBackground = RGB(0, 0, 0);
    double m_dZoom = 0.0;  // percent; 0 fits the picture to the target
    RECT m_rcTarget = {0, 0, 0, 0};
    bool m_bSwapRegionsWithEyes = true;
    bool m_bSwapEyes = false;
    bool m_bParitySwapEnabled = false;  // when clear no eye is ever swapped
    bool m_bDrawSwapped = false;        // draw a swapped eye at the other eye's place
    bool m_bRepaint = false;            // the latest draw call repeats the same frame
    bool m_bLeftAfterRight = false;
    CCritSec m_csRenderer;                           // for subclasses' own buffers
    CStereoSampleContainer *m_pContainer = nullptr;  // not owned

private:
    void DrawEyeBlock(int eye, HDC hdc);
    void DrawEyeBlock(int eye, Gdiplus::Graphics *pGraphics);
    template <class Surface> void DrawEyeBlockOn(int eye, Surface surface);
    void ClipToEye(int eye, Gdiplus::Graphics *pGraphics);
    void ClipToEye(int eye, HDC hdc);
    void ResetClip(Gdiplus::Graphics *pGraphics);
    void ResetClip(HDC hdc);
    void SynthesiseFromLeft(HDC hdc, const BITMAPINFOHEADER *pbih, BYTE *pBits, IMediaSample *pSample);
    bool PrepareStripTables(LONG stripWidth, LONG srcHeight, LONG dstHeight);
    void ComposeSamples(const BITMAPINFOHEADER *pbih, BYTE *pBits, IMediaSample *const pSamples[2]);
    void ComposeRemapped(const FrameBuffer &dst, const RECT rcDest[2], const FrameBuffer src[2],
                         const RECT rcSource[2]);
    bool DrawSampleBitmap(Gdiplus::Graphics *pGraphics, const BITMAPINFOHEADER *pbih, BYTE *pBits,
                          const RECT &rcSource, const RECT &rcDest, Gdiplus::ImageAttributes *pAttr);
    // The attributes to draw an eye's bitmap with: pAttr (or plain ones) with
    // edges that mirror the eye's own pixels rather than fade out.
    Gdiplus::ImageAttributes *EdgeAttributes(Gdiplus::ImageAttributes *pAttr);
    const CMediaType *CachedViewType(CSampleContainer *pView, int eye);
    // The bitmap header of a sample's type and the sample's pixels (false when
    // either is missing or the sample cannot hold the frame).
    bool GetTypedPixels(const CMediaType *pmt, IMediaSample *pSample, const BITMAPINFOHEADER **ppbih,
                        BYTE **ppBits);
    template <class Direct, class FromSample>
    void WithViewPicture(CSampleContainer *pView, int eye, Direct direct, FromSample fromSample);

    HRGN m_hrgnBackground = nullptr;
    HRGN m_hrgnLeft = nullptr;
    HRGN m_hrgnRight = nullptr;
    CMediaType m_mtView[2];            // copies of the eyes' types, refreshed when they change
    HBRUSH m_hbrBackground = nullptr;  // kept for m_crBrush
    COLORREF m_crBrush = 0;
    std::vector<MapPointI> m_mapRow;  // one row of the composition map
    std::vector<int32_t> m_colTable;  // source column of each destination column (scaled composition)
    std::vector<int32_t> m_rowTable;  // source row of each destination row
};
