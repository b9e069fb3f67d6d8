// One media sample held by reference and handed between threads: the
// renderer's current sample, a live source's pending sample.
#pragma once
#include "platform/dshowbase/streams.h"

class CHeldSample {
public:
    CHeldSample() = default;
    CHeldSample(const CHeldSample &) = delete;
    CHeldSample &operator=(const CHeldSample &) = delete;
    ~CHeldSample() { Replace(nullptr); }

    // Holds pSample (or nothing). The new reference is taken before the old
    // one goes (the caller may hand back the sample already held), and the old
    // one is released outside the lock: its last release returns the buffer
    // to its allocator, which may wake a waiting thread or call back here.
    void Replace(IMediaSample *pSample)
    {
        if (pSample)
            pSample->AddRef();
        IMediaSample *old = nullptr;
        {
            CAutoLock lock(&m_csSample);
            old = m_pSample;
            m_pSample = pSample;
        }
        if (old)
            old->Release();
    }
    // The held sample with a new reference, or null.
    IMediaSample *Get()
    {
        CAutoLock lock(&m_csSample);
        if (m_pSample)
            m_pSample->AddRef();
        return m_pSample;
    }
    // The held sample with the holder's reference, leaving none; or null.
    IMediaSample *Take()
    {
        CAutoLock lock(&m_csSample);
        IMediaSample *sample = m_pSample;
        m_pSample = nullptr;
        return sample;
    }
    bool IsEmpty()
    {
        CAutoLock lock(&m_csSample);
        return m_pSample == nullptr;
    }

private:
    CCritSec m_csSample;  // guards m_pSample
    IMediaSample *m_pSample = nullptr;
};
