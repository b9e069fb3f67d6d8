#include "pipeline/SampleContainer.h"
#include "pipeline/FrameGeometry.h"
#include <climits>
#include <cstdlib>

CSampleContainer::~CSampleContainer() { ReleaseSample(); }

void CSampleContainer::SetSample(IMediaSample *pSample)
{
    // The new reference is taken before the old one goes: when the caller hands
    // back the sample already held, releasing first could free it.
    if (pSample)
        pSample->AddRef();
    IMediaSample *pOld = nullptr;
    {
        CAutoLock lock(&m_csSample);
        pOld = m_pSample;
        m_pSample = pSample;
        m_hdcDirect = nullptr;
    }
    if (pOld)
        pOld->Release();
}

HRESULT CSampleContainer::GetSample(IMediaSample **ppSample)
{
    if (!ppSample)
        return E_FAIL;
    CAutoLock lock(&m_csSample);
    if (!m_pSample)
        return S_FALSE;
    m_pSample->AddRef();
    *ppSample = m_pSample;
    return S_OK;
}

void CSampleContainer::ReleaseSample() { SetSample(nullptr); }

HRESULT CSampleContainer::SetMediaType(const CMediaType &mt)
{
    CMediaType converted;
    HRESULT hr = CopyAsVideoInfo2(mt, &converted);
    if (FAILED(hr))
        return hr;
    SIZE frame = {0, 0};
    if (!IsEqualGUID(converted.majortype, GUID_NULL)) {
        const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(&converted);
        if (!pbih || pbih->biWidth < 0 || pbih->biHeight == LONG_MIN)
            return E_FAIL;
        // The eye's rectangles count rows from the first buffer row whatever
        // the row order, so a top-down frame has as many rows as its |height|.
        frame = {pbih->biWidth, std::labs(pbih->biHeight)};
    }
    hr = m_mt.Set(converted);
    if (FAILED(hr))
        return hr;
    m_szFrame = frame;
    return S_OK;
}

HRESULT CSampleContainer::GetMediaType(CMediaType *pmt) const
{
    if (!pmt)
        return E_FAIL;
    return pmt->Set(m_mt);
}

const BITMAPINFOHEADER *CSampleContainer::GetBitmapHeader() const { return GetVideoBitmapHeader(&m_mt); }

void CSampleContainer::SetSourceRect(const RECT &rc)
{
    m_rcSource = rc;
    SIZE sz = GetSourceSize();
    m_rcTarget = {0, 0, sz.cx, sz.cy};
    m_szOutput = sz;
}

SIZE CSampleContainer::GetSourceSize() const
{
    return {m_rcSource.right - m_rcSource.left, m_rcSource.bottom - m_rcSource.top};
}

HRESULT CSampleContainer::SetOutputSize(const SIZE &sz)
{
    m_szOutput = sz;
    m_rcTarget = {0, 0, sz.cx, sz.cy};
    return S_OK;
}
