/*
 * Implements the fake camera head's capture pin. It offers the head's configured formats as
 * VIDEOINFOHEADER media types, accepts only types that match one of them, and answers
 * IAMStreamConfig. Offered() feeds enumeration, type checks, capabilities and SetFormat alike, so
 * once a format is chosen every path sees only that one. SetMediaType records the connected format
 * in m_current, which DecideBufferSize and FillNext then size and draw from. Each frame is a copy
 * of a cached picture, redrawn only when the head's configuration generation or the format
 * changes, then optionally stamped with the frame number.
 */
#include "FakeCameraStream.h"
#include "FakeCameraHead.h"
#include "FakeCameraPattern.h"
#include <algorithm>

CFakeCameraStream::CFakeCameraStream(HRESULT *phr, CFakeCameraHead *filter)
    : CFakeLiveStream(TEXT("Fake camera capture pin"), phr, filter, L"Capture"), m_head(filter)
{
}

// The base pin answers IKsPropertySet and the standard interfaces; only IAMStreamConfig is added
// here.
STDMETHODIMP CFakeCameraStream::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IAMStreamConfig)
        return GetInterface(static_cast<IAMStreamConfig *>(this), ppv);
    return CFakeLiveStream::NonDelegatingQueryInterface(riid, ppv);
}

std::vector<FakeCamFormat> CFakeCameraStream::Offered()
{
    if (m_haveChosen)
        return {m_chosen};
    const FakeCamHeadConfig *c = m_head->Config();
    // The count is clamped to 0..kFakeCamMaxFormats, so a negative or oversized count in the
    // test's configuration never reads past the formats array; a count of -3 gives an empty list.
    const LONG n = std::min<LONG>(std::max<LONG>(c->formatCount, 0), kFakeCamMaxFormats);
    return std::vector<FakeCamFormat>(c->formats, c->formats + n);
}

bool CFakeCameraStream::MakeType(const FakeCamFormat &f, CMediaType *mt, bool shortImage)
{
    const LONG bytes = FakeCamFrameBytes(f);
    // A non-positive frame size fails before any format buffer is allocated.
    if (bytes <= 0)
        return false;
    mt->InitMediaType();
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return false;
    memset(vih, 0, sizeof *vih);
    // Taken as configured, without the 333,333 fallback that Period applies.
    vih->AvgTimePerFrame = m_head->Config()->frameDuration;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = f.width;
    vih->bmiHeader.biHeight = f.height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = FakeCamBitCount(f.subtype);
    vih->bmiHeader.biCompression = f.subtype == kFakeCamYUY2 ? MAKEFOURCC('Y', 'U', 'Y', '2') : BI_RGB;
    // A short type halves only biSizeImage (a 921,600-byte frame advertises 460,800), while the
    // sample size below stays the full frame.
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(shortImage ? bytes / 2 : bytes);
    const GUID subtype = FakeCamSubtypeGuid(f.subtype);
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(static_cast<ULONG>(bytes));
    return true;
}

bool CFakeCameraStream::FormatOf(const AM_MEDIA_TYPE *mt, FakeCamFormat *f)
{
    // Null, non-video, non-VideoInfo and too-short format blocks are rejected before the header is
    // read.
    if (!mt || mt->majortype != MEDIATYPE_Video || mt->formattype != FORMAT_VideoInfo || !mt->pbFormat ||
        mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    const BITMAPINFOHEADER &bih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat)->bmiHeader;
    for (const FakeCamFormat &o : Offered()) {
        // Only subtype, width, signed height and bit count are compared; biSizeImage is not, so
        // the short types from GetMediaType still match. The caller gets the offered entry, not
        // values from its own header.
        if (mt->subtype == FakeCamSubtypeGuid(o.subtype) && bih.biWidth == o.width &&
            bih.biHeight == o.height && bih.biBitCount == FakeCamBitCount(o.subtype)) {
            *f = o;
            return true;
        }
    }
    return false;
}

HRESULT CFakeCameraStream::GetMediaType(int position, CMediaType *mt)
{
    CAutoLock lock(m_pLock);
    if (position < 0)
        return E_INVALIDARG;
    const std::vector<FakeCamFormat> formats = Offered();
    if (position >= static_cast<int>(formats.size()))
        return VFW_S_NO_MORE_ITEMS;
    // shortImageTypes is a bit mask by enumeration position, and the position < 32 test keeps the
    // shift in range: mask 0x5 shortens positions 0 and 2. After SetFormat no type is shortened.
    const bool shortImage =
        !m_haveChosen && position < 32 && (m_head->Config()->shortImageTypes >> position) & 1;
    return MakeType(formats[position], mt, shortImage) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFakeCameraStream::CheckMediaType(const CMediaType *mt)
{
    CAutoLock lock(m_pLock);
    FakeCamFormat f;
    return FormatOf(mt, &f) ? S_OK : E_INVALIDARG;
}

HRESULT CFakeCameraStream::SetMediaType(const CMediaType *mt)
{
    CAutoLock lock(m_pLock);
    FakeCamFormat f;
    if (!FormatOf(mt, &f))
        return E_INVALIDARG;
    // m_current changes only when the base pin accepts the type, so a failed call keeps the
    // previous format.
    HRESULT hr = CFakeLiveStream::SetMediaType(mt);
    if (SUCCEEDED(hr))
        m_current = f;
    return hr;
}

HRESULT CFakeCameraStream::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request)
{
    const LONG bytes = FakeCamFrameBytes(m_current);
    // Allocation fails if the current format yields no positive frame size.
    if (bytes <= 0)
        return E_UNEXPECTED;
    return RequestBuffers(allocator, request, bytes);
}

HRESULT CFakeCameraStream::CheckConnect(IPin *pin)
{
    HRESULT hr = CFakeLiveStream::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    // The unplugged check comes before Acquire, so an unplugged head is never taken. faultResult
    // is used only if it is a failure code; otherwise ERROR_DEVICE_NOT_CONNECTED is returned.
    if (m_head->Config()->fault == kFakeCamUnplugged) {
        const HRESULT gone = m_head->Config()->faultResult;
        return FAILED(gone) ? gone : HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    }
    // When the head cannot be acquired, busyResult is returned if it is a failure code, else
    // ERROR_BUSY.
    if (!m_head->Acquire()) {
        const HRESULT busy = m_head->Config()->busyResult;
        return FAILED(busy) ? busy : HRESULT_FROM_WIN32(ERROR_BUSY);
    }
    return S_OK;
}

HRESULT CFakeCameraStream::BreakConnect()
{
    // Gives back the head taken in CheckConnect before the base pin disconnects.
    m_head->ReleaseHead();
    return CFakeLiveStream::BreakConnect();
}

STDMETHODIMP CFakeCameraStream::SetFormat(AM_MEDIA_TYPE *mt)
{
    CAutoLock lock(m_pLock);
    if (!mt)
        return E_POINTER;
    FakeCamFormat f;
    if (!FormatOf(mt, &f))
        return VFW_E_INVALIDMEDIATYPE;
    // While connected, only the connected subtype and size are accepted. Choosing it again still
    // narrows later enumeration to that one format.
    if (IsConnected() &&
        (f.subtype != m_current.subtype || f.width != m_current.width || f.height != m_current.height))
        return VFW_E_ALREADY_CONNECTED;
    // From here on, Offered() returns only this format.
    m_chosen = f;
    m_haveChosen = true;
    return S_OK;
}

STDMETHODIMP CFakeCameraStream::GetFormat(AM_MEDIA_TYPE **out)
{
    CAutoLock lock(m_pLock);
    if (!out)
        return E_POINTER;
    CMediaType mt;
    // Connected, it reports the actual connection type. Otherwise it reports the first offered
    // format (the chosen one after SetFormat), never a short type.
    if (IsConnected())
        mt = m_mt;
    else {
        const std::vector<FakeCamFormat> formats = Offered();
        if (formats.empty() || !MakeType(formats[0], &mt))
            return E_FAIL;
    }
    *out = CreateMediaType(&mt);
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CFakeCameraStream::GetNumberOfCapabilities(int *count, int *size)
{
    CAutoLock lock(m_pLock);
    if (!count || !size)
        return E_POINTER;
    *count = static_cast<int>(Offered().size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

STDMETHODIMP CFakeCameraStream::GetStreamCaps(int index, AM_MEDIA_TYPE **out, BYTE *caps)
{
    CAutoLock lock(m_pLock);
    if (!out || !caps)
        return E_POINTER;
    const std::vector<FakeCamFormat> formats = Offered();
    // An out-of-range index gives S_FALSE, not an error.
    if (index < 0 || index >= static_cast<int>(formats.size()))
        return S_FALSE;
    CMediaType mt;
    if (!MakeType(formats[index], &mt))
        return E_OUTOFMEMORY;
    const FakeCamFormat &f = formats[index];
    auto *c = reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS *>(caps);
    memset(c, 0, sizeof *c);
    c->guid = FORMAT_VideoInfo;
    // Sizes use the height without its sign.
    const SIZE size = {f.width, std::abs(f.height)};
    c->InputSize = c->MinCroppingSize = c->MaxCroppingSize = size;
    c->MinOutputSize = c->MaxOutputSize = size;
    c->CropGranularityX = c->CropGranularityY = 1;
    c->OutputGranularityX = c->OutputGranularityY = 1;
    c->MinFrameInterval = c->MaxFrameInterval = m_head->Config()->frameDuration;
    // Bits per second are bytes x 8 x 10^7 / frameDuration, with the duration held at least 1:
    // 921,600 bytes at 333,333 gives 221,184,221. The result is clamped to the largest LONG.
    const LONGLONG bits = static_cast<LONGLONG>(FakeCamFrameBytes(f)) * 8 * 10000000 /
                          std::max<LONGLONG>(1, m_head->Config()->frameDuration);
    c->MinBitsPerSecond = c->MaxBitsPerSecond = static_cast<LONG>(std::min<LONGLONG>(bits, 0x7FFFFFFF));
    *out = CreateMediaType(&mt);
    return *out ? S_OK : E_OUTOFMEMORY;
}

REFERENCE_TIME CFakeCameraStream::Period()
{
    const LONGLONG d = m_head->Config()->frameDuration;
    // Without a positive configured duration, frames come every 333,333 units of 100 ns, about 30
    // a second.
    return d > 0 ? d : 333333;
}

HRESULT CFakeCameraStream::FillNext(IMediaSample *sample, LONGLONG n)
{
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    // A broken head fails the frame with faultResult if that is a failure code, else E_FAIL. The
    // worker then ends the stream and reports EC_ERRORABORT.
    if (m_head->Config()->fault == kFakeCamBroken) {
        const HRESULT broken = m_head->Config()->faultResult;
        return FAILED(broken) ? broken : E_FAIL;
    }
    const LONG bytes = FakeCamFrameBytes(m_current);
    const LONG size = sample->GetSize();
    // Samples smaller than a full frame are refused.
    if (bytes <= 0 || size < bytes)
        return E_FAIL;
    const LONG generation = m_head->State()->generation;
    // Redraws when the configuration generation changed, the format differs byte for byte, or the
    // cache has the wrong size.
    if (generation != m_pictureGeneration || memcmp(&m_pictureFormat, &m_current, sizeof m_current) != 0 ||
        static_cast<LONG>(m_picture.size()) != bytes) {
        FakeCamHeadConfig config;
        // A consistent copy: the test may be editing it right now.
        LONG before;
        // Copies, then rereads the generation and retries if it moved. The barriers keep the copy
        // between the two reads. The generation read before the copy is the one recorded, so an
        // edit after the loop shows as a new generation at the next frame.
        do {
            before = m_head->State()->generation;
            MemoryBarrier();
            config = *m_head->Config();
            MemoryBarrier();
        } while (before != m_head->State()->generation);
        m_picture.resize(bytes);
        FakeCamDrawFrame(config, m_current, m_picture.data(), bytes);
        m_pictureGeneration = before;
        m_pictureFormat = m_current;
    }
    memcpy(data, m_picture.data(), bytes);
    // The stamp goes on the delivered buffer, not the cache, so the cached picture stays
    // unstamped. The number is truncated to 32 bits.
    if (m_head->Config()->stampCounter)
        FakeCamStampCounter(m_current, data, bytes, static_cast<DWORD>(n));
    sample->SetActualDataLength(bytes);
    return S_OK;
}

// Incremented atomically, since the test reads these counters while the worker runs.
void CFakeCameraStream::OnDelivered() { InterlockedIncrement(&m_head->State()->framesDelivered); }

// Polled by the worker before each buffer; unplugging mid-stream leads to EC_DEVICE_LOST.
bool CFakeCameraStream::DeviceGone() { return m_head->Config()->fault == kFakeCamUnplugged; }

void CFakeCameraStream::OnFaultReported() { InterlockedIncrement(&m_head->State()->faultsReported); }
