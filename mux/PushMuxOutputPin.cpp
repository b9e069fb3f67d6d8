#include "mux/PushMuxOutputPin.h"
#include "mux/MuxedImage.h"
#include "mux/PushMux.h"
#include "mux/PushMuxInputPin.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/BaseStereoSampleSplitter.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/SharedHelpers.h"
#include "pipeline/StereoSampleContainer.h"
#include <dvdmedia.h>

namespace {

// The format block of the offered type: a VIDEOINFO with room for a palette
// or colour masks.
constexpr ULONG OfferedFormatSize = 1128;
// Automatic exposure waits this long into a run before it starts.
constexpr REFERENCE_TIME ExposureStartTime = 100000000;
// The result of a calibration keeps theta and barrel as they are.
constexpr double KeepStoredValue = -99999.0;

// A wait for a frame's time looks at the graph clock again at least this
// often (milliseconds), so that a clock that is not the tick count is followed.
constexpr DWORD LongestFrameWait = 1000;

constexpr const GUID *OutputSubtypes[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB24};

// Frame durations a capture program may choose from: 1, 5, 10, 15, 20, 25
// and 30 frames a second.
constexpr LONGLONG FrameRateList[] = {10000000, 2000000, 1000000, 666666, 500000, 400000, 333333};
constexpr LONGLONG MaxAvailableFrameDuration = 333333;
constexpr ULONG PinCategorySize = sizeof(GUID);

// The system's video stream configuration page.
// {71F96467-78F3-11D0-A18C-00A0C9118956}
constexpr CLSID StreamConfigPage = {
    0x71f96467, 0x78f3, 0x11d0, {0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56}};

// Capture programs size their dialogs from the whole structure, so every field
// is written: the one size offered (no cropping, stretching or shrinking), the
// frame durations of the frame-rate list and the bit rates they give.
void FillStreamCaps(const CMediaType &offered, VIDEO_STREAM_CONFIG_CAPS *caps)
{
    ZeroMemory(caps, sizeof *caps);
    caps->guid = offered.formattype;
    caps->VideoStandard = 0;
    const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(&offered);
    const SIZE size = {pbih ? pbih->biWidth : 0, pbih ? std::labs(pbih->biHeight) : 0};
    caps->InputSize = caps->MinCroppingSize = caps->MaxCroppingSize = size;
    caps->MinOutputSize = caps->MaxOutputSize = size;
    caps->CropGranularityX = caps->CropGranularityY = 1;
    caps->CropAlignX = caps->CropAlignY = 1;
    caps->OutputGranularityX = caps->OutputGranularityY = 1;
    const auto slowest = std::max_element(std::begin(FrameRateList), std::end(FrameRateList));
    const auto fastest = std::min_element(std::begin(FrameRateList), std::end(FrameRateList));
    caps->MinFrameInterval = *fastest;
    caps->MaxFrameInterval = *slowest;
    const LONGLONG frameBytes = pbih ? (pbih->biSizeImage ? pbih->biSizeImage : FrameBytes(pbih)) : 0;
    const LONGLONG frameBits = 8 * frameBytes;
    const auto bitRate = [frameBits](LONGLONG duration) {
        return static_cast<LONG>((std::min)(frameBits * 10000000 / duration, static_cast<LONGLONG>(LONG_MAX)));
    };
    caps->MinBitsPerSecond = bitRate(*slowest);
    caps->MaxBitsPerSecond = bitRate(*fastest);
}

}  // namespace

CPushMuxOutputPin::CPushMuxOutputPin(HRESULT *phr, CPushMux *pFilter, CCritSec *pLock)
    : CPushSourceStream(phr, pFilter, pLock, L"Capture"), m_pMux(pFilter)
{
    m_hPacing = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    m_pImage = new (std::nothrow) CMuxedImage(m_nOutputWidth, m_nOutputHeight);
    if ((!m_hPacing || !m_pImage) && phr && SUCCEEDED(*phr))
        *phr = E_OUTOFMEMORY;
}

CPushMuxOutputPin::~CPushMuxOutputPin()
{
    // The worker uses the members below: it ends first.
    if (ThreadExists()) {
        Send(CMD_STOP);
        Send(CMD_EXIT);
        Close();
    }
    m_current.Replace(nullptr);
    if (m_pClock)
        m_pClock->Release();
    delete m_pImage;
    if (m_hPacing)
        CloseHandle(m_hPacing);
}

STDMETHODIMP CPushMuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IJovDuvoMuxSource)
        return m_pMux->NonDelegatingQueryInterface(riid, ppv);
    if (riid == IID_IKsPropertySet)
        return GetInterface(static_cast<IKsPropertySet *>(this), ppv);
    if (riid == IID_IAMStreamConfig)
        return GetInterface(static_cast<IAMStreamConfig *>(this), ppv);
    if (riid == IID_IAMVideoControl)
        return GetInterface(static_cast<IAMVideoControl *>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), ppv);
    return CPushSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

void CPushMuxOutputPin::SetOutputSize(LONG width, LONG height)
{
    m_nOutputWidth = width;
    m_nOutputHeight = height;
}

HRESULT CPushMuxOutputPin::GetMediaType(int iPosition, CMediaType *pmt)
{
    if (!pmt)
        return E_POINTER;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    m_pMux->EnsureOutputRenderer();
    CAutoLock lock(m_pLock);
    auto *vi = reinterpret_cast<VIDEOINFO *>(pmt->AllocFormatBuffer(OfferedFormatSize));
    if (!vi)
        return E_OUTOFMEMORY;
    ZeroMemory(vi, OfferedFormatSize);
    CMediaType source;
    m_pMux->GetSourceMediaType(&source);
    const BITMAPINFOHEADER *in = source.pbFormat ? GetVideoBitmapHeader(&source) : nullptr;
    // A consumer offers the frames the owner publishes, whatever its depth.
    CMediaType shared;
    const BITMAPINFOHEADER *published = nullptr;
    if (!m_pMux->IsCameraOwner()) {
        CCameraShareReader reader;
        if (SUCCEEDED(reader.ReadSharedMediaType(&shared)))
            published = GetVideoBitmapHeader(&shared);
    }
    if (published) {
        pmt->SetSubtype(&shared.subtype);
        vi->bmiHeader.biBitCount = published->biBitCount;
        vi->bmiHeader.biCompression = published->biCompression;
    } else if (in) {
        pmt->SetSubtype(&source.subtype);
        vi->bmiHeader.biBitCount = in->biBitCount;
        vi->bmiHeader.biCompression = in->biCompression;
    } else {
        pmt->SetSubtype(&MEDIASUBTYPE_RGB32);
        vi->bmiHeader.biBitCount = 32;
        vi->bmiHeader.biCompression = BI_RGB;
    }
    vi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vi->bmiHeader.biWidth = published ? published->biWidth : m_nOutputWidth;
    vi->bmiHeader.biHeight = published ? published->biHeight : m_nOutputHeight;
    vi->bmiHeader.biPlanes = 1;
    vi->bmiHeader.biSizeImage = published && published->biSizeImage
                                    ? published->biSizeImage
                                    : static_cast<DWORD>(FrameBytes(&vi->bmiHeader));
    vi->AvgTimePerFrame = m_rtFrameDuration;
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    pmt->SetTemporalCompression(FALSE);
    pmt->SetSampleSize(vi->bmiHeader.biSizeImage);
    return S_OK;
}

HRESULT CPushMuxOutputPin::CheckMediaType(const CMediaType *pmt)
{
    if (!pmt)
        return E_POINTER;
    m_pMux->StartSources();
    CAutoLock lock(m_pLock);
    HRESULT hr = CheckOutputType(pmt);
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(pmt);
    const LONG height = std::labs(pbih->biHeight);
    if (m_pImage && m_pImage->GetWidth() == pbih->biWidth && m_pImage->GetHeight() == height)
        return S_OK;
    return ReplaceComposition(pbih->biWidth, height);
}

HRESULT CPushMuxOutputPin::CheckOutputType(const CMediaType *pmt)
{
    if (!pmt || !IsEqualGUID(pmt->majortype, MEDIATYPE_Video) || !pmt->bFixedSizeSamples || !pmt->pbFormat)
        return E_INVALIDARG;
    bool known = false;
    for (const GUID *subtype : OutputSubtypes)
        known = known || IsEqualGUID(pmt->subtype, *subtype);
    const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(pmt);
    // A negative height (top-down rows) is refused: the composed frame is
    // always bottom-up; row orders apply to the inputs only.
    if (!known || !pbih || pbih->biWidth < MinimumSide || pbih->biHeight < MinimumSide)
        return E_INVALIDARG;
    if (!m_pMux->IsCameraOwner()) {
        // A consumer delivers the owner's frames as they are: S_FALSE when
        // the type is the shared one, so nothing is composed for it.
        CCameraShareReader reader;
        CMediaType shared;
        if (SUCCEEDED(reader.ReadSharedMediaType(&shared)))
            return CCameraShareReader::SameFrames(*pmt, shared) ? S_FALSE : E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CPushMuxOutputPin::SetMediaType(const CMediaType *pmt)
{
    HRESULT hr = CPushSourceStream::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    hr = ConvertVideoInfoToVideoInfo2(&m_mt);
    if (FAILED(hr))
        return hr;
    const auto *vih2 = reinterpret_cast<const VIDEOINFOHEADER2 *>(m_mt.pbFormat);
    if (vih2 && vih2->AvgTimePerFrame > 0)
        m_rtFrameDuration = vih2->AvgTimePerFrame;
    const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(&m_mt);
    if (!pbih)
        return E_FAIL;
    return ReplaceComposition(pbih->biWidth, std::labs(pbih->biHeight));
}

HRESULT CPushMuxOutputPin::ReplaceComposition(LONG width, LONG height)
{
    auto *image = new (std::nothrow) CMuxedImage(width, height);
    if (!image)
        return E_OUTOFMEMORY;
    CMuxedImage *old;
    {
        CAutoLock lock(m_pMux->CompositionLock());
        old = m_pImage;
        m_pImage = image;
    }
    delete old;
    return S_OK;
}

// IKsPropertySet

STDMETHODIMP CPushMuxOutputPin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataSize,
                                    DWORD *returned)
{
    if (!IsEqualGUID(set, AMPROPSETID_Pin))
        return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    if (!data || !returned)
        return E_POINTER;
    *returned = PinCategorySize;
    if (dataSize < PinCategorySize)
        return E_UNEXPECTED;
    *static_cast<GUID *>(data) = PIN_CATEGORY_CAPTURE;
    return S_OK;
}

STDMETHODIMP CPushMuxOutputPin::QuerySupported(REFGUID set, DWORD id, DWORD *support)
{
    if (!IsEqualGUID(set, AMPROPSETID_Pin))
        return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    if (support)
        *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

// IAMStreamConfig

STDMETHODIMP CPushMuxOutputPin::SetFormat(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    CMediaType type;
    HRESULT hr = type.Set(*pmt);
    if (FAILED(hr))
        return hr;
    {
        // Checked as a connection would be: the worker composes with this
        // type when the reconnection below fails.
        CAutoLock lock(m_pLock);
        hr = CheckOutputType(&type);
        if (FAILED(hr))
            return hr;
        // The worker composes with the pin's type under the composition lock.
        CAutoLock compose(m_pMux->CompositionLock());
        hr = SetMediaType(&type);
        if (FAILED(hr))
            return hr;
    }
    IFilterGraph *graph = m_pMux->GetFilterGraph();
    if (IsConnected() && graph)
        graph->Reconnect(this);
    return S_OK;
}

STDMETHODIMP CPushMuxOutputPin::GetFormat(AM_MEDIA_TYPE **ppmt)
{
    if (!ppmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (IsEqualGUID(m_mt.majortype, GUID_NULL)) {
        CMediaType offered;
        HRESULT hr = GetMediaType(0, &offered);
        if (FAILED(hr))
            return hr;
        m_mt = offered;
    }
    *ppmt = CreateMediaType(&m_mt);
    return *ppmt ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CPushMuxOutputPin::GetNumberOfCapabilities(int *piCount, int *piSize)
{
    if (!piCount || !piSize)
        return E_POINTER;
    *piCount = 1;
    *piSize = StreamCapsSize;
    return S_OK;
}

STDMETHODIMP CPushMuxOutputPin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE **ppmt, BYTE *pSCC)
{
    if (!ppmt || !pSCC)
        return E_POINTER;
    *ppmt = nullptr;
    CMediaType offered;
    HRESULT hr = GetMediaType(iIndex, &offered);
    if (hr != S_OK)
        return hr;
    *ppmt = CreateMediaType(&offered);
    if (!*ppmt)
        return E_OUTOFMEMORY;
    FillStreamCaps(offered, reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS *>(pSCC));
    return S_OK;
}

// IAMVideoControl

STDMETHODIMP CPushMuxOutputPin::GetCaps(IPin *, LONG *flags)
{
    if (!flags)
        return E_POINTER;
    *flags = 0;
    return S_OK;
}

STDMETHODIMP CPushMuxOutputPin::GetMode(IPin *, LONG *mode)
{
    if (!mode)
        return E_POINTER;
    *mode = 0;
    return S_OK;
}

STDMETHODIMP CPushMuxOutputPin::GetCurrentActualFrameRate(IPin *, LONGLONG *rate)
{
    if (!rate)
        return E_POINTER;
    *rate = m_rtFrameDuration;
    return S_OK;
}

STDMETHODIMP CPushMuxOutputPin::GetMaxAvailableFrameRate(IPin *, LONG, SIZE, LONGLONG *rate)
{
    if (!rate)
        return E_POINTER;
    *rate = MaxAvailableFrameDuration;
    return S_OK;
}

STDMETHODIMP CPushMuxOutputPin::GetFrameRateList(IPin *, LONG, SIZE, LONG *count, LONGLONG **rates)
{
    if (!count || !rates)
        return E_POINTER;
    constexpr LONG n = sizeof(FrameRateList) / sizeof(FrameRateList[0]);
    *rates = static_cast<LONGLONG *>(CoTaskMemAlloc(sizeof(FrameRateList)));
    if (!*rates) {
        *count = 0;
        return E_OUTOFMEMORY;
    }
    std::copy(FrameRateList, FrameRateList + n, *rates);
    *count = n;
    return S_OK;
}

// ISpecifyPropertyPages

STDMETHODIMP CPushMuxOutputPin::GetPages(CAUUID *pPages)
{
    if (!pPages)
        return E_POINTER;
    pPages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pPages->pElems) {
        pPages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pPages->pElems[0] = StreamConfigPage;
    pPages->cElems = 1;
    return S_OK;
}

HRESULT CPushMuxOutputPin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest)
{
    if (!pAlloc || !pRequest)
        return E_POINTER;
    const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(&m_mt);
    if (!pbih)
        return E_FAIL;
    const long bytes = static_cast<long>(pbih->biSizeImage ? pbih->biSizeImage : FrameBytes(pbih));
    pRequest->cBuffers = OutputBuffers;
    pRequest->cbBuffer = bytes;
    if (pRequest->cbAlign < 1)
        pRequest->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

HRESULT CPushMuxOutputPin::BreakConnect()
{
    m_current.Replace(nullptr);
    return CPushSourceStream::BreakConnect();
}

HRESULT CPushMuxOutputPin::Run(REFERENCE_TIME tStart)
{
    HRESULT hr = CPushSourceStream::Run(tStart);
    if (FAILED(hr))
        return hr;
    IReferenceClock *clock = m_pMux->TakeClock();
    {
        CAutoLock lock(&m_csStream);
        if (m_pClock)
            m_pClock->Release();
        m_pClock = clock;
    }
    if (ThreadExists())
        return Send(CMD_RUN);
    return S_OK;
}

HRESULT CPushMuxOutputPin::Inactive()
{
    HRESULT hr = CPushSourceStream::Inactive();
    CAutoLock lock(&m_csStream);
    if (m_pClock) {
        m_pClock->Release();
        m_pClock = nullptr;
    }
    return hr;
}

HRESULT CPushMuxOutputPin::GetOutputSample(IMediaSample **ppSample)
{
    if (!ppSample)
        return E_POINTER;
    *ppSample = m_current.Get();
    return *ppSample ? S_OK : E_FAIL;
}

HRESULT CPushMuxOutputPin::GetOutputMediaType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CopyMediaType(pmt, &m_mt);
}

HRESULT CPushMuxOutputPin::OnThreadCreate()
{
    CAutoLock lock(&m_csStream);
    m_rtStreamTime = 0;
    m_bExposureStarted = false;
    // Other processes learn the type before the first frame. A failure only
    // means that no other process can share the camera this run.
    if (m_pMux->IsCameraOwner())
        m_publisher.PublishMediaType(m_mt);
    return S_OK;
}

HRESULT CPushMuxOutputPin::OnThreadDestroy()
{
    CAutoLock lock(&m_csStream);
    m_rtNextFrame = 0;
    m_publisher.Close();
    m_reader.Close();
    return S_OK;
}

HRESULT CPushMuxOutputPin::OnThreadStartPlay()
{
    SetEvent(m_hPacing);
    return S_OK;
}

HRESULT CPushMuxOutputPin::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    bool producing = GetRequestParam() == CMD_RUN;
    for (;;) {
        DWORD req = 0;
        if (CheckRequest(&req)) {
            if (req == CMD_EXIT)
                break;  // answered by ThreadProc
            GetRequest();
            if (req == CMD_PAUSE || req == CMD_STOP || req == CMD_RUN) {
                producing = req == CMD_RUN;
                Reply(S_OK);
            } else {
                Reply(static_cast<DWORD>(E_UNEXPECTED));
            }
            continue;
        }
        // Without a clock the graph starts at 0: an owner then waits for a
        // run with a real start time; a consumer produces anyway.
        const REFERENCE_TIME runStart = m_pMux->GetRunStart();
        if (!producing || (runStart < 1 && (runStart != 0 || m_pMux->IsCameraOwner()))) {
            WaitForSingleObject(GetRequestHandle(), INFINITE);
            continue;
        }
        HANDLE waits[2] = {GetRequestHandle(), m_hPacing};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            continue;
        if (!WaitForFrameTime()) {
            // A request came first: the turn is kept for after it.
            SetEvent(m_hPacing);
            continue;
        }

        IMediaSample *sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr) || !sample) {
            // Decommitted: the stop that follows ends the loop. The pacing
            // turn is kept for the next run.
            SetEvent(m_hPacing);
            WaitForSingleObject(GetRequestHandle(), INFINITE);
            continue;
        }
        if (!m_pMux->IsCameraOwner()) {
            // A consumer that finds no frame (the owner has not published
            // yet, or is gone) keeps its stream and looks again next period.
            if (FillSharedBuffer(sample) == S_OK)
                Deliver(sample);
            ScheduleNextFrame(sample);
            sample->Release();
            if (!m_pClock)
                WaitForSingleObject(GetRequestHandle(), static_cast<DWORD>(m_rtFrameDuration / 10000));
            continue;
        }
        hr = FillBuffer(sample);
        if (hr == S_DropFrame) {
            sample->Release();
            ScheduleNextFrame(nullptr);
            continue;
        }
        if (hr == S_OK) {
            Deliver(sample);
            m_publisher.PublishSample(sample);
            ScheduleNextFrame(sample);
            sample->Release();
        } else if (hr == S_FALSE) {
            sample->Release();
            DeliverEndOfStream();
            return S_OK;
        } else {
            sample->Release();
            DeliverEndOfStream();
            m_pOwner->NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
    }
    return S_FALSE;
}

HRESULT CPushMuxOutputPin::ScheduleNextFrame(IMediaSample *pSample)
{
    REFERENCE_TIME start = 0, stop = 0;
    CAutoLock lock(&m_csStream);
    if (!pSample || FAILED(pSample->GetTime(&start, &stop))) {
        stop = m_rtStreamTime;
        start = stop - m_rtFrameDuration;
    }
    m_rtNextFrame = 0;
    if (!m_pClock) {
        SetEvent(m_hPacing);
        return S_OK;
    }
    if (stop == start)
        stop = start + m_rtFrameDuration;
    if (stop < 1)
        return S_FALSE;
    // The worker waits for this clock time itself rather than asking the
    // clock to signal it: Wine's system clock can miss the wake-up that ends
    // its advise thread when the graph releases the clock just after an
    // advise, and the graph's release then never returns.
    m_rtNextFrame = m_pMux->GetRunStart() + start;
    SetEvent(m_hPacing);
    return S_OK;
}

bool CPushMuxOutputPin::WaitForFrameTime()
{
    for (;;) {
        REFERENCE_TIME due = 0, now = 0;
        {
            CAutoLock lock(&m_csStream);
            due = m_rtNextFrame;
            if (!m_pClock || due <= 0 || FAILED(m_pClock->GetTime(&now)) || now >= due)
                return true;
        }
        // Whole milliseconds, at least one, so that the clock has reached the
        // time when the wait ends on time.
        const REFERENCE_TIME ms = (due - now + 9999) / 10000;
        const DWORD wait = ms > LongestFrameWait ? LongestFrameWait : static_cast<DWORD>(ms);
        if (WaitForSingleObject(GetRequestHandle(), wait) == WAIT_OBJECT_0)
            return false;
    }
}

HRESULT CPushMuxOutputPin::FillBuffer(IMediaSample *pSample)
{
    REFERENCE_TIME start, stop;
    {
        CAutoLock lock(&m_csStream);
        start = m_rtStreamTime;
        m_rtStreamTime += m_rtFrameDuration;
        stop = m_rtStreamTime;
    }
    pSample->SetTime(&start, &stop);
    LONGLONG frame = InterlockedIncrement64(&m_llFrameNumber);
    LONGLONG frameEnd = frame + 1;
    pSample->SetMediaTime(&frame, &frameEnd);
    // Every composed frame stands alone (no temporal compression): a
    // recording can start playing, or be sought to, at any of them.
    pSample->SetSyncPoint(TRUE);

    IMediaSample *left = nullptr, *right = nullptr;
    HRESULT hr;
    {
        CAutoLock lock(m_pMux->CompositionLock());
        CBaseStereoSampleSplitter *splitter = m_pMux->GetSplitter();
        CStereoSampleContainer *pair = splitter->GetContainer();
        CPushMuxInputPin *leftPin = m_pMux->GetLeftPin();
        CPushMuxInputPin *rightPin = m_pMux->GetRightPin();
        if (leftPin->IsConnected())
            leftPin->GetParkedSample(&left);
        if (!rightPin->IsConnected()) {
            splitter->SetSample(left);
        } else {
            pair->GetLeft()->SetSample(left);
            rightPin->GetParkedSample(&right);
            pair->GetRight()->SetSample(right);
        }
        if (m_pMux->IsAnalysing())
            AnalyseFrame(start);
        hr = m_pImage->Compose(pSample, &m_mt, m_pMux->GetRenderer(), m_pMux->IsTestPatternOn());
        if (m_pImage->IsResultReady()) {
            double x = 0.0, y = 0.0;
            m_pImage->GetCalibrationResult(&x, &y);
            m_pMux->SetAutoCalibrateStatus(AutoCalibrate_Idle);
            m_pMux->SetCameraCalibration(x, y, KeepStoredValue, KeepStoredValue, 0.0);
            m_pImage->ResetCalibration();
        }
        splitter->ReleaseSamples();
        pair->ReleaseSamples();
    }
    if (left)
        left->Release();
    if (right)
        right->Release();
    if (hr == E_FAIL)
        return hr;
    if (FAILED(hr)) {
        // A frame whose buffers do not fit their types is dropped, not sent.
        InterlockedIncrement(&m_nDropped);
        return S_DropFrame;
    }
    m_current.Replace(pSample);
    return S_OK;
}

HRESULT CPushMuxOutputPin::FillSharedBuffer(IMediaSample *pSample)
{
    REFERENCE_TIME start, stop;
    {
        CAutoLock lock(&m_csStream);
        start = m_rtStreamTime;
        m_rtStreamTime += m_rtFrameDuration;
        stop = m_rtStreamTime;
    }
    pSample->SetTime(&start, &stop);
    LONGLONG frame = InterlockedIncrement64(&m_llFrameNumber);
    LONGLONG frameEnd = frame + 1;
    pSample->SetMediaTime(&frame, &frameEnd);
    // Every composed frame stands alone (no temporal compression): a
    // recording can start playing, or be sought to, at any of them.
    pSample->SetSyncPoint(TRUE);

    CMediaType shared;
    if (FAILED(m_reader.ReadSharedMediaType(&shared)))
        return E_FAIL;
    if (!CCameraShareReader::SameFrames(shared, m_mt)) {
        // The owner's frames changed size: let go of the old frame mapping
        // so that the owner can make one for the new size.
        m_reader.DropDataView();
        return E_FAIL;
    }
    const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(&m_mt);
    BYTE *data = nullptr;
    if (!pbih || FAILED(pSample->GetPointer(&data)) || !data)
        return E_FAIL;
    LONG length = static_cast<LONG>(pbih->biSizeImage ? pbih->biSizeImage : FrameBytes(pbih));
    if (length > pSample->GetSize())
        length = pSample->GetSize();
    HRESULT hr = m_reader.ReadSharedSample(data, length);
    if (FAILED(hr))
        return hr;
    pSample->SetActualDataLength(length);
    m_current.Replace(pSample);
    return S_OK;
}

void CPushMuxOutputPin::AnalyseFrame(REFERENCE_TIME start)
{
    if (m_pMux->IsExposureAuto() && start >= ExposureStartTime) {
        if (!m_bExposureStarted) {
            m_bExposureStarted = true;
            m_pMux->SwitchExposureAuto(0, true);
        } else {
            CBaseStereoSampleRenderer *renderer = m_pMux->GetRenderer();
            const double left = CMuxedImage::MeasureBrightness(renderer, Eye_Left);
            if (left >= 0.0)
                m_pMux->SetEyeExposureLeft(left);
            const double right = CMuxedImage::MeasureBrightness(renderer, Eye_Right);
            if (right >= 0.0)
                m_pMux->SetEyeExposureRight(right);
        }
    }
    LONG status = 0;
    m_pMux->GetAutoCalibrateStatus(&status);
    if (status == AutoCalibrate_Requested) {
        m_pImage->StartCalibration();
        m_pMux->SetAutoCalibrateStatus(AutoCalibrate_Running);
    } else if (status == AutoCalibrate_Cancelled) {
        m_pImage->StopCalibration();
        m_pMux->SetAutoCalibrateStatus(AutoCalibrate_Idle);
    }
}
