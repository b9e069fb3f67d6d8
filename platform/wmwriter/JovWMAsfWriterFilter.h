// The DirectShow face of the writer stand-in, in place of the system's
// "WM ASF Writer" filter: configured with a profile, it has one input pin per
// profile stream ("Video Input 01", "Audio Input 01", ...), takes uncompressed
// RGB video and PCM audio, and hands each sample to its writer, which writes
// from the first Pause to the next Stop. The writer is reached through
// IServiceProvider, as on the platform.
#pragma once
#include <string>
#include <vector>
#include "platform/dshowbase/streams.h"
#include "platform/wmwriter/JovNSSBuffer.h"
#include "platform/wmwriter/WMWriterInterfaces.h"

class CJovWMWriter;
class CJovWMAsfWriterFilter;

class CJovWMAsfWriterInputPin : public CBaseInputPin {
public:
    CJovWMAsfWriterInputPin(CJovWMAsfWriterFilter *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName,
                            DWORD input, const GUID &major);

    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT Active() override;
    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP EndOfStream() override;

    bool Ended() const { return m_ended; }

private:
    CJovWMAsfWriterFilter *m_pWriterFilter;
    DWORD m_input;
    GUID m_major;
    CCritSec m_csReceive;  // one sample at a time into the writer
    CJovNSSBufferSlot m_view;
    REFERENCE_TIME m_next = 0;  // where an untimed sample goes
    bool m_ended = false;
};

class CJovWMAsfWriterFilter : public CBaseFilter,
                              public IConfigAsfWriter,
                              public IFileSinkFilter,
                              public IServiceProvider,
                              public IWMHeaderInfo,
                              public IAMFilterMiscFlags {
public:
    static CJovWMAsfWriterFilter *Create(HRESULT *phr);  // one reference, or null

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // CBaseFilter
    int GetPinCount() override;
    CBasePin *GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // IConfigAsfWriter
    STDMETHODIMP ConfigureFilterUsingProfileId(DWORD dwProfileId) override;
    STDMETHODIMP GetCurrentProfileId(DWORD *pdwProfileId) override;
    STDMETHODIMP ConfigureFilterUsingProfileGuid(REFGUID guidProfile) override;
    STDMETHODIMP GetCurrentProfileGuid(GUID *pProfileGuid) override;
    STDMETHODIMP ConfigureFilterUsingProfile(IWMProfile *pProfile) override;
    STDMETHODIMP GetCurrentProfile(IWMProfile **ppProfile) override;
    STDMETHODIMP SetIndexMode(BOOL bIndexFile) override;
    STDMETHODIMP GetIndexMode(BOOL *pbIndexFile) override;

    // IFileSinkFilter
    STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR *ppszFileName, AM_MEDIA_TYPE *pmt) override;

    // IAMFilterMiscFlags: a renderer, so the graph waits for its end of stream.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // IServiceProvider
    STDMETHODIMP QueryService(REFGUID guidService, REFIID riid, void **ppv) override;

    // IWMHeaderInfo: the writer's
    STDMETHODIMP GetAttributeCount(WORD stream_num, WORD *attributes) override;
    STDMETHODIMP GetAttributeByIndex(WORD index, WORD *stream_num, WCHAR *name, WORD *name_len,
                                     WMT_ATTR_DATATYPE *type, BYTE *value, WORD *length) override;
    STDMETHODIMP GetAttributeByName(WORD *stream_num, LPCWSTR name, WMT_ATTR_DATATYPE *type, BYTE *value,
                                    WORD *length) override;
    STDMETHODIMP SetAttribute(WORD stream_num, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE *value,
                              WORD length) override;
    STDMETHODIMP GetMarkerCount(WORD *markers) override;
    STDMETHODIMP GetMarker(WORD index, WCHAR *marker_name, WORD *marker_len, QWORD *marker_time) override;
    STDMETHODIMP AddMarker(LPCWSTR_WMSDK_TYPE_SAFE marker_name, QWORD marker_time) override;
    STDMETHODIMP RemoveMarker(WORD index) override;
    STDMETHODIMP GetScriptCount(WORD *scripts) override;
    STDMETHODIMP GetScript(WORD index, WCHAR *type, WORD *type_len, WCHAR *command, WORD *command_len,
                           QWORD *script_time) override;
    STDMETHODIMP AddScript(LPCWSTR_WMSDK_TYPE_SAFE type, LPCWSTR_WMSDK_TYPE_SAFE command,
                           QWORD script_time) override;
    STDMETHODIMP RemoveScript(WORD index) override;

    // For the pins.
    CJovWMWriter *Writer() const { return m_writer; }
    void PinEnded();

private:
    CJovWMAsfWriterFilter(CJovWMWriter *writer, HRESULT *phr);
    ~CJovWMAsfWriterFilter() override;
    void DeletePins();

    CCritSec m_csFilter;              // the filter's and pins' lock
    CJovWMWriter *m_writer;           // held
    IWMProfile *m_profile = nullptr;  // held
    std::vector<CJovWMAsfWriterInputPin *> m_pins;
    std::wstring m_fileName;
    BOOL m_indexMode = TRUE;
};
