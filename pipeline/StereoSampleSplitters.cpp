#include "pipeline/StereoSampleSplitters.h"
#include "pipeline/FrameGeometry.h"
#include <climits>

namespace {

constexpr SplitEdge Z = SplitEdge::Zero, H = SplitEdge::Half, F = SplitEdge::Full;

// The layout table: each eye's rectangle {left, top, right, bottom} as edges at
// 0, half or all of the frame's width and height, in the frame's row order
// (for a bottom-up frame the first rows are the bottom of the picture); then
// views present, base rotation in degrees, and whether both outputs take the
// right source's size.
constexpr SplitGeometry kHLR = {{Z, Z, H, F}, {H, Z, F, F}, StereoViews_Both, 0.0, false};
constexpr SplitGeometry kHRL = {{H, Z, F, F}, {Z, Z, H, F}, StereoViews_Both, 0.0, false};
constexpr SplitGeometry kVLR = {{Z, H, F, F}, {Z, Z, F, H}, StereoViews_Both, 0.0, false};
constexpr SplitGeometry kVRL = {{Z, Z, F, H}, {Z, H, F, F}, StereoViews_Both, 0.0, false};
constexpr SplitGeometry kTriDefBB = {{H, Z, F, F}, {Z, Z, H, F}, StereoViews_Both, 90.0, true};
constexpr SplitGeometry kMonoLeft = {{Z, Z, F, F}, {Z, Z, Z, Z}, StereoViews_LeftOnly, 0.0, false};
constexpr SplitGeometry kMonoRight = {{Z, Z, Z, Z}, {Z, Z, F, F}, StereoViews_RightOnly, 0.0, false};

}  // namespace

void CHLRStereoSampleSplitter::Layout() { ApplyGeometry(kHLR); }
void CHRLStereoSampleSplitter::Layout() { ApplyGeometry(kHRL); }
void CVLRStereoSampleSplitter::Layout() { ApplyGeometry(kVLR); }
void CVRLStereoSampleSplitter::Layout() { ApplyGeometry(kVRL); }
void CTriDefBBStereoSampleSplitter::Layout() { ApplyGeometry(kTriDefBB); }

void CHHalfLRStereoSampleSplitter::Layout()
{
    CHLRStereoSampleSplitter::Layout();
    StretchOutputsFromRight(true);
}

void CHHalfRLStereoSampleSplitter::Layout()
{
    CHRLStereoSampleSplitter::Layout();
    StretchOutputsFromRight(true);
}

void CVHalfLRStereoSampleSplitter::Layout()
{
    CVLRStereoSampleSplitter::Layout();
    StretchOutputsFromRight(false);
}

void CVHalfRLStereoSampleSplitter::Layout()
{
    CVRLStereoSampleSplitter::Layout();
    StretchOutputsFromRight(false);
}

// Single-eye input

void CMonoLeftStereoSampleSplitter::Layout() { ApplyGeometry(kMonoLeft); }

bool CMonoLeftStereoSampleSplitter::SetRawFrame(const SIZE &sz, HDC hdcFrame)
{
    SetFrameSize(sz);
    m_container.GetLeft()->SetDirectBuffer(hdcFrame);
    return true;
}

bool CMonoLeftStereoSampleSplitter::SetSample(IMediaSample *pSample)
{
    m_container.GetLeft()->SetSample(pSample);
    return true;
}

void CMonoRightStereoSampleSplitter::Layout() { ApplyGeometry(kMonoRight); }

bool CMonoRightStereoSampleSplitter::SetRawFrame(const SIZE &sz, HDC hdcFrame)
{
    SetFrameSize(sz);
    m_container.GetRight()->SetDirectBuffer(hdcFrame);
    return true;
}

bool CMonoRightStereoSampleSplitter::SetSample(IMediaSample *pSample)
{
    m_container.GetRight()->SetSample(pSample);
    return true;
}

// Row-interlaced input

HRESULT MakeRowPairType(const CMediaType &mt, CMediaType *pPairs)
{
    HRESULT hr = CopyAsVideoInfo2(mt, pPairs);
    if (FAILED(hr))
        return hr;
    BITMAPINFOHEADER *pbih = const_cast<BITMAPINFOHEADER *>(GetVideoBitmapHeader(pPairs));
    if (!pbih || pbih->biWidth < 0 || pbih->biWidth > LONG_MAX / 2)
        return E_FAIL;
    // The image size must describe the paired rows: renderers take the stride
    // as image size / |height|, which an odd row count or a zero size would
    // otherwise get wrong.
    FrameGeometry g;
    bool known = SUCCEEDED(GetFrameGeometry(pbih, &g));
    pbih->biWidth *= 2;
    pbih->biHeight /= 2;
    if (known)
        pbih->biSizeImage = static_cast<DWORD>(2 * g.stride * (g.height / 2));
    return S_OK;
}

HRESULT CInterlacedStereoSampleSplitter::SetInputType(const CMediaType &mt)
{
    if (IsEqualGUID(mt.majortype, GUID_NULL))
        return S_FALSE;
    CMediaType pairs;
    HRESULT hr = MakeRowPairType(mt, &pairs);
    if (FAILED(hr))
        return hr;
    return CHHalfRLStereoSampleSplitter::SetInputType(pairs);
}
