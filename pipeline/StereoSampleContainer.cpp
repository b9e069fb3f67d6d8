/*
 * Releases the pair's two eye samples when the container is destroyed or asked to, and drops the
 * sample of whichever eye a single-view setting leaves out.
 */
#include "pipeline/StereoSampleContainer.h"

CStereoSampleContainer::~CStereoSampleContainer() { ReleaseSamples(); }

void CStereoSampleContainer::ReleaseSamples()
{
    m_left.ReleaseSample();
    m_right.ReleaseSample();
}

void CStereoSampleContainer::SetViewsPresent(int views)
{
    m_nViewsPresent = views;
    if (views == StereoViews_LeftOnly)
        m_right.ReleaseSample();
    else if (views == StereoViews_RightOnly)
        m_left.ReleaseSample();
}
