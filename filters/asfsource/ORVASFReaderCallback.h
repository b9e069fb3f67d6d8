// The callback object handed to the Windows Media reader on behalf of the
// "ASF Source" filter. The reader keeps a reference to its callback until it
// is closed; were that the filter itself, a filter released outside a graph
// would keep itself and the reader alive. This object holds the filter
// without a reference and is cut loose before the filter goes.
#pragma once
#include <windows.h>
#include "platform/dshowbase/wxutil.h"
#include "platform/wmvcore/WmvCore.h"

class CORVASFReaderBaseFilter;

// The reader's callbacks, declared alike by the filter that handles them and
// by the callback object that forwards them to it: IWMStatusCallback,
// IWMReaderCallback, IWMReaderCallbackAdvanced and IWMCredentialCallback.
#define DECLARE_ORV_WM_READER_CALLBACKS                                                                      \
    STDMETHODIMP OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType, BYTE *pValue,             \
                          void *pvContext) override;                                                         \
    STDMETHODIMP OnSample(DWORD dwOutputNum, QWORD cnsSampleTime, QWORD cnsSampleDuration, DWORD dwFlags,    \
                          INSSBuffer *pSample, void *pvContext) override;                                    \
    STDMETHODIMP OnStreamSample(WORD wStreamNum, QWORD cnsSampleTime, QWORD cnsSampleDuration,               \
                                DWORD dwFlags, INSSBuffer *pSample, void *pvContext) override;               \
    STDMETHODIMP OnTime(QWORD cnsCurrentTime, void *pvContext) override;                                     \
    STDMETHODIMP OnStreamSelection(WORD wStreamCount, WORD *pStreamNumbers,                                  \
                                   WMT_STREAM_SELECTION *pSelections, void *pvContext) override;             \
    STDMETHODIMP OnOutputPropsChanged(DWORD dwOutputNum, WM_MEDIA_TYPE *pMediaType, void *pvContext)         \
        override;                                                                                            \
    STDMETHODIMP AllocateForStream(WORD wStreamNum, DWORD cbBuffer, INSSBuffer **ppBuffer, void *pvContext)  \
        override;                                                                                            \
    STDMETHODIMP AllocateForOutput(DWORD dwOutputNum, DWORD cbBuffer, INSSBuffer **ppBuffer,                 \
                                   void *pvContext) override;                                                \
    STDMETHODIMP AcquireCredentials(WCHAR *pwszRealm, WCHAR *pwszSite, WCHAR *pwszUser, DWORD cchUser,       \
                                    WCHAR *pwszPassword, DWORD cchPassword, HRESULT hrStatus,                \
                                    DWORD *pdwFlags) override;

class CORVASFReaderCallback : public IWMReaderCallback,
                              public IWMReaderCallbackAdvanced,
                              public IWMCredentialCallback {
public:
    explicit CORVASFReaderCallback(CORVASFReaderBaseFilter *pFilter);

    // Stops forwarding; waits for calls already forwarded to come back.
    void Detach();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IWMStatusCallback, IWMReaderCallback, IWMReaderCallbackAdvanced,
    // IWMCredentialCallback: forwarded to the filter
    DECLARE_ORV_WM_READER_CALLBACKS

private:
    virtual ~CORVASFReaderCallback() = default;
    // The filter for one forwarded call (null once detached); Leave ends it.
    CORVASFReaderBaseFilter *Enter();
    void Leave();

    volatile LONG m_cRef = 1;
    CCritSec m_csFilter;  // guards the two below
    CORVASFReaderBaseFilter *m_pFilter;
    LONG m_cCalls = 0;
};
