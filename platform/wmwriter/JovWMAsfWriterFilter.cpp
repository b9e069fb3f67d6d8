/*
 * Bridges DirectShow to the writer object. ConfigureFilterUsingProfile sets the profile on the
 * writer and builds one input pin per writer input. Each pin negotiates RGB video or PCM audio and
 * passes the connected format to the writer through SetInputProps. Pause from Stopped begins
 * writing when a pin is connected, each received sample is wrapped without copying and written at
 * its start time, and Stop ends writing. EC_COMPLETE goes out once every connected pin has had end
 * of stream. The filter lock guards pins and configuration, and each pin's receive lock takes its
 * samples one at a time.
 */
#include "platform/wmwriter/JovWMAsfWriterFilter.h"

#include <mmreg.h>
#include <new>
#include "platform/wmwriter/JovWMWriter.h"

namespace {

// The input subtypes offered for video, in order of preference.
constexpr const GUID *kVideoSubtypes[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32};

// ARGB32 is accepted on connection, though GetMediaType offers only RGB24 and RGB32.
bool IsVideoSubtype(const GUID &g)
{
    return g == MEDIASUBTYPE_RGB24 || g == MEDIASUBTYPE_RGB32 || g == MEDIASUBTYPE_ARGB32;
}

}  // namespace

// CJovWMAsfWriterInputPin

CJovWMAsfWriterInputPin::CJovWMAsfWriterInputPin(CJovWMAsfWriterFilter *pFilter, CCritSec *pLock,
                                                 HRESULT *phr, LPCWSTR pName, DWORD input, const GUID &major)
    : CBaseInputPin("WM ASF Writer input", pFilter, pLock, phr, pName), m_pWriterFilter(pFilter),
      m_input(input), m_major(major)
{
}

HRESULT CJovWMAsfWriterInputPin::CheckMediaType(const CMediaType *pmt)
{
    if (!pmt || pmt->majortype != m_major)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (m_major == MEDIATYPE_Video) {
        if (pmt->formattype != FORMAT_VideoInfo || pmt->cbFormat < sizeof(VIDEOINFOHEADER) ||
            !pmt->pbFormat || !IsVideoSubtype(pmt->subtype))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const BITMAPINFOHEADER &b = reinterpret_cast<const VIDEOINFOHEADER *>(pmt->pbFormat)->bmiHeader;
        // RGB32 and ARGB32 both need 32 bits per pixel. A zero height is refused, while a negative
        // one (top-down rows) passes.
        const WORD bits = pmt->subtype == MEDIASUBTYPE_RGB24 ? 24 : 32;
        if (b.biCompression != BI_RGB || b.biBitCount != bits || b.biWidth <= 0 || b.biHeight == 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    if (pmt->formattype != FORMAT_WaveFormatEx || pmt->cbFormat < sizeof(WAVEFORMATEX) || !pmt->pbFormat)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX *w = reinterpret_cast<const WAVEFORMATEX *>(pmt->pbFormat);
    // Only the PCM tag and a nonzero block alignment are checked here.
    return w->wFormatTag == WAVE_FORMAT_PCM && w->nBlockAlign ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CJovWMAsfWriterInputPin::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    // Positions 0 and 1 are offered for video and only 0 for audio. Each position is passed on as
    // the writer's format index for this input.
    const DWORD count = m_major == MEDIATYPE_Video ? static_cast<DWORD>(std::size(kVideoSubtypes)) : 1;
    if (static_cast<DWORD>(iPosition) >= count)
        return VFW_S_NO_MORE_ITEMS;
    IWMInputMediaProps *props = nullptr;
    HRESULT hr = m_pWriterFilter->Writer()->GetInputFormat(m_input, iPosition, &props);
    if (FAILED(hr))
        return hr;
    DWORD cb = 0;
    // The first call, with no buffer, only reports the size. The buffer is at least one
    // WM_MEDIA_TYPE long so the cast below stays in bounds even if the reported size is smaller.
    // The second call fills in the type followed by its format block.
    hr = props->GetMediaType(nullptr, &cb);
    std::vector<BYTE> buffer(cb >= sizeof(WM_MEDIA_TYPE) ? cb : sizeof(WM_MEDIA_TYPE));
    if (SUCCEEDED(hr))
        hr = props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE *>(buffer.data()), &cb);
    props->Release();
    if (FAILED(hr))
        return hr;
    // WM_MEDIA_TYPE has the layout of AM_MEDIA_TYPE.
    const AM_MEDIA_TYPE *mt = reinterpret_cast<const AM_MEDIA_TYPE *>(buffer.data());
    // CopyMediaType copies the format block into pMediaType's own allocation, so the local buffer
    // may go away.
    return CopyMediaType(pMediaType, mt);
}

HRESULT CJovWMAsfWriterInputPin::CompleteConnect(IPin *pReceivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    IWMInputMediaProps *props = nullptr;
    hr = m_pWriterFilter->Writer()->GetInputProps(m_input, &props);
    if (FAILED(hr))
        return hr;
    WM_MEDIA_TYPE wmt;
    // The copy shares m_mt's format block pointer, which the writer's SetMediaType reads while
    // m_mt is still alive.
    memcpy(&wmt, static_cast<const AM_MEDIA_TYPE *>(&m_mt), sizeof wmt);
    hr = props->SetMediaType(&wmt);
    if (SUCCEEDED(hr))
        hr = m_pWriterFilter->Writer()->SetInputProps(m_input, props);
    props->Release();
    return hr;
}

HRESULT CJovWMAsfWriterInputPin::Active()
{
    // Holding the receive lock means no sample is mid-write while the state resets. Each run
    // restarts untimed samples at zero and clears the end flag.
    CAutoLock lock(&m_csReceive);
    m_next = 0;
    m_ended = false;
    return CBaseInputPin::Active();
}

STDMETHODIMP CJovWMAsfWriterInputPin::Receive(IMediaSample *pSample)
{
    CAutoLock lock(&m_csReceive);
    // The base checks the streaming state and any type change on the sample. Any result other than
    // S_OK, such as S_FALSE while flushing, is passed back without writing.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    BYTE *data = nullptr;
    hr = pSample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    const long length = pSample->GetActualDataLength();
    // An empty sample is accepted and skipped.
    if (length <= 0)
        return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    // An untimed sample follows the end of the previous one: after a sample stamped 0 to 333333,
    // the next untimed one is written at 333333.
    if (FAILED(pSample->GetTime(&start, &stop)))
        start = m_next;
    // Samples stamped before the graph's start (a live source's first frame)
    // are written at its start.
    if (start < 0)
        start = 0;
    // When the stop is not after the start, the next untimed sample lands at this same start.
    m_next = stop > start ? stop : start;
    // The sample's bytes are wrapped, not copied. Take returns a fresh buffer if the writer kept
    // the previous one.
    CJovNSSBuffer *view = m_view.Take();
    if (!view)
        return E_OUTOFMEMORY;
    view->View(data, static_cast<DWORD>(length));
    // Times pass through unchanged in 100-nanosecond units, and a sync point becomes a clean
    // point.
    hr = m_pWriterFilter->Writer()->WriteSample(m_input, static_cast<QWORD>(start),
                                                pSample->IsSyncPoint() == S_OK ? WM_SF_CLEANPOINT : 0, view);
    // Cleared so the slot's buffer keeps no pointer into the sample after Receive returns.
    view->View(nullptr, 0);
    return hr;
}

STDMETHODIMP CJovWMAsfWriterInputPin::EndOfStream()
{
    {
        CAutoLock lock(&m_csReceive);
        // CheckStreaming refuses end of stream while stopped or flushing, and in that case the
        // flag stays unset.
        HRESULT hr = CheckStreaming();
        if (hr != S_OK)
            return hr;
        m_ended = true;
    }
    // Called after the receive lock is released, since PinEnded takes the filter lock.
    m_pWriterFilter->PinEnded();
    return S_OK;
}

// CJovWMAsfWriterFilter

CJovWMAsfWriterFilter *CJovWMAsfWriterFilter::Create(HRESULT *phr)
{
    // The writer starts with one reference and the constructor adds the filter's own. Create
    // therefore drops its own reference right after construction, whether or not construction
    // succeeded.
    CJovWMWriter *writer = CJovWMWriter::Create();
    if (!writer) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    HRESULT hr = S_OK;
    CJovWMAsfWriterFilter *f = new (std::nothrow) CJovWMAsfWriterFilter(writer, &hr);
    writer->Release();
    if (!f) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    // CBaseFilter counts from zero, so this gives the caller its one reference. It also means the
    // Release after a failed constructor deletes the object.
    f->AddRef();
    if (FAILED(hr)) {
        f->Release();
        f = nullptr;
    }
    if (phr)
        *phr = hr;
    return f;
}

CJovWMAsfWriterFilter::CJovWMAsfWriterFilter(CJovWMWriter *writer, HRESULT *phr)
    : CBaseFilter("WM ASF Writer", nullptr, &m_csFilter, CLSID_WMAsfWriter, phr), m_writer(writer)
{
    m_writer->AddRef();
}

CJovWMAsfWriterFilter::~CJovWMAsfWriterFilter()
{
    // Writing is ended before the pins go and before the writer reference is dropped.
    if (m_writer->IsWriting())
        m_writer->EndWriting();
    DeletePins();
    if (m_profile)
        m_profile->Release();
    m_writer->Release();
}

void CJovWMAsfWriterFilter::DeletePins()
{
    for (CJovWMAsfWriterInputPin *pin : m_pins) {
        if (IPin *peer = pin->GetConnected()) {
            // Both ends are disconnected before the pin is deleted, so the peer holds no pointer
            // to it. IncrementPinVersion then tells open pin enumerators that the set changed.
            peer->Disconnect();
            pin->Disconnect();
        }
        delete pin;
    }
    m_pins.clear();
    IncrementPinVersion();
}

STDMETHODIMP CJovWMAsfWriterFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IConfigAsfWriter)
        return GetInterface(static_cast<IConfigAsfWriter *>(this), ppv);
    if (riid == IID_IFileSinkFilter)
        return GetInterface(static_cast<IFileSinkFilter *>(this), ppv);
    if (riid == IID_IServiceProvider)
        return GetInterface(static_cast<IServiceProvider *>(this), ppv);
    if (riid == IID_IWMHeaderInfo)
        return GetInterface(static_cast<IWMHeaderInfo *>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CJovWMAsfWriterFilter::GetPinCount()
{
    CAutoLock lock(&m_csFilter);
    return static_cast<int>(m_pins.size());
}

CBasePin *CJovWMAsfWriterFilter::GetPin(int n)
{
    CAutoLock lock(&m_csFilter);
    if (n < 0 || n >= static_cast<int>(m_pins.size()))
        return nullptr;
    return m_pins[n];
}

STDMETHODIMP CJovWMAsfWriterFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    // Writing begins only when leaving Stopped, and only with at least one connected pin. Going
    // from Running to Paused does not restart it.
    if (m_State == State_Stopped) {
        bool connected = false;
        for (CJovWMAsfWriterInputPin *pin : m_pins)
            connected = connected || pin->IsConnected();
        if (connected) {
            // The file or the port is opened here: a failure stops the graph
            // from starting rather than running into nothing.
            HRESULT hr = m_writer->BeginWriting();
            if (FAILED(hr))
                return hr;
        }
    }
    HRESULT hr = CBaseFilter::Pause();
    // If the base refuses the pause, the output just begun is ended so a later Pause can begin
    // afresh.
    if (FAILED(hr) && m_writer->IsWriting())
        m_writer->EndWriting();
    return hr;
}

STDMETHODIMP CJovWMAsfWriterFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    // The base stops the pins first, so no sample reaches the writer while writing ends. An
    // EndWriting error is reported only when the base stop succeeded.
    HRESULT hr = CBaseFilter::Stop();
    if (m_writer->IsWriting()) {
        HRESULT end = m_writer->EndWriting();
        if (SUCCEEDED(hr))
            hr = end;
    }
    return hr;
}

void CJovWMAsfWriterFilter::PinEnded()
{
    CAutoLock lock(&m_csFilter);
    // Unconnected pins are ignored. The last connected pin to end sends EC_COMPLETE, with the
    // filter as the event parameter.
    for (CJovWMAsfWriterInputPin *pin : m_pins)
        if (pin->IsConnected() && !pin->Ended())
            return;
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this)));
}

// IConfigAsfWriter

STDMETHODIMP CJovWMAsfWriterFilter::ConfigureFilterUsingProfileId(DWORD)
{
    return E_NOTIMPL;  // no system profiles here
}

STDMETHODIMP CJovWMAsfWriterFilter::GetCurrentProfileId(DWORD *pdwProfileId)
{
    if (!pdwProfileId)
        return E_POINTER;
    *pdwProfileId = 0;
    // The out value is zeroed even though the call answers E_NOTIMPL.
    return E_NOTIMPL;
}

STDMETHODIMP CJovWMAsfWriterFilter::ConfigureFilterUsingProfileGuid(REFGUID) { return E_NOTIMPL; }

STDMETHODIMP CJovWMAsfWriterFilter::GetCurrentProfileGuid(GUID *pProfileGuid)
{
    if (!pProfileGuid)
        return E_POINTER;
    *pProfileGuid = GUID_NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CJovWMAsfWriterFilter::ConfigureFilterUsingProfile(IWMProfile *pProfile)
{
    if (!pProfile)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    if (m_State != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // The writer must accept the profile before the old pins are torn down. If it refuses, the
    // current pins and profile stay as they were.
    HRESULT hr = m_writer->SetProfile(pProfile);
    if (FAILED(hr))
        return hr;
    DeletePins();
    DWORD count = 0;
    m_writer->GetInputCount(&count);
    int videos = 0, audios = 0;
    for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
        IWMInputMediaProps *props = nullptr;
        hr = m_writer->GetInputProps(i, &props);
        if (FAILED(hr))
            break;
        GUID type = GUID_NULL;
        props->GetType(&type);
        props->Release();
        // Video and audio pins are numbered separately, in writer input order, and pin i carries
        // writer input i.
        const bool video = type == WMMEDIATYPE_Video;
        const int n = video ? ++videos : ++audios;
        WCHAR name[32] = L"Video Input 00";
        // Overwrites the first five characters, giving "Audio Input 00".
        if (!video)
            memcpy(name, L"Audio", 5 * sizeof(WCHAR));
        // Two digits at positions 12 and 13: n = 3 gives "03", n = 12 gives "12", and n = 105
        // wraps to "05".
        name[12] = static_cast<WCHAR>(L'0' + n / 10 % 10);
        name[13] = static_cast<WCHAR>(L'0' + n % 10);
        // The pin constructor reports failure through hr. A failed pin is deleted, and its error
        // ends the loop.
        CJovWMAsfWriterInputPin *pin = new (std::nothrow) CJovWMAsfWriterInputPin(
            this, &m_csFilter, &hr, name, i, video ? MEDIATYPE_Video : MEDIATYPE_Audio);
        if (!pin)
            hr = E_OUTOFMEMORY;
        else if (FAILED(hr))
            delete pin;
        else
            m_pins.push_back(pin);
    }
    IncrementPinVersion();
    // On any failure no partial set of pins is left, and m_profile keeps the previous profile.
    if (FAILED(hr)) {
        DeletePins();
        return hr;
    }
    if (m_profile)
        m_profile->Release();
    m_profile = pProfile;
    m_profile->AddRef();
    return S_OK;
}

STDMETHODIMP CJovWMAsfWriterFilter::GetCurrentProfile(IWMProfile **ppProfile)
{
    if (!ppProfile)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *ppProfile = m_profile;
    // With no profile the caller gets null and E_FAIL.
    if (!m_profile)
        return E_FAIL;
    m_profile->AddRef();
    return S_OK;
}

STDMETHODIMP CJovWMAsfWriterFilter::SetIndexMode(BOOL bIndexFile)
{
    CAutoLock lock(&m_csFilter);
    m_indexMode = bIndexFile;
    return S_OK;
}

STDMETHODIMP CJovWMAsfWriterFilter::GetIndexMode(BOOL *pbIndexFile)
{
    if (!pbIndexFile)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *pbIndexFile = m_indexMode;
    return S_OK;
}

// IFileSinkFilter

STDMETHODIMP CJovWMAsfWriterFilter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE *)
{
    if (!pszFileName)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    HRESULT hr = m_writer->SetOutputFilename(pszFileName);
    // The name is kept only when the writer accepted it, so GetCurFile reports the name the writer
    // holds.
    if (SUCCEEDED(hr))
        m_fileName = pszFileName;
    return hr;
}

STDMETHODIMP CJovWMAsfWriterFilter::GetCurFile(LPOLESTR *ppszFileName, AM_MEDIA_TYPE *pmt)
{
    if (!ppszFileName)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *ppszFileName = nullptr;
    // No media type is tracked, so a supplied one comes back zeroed.
    if (pmt)
        ZeroMemory(pmt, sizeof *pmt);
    // Without a name the call succeeds and returns a null string.
    if (m_fileName.empty())
        return S_OK;
    // The size includes the terminator, which memcpy copies too. The caller frees the string with
    // CoTaskMemFree.
    const size_t cb = (m_fileName.size() + 1) * sizeof(WCHAR);
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
    if (!*ppszFileName)
        return E_OUTOFMEMORY;
    memcpy(*ppszFileName, m_fileName.c_str(), cb);
    return S_OK;
}

// IServiceProvider

STDMETHODIMP CJovWMAsfWriterFilter::QueryService(REFGUID, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The service GUID is not examined. Only these writer interfaces are handed out, each through
    // the writer's own QueryInterface.
    if (riid == IID_IWMWriter || riid == IID_IWMWriterAdvanced || riid == IID_IWMWriterAdvanced2 ||
        riid == IID_IWMHeaderInfo)
        return m_writer->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

// IWMHeaderInfo

STDMETHODIMP CJovWMAsfWriterFilter::GetAttributeCount(WORD stream_num, WORD *attributes)
{
    // Every IWMHeaderInfo call goes straight to the writer. Attributes, markers and scripts set on
    // the filter or through QueryService therefore end up in the same place.
    return m_writer->GetAttributeCount(stream_num, attributes);
}

STDMETHODIMP CJovWMAsfWriterFilter::GetAttributeByIndex(WORD index, WORD *stream_num, WCHAR *name,
                                                        WORD *name_len, WMT_ATTR_DATATYPE *type, BYTE *value,
                                                        WORD *length)
{
    return m_writer->GetAttributeByIndex(index, stream_num, name, name_len, type, value, length);
}

STDMETHODIMP CJovWMAsfWriterFilter::GetAttributeByName(WORD *stream_num, LPCWSTR name,
                                                       WMT_ATTR_DATATYPE *type, BYTE *value, WORD *length)
{
    return m_writer->GetAttributeByName(stream_num, name, type, value, length);
}

STDMETHODIMP CJovWMAsfWriterFilter::SetAttribute(WORD stream_num, LPCWSTR name, WMT_ATTR_DATATYPE type,
                                                 const BYTE *value, WORD length)
{
    return m_writer->SetAttribute(stream_num, name, type, value, length);
}

STDMETHODIMP CJovWMAsfWriterFilter::GetMarkerCount(WORD *markers)
{
    return m_writer->GetMarkerCount(markers);
}

STDMETHODIMP CJovWMAsfWriterFilter::GetMarker(WORD index, WCHAR *marker_name, WORD *marker_len,
                                              QWORD *marker_time)
{
    return m_writer->GetMarker(index, marker_name, marker_len, marker_time);
}

STDMETHODIMP CJovWMAsfWriterFilter::AddMarker(LPCWSTR_WMSDK_TYPE_SAFE marker_name, QWORD marker_time)
{
    return m_writer->AddMarker(marker_name, marker_time);
}

STDMETHODIMP CJovWMAsfWriterFilter::RemoveMarker(WORD index) { return m_writer->RemoveMarker(index); }

STDMETHODIMP CJovWMAsfWriterFilter::GetScriptCount(WORD *scripts)
{
    return m_writer->GetScriptCount(scripts);
}

STDMETHODIMP CJovWMAsfWriterFilter::GetScript(WORD index, WCHAR *type, WORD *type_len, WCHAR *command,
                                              WORD *command_len, QWORD *script_time)
{
    return m_writer->GetScript(index, type, type_len, command, command_len, script_time);
}

STDMETHODIMP CJovWMAsfWriterFilter::AddScript(LPCWSTR_WMSDK_TYPE_SAFE type, LPCWSTR_WMSDK_TYPE_SAFE command,
                                              QWORD script_time)
{
    return m_writer->AddScript(type, command, script_time);
}

STDMETHODIMP CJovWMAsfWriterFilter::RemoveScript(WORD index) { return m_writer->RemoveScript(index); }
