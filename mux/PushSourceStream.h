// An output pin that pushes samples from a worker thread of its own, for a
// filter that is not a source filter (the camera multiplexer). The filter's
// state changes hand commands to the worker; the derived pin supplies the
// media types, the frame filling and, when it needs its own pacing, the
// processing loop.
#pragma once
#include "platform/dshowbase/streams.h"

class CPushSourceStream : public CAMThread, public CBaseOutputPin {
public:
    // Requests the worker understands, in this order.
    enum Command : DWORD {
        CMD_INIT = 0,
        CMD_PAUSE = 1,
        CMD_RUN = 2,
        CMD_STOP = 3,
        CMD_EXIT = 4,
    };

    // pLock is the pin's lock: Active and Inactive hold it while they wait
    // for the worker, so the worker never takes it.
    CPushSourceStream(HRESULT *phr, CBaseFilter *pFilter, CCritSec *pLock, LPCWSTR pName);
    ~CPushSourceStream() override;

    // Fills one sample; S_FALSE ends the stream, an error aborts it.
    virtual HRESULT FillBuffer(IMediaSample *pSample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    // CBasePin
    HRESULT Active() override;
    HRESULT Inactive() override;

    bool IsWorkerRunning() const { return m_bWorkerRunning != 0; }

protected:
    DWORD ThreadProc() override;
    // Runs until a request arrives that it does not answer itself (stop or
    // exit), which it leaves pending for ThreadProc.
    virtual HRESULT DoBufferProcessingLoop();

    HRESULT Send(Command cmd) { return static_cast<HRESULT>(CallWorker(cmd)); }

    CBaseFilter *m_pOwner;
    volatile LONG m_bWorkerRunning = 0;
};
