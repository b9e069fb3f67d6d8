// Root of the splitters: turns one input frame that carries both eyes into a
// filled stereo container by giving each eye the input sample (or frame
// handle), the media type and the eye's rectangle inside the frame. Copies no
// pixels. Created through the splitter factory; the caller deletes it.
#pragma once
#include "pipeline/StereoSampleContainer.h"

// Where an edge of an eye's rectangle lies along one axis of the frame.
enum class SplitEdge : unsigned char { Zero, Half, Full };

struct SplitEyeEdges {
    SplitEdge left, top, right, bottom;
};

// One row of the layout table.
struct SplitGeometry {
    SplitEyeEdges leftEye, rightEye;
    int viewsPresent;
    double baseRotation;
    bool outputsFromRightSource;  // both eyes take the right source's size
};

class CBaseStereoSampleSplitter {
public:
    CBaseStereoSampleSplitter();
    virtual ~CBaseStereoSampleSplitter();
    CBaseStereoSampleSplitter(const CBaseStereoSampleSplitter &) = delete;
    CBaseStereoSampleSplitter &operator=(const CBaseStereoSampleSplitter &) = delete;

    // Takes the frame size from the type's bitmap header and lays out. A type
    // without a major type changes nothing (S_FALSE); E_FAIL, with nothing
    // changed, for a video format block shorter than its header.
    virtual HRESULT SetInputType(const CMediaType &mt);
    // For frames that come without a media type. A negative height is a
    // top-down frame of that many rows; a negative width counts as 0.
    virtual void SetFrameSize(const SIZE &sz);
    // Lays out for the size and hands the frame to the eyes; true when the
    // pair is complete.
    virtual bool SetRawFrame(const SIZE &sz, HDC hdcFrame);
    // True when the pair is complete and can be drawn.
    virtual bool SetSample(IMediaSample *pSample);
    virtual void ReleaseSamples();
    // Sets each present eye's source rectangle, output size and target, then
    // the views present and the base rotation.
    virtual void Layout() = 0;
    virtual CStereoSampleContainer *GetContainer();

    SIZE GetFrameSize() const { return m_szFrame; }
    CCritSec *GetLock() { return &m_csSplitter; }

protected:
    void ApplyGeometry(const SplitGeometry &g);
    // Half-size views: both outputs become the right source doubled along
    // the axis the views were halved on.
    void StretchOutputsFromRight(bool horizontal);
    // The frame size of a type's bitmap header, the row count made positive.
    static HRESULT FrameSizeOf(const CMediaType &mt, SIZE *psz);
    void StoreFrameSize(const SIZE &sz);

    CCritSec m_csSplitter;  // for the splitter's users; its operations do not take it
    SIZE m_szFrame = {0, 0};
    CStereoSampleContainer m_container;
};
