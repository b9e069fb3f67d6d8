// Frame-sequential input: whole frames alternate between the eyes. A frame
// with a media time goes by the parity of its start (even left, odd right);
// frames without one alternate left, right, ... starting with left.
#pragma once
#include "pipeline/BaseStereoSampleSplitter.h"

class CFrameSequentialStereoSampleSplitter : public CBaseStereoSampleSplitter {
public:
    // True after a right frame: the pair is complete.
    bool SetRawFrame(const SIZE &sz, HDC hdcFrame) override;
    bool SetSample(IMediaSample *pSample) override;
    void Layout() override;

    LONGLONG GetLastLeftFrame() const { return m_llLastLeft; }
    LONGLONG GetLastRightFrame() const { return m_llLastRight; }

private:
    // Gives the frame to the eye the counter's parity names; true for right.
    bool FeedByParity(IMediaSample *pSample, HDC hdcFrame, bool useSample);

    LONGLONG m_llFrameCounter = 0;
    LONGLONG m_llLastLeft = 0;
    LONGLONG m_llLastRight = 0;
};
