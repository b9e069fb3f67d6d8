// A recording stand-in for the Windows Media run time's asynchronous reader.
// Statuses and stream samples are reported from a thread of its own, as the
// real reader does; every call the filter makes is logged.
#pragma once
#include <windows.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "platform/wmvcore/WmvCore.h"

// One stream of the profile; its number is the key for SetReceiveStreamSamples, GetStreamByNumber
// and sample delivery, and it sets each sample buffer's fill byte.
struct FakeStream {
    WORD number;
    // MEDIATYPE_Video gives a video format from GetMediaType; any other value gives PCM audio.
    GUID major;
    // Passed on only as the media subtype; the format block does not depend on it.
    GUID subtype;
    DWORD sampleSize;  // bytes of each sample; 0 gives empty buffers
};

// Copied by the reader's constructor, so changes made afterwards reach neither that reader nor the
// stream configs it hands out.
struct FakeReaderConfig {
    std::vector<FakeStream> streams;  // in profile order
    // Answers GetAttributeByName("Duration"); 10000000 in 100-nanosecond units is one second.
    // Cleared, the attribute is reported absent with E_FAIL.
    bool hasDuration = true;
    QWORD duration = 10000000;
    // The same for "StereoscopicSkip", absent by default.
    bool hasSkip = false;
    QWORD skip = 0;
    // Answer E_NOTIMPL to SetManualStreamSelection, GetPlayMode, Pause and Resume.
    bool wineGaps = false;
    // Returned by GetPlayMode unless wineGaps is set.
    WMT_PLAY_MODE playMode = WMT_PLAY_MODE_LOCAL;
    // When false, Open still succeeds but WMT_OPENED is never sent and openAnswered is never set.
    bool answerOpen = true;
    // The status WMT_OPENED carries; Open itself returns S_OK either way.
    HRESULT openStatus = S_OK;
    // Open itself does not come back until this event is set (at most a
    // minute), as the platform's reader does on a damaged file.
    HANDLE openReturnsOn = nullptr;
    HANDLE openAnswered = nullptr;  // set once WMT_OPENED went to the callback
    // When false, Start only logs and, if asked, posts the stale reports: no WMT_STARTED, samples
    // or end of file.
    bool answerStart = true;
    // A failing value goes out with WMT_STARTED and no samples or end of file follow.
    HRESULT startStatus = S_OK;
    // Before confirming a start, report a stale stop and end of file first and
    // confirm only after this delay.
    bool staleBeforeStarted = false;
    // The event thread sleeps this long before sending WMT_STARTED, holding up everything queued
    // behind it.
    DWORD startDelayMs = 0;
    // Sample times run from 0 in steps of sampleInterval; with the defaults they are 0, 400000,
    // ... 1600000, five per stream spanning 0 to 160 ms.
    int samplesPerStream = 5;
    QWORD sampleInterval = 400000;  // 40 ms
    int emptySampleIndex = -1;      // that sample of every stream comes with no data
    DWORD maxStreamSampleSize = 0;  // answered by GetMaxStreamSampleSize (0: the stream's size)
};

// One object answers all five interface families with one shared reference count; each interface
// reached through QueryInterface leads back to the same object.
class FakeWMReader : public IWMReader,
                     public IWMReaderAdvanced2,
                     public IWMHeaderInfo,
                     public IWMProfile,
                     public IWMReaderNetworkConfig2 {
public:
    explicit FakeWMReader(const FakeReaderConfig &config);
    virtual ~FakeWMReader();

    // What the filter asked, in order ("Open", "Start 0 100 1", "Stop" ...).
    std::vector<std::string> Log();
    // True only for an exact match with a whole entry.
    bool Logged(const std::string &entry);
    // Counts entries that begin with prefix.
    int CountLogged(const std::string &prefix);
    void ClearLog();
    // True while stream was last turned on with SetReceiveStreamSamples.
    bool ReceivesStreamSamples(WORD stream);
    // Read without the lock; it starts at 1, the reference held by whoever constructed the reader.
    LONG RefCount() const { return m_cRef; }
    // As the server at site asking for a login does: through the callback given to Open.
    HRESULT AskCredentials(const WCHAR *realm, const WCHAR *site, WCHAR *user, DWORD cchUser, WCHAR *password,
                           DWORD cchPassword, DWORD *flags);
    // Blocks until the event thread has nothing queued (or timeoutMs passed).
    bool WaitIdle(DWORD timeoutMs);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IWMReader
    STDMETHODIMP Open(const WCHAR *pwszURL, IWMReaderCallback *pCallback, void *pvContext) override;
    STDMETHODIMP Close() override;
    // Stubs throughout the interfaces below answer E_NOTIMPL and log nothing, so a call to one
    // leaves no entry in Log.
    STDMETHODIMP GetOutputCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputProps(DWORD, IWMOutputMediaProps **) override { return E_NOTIMPL; }
    STDMETHODIMP SetOutputProps(DWORD, IWMOutputMediaProps *) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputFormatCount(DWORD, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputFormat(DWORD, DWORD, IWMOutputMediaProps **) override { return E_NOTIMPL; }
    STDMETHODIMP Start(QWORD cnsStart, QWORD cnsDuration, float fRate, void *pvContext) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Resume() override;

    // IWMReaderAdvanced
    STDMETHODIMP SetUserProvidedClock(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetUserProvidedClock(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP DeliverTime(QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetManualStreamSelection(WINBOOL fSelection) override;
    STDMETHODIMP GetManualStreamSelection(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamsSelected(WORD, WORD *, WMT_STREAM_SELECTION *) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamSelected(WORD, WMT_STREAM_SELECTION *) override { return E_NOTIMPL; }
    STDMETHODIMP SetReceiveSelectionCallbacks(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetReceiveSelectionCallbacks(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetReceiveStreamSamples(WORD wStreamNum, WINBOOL fReceive) override;
    STDMETHODIMP GetReceiveStreamSamples(WORD, WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetAllocateForOutput(DWORD, WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetAllocateForOutput(DWORD, WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetAllocateForStream(WORD, WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetAllocateForStream(WORD, WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP GetStatistics(WM_READER_STATISTICS *) override { return E_NOTIMPL; }
    STDMETHODIMP SetClientInfo(WM_READER_CLIENTINFO *) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxOutputSampleSize(DWORD, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxStreamSampleSize(WORD wStream, DWORD *pcbMax) override;
    STDMETHODIMP NotifyLateDelivery(QWORD) override { return E_NOTIMPL; }

    // IWMReaderAdvanced2
    STDMETHODIMP SetPlayMode(WMT_PLAY_MODE) override { return E_NOTIMPL; }
    STDMETHODIMP GetPlayMode(WMT_PLAY_MODE *pMode) override;
    STDMETHODIMP GetBufferProgress(DWORD *, QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetDownloadProgress(DWORD *, QWORD *, QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetSaveAsProgress(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SaveFileAs(const WCHAR *) override { return E_NOTIMPL; }
    STDMETHODIMP GetProtocolName(WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP StartAtMarker(WORD, QWORD, float, void *) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE *, BYTE *, WORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetOutputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE *, WORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Preroll(QWORD, QWORD, float) override { return E_NOTIMPL; }
    STDMETHODIMP SetLogClientID(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetLogClientID(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP StopBuffering() override { return E_NOTIMPL; }
    STDMETHODIMP OpenStream(IStream *, IWMReaderCallback *, void *) override { return E_NOTIMPL; }

    // IWMHeaderInfo
    STDMETHODIMP GetAttributeCount(WORD, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetAttributeByIndex(WORD, WORD *, WCHAR *, WORD *, WMT_ATTR_DATATYPE *, BYTE *,
                                     WORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetAttributeByName(WORD *stream_num, LPCWSTR name, WMT_ATTR_DATATYPE *type, BYTE *value,
                                    WORD *length) override;
    STDMETHODIMP SetAttribute(WORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE *, WORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetMarkerCount(WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetMarker(WORD, WCHAR *, WORD *, QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP AddMarker(LPCWSTR_WMSDK_TYPE_SAFE, QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveMarker(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetScriptCount(WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetScript(WORD, WCHAR *, WORD *, WCHAR *, WORD *, QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP AddScript(LPCWSTR_WMSDK_TYPE_SAFE, LPCWSTR_WMSDK_TYPE_SAFE, QWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RemoveScript(WORD) override { return E_NOTIMPL; }

    // IWMProfile
    STDMETHODIMP GetVersion(WMT_VERSION *) override { return E_NOTIMPL; }
    STDMETHODIMP GetName(WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetName(const WCHAR *) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetDescription(const WCHAR *) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamCount(DWORD *pcStreams) override;
    STDMETHODIMP GetStream(DWORD dwStreamIndex, IWMStreamConfig **ppConfig) override;
    STDMETHODIMP GetStreamByNumber(WORD wStreamNum, IWMStreamConfig **ppConfig) override;
    STDMETHODIMP RemoveStream(IWMStreamConfig *) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveStreamByNumber(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddStream(IWMStreamConfig *) override { return E_NOTIMPL; }
    STDMETHODIMP ReconfigStream(IWMStreamConfig *) override { return E_NOTIMPL; }
    STDMETHODIMP CreateNewStream(REFGUID, IWMStreamConfig **) override { return E_NOTIMPL; }
    STDMETHODIMP GetMutualExclusionCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetMutualExclusion(DWORD, IWMMutualExclusion **) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveMutualExclusion(IWMMutualExclusion *) override { return E_NOTIMPL; }
    STDMETHODIMP AddMutualExclusion(IWMMutualExclusion *) override { return E_NOTIMPL; }
    STDMETHODIMP CreateNewMutualExclusion(IWMMutualExclusion **) override { return E_NOTIMPL; }

    // IWMReaderNetworkConfig (only what the filter sets is recorded)
    STDMETHODIMP GetBufferingTime(QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetBufferingTime(QWORD t) override;
    STDMETHODIMP GetUDPPortRanges(WM_PORT_NUMBER_RANGE *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetUDPPortRanges(WM_PORT_NUMBER_RANGE *, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetProxySettings(const WCHAR *, WMT_PROXY_SETTINGS *) override { return E_NOTIMPL; }
    STDMETHODIMP SetProxySettings(LPCWSTR, WMT_PROXY_SETTINGS) override { return E_NOTIMPL; }
    STDMETHODIMP GetProxyHostName(const WCHAR *, WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetProxyHostName(const WCHAR *, const WCHAR *) override { return E_NOTIMPL; }
    STDMETHODIMP GetProxyPort(const WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetProxyPort(const WCHAR *, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetProxyExceptionList(const WCHAR *, WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetProxyExceptionList(const WCHAR *, const WCHAR *) override { return E_NOTIMPL; }
    STDMETHODIMP GetProxyBypassForLocal(const WCHAR *, WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetProxyBypassForLocal(const WCHAR *, WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetForceRerunAutoProxyDetection(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetForceRerunAutoProxyDetection(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetEnableMulticast(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetEnableMulticast(WINBOOL b) override;
    STDMETHODIMP GetEnableHTTP(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetEnableHTTP(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetEnableUDP(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetEnableUDP(WINBOOL b) override;
    STDMETHODIMP GetEnableTCP(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetEnableTCP(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ResetProtocolRollover() override;
    STDMETHODIMP GetConnectionBandwidth(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetConnectionBandwidth(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetNumProtocolsSupported(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetSupportedProtocolName(DWORD, WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP AddLoggingUrl(const WCHAR *) override { return E_NOTIMPL; }
    STDMETHODIMP GetLoggingUrl(DWORD, WCHAR *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetLoggingUrlCount(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP ResetLoggingUrlList() override { return E_NOTIMPL; }

    // IWMReaderNetworkConfig2
    STDMETHODIMP GetEnableContentCaching(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetEnableContentCaching(WINBOOL b) override;
    STDMETHODIMP GetEnableFastCache(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetEnableFastCache(WINBOOL b) override;
    STDMETHODIMP GetAcceleratedStreamingDuration(QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetAcceleratedStreamingDuration(QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetAutoReconnectLimit(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetAutoReconnectLimit(DWORD n) override;
    STDMETHODIMP GetEnableResends(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetEnableResends(WINBOOL b) override;
    STDMETHODIMP GetEnableThinning(WINBOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP SetEnableThinning(WINBOOL b) override;
    STDMETHODIMP GetMaxNetPacketSize(DWORD *) override { return E_NOTIMPL; }

private:
    // Called at the start of each logged method, before any argument check.
    void Record(const std::string &entry);
    void Post(std::function<void()> action);
    // Calls the callback's OnStatus with no value attached.
    void Status(WMT_STATUS status, HRESULT hr);
    void EventThread();
    const FakeStream *FindStream(WORD number) const;

    // Read without the lock from any thread; nothing changes it after construction.
    FakeReaderConfig m_config;
    volatile LONG m_cRef = 1;
    // Guards the queue, the flags, m_generation, the log, the receive list and both callback
    // pointers.
    std::mutex m_mutex;
    // Wakes the event thread on Post, Resume, Start, Stop, Close and destruction.
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    // Set while an action runs with the lock dropped; WaitIdle needs it because that action has
    // already left the queue.
    bool m_busy = false;
    bool m_quit = false;
    // Set by Pause; holds back queued actions but not the one already running.
    bool m_paused = false;
    // Bumped by Start, Stop and Close; queued samples and end of file run only if it still equals
    // the value their Start took.
    unsigned m_generation = 0;
    std::vector<std::string> m_log;
    // Stream numbers turned on with SetReceiveStreamSamples, each at most once; samples of other
    // streams are dropped when they come up.
    std::vector<WORD> m_receiving;
    // An owned reference taken in Open, released by the closure Close posts, by a later Open or by
    // the destructor.
    IWMReaderCallback *m_pCallback = nullptr;
    // Null when the Open callback lacks IWMReaderCallbackAdvanced, in which case no samples are
    // delivered.
    IWMReaderCallbackAdvanced *m_pAdvanced = nullptr;
    // Started in the constructor and joined in the destructor; actions still queued then never
    // run.
    std::thread m_thread;
};

// The reader-creation seam: hands out the reader set up last (or fails).
struct FakeReaderFactory {
    static FakeWMReader *next;  // handed out (a new reference) by Create
    static HRESULT failWith;    // when a failure, Create answers it
    // Counts every Create call, failing ones included.
    static int calls;
    // dwRights from the latest Create, recorded even when it fails.
    static DWORD lastRights;
    // pUnkCert is ignored.
    static HRESULT WINAPI Create(IUnknown *pUnkCert, DWORD dwRights, IWMReader **ppReader);
};
