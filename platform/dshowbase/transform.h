// A filter with one input and one output that turns each input sample into
// one output sample.
#pragma once
#include "platform/dshowbase/amfilter.h"

class CTransformFilter;
class CPosPassThru;

class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(LPCTSTR pObjectName, CTransformFilter *pTransformFilter, HRESULT *phr, LPCWSTR pName);

    STDMETHODIMP QueryId(LPWSTR *Id) override;
    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType *mtIn) override;
    HRESULT SetMediaType(const CMediaType *mt) override;

    // IPin and IMemInputPin: handed to the filter.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    STDMETHODIMP Receive(IMediaSample *pSample) override;

    HRESULT CheckStreaming() override;
    CMediaType &CurrentMediaType() { return m_mt; }

protected:
    CTransformFilter *m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
public:
    CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter *pTransformFilter, HRESULT *phr, LPCWSTR pName);
    ~CTransformOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP QueryId(LPWSTR *Id) override;

    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProp) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT CheckMediaType(const CMediaType *mtOut) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;

    // IQualityControl: the filter gets the first say, then it goes upstream.
    STDMETHODIMP Notify(IBaseFilter *pSender, Quality q) override;

    CMediaType &CurrentMediaType() { return m_mt; }

protected:
    CTransformFilter *m_pTransformFilter;
    // Seeking requests reaching this pin pass on to the input's peer.
    CPosPassThru *m_pPosition = nullptr;
};

class CTransformFilter : public CBaseFilter {
public:
    CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CTransformFilter() override;

    int GetPinCount() override;
    CBasePin *GetPin(int n) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // What a transform must provide.
    virtual HRESULT Transform(IMediaSample *pIn, IMediaSample *pOut) = 0;
    virtual HRESULT CheckInputType(const CMediaType *mtIn) = 0;
    virtual HRESULT CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator *pAllocator, ALLOCATOR_PROPERTIES *pprop) = 0;
    virtual HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) = 0;

    // Optional hooks.
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    virtual HRESULT AlterQuality(Quality) { return S_FALSE; }
    virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType *) { return S_OK; }
    virtual HRESULT CheckConnect(PIN_DIRECTION, IPin *) { return S_OK; }
    virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin *) { return S_OK; }
    virtual HRESULT Receive(IMediaSample *pSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    CCritSec *pStateLock() { return &m_csFilter; }

protected:
    // Gets an output buffer carrying the input sample's times and flags, and
    // any media type the downstream allocator attached to it.
    virtual HRESULT InitializeOutputSample(IMediaSample *pSample, IMediaSample **ppOutSample);
    // What Receive answers when Transform fails (the output sample is
    // dropped): by default the failure, which stops the upstream stream.
    virtual HRESULT TransformFailed(HRESULT hr) { return hr; }

    BOOL m_bEOSDelivered = FALSE;
    BOOL m_bSampleSkipped = FALSE;
    BOOL m_bQualityChanged = FALSE;
    // Guards the filter state; m_csReceive is held while a sample passes.
    CCritSec m_csFilter;
    CCritSec m_csReceive;

    friend class CTransformInputPin;
    friend class CTransformOutputPin;
    CTransformInputPin *m_pInput = nullptr;
    CTransformOutputPin *m_pOutput = nullptr;
};
