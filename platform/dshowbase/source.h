// A source filter whose output pins push samples from worker threads.
#pragma once
#include "platform/dshowbase/amfilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT *phr);
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin *GetPin(int n) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;

    // Called by CSourceStream's constructor and destructor.
    HRESULT AddPin(CSourceStream *pStream);
    HRESULT RemovePin(CSourceStream *pStream);
    int FindPinNumber(IPin *iPin);
    CCritSec *pStateLock() { return &m_cStateLock; }

protected:
    int m_iPins = 0;
    CSourceStream **m_paStreams = nullptr;
    CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(LPCTSTR pObjectName, HRESULT *phr, CSource *pms, LPCWSTR pName);
    ~CSourceStream() override;

    // Fills one sample; S_FALSE ends the stream, an error aborts it.
    virtual HRESULT FillBuffer(IMediaSample *pSample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    HRESULT Active() override;
    HRESULT Inactive() override;

    // A single-type source only needs the one-argument GetMediaType.
    HRESULT CheckMediaType(const CMediaType *pMediaType) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
    virtual HRESULT GetMediaType(CMediaType *pMediaType);

    STDMETHODIMP QueryId(LPWSTR *Id) override;

    enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    using CBaseOutputPin::Run;

protected:
    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

    DWORD ThreadProc() override;
    // Delivers samples until a request arrives or the stream ends.
    virtual HRESULT DoBufferProcessingLoop();

    CSource *m_pFilter;
};
