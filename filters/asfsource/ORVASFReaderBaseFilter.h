// "ASF Source": the system's own DirectShow source filter over the Windows Media
// Format run time's asynchronous reader. One output pin per audio and video
// stream; the reader paces delivery; buffering, end of file and errors reach the
// owner only through the status callback it hands in (the pins deliver no
// end-of-stream).
#pragma once
#include "platform/dshowbase/streams.h"
#include "platform/asfhttp/JovHttpAsfReaderCreate.h"
#include "platform/wmvcore/WmvCore.h"
#include "filters/asfsource/IORVASFReaderSource.h"
#include "filters/asfsource/ORVASFCredentialSetting.h"
#include "filters/asfsource/ORVASFReaderCallback.h"
#include "filters/asfsource/ORVASFStatusWait.h"

class CORVASFOutputPin;

// {AB59704F-8462-4F63-8549-F838CE62F7B1}
static const GUID CLSID_ORVASFReaderSource = {
    0xab59704f, 0x8462, 0x4f63, {0x85, 0x49, 0xf8, 0x38, 0xce, 0x62, 0xf7, 0xb1}};

// How long the filter waits for the reader to confirm a request.
struct ORVASFReaderTimeouts {
    DWORD openMs = 60000;
    DWORD startMs = 3000;
    DWORD shutdownMs = 1000;
};

class CORVASFReaderBaseFilter : public CBaseFilter,
                                public IORVASFReaderSource,
                                public IFileSourceFilter,
                                public IWMReaderCallback,
                                public IWMCredentialCallback,
                                public IWMReaderCallbackAdvanced,
                                public IServiceProvider {
public:
    static constexpr int kMaxPins = 128;

    // createReader is the seam to the run time: WMCreateReader by default.
    // createNetworkReader makes the reader tried for an http URL that the
    // first one cannot open (the project's HTTP reader by default; null for none).
    CORVASFReaderBaseFilter(LPUNKNOWN pUnk, HRESULT *phr, PFN_WMCreateReader createReader = WmvCreateReader,
                            const CORVASFCredentialSetting &credentials = CORVASFCredentialSetting(),
                            PFN_WMCreateReader createNetworkReader = JovCreateHttpAsfReader);
    ~CORVASFReaderBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    void SetTimeouts(const ORVASFReaderTimeouts &t) { m_timeouts = t; }

    // CBaseFilter
    int GetPinCount() override;
    CBasePin *GetPin(int n) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE *State) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;

    // IORVASFReaderSource
    STDMETHODIMP SetCredentialCallback(IWMCredentialCallback *pCallback) override;
    STDMETHODIMP SetStatusCallback(IWMStatusCallback *pCallback) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR *ppszFileName, AM_MEDIA_TYPE *pmt) override;

    // IWMStatusCallback, IWMReaderCallback, IWMReaderCallbackAdvanced,
    // IWMCredentialCallback
    DECLARE_ORV_WM_READER_CALLBACKS

    // IServiceProvider
    STDMETHODIMP QueryService(REFGUID guidService, REFIID riid, void **ppv) override;

    // For the pins.
    // resuming: from a position no later than where any pin's delivered
    // samples end, each pin skipping what it already delivered.
    HRESULT StartReader(QWORD start, QWORD duration, double rate, bool resuming = false);
    // Stops a started reader and waits until it stopped calling back; the
    // reader stays open for the next StartReader.
    HRESULT HaltReader();
    HRESULT ConfigureStreams(CORVASFOutputPin *pPin);
    HRESULT CreateOutputPins(int count, const WORD *streamNumbers, const GUID *majorTypes);
    QWORD Duration() const { return m_duration; }
    QWORD StartPosition() const { return m_startPosition; }
    QWORD PlayDuration() const { return m_playDuration; }
    bool IsOpen() const { return m_bOpen; }

private:
    HRESULT OpenReader();
    // Lets go of a reader whose Open did not come back in time.
    void AbandonReader();
    HRESULT OpenWithNetworkReader();
    HRESULT CreateStreamPins();
    void StopReader();
    void CloseAll();
    void ReleasePins();
    HRESULT QueryPlayMode(WMT_PLAY_MODE *pMode);
    HRESULT PauseReader();
    HRESULT ResumeReader();
    HRESULT StopStreamingForPause();
    void StopLiveStream();
    QWORD ResumePosition() const;
    HRESULT WaitFor(WMT_STATUS status, DWORD timeoutMs);
    void ApplyNetworkSettings();
    QWORD ReadQwordAttribute(LPCWSTR name);

    CCritSec m_csFilter;  // the base filter's lock; also the pins'
    PFN_WMCreateReader m_pfnCreateReader = nullptr;
    PFN_WMCreateReader m_pfnCreateNetworkReader = nullptr;
    CORVASFCredentialSetting m_credentials;
    ORVASFReaderTimeouts m_timeouts;

    IWMReader *m_pReader = nullptr;
    CORVASFReaderCallback *m_pCallback = nullptr;         // what the reader calls; forwards to us
    IWMCredentialCallback *m_pOuterCredential = nullptr;  // not held
    IWMStatusCallback *m_pOuterStatus = nullptr;          // not held
    IWMHeaderInfo *m_pHeaderInfo = nullptr;
    IWMReaderAdvanced2 *m_pReaderAdvanced = nullptr;
    IWMProfile *m_pProfile = nullptr;
    CORVASFStatusWait m_statusWait;
    DWORD m_decodedOutput = 0;  // always 0: compressed stream samples only
    QWORD m_duration = 0;
    QWORD m_startPosition = 0;
    QWORD m_playDuration = 0;
    double m_rate = 1.0;
    CORVASFOutputPin *m_pins[kMaxPins] = {};
    DWORD m_pinStreams[kMaxPins] = {};
    DWORD m_streamToPin[kMaxPins] = {};
    GUID m_pinMajorTypes[kMaxPins] = {};
    int m_pinCount = 0;
    bool m_bOpen = false;
    bool m_bStarted = false;        // the reader was started and not stopped since
    bool m_bPauseEmulated = false;  // Pause was done as a stop (the run time has no pause)
    QWORD m_pausedPosition = 0;
    LPWSTR m_pFileName = nullptr;
};
