/*
 * Lays out and draws the two eye views of a stereo sample container onto a device context, onto a
 * GDI+ Graphics, or into the pixels of an output media sample. Update makes the wanted draw
 * library the active one, runs the layout (fit or zoom, then opposite shifts for the cross and
 * vertical corrections, clip and common rectangles) and then builds one GDI region per eye plus
 * the background region left between them. DrawFrame fills the background and draws each eye block
 * clipped to its region between the Begin/End hooks; each view's picture comes from a direct DC or
 * from its sample, drawn by GDI, DrawDib or GDI+. RenderIntoSample either hands the work to a GPU
 * renderer made by a process-wide factory, or composes both eyes straight into the frame (row
 * copy, per-axis scale/shift tables, or warp tables), or draws through GDI+ over the frame's own
 * memory. The column, row and map-row scratch tables are shared by every composition path and only
 * ever grow.
 */
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/RendererGeometry.h"
#include "pipeline/StereoSampleContainer.h"
#include "pipeline/kernels/ComposeKernels.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

using namespace RendererGeometry;

namespace {

// Set by the factory on any thread that makes renderers.
std::atomic<CBaseStereoSampleRenderer::GpuRendererFactory> g_pfnGpuRenderer{nullptr};

// The extents are signed, so an inverted rectangle gives a negative width or height; SameSize
// needs both extents equal and ignores position.
LONG Width(const RECT &rc) { return rc.right - rc.left; }
LONG Height(const RECT &rc) { return rc.bottom - rc.top; }
bool SameSize(const RECT &a, const RECT &b) { return Width(a) == Width(b) && Height(a) == Height(b); }

// trunc() of a double into a LONG without undefined behaviour for values
// outside the range (they saturate).
LONG TruncToLong(double v)
{
    // NaN is the only value that compares unequal to itself, so a NaN becomes 0 instead of
    // reaching the cast.
    if (!(v == v))
        return 0;
    // Converting a double outside LONG's range is undefined behaviour, so out-of-range values
    // saturate first; for example 3e9 gives 2147483647.
    if (v >= 2147483647.0)
        return 2147483647;
    // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int.
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    // In range, the cast truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<LONG>(v);
}

// Resizes a cell about its centre to (w, h); halves round toward zero.
void ResizeCell(RECT &cell, LONG w, LONG h)
{
    // Each side moves by the half-difference, so an odd difference loses one pixel: a width of 100
    // resized to 103 gets dx = 1 and ends up 102 wide, and resized to 97 gets dx = -1 and ends up
    // 98.
    const LONG dx = (w - Width(cell)) / 2;
    const LONG dy = (h - Height(cell)) / 2;
    cell.left -= dx;
    cell.right += dx;
    cell.top -= dy;
    cell.bottom += dy;
}

// A rectangle that IsEmpty counts as empty adds nothing, so the box of one real and one empty cell
// is just the real cell.
RECT BoundingBox(const RECT &a, const RECT &b)
{
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// The source y of a rectangle as DrawDib and GDI+ count it (from the
// picture's top) for a rectangle counted from the first buffer row.
LONG TopCountedSourceY(const BITMAPINFOHEADER *pbih, const RECT &rcSource)
{
    // A positive biHeight marks a bottom-up DIB whose buffer row 0 is the picture's bottom row;
    // with a height of 480, buffer rows 0 to 239 are picture rows 240 to 479, so the result is 480
    // - 240 = 240.
    return pbih->biHeight > 0 ? pbih->biHeight - rcSource.bottom : rcSource.top;
}

// A GDI+ bitmap over a frame's own memory. GDI+'s constructor from a DIB
// copies the pixels, so drawing into it would never reach the frame and every
// read would copy it first; a bitmap over the rows (top row first, so a
// negative stride for a bottom-up frame) reads and writes the frame itself.
// Formats GDI+ cannot address that way (YUY2, palettes) fall back to the copy.
Gdiplus::PixelFormat DirectBitmapFormat(const BITMAPINFOHEADER *pbih, BYTE *pBits, FrameBuffer *pf)
{
    // A returned format of 0 means "no direct bitmap", and callers then take the copying
    // constructor.
    FrameBuffer &f = *pf;
    Gdiplus::PixelFormat format = 0;
    // A frame that DescribeFrame rejects, or one whose pixels are stored in packed pairs, keeps
    // format 0.
    if (DescribeFrame(pbih, pBits, &f) && !f.packedPairs) {
        // With BI_BITFIELDS the three colour masks follow the header directly; only the red mask
        // is checked, to tell 565 from other 16-bit layouts.
        const DWORD *masks = reinterpret_cast<const DWORD *>(pbih + 1);
        if (f.bytesPerPixel == 3)
            format = PixelFormat24bppRGB;
        else if (f.bytesPerPixel == 4 &&
                 (pbih->biCompression == BI_RGB || pbih->biCompression == BI_BITFIELDS))
            format = PixelFormat32bppRGB;
        else if (f.bytesPerPixel == 2 && pbih->biCompression == BI_RGB)
            format = PixelFormat16bppRGB555;
        else if (f.bytesPerPixel == 2 && pbih->biCompression == BI_BITFIELDS && masks[0] == 0xF800)
            format = PixelFormat16bppRGB565;
    }
    // A 16-bit BI_BITFIELDS frame whose red mask is not 0xF800 matches no branch and also gets 0.
    return format;
}

// The result is false when the bitmap could not be made or when use itself returns false, so a
// caller's lambda decides success.
template <class Use> bool WithFrameBitmap(const BITMAPINFOHEADER *pbih, BYTE *pBits, Use use)
{
    FrameBuffer f;
    const Gdiplus::PixelFormat format = DirectBitmapFormat(pbih, pBits, &f);
    if (format) {
        // pTop is the buffer row that holds the picture's top row; GDI+ then steps by the signed
        // stride, going backwards through memory for a bottom-up frame.
        BYTE *pTop = f.Row(f.BufferRow(0));
        Gdiplus::Bitmap bitmap(f.width, f.height, f.topDown ? f.stride : -f.stride, format, pTop);
        return bitmap.GetLastStatus() == Gdiplus::Ok && use(bitmap);
    }
    Gdiplus::Bitmap bitmap(reinterpret_cast<const BITMAPINFO *>(pbih), pBits);
    return bitmap.GetLastStatus() == Gdiplus::Ok && use(bitmap);
}

// A GDI+ bitmap over one eye's rectangle of a frame (rcSource counts buffer
// rows). Drawn as a part of a whole-frame bitmap, a magnified eye would have
// its edge pixels filtered with the pixels around the part: the other eye's at
// a seam. A bitmap that is the eye has nothing of the other eye to read.
template <class Use>
bool WithEyeBitmap(const BITMAPINFOHEADER *pbih, BYTE *pBits, const RECT &rcSource, Use use)
{
    FrameBuffer f;
    const Gdiplus::PixelFormat format = DirectBitmapFormat(pbih, pBits, &f);
    RECT eye;
    const RECT frame = {0, 0, f.width, f.height};
    // The eye rectangle is first clipped to the frame; when nothing of it lies inside, or the
    // format is not addressable, the whole-frame fallback below is used.
    if (format && IntersectRect(&eye, &rcSource, &frame)) {
        // The eye's top row in the picture, then its first pixel.
        const LONG topRow = f.topDown ? eye.top : f.height - eye.bottom;
        // The start moves right by the eye's left edge, in whole pixels of the frame's depth.
        BYTE *pTop = f.Row(f.BufferRow(topRow)) + static_cast<size_t>(eye.left) * f.bytesPerPixel;
        Gdiplus::Bitmap bitmap(eye.right - eye.left, eye.bottom - eye.top, f.topDown ? f.stride : -f.stride,
                               format, pTop);
        // use receives the eye's own coordinates starting at (0, 0), because the bitmap begins at
        // the eye's first pixel.
        return bitmap.GetLastStatus() == Gdiplus::Ok &&
               use(bitmap, RECT{0, 0, eye.right - eye.left, eye.bottom - eye.top});
    }
    // Formats GDI+ cannot address in place: the whole frame, drawn in part.
    return WithFrameBitmap(pbih, pBits, [&](Gdiplus::Bitmap &bitmap) {
        // Only the rows change here: the whole-frame bitmap counts them from the picture's top,
        // while x is kept as given.
        RECT part = rcSource;
        const LONG height = part.bottom - part.top;
        part.top = TopCountedSourceY(pbih, rcSource);
        part.bottom = part.top + height;
        return use(bitmap, part);
    });
}

}  // namespace

// The factory pointer is atomic because the setter and RenderIntoSample may run on different
// threads.
void CBaseStereoSampleRenderer::SetGpuRendererFactory(GpuRendererFactory pfn) { g_pfnGpuRenderer = pfn; }

// When GDI+ cannot start, the token stays 0 and the matrices and attributes stay null;
// DrawSampleGdiPlus then draws without rotation and EdgeAttributes hands out null.
CBaseStereoSampleRenderer::CBaseStereoSampleRenderer()
{
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) != Gdiplus::Ok)
        m_gdiplusToken = 0;
    if (m_gdiplusToken) {
        m_pLeftMatrix = new Gdiplus::Matrix();
        m_pRightMatrix = new Gdiplus::Matrix();
        m_pEdgeAttributes = new Gdiplus::ImageAttributes();
        // Tile-flip wrapping makes filtering at a bitmap's edge read mirrored pixels of the same
        // bitmap instead of the empty area outside it.
        m_pEdgeAttributes->SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    }
    // DrawDibOpen can fail and leave the handle null; the DrawDib branch of DrawSampleToDC checks
    // it before use.
    m_hDrawDib = DrawDibOpen();
}

// Every GDI+ object (matrices and attributes) is deleted before GdiplusShutdown, which must come
// last of the GDI+ calls.
CBaseStereoSampleRenderer::~CBaseStereoSampleRenderer()
{
    // The GPU renderer is owned here; SetDrawLibrary also deletes it, so it is rebuilt from the
    // factory when the OpenGL library is chosen again.
    delete m_pGpuRenderer;
    m_pGpuRenderer = nullptr;
    DeleteRegions();
    if (m_hbrBackground)
        DeleteObject(m_hbrBackground);
    if (m_hDrawDib)
        DrawDibClose(m_hDrawDib);
    delete m_pLeftMatrix;
    delete m_pRightMatrix;
    m_pLeftMatrix = m_pRightMatrix = nullptr;
    delete m_pEdgeAttributes;
    m_pEdgeAttributes = nullptr;
    FreeImageAttributes();
    if (m_gdiplusToken)
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
}

// GDI+ colour adjustment

void CBaseStereoSampleRenderer::FreeImageAttributes()
{
    delete m_pLeftAttributes;
    delete m_pRightAttributes;
    m_pLeftAttributes = m_pRightAttributes = nullptr;
}

// Each channel is only scaled: r = 1, g = 0, b = 0, a = 1 keeps red and drops green and blue;
// m[4][4] = 1 keeps the homogeneous row of the 5x5 matrix valid.
void CBaseStereoSampleRenderer::SetColorMatrix(Gdiplus::ImageAttributes *pAttr, double r, double g, double b,
                                               double a)
{
    if (!pAttr)
        return;
    // Reset also clears the wrap mode, which EdgeAttributes sets again on every draw.
    pAttr->Reset();
    Gdiplus::ColorMatrix m = {};
    m.m[0][0] = static_cast<Gdiplus::REAL>(r);
    m.m[1][1] = static_cast<Gdiplus::REAL>(g);
    m.m[2][2] = static_cast<Gdiplus::REAL>(b);
    m.m[3][3] = static_cast<Gdiplus::REAL>(a);
    m.m[4][4] = 1.0f;
    pAttr->SetColorMatrix(&m);
}

Gdiplus::ImageAttributes *CBaseStereoSampleRenderer::GetLeftImageAttributes()
{
    // On a swapped parity the left eye is drawn with the right eye's colour settings, and the
    // right eye with the left's.
    return ShouldSwapEyes(Eye_Left) ? m_pRightAttributes : m_pLeftAttributes;
}

Gdiplus::ImageAttributes *CBaseStereoSampleRenderer::GetRightImageAttributes()
{
    return ShouldSwapEyes(Eye_Right) ? m_pLeftAttributes : m_pRightAttributes;
}

// Drawing one view

bool CBaseStereoSampleRenderer::BltViaGraphicsDC(Gdiplus::Graphics *pGraphics, HDC hdcSource, int eye,
                                                 const RECT &rcSource, const RECT &rcDest)
{
    if (!pGraphics)
        return false;
    // GetHDC locks the Graphics for GDI use until ReleaseHDC, which is why the release comes right
    // after the blit and before any return.
    HDC hdc = pGraphics->GetHDC();
    if (!hdc)
        return false;
    const bool ok = StretchBltRect(hdc, hdcSource, eye, rcSource, rcDest, SRCCOPY);
    pGraphics->ReleaseHDC(hdc);
    return ok;
}

// The eye argument is unused here; it lets overrides treat the eyes differently.
bool CBaseStereoSampleRenderer::StretchBltRect(HDC hdc, HDC hdcSource, int, const RECT &rcSource,
                                               const RECT &rcDest, DWORD rop)
{
    if (!hdcSource || !hdc)
        return false;
    // StretchBlt returns zero on failure, so the result is true only for a blit that went through.
    return StretchBlt(hdc, rcDest.left, rcDest.top, Width(rcDest), Height(rcDest), hdcSource, rcSource.left,
                      rcSource.top, Width(rcSource), Height(rcSource), rop) != FALSE;
}

// The base hands back the sample's own memory; an override can return a buffer of its own instead,
// which GetFramePixels then passes on unchecked.
HRESULT CBaseStereoSampleRenderer::GetSampleBuffer(IMediaSample *pSample, BYTE **ppBuffer)
{
    if (!pSample || !ppBuffer)
        return E_FAIL;
    return pSample->GetPointer(ppBuffer);
}

HRESULT CBaseStereoSampleRenderer::GetFramePixels(IMediaSample *pSample, const BITMAPINFOHEADER *pbih,
                                                  BYTE **ppBits)
{
    if (!pbih || !ppBits)
        return E_FAIL;
    BYTE *pBits = nullptr;
    HRESULT hr = GetSampleBuffer(pSample, &pBits);
    if (FAILED(hr) || !pBits)
        return E_FAIL;
    // A sample's own buffer must hold the whole frame its header describes:
    // GDI and the kernels read that much.
    BYTE *pOwn = nullptr;
    // The size check applies only when the pixels are the sample's own buffer, judged by comparing
    // pointers; a negative GetSize is rejected before the cast, where it would otherwise wrap to a
    // huge size_t.
    if (pSample && SUCCEEDED(pSample->GetPointer(&pOwn)) && pOwn == pBits) {
        const size_t need = FrameBufferBytes(pbih);
        if (need == 0 || pSample->GetSize() < 0 || static_cast<size_t>(pSample->GetSize()) < need)
            return E_FAIL;
    }
    *ppBits = pBits;
    return S_OK;
}

bool CBaseStereoSampleRenderer::GetTypedPixels(const CMediaType *pmt, IMediaSample *pSample,
                                               const BITMAPINFOHEADER **ppbih, BYTE **ppBits)
{
    *ppbih = GetVideoBitmapHeader(pmt);
    // The short-circuit means GetFramePixels runs only when the type has a bitmap header.
    return *ppbih && SUCCEEDED(GetFramePixels(pSample, *ppbih, ppBits));
}

bool CBaseStereoSampleRenderer::DrawSampleToDC(HDC hdc, const CMediaType *pmt, IMediaSample *pSample, int eye,
                                               const RECT &rcSource, const RECT &rcDest, DWORD rop)
{
    if (!pmt || !pSample || !hdc)
        return false;
    // The GDI+ path builds a Graphics over the DC for this one call and ignores rop.
    if (m_nActiveDrawLibrary == DrawLibrary_GdiPlus) {
        Gdiplus::Graphics graphics(hdc);
        return DrawSampleGdiPlus(&graphics, pmt, pSample, eye, rcSource, rcDest);
    }
    const BITMAPINFOHEADER *pbih = nullptr;
    BYTE *pBits = nullptr;
    if (!GetTypedPixels(pmt, pSample, &pbih, &pBits))
        return false;
    const BITMAPINFO *pbmi = reinterpret_cast<const BITMAPINFO *>(pbih);
    switch (m_nActiveDrawLibrary) {
    case DrawLibrary_GDI:
        // StretchDIBits gets the source rectangle as stored, counted from the first buffer row,
        // while the DrawDib branch gets it top-counted.
        return StretchDIBits(hdc, rcDest.left, rcDest.top, Width(rcDest), Height(rcDest), rcSource.left,
                             rcSource.top, Width(rcSource), Height(rcSource), pBits, pbmi, DIB_RGB_COLORS,
                             rop) != 0;
    case DrawLibrary_DrawDib:
        if (!m_hDrawDib)
            return false;
        // DrawDibDraw takes a non-const header pointer, hence the const_cast; the header is not
        // changed here.
        return DrawDibDraw(m_hDrawDib, hdc, rcDest.left, rcDest.top, Width(rcDest), Height(rcDest),
                           const_cast<BITMAPINFOHEADER *>(pbih), pBits, rcSource.left,
                           TopCountedSourceY(pbih, rcSource), Width(rcSource), Height(rcSource),
                           DDF_BACKGROUNDPAL) != FALSE;
    // Any other library, such as the composition or OpenGL ones, draws nothing through a DC and
    // reports failure.
    default:
        return false;
    }
}

// With no per-eye attributes, the shared tile-flip attributes are used; otherwise the eye's own
// attributes get tile-flip wrapping added, since SetColorMatrix resets it.
Gdiplus::ImageAttributes *CBaseStereoSampleRenderer::EdgeAttributes(Gdiplus::ImageAttributes *pAttr)
{
    if (!pAttr)
        return m_pEdgeAttributes;
    pAttr->SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    return pAttr;
}

bool CBaseStereoSampleRenderer::DrawSampleBitmap(Gdiplus::Graphics *pGraphics, const BITMAPINFOHEADER *pbih,
                                                 BYTE *pBits, const RECT &rcSource, const RECT &rcDest,
                                                 Gdiplus::ImageAttributes *pAttr)
{
    // The lambda always reports success, so DrawImage's own status never reaches the caller.
    return WithEyeBitmap(pbih, pBits, rcSource, [&](Gdiplus::Bitmap &bitmap, const RECT &part) {
        pGraphics->SetInterpolationMode(static_cast<Gdiplus::InterpolationMode>(m_nInterpolationMode));
        Gdiplus::Rect dest(rcDest.left, rcDest.top, Width(rcDest), Height(rcDest));
        pGraphics->DrawImage(&bitmap, dest, part.left, part.top, Width(part), Height(part),
                             Gdiplus::UnitPixel, EdgeAttributes(pAttr));
        return true;
    });
}

bool CBaseStereoSampleRenderer::DrawSampleGdiPlus(Gdiplus::Graphics *pGraphics, const CMediaType *pmt,
                                                  IMediaSample *pSample, int eye, const RECT &rcSource,
                                                  const RECT &rcDest)
{
    if (!pGraphics || !pmt || !pSample)
        return false;
    const BITMAPINFOHEADER *pbih = nullptr;
    BYTE *pBits = nullptr;
    if (!GetTypedPixels(pmt, pSample, &pbih, &pBits))
        return false;
    // The attributes follow the parity swap through the getters, while the matrix is chosen by eye
    // alone.
    Gdiplus::ImageAttributes *pAttr = eye == Eye_Right ? GetRightImageAttributes() : GetLeftImageAttributes();
    Gdiplus::Matrix *pMatrix = eye == Eye_Left ? m_pLeftMatrix : m_pRightMatrix;
    // With no rotation, or no matrix because GDI+ failed to start, the eye is drawn untransformed.
    if (EyeRotationDegrees(eye) == 0.0 || !pMatrix)
        return DrawSampleBitmap(pGraphics, pbih, pBits, rcSource, rcDest, pAttr);
    pMatrix->Reset();
    // The centre is averaged in integers before conversion: a destination from 10 to 21 turns
    // about 15, not 15.5.
    Gdiplus::PointF centre(static_cast<Gdiplus::REAL>((rcDest.left + rcDest.right) / 2),
                           static_cast<Gdiplus::REAL>((rcDest.top + rcDest.bottom) / 2));
    // GDI+ angles turn clockwise on screen.
    pMatrix->RotateAt(static_cast<Gdiplus::REAL>(-EyeRotationDegrees(eye)), centre);
    // If the rotation leaves the matrix equal to the identity, the transform is skipped.
    if (pMatrix->IsIdentity())
        return DrawSampleBitmap(pGraphics, pbih, pBits, rcSource, rcDest, pAttr);
    // The transform applies to the whole Graphics, so it is reset right after this eye, keeping
    // the next eye and the background unrotated; the draw's own result is not checked.
    pGraphics->SetTransform(pMatrix);
    DrawSampleBitmap(pGraphics, pbih, pBits, rcSource, rcDest, pAttr);
    pGraphics->ResetTransform();
    return true;
}

double CBaseStereoSampleRenderer::EyeRotationDegrees(int eye) const
{
    if (m_dThetaCorrection == 0.0)
        return 0.0;
    const double angle = (m_pContainer ? m_pContainer->GetBaseRotation() : 0.0) + m_dThetaCorrection;
    return eye == Eye_Left ? angle : -angle;
}

// Unlike DrawSampleGdiPlus, this draws from a whole-frame bitmap with no colour attributes, no
// edge wrapping and no rotation.
bool CBaseStereoSampleRenderer::DrawSampleGdiPlusPlain(Gdiplus::Graphics *pGraphics, const CMediaType *pmt,
                                                       IMediaSample *pSample, int, const RECT &rcSource,
                                                       const RECT &rcDest)
{
    if (!pGraphics || !pmt || !pSample)
        return false;
    const BITMAPINFOHEADER *pbih = nullptr;
    BYTE *pBits = nullptr;
    if (!GetTypedPixels(pmt, pSample, &pbih, &pBits))
        return false;
    return WithFrameBitmap(pbih, pBits, [&](Gdiplus::Bitmap &bitmap) {
        pGraphics->SetInterpolationMode(static_cast<Gdiplus::InterpolationMode>(m_nInterpolationMode));
        Gdiplus::Rect dest(rcDest.left, rcDest.top, Width(rcDest), Height(rcDest));
        // Rows are taken as they are, without the conversion to top-counted rows.
        pGraphics->DrawImage(&bitmap, dest, rcSource.left, rcSource.top, Width(rcSource), Height(rcSource),
                             Gdiplus::UnitPixel, nullptr);
        return true;
    });
}

// Regions

void CBaseStereoSampleRenderer::DeleteRegions() { SetRegions(nullptr, nullptr, nullptr); }

// SetRegions takes ownership of the three handles and deletes the ones held before, so passing
// nulls frees everything.
void CBaseStereoSampleRenderer::SetRegions(HRGN hrgnBackground, HRGN hrgnLeft, HRGN hrgnRight)
{
    if (m_hrgnBackground)
        DeleteObject(m_hrgnBackground);
    if (m_hrgnLeft)
        DeleteObject(m_hrgnLeft);
    if (m_hrgnRight)
        DeleteObject(m_hrgnRight);
    m_hrgnBackground = hrgnBackground;
    m_hrgnLeft = hrgnLeft;
    m_hrgnRight = hrgnRight;
}

// Regions are rebuilt from nothing each time; with no container all three stay null and drawing is
// not clipped.
void CBaseStereoSampleRenderer::BuildRegions()
{
    DeleteRegions();
    if (!m_pContainer)
        return;
    RECT rcLeft = GetLeftDrawRect(), rcRight = GetRightDrawRect();
    HRGN hrgnLeft = CreateRectRgnIndirect(&rcLeft);
    HRGN hrgnRight = CreateRectRgnIndirect(&rcRight);
    // The background starts at (0, 0) and reaches the target's right and bottom edges, so any area
    // above or left of the target is included too.
    HRGN hrgnBackground = CreateRectRgn(0, 0, m_rcTarget.right, m_rcTarget.bottom);
    // A region that failed to be created is simply not subtracted from the background.
    if (hrgnBackground && hrgnRight)
        CombineRgn(hrgnBackground, hrgnBackground, hrgnRight, RGN_DIFF);
    if (hrgnBackground && hrgnLeft)
        CombineRgn(hrgnBackground, hrgnBackground, hrgnLeft, RGN_DIFF);
    SetRegions(hrgnBackground, hrgnLeft, hrgnRight);
}

RECT CBaseStereoSampleRenderer::GetLeftDrawRect()
{
    if (!m_pContainer)
        return {0, 0, 0, 0};
    CSampleContainer *pView = m_pContainer->GetLeft();
    // With clip rectangles in use, an eye's region is its clipped area rather than its full
    // destination.
    return m_bUseClipRects ? pView->GetClipRect() : pView->GetDestRect();
}

RECT CBaseStereoSampleRenderer::GetRightDrawRect()
{
    if (!m_pContainer)
        return {0, 0, 0, 0};
    CSampleContainer *pView = m_pContainer->GetRight();
    return m_bUseClipRects ? pView->GetClipRect() : pView->GetDestRect();
}

HRGN CBaseStereoSampleRenderer::ChooseEyeRegion(int eye)
{
    // Without both regions there is no eye clip at all, so ClipToEye leaves the surface unclipped.
    if (!m_hrgnLeft || !m_hrgnRight)
        return nullptr;
    // The regions follow the eye swap only when m_bSwapRegionsWithEyes is set; otherwise each eye
    // keeps its own region even when drawn swapped.
    const bool swapped = m_bSwapRegionsWithEyes && ShouldSwapEyes(eye);
    if (eye == Eye_Left)
        return swapped ? m_hrgnRight : m_hrgnLeft;
    return swapped ? m_hrgnLeft : m_hrgnRight;
}

// Update and layout

void CBaseStereoSampleRenderer::Update()
{
    // The wanted library becomes active only here and before the container check, so a temporary
    // switch such as SynthesiseFromLeft's DrawDib lasts until the next Update.
    m_nActiveDrawLibrary = m_nWantedDrawLibrary;
    if (!m_pContainer)
        return;
    // Regions are built after the layout because GetLeftDrawRect and GetRightDrawRect read the
    // rectangles ComputeLayout just stored.
    ComputeLayout();
    OnLayoutDone();
    BuildRegions();
    OnRegionsDone();
}

void CBaseStereoSampleRenderer::GetOutputSize(SIZE *pOut)
{
    if (!pOut)
        return;
    SIZE video = m_szForcedVideo;
    // A forced video size is used only when both extents are positive; otherwise the left view's
    // output size is used.
    if (!(m_szForcedVideo.cx > 0 && m_szForcedVideo.cy > 0) && m_pContainer)
        video = m_pContainer->GetLeft()->GetOutputSize();
    GetOutputSize(pOut, video);
}

void CBaseStereoSampleRenderer::GetAspectScale(float *px, float *py)
{
    // A zero denominator uses the numerator as it is; a resulting 0 on either axis resets both to
    // 1. Example: 16 over 9 gives 1.777 for x.
    float x = m_fAspectDenX != 0.0f ? m_fAspectNumX / m_fAspectDenX : m_fAspectNumX;
    float y = m_fAspectDenY != 0.0f ? m_fAspectNumY / m_fAspectDenY : m_fAspectNumY;
    if (x == 0.0f || y == 0.0f)
        x = y = 1.0f;
    if (px)
        *px = x;
    if (py)
        *py = y;
}

SIZE CBaseStereoSampleRenderer::GetTargetSize() { return {Width(m_rcTarget), Height(m_rcTarget)}; }

void CBaseStereoSampleRenderer::GetZoomedSize(SIZE *pOut, SIZE in)
{
    if (!pOut)
        return;
    // Zoom is a percentage: a width of 640 at 150 gives 960, saturating rather than overflowing
    // for huge values.
    pOut->cx = TruncToLong(in.cx * m_dZoom / 100.0);
    pOut->cy = TruncToLong(in.cy * m_dZoom / 100.0);
}

// Each of these getters runs the full ComputeDestRects and keeps one half, so asking for both eyes
// computes the pair twice.
RECT CBaseStereoSampleRenderer::GetLeftDestRect()
{
    RECT l = {0, 0, 0, 0}, r = {0, 0, 0, 0};
    ComputeDestRects(&l, &r);
    return l;
}

RECT CBaseStereoSampleRenderer::GetRightDestRect()
{
    RECT l = {0, 0, 0, 0}, r = {0, 0, 0, 0};
    ComputeDestRects(&l, &r);
    return r;
}

void CBaseStereoSampleRenderer::CentreViews(RECT &, RECT &) {}

void CBaseStereoSampleRenderer::ApplyLayoutOutputSize(const LayoutGeometry &layout, SIZE *pOut, SIZE video)
{
    // The layout's aspect fraction is stored in the fields that GetAspectScale reads later.
    layout.GetAspect(m_fAspectNumX, m_fAspectNumY, m_fAspectDenX, m_fAspectDenY);
    if (pOut)
        *pOut = layout.OutputSize(video);
}

void CBaseStereoSampleRenderer::LayoutDestRects(const LayoutGeometry &layout, bool swappable, RECT *pLeft,
                                                RECT *pRight)
{
    const SIZE t = GetTargetSize();
    RECT l = LayoutCellRect(layout.left, t), r = LayoutCellRect(layout.right, t);
    // The cells swap only when the layout allows it, parity swapping is enabled and eye swapping
    // is set.
    if (swappable && m_bParitySwapEnabled && m_bSwapEyes)
        RendererGeometry::Swap(l, r);
    if (pLeft)
        *pLeft = l;
    if (pRight)
        *pRight = r;
}

void CBaseStereoSampleRenderer::CentreViewsOnTargetSplit(RECT &rcLeft, RECT &rcRight)
{
    const RECT t = GetTargetRect();
    // Example: a target from 0 to 1920 puts the split at x = 960 for both rectangles.
    const LONG split = (t.left + t.right) / 2;
    RendererGeometry::ShiftToSplitX(rcRight, split);
    RendererGeometry::ShiftToSplitX(rcLeft, split);
}

// Worked fit (zoom 0): P = T = 1920x1080 with cross 10 gives fx = 1.1 and a = 2112/1080 = 1.9556,
// wider than 1.7778, so Ah = 981; then h = 981, w = 1745.45 (wt = 1745) and shiftX = 10 * 1745 /
// 200 = 87 per eye, 174 apart in total.
CBaseStereoSampleRenderer::FitResult CBaseStereoSampleRenderer::FitOrZoom(SIZE P, double zoom, double cross,
                                                                          double vertical, const RECT &T,
                                                                          float ax, float ay, RECT *pLeftCell,
                                                                          RECT *pRightCell)
{
    LONG h = 0;
    double w = 0.0;
    // A positive zoom sizes the picture directly from P and ignores the target; the corrections
    // then change only the shifts.
    if (zoom > 0.0) {
        h = TruncToLong(P.cy * zoom / 100.0);
        w = P.cx * zoom / 100.0;
    } else {
        LONG Aw = Width(T), Ah = Height(T);
        const double fx = 1.0 + (cross != 0.0 ? std::fabs(cross) / 100.0 : 0.0);
        // The fit reserves room for the shifts: a 10% cross correction makes the picture fitted as
        // if 10% wider.
        const double fy = 1.0 + (vertical != 0.0 ? std::fabs(vertical) / 100.0 : 0.0);
        // An empty picture or target fits as nothing rather than dividing by zero.
        if (P.cx > 0 && P.cy > 0 && Aw > 0 && Ah > 0) {
            const double a = (P.cx * fx) / (P.cy * fy);
            if (a > static_cast<double>(Aw) / Ah)
                Ah = TruncToLong(Aw / a);
            else
                Aw = TruncToLong(Ah * a);
            h = TruncToLong(Ah / fy);
            w = Aw / fx;
        }
    }
    const LONG wt = TruncToLong(w);
    FitResult result = {};
    // Each eye moves by half the correction percentage of the picture size, in opposite
    // directions, so the two eyes end up the full percentage apart.
    result.shiftX = TruncToLong(ax * cross * wt / 200.0);
    result.shiftY = TruncToLong(ay * vertical * h / 200.0);
    // The aspect scale is applied in single precision and truncated, to the picture size here and
    // to the target size below.
    const LONG ew = static_cast<LONG>(static_cast<float>(wt) * ax);
    const LONG eh = static_cast<LONG>(static_cast<float>(h) * ay);
    const LONG tw = static_cast<LONG>(static_cast<float>(Width(T)) * ax);
    const LONG th = static_cast<LONG>(static_cast<float>(Height(T)) * ay);

    RECT left, right;
    if (pLeftCell) {
        // A given cell that is not empty is resized about its centre; an empty cell stays empty
        // and counts for nothing in the bounds.
        if (!IsEmpty(*pLeftCell))
            ResizeCell(*pLeftCell, ew, eh);
        left = *pLeftCell;
    } else {
        // Without a given cell the left one is centred in the aspect-scaled target.
        left.left = T.left + (tw - ew) / 2;
        left.top = T.top + (th - eh) / 2;
        left.right = left.left + ew;
        left.bottom = left.top + eh;
    }
    if (pRightCell) {
        if (!IsEmpty(*pRightCell))
            ResizeCell(*pRightCell, ew, eh);
        right = *pRightCell;
    } else {
        right = left;
        // Without a given right cell it copies the left one, moved by the scaled target width when
        // ax is not 1 and by the scaled height when ay is not 1; with both 1 it lies on the left
        // cell.
        OffsetRect(&right, ax != 1.0f ? tw : 0, ay != 1.0f ? th : 0);
    }
    result.bounds = BoundingBox(left, right);
    return result;
}

void CBaseStereoSampleRenderer::ComputeLayout()
{
    if (!m_pContainer)
        return;
    CSampleContainer *pLeft = m_pContainer->GetLeft();
    CSampleContainer *pRight = m_pContainer->GetRight();
    SIZE P = {0, 0};
    GetOutputSize(&P);
    float ax = 1.0f, ay = 1.0f;
    GetAspectScale(&ax, &ay);

    // These rectangles are both input and output: FitOrZoom resizes them in place before they are
    // stored.
    RECT rcLeft = GetLeftDestRect(), rcRight = GetRightDestRect();
    const FitResult fit = FitOrZoom(P, m_dZoom, m_dCrossCorrection, m_dVerticalCorrection, m_rcTarget, ax, ay,
                                    &rcLeft, &rcRight);
    // The destination rectangles are stored unshifted; only the target rectangles carry the
    // correction shift, the left eye moved back and the right eye forward.
    pLeft->SetDestRect(rcLeft);
    pRight->SetDestRect(rcRight);
    OffsetRect(&rcLeft, -fit.shiftX, -fit.shiftY);
    OffsetRect(&rcRight, fit.shiftX, fit.shiftY);
    if (m_bCentreViews)
        CentreViews(rcLeft, rcRight);
    pLeft->SetTargetRect(rcLeft);
    pRight->SetTargetRect(rcRight);

    RECT a = rcLeft, b = rcRight;
    // The clip rectangles start from the shifted pair intersected on the axes the equalise flags
    // select, then are combined with each eye's unshifted destination rectangle.
    IntersectPair(a, b, m_bEqualiseHorizontal, m_bEqualiseVertical);
    pLeft->SetClipRect(IntersectOrEither(a, GetLeftDestRect()));
    pRight->SetClipRect(IntersectOrEither(b, GetRightDestRect()));

    // The common area is cleared on every layout and filled only when asked for and when both
    // target rectangles are non-empty.
    m_rcCommon = {0, 0, 0, 0};
    if (m_bComputeCommonArea && !IsEmpty(rcLeft) && !IsEmpty(rcRight))
        IntersectRect(&m_rcCommon, &rcLeft, &rcRight);
}

// Settings

void CBaseStereoSampleRenderer::SetVerticalCorrection(double v)
{
    CompareAndUpdate(m_dVerticalCorrection, v);
}
void CBaseStereoSampleRenderer::SetCrossCorrection(double v) { CompareAndUpdate(m_dCrossCorrection, v); }
void CBaseStereoSampleRenderer::SetThetaCorrection(double v) { CompareAndUpdate(m_dThetaCorrection, v); }
void CBaseStereoSampleRenderer::SetBarrelCorrection(double v) { CompareAndUpdate(m_dBarrelCorrection, v); }
void CBaseStereoSampleRenderer::SetSwapEyes(bool swap) { CompareAndUpdate(m_bSwapEyes, swap); }
void CBaseStereoSampleRenderer::SetZoom(double zoom) { CompareAndUpdate(m_dZoom, zoom); }
void CBaseStereoSampleRenderer::SetDrawLibraryQuality(int mode)
{
    CompareAndUpdate(m_nInterpolationMode, mode);
}

void CBaseStereoSampleRenderer::SetTargetRect(const RECT &rc)
{
    // An unchanged rectangle returns early, so setting the same target repeatedly does not rerun
    // the layout.
    if (EqualRect(&rc, &m_rcTarget))
        return;
    m_rcTarget = rc;
    Update();
}

void CBaseStereoSampleRenderer::SetDrawLibrary(int library)
{
    if (library == m_nWantedDrawLibrary)
        return;
    // The GPU renderer is dropped on any library change; RenderIntoSample makes a new one from the
    // factory the next time OpenGL is chosen.
    delete m_pGpuRenderer;
    m_pGpuRenderer = nullptr;
    m_nWantedDrawLibrary = library;
    Update();
}

void CBaseStereoSampleRenderer::SetStereoContainer(CStereoSampleContainer *pContainer)
{
    CompareAndUpdate(m_pContainer, pContainer);
}

void CBaseStereoSampleRenderer::ClearStereoContainer() { SetStereoContainer(nullptr); }

void CBaseStereoSampleRenderer::SetWindow(HWND hwnd)
{
    if (hwnd == m_hWnd)
        return;
    // The base OnWindowChanged is what stores the new handle, so m_hWnd keeps the old one until
    // that call runs.
    OnWindowChanged(m_hWnd, hwnd);
    Update();
}

void CBaseStereoSampleRenderer::OnWindowChanged(HWND, HWND hwndNew) { m_hWnd = hwndNew; }

bool CBaseStereoSampleRenderer::ShouldSwapEyes(int)
{
    if (!m_bParitySwapEnabled)
        return false;
    // An odd screen position inverts the swap setting: with swapping set, a view at an odd
    // position is drawn unswapped.
    return IsOddScreenPosition() ? !m_bSwapEyes : m_bSwapEyes;
}

// Drawing sequence

void CBaseStereoSampleRenderer::BeginFrame(Gdiplus::Graphics *, bool) {}
void CBaseStereoSampleRenderer::BeginFrame(HDC, bool) {}
void CBaseStereoSampleRenderer::EndFrame(Gdiplus::Graphics *) {}
void CBaseStereoSampleRenderer::EndFrame(HDC) {}

void CBaseStereoSampleRenderer::ClipToEye(int eye, Gdiplus::Graphics *pGraphics)
{
    HRGN hrgn = ChooseEyeRegion(eye);
    // A null region or Graphics leaves whatever clip the Graphics already has.
    if (pGraphics && hrgn)
        pGraphics->SetClip(hrgn);
}

void CBaseStereoSampleRenderer::ClipToEye(int eye, HDC hdc)
{
    HRGN hrgn = ChooseEyeRegion(eye);
    // SelectClipRgn selects a copy of the region, so the same handle is reused every frame and
    // stays owned by SetRegions.
    if (hdc && hrgn)
        SelectClipRgn(hdc, hrgn);
}

void CBaseStereoSampleRenderer::ResetClip(Gdiplus::Graphics *pGraphics)
{
    if (pGraphics)
        pGraphics->ResetClip();
}

void CBaseStereoSampleRenderer::ResetClip(HDC hdc)
{
    if (hdc)
        SelectClipRgn(hdc, nullptr);
}

void CBaseStereoSampleRenderer::BeginLeftEye(Gdiplus::Graphics *pGraphics) { ClipToEye(Eye_Left, pGraphics); }
void CBaseStereoSampleRenderer::BeginLeftEye(HDC hdc) { ClipToEye(Eye_Left, hdc); }
void CBaseStereoSampleRenderer::EndLeftEye(Gdiplus::Graphics *pGraphics) { ResetClip(pGraphics); }
void CBaseStereoSampleRenderer::EndLeftEye(HDC hdc) { ResetClip(hdc); }
void CBaseStereoSampleRenderer::BeginRightEye(Gdiplus::Graphics *pGraphics)
{
    ClipToEye(Eye_Right, pGraphics);
}
void CBaseStereoSampleRenderer::BeginRightEye(HDC hdc) { ClipToEye(Eye_Right, hdc); }
void CBaseStereoSampleRenderer::EndRightEye(Gdiplus::Graphics *pGraphics) { ResetClip(pGraphics); }
void CBaseStereoSampleRenderer::EndRightEye(HDC hdc) { ResetClip(hdc); }

void CBaseStereoSampleRenderer::ClearBackground(Gdiplus::Graphics *pGraphics)
{
    if (!pGraphics || !m_hrgnBackground)
        return;
    pGraphics->SetClip(m_hrgnBackground);
    // The GDI+ path always clears to opaque black; m_crBackground is used only by the GDI fill.
    pGraphics->Clear(Gdiplus::Color(255, 0, 0, 0));
    pGraphics->ResetClip();
}

void CBaseStereoSampleRenderer::FillBackground(HDC hdc)
{
    if (!hdc || !m_hrgnBackground)
        return;
    FillRectClipped(hdc, m_rcTarget, m_hrgnBackground);
}

void CBaseStereoSampleRenderer::FillRectClipped(HDC hdc, const RECT &rc, HRGN hrgnClip)
{
    // One brush per colour, kept between frames.
    if (!m_hbrBackground || m_crBrush != m_crBackground) {
        if (m_hbrBackground)
            DeleteObject(m_hbrBackground);
        m_hbrBackground = CreateSolidBrush(m_crBackground);
        m_crBrush = m_crBackground;
    }
    if (!m_hbrBackground)
        return;
    // The fill is clipped to the given region and the DC's clipping is then set back to none.
    SelectClipRgn(hdc, hrgnClip);
    FillRect(hdc, &rc, m_hbrBackground);
    SelectClipRgn(hdc, nullptr);
}

template <class Surface> void CBaseStereoSampleRenderer::DrawEyeBlockOn(int eye, Surface surface)
{
    // The container is used without a check; both DrawFrame versions return before this point when
    // it is null.
    CSampleContainer *pView = m_pContainer->GetView(eye);
    CSampleContainer *pOther = m_pContainer->GetView(1 - eye);
    if (eye == Eye_Left)
        BeginLeftEye(surface);
    else
        BeginRightEye(surface);
    // On a swapped draw the view goes to the other eye's target rectangle while still clipped to
    // this eye's region.
    if (IsDrawSwapped() && IsParitySwapEnabled() && ShouldSwapEyes(eye))
        DrawView(pView, eye, pOther->GetTargetRect(), surface);
    else
        DrawViewAtTarget(pView, eye, surface);
    if (eye == Eye_Left)
        EndLeftEye(surface);
    else
        EndRightEye(surface);
}

void CBaseStereoSampleRenderer::DrawEyeBlock(int eye, HDC hdc) { DrawEyeBlockOn(eye, hdc); }
void CBaseStereoSampleRenderer::DrawEyeBlock(int eye, Gdiplus::Graphics *pGraphics)
{
    DrawEyeBlockOn(eye, pGraphics);
}

HRESULT CBaseStereoSampleRenderer::DrawFrame(HDC hdc, bool repaint)
{
    m_bRepaint = repaint;
    // m_bRepaint is recorded before the checks, so it holds the latest request even when drawing
    // fails.
    if (!m_pContainer || !hdc)
        return E_FAIL;
    BeginFrame(hdc, repaint);
    FillBackground(hdc);
    // Page flipping outside full screen draws only the right eye for this frame.
    if (m_nFullScreenState != FullScreen_On && IsPageFlipping()) {
        DrawEyeBlock(Eye_Right, hdc);
        EndFrame(hdc);
        return S_OK;
    }
    // When deferred, the right eye is drawn first and the left eye on top of it, where the regions
    // overlap.
    const bool deferLeft = m_bLeftAfterRight && IsParitySwapEnabled() && ShouldSwapEyes(Eye_Left);
    if (!deferLeft)
        DrawEyeBlock(Eye_Left, hdc);
    DrawEyeBlock(Eye_Right, hdc);
    if (deferLeft)
        DrawEyeBlock(Eye_Left, hdc);
    EndFrame(hdc);
    return S_OK;
}

HRESULT CBaseStereoSampleRenderer::DrawFrame(Gdiplus::Graphics *pGraphics, bool repaint)
{
    m_bRepaint = repaint;
    if (!m_pContainer || !pGraphics)
        return E_FAIL;
    BeginFrame(pGraphics, repaint);
    ClearBackground(pGraphics);
    // The GDI+ path always draws the left eye then the right, with no page-flip or deferred order.
    DrawEyeBlock(Eye_Left, pGraphics);
    DrawEyeBlock(Eye_Right, pGraphics);
    EndFrame(pGraphics);
    return S_OK;
}

HRESULT CBaseStereoSampleRenderer::Draw(CStereoSampleContainer *pContainer, HDC hdc, bool repaint)
{
    m_bRepaint = repaint;
    // A different container reruns the layout before drawing; the pointer is stored directly,
    // without going through SetStereoContainer.
    if (pContainer != m_pContainer) {
        m_pContainer = pContainer;
        Update();
    }
    return DrawFrame(hdc, repaint);
}

HRESULT CBaseStereoSampleRenderer::DrawToGraphics(CStereoSampleContainer *pContainer,
                                                  Gdiplus::Graphics *pGraphics, bool repaint)
{
    m_bRepaint = repaint;
    if (pContainer != m_pContainer) {
        m_pContainer = pContainer;
        Update();
    }
    return DrawFrame(pGraphics, repaint);
}

const CMediaType *CBaseStereoSampleRenderer::CachedViewType(CSampleContainer *pView, int eye)
{
    // The eye's type is copied only when its bitmap header changed, so drawing
    // a frame allocates nothing.
    CMediaType &cached = m_mtView[eye == Eye_Left ? 0 : 1];
    const BITMAPINFOHEADER *pNow = pView->GetBitmapHeader();
    if (!pNow)
        return nullptr;
    const BITMAPINFOHEADER *pKept = GetVideoBitmapHeader(&cached);
    // Only the fixed-size BITMAPINFOHEADER is compared; when it matches, the cached type is reused
    // with no copy.
    if (!pKept || std::memcmp(pKept, pNow, sizeof(BITMAPINFOHEADER)) != 0) {
        if (FAILED(pView->GetMediaType(&cached)))
            return nullptr;
    }
    return &cached;
}

// A view's picture comes from the direct buffer it was given or from its
// sample; `direct` gets the buffer's DC, `fromSample` the type and the sample
// (whose reference is released afterwards), both with the source rectangle.
template <class Direct, class FromSample>
void CBaseStereoSampleRenderer::WithViewPicture(CSampleContainer *pView, int eye, Direct direct,
                                                FromSample fromSample)
{
    const RECT rcSource = pView->GetSourceRect();
    // A view with a direct buffer DC never reaches its sample or media type.
    if (HDC hdcDirect = pView->GetDirectBuffer()) {
        direct(hdcDirect, rcSource);
        return;
    }
    const CMediaType *pmt = CachedViewType(pView, eye);
    if (!pmt)
        return;
    IMediaSample *pSample = nullptr;
    // GetSample hands back a reference that is released after fromSample; a view without a sample
    // draws nothing.
    pView->GetSample(&pSample);
    if (!pSample)
        return;
    fromSample(pmt, pSample, rcSource);
    pSample->Release();
}

void CBaseStereoSampleRenderer::DrawView(CSampleContainer *pView, int eye, const RECT &rcDest,
                                         Gdiplus::Graphics *pGraphics)
{
    if (!pView || !pGraphics)
        return;
    WithViewPicture(
        pView, eye,
        [&](HDC hdcDirect, const RECT &rcSource) {
            BltViaGraphicsDC(pGraphics, hdcDirect, eye, rcSource, rcDest);
        },
        [&](const CMediaType *pmt, IMediaSample *pSample, const RECT &rcSource) {
            DrawSampleGdiPlus(pGraphics, pmt, pSample, eye, rcSource, rcDest);
        });
}

void CBaseStereoSampleRenderer::DrawView(CSampleContainer *pView, int eye, const RECT &rcDest, HDC hdc)
{
    if (!pView || !hdc)
        return;
    WithViewPicture(
        pView, eye,
        [&](HDC hdcDirect, const RECT &rcSource) {
            StretchBltRect(hdc, hdcDirect, eye, rcSource, rcDest, SRCCOPY);
        },
        [&](const CMediaType *pmt, IMediaSample *pSample, const RECT &rcSource) {
            DrawSampleToDC(hdc, pmt, pSample, eye, rcSource, rcDest, SRCCOPY);
        });
}

void CBaseStereoSampleRenderer::DrawViewAtTarget(CSampleContainer *pView, int eye,
                                                 Gdiplus::Graphics *pGraphics)
{
    if (!pView || !pGraphics)
        return;
    DrawView(pView, eye, pView->GetTargetRect(), pGraphics);
}

void CBaseStereoSampleRenderer::DrawViewAtTarget(CSampleContainer *pView, int eye, HDC hdc)
{
    if (!pView || !hdc)
        return;
    DrawView(pView, eye, pView->GetTargetRect(), hdc);
}

// Rendering into a frame

ComposeMask CBaseStereoSampleRenderer::GetComposeMask(int) { return ComposeMask(); }

void CBaseStereoSampleRenderer::RenderIntoSample(IMediaSample *pSample, const CMediaType *pmt, bool repaint)
{
    // The wanted library is checked, not the active one, so choosing OpenGL takes effect here
    // before any Update.
    if (m_nWantedDrawLibrary == DrawLibrary_OpenGL) {
        const GpuRendererFactory pfnGpu = g_pfnGpuRenderer.load();
        // The GPU renderer is made lazily from the factory and gets this renderer's target and
        // container before every frame; without a factory nothing is drawn.
        if (!m_pGpuRenderer && pfnGpu)
            m_pGpuRenderer = pfnGpu();
        if (!m_pGpuRenderer)
            return;
        m_pGpuRenderer->SetTargetRect(m_rcTarget);
        m_pGpuRenderer->SetStereoContainer(m_pContainer);
        m_pGpuRenderer->Update();
        m_pGpuRenderer->RenderIntoSample(pSample, pmt, repaint);
        return;
    }
    if (!pSample || !pmt || !pmt->pbFormat)
        return;
    const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(pmt);
    BYTE *pBits = nullptr;
    if (!pbih || FAILED(pSample->GetPointer(&pBits)) || !pBits)
        return;
    // Never write past the sample: its buffer must hold the frame its type describes.
    const size_t need = FrameBufferBytes(pbih);
    // A negative GetSize is rejected before the cast, which would otherwise turn it into a huge
    // size.
    if (need == 0 || pSample->GetSize() < 0 || static_cast<size_t>(pSample->GetSize()) < need)
        return;
    // Interlaced output needs its row or column masks, which only the
    // composition honours in a frame: drawn through GDI+ the second eye would
    // cover the whole frame.
    const ComposeMask mask = GetComposeMask(Eye_Left);
    // A step above 1 on either axis means interlaced output, drawn only by composition.
    const bool masked = mask.rowStep > 1 || mask.colStep > 1;
    // Rotation and barrel correction also force composition, because the GDI+ path below handles
    // neither.
    if (m_nWantedDrawLibrary == DrawLibrary_Compose || masked || m_dBarrelCorrection != 0.0 ||
        m_dThetaCorrection != 0.0) {
        ComposeIntoFrame(pbih, pBits, repaint);
        return;
    }
    // The frame's own memory is wrapped so GDI+ draws straight into the output sample, with the
    // full GDI+ frame sequence.
    WithFrameBitmap(pbih, pBits, [&](Gdiplus::Bitmap &bitmap) {
        Gdiplus::Graphics graphics(&bitmap);
        if (graphics.GetLastStatus() != Gdiplus::Ok)
            return false;
        DrawFrame(&graphics, repaint);
        return true;
    });
}

namespace {

// One axis of the scale-and-shift map of the frame composition without
// rotation or barrel correction: destination coordinate d reads
// (d / scale + shift) for the left eye and (d / scale - shift) for the right
// one (vertically the other way round), in single precision, rounded to the
// nearest pixel; -1 where the eye (with common-area-only, either eye) falls
// outside the source. Separable, so one table per axis serves every pixel.
void ScaleShiftTable(int32_t *pTable, LONG count, float scale, float shift, LONG srcSize, bool commonOnly,
                     bool plusForEye)
{
    // Example: dw 1280 over sw 640 gives scale 2; a 2% shift of 640 is 6.4. At d = 10, f = 5: plus
    // 11.4 rounds to 11, minus -1.4 is outside, so with commonOnly both eyes get -1 there.
    const float limit = static_cast<float>(srcSize);
    for (LONG d = 0; d < count; ++d) {
        const float f = static_cast<float>(d) / scale;
        const float plus = f + shift, minus = f - shift;
        const bool plusIn = plus >= 0.0f && plus < limit, minusIn = minus >= 0.0f && minus < limit;
        const float own = plusForEye ? plus : minus;
        const bool in = commonOnly ? (plusIn && minusIn) : (plusForEye ? plusIn : minusIn);
        // floor(v + 0.5) rounds halves upward: 3.5 reads column 4.
        pTable[d] = in ? static_cast<int32_t>(std::floor(own + 0.5f)) : -1;
    }
}

// Rows of a map table built by the image transform.
struct TableMapRows {
    const MapPoint16 *table;
    LONG width, height;
};

void TableRow(void *ctx, LONG y, MapPointI *pRow, LONG count)
{
    const TableMapRows &t = *static_cast<const TableMapRows *>(ctx);
    // Columns past the table's width, and every column of rows past its height, are filled with -1
    // so they read no source pixel.
    const LONG n = std::min(count, t.width);
    if (y < t.height) {
        const MapPoint16 *row = t.table + static_cast<size_t>(y) * t.width;
        for (LONG x = 0; x < n; ++x)
            pRow[x] = {row[x].x, row[x].y};
    }
    for (LONG x = (y < t.height ? n : 0); x < count; ++x)
        pRow[x] = {-1, -1};
}

}  // namespace

// The eye whose destination sizes the composition: the left one, unless the
// layout gives it no cell (a right-eye-only mode), where the left eye's empty
// cell would leave the whole frame undrawn.
static int SizingEye(const RECT rcDest[2])
{
    // Example: a left destination of width 0 selects the right eye, whose cell then sizes the
    // composition.
    return (Width(rcDest[0]) <= 0 || Height(rcDest[0]) <= 0) ? Eye_Right : Eye_Left;
}

bool CBaseStereoSampleRenderer::GetEyeFrame(int eye, IMediaSample *pSample, FrameBuffer *pFrame)
{
    // The header comes from the eye's view, while pixels go through GetFramePixels, so an override
    // of GetSampleBuffer decides which memory is read.
    const BITMAPINFOHEADER *pbih = m_pContainer->GetView(eye)->GetBitmapHeader();
    BYTE *pBits = nullptr;
    if (!pbih || FAILED(GetFramePixels(pSample, pbih, &pBits)))
        return false;
    return DescribeFrame(pbih, pBits, pFrame);
}

void CBaseStereoSampleRenderer::ComposeIntoFrame(const BITMAPINFOHEADER *pbih, BYTE *pBits, bool repaint)
{
    m_bRepaint = repaint;
    // A repaint composes nothing, leaving the frame as it already is; both samples are needed for
    // anything to be drawn.
    if (!m_pContainer || !pBits || !pbih || repaint)
        return;
    CSampleContainer *pLeft = m_pContainer->GetLeft();
    CSampleContainer *pRight = m_pContainer->GetRight();
    IMediaSample *pSamples[2] = {nullptr, nullptr};
    pLeft->GetSample(&pSamples[0]);
    pRight->GetSample(&pSamples[1]);
    if (pSamples[0] && pSamples[1])
        ComposeSamples(pbih, pBits, pSamples);
    // Each reference obtained above is released, including when only one sample was present.
    for (IMediaSample *p : pSamples)
        if (p)
            p->Release();
}

void CBaseStereoSampleRenderer::ComposeSamples(const BITMAPINFOHEADER *pbih, BYTE *pBits,
                                               IMediaSample *const pSamples[2])
{
    CSampleContainer *pViews[2] = {m_pContainer->GetLeft(), m_pContainer->GetRight()};
    const BITMAPINFOHEADER *pL = pViews[0]->GetBitmapHeader();
    const BITMAPINFOHEADER *pR = pViews[1]->GetBitmapHeader();
    // Both eyes must share depth and compression, since one kernel reads both.
    if (!pL || !pR || pL->biBitCount != pR->biBitCount || pL->biCompression != pR->biCompression)
        return;
    const RECT rcSource[2] = {pViews[0]->GetSourceRect(), pViews[1]->GetSourceRect()};
    // The eyes' source rectangles must be the same size; a pair that differs is not composed.
    if (!SameSize(rcSource[0], rcSource[1]))
        return;
    FrameBuffer dst, src[2];
    if (!DescribeFrame(pbih, pBits, &dst) || !GetEyeFrame(Eye_Left, pSamples[0], &src[0]) ||
        !GetEyeFrame(Eye_Right, pSamples[1], &src[1]))
        return;
    const RECT rcDest[2] = {pViews[0]->GetDestRect(), pViews[1]->GetDestRect()};
    // Rows are copied directly only when depth matches, there is no rotation or barrel correction,
    // and the right source width equals the sizing eye's destination width, so no column is
    // scaled.
    const bool rowCopy = dst.bytesPerPixel == src[0].bytesPerPixel && m_dThetaCorrection == 0.0 &&
                         m_dBarrelCorrection == 0.0 && Width(rcSource[1]) == Width(rcDest[SizingEye(rcDest)]);
    if (rowCopy) {
        const ComposeMask masks[2] = {GetComposeMask(Eye_Left), GetComposeMask(Eye_Right)};
        ComposeRowsPair(dst, rcDest, src, rcSource, masks);
        return;
    }
    ComposeRemapped(dst, rcDest, src, rcSource);
}

void CBaseStereoSampleRenderer::ComposeRemapped(const FrameBuffer &dst, const RECT rcDest[2],
                                                const FrameBuffer src[2], const RECT rcSource[2])
{
    const int ref = SizingEye(rcDest);
    const LONG dw = Width(rcDest[ref]), dh = Height(rcDest[ref]);
    const LONG sw = Width(rcSource[0]), sh = Height(rcSource[0]);
    // Sizes come from the sizing eye's destination and the left source; any empty size composes
    // nothing.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    if (m_dThetaCorrection == 0.0 && m_dBarrelCorrection == 0.0) {
        // Scale and shift alone: one table per axis, no warp tables.
        for (int eye = 0; eye < 2; ++eye)
            ComposeViewScaled(dst, rcDest[eye], src[eye], rcSource[eye], eye, m_dCrossCorrection,
                              m_dVerticalCorrection, m_bUseClipRects);
        return;
    }
    CImageTransform &t = m_ImageTransform;
    t.SetSourceRect(0, 0, sw, sh);
    t.SetDestRect(0, 0, dw, dh);
    t.SetCentre(sw / 2, sh / 2);
    // Example: a 1280 wide destination over a 640 wide source gives a horizontal scale of 2.
    t.SetScale(static_cast<double>(dw) / Width(rcSource[0]), static_cast<double>(dh) / Height(rcSource[0]));
    t.SetShiftPercent(m_dCrossCorrection, m_dVerticalCorrection);
    t.SetAngle(m_dThetaCorrection);
    t.SetRadialFactor(m_dBarrelCorrection);
    t.SetCommonAreaOnly(m_bUseClipRects);
    t.SetKeystone(false);
    // TableRow reads rows dw entries apart, so tables of any other width are not used.
    if (FAILED(t.BuildTables()) || t.GetDestWidth() != dw)
        return;
    // One map row of dw entries is reused by each row of both eyes.
    if (m_mapRow.size() < static_cast<size_t>(dw))
        m_mapRow.resize(dw);
    for (int eye = 0; eye < 2; ++eye) {
        const int mapEye = eye == Eye_Left ? CImageTransform::LeftEye : CImageTransform::RightEye;
        TableMapRows rows = {t.GetIntMap(mapEye), dw, dh};
        // A missing table stops the composition, so a missing right-eye table leaves only the left
        // eye drawn.
        if (!rows.table)
            return;
        // A run at a time where the tables fall into runs, else a lookup per pixel.
        if (!ComposeWarped(dst, rcDest[eye], src[eye], rcSource[eye], GetComposeMask(eye), t.GetRuns(mapEye)))
            ComposeMapped(dst, rcDest[eye], src[eye], rcSource[eye], GetComposeMask(eye), TableRow, &rows,
                          m_mapRow.data());
    }
}

void CBaseStereoSampleRenderer::ComposeViewScaled(const FrameBuffer &dst, const RECT &rcDest,
                                                  const FrameBuffer &src, const RECT &rcSource, int eye,
                                                  double crossPercent, double verticalPercent,
                                                  bool commonOnly)
{
    const LONG dw = Width(rcDest), dh = Height(rcDest);
    const LONG sw = Width(rcSource), sh = Height(rcSource);
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    // Grown only: frames of one size allocate nothing.
    if (m_mapRow.size() < static_cast<size_t>(dw))
        m_mapRow.resize(dw);
    if (m_colTable.size() < static_cast<size_t>(dw))
        m_colTable.resize(dw);
    if (m_rowTable.size() < static_cast<size_t>(dh))
        m_rowTable.resize(dh);
    // The scales and shifts are worked in double and stored as float, matching the float
    // arithmetic of the table builder.
    const float scaleX = static_cast<float>(static_cast<double>(dw) / sw);
    const float scaleY = static_cast<float>(static_cast<double>(dh) / sh);
    // A cross correction of 2 on a 640 wide source gives a shift of 6.4 source pixels per eye.
    const float shiftX = static_cast<float>(sw * crossPercent / 200.0);
    const float shiftY = static_cast<float>(sh * verticalPercent / 200.0);
    // The left eye reads x + shift and y - shift, the right eye the reverse.
    ScaleShiftTable(m_colTable.data(), dw, scaleX, shiftX, sw, commonOnly, eye == Eye_Left);
    ScaleShiftTable(m_rowTable.data(), dh, scaleY, shiftY, sh, commonOnly, eye != Eye_Left);
    ComposeTabled(dst, rcDest, src, rcSource, GetComposeMask(eye), m_colTable.data(), m_rowTable.data(),
                  m_mapRow.data());
}

void CBaseStereoSampleRenderer::ComposePseudoStereo(HDC hdc, Gdiplus::Graphics *,
                                                    const BITMAPINFOHEADER *pbih, BYTE *pBits, bool repaint,
                                                    bool synthesise)
{
    // Without synthesis this is ordinary two-eye composition; with it, only the left sample is
    // read.
    if (!synthesise) {
        ComposeIntoFrame(pbih, pBits, repaint);
        return;
    }
    m_bRepaint = repaint;
    // As in ComposeIntoFrame, a repaint or a missing container or frame leaves the output
    // unchanged.
    if (!m_pContainer || !pBits || !pbih || repaint)
        return;
    IMediaSample *pSample = nullptr;
    m_pContainer->GetLeft()->GetSample(&pSample);
    if (!pSample)
        return;
    SynthesiseFromLeft(hdc, pbih, pBits, pSample);
    pSample->Release();
}

namespace {

// The rounded source point of destination (x, y) for one eye, as the warp
// tables hold it (with common-area-only: none unless both eyes have one),
// from the two points alone, so a few strip ends need no whole tables.
MapPointI StripEnd(const CImageTransform &t, LONG x, LONG y, int mapEye)
{
    // The other eye's point is mapped too, because a strip end counts only where both eyes have a
    // source point.
    const int other =
        mapEye == CImageTransform::LeftEye ? CImageTransform::RightEye : CImageTransform::LeftEye;
    const MapPointF own = t.MapPoint(x, y, mapEye), second = t.MapPoint(x, y, other);
    // A negative coordinate from MapPoint means the eye has no source point there.
    if (own.x < 0 || own.y < 0 || second.x < 0 || second.y < 0)
        return {-1, -1};
    return {static_cast<int32_t>(std::floor(own.x + 0.5f)), static_cast<int32_t>(std::floor(own.y + 0.5f))};
}

}  // namespace

void CBaseStereoSampleRenderer::SynthesiseFromLeft(HDC hdc, const BITMAPINFOHEADER *pbih, BYTE *pBits,
                                                   IMediaSample *pSample)
{
    CSampleContainer *pViews[2] = {m_pContainer->GetLeft(), m_pContainer->GetRight()};
    const BITMAPINFOHEADER *pL = pViews[0]->GetBitmapHeader();
    const BITMAPINFOHEADER *pR = pViews[1]->GetBitmapHeader();
    // Both views must share a depth of 24 or 32 bits, and the output frame must be 24 or 32 bits
    // as well.
    if (!pL || !pR || pL->biBitCount != pR->biBitCount || (pL->biBitCount != 24 && pL->biBitCount != 32) ||
        (pbih->biBitCount != 24 && pbih->biBitCount != 32))
        return;
    const RECT rcSource = pViews[0]->GetSourceRect();
    const RECT rcLeftDest = pViews[0]->GetDestRect();
    const LONG sw = Width(rcSource), sh = Height(rcSource);
    const LONG dw = Width(rcLeftDest), dh = Height(rcLeftDest);
    CImageTransform &t = m_ImageTransform;
    // The transform keeps the source at unit scale with no rotation or barrel, and adds a -2%
    // horizontal shift, a keystone and common-area-only mapping.
    t.SetSourceRect(0, 0, sw, sh);
    t.SetDestRect(0, 0, dw, dh);
    t.SetCentre(sw / 2, sh / 2);
    t.SetScale(1.0, 1.0);
    t.SetShiftPercent(-2.0, 0.0);
    t.SetAngle(0.0);
    t.SetRadialFactor(0.0);
    t.SetCommonAreaOnly(true);
    t.SetKeystone(true);
    // Without a device context the strips go straight into the frame's
    // pixels; a frame that cannot be described gets nothing.
    FrameBuffer dst, src;
    // The device-context path needs no frame descriptions; the frame path gives up when either
    // frame cannot be described.
    if (!hdc && (!DescribeFrame(pbih, pBits, &dst) || !GetEyeFrame(Eye_Left, pSample, &src)))
        return;
    // The strips are stretched with DrawDib until the next Update.
    m_nActiveDrawLibrary = DrawLibrary_DrawDib;
    // Both eyes come from the left picture, each warped by its own keystone:
    // 20 vertical strips per eye, each stretched from the columns its ends map to.
    const int kStrips = 20;
    // The strip width truncates: dw = 1010 gives strips 50 wide covering 1000 columns, and the 10
    // columns past them are left as they are.
    const LONG strip = dw / kStrips;
    for (int eye = 0; eye < 2; ++eye) {
        // Only the device-context path needs each eye's media type; an eye without one is skipped.
        const CMediaType *pmt = hdc ? CachedViewType(pViews[eye], eye) : nullptr;
        if (hdc && !pmt)
            continue;
        const RECT rcEyeDest = pViews[eye]->GetDestRect();
        const LONG eh = Height(rcEyeDest);
        // PrepareStripTables fails when dw is under 20 (strip width 0) or a height is empty, and
        // the frame path then stops.
        if (!hdc && !PrepareStripTables(kStrips * strip, sh, eh))
            return;
        const int mapEye = eye == Eye_Left ? CImageTransform::LeftEye : CImageTransform::RightEye;
        // Into a frame, the strips' columns go into one table and the eye is
        // copied row by row in one pass: strip by strip, every row of the
        // frame would be visited twenty times.
        int firstDrawn = kStrips, lastDrawn = -1;
        for (int i = 0; i < kStrips; ++i) {
            const LONG x0 = i * strip, x1 = (i + 1) * strip;
            // Both ends of a strip are mapped at destination row 1, and the whole strip follows
            // those two columns.
            const MapPointI a = StripEnd(t, x0, 1, mapEye), b = StripEnd(t, x1, 1, mapEye);
            // A strip is drawn only when both ends land inside the source.
            const bool drawn = !(a.x < 0 || a.y < 0 || a.x >= sw || a.y >= sh || b.x < 0 || b.y < 0 ||
                                 b.x >= sw || b.y >= sh);
            if (hdc) {
                if (!drawn)
                    continue;
                const RECT dstStrip = {rcEyeDest.left + x0, rcEyeDest.top, rcEyeDest.left + x1,
                                       rcEyeDest.top + eh};
                const RECT srcStrip = {rcSource.left + a.x, rcSource.top, rcSource.left + b.x,
                                       rcSource.bottom};
                // Each strip stretches source columns a.x to b.x over the full source height into
                // the strip's full destination height.
                DrawSampleToDC(hdc, pmt, pSample, eye, srcStrip, dstStrip, SRCCOPY);
                continue;
            }
            if (!drawn) {
                // Black if a strip between drawn ones cannot be drawn.
                std::fill(m_colTable.begin() + x0, m_colTable.begin() + x1, -1);
                continue;
            }
            firstDrawn = std::min(firstDrawn, i);
            lastDrawn = i;
            // Nearest source column of each destination column's centre.
            const LONG n = b.x - a.x;
            // Example: strip 50 with a.x = 100 and b.x = 148 gives n = 48; k = 0 reads 100 +
            // 48/100 = 100 and k = 49 reads 100 + 4752/100 = 147.
            for (LONG k = 0; k < strip; ++k)
                m_colTable[x0 + k] =
                    a.x + static_cast<int32_t>((2 * static_cast<long long>(k) + 1) * n / (2 * strip));
        }
        // The device-context path has already drawn its strips, and an eye with no drawable strip
        // composes nothing.
        if (hdc || lastDrawn < firstDrawn)
            continue;
        // Strips at either end that cannot be drawn stay as they are.
        const LONG from = firstDrawn * strip, to = (lastDrawn + 1) * strip;
        const RECT dstRun = {rcEyeDest.left + from, rcEyeDest.top, rcEyeDest.left + to, rcEyeDest.top + eh};
        // The column table is offset by the run's start so that its first entry matches the run's
        // first destination column.
        ComposeTabled(dst, dstRun, src, rcSource, ComposeMask(), m_colTable.data() + from, m_rowTable.data(),
                      m_mapRow.data());
    }
}

bool CBaseStereoSampleRenderer::PrepareStripTables(LONG stripWidth, LONG srcHeight, LONG dstHeight)
{
    if (stripWidth <= 0 || srcHeight <= 0 || dstHeight <= 0)
        return false;
    // Like the other scratch tables these only grow, so equal-sized frames reuse them without
    // allocating.
    if (m_colTable.size() < static_cast<size_t>(stripWidth))
        m_colTable.resize(stripWidth);
    if (m_mapRow.size() < static_cast<size_t>(stripWidth))
        m_mapRow.resize(stripWidth);
    if (m_rowTable.size() < static_cast<size_t>(dstHeight))
        m_rowTable.resize(dstHeight);
    // Each destination row takes the source row at the same relative height.
    for (LONG i = 0; i < dstHeight; ++i)
        m_rowTable[i] = static_cast<int32_t>(static_cast<long long>(i) * srcHeight / dstHeight);
    return true;
}
