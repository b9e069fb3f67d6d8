/*
 * Runs a DirectShow filter with a video input, a sound input and one output that writes an AVI
 * file through the downstream pin's IStream, using CAviFileWriter for the byte layout. A pause
 * from stopped resets the writer, hands it the connected formats and the INFO values, and opens
 * the file with the output pin as its byte sink. Each received sample becomes one chunk through
 * WriteSample. FinishFile closes the file once every connected input has ended, or on Stop.
 * m_csFilter guards the filter's state and settings, m_csWrite guards the writer, and a write
 * failure is reported to the graph once per run.
 */
#include "platform/avimux/JovAviMux.h"

#include <uuids.h>

#include <cstring>
#include <new>

namespace {

// Load keeps only names made of this prefix and exactly four more characters, the INFO fourcc;
// Save puts the prefix back in front of each stored fourcc.
constexpr wchar_t kInfoPrefix[] = L"INFO/";
// The prefix's length without its terminator.
constexpr size_t kInfoPrefixChars = 5;
// Properties a bag may hand over before the rest is ignored.
constexpr ULONG kMaxBagProperties = 256;

// Takes only VIDEOINFOHEADER video whose bitmap header fits inside the format block. Pause later
// hands the writer everything from bmiHeader to the block's end. With the 88-byte minimum block
// and bmiHeader at offset 48, the header may use up to 40 bytes, exactly a BITMAPINFOHEADER. The
// subtraction cannot wrap because cbFormat was checked first.
bool IsVideoType(const CMediaType *mt)
{
    if (mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
        mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    const BITMAPINFOHEADER &bih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat)->bmiHeader;
    return bih.biSize >= sizeof(BITMAPINFOHEADER) &&
           bih.biSize <= mt->cbFormat - offsetof(VIDEOINFOHEADER, bmiHeader) && bih.biWidth > 0 &&
           bih.biHeight != 0;
}

// Takes a 16-byte block, which is a WAVEFORMATEX without cbSize; cbSize is then never read. From
// 18 bytes on, the cbSize extra bytes must also fit inside the block. A zero block align or byte
// rate is refused.
bool IsAudioType(const CMediaType *mt)
{
    if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat ||
        mt->cbFormat < sizeof(WAVEFORMATEX) - sizeof(WORD))
        return false;
    const WAVEFORMATEX *wfx = reinterpret_cast<const WAVEFORMATEX *>(mt->pbFormat);
    if (wfx->nBlockAlign == 0 || wfx->nAvgBytesPerSec == 0)
        return false;
    return mt->cbFormat < sizeof(WAVEFORMATEX) || sizeof(WAVEFORMATEX) + wfx->cbSize <= mt->cbFormat;
}

// The first call returns the length including the terminator. A result of 0 (failure) or 1 (empty
// text) yields an empty string. Otherwise the second call's terminator lands in the string's own
// terminator slot.
std::string Narrow(const wchar_t *w)
{
    const int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 1 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
    return s;
}

}  // namespace

// ---- input pins

CJovAviMuxInputPin::CJovAviMuxInputPin(CJovAviMux *mux, CCritSec *lock, HRESULT *phr, LPCWSTR name,
                                       CAviFileWriter::Stream stream)
    : CBaseInputPin("AVI mux input", mux, lock, phr, name), m_mux(mux), m_stream(stream)
{
}

// The pin's stream decides which check applies.
HRESULT CJovAviMuxInputPin::CheckMediaType(const CMediaType *mt)
{
    if (!mt)
        return E_POINTER;
    const bool ok = m_stream == CAviFileWriter::kVideo ? IsVideoType(mt) : IsAudioType(mt);
    return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Decides the key flag of every video sample together with IsSyncPoint in WriteSample; true here
// makes every chunk a key frame in the indexes.
bool CJovAviMuxInputPin::EveryFrameKey() const
{
    if (!m_mt.IsTemporalCompressed())
        return true;
    // Some sources call any compressed type temporal: formats that have no
    // frames between key frames are known.
    if (m_mt.formattype != FORMAT_VideoInfo || m_mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    // Reading pbFormat is covered by the format type and size checks just above.
    const DWORD compression =
        reinterpret_cast<const VIDEOINFOHEADER *>(m_mt.pbFormat)->bmiHeader.biCompression;
    return compression == BI_RGB || compression == BI_BITFIELDS ||
           compression == MAKEFOURCC('M', 'J', 'P', 'G') || compression == MAKEFOURCC('Y', 'U', 'Y', '2') ||
           compression == MAKEFOURCC('U', 'Y', 'V', 'Y');
}

// Offers one partial type, with only the major type set, so that upstream proposes its own full
// format.
HRESULT CJovAviMuxInputPin::GetMediaType(int position, CMediaType *mt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(m_stream == CAviFileWriter::kVideo ? &MEDIATYPE_Video : &MEDIATYPE_Audio);
    return S_OK;
}

// The base Receive checks the pin's state and fills the sample properties WriteSample reads.
// Anything but S_OK, such as while flushing or stopped, is handed back and nothing is written.
STDMETHODIMP CJovAviMuxInputPin::Receive(IMediaSample *sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return m_mux->WriteSample(this, sample);
}

STDMETHODIMP CJovAviMuxInputPin::EndOfStream()
{
    // Refused while stopped or flushing, so a stale end cannot close a file.
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    m_mux->OnEndOfStream(this);
    return S_OK;
}

// ---- output pin

CJovAviMuxOutputPin::CJovAviMuxOutputPin(CJovAviMux *mux, CCritSec *lock, HRESULT *phr)
    : CBaseOutputPin("AVI mux output", mux, lock, phr, L"AVI Out")
{
}

HRESULT CJovAviMuxOutputPin::CheckMediaType(const CMediaType *mt)
{
    // Accepts a byte stream with the AVI subtype or no subtype.
    return mt && mt->majortype == MEDIATYPE_Stream &&
                   (mt->subtype == MEDIASUBTYPE_Avi || mt->subtype == GUID_NULL)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CJovAviMuxOutputPin::GetMediaType(int position, CMediaType *mt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Stream);
    mt->SetSubtype(&MEDIASUBTYPE_Avi);
    return S_OK;
}

HRESULT CJovAviMuxOutputPin::CheckConnect(IPin *pin)
{
    HRESULT hr = CBaseOutputPin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    // The file is written through the writer's stream: it seeks back to
    // write the header and indexes.
    IStream *stream = nullptr;
    // The reference is only a probe; CompleteConnect takes the one that is kept.
    if (FAILED(pin->QueryInterface(IID_IStream, reinterpret_cast<void **>(&stream))))
        return E_NOINTERFACE;
    stream->Release();
    return S_OK;
}

HRESULT CJovAviMuxOutputPin::CompleteConnect(IPin *pin)
{
    HRESULT hr = CBaseOutputPin::CompleteConnect(pin);
    if (FAILED(hr))
        return hr;
    // A reference left from an earlier connection is released first. The new one is held until
    // BreakConnect.
    if (m_stream)
        m_stream->Release();
    m_stream = nullptr;
    return pin->QueryInterface(IID_IStream, reinterpret_cast<void **>(&m_stream));
}

HRESULT CJovAviMuxOutputPin::BreakConnect()
{
    if (m_stream) {
        m_stream->Release();
        m_stream = nullptr;
    }
    return CBaseOutputPin::BreakConnect();
}

HRESULT CJovAviMuxOutputPin::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request)
{
    // No sample goes downstream (the file goes through the stream); the
    // connection still wants an allocator.
    request->cBuffers = request->cBuffers > 0 ? request->cBuffers : 1;
    // Zero fields become one buffer of 4096 bytes with alignment 1; nonzero requests stay as
    // asked.
    request->cbBuffer = request->cbBuffer > 0 ? request->cbBuffer : 4096;
    request->cbAlign = request->cbAlign > 0 ? request->cbAlign : 1;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
}

// Called after each checkpoint, so each checkpoint's bytes are committed to the stream.
HRESULT CJovAviMuxOutputPin::Flush() { return m_stream ? m_stream->Commit(STGC_DEFAULT) : E_UNEXPECTED; }

HRESULT CJovAviMuxOutputPin::WriteAt(ULONGLONG offset, const void *data, ULONG size)
{
    if (!m_stream)
        return E_UNEXPECTED;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    // Every write seeks to an absolute offset, because the writer goes back to rewrite sizes,
    // headers and index copies.
    HRESULT hr = m_stream->Seek(to, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        return hr;
    ULONG written = 0;
    hr = m_stream->Write(data, size, &written);
    // A short write counts as a failure, so the writer sees it as a failed write.
    return FAILED(hr) ? hr : (written == size ? S_OK : STG_E_WRITEFAULT);
}

// ---- the filter

CJovAviMux::CJovAviMux(LPUNKNOWN outer, HRESULT *phr, const AviWriterLimits &limits)
    : CBaseFilter("AVI Multiplexer", outer, &m_csFilter, CLSID_JovAviMux, phr),
      m_video(this, &m_csFilter, phr, L"Input 01", CAviFileWriter::kVideo),
      m_audio(this, &m_csFilter, phr, L"Input 02", CAviFileWriter::kAudio), m_output(this, &m_csFilter, phr),
      m_writer(limits)
{
}

CJovAviMux::~CJovAviMux()
{
    // Closes a file still open when the filter goes away; with no file open Finish answers
    // S_FALSE.
    CAutoLock lock(&m_csWrite);
    m_writer.Finish();
}

STDMETHODIMP CJovAviMux::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IPersistMediaPropertyBag)
        return GetInterface(static_cast<IPersistMediaPropertyBag *>(this), ppv);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking *>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
    if (riid == IID_IConfigAviMux)
        return GetInterface(static_cast<IConfigAviMux *>(this), ppv);
    if (riid == IID_IConfigInterleaving)
        return GetInterface(static_cast<IConfigInterleaving *>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin *CJovAviMux::GetPin(int n)
{
    // Pin order: 0 video input, 1 sound input, 2 output.
    switch (n) {
    case 0:
        return &m_video;
    case 1:
        return &m_audio;
    case 2:
        return &m_output;
    default:
        return nullptr;
    }
}

STDMETHODIMP CJovAviMux::Pause()
{
    CAutoLock lock(&m_csFilter);
    // Only a pause from stopped starts a new file; pausing a running graph leaves the file as it
    // is.
    if (m_State == State_Stopped) {
        // The output must hold a stream, and at least one input must be connected.
        if (!m_output.HasStream() || (!m_video.IsConnected() && !m_audio.IsConnected()))
            return VFW_E_NOT_CONNECTED;
        CAutoLock write(&m_csWrite);
        // Closes any file left open before the writer forgets its streams.
        m_writer.Finish();
        m_writer.Reset();
        HRESULT hr = S_OK;
        if (m_video.IsConnected()) {
            const CMediaType &mt = m_video.CurrentMediaType();
            const VIDEOINFOHEADER *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat);
            // The bitmap header is passed with every byte after it to the end of the format block.
            hr = m_writer.SetVideo(&vih->bmiHeader,
                                   static_cast<ULONG>(mt.cbFormat - offsetof(VIDEOINFOHEADER, bmiHeader)),
                                   vih->AvgTimePerFrame);
        }
        if (SUCCEEDED(hr) && m_audio.IsConnected()) {
            const CMediaType &mt = m_audio.CurrentMediaType();
            hr = m_writer.SetAudio(reinterpret_cast<const WAVEFORMATEX *>(mt.pbFormat), mt.cbFormat);
        }
        if (SUCCEEDED(hr))
            hr = m_writer.SetInfo(m_info);
        if (SUCCEEDED(hr))
            hr = m_writer.Begin(&m_output);
        if (FAILED(hr))
            return hr;
        // The per-run flags are cleared only once Begin succeeded, so a failed start keeps the
        // last run's state.
        m_faultReported = 0;
        m_ended[CAviFileWriter::kVideo] = m_ended[CAviFileWriter::kAudio] = false;
        m_endSent = false;
    }
    return CBaseFilter::Pause();
}

STDMETHODIMP CJovAviMux::Stop()
{
    CAutoLock lock(&m_csFilter);
    const HRESULT hr = CBaseFilter::Stop();
    // Stopped inputs take no more samples: the file can be closed.
    FinishFile();
    return hr;
}

HRESULT CJovAviMux::FinishFile()
{
    CAutoLock write(&m_csWrite);
    if (!m_writer.IsOpen())
        return S_FALSE;
    // With the sound as the master stream the pictures last as long as the sound.
    const LONG soundPin = m_audio.IsConnected() ? (m_video.IsConnected() ? 1 : 0) : -1;
    if (m_masterStream >= 0 && m_masterStream == soundPin && m_writer.VideoFrames() > 0 &&
        m_writer.AudioDuration() > 0)
        m_writer.SetVideoFrameTime(m_writer.AudioDuration() / static_cast<LONGLONG>(m_writer.VideoFrames()));
    const HRESULT hr = m_writer.Finish();
    if (FAILED(hr))
        ReportFault(hr);
    return hr;
}

void CJovAviMux::ReportFault(HRESULT hr)
{
    // Once per run: the graph hears that the recording is no longer whole.
    if (InterlockedExchange(&m_faultReported, 1) == 0)
        NotifyEvent(EC_ERRORABORT, hr, 0);
}

HRESULT CJovAviMux::WriteSample(CJovAviMuxInputPin *pin, IMediaSample *sample)
{
    // Filled by the base Receive that ran just before.
    const AM_SAMPLE2_PROPERTIES &props = *pin->SampleProps();
    if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        // An AVI stream keeps one format from its first chunk to its last.
        const CMediaType &now = pin->CurrentMediaType();
        const AM_MEDIA_TYPE *next = props.pMediaType;
        // A changed type is accepted only when its format bytes equal the connected ones; any
        // other change is refused and reported.
        if (!next || next->cbFormat != now.cbFormat ||
            (now.cbFormat && memcmp(next->pbFormat, now.pbFormat, now.cbFormat) != 0)) {
            ReportFault(VFW_E_TYPE_NOT_ACCEPTED);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)))
        return E_POINTER;
    // The length is cast to ULONG only after negative values are refused.
    const long length = sample->GetActualDataLength();
    if (length < 0)
        return E_INVALIDARG;
    // Sound is written whole; a stream without temporal compression has only
    // key frames, whatever its samples say; others' frames say it themselves.
    const bool key =
        pin->Stream() == CAviFileWriter::kAudio || pin->EveryFrameKey() || sample->IsSyncPoint() == S_OK;
    CAutoLock write(&m_csWrite);
    // Stop or the end of every stream may have closed the file while this sample was on its way.
    if (!m_writer.IsOpen())
        return VFW_E_WRONG_STATE;
    const HRESULT hr = m_writer.WriteChunk(pin->Stream(), data, static_cast<ULONG>(length), key);
    if (FAILED(hr))
        ReportFault(hr);
    return hr;
}

void CJovAviMux::OnEndOfStream(CJovAviMuxInputPin *pin)
{
    // The file is complete once every connected input has ended; the writer
    // downstream then reports the end to the graph, once.
    {
        CAutoLock write(&m_csWrite);
        // Setting the flag and testing m_endSent under one lock ensures only the last input to end
        // goes on.
        m_ended[pin->Stream()] = true;
        if ((m_video.IsConnected() && !m_ended[CAviFileWriter::kVideo]) ||
            (m_audio.IsConnected() && !m_ended[CAviFileWriter::kAudio]) || m_endSent)
            return;
        m_endSent = true;
    }
    // Both steps run outside the inner block; FinishFile takes the write lock itself.
    FinishFile();
    m_output.DeliverEndOfStream();
}

// ---- IPersistMediaPropertyBag

STDMETHODIMP CJovAviMux::InitNew()
{
    CAutoLock lock(&m_csFilter);
    // Clears the INFO values without touching any open file; they reach the writer at the next
    // start from stopped.
    m_info.clear();
    return S_OK;
}

STDMETHODIMP CJovAviMux::Load(IMediaPropertyBag *bag, IErrorLog *)
{
    if (!bag)
        return E_POINTER;
    CAviFileWriter::InfoValues values;
    // Stops at the first index the bag fails to enumerate, which is its end, or after
    // kMaxBagProperties.
    for (ULONG i = 0; i < kMaxBagProperties; ++i) {
        VARIANT name, value;
        VariantInit(&name);
        VariantInit(&value);
        if (FAILED(bag->EnumProperty(i, &name, &value)))
            break;
        HRESULT hr = S_OK;
        if (V_VT(&name) == VT_BSTR && V_BSTR(&name) && wcslen(V_BSTR(&name)) == kInfoPrefixChars + 4 &&
            wcsncmp(V_BSTR(&name), kInfoPrefix, kInfoPrefixChars) == 0) {
            // The value is converted to text in place. A conversion failure ends the load and
            // leaves the stored values unchanged.
            hr = VariantChangeType(&value, &value, 0, VT_BSTR);
            if (SUCCEEDED(hr))
                values.emplace_back(Narrow(V_BSTR(&name) + kInfoPrefixChars),
                                    Narrow(V_BSTR(&value) ? V_BSTR(&value) : L""));
        }
        VariantClear(&name);
        VariantClear(&value);
        if (FAILED(hr))
            return hr;
    }
    // The whole set is checked first, so a bad value keeps the earlier set.
    const HRESULT hr = CAviFileWriter::CheckInfo(values);
    if (FAILED(hr))
        return hr;
    // The lock is held only to swap in the new values.
    CAutoLock lock(&m_csFilter);
    m_info = std::move(values);
    return S_OK;
}

STDMETHODIMP CJovAviMux::Save(IMediaPropertyBag *bag, BOOL, BOOL)
{
    if (!bag)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    for (const auto &v : m_info) {
        std::wstring name(kInfoPrefix);
        name.append(v.first.begin(), v.first.end());
        // n counts the terminator. SysAllocStringLen allocates n - 1 characters plus its own
        // terminator, and empty text yields an empty string.
        const int n = MultiByteToWideChar(CP_ACP, 0, v.second.c_str(), -1, nullptr, 0);
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = SysAllocStringLen(nullptr, n > 0 ? static_cast<UINT>(n - 1) : 0);
        if (!V_BSTR(&value))
            return E_OUTOFMEMORY;
        if (n > 1)
            MultiByteToWideChar(CP_ACP, 0, v.second.c_str(), -1, V_BSTR(&value), n);
        const HRESULT hr = bag->Write(name.c_str(), &value);
        VariantClear(&value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// ---- IConfigAviMux, IConfigInterleaving

STDMETHODIMP CJovAviMux::SetMasterStream(LONG stream)
{
    // -1: no master; 0 or 1: an input pin's number as in FinishFile, which is where the setting is
    // read.
    if (stream < -1 || stream > 1)
        return E_INVALIDARG;
    CAutoLock lock(&m_csFilter);
    m_masterStream = stream;
    return S_OK;
}

STDMETHODIMP CJovAviMux::GetMasterStream(LONG *stream)
{
    if (!stream)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *stream = m_masterStream;
    return S_OK;
}

// The legacy index of the first RIFF form is always written: readers of AVI
// 1.0 need it, and OpenDML readers skip it.
STDMETHODIMP CJovAviMux::SetOutputCompatibilityIndex(BOOL oldIndex)
{
    CAutoLock lock(&m_csFilter);
    m_oldIndex = oldIndex;
    return S_OK;
}

STDMETHODIMP CJovAviMux::GetOutputCompatibilityIndex(BOOL *oldIndex)
{
    if (!oldIndex)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *oldIndex = m_oldIndex;
    return S_OK;
}

STDMETHODIMP CJovAviMux::put_Mode(InterleavingMode mode)
{
    // Only values inside the enumeration's range are kept.
    if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED)
        return E_INVALIDARG;
    CAutoLock lock(&m_csFilter);
    m_mode = mode;
    return S_OK;
}

STDMETHODIMP CJovAviMux::get_Mode(InterleavingMode *mode)
{
    if (!mode)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *mode = m_mode;
    return S_OK;
}

STDMETHODIMP CJovAviMux::put_Interleaving(const REFERENCE_TIME *interleave, const REFERENCE_TIME *preroll)
{
    CAutoLock lock(&m_csFilter);
    // A null pointer leaves its value as it was.
    if (interleave)
        m_interleave = *interleave;
    if (preroll)
        m_preroll = *preroll;
    return S_OK;
}

STDMETHODIMP CJovAviMux::get_Interleaving(REFERENCE_TIME *interleave, REFERENCE_TIME *preroll)
{
    if (!interleave || !preroll)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *interleave = m_interleave;
    *preroll = m_preroll;
    return S_OK;
}

// ---- IMediaSeeking: how much has been recorded, in media time

STDMETHODIMP CJovAviMux::GetCapabilities(DWORD *caps)
{
    if (!caps)
        return E_POINTER;
    *caps = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}

STDMETHODIMP CJovAviMux::CheckCapabilities(DWORD *caps)
{
    if (!caps)
        return E_POINTER;
    // Keeps only the two supported bits. Example: asking for absolute seeking and duration leaves
    // duration only, answered S_FALSE; nothing supported gives E_FAIL.
    const DWORD wanted = *caps;
    *caps &= AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;
    return *caps == wanted ? S_OK : (*caps ? S_FALSE : E_FAIL);
}

STDMETHODIMP CJovAviMux::IsFormatSupported(const GUID *format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CJovAviMux::QueryPreferredFormat(GUID *format) { return GetTimeFormat(format); }

STDMETHODIMP CJovAviMux::GetTimeFormat(GUID *format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CJovAviMux::IsUsingTimeFormat(const GUID *format) { return IsFormatSupported(format); }

STDMETHODIMP CJovAviMux::SetTimeFormat(const GUID *format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CJovAviMux::GetDuration(LONGLONG *duration) { return GetCurrentPosition(duration); }

STDMETHODIMP CJovAviMux::GetStopPosition(LONGLONG *stop) { return GetCurrentPosition(stop); }

STDMETHODIMP CJovAviMux::GetCurrentPosition(LONGLONG *current)
{
    if (!current)
        return E_POINTER;
    // The write lock keeps the value consistent with a chunk being written at the same time.
    CAutoLock write(&m_csWrite);
    *current = m_writer.Duration();
    return S_OK;
}

STDMETHODIMP CJovAviMux::ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                           const GUID *sourceFormat)
{
    if (!target)
        return E_POINTER;
    // A null format means the current one, media time, so the value passes through unchanged.
    const bool targetOk = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME;
    const bool sourceOk = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME;
    if (!targetOk || !sourceOk)
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

STDMETHODIMP CJovAviMux::SetPositions(LONGLONG *, DWORD, LONGLONG *, DWORD) { return E_NOTIMPL; }

STDMETHODIMP CJovAviMux::GetPositions(LONGLONG *current, LONGLONG *stop)
{
    if (!current && !stop)
        return E_POINTER;
    // The current and stop positions are both the media time written so far.
    LONGLONG now = 0;
    GetCurrentPosition(&now);
    if (current)
        *current = now;
    if (stop)
        *stop = now;
    return S_OK;
}

STDMETHODIMP CJovAviMux::GetAvailable(LONGLONG *earliest, LONGLONG *latest)
{
    // What has been recorded starts at 0.
    if (earliest)
        *earliest = 0;
    return latest ? GetCurrentPosition(latest) : S_OK;
}

STDMETHODIMP CJovAviMux::SetRate(double rate) { return rate == 1.0 ? S_OK : E_NOTIMPL; }

STDMETHODIMP CJovAviMux::GetRate(double *rate)
{
    if (!rate)
        return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

STDMETHODIMP CJovAviMux::GetPreroll(LONGLONG *preroll)
{
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// ---- creation

HRESULT CreateAviMux(IBaseFilter **filter)
{
    // Prefers the system AVI mux, taken only when it gives the property bag interface and InitNew
    // succeeds; otherwise this filter is built.
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(filter)))) {
        // A mux that takes the bag is the full one; Wine's refuses it and
        // also takes no sound and counts its offsets in 32 bits.
        IPersistMediaPropertyBag *persist = nullptr;
        const bool full = SUCCEEDED((*filter)->QueryInterface(IID_IPersistMediaPropertyBag,
                                                              reinterpret_cast<void **>(&persist))) &&
                          SUCCEEDED(persist->InitNew());
        if (persist)
            persist->Release();
        if (full)
            return S_OK;
        (*filter)->Release();
        *filter = nullptr;
    }
    HRESULT hr = S_OK;
    CJovAviMux *mux = new (std::nothrow) CJovAviMux(nullptr, &hr);
    if (!mux)
        return E_OUTOFMEMORY;
    // Holding a reference while querying lets the release hand the only reference to the caller.
    // If construction or the query failed, that release destroys the filter.
    mux->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = mux->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter));
    mux->NonDelegatingRelease();
    return hr;
}
