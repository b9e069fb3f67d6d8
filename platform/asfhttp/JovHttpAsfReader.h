// The HTTP ASF reader stand-in: an asynchronous Windows Media reader
// (IWMReader, IWMReaderAdvanced2, IWMHeaderInfo) for http URLs, which Wine's
// reader cannot open. It reads the ASF stream a server sends in answer to one
// GET (the header, then packets, as the network sink stand-in serves it),
// decodes MJPEG video into bottom-up RGB24 and hands each frame, and each PCM
// block, to the callback as stream samples, in the order they arrive. Status
// goes to the callback from the reader's own thread, as the platform's does.
#pragma once
#include <winsock2.h>
#include <memory>
#include <string>
#include <vector>
#include "platform/wmwriter/JovWMHeaderInfoNoMarkers.h"
#include "platform/asfstream/AsfHeader.h"
#include "platform/asfstream/AsfPacketReader.h"
#include "platform/asfstream/HttpStream.h"
#include "platform/asfstream/JpegDecoder.h"
#include "platform/wmwriter/JovNSSBuffer.h"
#include "platform/asfhttp/JovHttpAsfReaderCreate.h"

class CJovWMProfile;

class CJovHttpAsfReader : public IWMReader,
                          public IWMReaderAdvanced2,
                          public CJovWMHeaderInfoNoMarkers,
                          private IAsfObjectTarget {
public:
    static CJovHttpAsfReader *Create();  // one reference, or null

    // How long the whole open may take: connecting, the request, the
    // response head and the stream's header.
    static constexpr DWORD kOpenTimeoutMs = 10000;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IWMReader
    STDMETHODIMP Open(const WCHAR *pwszURL, IWMReaderCallback *pCallback, void *pvContext) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP GetOutputCount(DWORD *pcOutputs) override;
    STDMETHODIMP GetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps **ppOutput) override;
    STDMETHODIMP SetOutputProps(DWORD dwOutputNum, IWMOutputMediaProps *pOutput) override;
    STDMETHODIMP GetOutputFormatCount(DWORD dwOutputNumber, DWORD *pcFormats) override;
    STDMETHODIMP GetOutputFormat(DWORD dwOutputNumber, DWORD dwFormatNumber,
                                 IWMOutputMediaProps **ppProps) override;
    STDMETHODIMP Start(QWORD cnsStart, QWORD cnsDuration, float fRate, void *pvContext) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Resume() override;
    // IWMReaderAdvanced
    STDMETHODIMP SetUserProvidedClock(BOOL fUserClock) override;
    STDMETHODIMP GetUserProvidedClock(BOOL *pfUserClock) override;
    STDMETHODIMP DeliverTime(QWORD cnsTime) override;
    STDMETHODIMP SetManualStreamSelection(BOOL fSelection) override;
    STDMETHODIMP GetManualStreamSelection(BOOL *pfSelection) override;
    STDMETHODIMP SetStreamsSelected(WORD cStreamCount, WORD *pwStreamNumbers,
                                    WMT_STREAM_SELECTION *pSelections) override;
    STDMETHODIMP GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION *pSelection) override;
    STDMETHODIMP SetReceiveSelectionCallbacks(BOOL fGetCallbacks) override;
    STDMETHODIMP GetReceiveSelectionCallbacks(BOOL *pfGetCallbacks) override;
    STDMETHODIMP SetReceiveStreamSamples(WORD wStreamNum, BOOL fReceiveStreamSamples) override;
    STDMETHODIMP GetReceiveStreamSamples(WORD wStreamNum, BOOL *pfReceiveStreamSamples) override;
    STDMETHODIMP SetAllocateForOutput(DWORD dwOutputNum, BOOL fAllocate) override;
    STDMETHODIMP GetAllocateForOutput(DWORD dwOutputNum, BOOL *pfAllocate) override;
    STDMETHODIMP SetAllocateForStream(WORD wStreamNum, BOOL fAllocate) override;
    STDMETHODIMP GetAllocateForStream(WORD dwStreamNum, BOOL *pfAllocate) override;
    STDMETHODIMP GetStatistics(WM_READER_STATISTICS *pStatistics) override;
    STDMETHODIMP SetClientInfo(WM_READER_CLIENTINFO *pClientInfo) override;
    STDMETHODIMP GetMaxOutputSampleSize(DWORD dwOutput, DWORD *pcbMax) override;
    STDMETHODIMP GetMaxStreamSampleSize(WORD wStream, DWORD *pcbMax) override;
    STDMETHODIMP NotifyLateDelivery(QWORD cnsLateness) override;
    // IWMReaderAdvanced2
    STDMETHODIMP SetPlayMode(WMT_PLAY_MODE Mode) override;
    STDMETHODIMP GetPlayMode(WMT_PLAY_MODE *pMode) override;
    STDMETHODIMP GetBufferProgress(DWORD *pdwPercent, QWORD *pcnsBuffering) override;
    STDMETHODIMP GetDownloadProgress(DWORD *pdwPercent, QWORD *pqwBytesDownloaded,
                                     QWORD *pcnsDownload) override;
    STDMETHODIMP GetSaveAsProgress(DWORD *pdwPercent) override;
    STDMETHODIMP SaveFileAs(const WCHAR *pwszFilename) override;
    STDMETHODIMP GetProtocolName(WCHAR *pwszProtocol, DWORD *pcchProtocol) override;
    STDMETHODIMP StartAtMarker(WORD wMarkerIndex, QWORD cnsDuration, float fRate, void *pvContext) override;
    STDMETHODIMP GetOutputSetting(DWORD dwOutputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE *pType, BYTE *pValue,
                                  WORD *pcbLength) override;
    STDMETHODIMP SetOutputSetting(DWORD dwOutputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                                  const BYTE *pValue, WORD cbLength) override;
    STDMETHODIMP Preroll(QWORD cnsStart, QWORD cnsDuration, float fRate) override;
    STDMETHODIMP SetLogClientID(BOOL fLogClientID) override;
    STDMETHODIMP GetLogClientID(BOOL *pfLogClientID) override;
    STDMETHODIMP StopBuffering() override;
    STDMETHODIMP OpenStream(IStream *pStream, IWMReaderCallback *pCallback, void *pvContext) override;
    // IWMHeaderInfo: attributes (markers and scripts in the base)
    STDMETHODIMP GetAttributeCount(WORD stream_num, WORD *attributes) override;
    STDMETHODIMP GetAttributeByIndex(WORD index, WORD *stream_num, WCHAR *name, WORD *name_len,
                                     WMT_ATTR_DATATYPE *type, BYTE *value, WORD *length) override;
    STDMETHODIMP GetAttributeByName(WORD *stream_num, LPCWSTR name, WMT_ATTR_DATATYPE *type, BYTE *value,
                                    WORD *length) override;
    STDMETHODIMP SetAttribute(WORD stream_num, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE *value,
                              WORD length) override;

    // Splits an http URL; false for anything else (other schemes, no host, a
    // bad port, user information, characters that do not belong in a request).
    static bool ParseUrl(const std::wstring &url, std::string *host, std::string *port, std::string *path);

private:
    struct Stream {
        WORD number = 0;
        bool video = false;
        bool decode = false;  // MJPEG frames become RGB24
        int width = 0, height = 0;
        BOOL receiveStreamSamples = TRUE;
        AsfStreamInfo info;  // as delivered (decoded type for MJPEG)
    };
    CJovHttpAsfReader();
    virtual ~CJovHttpAsfReader();
    static DWORD WINAPI ThreadProc(void *self);
    void Run();
    HRESULT Connect(const CDeadline &deadline);
    HRESULT ReadHeader(const CDeadline &deadline, std::vector<BYTE> *pending);
    void Status(WMT_STATUS status, HRESULT hr);
    HRESULT OnObject(WORD stream, DWORD presentationMs, bool key, const BYTE *data, DWORD size) override;
    Stream *FindStream(WORD number);

    volatile LONG m_cRef = 1;
    bool m_winsock = false;
    CRITICAL_SECTION m_csReader;                      // guards the state below
    CRITICAL_SECTION m_csDeliver;                     // held while a sample is with the callback
    IWMReaderCallback *m_callback = nullptr;          // held
    IWMReaderCallbackAdvanced *m_advanced = nullptr;  // held, when the callback has it
    void *m_context = nullptr;
    std::string m_host, m_port, m_path;
    CHttpConnection m_connection;  // Close cancels its waits from another thread
    volatile LONG m_closing = 0;   // ends a frame's decoding
    HANDLE m_thread = nullptr;
    HANDLE m_wake = nullptr;  // Start, Stop or Close asked
    bool m_startAsked = false, m_stopAsked = false, m_closeAsked = false;
    bool m_delivering = false;
    CAsfHeader m_header;
    std::vector<Stream> m_streams;
    CJovWMProfile *m_profile = nullptr;  // held
    std::unique_ptr<CAsfPacketReader> m_packets;
    CJpegDecoder m_jpeg;
    std::vector<BYTE> m_frame;  // one decoded frame, reused
    CJovNSSBufferSlot m_sample;
};
