/*
 * Bridges the Windows Media reader's callbacks to CORVASFReaderBaseFilter through a separate
 * reference-counted object that the reader holds, so the filter can cut itself off with Detach
 * while the reader may still call in. Each callback runs Enter, then the filter's matching method,
 * then Leave. Enter and Detach share one lock and a count of calls in progress, so after Detach no
 * new call reaches the filter, and Detach waits, within a bound, for the counted calls to return.
 * Once detached, each callback returns a fixed result without touching the filter.
 */
#include "filters/asfsource/ORVASFReaderCallback.h"
#include "filters/asfsource/ORVASFReaderBaseFilter.h"

// Stores the filter pointer without calling AddRef on it, so this object does not keep the filter
// alive; Detach is what breaks the link.
CORVASFReaderCallback::CORVASFReaderCallback(CORVASFReaderBaseFilter *pFilter) : m_pFilter(pFilter) {}

void CORVASFReaderCallback::Detach()
{
    {
        // Clearing the pointer under the same lock that Enter takes means any call entering after
        // this point gets null and returns its detached result.
        CAutoLock lock(&m_csFilter);
        m_pFilter = nullptr;
    }
    // Calls already inside the filter finish first (the reader is closed by
    // now, so they are few and short); bounded so a stuck reader cannot hang
    // the caller.
    for (int i = 0; i < 5000; ++i) {
        {
            // The lock is held only for the check and dropped before Sleep, so a call inside the
            // filter can reach Leave and lower the count; after 5000 checks one Sleep(1) apart,
            // Detach returns even if calls are still counted.
            CAutoLock lock(&m_csFilter);
            if (m_cCalls == 0)
                return;
        }
        Sleep(1);
    }
}

// Counts the call only while a filter is attached; a null return makes FORWARD skip both the
// filter and Leave, so every Leave matches one counted Enter.
CORVASFReaderBaseFilter *CORVASFReaderCallback::Enter()
{
    CAutoLock lock(&m_csFilter);
    if (m_pFilter)
        ++m_cCalls;
    return m_pFilter;
}

void CORVASFReaderCallback::Leave()
{
    CAutoLock lock(&m_csFilter);
    --m_cCalls;
}

STDMETHODIMP CORVASFReaderCallback::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // IUnknown and IWMStatusCallback both resolve to the IWMReaderCallback base, which derives
    // from IWMStatusCallback, so all three share one interface pointer.
    if (riid == IID_IUnknown || riid == IID_IWMStatusCallback || riid == IID_IWMReaderCallback)
        *ppv = static_cast<IWMReaderCallback *>(this);
    else if (riid == IID_IWMReaderCallbackAdvanced)
        *ppv = static_cast<IWMReaderCallbackAdvanced *>(this);
    else if (riid == IID_IWMCredentialCallback)
        *ppv = static_cast<IWMCredentialCallback *>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CORVASFReaderCallback::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CORVASFReaderCallback::Release()
{
    // Returns the value from the decrement rather than reading m_cRef again, because the object
    // may already be deleted.
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

// Each call goes to the filter while it is attached; afterwards it is
// answered as the filter would answer an unknown stream.
#define FORWARD(call, detached)                                                                              \
    CORVASFReaderBaseFilter *pFilter = Enter();                                                              \
    if (!pFilter)                                                                                            \
        return detached;                                                                                     \
    HRESULT hrCall = pFilter->call;                                                                          \
    Leave();                                                                                                 \
    return hrCall;

STDMETHODIMP CORVASFReaderCallback::OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType,
                                             BYTE *pValue, void *pvContext){
    FORWARD(OnStatus(Status, hr, dwType, pValue, pvContext), S_OK)}

STDMETHODIMP CORVASFReaderCallback::OnSample(DWORD dwOutputNum, QWORD cnsSampleTime, QWORD cnsSampleDuration,
                                             DWORD dwFlags, INSSBuffer *pSample, void *pvContext){
    FORWARD(OnSample(dwOutputNum, cnsSampleTime, cnsSampleDuration, dwFlags, pSample, pvContext), S_OK)}

STDMETHODIMP CORVASFReaderCallback::OnStreamSample(WORD wStreamNum, QWORD cnsSampleTime,
                                                   QWORD cnsSampleDuration, DWORD dwFlags,
                                                   INSSBuffer *pSample, void *pvContext){
    // A detached stream sample is refused with E_FAIL, while detached status, time and selection
    // notifications are acknowledged with S_OK.
    FORWARD(OnStreamSample(wStreamNum, cnsSampleTime, cnsSampleDuration, dwFlags, pSample, pvContext),
            E_FAIL)}

STDMETHODIMP CORVASFReaderCallback::OnTime(QWORD cnsCurrentTime,
                                           void *pvContext){FORWARD(OnTime(cnsCurrentTime, pvContext), S_OK)}

STDMETHODIMP CORVASFReaderCallback::OnStreamSelection(WORD wStreamCount, WORD *pStreamNumbers,
                                                      WMT_STREAM_SELECTION *pSelections, void *pvContext){
    FORWARD(OnStreamSelection(wStreamCount, pStreamNumbers, pSelections, pvContext), S_OK)}

STDMETHODIMP CORVASFReaderCallback::OnOutputPropsChanged(DWORD dwOutputNum, WM_MEDIA_TYPE *pMediaType,
                                                         void *pvContext){
    FORWARD(OnOutputPropsChanged(dwOutputNum, pMediaType, pvContext), S_OK)}

STDMETHODIMP CORVASFReaderCallback::AllocateForStream(WORD wStreamNum, DWORD cbBuffer, INSSBuffer **ppBuffer,
                                                      void *pvContext){
    // Detached, both allocation callbacks return E_NOTIMPL and leave *ppBuffer unwritten.
    FORWARD(AllocateForStream(wStreamNum, cbBuffer, ppBuffer, pvContext), E_NOTIMPL)}

STDMETHODIMP CORVASFReaderCallback::AllocateForOutput(DWORD dwOutputNum, DWORD cbBuffer,
                                                      INSSBuffer **ppBuffer, void *pvContext){
    FORWARD(AllocateForOutput(dwOutputNum, cbBuffer, ppBuffer, pvContext), E_NOTIMPL)}

STDMETHODIMP CORVASFReaderCallback::AcquireCredentials(WCHAR *pwszRealm, WCHAR *pwszSite, WCHAR *pwszUser,
                                                       DWORD cchUser, WCHAR *pwszPassword, DWORD cchPassword,
                                                       HRESULT hrStatus, DWORD *pdwFlags)
{
    // Credentials requested after Detach fail with E_FAIL, and the user and password buffers and
    // flags are left untouched.
    FORWARD(AcquireCredentials(pwszRealm, pwszSite, pwszUser, cchUser, pwszPassword, cchPassword, hrStatus,
                               pdwFlags),
            E_FAIL)
}
