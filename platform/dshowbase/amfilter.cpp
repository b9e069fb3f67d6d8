/*
 * Implements the base filter, its pins, the pin and media-type enumerators, and the input and
 * output pins that pass samples through allocators. The filter's Stop, Pause and Run walk its
 * connected pins and call Inactive, Active and Run on each; the output pin turns those calls into
 * Decommit and Commit on its allocator. A connection starts at Connect, which hands off to
 * AgreeMediaType, then TryMediaTypes, then AttemptConnection, then the peer's ReceiveConnection,
 * and ends with CompleteConnect, where an output pin picks its allocator through DecideAllocator.
 * Most state changes take the lock pointer passed in by the owner, and pins count their references
 * on the filter. Enumerators record a pin count or version when they are made, and report
 * out-of-sync until Reset.
 */
#include "platform/dshowbase/amfilter.h"
#include <cwchar>
#include <new>

// Returns a new[] copy including the terminator, which the caller frees with delete[]. For
// example, "ab" gives n = 3 characters. A null input, or a failed allocation, gives null.
WCHAR *DShowDupString(LPCWSTR s)
{
    if (!s)
        return nullptr;
    size_t n = wcslen(s) + 1;
    WCHAR *p = new (std::nothrow) WCHAR[n];
    if (p)
        memcpy(p, s, n * sizeof(WCHAR));
    return p;
}

// CBaseFilter

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec *pLock, REFCLSID clsid, HRESULT *phr)
    : CUnknown(pName, pUnk, phr), m_clsid(clsid), m_pLock(pLock)
{
}

// Frees the name copied in JoinFilterGraph and drops the clock reference taken in SetSyncSource.
CBaseFilter::~CBaseFilter()
{
    delete[] m_pName;
    if (m_pClock)
        m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter *>(this), ppv);
    if (riid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Both pass the filter's GetSetupData to AMovieSetupRegisterFilter2; TRUE registers and FALSE
// unregisters.
STDMETHODIMP CBaseFilter::Register() { return AMovieSetupRegisterFilter2(GetSetupData(), nullptr, TRUE); }

STDMETHODIMP CBaseFilter::Unregister() { return AMovieSetupRegisterFilter2(GetSetupData(), nullptr, FALSE); }

STDMETHODIMP CBaseFilter::GetClassID(CLSID *pClsID)
{
    if (!pClsID)
        return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

// Deactivates connected pins only when leaving a non-stopped state. It keeps going after a pin
// fails and returns the first failure, and the filter is marked stopped even when a pin failed.
STDMETHODIMP CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT hrFirst = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin *pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(hrFirst))
                    hrFirst = hr;
            }
        }
    }
    m_State = State_Stopped;
    return hrFirst;
}

// Only the move out of Stopped activates pins; Running to Paused just changes the state. A pin
// failure returns at once and leaves m_State unchanged.
STDMETHODIMP CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin *pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

// m_tStart is recorded first, so a failed Run still changes it. From Stopped it goes through Pause
// so that pins are activated before they run; a filter that is already running only records the
// new start time.
STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_State != State_Running) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin *pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// The timeout is ignored, because every state change here finishes before its call returns.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE *State)
{
    if (!State)
        return E_POINTER;
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock *pClock)
{
    CAutoLock lock(m_pLock);
    // AddRef comes before Release so that setting the clock that is already held cannot drop its
    // count to zero in between.
    if (pClock)
        pClock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

// The caller receives its own reference; with no clock it gets null and S_OK.
STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock **pClock)
{
    if (!pClock)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock)
        m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// Names are compared exactly with wcscmp, so matching is case-sensitive. *ppPin is cleared first,
// so it stays null on a null Id or when no pin matches.
STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    if (!Id)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
        CBasePin *pin = GetPin(i);
        if (pin && pin->Name() && wcscmp(pin->Name(), Id) == 0) {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO *pInfo)
{
    if (!pInfo)
        return E_POINTER;
    pInfo->achName[0] = L'\0';
    if (m_pName) {
        // wcsncpy leaves no terminator when the name is longer than the limit, hence the explicit
        // one on the next line. The graph pointer handed out carries a reference the caller must
        // release.
        wcsncpy(pInfo->achName, m_pName, MAX_FILTER_NAME - 1);
        pInfo->achName[MAX_FILTER_NAME - 1] = L'\0';
    }
    pInfo->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

// The graph is held without a reference. Joining with a null graph clears the event sink, so
// NotifyEvent then returns E_NOTIMPL. The previous name is always freed, and a null pName leaves
// the filter without one.
STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph) {
        // Held without a reference, like the graph pointer itself.
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&m_pSink))))
            m_pSink->Release();
        else
            m_pSink = nullptr;
    }
    delete[] m_pName;
    m_pName = pName ? DShowDupString(pName) : nullptr;
    return S_OK;
}

// Clears the output, when given, before reporting that no vendor string exists.
STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR *pVendorInfo)
{
    if (pVendorInfo)
        *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

// Stream time is clock time minus the Run start. For example, a clock reading of 50,000,000 with a
// start of 20,000,000 gives 30,000,000, which is three seconds in 100 ns units.
HRESULT CBaseFilter::StreamTime(CRefTime &rtStream)
{
    if (!m_pClock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    rtStream = now - m_tStart.m_time;
    return S_OK;
}

// IsActive reads the state under the filter lock, while IsStopped reads it without taking the
// lock.
BOOL CBaseFilter::IsActive()
{
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
}

BOOL CBaseFilter::IsStopped() { return m_State == State_Stopped; }

HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    // The sink is read once into a local. It is null when the filter is outside a graph or the
    // graph has no IMediaEventSink.
    IMediaEventSink *sink = m_pSink;
    if (!sink)
        return E_NOTIMPL;
    // Completion and aborts name the filter that raised them.
    if (EventCode == EC_COMPLETE || EventCode == EC_ERRORABORT || EventCode == EC_STREAM_ERROR_STOPPED ||
        EventCode == EC_USERABORT) {
        // Only a zero second parameter is replaced with this filter's IBaseFilter pointer; a
        // caller-supplied value is kept.
        if (EventParam2 == 0)
            EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this));
    }
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

// IFilterGraph2::ReconnectEx carries the requested type; the plain Reconnect fallback drops pmt.
HRESULT CBaseFilter::ReconnectPin(IPin *pPin, const AM_MEDIA_TYPE *pmt)
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    IFilterGraph2 *g2 = nullptr;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void **>(&g2)))) {
        HRESULT hr = g2->ReconnectEx(pPin, pmt);
        g2->Release();
        return hr;
    }
    return m_pGraph->Reconnect(pPin);
}

// CBasePin

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr, phr), m_pName(DShowDupString(pName)), m_dir(dir), m_pLock(pLock),
      m_pFilter(pFilter)
{
}

// The name came from DShowDupString in the constructor and may be null, which the other methods
// allow for.
CBasePin::~CBasePin() { delete[] m_pName; }

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin *>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Pin references are counted on the owning filter, so a held pin keeps its filter alive.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

// Returns S_FALSE when there is nothing to disconnect. If BreakConnect fails, the connection and
// its reference are kept.
HRESULT CBasePin::DisconnectInternal()
{
    if (!m_Connected)
        return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

// A null pmt means any type is acceptable. The pin lock stays held through the whole negotiation,
// including the calls into the peer.
STDMETHODIMP CBasePin::Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt)
{
    if (!pReceivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    CMediaType mt;
    if (pmt)
        mt = *pmt;
    return AgreeMediaType(pReceivePin, pmt ? &mt : nullptr);
}

// Checks run in order: peer direction, then the media type, which must return exactly S_OK, so
// S_FALSE counts as a rejection. m_Connected is set and referenced before SetMediaType and the
// peer's ReceiveConnection, and the common failure path releases it. If CompleteConnect fails
// after the peer has accepted, the peer is told to Disconnect.
HRESULT CBasePin::AttemptConnection(IPin *pReceivePin, const CMediaType *pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr != S_OK) {
        BreakConnect();
        // Success codes other than S_OK, E_FAIL and E_INVALIDARG all become
        // VFW_E_TYPE_NOT_ACCEPTED; other errors such as E_OUTOFMEMORY pass through.
        return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(static_cast<IPin *>(this), pmt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr))
                return hr;
            pReceivePin->Disconnect();
        }
    }
    BreakConnect();
    m_Connected->Release();
    m_Connected = nullptr;
    // Keep a specific reason; a plain failure means the types did not fit.
    if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG)
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    return hr;
}

// Resets the enumerator, then fetches one type at a time, copying each into a CMediaType and
// freeing the original. Candidates that do not match a partial pmt are skipped, and the first type
// that connects wins. If nothing was tried, the result is VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT CBasePin::TryMediaTypes(IPin *pReceivePin, const CMediaType *pmt, IEnumMediaTypes *pEnum)
{
    if (FAILED(pEnum->Reset()))
        return VFW_E_ENUM_OUT_OF_SYNC;
    HRESULT hrFail = S_OK;
    for (;;) {
        AM_MEDIA_TYPE *p = nullptr;
        ULONG got = 0;
        // The loop ends on end of list, on an enumerator error, or when a fetch comes back short.
        if (pEnum->Next(1, &p, &got) != S_OK || got != 1 || !p)
            break;
        CMediaType candidate(*p);
        DeleteMediaType(p);
        if (pmt && !candidate.MatchesPartial(pmt))
            continue;
        HRESULT hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr))
            return hr;
        // Remember the most telling failure for the caller.
        if (SUCCEEDED(hrFail) || hr != VFW_E_TYPE_NOT_ACCEPTED)
            hrFail = hr;
    }
    return FAILED(hrFail) ? hrFail : VFW_E_NO_ACCEPTABLE_TYPES;
}

// A fully specified pmt skips enumeration. Otherwise there are two passes: with m_bTryMyTypesFirst
// set, pass 0 uses this pin's types and pass 1 the peer's; with it clear, the order is reversed. A
// side whose enumerator cannot be obtained is skipped, and the last failure other than
// VFW_E_NO_ACCEPTABLE_TYPES is returned.
HRESULT CBasePin::AgreeMediaType(IPin *pReceivePin, const CMediaType *pmt)
{
    if (pmt && !pmt->IsPartiallySpecified())
        return AttemptConnection(pReceivePin, pmt);

    HRESULT hrFail = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        bool mine = (pass == 0) == (m_bTryMyTypesFirst != FALSE);
        IEnumMediaTypes *pEnum = nullptr;
        HRESULT hr = mine ? EnumMediaTypes(&pEnum) : pReceivePin->EnumMediaTypes(&pEnum);
        if (FAILED(hr) || !pEnum)
            continue;
        hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr))
            return hr;
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES)
            hrFail = hr;
    }
    return hrFail;
}

// The receiving side of AttemptConnection. pmt is required, any CheckMediaType result other than
// S_OK is reported as VFW_E_TYPE_NOT_ACCEPTED, and no call goes back to the connecting pin.
STDMETHODIMP CBasePin::ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt)
{
    if (!pConnector || !pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt(*pmt);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    BreakConnect();
    m_Connected->Release();
    m_Connected = nullptr;
    return hr;
}

STDMETHODIMP CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    // Unlike Connect, this does not honour m_bCanReconnectWhenActive; it is refused whenever
    // IsStopped reports false.
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

STDMETHODIMP CBasePin::ConnectedTo(IPin **pPin)
{
    if (!pPin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    // *pPin has already been set to null when the pin is unconnected.
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        // Zeroing the structure gives the caller nothing to free on failure.
        memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO *pInfo)
{
    if (!pInfo)
        return E_POINTER;
    // The filter reference goes to the caller, who must release pFilter.
    pInfo->pFilter = m_pFilter;
    if (m_pFilter)
        m_pFilter->AddRef();
    pInfo->achName[0] = L'\0';
    if (m_pName) {
        wcsncpy(pInfo->achName, m_pName, MAX_PIN_NAME - 1);
        pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
    }
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION *pPinDir)
{
    if (!pPinDir)
        return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

// Returns a CoTaskMemAlloc copy of the name, which the caller frees with CoTaskMemFree; a null
// name yields an empty string. For example, "In" gives n = 3, which is 6 bytes.
STDMETHODIMP CBasePin::QueryId(LPWSTR *Id)
{
    if (!Id)
        return E_POINTER;
    size_t n = (m_pName ? wcslen(m_pName) : 0) + 1;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
    if (!*Id)
        return E_OUTOFMEMORY;
    memcpy(*Id, m_pName ? m_pName : L"", n * sizeof(WCHAR));
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    CMediaType mt(*pmt);
    HRESULT hr = CheckMediaType(&mt);
    // Every result other than S_OK, including errors, is reported as a plain S_FALSE.
    return hr == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin **, ULONG *) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

// Only records the segment; the base pin does not forward it.
STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter *, Quality) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl *piqc)
{
    CAutoLock lock(m_pLock);
    m_pQSink = piqc;  // not held: the sink outlives the pin's use of it
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType *pmt) { return m_mt.Set(*pmt); }

HRESULT CBasePin::CheckConnect(IPin *pPin)
{
    PIN_DIRECTION pd;
    HRESULT hr = pPin->QueryDirection(&pd);
    if (FAILED(hr))
        return hr;
    // Two pins with the same direction, such as two inputs, cannot connect.
    return pd == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin *) { return S_OK; }

HRESULT CBasePin::GetMediaType(int iPosition, CMediaType *)
{
    // The base pin offers no types. Any position of zero or more gives VFW_S_NO_MORE_ITEMS, so the
    // enumerator's Next fetches nothing and returns S_FALSE.
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive()
{
    // Clearing the error lets the next run start clean.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

// CEnumPins

// The argument and version checks every enumerator's Next starts with.
static HRESULT BeginNext(const void *items, ULONG count, ULONG *pcFetched, BOOL outOfSync)
{
    // pcFetched may be null only when a single item is asked for. It is zeroed before the
    // out-of-sync result, so callers always read a count.
    if (!items || (count > 1 && !pcFetched))
        return E_POINTER;
    if (pcFetched)
        *pcFetched = 0;
    return outOfSync ? VFW_E_ENUM_OUT_OF_SYNC : S_OK;
}

// An enumerator's Clone: a copy is made only while it is in step.
template <class I, class Make> static HRESULT CloneEnumerator(I **ppEnum, BOOL outOfSync, Make make)
{
    // *ppEnum is cleared first, so it is null on every failure.
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (outOfSync)
        return VFW_E_ENUM_OUT_OF_SYNC;
    *ppEnum = make();
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

CEnumPins::CEnumPins(CBaseFilter *pFilter, CEnumPins *pEnumPins) : m_pFilter(pFilter)
{
    // The filter reference is held for the enumerator's lifetime. A clone copies the position and
    // snapshot; a fresh enumerator snapshots the current pin count and version.
    m_pFilter->AddRef();
    if (pEnumPins) {
        m_Position = pEnumPins->m_Position;
        m_PinCount = pEnumPins->m_PinCount;
        m_Version = pEnumPins->m_Version;
    } else {
        m_PinCount = pFilter->GetPinCount();
        m_Version = pFilter->GetPinVersion();
    }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched)
{
    HRESULT hr = BeginNext(ppPins, cPins, pcFetched, AreWeOutOfSync());
    if (hr != S_OK)
        return hr;
    ULONG got = 0;
    // Stops at the snapshot count or at a missing pin. Each pin handed out carries a reference the
    // caller releases. For example, with 3 pins at position 2 and a request for 2, one pin is
    // fetched and the result is S_FALSE.
    while (got < cPins && m_Position < m_PinCount) {
        CBasePin *pin = m_pFilter->GetPin(m_Position++);
        if (!pin)
            break;
        ppPins[got] = pin;
        pin->AddRef();
        ++got;
    }
    if (pcFetched)
        *pcFetched = got;
    return got == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins)
{
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // Skipping past the end moves nothing. For example, with count 3 and position 1, skipping 3
    // leaves position 1 and returns S_FALSE, unlike the media-type Skip, which advances as far as
    // it can.
    ULONG left = static_cast<ULONG>(m_PinCount - m_Position);
    if (cPins > left)
        return S_FALSE;
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset()
{
    // Reset is the only way out of out-of-sync: it takes a new snapshot and starts over.
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins **ppEnum)
{
    return CloneEnumerator(ppEnum, AreWeOutOfSync(),
                           [this] { return new (std::nothrow) CEnumPins(m_pFilter, this); });
}

// CEnumMediaTypes

CEnumMediaTypes::CEnumMediaTypes(CBasePin *pPin, CEnumMediaTypes *pEnumMediaTypes) : m_pPin(pPin)
{
    // The pin reference is held until the destructor; a clone copies the position and version.
    m_pPin->AddRef();
    if (pEnumMediaTypes) {
        m_Position = pEnumMediaTypes->m_Position;
        m_Version = pEnumMediaTypes->m_Version;
    } else {
        m_Version = pPin->GetMediaTypeVersion();
    }
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

// Asks the pin for the type at each position, and any result other than S_OK ends the list. Each
// type handed out is a CreateMediaType copy that the caller frees with DeleteMediaType. On a
// failed copy, those already made are freed and E_OUTOFMEMORY is returned, with the count left at
// zero by BeginNext.
STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE **ppMediaTypes, ULONG *pcFetched)
{
    HRESULT hr = BeginNext(ppMediaTypes, cMediaTypes, pcFetched, AreWeOutOfSync());
    if (hr != S_OK)
        return hr;
    ULONG got = 0;
    while (got < cMediaTypes) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK)
            break;
        ++m_Position;
        ppMediaTypes[got] = CreateMediaType(&mt);
        if (!ppMediaTypes[got]) {
            while (got > 0)
                DeleteMediaType(ppMediaTypes[--got]);
            return E_OUTOFMEMORY;
        }
        ++got;
    }
    if (pcFetched)
        *pcFetched = got;
    return got == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes)
{
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // Advances as far as types exist and returns S_FALSE if the list ends first, leaving the
    // position at the end.
    while (cMediaTypes > 0) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK)
            return S_FALSE;
        ++m_Position;
        --cMediaTypes;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset()
{
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes **ppEnum)
{
    return CloneEnumerator(ppEnum, AreWeOutOfSync(),
                           [this] { return new (std::nothrow) CEnumMediaTypes(m_pPin, this); });
}

// CBaseInputPin

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    // Drops the reference taken in GetAllocator or NotifyAllocator.
    if (m_pAllocator)
        m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin *>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator **ppAllocator)
{
    if (!ppAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // A default CMemAllocator is created on first use; the pin keeps one reference and the caller
    // receives another.
    HRESULT hr = CreateOnce(m_pAllocator, [](HRESULT *phr) {
        return new (std::nothrow) CMemAllocator(TEXT("input pin allocator"), nullptr, phr);
    });
    if (FAILED(hr))
        return hr;
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // AddRef before Release keeps a repeat notification with the same allocator from freeing it.
    // The read-only flag comes from the upstream pin.
    pAllocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) { return E_NOTIMPL; }

HRESULT CBaseInputPin::BreakConnect()
{
    // Decommits and drops the allocator, so a later connection starts from GetAllocator again.
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    // With no allocator, Stop gets VFW_E_NO_ALLOCATOR as its failure.
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

// The checks run in a fixed order. Flushing returns S_FALSE, so samples are refused quietly, while
// a recorded run-time error refuses them with VFW_E_RUNTIME_ERROR.
HRESULT CBaseInputPin::CheckStreaming()
{
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Returns S_OK only when the sample may be processed, leaving its properties in m_SampleProps.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample *pSample)
{
    if (!pSample)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;

    IMediaSample2 *s2 = nullptr;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(&s2)))) {
        hr = s2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE *>(&m_SampleProps));
        s2->Release();
        if (FAILED(hr))
            return hr;
    } else {
        // Samples from foreign allocators: gather the same record by hand.
        m_SampleProps = AM_SAMPLE2_PROPERTIES{};
        m_SampleProps.cbData = sizeof(m_SampleProps);
        // S_OK marks both times valid; any other success code marks only the start time.
        hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
        if (SUCCEEDED(hr)) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
            if (hr == S_OK)
                m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
        }
        if (pSample->GetMediaType(&m_SampleProps.pMediaType) == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        if (pSample->IsSyncPoint() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        if (pSample->IsPreroll() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (pSample->IsDiscontinuity() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
        pSample->GetPointer(&m_SampleProps.pbBuffer);
    }

    // A sample flagged with a type change is accepted only when CheckMediaType returns S_OK for
    // the new type. A type fetched through GetMediaType is owned here and freed at once.
    if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        CMediaType mt;
        if (m_SampleProps.pMediaType)
            mt = *m_SampleProps.pMediaType;
        bool ok = m_SampleProps.pMediaType && CheckMediaType(&mt) == S_OK;
        if (!s2 && m_SampleProps.pMediaType) {
            DeleteMediaType(m_SampleProps.pMediaType);
            m_SampleProps.pMediaType = nullptr;
        }
        if (!ok) {
            // A type change we cannot follow ends the stream with an error.
            m_bRunTimeError = true;
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return S_OK;
}

// Stops at the first result other than S_OK, including S_FALSE while flushing. For example, with 5
// samples where the third is refused, the count is 2 and the third sample's result is returned.
STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample **pSamples, long nSamples, long *nSamplesProcessed)
{
    if (!pSamples || !nSamplesProcessed)
        return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK)
            break;
        ++*nSamplesProcessed;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock()
{
    // We block when any downstream input pin may block, or when we have no
    // outputs at all (a renderer).
    int outputs = 0;
    for (int i = 0, n = m_pFilter->GetPinCount(); i < n; ++i) {
        CBasePin *pin = m_pFilter->GetPin(i);
        PIN_DIRECTION dir;
        if (!pin || FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT)
            continue;
        ++outputs;
        IPin *peer = pin->GetConnected();
        if (!peer)
            continue;
        // A peer without IMemInputPin, or one whose ReceiveCanBlock gives anything but S_FALSE,
        // counts as blocking. An unconnected output counts toward outputs but never blocks, so a
        // single unconnected output gives S_FALSE.
        IMemInputPin *mip = nullptr;
        if (SUCCEEDED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&mip)))) {
            HRESULT hr = mip->ReceiveCanBlock();
            mip->Release();
            if (hr != S_FALSE)
                return S_OK;
        } else {
            return S_OK;
        }
    }
    return outputs == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    // While set, CheckStreaming makes Receive return S_FALSE.
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    // Ending a flush also clears a run-time error, so samples are accepted again.
    m_bRunTimeError = false;
    return S_OK;
}

// A sink set through SetSink takes priority; otherwise the notice goes to the connected pin's
// IQualityControl, or VFW_E_NOT_FOUND is returned if there is none.
HRESULT CBaseInputPin::PassNotify(Quality &q)
{
    if (m_pQSink)
        return m_pQSink->Notify(m_pFilter, q);
    if (!m_Connected)
        return VFW_E_NOT_FOUND;
    IQualityControl *qc = nullptr;
    HRESULT hr = m_Connected->QueryInterface(IID_IQualityControl, reinterpret_cast<void **>(&qc));
    if (FAILED(hr))
        return VFW_E_NOT_FOUND;
    hr = qc->Notify(m_pFilter, q);
    qc->Release();
    return hr;
}

// Quality messages are accepted and ignored.
STDMETHODIMP CBaseInputPin::Notify(IBaseFilter *, Quality) { return S_OK; }

// CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin()
{
    if (m_pAllocator)
        m_pAllocator->Release();
    if (m_pInputPin)
        m_pInputPin->Release();
}

// Runs after the peer has accepted, using the IMemInputPin saved by CheckConnect.
HRESULT CBaseOutputPin::CompleteConnect(IPin *) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

HRESULT CBaseOutputPin::CheckConnect(IPin *pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // Drops any IMemInputPin left from an earlier attempt before querying again; a peer without
    // that interface is refused with E_NOINTERFACE.
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&m_pInputPin));
    if (FAILED(hr)) {
        m_pInputPin = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        // A failed decommit returns early, keeping both the allocator and the input pin.
        HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr))
            return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

// The input pin's requirements are taken as-is, and an error there leaves them zeroed. An
// alignment of 0 becomes 1. The input pin's allocator is tried first and this pin's own second;
// each must pass DecideBufferSize and NotifyAllocator, and the last failure is returned.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc)
{
    if (!pPin || !ppAlloc)
        return E_POINTER;
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES prop{};
    pPin->GetAllocatorRequirements(&prop);
    if (prop.cbAlign == 0)
        prop.cbAlign = 1;

    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }

    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator **ppAlloc)
{
    HRESULT hr = S_OK;
    auto *a = new (std::nothrow) CMemAllocator(TEXT("output pin allocator"), nullptr, &hr);
    if (!a)
        return E_OUTOFMEMORY;
    // The reference is taken before hr is checked, so the failure path can drop the object through
    // the matching release; on success the caller owns that one reference.
    a->NonDelegatingAddRef();
    if (FAILED(hr)) {
        a->NonDelegatingRelease();
        return hr;
    }
    *ppAlloc = a;
    return S_OK;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample **ppSample, REFERENCE_TIME *pStartTime,
                                          REFERENCE_TIME *pEndTime, DWORD dwFlags)
{
    if (!m_pAllocator)
        return E_NOINTERFACE;
    // Needs the allocator chosen at connection time, and GetBuffer may wait for a free sample.
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample *pSample)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    // Passes the sample straight to the downstream pin's Receive on the caller's thread.
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    // These Deliver methods forward stream control to the connected pin and return its result.
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    // Committing lets GetBuffer hand out samples; Inactive decommits so that waiting callers are
    // released.
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    m_bRunTimeError = false;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

// These calls arrive at input pins; an output pin refuses them with E_UNEXPECTED.
STDMETHODIMP CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }

STDMETHODIMP CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }

STDMETHODIMP CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }
