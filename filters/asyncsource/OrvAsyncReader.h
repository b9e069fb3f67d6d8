// Filter base of the asynchronous file source: one output pin over an I/O
// engine that reads the stream handed to the constructor.
#pragma once
#include "platform/dshowbase/streams.h"
#include "filters/asyncsource/OrvAsyncIo.h"
#include "filters/asyncsource/OrvAsyncOutputPin.h"

class COrvAsyncReader : public CBaseFilter {
public:
    // pStream must outlive the filter.
    COrvAsyncReader(LPCTSTR pName, LPUNKNOWN pUnk, COrvAsyncStream *pStream, HRESULT *phr);
    ~COrvAsyncReader() override;

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override;

    // The media type handed out on the pin.
    const CMediaType *LoadType() const { return &m_mt; }

protected:
    CCritSec m_csFilter;
    COrvAsyncStream *m_pStream;
    COrvAsyncIo m_Io;
    COrvAsyncOutputPin m_OutputPin;
    CMediaType m_mt;
};
