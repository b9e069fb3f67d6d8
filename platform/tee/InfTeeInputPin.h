// The tee's input pin: takes the upstream samples and hands them to the tee.
#pragma once
#include "platform/dshowbase/streams.h"

class CInfTee;

class CInfTeeInputPin : public CBaseInputPin {
public:
    CInfTeeInputPin(CInfTee *tee, HRESULT *phr);

    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT BreakConnect() override;
    STDMETHODIMP Receive(IMediaSample *sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // The buffer size of the upstream allocator, 0 before one is known.
    long UpstreamBufferSize();

private:
    CInfTee *m_tee;
    CCritSec m_csReceive;  // one sample, end of stream or flush at a time
};
