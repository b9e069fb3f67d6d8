#include "filters/asfsource/ORVASFReaderBaseFilter.h"
#include "platform/com/ComPtr.h"
#include "filters/asfsource/ORVASFOutputPin.h"
#include "filters/asfsource/ORVASFReaderCallback.h"
#include "common/DeadlineCall.h"
#include "common/UrlAllowList.h"
#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr DWORD kNoPin = 0xFFFFFFFF;

// Network behaviour asked of the reader: no caching or resends, thinning and
// fast start on, one second of buffering, TCP only.
constexpr QWORD kBufferingTime = 10000000;

bool IsTrackedStatus(WMT_STATUS s)
{
    return s == WMT_OPENED || s == WMT_END_OF_FILE || s == WMT_STARTED || s == WMT_STOPPED || s == WMT_CLOSED;
}

// The site a server's credential request names, as 8-bit text; a name that
// does not convert is empty and so passes no host test.
std::string NarrowSite(const WCHAR *site)
{
    if (!site || !site[0])
        return std::string();
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, site, -1, nullptr, 0, nullptr, &lossy);
    if (n <= 1 || lossy)
        return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, site, -1, &text[0], n, nullptr, &lossy);
    text.resize(static_cast<size_t>(n - 1));
    return lossy ? std::string() : text;
}

}  // namespace

CORVASFReaderBaseFilter::CORVASFReaderBaseFilter(LPUNKNOWN pUnk, HRESULT *phr,
                                                 PFN_WMCreateReader createReader,
                                                 const CORVASFCredentialSetting &credentials,
                                                 PFN_WMCreateReader createNetworkReader)
    : CBaseFilter("ASF Source", pUnk, &m_csFilter, CLSID_ORVASFReaderSource),
      m_pfnCreateReader(createReader ? createReader : WmvCreateReader),
      m_pfnCreateNetworkReader(createNetworkReader), m_credentials(credentials)
{
    std::fill(std::begin(m_streamToPin), std::end(m_streamToPin), kNoPin);
    if (phr && !*phr)
        *phr = S_OK;
}

CORVASFReaderBaseFilter::~CORVASFReaderBaseFilter()
{
    CloseAll();
    m_pOuterCredential = nullptr;
    m_pOuterStatus = nullptr;
}

STDMETHODIMP CORVASFReaderBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter *>(this), ppv);
    if (riid == IID_IORVASFReaderSource)
        return GetInterface(static_cast<IORVASFReaderSource *>(this), ppv);
    if (riid == IID_IWMReaderCallbackAdvanced)
        return GetInterface(static_cast<IWMReaderCallbackAdvanced *>(this), ppv);
    if (riid == IID_IWMCredentialCallback)
        return GetInterface(static_cast<IWMCredentialCallback *>(this), ppv);
    if (riid == IID_IServiceProvider)
        return GetInterface(static_cast<IServiceProvider *>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// CBaseFilter

int CORVASFReaderBaseFilter::GetPinCount() { return m_pinCount; }

CBasePin *CORVASFReaderBaseFilter::GetPin(int n)
{
    if (n < 0 || n >= m_pinCount)
        return nullptr;
    return m_pins[n];
}

STDMETHODIMP CORVASFReaderBaseFilter::GetState(DWORD, FILTER_STATE *State)
{
    if (!State)
        return E_POINTER;
    *State = m_State;
    // The reader buffers on its own; the graph must not wait for a cued sample.
    return VFW_S_CANT_CUE;
}

HRESULT CORVASFReaderBaseFilter::QueryPlayMode(WMT_PLAY_MODE *pMode)
{
    *pMode = WMT_PLAY_MODE_LOCAL;
    if (!m_pReaderAdvanced)
        return S_OK;
    HRESULT hr = m_pReaderAdvanced->GetPlayMode(pMode);
    if (hr == E_NOTIMPL) {
        // A run time without play modes reads local files only.
        *pMode = WMT_PLAY_MODE_LOCAL;
        return S_OK;
    }
    return hr;
}

STDMETHODIMP CORVASFReaderBaseFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    HRESULT hr = CBaseFilter::Stop();
    if (m_pReader && (m_bStarted || m_bPauseEmulated))
        m_pReader->Stop();
    m_bStarted = false;
    m_bPauseEmulated = false;
    return hr;
}

STDMETHODIMP CORVASFReaderBaseFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    FILTER_STATE old = m_State;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) || !m_pReader)
        return hr;
    WMT_PLAY_MODE mode;
    hr = QueryPlayMode(&mode);
    if (FAILED(hr) || mode == WMT_PLAY_MODE_AUTOSELECT)
        return hr;
    if (mode == WMT_PLAY_MODE_STREAMING) {
        if (old == State_Running)
            StopLiveStream();  // the next Run opens the stream again
        return S_OK;
    }
    if (old == State_Stopped) {
        hr = StartReader(m_startPosition, m_playDuration, m_rate);
        if (SUCCEEDED(hr))
            hr = PauseReader();
    } else if (old == State_Running) {
        hr = PauseReader();
    }
    return hr;
}

STDMETHODIMP CORVASFReaderBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(&m_csFilter);
    FILTER_STATE old = m_State;
    HRESULT hr = S_OK;
    if (old == State_Stopped) {
        // Through Pause, so the reader is started the same way as for a paused graph.
        hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    hr = CBaseFilter::Run(tStart);
    if (FAILED(hr) || !m_pReader || old == State_Running)
        return hr;
    WMT_PLAY_MODE mode;
    hr = QueryPlayMode(&mode);
    if (FAILED(hr))
        return hr;
    if (mode == WMT_PLAY_MODE_AUTOSELECT || mode == WMT_PLAY_MODE_STREAMING) {
        if (!m_pFileName)
            return S_OK;
        if (!m_bOpen) {
            hr = OpenReader();
            if (FAILED(hr))
                return hr;
            hr = ConfigureStreams(nullptr);
            if (FAILED(hr))
                return hr;
            hr = QueryPlayMode(&mode);
            if (FAILED(hr))
                return hr;
        }
        return StartReader(m_startPosition, m_playDuration, m_rate);
    }
    return ResumeReader();
}

STDMETHODIMP CORVASFReaderBaseFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    CAutoLock lock(&m_csFilter);
    if (!pGraph) {
        StopReader();
        CloseAll();
    }
    return CBaseFilter::JoinFilterGraph(pGraph, pName);
}

// Reader control

HRESULT CORVASFReaderBaseFilter::WaitFor(WMT_STATUS status, DWORD timeoutMs)
{
    (void)status;
    return m_statusWait.Wait(timeoutMs);
}

HRESULT CORVASFReaderBaseFilter::StartReader(QWORD start, QWORD duration, double rate, bool resuming)
{
    CAutoLock lock(&m_csFilter);
    m_startPosition = start;
    m_playDuration = duration;
    m_rate = rate;
    if (!m_pReader)
        return E_UNEXPECTED;
    for (int i = 0; i < m_pinCount; ++i) {
        if (!m_pins[i])
            continue;
        if (resuming) {
            m_pins[i]->SkipBefore(m_pins[i]->DeliveredEnd());
        } else {
            m_pins[i]->SkipBefore(-1);
            m_pins[i]->SetDeliveredEnd(static_cast<REFERENCE_TIME>(start));
        }
    }
    m_statusWait.Expect(WMT_STARTED);
    HRESULT hr = m_pReader->Start(start, duration, static_cast<float>(rate), nullptr);
    if (FAILED(hr)) {
        m_statusWait.Cancel();
        return hr;
    }
    m_bPauseEmulated = false;
    hr = WaitFor(WMT_STARTED, m_timeouts.startMs);
    if (FAILED(hr))
        return hr;
    m_bStarted = true;
    return S_OK;
}

HRESULT CORVASFReaderBaseFilter::HaltReader()
{
    CAutoLock lock(&m_csFilter);
    if (!m_pReader || !m_bStarted)
        return S_OK;
    m_statusWait.Expect(WMT_STOPPED);
    HRESULT hr = m_pReader->Stop();
    if (SUCCEEDED(hr))
        hr = WaitFor(WMT_STOPPED, m_timeouts.shutdownMs);
    else
        m_statusWait.Cancel();
    m_bStarted = false;
    return hr;
}

QWORD CORVASFReaderBaseFilter::ResumePosition() const
{
    // Where the clock pin's delivered samples end, or earlier where another
    // stream's end a little behind it: the samples that were on their way
    // when the stream stopped went into the flush and are read again rather
    // than lost (a sound block behind the first frame of a start, say), and
    // each pin skips what it had already delivered. A stream far behind the
    // clock has ended or carries little, and holds the others back no more.
    constexpr REFERENCE_TIME kMostLag = 20000000;  // 2 s
    REFERENCE_TIME clock = -1;
    for (int i = 0; i < m_pinCount; ++i)
        if (m_pins[i] && m_pins[i]->IsConnected() && m_pins[i]->IsClockPin())
            clock = std::max<REFERENCE_TIME>(m_pins[i]->DeliveredEnd(), 0);
    if (clock < 0)
        return m_startPosition;
    REFERENCE_TIME from = clock;
    for (int i = 0; i < m_pinCount; ++i) {
        if (!m_pins[i] || !m_pins[i]->IsConnected() || m_pins[i]->IsClockPin())
            continue;
        const REFERENCE_TIME end = std::max<REFERENCE_TIME>(m_pins[i]->DeliveredEnd(), 0);
        if (end < from && clock - end <= kMostLag)
            from = end;
    }
    return static_cast<QWORD>(from);
}

HRESULT CORVASFReaderBaseFilter::StopStreamingForPause()
{
    // The run time cannot pause: stop it and remember where to start again.
    // Flushing first releases a worker that is blocked in a paused downstream
    // filter, so the reader's callback thread can finish and the stop complete.
    for (int i = 0; i < m_pinCount; ++i)
        if (m_pins[i] && m_pins[i]->IsConnected())
            m_pins[i]->DeliverBeginFlush();
    m_statusWait.Expect(WMT_STOPPED);
    HRESULT hr = m_pReader->Stop();
    if (SUCCEEDED(hr))
        hr = WaitFor(WMT_STOPPED, m_timeouts.shutdownMs);
    else
        m_statusWait.Cancel();
    // The reader has stopped calling back, but a pin's worker may still be
    // handing its last sample downstream: let it finish before reading where
    // the delivered samples end.
    for (int i = 0; i < m_pinCount; ++i)
        if (m_pins[i] && m_pins[i]->IsConnected())
            m_pins[i]->WaitForDeliveryDone();
    m_pausedPosition = ResumePosition();
    for (int i = 0; i < m_pinCount; ++i)
        if (m_pins[i] && m_pins[i]->IsConnected())
            m_pins[i]->DeliverEndFlush();
    m_bStarted = false;
    m_bPauseEmulated = SUCCEEDED(hr);
    return hr;
}

HRESULT CORVASFReaderBaseFilter::PauseReader()
{
    HRESULT hr = m_pReader->Pause();
    if (hr != E_NOTIMPL)
        return hr;
    return StopStreamingForPause();
}

HRESULT CORVASFReaderBaseFilter::ResumeReader()
{
    if (!m_bPauseEmulated) {
        HRESULT hr = m_pReader->Resume();
        if (hr != E_NOTIMPL)
            return hr;
        hr = StopStreamingForPause();
        if (FAILED(hr))
            return hr;
    }
    // Start again where the pause left off, without replacing the start
    // position that a later stop and play goes back to.
    QWORD start = m_startPosition;
    QWORD length = m_playDuration;
    QWORD end = m_startPosition + m_playDuration;
    QWORD from = m_pausedPosition;
    QWORD remaining = (m_playDuration == 0) ? 0 : (end > from ? end - from : 0);
    HRESULT hr = StartReader(from, remaining, m_rate, true);
    m_startPosition = start;
    m_playDuration = length;
    return hr;
}

void CORVASFReaderBaseFilter::StopLiveStream()
{
    // A live stream keeps sending while the graph pauses: the pin's worker is
    // then blocked in the paused renderer, and the reader's callback thread
    // behind it, so the reader could never stop. Flushing releases them.
    for (int i = 0; i < m_pinCount; ++i)
        if (m_pins[i] && m_pins[i]->IsConnected())
            m_pins[i]->DeliverBeginFlush();
    StopReader();
    // The reader calls back no more; a sample the worker still carries is
    // refused by the flush before it ends.
    for (int i = 0; i < m_pinCount; ++i)
        if (m_pins[i] && m_pins[i]->IsConnected())
            m_pins[i]->WaitForDeliveryDone();
    for (int i = 0; i < m_pinCount; ++i)
        if (m_pins[i] && m_pins[i]->IsConnected())
            m_pins[i]->DeliverEndFlush();
}

void CORVASFReaderBaseFilter::StopReader()
{
    CAutoLock lock(&m_csFilter);
    if (!m_bOpen || !m_pReader)
        return;
    m_pReader->Pause();
    if (m_bStarted) {
        m_statusWait.Expect(WMT_STOPPED);
        if (SUCCEEDED(m_pReader->Stop()))
            WaitFor(WMT_STOPPED, m_timeouts.shutdownMs);
        else
            m_statusWait.Cancel();
    }
    m_statusWait.Expect(WMT_CLOSED);
    if (SUCCEEDED(m_pReader->Close()))
        WaitFor(WMT_CLOSED, m_timeouts.shutdownMs);
    else
        m_statusWait.Cancel();
    m_bOpen = false;
    m_bStarted = false;
    m_bPauseEmulated = false;
    m_duration = m_startPosition = m_playDuration = 0;
    m_pausedPosition = 0;
}

void CORVASFReaderBaseFilter::ReleasePins()
{
    for (int i = 0; i < m_pinCount; ++i) {
        CORVASFOutputPin *pin = m_pins[i];
        if (!pin)
            continue;
        IPin *peer = pin->GetConnected();
        if (peer)
            peer->Disconnect();
        pin->Disconnect();
        delete pin;
        m_pins[i] = nullptr;
    }
    m_pinCount = 0;
    std::fill(std::begin(m_streamToPin), std::end(m_streamToPin), kNoPin);
    IncrementPinVersion();
}

void CORVASFReaderBaseFilter::CloseAll()
{
    CAutoLock lock(&m_csFilter);
    Stop();
    StopReader();
    ReleasePins();
    SafeRelease(m_pProfile);
    SafeRelease(m_pReader);
    if (m_pCallback) {
        m_pCallback->Detach();
        SafeRelease(m_pCallback);
    }
    SafeRelease(m_pReaderAdvanced);
    SafeRelease(m_pHeaderInfo);
    m_statusWait.Cancel();
    CoTaskMemFree(m_pFileName);
    m_pFileName = nullptr;
    m_bOpen = false;
}

// IORVASFReaderSource

// Without the filter lock, as the callbacks read them: a host lets go of a
// filter whose graph is stuck in a platform call (which may hold that lock)
// by clearing them.
STDMETHODIMP CORVASFReaderBaseFilter::SetCredentialCallback(IWMCredentialCallback *pCallback)
{
    InterlockedExchangePointer(reinterpret_cast<void *volatile *>(&m_pOuterCredential), pCallback);
    return S_OK;
}

STDMETHODIMP CORVASFReaderBaseFilter::SetStatusCallback(IWMStatusCallback *pCallback)
{
    InterlockedExchangePointer(reinterpret_cast<void *volatile *>(&m_pOuterStatus), pCallback);
    return S_OK;
}

// IFileSourceFilter

STDMETHODIMP CORVASFReaderBaseFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE *)
{
    CAutoLock lock(&m_csFilter);
    CloseAll();

    HRESULT hr = m_pfnCreateReader(nullptr, kWmtRightPlayback, &m_pReader);
    if (SUCCEEDED(hr) && !m_pReader)
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = m_pReader->QueryInterface(IID_IWMReaderAdvanced2, reinterpret_cast<void **>(&m_pReaderAdvanced));
    if (FAILED(hr)) {
        // Nothing to open with: every later step would call through a null reader.
        CloseAll();
        return hr;
    }

    if (pszFileName) {
        size_t cch = wcslen(pszFileName) + 1;
        m_pFileName = static_cast<LPWSTR>(CoTaskMemAlloc(cch * sizeof(WCHAR)));
        if (!m_pFileName)
            return E_OUTOFMEMORY;
        memcpy(m_pFileName, pszFileName, cch * sizeof(WCHAR));
    }
    if (!m_pFileName)
        return S_OK;

    hr = OpenReader();
    if (FAILED(hr))
        hr = OpenWithNetworkReader();
    if (FAILED(hr)) {
        StopReader();
        m_bOpen = false;
        m_duration = m_startPosition = m_playDuration = 0;
        return E_FAIL;
    }

    hr = m_pReaderAdvanced->SetManualStreamSelection(TRUE);
    if (hr == E_NOTIMPL)
        hr = S_OK;  // a run time without stream selection plays every stream: the same for us
    CreateStreamPins();
    return hr;
}

STDMETHODIMP CORVASFReaderBaseFilter::GetCurFile(LPOLESTR *ppszFileName, AM_MEDIA_TYPE *)
{
    if (!ppszFileName)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *ppszFileName = nullptr;
    if (!m_pFileName)
        return S_OK;
    size_t cch = wcslen(m_pFileName) + 1;
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(cch * sizeof(WCHAR)));
    if (!*ppszFileName)
        return E_OUTOFMEMORY;
    memcpy(*ppszFileName, m_pFileName, cch * sizeof(WCHAR));
    return S_OK;
}

void CORVASFReaderBaseFilter::ApplyNetworkSettings()
{
    IWMReaderNetworkConfig2 *pConfig2 = nullptr;
    if (SUCCEEDED(
            m_pReader->QueryInterface(IID_IWMReaderNetworkConfig2, reinterpret_cast<void **>(&pConfig2)))) {
        pConfig2->SetEnableContentCaching(FALSE);
        pConfig2->SetEnableFastCache(TRUE);
        pConfig2->SetEnableResends(FALSE);
        pConfig2->SetEnableThinning(TRUE);
        pConfig2->SetAutoReconnectLimit(0);
        pConfig2->Release();
    }
    IWMReaderNetworkConfig *pConfig = nullptr;
    if (SUCCEEDED(
            m_pReader->QueryInterface(IID_IWMReaderNetworkConfig, reinterpret_cast<void **>(&pConfig)))) {
        pConfig->SetBufferingTime(kBufferingTime);
        pConfig->SetEnableUDP(FALSE);
        pConfig->SetEnableMulticast(FALSE);
        pConfig->ResetProtocolRollover();
        pConfig->Release();
    }
}

QWORD CORVASFReaderBaseFilter::ReadQwordAttribute(LPCWSTR name)
{
    if (!m_pHeaderInfo)
        return 0;
    WORD stream = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    QWORD value = 0;
    WORD cb = sizeof(value);
    HRESULT hr =
        m_pHeaderInfo->GetAttributeByName(&stream, name, &type, reinterpret_cast<BYTE *>(&value), &cb);
    if (FAILED(hr) || type != WMT_TYPE_QWORD || cb != sizeof(value))
        return 0;
    return value;
}

HRESULT CORVASFReaderBaseFilter::OpenReader()
{
    if (!m_pReader || !m_pFileName)
        return S_OK;
    ApplyNetworkSettings();
    m_statusWait.Expect(WMT_OPENED);
    if (!m_pCallback) {
        m_pCallback = new (std::nothrow) CORVASFReaderCallback(this);
        if (!m_pCallback) {
            m_statusWait.Cancel();
            return E_OUTOFMEMORY;
        }
    }
    // Open answers at once and confirms with WMT_OPENED; the platform's reader
    // here parses the file inside Open instead and can wait there for ever on
    // a damaged file. Open runs on a worker, and its return and WMT_OPENED
    // together get openMs.
    const DWORD start = GetTickCount();
    const ComPtr<IWMReader> reader(m_pReader);
    const ComPtr<CORVASFReaderCallback> callback(m_pCallback);
    const std::wstring name(m_pFileName);
    HRESULT hr = jov::CallWithDeadline(
        [reader, callback, name] { return reader->Open(name.c_str(), callback.Get(), nullptr); },
        m_timeouts.openMs);
    if (hr == jov::kNoAnswerInTime) {
        AbandonReader();
        return hr;
    }
    if (FAILED(hr)) {
        m_statusWait.Cancel();
        return hr;
    }
    const DWORD spent = GetTickCount() - start;
    hr = WaitFor(WMT_OPENED, spent < m_timeouts.openMs ? m_timeouts.openMs - spent : 0);
    if (FAILED(hr))
        return hr;
    m_bOpen = true;
    SafeRelease(m_pHeaderInfo);
    SafeRelease(m_pProfile);
    m_pReader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void **>(&m_pHeaderInfo));
    m_pReader->QueryInterface(IID_IWMProfile, reinterpret_cast<void **>(&m_pProfile));
    m_duration = ReadQwordAttribute(L"Duration");
    m_playDuration = m_duration;
    m_startPosition = ReadQwordAttribute(L"StereoscopicSkip");
    return hr;
}

void CORVASFReaderBaseFilter::AbandonReader()
{
    // The worker still in Open holds the reader and the callback object: the
    // reader is neither stopped nor closed (it would wait for that Open), and
    // whatever it says when Open comes back reaches no filter.
    m_statusWait.Cancel();
    if (m_pCallback) {
        m_pCallback->Detach();
        SafeRelease(m_pCallback);
    }
    SafeRelease(m_pReaderAdvanced);
    SafeRelease(m_pReader);
}

HRESULT CORVASFReaderBaseFilter::OpenWithNetworkReader()
{
    // Only an http URL the first reader could not open: the platform's reader
    // here reads no network streams; the project's HTTP reader does.
    if (!m_pfnCreateNetworkReader || !m_pFileName || _wcsnicmp(m_pFileName, L"http://", 7) != 0)
        return E_FAIL;
    StopReader();
    SafeRelease(m_pProfile);
    SafeRelease(m_pHeaderInfo);
    SafeRelease(m_pReaderAdvanced);
    SafeRelease(m_pReader);
    if (m_pCallback) {
        // The old reader may still call back; it reaches nothing now.
        m_pCallback->Detach();
        SafeRelease(m_pCallback);
    }
    m_statusWait.Cancel();
    HRESULT hr = m_pfnCreateNetworkReader(nullptr, kWmtRightPlayback, &m_pReader);
    if (SUCCEEDED(hr) && !m_pReader)
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = m_pReader->QueryInterface(IID_IWMReaderAdvanced2, reinterpret_cast<void **>(&m_pReaderAdvanced));
    if (SUCCEEDED(hr))
        hr = OpenReader();
    return hr;
}

HRESULT CORVASFReaderBaseFilter::CreateStreamPins()
{
    if (!m_pProfile)
        return S_OK;
    DWORD count = 0;
    HRESULT hr = m_pProfile->GetStreamCount(&count);
    if (FAILED(hr))
        return hr;
    std::vector<std::pair<WORD, GUID>> wanted;
    for (DWORD i = 0; i < count; ++i) {
        IWMStreamConfig *pConfig = nullptr;
        hr = m_pProfile->GetStream(i, &pConfig);
        if (FAILED(hr))
            return hr;
        WORD number = 0;
        GUID type = GUID_NULL;
        hr = pConfig->GetStreamNumber(&number);
        if (SUCCEEDED(hr))
            m_pReaderAdvanced->SetReceiveStreamSamples(number, FALSE);
        if (SUCCEEDED(hr) && FAILED(pConfig->GetStreamType(&type))) {
            // Some run times know the type only through the media properties.
            IWMMediaProps *pProps = nullptr;
            hr = pConfig->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void **>(&pProps));
            if (SUCCEEDED(hr))
                hr = pProps->GetType(&type);
            SafeRelease(pProps);
        }
        pConfig->Release();
        if (FAILED(hr))
            return hr;
        // Stream numbers index the stream-to-pin map directly.
        if ((type == MEDIATYPE_Audio || type == MEDIATYPE_Video) && number < kMaxPins &&
            wanted.size() < static_cast<size_t>(kMaxPins))
            wanted.emplace_back(number, type);
    }
    std::sort(wanted.begin(), wanted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<WORD> numbers;
    std::vector<GUID> majors;
    for (const auto &w : wanted) {
        numbers.push_back(w.first);
        majors.push_back(w.second);
    }
    hr = CreateOutputPins(static_cast<int>(numbers.size()), numbers.data(), majors.data());
    if (FAILED(hr))
        return hr;

    for (int i = 0; i < m_pinCount; ++i) {
        IWMStreamConfig *pConfig = nullptr;
        hr = m_pProfile->GetStreamByNumber(numbers[i], &pConfig);
        if (FAILED(hr))
            return hr;
        IWMMediaProps *pProps = nullptr;
        hr = pConfig->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void **>(&pProps));
        pConfig->Release();
        if (FAILED(hr))
            return hr;
        DWORD cb = 0;
        hr = pProps->GetMediaType(nullptr, &cb);
        std::vector<BYTE> buffer;
        if (SUCCEEDED(hr) && cb < sizeof(WM_MEDIA_TYPE))
            hr = E_FAIL;
        if (SUCCEEDED(hr)) {
            buffer.resize(cb);
            hr = pProps->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE *>(buffer.data()), &cb);
        }
        pProps->Release();
        if (FAILED(hr))
            return hr;
        // WM_MEDIA_TYPE has the layout of AM_MEDIA_TYPE.
        const WM_MEDIA_TYPE *wmt = reinterpret_cast<const WM_MEDIA_TYPE *>(buffer.data());
        AM_MEDIA_TYPE am = {};
        am.majortype = wmt->majortype;
        am.subtype = wmt->subtype;
        am.bFixedSizeSamples = wmt->bFixedSizeSamples;
        am.bTemporalCompression = wmt->bTemporalCompression;
        am.lSampleSize = wmt->lSampleSize;
        am.formattype = wmt->formattype;
        am.cbFormat = wmt->cbFormat;
        // The format block must lie inside what the reader gave us.
        const BYTE *fmt = wmt->pbFormat;
        if (am.cbFormat && (!fmt || fmt < buffer.data() || fmt + am.cbFormat > buffer.data() + buffer.size()))
            return E_FAIL;
        am.pbFormat = const_cast<BYTE *>(fmt);
        CMediaType mt(am);
        hr = m_pins[i]->SetMediaTypes(&mt, 1);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CORVASFReaderBaseFilter::CreateOutputPins(int count, const WORD *streamNumbers,
                                                  const GUID *majorTypes)
{
    CAutoLock lock(&m_csFilter);
    ReleasePins();
    if (count < 0 || count > kMaxPins || (count && (!streamNumbers || !majorTypes)))
        return E_INVALIDARG;
    int lowVideo = -1, highVideo = -1;
    for (int i = 0; i < count; ++i) {
        if (streamNumbers[i] >= kMaxPins)
            return E_INVALIDARG;
        m_pinStreams[i] = streamNumbers[i];
        m_pinMajorTypes[i] = majorTypes[i];
        m_streamToPin[streamNumbers[i]] = static_cast<DWORD>(i);
        if (majorTypes[i] == MEDIATYPE_Video) {
            if (lowVideo < 0 || streamNumbers[i] < lowVideo)
                lowVideo = streamNumbers[i];
            if (highVideo < 0 || streamNumbers[i] > highVideo)
                highVideo = streamNumbers[i];
        }
    }
    for (int i = 0; i < count; ++i) {
        LPCWSTR name = L"Video";
        if (majorTypes[i] == MEDIATYPE_Audio)
            name = L"Audio";
        else if (streamNumbers[i] == highVideo)
            name = L"Right";
        else if (streamNumbers[i] == lowVideo)
            name = L"Left";
        HRESULT hr = S_OK;
        CORVASFOutputPin *pin =
            new (std::nothrow) CORVASFOutputPin(this, streamNumbers[i], &m_csFilter, &hr, name);
        if (!pin)
            return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete pin;
            return hr;
        }
        m_pins[m_pinCount++] = pin;
    }
    IncrementPinVersion();
    return S_OK;
}

HRESULT CORVASFReaderBaseFilter::ConfigureStreams(CORVASFOutputPin *pPin)
{
    CAutoLock lock(&m_csFilter);
    if (!m_pReaderAdvanced)
        return E_FAIL;
    bool clockTaken = false;
    for (int i = 0; i < m_pinCount; ++i) {
        CORVASFOutputPin *pin = m_pins[i];
        bool connected = pin->IsConnected() != FALSE;
        HRESULT hr =
            m_pReaderAdvanced->SetReceiveStreamSamples(pin->StreamNumber(), connected ? TRUE : FALSE);
        if (FAILED(hr))
            return hr;
        pin->SetClockPin(connected && !clockTaken);
        clockTaken = clockTaken || connected;
    }
    if (pPin) {
        DWORD cbMax = 0;
        HRESULT hr = m_pReaderAdvanced->GetMaxStreamSampleSize(pPin->StreamNumber(), &cbMax);
        if (FAILED(hr))
            return hr;
        pPin->SetMaxSampleSize(cbMax);
    }
    return S_OK;
}

// IWMStatusCallback / IWMReaderCallback

STDMETHODIMP CORVASFReaderBaseFilter::OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType,
                                               BYTE *pValue, void *pvContext)
{
    // Read without the filter lock: a state change holds it while it waits for
    // this very callback.
    IWMStatusCallback *outer = m_pOuterStatus;
    if (outer)
        outer->OnStatus(Status, hr, dwType, pValue, pvContext);
    if (IsTrackedStatus(Status))
        m_statusWait.Notify(Status, hr);
    return S_OK;
}

STDMETHODIMP CORVASFReaderBaseFilter::OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer *, void *)
{
    return S_OK;  // decoded outputs are not used
}

// IWMReaderCallbackAdvanced

STDMETHODIMP CORVASFReaderBaseFilter::OnStreamSample(WORD wStreamNum, QWORD cnsSampleTime,
                                                     QWORD cnsSampleDuration, DWORD dwFlags,
                                                     INSSBuffer *pSample, void *)
{
    if (wStreamNum >= kMaxPins)
        return E_FAIL;
    DWORD index = m_streamToPin[wStreamNum];
    if (index == kNoPin || static_cast<int>(index) >= m_pinCount || !m_pins[index])
        return E_FAIL;
    CORVASFOutputPin *pin = m_pins[index];
    if (pin->IsConnected())
        pin->DeliverStreamSample(cnsSampleTime, cnsSampleDuration, dwFlags, pSample);
    return S_OK;
}

STDMETHODIMP CORVASFReaderBaseFilter::OnTime(QWORD, void *) { return S_OK; }

STDMETHODIMP CORVASFReaderBaseFilter::OnStreamSelection(WORD, WORD *, WMT_STREAM_SELECTION *, void *)
{
    return S_OK;
}

STDMETHODIMP CORVASFReaderBaseFilter::OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE *, void *) { return S_OK; }

STDMETHODIMP CORVASFReaderBaseFilter::AllocateForStream(WORD, DWORD, INSSBuffer **, void *)
{
    return E_NOTIMPL;
}

STDMETHODIMP CORVASFReaderBaseFilter::AllocateForOutput(DWORD, DWORD, INSSBuffer **, void *)
{
    return E_NOTIMPL;
}

// IWMCredentialCallback

STDMETHODIMP CORVASFReaderBaseFilter::AcquireCredentials(WCHAR *pwszRealm, WCHAR *pwszSite, WCHAR *pwszUser,
                                                         DWORD cchUser, WCHAR *pwszPassword,
                                                         DWORD cchPassword, HRESULT hrStatus, DWORD *pdwFlags)
{
    IWMCredentialCallback *outer = m_pOuterCredential;
    if (outer) {
        HRESULT hr = outer->AcquireCredentials(pwszRealm, pwszSite, pwszUser, cchUser, pwszPassword,
                                               cchPassword, hrStatus, pdwFlags);
        if (hr <= 0)
            return hr;
    }
    if (pdwFlags)
        *pdwFlags = 0;
    // The fallback account belongs to the deployment's own servers: any other
    // site that asks gets nothing.
    if (!IsAllowedSiteHost(NarrowSite(pwszSite).c_str())) {
        if (pwszUser && cchUser)
            pwszUser[0] = 0;
        if (pwszPassword && cchPassword)
            pwszPassword[0] = 0;
        return E_ACCESSDENIED;
    }
    m_credentials.Fill(pwszUser, cchUser, pwszPassword, cchPassword, pwszRealm && pwszRealm[0]);
    return S_OK;
}

// IServiceProvider

STDMETHODIMP CORVASFReaderBaseFilter::QueryService(REFGUID, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    CAutoLock lock(&m_csFilter);
    if (!m_pReader)
        return E_POINTER;
    if (riid == IID_IWMReader) {
        m_pReader->AddRef();
        *ppv = m_pReader;
        return S_OK;
    }
    if (riid == IID_IWMReaderAdvanced2) {
        if (!m_pReaderAdvanced)
            return E_FAIL;
        m_pReaderAdvanced->AddRef();
        *ppv = m_pReaderAdvanced;
        return S_OK;
    }
    if (riid == IID_IWMReaderNetworkConfig || riid == IID_IWMReaderNetworkConfig2 ||
        riid == IID_IWMHeaderInfo || riid == IID_IWMHeaderInfo2)
        return m_pReader->QueryInterface(riid, ppv);
    return E_FAIL;
}
