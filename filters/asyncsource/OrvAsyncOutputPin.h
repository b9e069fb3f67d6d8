// The asynchronous file source's output pin: offers the byte stream to a
// pull-mode parser through IAsyncReader.
#pragma once
#include "platform/dshowbase/streams.h"
#include "filters/asyncsource/OrvAsyncIo.h"

class COrvAsyncReader;

class COrvAsyncOutputPin : public IAsyncReader, public CBasePin {
public:
    COrvAsyncOutputPin(HRESULT *phr, COrvAsyncReader *pReader, COrvAsyncIo *pIo, CCritSec *pLock);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // CBasePin
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
    HRESULT CheckMediaType(const CMediaType *pType) override;
    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT BreakConnect() override;

    // IAsyncReader (BeginFlush and EndFlush also answer for IPin: an output pin
    // has nobody upstream who would flush it)
    STDMETHODIMP RequestAllocator(IMemAllocator *pPreferred, ALLOCATOR_PROPERTIES *pProps,
                                  IMemAllocator **ppActual) override;
    STDMETHODIMP Request(IMediaSample *pSample, DWORD_PTR dwUser) override;
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample **ppSample, DWORD_PTR *pdwUser) override;
    STDMETHODIMP SyncReadAligned(IMediaSample *pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE *pBuffer) override;
    STDMETHODIMP Length(LONGLONG *pTotal, LONGLONG *pAvailable) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    // Byte range of a sample (its times are byte positions x 10^7), cut at the
    // end of the stream; refuses what is negative or does not fit the buffer.
    HRESULT ConvertSample(IMediaSample *pSample, LONGLONG *pllPos, LONG *plLength, BYTE **ppBuffer);

    COrvAsyncReader *m_pReader;
    COrvAsyncIo *m_pIo;
    bool m_bQueriedForAsyncReader = false;
};
