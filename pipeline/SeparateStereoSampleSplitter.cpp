/*
 * Splitter for stereo input that arrives as two streams, one per eye, so each eye's container gets
 * its own sample, frame handle and media type. The single-frame entry points do nothing or only
 * record the frame size. SetInputTypes first tries both types on a throwaway container, so a type
 * an eye would refuse fails the call before either eye changes. It then sets each eye's type and
 * source rectangle and derives the views present from which types carry a major type. The
 * interlaced variant turns each typed input into a row-pair type first.
 */
#include "pipeline/SeparateStereoSampleSplitter.h"
#include "pipeline/StereoSampleSplitters.h"

namespace {

bool HasMajorType(const CMediaType &mt) { return !IsEqualGUID(mt.majortype, GUID_NULL); }

// Whether an eye would take the type, so that a refused pair changes nothing.
HRESULT CheckEyeType(const CMediaType &mt)
{
    CSampleContainer probe;
    return probe.SetMediaType(mt);
}

}  // namespace

CSeparateStereoSampleSplitter::CSeparateStereoSampleSplitter() { m_container.SetSingleInput(false); }

// Accepts any single type without storing it; the types arrive through SetInputTypes.
HRESULT CSeparateStereoSampleSplitter::SetInputType(const CMediaType &) { return S_OK; }

bool CSeparateStereoSampleSplitter::SetRawFrame(const SIZE &sz, HDC)
{
    SetFrameSize(sz);
    return true;
}

bool CSeparateStereoSampleSplitter::SetSample(IMediaSample *) { return true; }

void CSeparateStereoSampleSplitter::Layout()
{
    // Always reports the left view only and no base rotation; SetInputTypes sets the views afresh
    // from the types.
    m_container.SetViewsPresent(StereoViews_LeftOnly);
    m_container.SetBaseRotation(0.0);
}

void CSeparateStereoSampleSplitter::SetSamples(IMediaSample *pLeft, IMediaSample *pRight)
{
    m_container.GetRight()->SetSample(pRight);
    m_container.GetLeft()->SetSample(pLeft);
}

void CSeparateStereoSampleSplitter::SetRawFrames(HDC hdcFirst, HDC hdcSecond)
{
    // The first handle goes to the right eye and the second to the left.
    m_container.GetRight()->SetDirectBuffer(hdcFirst);
    m_container.GetLeft()->SetDirectBuffer(hdcSecond);
}

void CSeparateStereoSampleSplitter::SetViewsFromTypes(const CMediaType &left, const CMediaType &right)
{
    // Both typed gives both views; only the right typed gives the right view; otherwise, including
    // when neither is typed, the left view.
    if (HasMajorType(left) && HasMajorType(right))
        m_container.SetViewsPresent(StereoViews_Both);
    else if (HasMajorType(right))
        m_container.SetViewsPresent(StereoViews_RightOnly);
    else
        m_container.SetViewsPresent(StereoViews_LeftOnly);
}

HRESULT CSeparateStereoSampleSplitter::SetInputTypes(const CMediaType &left, const CMediaType &right)
{
    HRESULT hr = CheckEyeType(left);
    if (SUCCEEDED(hr))
        hr = CheckEyeType(right);
    if (FAILED(hr))
        return hr;
    CSampleContainer *eyes[] = {m_container.GetLeft(), m_container.GetRight()};
    const CMediaType *types[] = {&left, &right};
    for (int i = 0; i < 2; ++i) {
        hr = eyes[i]->SetMediaType(*types[i]);
        if (FAILED(hr))
            return hr;
        SIZE frame = eyes[i]->GetFrameSize();
        // The whole frame is the source. SetSourceRect also resets the target rectangle and output
        // size to that size.
        eyes[i]->SetSourceRect({0, 0, frame.cx, frame.cy});
    }
    SetViewsFromTypes(left, right);
    return S_OK;
}

HRESULT CSeparateInterlacedStereoSampleSplitter::SetInputTypes(const CMediaType &left,
                                                               const CMediaType &right)
{
    CMediaType pairs[2];
    const CMediaType *types[] = {&left, &right};
    for (int i = 0; i < 2; ++i) {
        // An untyped input is skipped, and its entry in pairs keeps its default value.
        if (!HasMajorType(*types[i]))
            continue;
        HRESULT hr = MakeRowPairType(*types[i], &pairs[i]);
        if (SUCCEEDED(hr))
            hr = CheckEyeType(pairs[i]);
        if (FAILED(hr))
            return hr;
    }
    CSampleContainer *eyes[] = {m_container.GetLeft(), m_container.GetRight()};
    for (int i = 0; i < 2; ++i) {
        // An eye without a type keeps the one it had.
        if (HasMajorType(*types[i])) {
            HRESULT hr = eyes[i]->SetMediaType(pairs[i]);
            if (FAILED(hr))
                return hr;
        }
        // Each input's first field (the first row of every pair) stretched to
        // the full height.
        SIZE frame = eyes[i]->GetFrameSize();
        // Example: a row-pair frame of 1280 x 240 gives source 0,0,640,240 and output 640 x 480.
        // An eye that kept its old type is recomputed from its old frame size.
        eyes[i]->SetSourceRect({0, 0, frame.cx / 2, frame.cy});
        // Must follow SetSourceRect, which resets the output size and target rectangle to the
        // source size.
        eyes[i]->SetOutputSize({frame.cx / 2, 2 * frame.cy});
    }
    SetViewsFromTypes(left, right);
    return S_OK;
}
