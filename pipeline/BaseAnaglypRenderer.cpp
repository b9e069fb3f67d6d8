#include "pipeline/BaseAnaglypRenderer.h"
#include "pipeline/StereoSampleContainer.h"
#include "pipeline/kernels/FrameBuffer.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool RectInside(const RECT &rc, const FrameBuffer &f)
{
    return rc.left >= 0 && rc.top >= 0 && rc.left < rc.right && rc.top < rc.bottom && rc.right <= f.width &&
           rc.bottom <= f.height;
}

bool SampleHolds(IMediaSample *pSample, const FrameBuffer &f)
{
    return pSample->GetSize() >= 0 && static_cast<size_t>(pSample->GetSize()) >= f.size;
}

}  // namespace

CBaseAnaglypRenderer::CBaseAnaglypRenderer(int scheme) : m_nScheme(scheme)
{
    m_bParitySwapEnabled = true;
    m_bDrawSwapped = true;
}

CBaseAnaglypRenderer::~CBaseAnaglypRenderer() { FreeBuffer(); }

void CBaseAnaglypRenderer::FreeBuffer()
{
    CAutoLock lock(&m_csRenderer);
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    m_cbBuffer = 0;
}

HRESULT CBaseAnaglypRenderer::AllocateBuffer(UINT size)
{
    CAutoLock lock(&m_csRenderer);
    if (size != m_cbBuffer) {
        std::free(m_pBuffer);
        m_pBuffer = nullptr;
        m_cbBuffer = 0;
        if (size > 0) {
            m_pBuffer = static_cast<BYTE *>(std::malloc(size));
            if (m_pBuffer)
                m_cbBuffer = size;
        }
    }
    return m_pBuffer ? S_OK : E_FAIL;
}

HRESULT CBaseAnaglypRenderer::GetSampleBuffer(IMediaSample *, BYTE **ppBuffer)
{
    CAutoLock lock(&m_csRenderer);
    if (!ppBuffer || !m_pBuffer || m_cbBuffer == 0)
        return E_FAIL;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

HRESULT CBaseAnaglypRenderer::GetFramePixels(IMediaSample *pSample, const BITMAPINFOHEADER *pbih, BYTE **ppBits)
{
    // The combined buffer is sized for the left eye's frame; a header that
    // describes more (the right eye's, say) must not read past it.
    CAutoLock lock(&m_csRenderer);
    const size_t need = FrameBufferBytes(pbih);
    if (need == 0 || need > m_cbBuffer)
        return E_FAIL;
    return GetSampleBuffer(pSample, ppBits);
}

void CBaseAnaglypRenderer::Update()
{
    CMonoLeftStereoSampleRenderer::Update();
    m_szEyeShift = {0, 0};
    if (m_pContainer) {
        const FitResult fit = FitOrZoom(m_pContainer->GetLeft()->GetSourceSize(), 100.0, m_dOwnCross,
                                        m_dOwnVertical, {0, 0, 0, 0}, 1.0f, 1.0f, nullptr, nullptr);
        m_szEyeShift = {fit.shiftX, fit.shiftY};
    }
    FreeBuffer();
}

void CBaseAnaglypRenderer::BeginFrame(Gdiplus::Graphics *, bool repaint) { Combine(repaint); }

void CBaseAnaglypRenderer::BeginFrame(HDC, bool repaint) { Combine(repaint); }

void CBaseAnaglypRenderer::Combine(bool repaint)
{
    if (repaint && m_pBuffer)
        return;  // the same frame again: show the last picture
    if (!m_pContainer)
        return;
    IMediaSample *pLeft = nullptr, *pRight = nullptr;
    m_pContainer->GetLeft()->GetSample(&pLeft);
    m_pContainer->GetRight()->GetSample(&pRight);
    if (pLeft && pRight)
        CombineSamples(pLeft, pRight);
    if (pLeft)
        pLeft->Release();
    if (pRight)
        pRight->Release();
}

void CBaseAnaglypRenderer::CombineSamples(IMediaSample *pLeftSample, IMediaSample *pRightSample)
{
    CSampleContainer *pLeftView = m_pContainer->GetLeft();
    CSampleContainer *pRightView = m_pContainer->GetRight();
    const BITMAPINFOHEADER *pbihL = pLeftView->GetBitmapHeader();
    const BITMAPINFOHEADER *pbihR = pRightView->GetBitmapHeader();
    if (!pbihL || !pbihR || pbihL->biBitCount != pbihR->biBitCount)
        return;
    BYTE *pBitsL = nullptr, *pBitsR = nullptr;
    if (FAILED(pLeftSample->GetPointer(&pBitsL)) || FAILED(pRightSample->GetPointer(&pBitsR)) || !pBitsL || !pBitsR)
        return;
    FrameBuffer left, right;
    if (!DescribeFrame(pbihL, pBitsL, &left) || !DescribeFrame(pbihR, pBitsR, &right))
        return;

    CAutoLock lock(&m_csRenderer);
    if (FAILED(AllocateBuffer(static_cast<UINT>(left.size))))
        return;
    std::memset(m_pBuffer, 0, m_cbBuffer);

    // Whatever the rectangles and headers say, read only inside both samples
    // and write only inside the buffer: anything else stays black.
    const RECT L = pLeftView->GetSourceRect(), R = pRightView->GetSourceRect();
    if (!SampleHolds(pLeftSample, left) || !SampleHolds(pRightSample, right) || left.width != right.width ||
        left.height != right.height || !RectInside(L, left) || !RectInside(R, right))
        return;
    const AnaglyphRowFn pfnRow = GetAnaglyphRowKernel(m_nScheme, m_nColorTransformType, left.bytesPerPixel);
    if (!pfnRow)
        return;

    const int b = left.bytesPerPixel;
    const LONG s = left.stride;
    const size_t L0 = static_cast<size_t>(L.top) * s + static_cast<size_t>(L.left) * b;
    const size_t R0 = static_cast<size_t>(R.top) * s + static_cast<size_t>(R.left) * b;
    const bool swapped = ShouldSwapEyes(Eye_Left);
    BYTE *pDest = m_pBuffer + (swapped ? R0 : L0);
    const BYTE *pL = pBitsL + L0;
    const BYTE *pR = pBitsR + R0;
    const SIZE ls = {L.right - L.left, L.bottom - L.top};
    const SIZE rs = {R.right - R.left, R.bottom - R.top};

    if (m_dOwnTheta != 0.0 || m_dBarrelCorrection != 0.0) {
        CombineMapped(pDest, s, pL, pR, s, b, ls, rs, swapped, pfnRow);
        return;
    }
    // Without rotation or barrel the warp is a plain move: the left eye reads
    // (x + sx, y - sy) and the right eye (x - sx, y + sy), both inside the
    // right eye's size and the left one also inside its own.
    const LONG sx = m_szEyeShift.cx, sy = m_szEyeShift.cy;
    const LONG x0 = std::max({0L, -sx, sx});
    const LONG x1 = std::min({rs.cx, ls.cx, std::min(rs.cx, ls.cx) - sx, rs.cx + sx});
    if (x0 >= x1)
        return;
    const LONG rows = std::min(rs.cy, ls.cy);
    for (LONG y = 0; y < rows; ++y) {
        const LONG yl = y - sy, yr = y + sy;
        if (yl < 0 || yl >= std::min(rs.cy, ls.cy) || yr < 0 || yr >= rs.cy)
            continue;
        const BYTE *pl = pL + static_cast<size_t>(yl) * s + static_cast<size_t>(x0 + sx) * b;
        const BYTE *pr = pR + static_cast<size_t>(yr) * s + static_cast<size_t>(x0 - sx) * b;
        BYTE *pd = pDest + static_cast<size_t>(y) * s + static_cast<size_t>(x0) * b;
        if (swapped)
            pfnRow(pd, pr, pl, x1 - x0);
        else
            pfnRow(pd, pl, pr, x1 - x0);
    }
}

void CBaseAnaglypRenderer::CombineMapped(BYTE *pDest, LONG destStride, const BYTE *pLeft, const BYTE *pRight,
                                         LONG stride, int bpp, SIZE ls, SIZE rs, bool swapped, AnaglyphRowFn pfnRow)
{
    CImageTransform &t = m_ImageTransform;
    t.SetSourceRect(0, 0, rs.cx, rs.cy);
    t.SetDestRect(0, 0, rs.cx, rs.cy);
    t.SetCentre(rs.cx / 2, rs.cy / 2);
    t.SetScale(1.0, 1.0);
    t.SetShift(m_szEyeShift.cx, m_szEyeShift.cy);
    t.SetAngle(m_dOwnTheta);
    t.SetRadialFactor(m_dBarrelCorrection);
    t.SetCommonAreaOnly(m_bUseClipRects);
    t.SetKeystone(false);
    if (FAILED(t.BuildTables()) || t.GetDestWidth() != rs.cx || t.GetDestHeight() != rs.cy)
        return;
    const MapPointI *mapL = t.GetIntMap(CImageTransform::LeftEye);
    const MapPointI *mapR = t.GetIntMap(CImageTransform::RightEye);
    if (!mapL || !mapR)
        return;
    const size_t rowBytes = static_cast<size_t>(rs.cx) * bpp;
    if (m_rowScratch.size() < rowBytes * 3)
        m_rowScratch.resize(rowBytes * 3);
    if (m_rowValid.size() < static_cast<size_t>(rs.cx))
        m_rowValid.resize(rs.cx);
    BYTE *gl = m_rowScratch.data(), *gr = gl + rowBytes, *mixed = gr + rowBytes;
    const LONG rows = std::min(rs.cy, ls.cy);
    for (LONG y = 0; y < rows; ++y) {
        // Gather both eyes' mapped pixels into contiguous rows, mix the whole
        // row at once, then keep the pixels that had both sources.
        const MapPointI *ml = mapL + static_cast<size_t>(y) * rs.cx;
        const MapPointI *mr = mapR + static_cast<size_t>(y) * rs.cx;
        for (LONG x = 0; x < rs.cx; ++x) {
            const MapPointI pl = ml[x], pr = mr[x];
            const bool ok = pl.x >= 0 && pl.y >= 0 && pl.x < ls.cx && pl.y < ls.cy && pr.x >= 0 && pr.y >= 0 &&
                            pr.x < rs.cx && pr.y < rs.cy;
            m_rowValid[x] = ok;
            if (!ok)
                continue;
            std::memcpy(gl + x * bpp, pLeft + static_cast<size_t>(pl.y) * stride + static_cast<size_t>(pl.x) * bpp,
                        bpp);
            std::memcpy(gr + x * bpp, pRight + static_cast<size_t>(pr.y) * stride + static_cast<size_t>(pr.x) * bpp,
                        bpp);
        }
        if (swapped)
            pfnRow(mixed, gr, gl, rs.cx);
        else
            pfnRow(mixed, gl, gr, rs.cx);
        BYTE *pd = pDest + static_cast<size_t>(y) * destStride;
        const LONG cols = std::min(rs.cx, ls.cx);
        for (LONG x = 0; x < cols; ++x)
            if (m_rowValid[x])
                std::memcpy(pd + x * bpp, mixed + x * bpp, bpp);
    }
}

void CBaseAnaglypRenderer::ComposeIntoFrame(const BITMAPINFOHEADER *pbih, BYTE *pBits, bool repaint)
{
    m_bRepaint = repaint;
    if (!m_pContainer || !pBits || !pbih || repaint)
        return;
    Combine(false);
    CAutoLock lock(&m_csRenderer);
    FrameBuffer dst, mixed;
    const BITMAPINFOHEADER *pbihL = m_pContainer->GetLeft()->GetBitmapHeader();
    if (!m_pBuffer || !DescribeFrame(pbih, pBits, &dst) || !DescribeFrame(pbihL, m_pBuffer, &mixed) ||
        mixed.size > m_cbBuffer)
        return;
    // The mixed picture lies where it was written: at the right eye's place
    // when the eyes are swapped.
    const int from = ShouldSwapEyes(Eye_Left) ? Eye_Right : Eye_Left;
    const RECT rcSource = m_pContainer->GetView(from)->GetSourceRect();
    const RECT rcDest = m_pContainer->GetLeft()->GetDestRect();
    const bool oneToOne = dst.bytesPerPixel == mixed.bytesPerPixel &&
                          rcDest.right - rcDest.left == rcSource.right - rcSource.left;
    if (oneToOne)
        ComposeRows(dst, rcDest, mixed, rcSource, ComposeMask());
    else
        ComposeViewScaled(dst, rcDest, mixed, rcSource, Eye_Left, 0.0, 0.0, false);
}
