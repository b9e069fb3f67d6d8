/*
 * Maps one input frame that holds both eyes onto the two eyes of a stereo container. A media type
 * or a raw size sets m_szFrame, and then the subclass's Layout turns that size into per-eye source
 * rectangles through ApplyGeometry. Each sample or device-context frame is then handed to both
 * eyes. The container is set to single input at construction, and its samples are released on
 * destruction. A frame size has to be stored before Layout, because ApplyGeometry reads it.
 */
#include "pipeline/BaseStereoSampleSplitter.h"
#include "pipeline/FrameGeometry.h"
#include <climits>
#include <cstdlib>

CBaseStereoSampleSplitter::CBaseStereoSampleSplitter() { m_container.SetSingleInput(true); }

CBaseStereoSampleSplitter::~CBaseStereoSampleSplitter() { m_container.ReleaseSamples(); }

HRESULT CBaseStereoSampleSplitter::FrameSizeOf(const CMediaType &mt, SIZE *psz)
{
    CMediaType converted;
    // Converting first lets both video format kinds be read through one header path, and any
    // failure returns before state changes.
    HRESULT hr = CopyAsVideoInfo2(mt, &converted);
    if (FAILED(hr))
        return hr;
    const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(&converted);
    // LONG_MIN is refused because labs cannot represent its magnitude; otherwise biHeight -480
    // becomes 480 rows.
    if (!pbih || pbih->biWidth < 0 || pbih->biHeight == LONG_MIN)
        return E_FAIL;
    *psz = {pbih->biWidth, std::labs(pbih->biHeight)};
    return S_OK;
}

HRESULT CBaseStereoSampleSplitter::SetInputType(const CMediaType &mt)
{
    if (IsEqualGUID(mt.majortype, GUID_NULL))
        return S_FALSE;
    SIZE frame;
    HRESULT hr = FrameSizeOf(mt, &frame);
    if (FAILED(hr))
        return hr;
    // Both eyes get the same type, and m_szFrame and the layout are updated only after both accept
    // it.
    hr = m_container.GetLeft()->SetMediaType(mt);
    if (SUCCEEDED(hr))
        hr = m_container.GetRight()->SetMediaType(mt);
    if (FAILED(hr))
        return hr;
    m_szFrame = frame;
    Layout();
    return S_OK;
}

void CBaseStereoSampleSplitter::StoreFrameSize(const SIZE &sz)
{
    // Rectangles count rows from the first buffer row whatever the row order,
    // so only the number of rows matters; a negative width is no frame.
    m_szFrame = {sz.cx < 0 ? 0 : sz.cx, sz.cy == LONG_MIN ? 0 : std::labs(sz.cy)};
    // Only stores and forwards the clamped size; callers run Layout afterwards.
    m_container.GetLeft()->SetFrameSize(m_szFrame);
    m_container.GetRight()->SetFrameSize(m_szFrame);
}

void CBaseStereoSampleSplitter::SetFrameSize(const SIZE &sz)
{
    StoreFrameSize(sz);
    Layout();
}

bool CBaseStereoSampleSplitter::SetRawFrame(const SIZE &sz, HDC hdcFrame)
{
    SetFrameSize(sz);
    // Both eyes share the one device context, and each eye's source rectangle picks its part.
    m_container.GetLeft()->SetDirectBuffer(hdcFrame);
    m_container.GetRight()->SetDirectBuffer(hdcFrame);
    return true;
}

bool CBaseStereoSampleSplitter::SetSample(IMediaSample *pSample)
{
    // The same sample goes to both eyes, since each frame holds the whole pair.
    m_container.GetRight()->SetSample(pSample);
    m_container.GetLeft()->SetSample(pSample);
    return true;
}

void CBaseStereoSampleSplitter::ReleaseSamples() { m_container.ReleaseSamples(); }

CStereoSampleContainer *CBaseStereoSampleSplitter::GetContainer() { return &m_container; }

void CBaseStereoSampleSplitter::ApplyGeometry(const SplitGeometry &g)
{
    const LONG w = m_szFrame.cx, h = m_szFrame.cy;
    // Halves truncate toward zero: of an odd size the first half gets the
    // smaller part.
    auto at = [](SplitEdge e, LONG full) {
        // With w = 1921, Half gives 960 and Full gives 1921, so side-by-side halves {0,960} and
        // {960,1921} leave the right eye 961 columns.
        return e == SplitEdge::Half ? full / 2 : e == SplitEdge::Full ? full : 0;
    };
    auto rectOf = [&](const SplitEyeEdges &e) {
        return RECT{at(e.left, w), at(e.top, h), at(e.right, w), at(e.bottom, h)};
    };
    CSampleContainer *left = m_container.GetLeft();
    CSampleContainer *right = m_container.GetRight();
    left->SetSourceRect(rectOf(g.leftEye));
    right->SetSourceRect(rectOf(g.rightEye));
    // Only the left eye's output size is written here, so a one-pixel difference between odd
    // halves disappears in the output.
    if (g.outputsFromRightSource) {
        SIZE sz = right->GetSourceSize();
        left->SetOutputSize(sz);
    }
    m_container.SetViewsPresent(g.viewsPresent);
    m_container.SetBaseRotation(g.baseRotation);
}

void CBaseStereoSampleSplitter::StretchOutputsFromRight(bool horizontal)
{
    // A right source of 960x1080 halved horizontally gives 1920x1080 for both outputs.
    SIZE sz = m_container.GetRight()->GetSourceSize();
    if (horizontal)
        sz.cx *= 2;
    else
        sz.cy *= 2;
    m_container.GetLeft()->SetOutputSize(sz);
    m_container.GetRight()->SetOutputSize(sz);
}
