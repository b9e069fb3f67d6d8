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

HRESULT CBaseAnaglypRenderer::GetFramePixels(IMediaSample *pSample, const BITMAPINFOHEADER *pbih,
                                             BYTE **ppBits)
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

bool CBaseAnaglypRenderer::PlanMix(IMediaSample *pLeftSample, IMediaSample *pRightSample, MixPlan *pPlan)
{
    CSampleContainer *pLeftView = m_pContainer->GetLeft();
    CSampleContainer *pRightView = m_pContainer->GetRight();
    const BITMAPINFOHEADER *pbihL = pLeftView->GetBitmapHeader();
    const BITMAPINFOHEADER *pbihR = pRightView->GetBitmapHeader();
    if (!pbihL || !pbihR || pbihL->biBitCount != pbihR->biBitCount)
        return false;
    BYTE *pBitsL = nullptr, *pBitsR = nullptr;
    if (FAILED(pLeftSample->GetPointer(&pBitsL)) || FAILED(pRightSample->GetPointer(&pBitsR)) || !pBitsL ||
        !pBitsR)
        return false;
    MixPlan &p = *pPlan;
    FrameBuffer right;
    if (!DescribeFrame(pbihL, pBitsL, &p.left) || !DescribeFrame(pbihR, pBitsR, &right))
        return false;
    p.valid = false;
    // Whatever the rectangles and headers say, read only inside both samples
    // and write only inside the buffer: anything else stays black.
    const RECT L = pLeftView->GetSourceRect(), R = pRightView->GetSourceRect();
    if (!SampleHolds(pLeftSample, p.left) || !SampleHolds(pRightSample, right) ||
        p.left.width != right.width || p.left.height != right.height || !RectInside(L, p.left) ||
        !RectInside(R, right))
        return true;
    p.pfnRow = GetAnaglyphRowKernel(m_nScheme, m_nColorTransformType, p.left.bytesPerPixel);
    if (!p.pfnRow)
        return true;
    p.bpp = p.left.bytesPerPixel;
    p.stride = p.left.stride;
    p.L0 = static_cast<size_t>(L.top) * p.stride + static_cast<size_t>(L.left) * p.bpp;
    p.R0 = static_cast<size_t>(R.top) * p.stride + static_cast<size_t>(R.left) * p.bpp;
    p.swapped = ShouldSwapEyes(Eye_Left);
    p.pLeft = pBitsL + p.L0;
    p.pRight = pBitsR + p.R0;
    p.ls = {L.right - L.left, L.bottom - L.top};
    p.rs = {R.right - R.left, R.bottom - R.top};
    p.valid = true;
    return true;
}

void CBaseAnaglypRenderer::CombineSamples(IMediaSample *pLeftSample, IMediaSample *pRightSample)
{
    MixPlan plan;
    if (!PlanMix(pLeftSample, pRightSample, &plan))
        return;
    CAutoLock lock(&m_csRenderer);
    const bool fresh = m_pBuffer == nullptr || m_cbBuffer != plan.left.size;
    if (FAILED(AllocateBuffer(static_cast<UINT>(plan.left.size))))
        return;
    // Every pixel of the mixed area is written each frame (mixed or black);
    // the rest of the buffer is cleared once, when it is new, and a pair that
    // cannot be mixed leaves it all black.
    if (fresh || !plan.valid)
        std::memset(m_pBuffer, 0, m_cbBuffer);
    if (!plan.valid)
        return;
    MixInto(plan, m_pBuffer + (plan.swapped ? plan.R0 : plan.L0), plan.stride);
}

void CBaseAnaglypRenderer::MixInto(const MixPlan &p, BYTE *pDest, ptrdiff_t destStride)
{
    const int b = p.bpp;
    const LONG s = p.stride;
    const LONG cols = std::min(p.rs.cx, p.ls.cx), rows = std::min(p.rs.cy, p.ls.cy);
    if (m_dOwnTheta != 0.0 || m_dBarrelCorrection != 0.0) {
        CombineMapped(pDest, destStride, p.pLeft, p.pRight, s, b, p.ls, p.rs, p.swapped, p.pfnRow);
        return;
    }
    // Without rotation or barrel the warp is a plain move: the left eye reads
    // (x + sx, y - sy) and the right eye (x - sx, y + sy), both inside the
    // right eye's size and the left one also inside its own. Pixels without
    // both sources are black.
    const LONG sx = m_szEyeShift.cx, sy = m_szEyeShift.cy;
    const LONG x0 = std::min(std::max({0L, -sx, sx}), cols);
    const LONG x1 = std::max(std::min({p.rs.cx, p.ls.cx, cols - sx, p.rs.cx + sx}), x0);
    for (LONG y = 0; y < rows; ++y) {
        BYTE *pd = pDest + static_cast<ptrdiff_t>(y) * destStride;
        const LONG yl = y - sy, yr = y + sy;
        if (x0 >= x1 || yl < 0 || yl >= rows || yr < 0 || yr >= p.rs.cy) {
            std::memset(pd, 0, static_cast<size_t>(cols) * b);
            continue;
        }
        std::memset(pd, 0, static_cast<size_t>(x0) * b);
        const BYTE *pl = p.pLeft + static_cast<size_t>(yl) * s + static_cast<size_t>(x0 + sx) * b;
        const BYTE *pr = p.pRight + static_cast<size_t>(yr) * s + static_cast<size_t>(x0 - sx) * b;
        if (p.swapped)
            p.pfnRow(pd + static_cast<size_t>(x0) * b, pr, pl, x1 - x0);
        else
            p.pfnRow(pd + static_cast<size_t>(x0) * b, pl, pr, x1 - x0);
        std::memset(pd + static_cast<size_t>(x1) * b, 0, static_cast<size_t>(cols - x1) * b);
    }
}

void CBaseAnaglypRenderer::CombineMapped(BYTE *pDest, ptrdiff_t destStride, const BYTE *pLeft,
                                         const BYTE *pRight, LONG stride, int bpp, SIZE ls, SIZE rs,
                                         bool swapped, AnaglyphRowFn pfnRow)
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
    const LONG rows = std::min(rs.cy, ls.cy), cols = std::min(rs.cx, ls.cx);
    const MapPoint16 *mapL = nullptr, *mapR = nullptr;
    if (SUCCEEDED(t.BuildTables()) && t.GetDestWidth() == rs.cx && t.GetDestHeight() == rs.cy) {
        mapL = t.GetIntMap(CImageTransform::LeftEye);
        mapR = t.GetIntMap(CImageTransform::RightEye);
    }
    if (!mapL || !mapR) {
        for (LONG y = 0; y < rows; ++y)
            std::memset(pDest + static_cast<ptrdiff_t>(y) * destStride, 0, static_cast<size_t>(cols) * bpp);
        return;
    }
    const size_t rowBytes = static_cast<size_t>(rs.cx) * bpp;
    if (m_rowScratch.size() < rowBytes * 3)
        m_rowScratch.resize(rowBytes * 3);
    if (m_rowValid.size() < static_cast<size_t>(rs.cx))
        m_rowValid.resize(rs.cx);
    BYTE *gl = m_rowScratch.data(), *gr = gl + rowBytes, *mixed = gr + rowBytes;
    for (LONG y = 0; y < rows; ++y) {
        // Gather both eyes' mapped pixels into contiguous rows, mix the whole
        // row at once, then keep the pixels that had both sources.
        const MapPoint16 *ml = mapL + static_cast<size_t>(y) * rs.cx;
        const MapPoint16 *mr = mapR + static_cast<size_t>(y) * rs.cx;
        for (LONG x = 0; x < rs.cx; ++x) {
            const MapPoint16 pl = ml[x], pr = mr[x];
            const bool ok = pl.x >= 0 && pl.y >= 0 && pl.x < ls.cx && pl.y < ls.cy && pr.x >= 0 &&
                            pr.y >= 0 && pr.x < rs.cx && pr.y < rs.cy;
            m_rowValid[x] = ok;
            if (!ok)
                continue;
            std::memcpy(gl + x * bpp,
                        pLeft + static_cast<size_t>(pl.y) * stride + static_cast<size_t>(pl.x) * bpp, bpp);
            std::memcpy(gr + x * bpp,
                        pRight + static_cast<size_t>(pr.y) * stride + static_cast<size_t>(pr.x) * bpp, bpp);
        }
        if (swapped)
            pfnRow(mixed, gr, gl, rs.cx);
        else
            pfnRow(mixed, gl, gr, rs.cx);
        BYTE *pd = pDest + static_cast<ptrdiff_t>(y) * destStride;
        for (LONG x = 0; x < cols; ++x) {
            if (m_rowValid[x])
                std::memcpy(pd + x * bpp, mixed + x * bpp, bpp);
            else
                std::memset(pd + x * bpp, 0, bpp);
        }
    }
}

void CBaseAnaglypRenderer::ComposeIntoFrame(const BITMAPINFOHEADER *pbih, BYTE *pBits, bool repaint)
{
    m_bRepaint = repaint;
    if (!m_pContainer || !pBits || !pbih || repaint)
        return;
    if (MixStraightIntoFrame(pbih, pBits))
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

bool CBaseAnaglypRenderer::MixStraightIntoFrame(const BITMAPINFOHEADER *pbih, BYTE *pBits)
{
    // When the mixed picture lands in the frame pixel for pixel it is mixed
    // there directly: one pass over the frame instead of clearing a buffer of
    // our own, mixing into it and copying it out.
    FrameBuffer dst;
    if (!DescribeFrame(pbih, pBits, &dst))
        return false;
    IMediaSample *pLeft = nullptr, *pRight = nullptr;
    m_pContainer->GetLeft()->GetSample(&pLeft);
    m_pContainer->GetRight()->GetSample(&pRight);
    bool done = false;
    MixPlan plan;
    const RECT rcDest = m_pContainer->GetLeft()->GetDestRect();
    if (pLeft && pRight && PlanMix(pLeft, pRight, &plan) && plan.valid && plan.bpp == dst.bytesPerPixel &&
        !dst.packedPairs && plan.ls.cx == plan.rs.cx && plan.ls.cy == plan.rs.cy &&
        rcDest.right - rcDest.left == plan.ls.cx && rcDest.bottom - rcDest.top == plan.ls.cy &&
        rcDest.left >= 0 && rcDest.top >= 0 && rcDest.right <= dst.width && rcDest.bottom <= dst.height) {
        // Mixed row y is source buffer row top + y of the eyes; the frame
        // row of the same picture row, with each frame's own row order.
        const LONG h = plan.ls.cy;
        const LONG firstPictureRow = rcDest.top + (plan.left.topDown ? 0 : h - 1);
        BYTE *pFirst =
            dst.Row(dst.BufferRow(firstPictureRow)) + static_cast<size_t>(rcDest.left) * dst.bytesPerPixel;
        const ptrdiff_t step =
            plan.left.topDown == dst.topDown ? dst.stride : -static_cast<ptrdiff_t>(dst.stride);
        CAutoLock lock(&m_csRenderer);
        MixInto(plan, pFirst, step);
        // A buffer of an earlier window draw no longer shows this frame.
        std::free(m_pBuffer);
        m_pBuffer = nullptr;
        m_cbBuffer = 0;
        done = true;
    }
    if (pLeft)
        pLeft->Release();
    if (pRight)
        pRight->Release();
    return done;
}
