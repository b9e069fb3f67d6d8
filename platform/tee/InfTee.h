// A tee filter: one input, any number of outputs, every sample copied to each
// connected output. Stands in for the system's Infinite Pin Tee where the
// platform lacks it (see README.md).
#pragma once
#include "platform/dshowbase/streams.h"

#include <vector>

class CInfTeeInputPin;
class CInfTeeOutputPin;

// {FFC3DE7F-C616-4877-B5AC-D252D9F2F4DA}
static const GUID CLSID_JovInfTee = {
    0xffc3de7f, 0xc616, 0x4877, {0xb5, 0xac, 0xd2, 0x52, 0xd9, 0xf2, 0xf4, 0xda}};

class CInfTee : public CBaseFilter {
public:
    CInfTee(LPUNKNOWN outer, HRESULT *phr);
    ~CInfTee() override;

    // CBaseFilter
    int GetPinCount() override;
    CBasePin *GetPin(int n) override;

    // For the pins.
    CCritSec *StateLock() { return &m_csFilter; }
    CInfTeeInputPin *Input() { return m_input; }
    // Called when an output connected: keeps one free output at the end.
    HRESULT OnOutputConnected();
    // True when each connected output's peer accepts the type.
    bool OutputsAccept(const CMediaType *mt);
    // Hands a sample to every connected output.
    HRESULT Deliver(IMediaSample *sample, const AM_SAMPLE2_PROPERTIES &props);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // The buffer size the outputs ask their allocators for.
    long SampleSize();

private:
    // The i-th output, or null past the last.
    CInfTeeOutputPin *OutputAt(size_t i);
    // Calls call(pin) for each connected output, holding no lock meanwhile.
    template <class Call> void ForEachConnectedOutput(Call call);

    CCritSec m_csFilter;  // filter state and connections
    CCritSec m_csPins;    // the output list
    CInfTeeInputPin *m_input = nullptr;
    std::vector<CInfTeeOutputPin *> m_outputs;
};

// The system's Infinite Pin Tee when registered, otherwise the project's own.
HRESULT CreateInfTee(IBaseFilter **filter);
