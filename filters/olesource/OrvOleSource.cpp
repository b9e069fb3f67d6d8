/*
 * The filter object of the OLE source: it creates its single output stream at construction and
 * forwards each IOrvOleSource call to it, so the host may talk to the filter or to the pin alike.
 * The stream does all drawing and delivery; the filter only checks that the stream exists and, for
 * DeliverFrame, that the graph is not stopped.
 */
#include "filters/olesource/OrvOleSource.h"
#include "filters/olesource/OrvOleSourceStream.h"

COrvOleSource::COrvOleSource(LPUNKNOWN pUnk, HRESULT *phr)
    : CSource(TEXT("OrvOleSource"), pUnk, CLSID_OrvOleSource, phr)
{
    // If creation fails m_pStream stays null, and every forwarding method below then answers
    // E_FAIL.
    m_pStream = CreateLiveSourceStream<COrvOleSourceStream>(this, phr);
}

COrvOleSource::~COrvOleSource() = default;

CUnknown *WINAPI COrvOleSource::CreateInstance(LPUNKNOWN pUnk, HRESULT *phr)
{
    return CreateLiveSource<COrvOleSource>(pUnk, phr);
}

STDMETHODIMP COrvOleSource::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IOrvOleSource)
        return GetInterface(static_cast<IOrvOleSource *>(this), ppv);
    if (riid == IID_IAMStreamConfig)
        return GetInterface(static_cast<IAMStreamConfig *>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// IOrvOleSource

STDMETHODIMP COrvOleSource::SetObject(IUnknown *pObject)
{
    return m_pStream ? m_pStream->SetObject(pObject) : E_FAIL;
}

STDMETHODIMP COrvOleSource::GetObject(IUnknown **ppObject)
{
    return m_pStream ? m_pStream->GetObject(ppObject) : E_FAIL;
}

STDMETHODIMP COrvOleSource::SetRect(RECT rc) { return m_pStream ? m_pStream->SetRect(rc) : E_FAIL; }

STDMETHODIMP COrvOleSource::GetRect(RECT *prc) { return m_pStream ? m_pStream->GetRect(prc) : E_FAIL; }

STDMETHODIMP COrvOleSource::SetFramePeriod(LONG periodMs)
{
    return m_pStream ? m_pStream->SetFramePeriod(periodMs) : E_FAIL;
}

STDMETHODIMP COrvOleSource::GetFramePeriod(LONG *pPeriodMs)
{
    return m_pStream ? m_pStream->GetFramePeriod(pPeriodMs) : E_FAIL;
}

STDMETHODIMP COrvOleSource::DeliverFrame()
{
    if (!m_pStream)
        return E_FAIL;
    {
        // The state lock is held only for the state read and released before drawing, so the draw
        // never runs under the filter's state lock. A stopped filter answers E_FAIL here, while
        // the pin's own DeliverFrame answers S_OK in that case.
        CAutoLock lock(pStateLock());
        if (m_State == State_Stopped)
            return E_FAIL;
    }
    return m_pStream->DeliverFrame();
}
