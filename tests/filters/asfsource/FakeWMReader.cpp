/*
 * Scripts an asynchronous Windows Media reader for filter tests: each call the filter makes is
 * logged as a text entry, and the answers go through the filter's callback as closures that one
 * event thread runs strictly in order. Start turns the configuration into a queue of status
 * reports and stream samples, each tied to a generation number so that a later Start, Stop or
 * Close drops whatever is still pending. The log, queue, flags, receive list and callback pointers
 * share one mutex, which is never held while calling into the filter's callback.
 * FakeReaderFactory::Create hands out the reader a test placed in FakeReaderFactory::next.
 */
#include "FakeWMReader.h"
#include <dshow.h>
#include <algorithm>
#include <cstring>

// Setting next takes no reference, so the test keeps owning the reader it made; Create adds one
// for each caller.
FakeWMReader *FakeReaderFactory::next = nullptr;
HRESULT FakeReaderFactory::failWith = S_OK;
int FakeReaderFactory::calls = 0;
DWORD FakeReaderFactory::lastRights = 0;

// Clears *ppReader before any failure so the caller never sees a stale pointer. failWith is
// checked before next, and with neither set the answer is E_UNEXPECTED. On success the caller gets
// its own reference, so releasing it leaves the test's reference intact.
HRESULT WINAPI FakeReaderFactory::Create(IUnknown *, DWORD dwRights, IWMReader **ppReader)
{
    ++calls;
    lastRights = dwRights;
    *ppReader = nullptr;
    if (FAILED(failWith))
        return failWith;
    if (!next)
        return E_UNEXPECTED;
    next->AddRef();
    *ppReader = next;
    return S_OK;
}

namespace {

// Keeps only the low byte of each wide character, so non-ASCII characters come out altered in log
// entries; a null pointer gives an empty string.
std::string Narrow(const WCHAR *w)
{
    std::string s;
    for (; w && *w; ++w)
        s.push_back(static_cast<char>(*w));
    return s;
}

// An in-memory sample buffer of fixed length whose bytes all hold one fill value; its single
// starting reference belongs to whoever called new.
class FakeBuffer : public INSSBuffer {
public:
    explicit FakeBuffer(DWORD n, BYTE fill) : m_data(n, fill) {}
    virtual ~FakeBuffer() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_INSSBuffer) {
            *ppv = static_cast<INSSBuffer *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&m_cRef);
        if (!n)
            delete this;
        return n;
    }
    STDMETHODIMP GetLength(DWORD *p) override
    {
        *p = static_cast<DWORD>(m_data.size());
        return S_OK;
    }
    STDMETHODIMP SetLength(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxLength(DWORD *p) override
    {
        *p = static_cast<DWORD>(m_data.size());
        return S_OK;
    }
    // A zero-length buffer hands out a null pointer rather than a pointer into an empty vector.
    STDMETHODIMP GetBuffer(BYTE **pp) override
    {
        *pp = m_data.empty() ? nullptr : m_data.data();
        return S_OK;
    }
    STDMETHODIMP GetBufferAndLength(BYTE **pp, DWORD *p) override
    {
        *pp = m_data.empty() ? nullptr : m_data.data();
        *p = static_cast<DWORD>(m_data.size());
        return S_OK;
    }

private:
    volatile LONG m_cRef = 1;
    std::vector<BYTE> m_data;
};

// Serves both interfaces from one object with one reference count. It holds its own copy of the
// FakeStream, so later changes to the reader's configuration do not reach it.
class FakeStreamConfig : public IWMStreamConfig, public IWMMediaProps {
public:
    explicit FakeStreamConfig(const FakeStream &s) : m_stream(s) {}
    virtual ~FakeStreamConfig() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IWMStreamConfig)
            *ppv = static_cast<IWMStreamConfig *>(this);
        else if (riid == IID_IWMMediaProps)
            *ppv = static_cast<IWMMediaProps *>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&m_cRef);
        if (!n)
            delete this;
        return n;
    }
    // IWMStreamConfig
    STDMETHODIMP GetStreamType(GUID *p) override
    {
        *p = m_stream.major;
        return S_OK;
    }
    STDMETHODIMP GetStreamNumber(WORD *p) override
    {
        *p = m_stream.number;
        return S_OK;
    }
    STDMETHODIMP SetStreamNumber(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamName(WCHAR *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE) override { return E_NOTIMPL; }
    STDMETHODIMP GetConnectionName(WCHAR *, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE) override { return E_NOTIMPL; }
    STDMETHODIMP GetBitrate(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetBitrate(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetBufferWindow(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetBufferWindow(DWORD) override { return E_NOTIMPL; }
    // IWMMediaProps
    STDMETHODIMP GetType(GUID *p) override
    {
        *p = m_stream.major;
        return S_OK;
    }
    // Follows the two-call size protocol: with pType null only the needed size is written. The
    // format block is laid out right after the WM_MEDIA_TYPE in the caller's buffer and pbFormat
    // points there, so the whole type lives in the one block the caller owns.
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE *pType, DWORD *pcb) override
    {
        // Video streams get a VIDEOINFOHEADER; every other major type gets a WAVEFORMATEX.
        DWORD cbFormat = m_stream.major == MEDIATYPE_Video ? sizeof(VIDEOINFOHEADER) : sizeof(WAVEFORMATEX);
        DWORD need = sizeof(WM_MEDIA_TYPE) + cbFormat;
        if (!pType) {
            *pcb = need;
            return S_OK;
        }
        // A buffer that is too small is refused before anything is written, and *pcb keeps the
        // value the caller passed.
        if (*pcb < need)
            return E_INVALIDARG;
        // Zeroing the whole block leaves every field not set below, pUnk and the rest of the
        // format included, at zero.
        memset(pType, 0, need);
        pType->majortype = m_stream.major;
        pType->subtype = m_stream.subtype;
        pType->bFixedSizeSamples = TRUE;
        pType->lSampleSize = m_stream.sampleSize;
        pType->cbFormat = cbFormat;
        pType->pbFormat = reinterpret_cast<BYTE *>(pType + 1);
        if (m_stream.major == MEDIATYPE_Video) {
            pType->formattype = FORMAT_VideoInfo;
            auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(pType->pbFormat);
            vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            vih->bmiHeader.biWidth = 16;
            vih->bmiHeader.biHeight = 8;
            vih->bmiHeader.biPlanes = 1;
            vih->bmiHeader.biBitCount = 24;
            // 16 pixels times 8 rows times 3 bytes per 24-bit pixel gives 384 bytes.
            vih->bmiHeader.biSizeImage = 16 * 8 * 3;
            // In 100-nanosecond units 400000 is 40 ms, the same as the default sampleInterval.
            vih->AvgTimePerFrame = 400000;
        } else {
            pType->formattype = FORMAT_WaveFormatEx;
            auto *wfx = reinterpret_cast<WAVEFORMATEX *>(pType->pbFormat);
            wfx->wFormatTag = WAVE_FORMAT_PCM;
            wfx->nChannels = 2;
            wfx->nSamplesPerSec = 44100;
            wfx->wBitsPerSample = 16;
            // 2 channels of 16 bits make 4 bytes per block, so 44100 blocks a second make 176400
            // bytes a second.
            wfx->nBlockAlign = 4;
            wfx->nAvgBytesPerSec = 44100 * 4;
        }
        *pcb = need;
        return S_OK;
    }
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE *) override { return E_NOTIMPL; }

private:
    volatile LONG m_cRef = 1;
    FakeStream m_stream;
};

}  // namespace

FakeWMReader::FakeWMReader(const FakeReaderConfig &config) : m_config(config)
{
    // Started in the body, after every member the thread touches has been initialized.
    m_thread = std::thread([this] { EventThread(); });
}

FakeWMReader::~FakeWMReader()
{
    {
        // Setting m_quit and clearing m_paused together wakes the event thread even from a pause;
        // it then returns without running anything still queued.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_paused = false;
    }
    m_cv.notify_all();
    // Joining before the releases means no queued action can still be using the callbacks when
    // they go.
    m_thread.join();
    if (m_pAdvanced)
        m_pAdvanced->Release();
    if (m_pCallback)
        m_pCallback->Release();
}

void FakeWMReader::Record(const std::string &entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(entry);
}

// Returns a copy taken under the lock, so the test can read it while filter threads keep
// recording.
std::vector<std::string> FakeWMReader::Log()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

bool FakeWMReader::Logged(const std::string &entry)
{
    auto log = Log();
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// Counts entries that begin with prefix, so "Set" counts every setter entry; an entry shorter than
// the prefix never matches.
int FakeWMReader::CountLogged(const std::string &prefix)
{
    int n = 0;
    for (const auto &e : Log())
        n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
}

void FakeWMReader::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

bool FakeWMReader::ReceivesStreamSamples(WORD stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_receiving.begin(), m_receiving.end(), stream) != m_receiving.end();
}

// Polls every 5 ms. Idle means the queue is empty and no action is running, because the event
// thread pops an item before it runs it. Unsigned tick subtraction stays right across a
// GetTickCount wrap. While paused with items queued it never becomes idle and returns false on
// timeout.
bool FakeWMReader::WaitIdle(DWORD timeoutMs)
{
    DWORD t0 = GetTickCount();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty() && !m_busy)
                return true;
        }
        if (GetTickCount() - t0 > timeoutMs)
            return false;
        Sleep(5);
    }
}

// Reaches the filter only through the callback given to Open, which must answer
// IWMCredentialCallback; before Open, or once a posted Close has run, there is no callback and
// E_UNEXPECTED comes back.
HRESULT FakeWMReader::AskCredentials(const WCHAR *realm, const WCHAR *siteName, WCHAR *user, DWORD cchUser,
                                     WCHAR *password, DWORD cchPassword, DWORD *flags)
{
    IWMReaderCallback *cb = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The reference is taken under the lock and used outside it, so the filter may call back
        // into the reader without deadlocking on m_mutex.
        cb = m_pCallback;
        if (cb)
            cb->AddRef();
    }
    if (!cb)
        return E_UNEXPECTED;
    IWMCredentialCallback *cred = nullptr;
    HRESULT hr = cb->QueryInterface(IID_IWMCredentialCallback, reinterpret_cast<void **>(&cred));
    cb->Release();
    if (FAILED(hr))
        return hr;
    // realm and site are copied into local buffers, cut to 63 and 255 characters plus the
    // terminator, and those copies are what the callback receives.
    WCHAR realmCopy[64], site[256];
    lstrcpynW(realmCopy, realm, 64);
    lstrcpynW(site, siteName, 256);
    hr = cred->AcquireCredentials(realmCopy, site, user, cchUser, password, cchPassword, S_OK, flags);
    cred->Release();
    return hr;
}

// Actions run one at a time in the order posted, whichever thread posted them.
void FakeWMReader::Post(std::function<void()> action)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(action));
    }
    m_cv.notify_all();
}

// Runs queued actions until m_quit. While m_paused it takes no new action, though one already
// running finishes. The lock is dropped around each action so the action can take m_mutex itself
// and other threads can keep posting; m_busy covers the span where the queue is already empty but
// the action has not returned.
void FakeWMReader::EventThread()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_quit || (!m_paused && !m_queue.empty()); });
        if (m_quit)
            return;
        auto action = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        action();
        lock.lock();
        m_busy = false;
    }
}

// Holds its own reference for the call, so a concurrent Open replacing the callback cannot free it
// mid-call; with no callback nothing is sent.
void FakeWMReader::Status(WMT_STATUS status, HRESULT hr)
{
    IWMReaderCallback *cb = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cb = m_pCallback;
        if (cb)
            cb->AddRef();
    }
    if (cb) {
        cb->OnStatus(status, hr, WMT_TYPE_DWORD, nullptr, nullptr);
        cb->Release();
    }
}

// Searches by stream number, not profile index; the pointer points into m_config and stays valid
// as long as the reader does.
const FakeStream *FakeWMReader::FindStream(WORD number) const
{
    for (const auto &s : m_config.streams)
        if (s.number == number)
            return &s;
    return nullptr;
}

STDMETHODIMP FakeWMReader::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // IWMReaderAdvanced and IWMReaderAdvanced2 get the same pointer, as do the two network-config
    // interfaces, because each second interface extends the first.
    if (riid == IID_IUnknown || riid == IID_IWMReader)
        *ppv = static_cast<IWMReader *>(this);
    else if (riid == IID_IWMReaderAdvanced || riid == IID_IWMReaderAdvanced2)
        *ppv = static_cast<IWMReaderAdvanced2 *>(this);
    else if (riid == IID_IWMHeaderInfo)
        *ppv = static_cast<IWMHeaderInfo *>(this);
    else if (riid == IID_IWMProfile)
        *ppv = static_cast<IWMProfile *>(this);
    else if (riid == IID_IWMReaderNetworkConfig || riid == IID_IWMReaderNetworkConfig2)
        *ppv = static_cast<IWMReaderNetworkConfig2 *>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeWMReader::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) FakeWMReader::Release()
{
    LONG n = InterlockedDecrement(&m_cRef);
    if (!n)
        delete this;
    return n;
}

STDMETHODIMP FakeWMReader::Open(const WCHAR *pwszURL, IWMReaderCallback *pCallback, void *)
{
    // Logged before the callback check, so a refused Open still appears in the log.
    Record("Open " + Narrow(pwszURL));
    if (!pCallback)
        return E_INVALIDARG;
    // Blocks the calling thread until the event is set or 60 seconds pass, before any callback is
    // stored or any status posted.
    if (m_config.openReturnsOn)
        WaitForSingleObject(m_config.openReturnsOn, 60000);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second Open drops the references the first one took before keeping the new ones.
        if (m_pAdvanced)
            m_pAdvanced->Release();
        if (m_pCallback)
            m_pCallback->Release();
        m_pCallback = pCallback;
        m_pCallback->AddRef();
        // Cleared first so a callback without IWMReaderCallbackAdvanced leaves it null, and posted
        // samples are then skipped.
        m_pAdvanced = nullptr;
        pCallback->QueryInterface(IID_IWMReaderCallbackAdvanced, reinterpret_cast<void **>(&m_pAdvanced));
    }
    if (m_config.answerOpen) {
        HRESULT hr = m_config.openStatus;
        HANDLE answered = m_config.openAnswered;
        // hr and the event are copied into the closure, so the status already queued does not
        // depend on m_config when it runs.
        Post([this, hr, answered] {
            Status(WMT_OPENED, hr);
            if (answered)
                SetEvent(answered);
        });
    }
    return S_OK;
}

STDMETHODIMP FakeWMReader::Close()
{
    Record("Close");
    unsigned gen;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Bumping the generation drops samples and end of file still queued by an earlier Start.
        // The callback is released only after WMT_CLOSED has been delivered, in queue order.
        gen = ++m_generation;
        m_paused = false;
    }
    (void)gen;
    m_cv.notify_all();
    Post([this] {
        Status(WMT_CLOSED, S_OK);
        // The real reader lets go of the callback once closed.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pAdvanced)
            m_pAdvanced->Release();
        if (m_pCallback)
            m_pCallback->Release();
        m_pAdvanced = nullptr;
        m_pCallback = nullptr;
    });
    return S_OK;
}

STDMETHODIMP FakeWMReader::Start(QWORD cnsStart, QWORD cnsDuration, float fRate, void *)
{
    // Rate is logged as a whole percentage: Start(0, 0, 1.0f) logs "Start 0 0 100".
    Record("Start " + std::to_string(cnsStart) + " " + std::to_string(cnsDuration) + " " +
           std::to_string(static_cast<int>(fRate * 100)));
    unsigned gen;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        gen = ++m_generation;
        m_paused = false;
    }
    m_cv.notify_all();
    // True only while no Start, Stop or Close has followed this one; each queued sample and the
    // final end of file check it when they run, not when they are posted.
    auto current = [this, gen] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return gen == m_generation;
    };
    // These reports have no generation check and are queued ahead of WMT_STARTED.
    if (m_config.staleBeforeStarted) {
        Post([this] {
            Status(WMT_STOPPED, E_ABORT);
            Status(WMT_END_OF_FILE, S_OK);
        });
    }
    if (!m_config.answerStart)
        return S_OK;
    DWORD delay = m_config.startDelayMs;
    HRESULT startHr = m_config.startStatus;
    // With startDelayMs the event thread itself sleeps, so everything queued behind, samples
    // included, waits too.
    Post([this, delay, startHr] {
        if (delay)
            Sleep(delay);
        Status(WMT_STARTED, startHr);
    });
    // A failed start is reported through WMT_STARTED with its status and nothing follows; Start
    // still returns S_OK.
    if (FAILED(startHr))
        return S_OK;
    // Sample k falls at k times sampleInterval, and only times in [cnsStart, cnsStart +
    // cnsDuration) are queued, with no upper bound when cnsDuration is 0. With 5 samples at
    // 400000, Start(800000, 400000) queues only k = 2 (t = 800000), since 1200000 is excluded.
    QWORD end = cnsDuration ? cnsStart + cnsDuration : ~0ULL;
    for (int k = 0; k < m_config.samplesPerStream; ++k) {
        QWORD t = static_cast<QWORD>(k) * m_config.sampleInterval;
        if (t < cnsStart || t >= end)
            continue;
        // Queued by time, and within one time in profile order.
        for (const FakeStream &s : m_config.streams) {
            FakeStream stream = s;
            int index = k;
            Post([this, stream, index, t, current] {
                if (!current())
                    return;
                IWMReaderCallbackAdvanced *adv = nullptr;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // The receive list is read when the sample runs, so SetReceiveStreamSamples
                    // calls made after Start still take effect.
                    if (std::find(m_receiving.begin(), m_receiving.end(), stream.number) == m_receiving.end())
                        return;
                    adv = m_pAdvanced;
                    if (adv)
                        adv->AddRef();
                }
                if (!adv)
                    return;
                // emptySampleIndex gives a zero-length buffer at that index in every stream. The
                // fill byte for stream 2, sample 3 is 2 times 16 plus 3 = 35; the cast keeps only
                // the low byte of larger values.
                DWORD n = index == m_config.emptySampleIndex ? 0 : stream.sampleSize;
                // The payload says which stream and which sample it is.
                FakeBuffer *buf = new FakeBuffer(n, static_cast<BYTE>(stream.number * 16 + index));
                // Only each stream's first sample is flagged as a clean point; the duration passed
                // is the sample interval.
                adv->OnStreamSample(stream.number, t, m_config.sampleInterval,
                                    index == 0 ? WM_SF_CLEANPOINT : 0, buf, nullptr);
                // Drops the reference from new, so the callback must AddRef the buffer to keep it
                // past the call.
                buf->Release();
                adv->Release();
            });
        }
    }
    // Posted after every sample, so end of file arrives last unless a later Start, Stop or Close
    // made it stale.
    Post([this, current] {
        if (current())
            Status(WMT_END_OF_FILE, S_OK);
    });
    return S_OK;
}

STDMETHODIMP FakeWMReader::Stop()
{
    Record("Stop");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Like Close, the generation bump drops whatever Start still has queued; only WMT_STOPPED
        // follows.
        ++m_generation;
        m_paused = false;
    }
    m_cv.notify_all();
    Post([this] { Status(WMT_STOPPED, S_OK); });
    return S_OK;
}

STDMETHODIMP FakeWMReader::Pause()
{
    Record("Pause");
    if (m_config.wineGaps)
        return E_NOTIMPL;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Holds back the queue until Resume, Start, Stop or Close clears the flag; nothing is posted,
    // so no status reports the pause.
    m_paused = true;
    return S_OK;
}

STDMETHODIMP FakeWMReader::Resume()
{
    Record("Resume");
    if (m_config.wineGaps)
        return E_NOTIMPL;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paused = false;
    }
    m_cv.notify_all();
    return S_OK;
}

STDMETHODIMP FakeWMReader::SetManualStreamSelection(WINBOOL fSelection)
{
    Record("SetManualStreamSelection " + std::to_string(fSelection));
    return m_config.wineGaps ? E_NOTIMPL : S_OK;
}

STDMETHODIMP FakeWMReader::SetReceiveStreamSamples(WORD wStreamNum, WINBOOL fReceive)
{
    Record("SetReceiveStreamSamples " + std::to_string(wStreamNum) + " " + std::to_string(fReceive));
    // An unknown stream number is refused but has already been logged.
    if (!FindStream(wStreamNum))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removing before adding keeps each number at most once, so repeated calls change nothing.
    m_receiving.erase(std::remove(m_receiving.begin(), m_receiving.end(), wStreamNum), m_receiving.end());
    if (fReceive)
        m_receiving.push_back(wStreamNum);
    return S_OK;
}

STDMETHODIMP FakeWMReader::GetMaxStreamSampleSize(WORD wStream, DWORD *pcbMax)
{
    const FakeStream *s = FindStream(wStream);
    if (!s)
        return E_INVALIDARG;
    *pcbMax = m_config.maxStreamSampleSize ? m_config.maxStreamSampleSize : s->sampleSize;
    return S_OK;
}

STDMETHODIMP FakeWMReader::GetPlayMode(WMT_PLAY_MODE *pMode)
{
    if (m_config.wineGaps)
        return E_NOTIMPL;
    *pMode = m_config.playMode;
    return S_OK;
}

STDMETHODIMP FakeWMReader::GetAttributeByName(WORD *stream_num, LPCWSTR name, WMT_ATTR_DATATYPE *type,
                                              BYTE *value, WORD *length)
{
    // Only stream 0 is answered, and only for Duration and StereoscopicSkip when the config has
    // them, each as an 8-byte QWORD. With value null or *length below 8 nothing is copied, yet the
    // call succeeds and *length becomes 8, so it also works as a size query.
    if (!stream_num || !name || !type || !length || *stream_num != 0)
        return E_INVALIDARG;
    QWORD v;
    if (!wcscmp(name, L"Duration") && m_config.hasDuration)
        v = m_config.duration;
    else if (!wcscmp(name, L"StereoscopicSkip") && m_config.hasSkip)
        v = m_config.skip;
    else
        return E_FAIL;  // not in the header
    *type = WMT_TYPE_QWORD;
    if (value && *length >= sizeof(v))
        memcpy(value, &v, sizeof(v));
    *length = sizeof(v);
    return S_OK;
}

STDMETHODIMP FakeWMReader::GetStreamCount(DWORD *pcStreams)
{
    *pcStreams = static_cast<DWORD>(m_config.streams.size());
    return S_OK;
}

STDMETHODIMP FakeWMReader::GetStream(DWORD dwStreamIndex, IWMStreamConfig **ppConfig)
{
    // Counts in profile order, unlike GetStreamByNumber; the new config starts with one reference,
    // which becomes the caller's.
    if (dwStreamIndex >= m_config.streams.size())
        return E_INVALIDARG;
    *ppConfig = new FakeStreamConfig(m_config.streams[dwStreamIndex]);
    return S_OK;
}

STDMETHODIMP FakeWMReader::GetStreamByNumber(WORD wStreamNum, IWMStreamConfig **ppConfig)
{
    const FakeStream *s = FindStream(wStreamNum);
    if (!s)
        return E_INVALIDARG;
    *ppConfig = new FakeStreamConfig(*s);
    return S_OK;
}

STDMETHODIMP FakeWMReader::SetBufferingTime(QWORD t)
{
    // wineGaps makes this and the network setters below answer E_NOTIMPL as well, each after
    // logging the call.
    Record("SetBufferingTime " + std::to_string(t));
    return m_config.wineGaps ? E_NOTIMPL : S_OK;
}

// Defines a setter that logs its name and value, such as "SetEnableUDP 1", and answers as
// SetBufferingTime does.
#define FAKE_RECORD_BOOL(method)                                                                             \
    STDMETHODIMP FakeWMReader::method(WINBOOL b)                                                             \
    {                                                                                                        \
        Record(std::string(#method " ") + std::to_string(b));                                                \
        return m_config.wineGaps ? E_NOTIMPL : S_OK;                                                         \
    }
FAKE_RECORD_BOOL(SetEnableMulticast)
FAKE_RECORD_BOOL(SetEnableUDP)
FAKE_RECORD_BOOL(SetEnableContentCaching)
FAKE_RECORD_BOOL(SetEnableFastCache)
FAKE_RECORD_BOOL(SetEnableResends)
FAKE_RECORD_BOOL(SetEnableThinning)

STDMETHODIMP FakeWMReader::ResetProtocolRollover()
{
    Record("ResetProtocolRollover");
    return m_config.wineGaps ? E_NOTIMPL : S_OK;
}

STDMETHODIMP FakeWMReader::SetAutoReconnectLimit(DWORD n)
{
    Record("SetAutoReconnectLimit " + std::to_string(n));
    return m_config.wineGaps ? E_NOTIMPL : S_OK;
}
