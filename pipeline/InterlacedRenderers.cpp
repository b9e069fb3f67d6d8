/*
 * Builds the GDI clip regions for interlaced output and the matching compose mask for frames.
 * BuildLineMasks turns the common area into two regions of one-pixel lines, split by the parity of
 * their window index, and gives each eye its own copy of each. BuildRegions must run after the
 * masks exist: the background is the target minus both masks. BeginLeftEye and BeginRightEye then
 * select the even or odd mask as the clip, swapped when ShouldSwapEyes says so.
 */
#include "pipeline/InterlacedRenderers.h"
#include "pipeline/factory/OutputModeTable.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

void DeleteRegion(HRGN &hrgn)
{
    // The handle is nulled after deletion, so FreeMasks, DeleteRegions and the destructor can each
    // run over the same field without deleting it twice.
    if (hrgn)
        DeleteObject(hrgn);
    hrgn = nullptr;
}

// One region from many rectangles in a single call; far cheaper than joining
// hundreds of one-pixel lines one by one.
HRGN RegionFromRects(const std::vector<RECT> &rects, const RECT &bounds)
{
    // Zero rectangles still give a valid empty region instead of an ExtCreateRegion call with no
    // data.
    if (rects.empty())
        return CreateRectRgn(0, 0, 0, 0);
    // RDH_RECTANGLES data is the header followed directly by the rectangles, so the buffer is
    // sized for both.
    const DWORD bytes = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    std::vector<BYTE> data(bytes);
    RGNDATA *pData = reinterpret_cast<RGNDATA *>(data.data());
    pData->rdh.dwSize = sizeof(RGNDATAHEADER);
    pData->rdh.iType = RDH_RECTANGLES;
    pData->rdh.nCount = static_cast<DWORD>(rects.size());
    pData->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    pData->rdh.rcBound = bounds;
    std::memcpy(pData->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, bytes, pData);
}

HRGN CopyRegion(HRGN hrgn)
{
    if (!hrgn)
        return nullptr;
    // A separate handle, so each eye's field owns its region and freeing one leaves the other
    // intact.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    if (copy)
        CombineRgn(copy, hrgn, nullptr, RGN_COPY);
    return copy;
}

}  // namespace

CBaseInterlacedStereoSampleRenderer::CBaseInterlacedStereoSampleRenderer() { m_bParitySwapEnabled = true; }

CBaseInterlacedStereoSampleRenderer::~CBaseInterlacedStereoSampleRenderer()
{
    FreeMasks();
    DeleteRegion(m_hrgnBackground2);
}

void CBaseInterlacedStereoSampleRenderer::GetOutputSize(SIZE *pOut, SIZE video)
{
    ApplyLayoutOutputSize(OutputModeLayout(StereoOutput_RowInterlaced), pOut, video);
}

void CBaseInterlacedStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    LayoutDestRects(OutputModeLayout(StereoOutput_RowInterlaced), false, pLeft, pRight);
}

void CBaseInterlacedStereoSampleRenderer::OnLayoutDone() { BuildMasks(); }

void CBaseInterlacedStereoSampleRenderer::FreeMasks()
{
    DeleteRegion(m_hrgnEvenLeft);
    DeleteRegion(m_hrgnEvenRight);
    DeleteRegion(m_hrgnOddLeft);
    DeleteRegion(m_hrgnOddRight);
}

void CBaseInterlacedStereoSampleRenderer::BuildLineMasks(bool rows)
{
    FreeMasks();
    const RECT &c = m_rcCommon;
    // Lines stop at the target's extent plus two, even when the common area reaches further; with
    // a target bottom of 480 and common rows -10 to 600, rows 0 to 481 are built.
    const LONG n = (rows ? m_rcTarget.bottom : m_rcTarget.right) + 2;
    const LONG from = rows ? c.top : c.left;
    const LONG to = rows ? c.bottom : c.right;
    std::vector<RECT> lines[2];
    // Parity follows the window index i, so window row 0 always falls in the even mask.
    for (LONG i = std::max(0L, from); i < n && i < to; ++i) {
        if (rows)
            lines[i & 1].push_back({c.left, i, c.right, i + 1});
        else
            lines[i & 1].push_back({i, c.top, i + 1, c.bottom});
    }
    m_hrgnEvenLeft = RegionFromRects(lines[0], c);
    m_hrgnEvenRight = CopyRegion(m_hrgnEvenLeft);
    m_hrgnOddLeft = RegionFromRects(lines[1], c);
    m_hrgnOddRight = CopyRegion(m_hrgnOddLeft);
}

void CBaseInterlacedStereoSampleRenderer::DeleteRegions()
{
    CBaseStereoSampleRenderer::DeleteRegions();
    DeleteRegion(m_hrgnBackground2);
}

void CBaseInterlacedStereoSampleRenderer::BuildRegions()
{
    DeleteRegions();
    if (!m_pContainer)
        return;
    // The even and odd masks together cover the common area's lines, so removing both leaves the
    // part of the target they do not cover.
    HRGN hrgnBackground = CreateRectRgn(0, 0, m_rcTarget.right, m_rcTarget.bottom);
    if (!hrgnBackground)
        return;
    if (m_hrgnEvenLeft)
        CombineRgn(hrgnBackground, hrgnBackground, m_hrgnEvenLeft, RGN_DIFF);
    if (m_hrgnOddLeft)
        CombineRgn(hrgnBackground, hrgnBackground, m_hrgnOddLeft, RGN_DIFF);
    // The eyes clip to the masks, so no eye regions of the base are built.
    SetRegions(hrgnBackground, nullptr, nullptr);
    m_hrgnBackground2 = CopyRegion(hrgnBackground);
}

void CBaseInterlacedStereoSampleRenderer::BeginLeftEye(HDC hdc)
{
    HRGN hrgn = ShouldSwapEyes(Eye_Left) ? m_hrgnOddLeft : m_hrgnEvenLeft;
    if (hdc && hrgn)
        SelectClipRgn(hdc, hrgn);
}

void CBaseInterlacedStereoSampleRenderer::BeginRightEye(HDC hdc)
{
    HRGN hrgn = ShouldSwapEyes(Eye_Right) ? m_hrgnEvenRight : m_hrgnOddRight;
    if (hdc && hrgn)
        SelectClipRgn(hdc, hrgn);
}

ComposeMask CBaseInterlacedStereoSampleRenderer::GetComposeMask(int eye)
{
    // In a frame the rows count from the picture's top, with no window
    // position: the left eye takes the even rows (columns) unless swapped.
    ComposeMask mask;
    // For example, the right eye with m_bSwapEyes set gets phase 1 ^ 1 = 0 and takes the even
    // rows.
    const int phase = (eye == Eye_Left ? 0 : 1) ^ (m_bSwapEyes ? 1 : 0);
    if (InterlacesRows()) {
        mask.rowStep = 2;
        mask.rowPhase = phase;
    } else {
        mask.colStep = 2;
        mask.colPhase = phase;
    }
    return mask;
}
