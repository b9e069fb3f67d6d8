// Two inputs, one per eye (for example two camera heads). The eyes are fed
// with SetSamples / SetRawFrames; the single-input entry points do nothing.
#pragma once
#include "pipeline/BaseStereoSampleSplitter.h"

class CSeparateStereoSampleSplitter : public CBaseStereoSampleSplitter {
public:
    CSeparateStereoSampleSplitter();

    HRESULT SetInputType(const CMediaType &mt) override;
    bool SetRawFrame(const SIZE &sz, HDC hdcFrame) override;
    bool SetSample(IMediaSample *pSample) override;
    void Layout() override;

    virtual void SetSamples(IMediaSample *pLeft, IMediaSample *pRight);
    // The first handle goes to the right eye, the second to the left one.
    virtual void SetRawFrames(HDC hdcFirst, HDC hdcSecond);
    // Each eye takes its own type and shows its whole frame. A type without a
    // major type leaves that eye out. E_FAIL, with nothing changed, when
    // either video format block is shorter than its header.
    virtual HRESULT SetInputTypes(const CMediaType &left, const CMediaType &right);

protected:
    // Views present from which types are set, dropping the missing eye.
    void SetViewsFromTypes(const CMediaType &left, const CMediaType &right);
};

// Two field-interlaced inputs: each eye shows the first field of its input
// stretched to the full height.
class CSeparateInterlacedStereoSampleSplitter : public CSeparateStereoSampleSplitter {
public:
    HRESULT SetInputTypes(const CMediaType &left, const CMediaType &right) override;
};
