// One stereo frame as a splitter hands it to a renderer: the left and right
// eye, which of them are present, and a rotation the input layout implies.
#pragma once
#include "pipeline/SampleContainer.h"

// Which eyes a pair carries.
enum StereoViewsPresent : int {
    StereoViews_LeftOnly = 0,
    StereoViews_RightOnly = 1,
    StereoViews_Both = 2,
};

class CStereoSampleContainer {
public:
    CStereoSampleContainer() = default;
    virtual ~CStereoSampleContainer();
    CStereoSampleContainer(const CStereoSampleContainer &) = delete;
    CStereoSampleContainer &operator=(const CStereoSampleContainer &) = delete;

    CSampleContainer *GetLeft() { return &m_left; }
    CSampleContainer *GetRight() { return &m_right; }
    // Eye 0 is the left one, any other value the right one.
    CSampleContainer *GetView(int eye) { return eye == 0 ? &m_left : &m_right; }

    void ReleaseSamples();
    // 0 drops the right eye's sample, 1 the left eye's; 2 and other values
    // only store.
    void SetViewsPresent(int views);
    int GetViewsPresent() const { return m_nViewsPresent; }

    void SetSingleInput(bool single) { m_bSingleInput = single; }
    bool IsSingleInput() const { return m_bSingleInput; }
    // Degrees; renderers add the theta correction to it.
    void SetBaseRotation(double degrees) { m_dBaseRotation = degrees; }
    double GetBaseRotation() const { return m_dBaseRotation; }

    CCritSec *GetLock() { return &m_csPair; }

private:
    CCritSec m_csPair;  // for the pair's users; the operations here do not take it
    bool m_bSingleInput = false;
    int m_nViewsPresent = StereoViews_LeftOnly;
    double m_dBaseRotation = 0.0;
    CSampleContainer m_left;
    CSampleContainer m_right;
};
