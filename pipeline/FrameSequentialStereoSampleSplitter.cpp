/*
 * Handles frame-sequential input, where both eyes cover the whole frame and each incoming frame
 * fills one eye chosen by parity. SetSample and SetRawFrame both route through FeedByParity. The
 * counter takes a sample's media start when it has one and otherwise advances by one per frame.
 */
#include "pipeline/FrameSequentialStereoSampleSplitter.h"

namespace {
constexpr SplitEdge Z = SplitEdge::Zero, F = SplitEdge::Full;
// Both eyes get {0, 0, w, h}, and no output size is copied.
constexpr SplitGeometry kFrameSequential = {{Z, Z, F, F}, {Z, Z, F, F}, StereoViews_Both, 0.0, false};
}  // namespace

void CFrameSequentialStereoSampleSplitter::Layout() { ApplyGeometry(kFrameSequential); }

bool CFrameSequentialStereoSampleSplitter::FeedByParity(IMediaSample *pSample, HDC hdcFrame, bool useSample)
{
    // The low bit, so that negative media times keep their parity too.
    const bool right = (m_llFrameCounter & 1) != 0;
    CSampleContainer *eye = right ? m_container.GetRight() : m_container.GetLeft();
    if (useSample)
        eye->SetSample(pSample);
    else
        eye->SetDirectBuffer(hdcFrame);
    (right ? m_llLastRight : m_llLastLeft) = m_llFrameCounter;
    return right;
}

bool CFrameSequentialStereoSampleSplitter::SetSample(IMediaSample *pSample)
{
    LONGLONG start = 0, end = 0;
    // Only an exact S_OK counts as timed, and a null sample is treated as untimed.
    const bool timed = pSample && pSample->GetMediaTime(&start, &end) == S_OK;
    if (timed)
        m_llFrameCounter = start;
    bool complete = FeedByParity(pSample, nullptr, true);
    // Timed samples leave the counter at their start, and the next timed sample sets it again.
    if (!timed)
        ++m_llFrameCounter;
    return complete;
}

bool CFrameSequentialStereoSampleSplitter::SetRawFrame(const SIZE &sz, HDC hdcFrame)
{
    SetFrameSize(sz);
    bool complete = FeedByParity(nullptr, hdcFrame, false);
    // Raw frames always advance, so they strictly alternate.
    ++m_llFrameCounter;
    return complete;
}
