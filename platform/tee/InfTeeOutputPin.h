// One output pin of the tee: its own allocator, a copy of every sample.
#pragma once
#include "platform/dshowbase/streams.h"

class CInfTee;

class CInfTeeOutputPin : public CBaseOutputPin {
public:
    CInfTeeOutputPin(CInfTee *tee, HRESULT *phr, LPCWSTR name);

    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT GetMediaType(int position, CMediaType *mt) override;
    HRESULT CheckConnect(IPin *pin) override;
    HRESULT CompleteConnect(IPin *receivePin) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT Active() override;

    // Copies the sample into a buffer of this pin's allocator and delivers it.
    // S_OK also when the branch is not connected or has failed before.
    HRESULT DeliverCopy(IMediaSample *sample, const AM_SAMPLE2_PROPERTIES &props);
    // False once the branch refused a sample (until the next run).
    bool Healthy() const { return !m_failed; }

private:
    CInfTee *m_tee;
    bool m_failed = false;
};
