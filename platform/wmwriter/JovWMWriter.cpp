/*
 * Writes ASF files and streams through the writer interfaces. SetProfile turns each video or audio
 * stream of a profile into an input with an uncompressed default type, and SetOutputFilename or
 * AddSink collect the sinks. BeginWriting builds a header that stores video as MJPEG and sends it
 * to every sink. Each sample then goes through WriteObject, where video frames are JPEG-encoded,
 * into the packet writer, which hands finished packets back to OnPacket to be copied to each sink.
 * Checkpoints and EndWriting rewrite the header for file sinks with packet counts, sizes and
 * durations. One critical section guards all state, and profile, input, sink and attribute changes
 * are refused between BeginWriting and EndWriting.
 */
#include "platform/wmwriter/JovWMWriter.h"

#include <uuids.h>
#include <amvideo.h>
#include <mmreg.h>
#include <algorithm>
#include <new>
#include "platform/wmwriter/JovWMFileSink.h"

namespace {

// Scoped guard on the writer's critical section: it enters on construction and leaves when the
// scope ends, so each early return in a locked method still releases the lock.
class Lock {
public:
    explicit Lock(CRITICAL_SECTION *cs) : m_cs(cs) { EnterCriticalSection(cs); }
    ~Lock() { LeaveCriticalSection(m_cs); }

private:
    CRITICAL_SECTION *m_cs;
};

// Returned by attribute lookups that find nothing and by GetInputSetting, which knows no settings.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0xC00D07F0);  // ASF_E_NOTFOUND

// Exact value lengths of the fixed-size attribute types (0: any length). GUID
// values have no place in the header object this writer makes.
struct AttributeSize {
    WMT_ATTR_DATATYPE type;
    WORD length;
};
// SetAttribute scans this table. A type not listed is refused, and a nonzero length must match
// exactly, so a WORD value passed with length 4 fails while a BOOL needs exactly 4.
constexpr AttributeSize kAttributeSizes[] = {
    {WMT_TYPE_DWORD, 4}, {WMT_TYPE_STRING, 0}, {WMT_TYPE_BINARY, 0},
    {WMT_TYPE_BOOL, 4},  {WMT_TYPE_QWORD, 8},  {WMT_TYPE_WORD, 2},
};

// Input video formats offered for each profile video stream, in order.
constexpr WORD kVideoBitCounts[] = {24, 32};

// Largest attribute name accepted (characters).
constexpr size_t kMaxAttributeName = 1024;

// Returns the format block as a VIDEOINFOHEADER only when the format type says so and the block is
// present and long enough. Otherwise it returns null, which callers use to fall back to defaults
// or to skip video-only steps.
const VIDEOINFOHEADER *VideoInfo(const WM_MEDIA_TYPE &mt)
{
    if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat)
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat);
}

const WAVEFORMATEX *WaveFormat(const WM_MEDIA_TYPE &mt)
{
    if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX) || !mt.pbFormat)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX *>(mt.pbFormat);
}

// Bytes in one frame, with each row padded to a multiple of 4; a negative height (top-down rows)
// counts by its size. Example: width 321 at 24 bits gives (7704 + 31) / 32 = 241 words, or 964
// bytes a row, so 240 rows take 231360 bytes.
DWORD FrameBytes(const BITMAPINFOHEADER &b)
{
    const LONG h = b.biHeight < 0 ? -b.biHeight : b.biHeight;
    return static_cast<DWORD>(((b.biWidth * b.biBitCount + 31) / 32) * 4 * h);
}

// An RGB video type of the given size and depth.
void MakeVideoType(LONG width, LONG height, WORD bitCount, REFERENCE_TIME frameTime, WM_MEDIA_TYPE *mt,
                   VIDEOINFOHEADER *vih)
{
    *vih = {};
    vih->AvgTimePerFrame = frameTime;
    BITMAPINFOHEADER &b = vih->bmiHeader;
    b.biSize = sizeof b;
    b.biWidth = width;
    b.biHeight = height;
    b.biPlanes = 1;
    b.biBitCount = bitCount;
    b.biCompression = BI_RGB;
    b.biSizeImage = FrameBytes(b);
    *mt = {};
    mt->majortype = WMMEDIATYPE_Video;
    mt->subtype = bitCount == 32 ? WMMEDIASUBTYPE_RGB32 : WMMEDIASUBTYPE_RGB24;
    mt->bFixedSizeSamples = TRUE;
    mt->lSampleSize = b.biSizeImage;
    mt->formattype = FORMAT_VideoInfo;
    mt->cbFormat = sizeof *vih;
    // mt->pbFormat points at the caller's vih, so mt is only usable while vih lives; each caller
    // keeps both in the same scope.
    mt->pbFormat = reinterpret_cast<BYTE *>(vih);
}

}  // namespace

// The nothrow allocation makes a failed allocation return null instead of throwing.
CJovWMWriter *CJovWMWriter::Create() { return new (std::nothrow) CJovWMWriter(); }

CJovWMWriter::CJovWMWriter() { InitializeCriticalSection(&m_csWriter); }

// An unfinished writing is ended first, so the sinks still get the final header and OnEndWriting
// before the writer drops its references.
CJovWMWriter::~CJovWMWriter()
{
    if (m_writing)
        EndWriting();
    ReleaseInputs();
    ReleaseSinks();
    DeleteCriticalSection(&m_csWriter);
}

void CJovWMWriter::ReleaseInputs()
{
    // Each input holds one reference on its stream config; a null props is skipped.
    for (Input &in : m_inputs)
        if (in.props)
            in.props->Release();
    m_inputs.clear();
}

void CJovWMWriter::ReleaseSinks()
{
    for (IWMWriterSink *s : m_sinks)
        s->Release();
    m_sinks.clear();
    // The file sink is also one of m_sinks and was released in the loop, so only the pointer is
    // cleared here.
    m_fileSink = nullptr;
}

bool CJovWMWriter::IsWriting()
{
    Lock lock(&m_csWriter);
    return m_writing;
}

STDMETHODIMP CJovWMWriter::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWMWriter)
        *ppv = static_cast<IWMWriter *>(this);
    else if (riid == IID_IWMWriterAdvanced || riid == IID_IWMWriterAdvanced2)
        *ppv = static_cast<IWMWriterAdvanced2 *>(this);
    else if (riid == IID_IWMHeaderInfo)
        *ppv = static_cast<IWMHeaderInfo *>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CJovWMWriter::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CJovWMWriter::Release()
{
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    // Returns the decremented count. n is a local, so it stays readable after delete.
    return n;
}

// IWMWriter

STDMETHODIMP CJovWMWriter::SetProfileByID(REFGUID)
{
    return E_NOTIMPL;  // no system profiles here
}

// Accepts only what can be stored without an encoder. For video that is uncompressed RGB at 24 or
// 32 bits, width 1 to 16384 and a nonzero height within ±16384. For audio it is PCM with nonzero
// channels, rate and block align, whose format block also holds its cbSize extra bytes (cbSize 22
// needs cbFormat of at least 18 + 22 = 40).
HRESULT CJovWMWriter::CheckInputType(const WM_MEDIA_TYPE &mt)
{
    if (mt.majortype == WMMEDIATYPE_Video) {
        const VIDEOINFOHEADER *vih = VideoInfo(mt);
        if (!vih)
            return NS_E_INVALID_INPUT_FORMAT;
        const BITMAPINFOHEADER &b = vih->bmiHeader;
        const bool depth = std::find(std::begin(kVideoBitCounts), std::end(kVideoBitCounts), b.biBitCount) !=
                           std::end(kVideoBitCounts);
        // Stored as given: no encoder here, so only what every reader takes.
        if (b.biCompression != BI_RGB || !depth || b.biWidth <= 0 || b.biHeight == 0 || b.biWidth > 16384 ||
            b.biHeight > 16384 || b.biHeight < -16384)
            return NS_E_INVALID_INPUT_FORMAT;
        return S_OK;
    }
    if (mt.majortype == WMMEDIATYPE_Audio) {
        const WAVEFORMATEX *w = WaveFormat(mt);
        if (!w || w->wFormatTag != WAVE_FORMAT_PCM || !w->nChannels || !w->nSamplesPerSec ||
            !w->nBlockAlign || mt.cbFormat < sizeof(WAVEFORMATEX) + w->cbSize)
            return NS_E_INVALID_INPUT_FORMAT;
        return S_OK;
    }
    return NS_E_INVALID_INPUT_FORMAT;
}

// The clone keeps the profile stream's number and names; only its media type may be replaced. When
// the profile's own type already passes CheckInputType, it is used as is. On every return after
// the clone succeeds, *ppInput holds a reference the caller owns, even when SetMediaType fails.
HRESULT CJovWMWriter::DefaultInputType(CJovWMStreamConfig *profileStream, CJovWMStreamConfig **ppInput)
{
    *ppInput = profileStream->Clone();
    if (!*ppInput)
        return E_OUTOFMEMORY;
    WM_MEDIA_TYPE mt;
    std::vector<BYTE> format;
    // format owns the bytes mt.pbFormat points into, so it must outlive every use of mt.
    profileStream->MediaType(&mt, &format);
    if (SUCCEEDED(CheckInputType(mt)))
        return S_OK;
    // The profile names a codec: the input is its uncompressed form.
    if (mt.majortype == WMMEDIATYPE_Video) {
        const VIDEOINFOHEADER *vih = VideoInfo(mt);
        // Missing or unusable profile sizes fall back to 320 by 240. A negative height is made
        // positive, giving a bottom-up RGB24 frame.
        LONG width = vih && vih->bmiHeader.biWidth > 0 ? vih->bmiHeader.biWidth : 320;
        LONG height = vih && vih->bmiHeader.biHeight ? vih->bmiHeader.biHeight : 240;
        if (height < 0)
            height = -height;
        VIDEOINFOHEADER v;
        WM_MEDIA_TYPE t;
        MakeVideoType(width, height, kVideoBitCounts[0], vih ? vih->AvgTimePerFrame : 0, &t, &v);
        return (*ppInput)->SetMediaType(&t);
    }
    // Anything not video reaches here as audio, since SetProfile passes only video and audio
    // streams. Example: a profile with no wave format gives 2 channels at 44100 Hz, block align 4
    // and 176400 bytes a second.
    const WAVEFORMATEX *w = WaveFormat(mt);
    WAVEFORMATEX pcm = {};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = w && w->nChannels ? w->nChannels : 2;
    pcm.nSamplesPerSec = w && w->nSamplesPerSec ? w->nSamplesPerSec : 44100;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<WORD>(pcm.nChannels * 2);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    WM_MEDIA_TYPE t = {};
    t.majortype = WMMEDIATYPE_Audio;
    t.subtype = WMMEDIASUBTYPE_PCM;
    t.bFixedSizeSamples = TRUE;
    t.lSampleSize = pcm.nBlockAlign;
    t.formattype = FORMAT_WaveFormatEx;
    t.cbFormat = sizeof pcm;
    t.pbFormat = reinterpret_cast<BYTE *>(&pcm);
    return (*ppInput)->SetMediaType(&t);
}

// The new inputs are built in a local vector without the lock. m_inputs is replaced only if every
// stream succeeds and writing has not begun, so a failed call leaves the previous inputs in place.
STDMETHODIMP CJovWMWriter::SetProfile(IWMProfile *pProfile)
{
    if (!pProfile)
        return E_POINTER;
    DWORD count = 0;
    HRESULT hr = pProfile->GetStreamCount(&count);
    if (FAILED(hr))
        return hr;
    // Zero streams, or more than 127, are refused before any stream is read.
    if (count == 0 || count > 127)
        return E_INVALIDARG;
    std::vector<Input> inputs;
    for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
        IWMStreamConfig *config = nullptr;
        hr = pProfile->GetStream(i, &config);
        if (FAILED(hr))
            break;
        // Any profile's stream, copied into the stand-in's own class.
        CJovWMStreamConfig *own = nullptr;
        GUID type = GUID_NULL;
        hr = config->GetStreamType(&type);
        if (SUCCEEDED(hr) && type != WMMEDIATYPE_Video && type != WMMEDIATYPE_Audio)
            hr = NS_E_INVALID_STREAM;  // script and other streams are not written here
        Input in;
        if (SUCCEEDED(hr))
            hr = config->GetStreamNumber(&in.number);
        if (SUCCEEDED(hr))
            config->GetBitrate(&in.bitrate);
        if (SUCCEEDED(hr)) {
            own = CJovWMStreamConfig::Create(type);
            hr = own ? own->SetStreamNumber(in.number) : E_OUTOFMEMORY;
        }
        IWMMediaProps *props = nullptr;
        // The media type is optional. The first call asks for the size, which must at least hold a
        // WM_MEDIA_TYPE since the format follows it. When any step fails, own keeps the type it
        // was created with.
        if (SUCCEEDED(hr) &&
            SUCCEEDED(config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void **>(&props)))) {
            DWORD cb = 0;
            if (SUCCEEDED(props->GetMediaType(nullptr, &cb)) && cb >= sizeof(WM_MEDIA_TYPE)) {
                std::vector<BYTE> buffer(cb);
                if (SUCCEEDED(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE *>(buffer.data()), &cb)))
                    own->SetMediaType(reinterpret_cast<WM_MEDIA_TYPE *>(buffer.data()));
            }
            props->Release();
        }
        WCHAR name[256];
        WORD cch = 256;
        // A failed read leaves the connection name unset and does not fail the stream.
        if (SUCCEEDED(hr) && SUCCEEDED(config->GetConnectionName(name, &cch)))
            own->SetConnectionName(name);
        if (SUCCEEDED(hr)) {
            // Duplicate stream numbers fail the whole profile: two streams numbered 1 give
            // NS_E_INVALID_STREAM.
            for (const Input &other : inputs)
                if (other.number == in.number)
                    hr = NS_E_INVALID_STREAM;
        }
        if (SUCCEEDED(hr))
            hr = DefaultInputType(own, &in.props);
        // Only successful inputs enter the vector, so each entry there has props. own is released
        // either way, because the input holds its clone, not own.
        if (SUCCEEDED(hr))
            inputs.push_back(in);
        else if (in.props)
            in.props->Release();
        if (own)
            own->Release();
        config->Release();
    }
    if (FAILED(hr)) {
        for (Input &in : inputs)
            in.props->Release();
        return hr;
    }
    // The lock is taken only now, and m_writing is checked under it, so a profile can't replace
    // the inputs of a writing in progress.
    Lock lock(&m_csWriter);
    if (m_writing) {
        for (Input &in : inputs)
            in.props->Release();
        return NS_E_INVALID_REQUEST;
    }
    ReleaseInputs();
    m_inputs = std::move(inputs);
    return S_OK;
}

// The file is opened before the lock is taken, and a refusal while writing releases the new sink.
// The previous file sink is released and dropped, other sinks stay, and the new one goes to the
// end of m_sinks.
STDMETHODIMP CJovWMWriter::SetOutputFilename(const WCHAR *pwszFilename)
{
    if (!pwszFilename)
        return E_POINTER;
    CJovWMFileSink *sink = CJovWMFileSink::Create();
    if (!sink)
        return E_OUTOFMEMORY;
    HRESULT hr = sink->Open(pwszFilename);
    if (FAILED(hr)) {
        sink->Release();
        return hr;
    }
    Lock lock(&m_csWriter);
    if (m_writing) {
        sink->Release();
        return NS_E_INVALID_REQUEST;
    }
    if (m_fileSink) {
        auto it = std::find(m_sinks.begin(), m_sinks.end(), m_fileSink);
        if (it != m_sinks.end()) {
            (*it)->Release();
            m_sinks.erase(it);
        }
    }
    m_fileSink = sink;
    m_sinks.push_back(sink);  // the reference made by Create
    return S_OK;
}

STDMETHODIMP CJovWMWriter::GetInputCount(DWORD *pcInputs)
{
    if (!pcInputs)
        return E_POINTER;
    Lock lock(&m_csWriter);
    *pcInputs = static_cast<DWORD>(m_inputs.size());
    return S_OK;
}

STDMETHODIMP CJovWMWriter::GetInputProps(DWORD dwInputNum, IWMInputMediaProps **ppInput)
{
    if (!ppInput)
        return E_POINTER;
    *ppInput = nullptr;
    Lock lock(&m_csWriter);
    if (dwInputNum >= m_inputs.size())
        return E_INVALIDARG;
    // The caller gets a clone, so changing it does not reach the writer until it is passed to
    // SetInputProps.
    CJovWMStreamConfig *copy = m_inputs[dwInputNum].props->Clone();
    if (!copy)
        return E_OUTOFMEMORY;
    *ppInput = copy;
    return S_OK;
}

// The caller's media type is read in two calls: first its size, capped at 64 KiB, then into a
// buffer of that size. Only a type passing CheckInputType is stored, and only the type changes;
// the input's number and names stay.
STDMETHODIMP CJovWMWriter::SetInputProps(DWORD dwInputNum, IWMInputMediaProps *pInput)
{
    if (!pInput)
        return E_POINTER;
    DWORD cb = 0;
    HRESULT hr = pInput->GetMediaType(nullptr, &cb);
    if (FAILED(hr))
        return hr;
    if (cb < sizeof(WM_MEDIA_TYPE) || cb > 65536)
        return NS_E_INVALID_INPUT_FORMAT;
    std::vector<BYTE> buffer(cb);
    WM_MEDIA_TYPE *mt = reinterpret_cast<WM_MEDIA_TYPE *>(buffer.data());
    hr = pInput->GetMediaType(mt, &cb);
    if (FAILED(hr))
        return hr;
    hr = CheckInputType(*mt);
    if (FAILED(hr))
        return hr;
    Lock lock(&m_csWriter);
    if (dwInputNum >= m_inputs.size())
        return E_INVALIDARG;
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    return m_inputs[dwInputNum].props->SetMediaType(mt);
}

STDMETHODIMP CJovWMWriter::GetInputFormatCount(DWORD dwInputNumber, DWORD *pcFormats)
{
    if (!pcFormats)
        return E_POINTER;
    Lock lock(&m_csWriter);
    if (dwInputNumber >= m_inputs.size())
        return E_INVALIDARG;
    GUID type = GUID_NULL;
    m_inputs[dwInputNumber].props->GetType(&type);
    *pcFormats = type == WMMEDIATYPE_Video ? static_cast<DWORD>(std::size(kVideoBitCounts)) : 1;
    return S_OK;
}

// For video, format n is the current size and frame time at depth kVideoBitCounts[n], so 0 gives
// RGB24 and 1 gives RGB32. For audio only format 0 exists, which is the current type unchanged.
STDMETHODIMP CJovWMWriter::GetInputFormat(DWORD dwInputNumber, DWORD dwFormatNumber,
                                          IWMInputMediaProps **pProps)
{
    if (!pProps)
        return E_POINTER;
    *pProps = nullptr;
    Lock lock(&m_csWriter);
    if (dwInputNumber >= m_inputs.size())
        return E_INVALIDARG;
    CJovWMStreamConfig *copy = m_inputs[dwInputNumber].props->Clone();
    if (!copy)
        return E_OUTOFMEMORY;
    GUID type = GUID_NULL;
    copy->GetType(&type);
    HRESULT hr = S_OK;
    if (type == WMMEDIATYPE_Video) {
        if (dwFormatNumber >= std::size(kVideoBitCounts)) {
            hr = E_INVALIDARG;
        } else {
            WM_MEDIA_TYPE current;
            std::vector<BYTE> format;
            copy->MediaType(&current, &format);
            // now is not null here. Every video input type either passed CheckInputType or came
            // from MakeVideoType, and both give a VideoInfo format.
            const VIDEOINFOHEADER *now = VideoInfo(current);
            VIDEOINFOHEADER v;
            WM_MEDIA_TYPE t;
            MakeVideoType(now->bmiHeader.biWidth, now->bmiHeader.biHeight, kVideoBitCounts[dwFormatNumber],
                          now->AvgTimePerFrame, &t, &v);
            hr = copy->SetMediaType(&t);
        }
    } else if (dwFormatNumber != 0) {
        hr = E_INVALIDARG;
    }
    if (FAILED(hr)) {
        copy->Release();
        return hr;
    }
    *pProps = copy;
    return S_OK;
}

// The header is built from m_header and copied into one buffer that each sink gets in turn; the
// first failing sink stops the loop. With fileSinksOnly, sinks that don't answer IWMWriterFileSink
// are skipped, which checkpoints and EndWriting use to rewrite the header with counts.
HRESULT CJovWMWriter::SendHeader(bool fileSinksOnly)
{
    std::vector<BYTE> bytes = m_header.Build();
    CJovNSSBuffer *buffer = CJovNSSBuffer::Create();
    if (!buffer)
        return E_OUTOFMEMORY;
    HRESULT hr = buffer->Allocate(static_cast<DWORD>(bytes.size()));
    if (SUCCEEDED(hr))
        memcpy(
            [&] {
                BYTE *p = nullptr;
                buffer->GetBuffer(&p);
                return p;
            }(),
            bytes.data(), bytes.size());
    for (size_t i = 0; i < m_sinks.size() && SUCCEEDED(hr); ++i) {
        IWMWriterSink *sink = m_sinks[i];
        if (fileSinksOnly) {
            IWMWriterFileSink *file = nullptr;
            if (FAILED(sink->QueryInterface(IID_IWMWriterFileSink, reinterpret_cast<void **>(&file))))
                continue;
            file->Release();
        }
        hr = sink->OnHeader(buffer);
    }
    buffer->Release();
    return hr;
}

STDMETHODIMP CJovWMWriter::BeginWriting()
{
    Lock lock(&m_csWriter);
    // Needs a profile's inputs and at least one sink.
    if (m_writing || m_inputs.empty() || m_sinks.empty())
        return NS_E_INVALID_REQUEST;
    CAsfHeader header;
    CoCreateGuid(&header.fileId);
    // Until the first packet is out the sizes, the packet count and the
    // duration are unknown, and the broadcast flag says so. From then on a
    // checkpoint writes them as they stand (see Checkpoint).
    header.broadcast = true;
    // Small packets are used unless a video frame is larger than eight large packets (below).
    header.packetSize = kSmallPacketSize;
    for (Input &in : m_inputs) {
        WM_MEDIA_TYPE mt;
        std::vector<BYTE> format;
        in.props->MediaType(&mt, &format);
        AsfStreamInfo s;
        s.number = in.number;
        s.majortype = mt.majortype;
        s.subtype = mt.subtype;
        s.formattype = mt.formattype;
        s.format = format;
        s.bitrate = in.bitrate;
        in.encode = false;
        if (const VIDEOINFOHEADER *vih = VideoInfo(mt)) {
            s.frameTime = vih->AvgTimePerFrame;
            // No Windows Media encoder exists here, and the platform's reader
            // was seen to turn uncompressed frames upside down at random; it
            // decodes MJPEG on one fixed path, as does every MJPEG reader.
            const BITMAPINFOHEADER &b = vih->bmiHeader;
            in.encode = true;
            // A positive height means bottom-up rows, which WriteObject flips while encoding.
            // Example: 320 by 240 RGB24 gives FrameBytes 230400 and so a stride of 960. The stored
            // header then says 240 rows of 24-bit MJPEG, with biSizeImage 320 × 240 × 3 = 230400.
            in.bottomUp = b.biHeight > 0;
            in.width = b.biWidth;
            in.rows = b.biHeight < 0 ? -b.biHeight : b.biHeight;
            in.bytesPerPixel = b.biBitCount / 8;
            in.stride = FrameBytes(b) / static_cast<DWORD>(in.rows);
            VIDEOINFOHEADER stored = *vih;
            stored.bmiHeader.biHeight = in.rows;
            stored.bmiHeader.biBitCount = 24;
            stored.bmiHeader.biCompression = MAKEFOURCC('M', 'J', 'P', 'G');
            stored.bmiHeader.biSizeImage = static_cast<DWORD>(in.width * in.rows * 3);
            s.subtype = MEDIASUBTYPE_MJPG;
            s.format.assign(reinterpret_cast<BYTE *>(&stored),
                            reinterpret_cast<BYTE *>(&stored) + sizeof stored);
            if (FrameBytes(b) > 8 * kLargePacketSize)
                header.packetSize = kLargePacketSize;
        }
        // The profile bitrates are summed here; EndWriting replaces the sum with the measured
        // rate.
        header.maxBitrate += in.bitrate;
        header.streams.push_back(std::move(s));
    }
    // Attributes are copied into the header once. SetAttribute is refused while writing, so the
    // two can't diverge.
    header.attributes = m_attributes;
    m_header = header;
    // The packet writer calls OnPacket on this writer for each finished packet.
    m_packets.reset(new (std::nothrow) CAsfPacketWriter(m_header.packetSize, this));
    if (!m_packets)
        return E_OUTOFMEMORY;
    m_endTime = 0;
    m_bytes = 0;
    // With m_nextCheckpoint at 0, the first written object already reaches Checkpoint.
    m_nextCheckpoint = 0;
    m_checkpointPackets = 0;
    HRESULT hr = SendHeader(false);
    if (FAILED(hr)) {
        // Sinks that took the header are told the writing is over.
        for (IWMWriterSink *s : m_sinks)
            s->OnEndWriting();
        // m_writing stays false on failure, so BeginWriting can be called again.
        m_packets.reset();
        return hr;
    }
    m_writing = true;
    return S_OK;
}

STDMETHODIMP CJovWMWriter::EndWriting()
{
    Lock lock(&m_csWriter);
    if (!m_writing)
        return NS_E_INVALID_REQUEST;
    // Every step runs even after a failure, and the first failure is the one returned; the writer
    // always leaves the writing state.
    HRESULT hr = m_packets->Flush();
    // A recorded file is complete now, whatever its source was.
    SetHeaderCounts();
    // The measured average in bits a second, where m_endTime is in 100-ns units. Example: 1000000
    // bytes over 100000000 units (10 s) give 8000000 × 10000000 / 100000000 = 800000, clamped to
    // 32 bits.
    if (m_endTime)
        m_header.maxBitrate =
            static_cast<DWORD>(std::min<QWORD>(m_bytes * 8 * 10000000 / m_endTime, 0xffffffffULL));
    HRESULT final = SendHeader(true);
    if (SUCCEEDED(hr))
        hr = final;
    for (IWMWriterSink *s : m_sinks) {
        HRESULT end = s->OnEndWriting();
        if (SUCCEEDED(hr))
            hr = end;
    }
    m_packets.reset();
    m_writing = false;
    return hr;
}

STDMETHODIMP CJovWMWriter::AllocateSample(DWORD dwSampleSize, INSSBuffer **ppSample)
{
    // Needs no writer state, so it takes no lock.
    return CJovNSSBuffer::CreateSized(dwSampleSize, ppSample);
}

// The header is built once to learn its length, and the file size is that length plus the packets
// at the fixed packet size. playDuration adds the preroll converted from ms into 100-ns units: an
// end of 50000000 with 3000 ms preroll gives 80000000.
void CJovWMWriter::SetHeaderCounts()
{
    m_header.packetCount = m_packets->PacketCount();
    const size_t headerSize = m_header.Build().size();
    m_header.fileSize = headerSize + m_header.packetCount * m_header.packetSize;
    m_header.playDuration = m_endTime + m_header.prerollMs * 10000;
    m_header.sendDuration = m_endTime;
    m_header.broadcast = false;
}

HRESULT CJovWMWriter::Checkpoint()
{
    // The file's header says the packets written so far as a finished
    // file's would, so that a file whose writer died is read up to here:
    // the platform's reader delivers nothing from a file that keeps the
    // broadcast flag (sizes unknown). Packets past the count stay unread.
    if (m_packets->PacketCount() == m_checkpointPackets)
        return S_OK;
    SetHeaderCounts();
    m_checkpointPackets = m_header.packetCount;
    // The next checkpoint is due kCheckpointTime past the current end time.
    m_nextCheckpoint = m_endTime + kCheckpointTime;
    return SendHeader(true);
}

HRESULT CJovWMWriter::WriteObject(size_t input, QWORD time, QWORD duration, INSSBuffer *sample)
{
    BYTE *data = nullptr;
    DWORD length = 0;
    HRESULT hr = sample->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    // Sample times in 100-ns units become ms plus preroll, which must fit 32 bits; for example,
    // 25000000 becomes 2500 ms plus preroll.
    const QWORD ms = time / 10000 + m_header.prerollMs;
    if (ms > 0xffffffffULL)
        return E_INVALIDARG;
    const Input &in = m_inputs[input];
    if (in.encode) {
        // A frame shorter than the stride times the rows is refused before encoding.
        if (length < in.stride * static_cast<DWORD>(in.rows))
            return E_INVALIDARG;
        // For bottom-up rows the encoder starts at the last row and steps back by the stride, so
        // it always walks the picture top to bottom.
        const BYTE *top = in.bottomUp ? data + in.stride * static_cast<DWORD>(in.rows - 1) : data;
        const LONG stride = in.bottomUp ? -static_cast<LONG>(in.stride) : static_cast<LONG>(in.stride);
        hr = m_jpeg.Encode(top, stride, in.width, in.rows, in.bytesPerPixel, &m_encoded);
        if (FAILED(hr))
            return hr;
        // The encoded frame lives in m_encoded, which is reused for each frame. data and length
        // now describe it, so m_bytes counts stored bytes.
        data = m_encoded.data();
        length = static_cast<DWORD>(m_encoded.size());
    }
    // MJPEG frames and PCM blocks each stand alone.
    hr = m_packets->WriteObject(in.number, static_cast<DWORD>(ms), true, data, length);
    if (FAILED(hr))
        return hr;
    // A zero duration is derived: one frame time for video, or the sample's share of the bytes per
    // second for audio. For example, 17640 bytes at 176400 a second give 1000000 (0.1 s).
    if (!duration) {
        WM_MEDIA_TYPE mt;
        std::vector<BYTE> format;
        in.props->MediaType(&mt, &format);
        if (const VIDEOINFOHEADER *vih = VideoInfo(mt))
            duration = vih->AvgTimePerFrame;
        else if (const WAVEFORMATEX *w = WaveFormat(mt))
            duration = w->nAvgBytesPerSec ? QWORD(length) * 10000000 / w->nAvgBytesPerSec : 0;
    }
    // m_endTime is the latest sample end seen, so samples out of order never move it back.
    m_endTime = std::max(m_endTime, time + duration);
    m_bytes += length;
    // The first checkpoint once the first packet is out, then one a second.
    return m_endTime >= m_nextCheckpoint ? Checkpoint() : S_OK;
}

// Addresses the input by index into m_inputs. The flags argument is ignored and the duration is
// derived.
STDMETHODIMP CJovWMWriter::WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD, INSSBuffer *pSample)
{
    if (!pSample)
        return E_POINTER;
    Lock lock(&m_csWriter);
    if (!m_writing)
        return NS_E_INVALID_REQUEST;
    if (dwInputNum >= m_inputs.size())
        return E_INVALIDARG;
    return WriteObject(dwInputNum, cnsSampleTime, 0, pSample);
}

STDMETHODIMP CJovWMWriter::Flush()
{
    Lock lock(&m_csWriter);
    if (!m_writing)
        return NS_E_INVALID_REQUEST;
    // Pushes a partly filled packet out through OnPacket.
    return m_packets->Flush();
}

HRESULT CJovWMWriter::OnPacket(const BYTE *packet, DWORD size)
{
    // Called with the writer lock held, from WriteObject or Flush.
    HRESULT result = S_OK;
    // Each sink gets its own buffer taken from m_unit, holding a copy of the packet. A failed
    // allocation stops delivery to the remaining sinks. A sink's failure is kept if it is the
    // first error, but later sinks are still served.
    for (IWMWriterSink *sink : m_sinks) {
        CJovNSSBuffer *unit = m_unit.Take();
        if (!unit)
            return E_OUTOFMEMORY;
        HRESULT hr = unit->Allocate(size);
        if (FAILED(hr))
            return hr;
        BYTE *p = nullptr;
        unit->GetBuffer(&p);
        memcpy(p, packet, size);
        hr = sink->OnDataUnit(unit);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// IWMWriterAdvanced

STDMETHODIMP CJovWMWriter::GetSinkCount(DWORD *pcSinks)
{
    if (!pcSinks)
        return E_POINTER;
    Lock lock(&m_csWriter);
    *pcSinks = static_cast<DWORD>(m_sinks.size());
    return S_OK;
}

STDMETHODIMP CJovWMWriter::GetSink(DWORD dwSinkNum, IWMWriterSink **ppSink)
{
    if (!ppSink)
        return E_POINTER;
    *ppSink = nullptr;
    Lock lock(&m_csWriter);
    if (dwSinkNum >= m_sinks.size())
        return E_INVALIDARG;
    *ppSink = m_sinks[dwSinkNum];
    (*ppSink)->AddRef();
    return S_OK;
}

STDMETHODIMP CJovWMWriter::AddSink(IWMWriterSink *pSink)
{
    if (!pSink)
        return E_POINTER;
    Lock lock(&m_csWriter);
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    // A sink already present is refused. An added sink holds one writer reference until it is
    // removed.
    if (std::find(m_sinks.begin(), m_sinks.end(), pSink) != m_sinks.end())
        return E_INVALIDARG;
    pSink->AddRef();
    m_sinks.push_back(pSink);
    return S_OK;
}

STDMETHODIMP CJovWMWriter::RemoveSink(IWMWriterSink *pSink)
{
    Lock lock(&m_csWriter);
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    // No sink named: every sink goes, the file sink included.
    if (!pSink) {
        ReleaseSinks();
        return S_OK;
    }
    auto it = std::find(m_sinks.begin(), m_sinks.end(), pSink);
    if (it == m_sinks.end())
        return E_INVALIDARG;
    // Removing the file sink by pointer also forgets it as the file sink, so SetOutputFilename
    // won't look for it.
    if (*it == m_fileSink)
        m_fileSink = nullptr;
    (*it)->Release();
    m_sinks.erase(it);
    return S_OK;
}

STDMETHODIMP CJovWMWriter::WriteStreamSample(WORD wStreamNum, QWORD cnsSampleTime, DWORD,
                                             QWORD cnsSampleDuration, DWORD, INSSBuffer *pSample)
{
    if (!pSample)
        return E_POINTER;
    Lock lock(&m_csWriter);
    if (!m_writing)
        return NS_E_INVALID_REQUEST;
    // Looks up the stream by its number, not its index; a number no input has gives
    // NS_E_INVALID_STREAM. The caller's duration is used when it is nonzero.
    for (size_t i = 0; i < m_inputs.size(); ++i)
        if (m_inputs[i].number == wStreamNum)
            return WriteObject(i, cnsSampleTime, cnsSampleDuration, pSample);
    return NS_E_INVALID_STREAM;
}

STDMETHODIMP CJovWMWriter::SetLiveSource(BOOL fIsLiveSource)
{
    Lock lock(&m_csWriter);
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    m_live = fIsLiveSource != FALSE;
    return S_OK;
}

STDMETHODIMP CJovWMWriter::IsRealTime(BOOL *pfRealTime)
{
    if (!pfRealTime)
        return E_POINTER;
    Lock lock(&m_csWriter);
    *pfRealTime = m_live;
    return S_OK;
}

STDMETHODIMP CJovWMWriter::GetWriterTime(QWORD *pCurrentTime)
{
    if (!pCurrentTime)
        return E_POINTER;
    Lock lock(&m_csWriter);
    *pCurrentTime = m_endTime;
    return S_OK;
}

STDMETHODIMP CJovWMWriter::GetStatistics(WORD, WM_WRITER_STATISTICS *pStats)
{
    if (!pStats)
        return E_POINTER;
    Lock lock(&m_csWriter);
    *pStats = {};
    pStats->qwByteCount = m_bytes;
    // The sample count reports packets written, and 0 when m_packets is gone outside a writing.
    pStats->qwSampleCount = m_packets ? m_packets->PacketCount() : 0;
    return S_OK;
}

STDMETHODIMP CJovWMWriter::SetSyncTolerance(DWORD msWindow)
{
    Lock lock(&m_csWriter);
    // Stored and answered by GetSyncTolerance; unlike the other setters, it is allowed during
    // writing.
    m_syncTolerance = msWindow;
    return S_OK;
}

STDMETHODIMP CJovWMWriter::GetSyncTolerance(DWORD *pmsWindow)
{
    if (!pmsWindow)
        return E_POINTER;
    Lock lock(&m_csWriter);
    *pmsWindow = m_syncTolerance;
    return S_OK;
}

// IWMWriterAdvanced2: no encoder settings apply to uncompressed streams.

STDMETHODIMP CJovWMWriter::GetInputSetting(DWORD, LPCWSTR pszName, WMT_ATTR_DATATYPE *pType, BYTE *,
                                           WORD *pcbLength)
{
    if (!pszName || !pType || !pcbLength)
        return E_POINTER;
    // No input settings exist, so every lookup finds nothing once the pointers are checked.
    return kNotFound;
}

STDMETHODIMP CJovWMWriter::SetInputSetting(DWORD dwInputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE, const BYTE *,
                                           WORD)
{
    if (!pszName)
        return E_POINTER;
    Lock lock(&m_csWriter);
    // Settings are accepted for any valid input index and ignored.
    return dwInputNum < m_inputs.size() ? S_OK : E_INVALIDARG;
}

// IWMHeaderInfo

STDMETHODIMP CJovWMWriter::GetAttributeCount(WORD stream_num, WORD *attributes)
{
    if (!attributes)
        return E_POINTER;
    Lock lock(&m_csWriter);
    *attributes = stream_num == 0 ? static_cast<WORD>(m_attributes.size()) : 0;
    return S_OK;
}

STDMETHODIMP CJovWMWriter::GetAttributeByIndex(WORD index, WORD *stream_num, WCHAR *name, WORD *name_len,
                                               WMT_ATTR_DATATYPE *type, BYTE *value, WORD *length)
{
    if (!stream_num || !name_len || !type || !length)
        return E_POINTER;
    Lock lock(&m_csWriter);
    if (*stream_num != 0 || index >= m_attributes.size())
        return E_INVALIDARG;
    const AsfAttribute &a = m_attributes[index];
    // The name is copied first, so a null name buffer answers only the needed length and the value
    // is still read. GetAttributeByName enters the critical section again, which the thread
    // holding it may do.
    HRESULT hr = JovCopyName(a.name, name, name_len);
    if (FAILED(hr))
        return hr;
    return GetAttributeByName(stream_num, a.name.c_str(), type, value, length);
}

STDMETHODIMP CJovWMWriter::GetAttributeByName(WORD *stream_num, LPCWSTR name, WMT_ATTR_DATATYPE *type,
                                              BYTE *value, WORD *length)
{
    if (!stream_num || !name || !type || !length)
        return E_POINTER;
    Lock lock(&m_csWriter);
    // Any stream other than 0 finds nothing, since only stream 0 attributes are stored.
    const AsfAttribute *a = *stream_num == 0 ? FindAsfAttribute(m_attributes, name) : nullptr;
    return a ? CopyAsfAttributeValue(*a, type, value, length) : kNotFound;
}

STDMETHODIMP CJovWMWriter::SetAttribute(WORD stream_num, LPCWSTR name, WMT_ATTR_DATATYPE type,
                                        const BYTE *value, WORD length)
{
    // A zero length with a null value is allowed and stores an empty value.
    if (!name || (length && !value))
        return E_POINTER;
    // wcsnlen stops after kMaxAttributeName + 1 characters, so an over-long name is caught without
    // scanning all of it.
    const size_t nameLength = wcsnlen(name, kMaxAttributeName + 1);
    if (nameLength == 0 || nameLength > kMaxAttributeName)
        return E_INVALIDARG;
    // Per-stream attributes belong in a metadata object this writer does not make.
    if (stream_num != 0)
        return E_NOTIMPL;
    const AttributeSize *size = nullptr;
    for (const AttributeSize &s : kAttributeSizes)
        if (s.type == type)
            size = &s;
    // String values are UTF-16 measured in bytes, so their length must be even.
    if (!size || (size->length && size->length != length) || (type == WMT_TYPE_STRING && length % 2))
        return E_INVALIDARG;
    Lock lock(&m_csWriter);
    if (m_writing)
        return NS_E_INVALID_REQUEST;  // the header has gone out already
    AsfAttribute a;
    a.name.assign(name, nameLength);
    a.type = type;
    a.value.assign(value, value + length);
    // A name already present has its type and value replaced in place, keeping its position.
    for (AsfAttribute &old : m_attributes) {
        if (old.name == a.name) {
            old = std::move(a);
            return S_OK;
        }
    }
    // The count is answered as a WORD, so at most 65535 attributes are kept.
    if (m_attributes.size() >= 0xffff)
        return E_INVALIDARG;
    m_attributes.push_back(std::move(a));
    return S_OK;
}
