/*
 * Implements a source filter that keeps a growable array of output stream pins, each pushing
 * samples from its own worker thread. Each CSourceStream adds itself to the filter's array when
 * constructed and removes itself when destroyed, so the filter's destructor deletes streams until
 * the count reaches zero. When a connected stream goes active it creates its thread, then sends
 * CMD_INIT and CMD_PAUSE; the worker then loops calling FillBuffer and Deliver until another
 * request arrives. Inactive decommits the allocator first, then sends stop and exit and closes the
 * thread. A pin's id is its 1-based position in the array.
 */
#include "platform/dshowbase/source.h"
#include <new>

// CSource

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT *phr)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid, phr)
{
}

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid)
{
}

CSource::~CSource()
{
    // Each stream takes itself off the list in its destructor.
    while (m_iPins > 0)
        delete m_paStreams[m_iPins - 1];
    delete[] m_paStreams;
}

int CSource::GetPinCount()
{
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin *CSource::GetPin(int n)
{
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= m_iPins)
        return nullptr;
    return m_paStreams[n];
}

HRESULT CSource::AddPin(CSourceStream *pStream)
{
    CAutoLock lock(&m_cStateLock);
    // Builds a new array one slot larger. If the allocation fails, the old array and count are
    // left as they were.
    auto **grown = new (std::nothrow) CSourceStream *[m_iPins + 1];
    if (!grown)
        return E_OUTOFMEMORY;
    for (int i = 0; i < m_iPins; ++i)
        grown[i] = m_paStreams[i];
    grown[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = grown;
    ++m_iPins;
    // Bumping the pin version lets pin enumerators see that the set of pins changed.
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream *pStream)
{
    CAutoLock lock(&m_cStateLock);
    // Later entries shift down by one. The array keeps its allocated size and only m_iPins
    // shrinks. A stream that is not found gives S_FALSE.
    for (int i = 0; i < m_iPins; ++i) {
        if (m_paStreams[i] != pStream)
            continue;
        for (int j = i + 1; j < m_iPins; ++j)
            m_paStreams[j - 1] = m_paStreams[j];
        --m_iPins;
        IncrementPinVersion();
        return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    if (!Id)
        return E_POINTER;
    // Pins answer their position (1-based) as their id.
    int n = _wtoi(Id);
    // For example, Id "2" gives 2, which maps to GetPin(1). Both "0" and non-numeric text give 0
    // from _wtoi, so the base class lookup is tried instead.
    CBasePin *pin = (n >= 1) ? GetPin(n - 1) : nullptr;
    if (!pin)
        return CBaseFilter::FindPin(Id, ppPin);
    *ppPin = pin;
    pin->AddRef();
    return S_OK;
}

int CSource::FindPinNumber(IPin *iPin)
{
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i)
        if (static_cast<IPin *>(m_paStreams[i]) == iPin)
            return i;
    return -1;
}

// CSourceStream

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT *phr, CSource *pms, LPCWSTR pName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, pms, pms->pStateLock(), phr, pName), m_pFilter(pms)
{
    // A failed registration is reported through phr. The pin object still exists but is not in the
    // filter's list.
    HRESULT hr = m_pFilter->AddPin(this);
    if (FAILED(hr) && phr)
        *phr = hr;
}

CSourceStream::~CSourceStream()
{
    // The graph stops the filter before releasing it; this is the safety net.
    if (ThreadExists()) {
        Exit();
        Close();
    }
    m_pFilter->RemovePin(this);
}

STDMETHODIMP CSourceStream::QueryId(LPWSTR *Id)
{
    if (!Id)
        return E_POINTER;
    // FindPinNumber returns -1 for a pin not in the list, so n becomes 0 and is rejected.
    int n = m_pFilter->FindPinNumber(this) + 1;
    if (n < 1)
        return VFW_E_NOT_FOUND;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(12 * sizeof(WCHAR)));
    if (!*Id)
        return E_OUTOFMEMORY;
    StringCchPrintfW(*Id, 12, L"%d", n);
    return S_OK;
}

HRESULT CSourceStream::Active()
{
    CAutoLock lock(m_pFilter->pStateLock());
    // Nothing starts when the filter already reports itself active. An unconnected pin succeeds
    // without starting a thread.
    if (m_pFilter->IsActive())
        return S_FALSE;
    if (!IsConnected())
        return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    if (!Create()) {
        // Undoes the commit made by CBaseOutputPin::Active so a failed start leaves the allocator
        // decommitted.
        CBaseOutputPin::Inactive();
        return E_FAIL;
    }
    hr = Init();
    if (FAILED(hr)) {
        // The worker has ended after its failed start: no thread is left
        // behind and the buffers go back.
        Close();
        CBaseOutputPin::Inactive();
        return hr;
    }
    // CMD_PAUSE sends the worker into its delivery loop. The result is the worker's reply.
    return Pause();
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected())
        return S_OK;
    // Decommit first: a worker waiting for a buffer wakes up and sees the
    // stop request.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr))
        return hr;
    if (ThreadExists()) {
        // Whatever the worker answers, it is told to end and waited for:
        // a stopped filter keeps no thread.
        Stop();
        Exit();
        Close();
    }
    return S_OK;
}

HRESULT CSourceStream::CheckMediaType(const CMediaType *pMediaType)
{
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType mt;
    HRESULT hr = GetMediaType(&mt);
    if (FAILED(hr))
        return hr;
    // Only an exact match with the one type from GetMediaType is accepted.
    return mt == *pMediaType ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    // The single type sits at position 0, and any higher position ends the enumeration.
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(pMediaType);
}

// This default fails, so a derived stream must supply its type by overriding GetMediaType or
// CheckMediaType.
HRESULT CSourceStream::GetMediaType(CMediaType *) { return E_UNEXPECTED; }

DWORD CSourceStream::ThreadProc()
{
    Command cmd;
    do {
        // Until CMD_INIT or CMD_EXIT arrives, each other request gets E_UNEXPECTED. The comma
        // expression sends the reply and keeps the loop going.
        cmd = static_cast<Command>(GetRequest());
    } while (cmd != CMD_INIT && cmd != CMD_EXIT && (Reply(static_cast<DWORD>(E_UNEXPECTED)), true));
    if (cmd == CMD_EXIT) {
        Reply(S_OK);
        return 0;
    }

    HRESULT hr = OnThreadCreate();
    // A failed start runs the cleanup hook and replies with the error, so Init in Active fails and
    // the thread ends with 1.
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);

    for (;;) {
        cmd = static_cast<Command>(GetRequest());
        switch (cmd) {
        case CMD_EXIT:
            Reply(S_OK);
            OnThreadDestroy();
            return 0;
        case CMD_RUN:
        case CMD_PAUSE:
            // The reply goes out before delivery starts so the caller in Active is not blocked.
            // The loop returns as soon as the next request is pending, and GetRequest then takes
            // it.
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(S_OK);
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    }
}

HRESULT CSourceStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    DWORD req = 0;
    // CheckRequest only looks at a pending request without taking it, so ThreadProc still receives
    // and answers that command.
    while (!CheckRequest(&req)) {
        IMediaSample *sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            // Decommitted under us: wait for the request that follows.
            Sleep(1);
            continue;
        }
        // FillBuffer's S_OK delivers the sample, S_FALSE ends the stream, and any other value
        // aborts it.
        hr = FillBuffer(sample);
        if (hr == S_OK) {
            hr = Deliver(sample);
            sample->Release();
            if (hr != S_OK)
                return S_OK;  // downstream refused (flushing or stopping)
        } else if (hr == S_FALSE) {
            sample->Release();
            // End of data: downstream gets end-of-stream and the worker goes back to waiting for
            // commands.
            DeliverEndOfStream();
            return S_OK;
        } else {
            sample->Release();
            DeliverEndOfStream();
            // An error sends end-of-stream downstream and reports EC_ERRORABORT to the graph with
            // the failing HRESULT.
            m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
    }
    return S_OK;
}
