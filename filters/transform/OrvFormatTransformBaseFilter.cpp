/*
 * Transform filter whose splitter cuts each RGB input frame into a left and right view and whose
 * renderer composes that pair straight into the output sample. SetFormat replaces the
 * splitter/renderer pair and the stored settings under the filter lock. CompleteConnect on the
 * input hands the input type to the splitter, resets the renderer onto the splitter's container
 * and fixes the output type in m_mtOut. Receive feeds media samples to the splitter and lets a
 * frame through only when a pair is complete. Transform then adopts any downstream type change,
 * copies times and flags, draws, and blacks out what no view covers.
 */
#include "filters/transform/OrvFormatTransformBaseFilter.h"
#include "filters/common/LiveSourcePin.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/BaseStereoSampleSplitter.h"
#include "pipeline/PinHelpers.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/factory/StereoSampleRendererFactory.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include "pipeline/StereoSampleContainer.h"
#include "pipeline/kernels/ComposeKernels.h"
#include "pipeline/kernels/FrameBuffer.h"
#include <cstring>
#include <dvdmedia.h>
#include <new>

namespace {

// {7819159D-2F05-4F91-93BE-576D365D2A3B}
const GUID CLSID_FormatTransformPage1 = {
    0x7819159d, 0x2f05, 0x4f91, {0x93, 0xbe, 0x57, 0x6d, 0x36, 0x5d, 0x2a, 0x3b}};
// {23F7F7A7-C6BB-4660-90F9-070A118DCF51}
const GUID CLSID_FormatTransformPage2 = {
    0x23f7f7a7, 0xc6bb, 0x4660, {0x90, 0xf9, 0x07, 0x0a, 0x11, 0x8d, 0xcf, 0x51}};

// Number of output buffers asked of the downstream allocator in DecideBufferSize.
const int kOutputBuffers = 10;

// Returns the format block only for a FORMAT_VideoInfo2 type whose block is present and at least a
// full VIDEOINFOHEADER2 long; otherwise null.
VIDEOINFOHEADER2 *VideoInfo2(const AM_MEDIA_TYPE &mt)
{
    if (mt.formattype != FORMAT_VideoInfo2 || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER2))
        return nullptr;
    return reinterpret_cast<VIDEOINFOHEADER2 *>(mt.pbFormat);
}

LONG Abs(LONG v) { return v < 0 ? -v : v; }

}  // namespace

// Starts as frame-sequential input to the HHalfLR output with no corrections, so a splitter and
// renderer exist before any connection.
COrvFormatTransformBaseFilter::COrvFormatTransformBaseFilter(LPUNKNOWN pUnk)
    : CTransformFilter(TEXT("OrvFormatTransform"), pUnk, CLSID_OrvFormatTransform)
{
    SetFormat(StereoLayout_FrameSequential, StereoOutput_HHalfLR, 0.0, 0.0, 0.0);
}

COrvFormatTransformBaseFilter::~COrvFormatTransformBaseFilter()
{
    // The renderer points at the splitter's container: it goes first.
    delete m_pRenderer;
    delete m_pSplitter;
}

// Uses a non-throwing new, so an allocation failure yields a null object with E_OUTOFMEMORY in
// *phr rather than an exception.
CUnknown *WINAPI COrvFormatTransformBaseFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT *phr)
{
    auto *filter = new (std::nothrow) COrvFormatTransformBaseFilter(pUnk);
    if (phr)
        *phr = filter ? S_OK : E_OUTOFMEMORY;
    return filter;
}

// The three interfaces the filter itself implements are answered here; every other IID goes to the
// transform-filter base.
STDMETHODIMP COrvFormatTransformBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IOrvVideoFormatTransform)
        return GetInterface(static_cast<IOrvVideoFormatTransform *>(this), ppv);
    if (riid == IID_IStereoSourceInfo)
        return GetInterface(static_cast<IStereoSourceInfo *>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// IOrvVideoFormatTransform

STDMETHODIMP COrvFormatTransformBaseFilter::SetFormat(int inputLayout, int outputMode, double horizontal,
                                                      double vertical, double theta)
{
    // Holds the filter lock for the whole swap, so GetFormat and the stereo-info getters never see
    // a new splitter paired with the old renderer.
    CAutoLock lock(&m_csFilter);
    // Both parts are made before anything is replaced: an index the factories
    // do not know leaves the filter as it was.
    CBaseStereoSampleSplitter *splitter = CreateStereoSampleSplitterByIndex(inputLayout);
    // The single-view renderers take their eye from the flag: the right-eye
    // modes must show the right eye, as the layout the filter reports says.
    const bool rightEye =
        outputMode == StereoOutput_MonoRight || outputMode == StereoOutput_MonoRightHalfWidth;
    CBaseStereoSampleRenderer *renderer =
        CreateStereoSampleRendererByIndex(outputMode, DrawLibrary_GDI, rightEye, true, false);
    // Either part may be null here; whichever was made is freed and the old pair stays in use.
    if (!splitter || !renderer) {
        delete renderer;
        delete splitter;
        return E_INVALIDARG;
    }
    // Every conversion is drawn by the composition kernels straight into the
    // output frame: no GDI+ bitmap, no drawing surface, no copy.
    renderer->SetDrawLibrary(DrawLibrary_Compose);
    delete m_pRenderer;
    delete m_pSplitter;
    m_pSplitter = splitter;
    m_pRenderer = renderer;
    // The output GUID is what GetIsStereo and GetStereoLayout report. By the rule below, MonoLeft
    // into HHalfLR or into MonoRightHalfWidth takes the pseudo-stereo path, while MonoLeft into
    // MonoLeft or MonoRight does not.
    m_guidOutputLayout = StereoOutputIndexToGuid(outputMode);
    // Decided afresh for every format: a stereo input must not keep the
    // pseudo-stereo path of an earlier single-view one.
    m_bDrawThroughGdiPlus = inputLayout == StereoLayout_MonoLeft && outputMode != StereoOutput_MonoLeft &&
                            outputMode != StereoOutput_MonoRight;
    // The stored values always describe the splitter and renderer in use.
    m_nInputLayout = inputLayout;
    m_nOutputMode = outputMode;
    m_dHorizontal = horizontal;
    m_dVertical = vertical;
    m_dTheta = theta;
    // A connected filter must negotiate again with the new geometry.
    if (m_pOutput && m_pOutput->IsConnected())
        return m_pOutput->Disconnect();
    // Reached only when the output is not connected: a connected output is dropped alone, and an
    // input-only connection is dropped here.
    if (m_pInput && m_pInput->IsConnected())
        return m_pInput->Disconnect();
    return S_OK;
}

STDMETHODIMP COrvFormatTransformBaseFilter::GetFormat(int *pInputLayout, int *pOutputMode,
                                                      double *pHorizontal, double *pVertical, double *pTheta)
{
    // Pointers passed as null are skipped, so a caller can read any subset of the settings.
    CAutoLock lock(&m_csFilter);
    if (pInputLayout)
        *pInputLayout = m_nInputLayout;
    if (pOutputMode)
        *pOutputMode = m_nOutputMode;
    if (pHorizontal)
        *pHorizontal = m_dHorizontal;
    if (pVertical)
        *pVertical = m_dVertical;
    if (pTheta)
        *pTheta = m_dTheta;
    return S_OK;
}

// IStereoSourceInfo

STDMETHODIMP COrvFormatTransformBaseFilter::GetIsStereo(short *pIsStereo)
{
    // A null pointer is ignored with S_OK. Only the MonoLeft and MonoRight output GUIDs report 0;
    // any other output layout reports 1.
    if (pIsStereo) {
        CAutoLock lock(&m_csFilter);
        *pIsStereo = (m_guidOutputLayout == GUID_StereoOutput_MonoLeft ||
                      m_guidOutputLayout == GUID_StereoOutput_MonoRight)
                         ? 0
                         : 1;
    }
    return S_OK;
}

STDMETHODIMP COrvFormatTransformBaseFilter::GetStereoLayout(GUID *pLayout)
{
    // The output GUID is mapped to the matching layout GUID, so downstream sees the arrangement
    // this filter produces rather than the input's.
    if (pLayout) {
        CAutoLock lock(&m_csFilter);
        *pLayout = StereoOutputToLayoutGuid(m_guidOutputLayout);
    }
    return S_OK;
}

// The corrections are drawn into the output already.
STDMETHODIMP COrvFormatTransformBaseFilter::GetHorizontalCorrection(double *pValue)
{
    // Every correction reads as zero, so a downstream stage does not apply again what the renderer
    // already drew.
    if (pValue)
        *pValue = 0.0;
    return S_OK;
}

STDMETHODIMP COrvFormatTransformBaseFilter::GetVerticalCorrection(double *pValue)
{
    // Each of the remaining correction getters answers through GetHorizontalCorrection.
    return GetHorizontalCorrection(pValue);
}

STDMETHODIMP COrvFormatTransformBaseFilter::GetExtraCorrectionA(double *pValue)
{
    return GetHorizontalCorrection(pValue);
}

STDMETHODIMP COrvFormatTransformBaseFilter::GetExtraCorrectionB(double *pValue)
{
    return GetHorizontalCorrection(pValue);
}

STDMETHODIMP COrvFormatTransformBaseFilter::GetThetaCorrection(double *pValue)
{
    return GetHorizontalCorrection(pValue);
}

STDMETHODIMP COrvFormatTransformBaseFilter::GetBarrelCorrection(double *pValue)
{
    return GetHorizontalCorrection(pValue);
}

// ISpecifyPropertyPages

STDMETHODIMP COrvFormatTransformBaseFilter::GetPages(CAUUID *pPages)
{
    if (!pPages)
        return E_POINTER;
    // The count is cleared first, so an allocation failure leaves the caller with no pages to
    // read.
    pPages->cElems = 0;
    // The array is allocated with CoTaskMemAlloc, so the caller releases it with CoTaskMemFree.
    pPages->pElems = static_cast<GUID *>(CoTaskMemAlloc(2 * sizeof(GUID)));
    if (!pPages->pElems)
        return E_OUTOFMEMORY;
    pPages->pElems[0] = CLSID_FormatTransformPage1;
    pPages->pElems[1] = CLSID_FormatTransformPage2;
    pPages->cElems = 2;
    return S_OK;
}

// CTransformFilter

HRESULT COrvFormatTransformBaseFilter::CheckInputType(const CMediaType *mtIn)
{
    if (!mtIn)
        return E_POINTER;
    // Only fixed-size video with a readable bitmap header is accepted, and only in the three
    // uncompressed RGB subtypes below.
    if (*mtIn->Type() != MEDIATYPE_Video || !mtIn->IsFixedSize() || !VideoTypeHeader(*mtIn))
        return E_INVALIDARG;
    const GUID &sub = *mtIn->Subtype();
    if (sub != MEDIASUBTYPE_RGB32 && sub != MEDIASUBTYPE_ARGB32 && sub != MEDIASUBTYPE_RGB24)
        return E_INVALIDARG;
    return S_OK;
}

// Reports the output size itself as the ratio unless it is exactly 16:9 or 4:3. For example,
// 1920x1080 gives 16:9 and 640x480 gives 4:3, while 1920x540 stays 1920:540. A zero height returns
// the raw sizes without dividing.
void COrvFormatTransformBaseFilter::PictureAspectRatio(LONG width, LONG height, DWORD *px, DWORD *py)
{
    const LONG w = Abs(width), h = Abs(height);
    *px = static_cast<DWORD>(w);
    *py = static_cast<DWORD>(h);
    if (h == 0)
        return;
    const double ratio = static_cast<double>(w) / static_cast<double>(h);
    // Both sides are correctly rounded divisions of the same rational, so 1920/1080 compares equal
    // to 16/9.
    if (ratio == 16.0 / 9.0) {
        *px = 16;
        *py = 9;
    } else if (ratio == 4.0 / 3.0) {
        *px = 4;
        *py = 3;
    }
}

HRESULT COrvFormatTransformBaseFilter::GetMediaType(int iPosition, CMediaType *pMediaType)
{
    // Offers exactly one output type, position 0, and only once the input is connected, because
    // that type is derived from the input type.
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!pMediaType)
        return E_POINTER;
    CMediaType mt(m_pInput->CurrentMediaType());
    // The input's VIDEOINFOHEADER is turned into a VIDEOINFOHEADER2 so the picture aspect ratio
    // can be stated.
    if (FAILED(ConvertVideoInfoToVideoInfo2(&mt)))
        return E_FAIL;
    VIDEOINFOHEADER2 *v = VideoInfo2(mt);
    if (!v)
        return E_OUTOFMEMORY;
    SIZE out = {0, 0};
    m_pRenderer->GetOutputSize(&out);
    BITMAPINFOHEADER &bih = v->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    // The size comes from the renderer's output size for the current layout; a zero dimension
    // becomes 1 so the frame size is never zero.
    bih.biWidth = out.cx ? out.cx : 1;
    bih.biHeight = out.cy ? out.cy : 1;
    const size_t bytes = FrameBytes(&bih);
    // The upper bound keeps the size within the DWORD image size and the long sample size set
    // below.
    if (bytes == 0 || bytes > 0x7FFFFFFF)
        return E_FAIL;
    bih.biSizeImage = static_cast<DWORD>(bytes);
    // The whole output frame is the picture.
    v->rcSource = {0, 0, 0, 0};
    v->rcTarget = {0, 0, 0, 0};
    v->dwInterlaceFlags = 0;
    PictureAspectRatio(bih.biWidth, bih.biHeight, &v->dwPictAspectRatioX, &v->dwPictAspectRatioY);
    // The subtype follows the bit depth, so an ARGB32 input is offered as RGB32 and a 24-bit one
    // as RGB24.
    mt.SetSubtype(bih.biBitCount == 32 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
    mt.SetSampleSize(bih.biSizeImage);
    *pMediaType = mt;
    return S_OK;
}

HRESULT COrvFormatTransformBaseFilter::CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut)
{
    if (!mtIn || !mtOut || CheckInputType(mtIn) != S_OK)
        return E_FAIL;
    // An exact match with the stored type passes. Otherwise major type, subtype and format type
    // must equal it and be VIDEOINFOHEADER2.
    if (*mtOut == m_mtOut)
        return S_OK;
    if (*mtOut->Type() != *m_mtOut.Type() || *mtOut->Subtype() != *m_mtOut.Subtype() ||
        *mtOut->FormatType() != *m_mtOut.FormatType() || *mtOut->FormatType() != FORMAT_VideoInfo2)
        return E_FAIL;
    const VIDEOINFOHEADER2 *a = VideoInfo2(*mtOut);
    const VIDEOINFOHEADER2 *b = VideoInfo2(m_mtOut);
    if (!a || !b)
        return E_FAIL;
    const BITMAPINFOHEADER &x = a->bmiHeader, &y = b->bmiHeader;
    if (a->dwBitRate != b->dwBitRate || a->dwBitErrorRate != b->dwBitErrorRate ||
        a->AvgTimePerFrame != b->AvgTimePerFrame || a->dwInterlaceFlags != b->dwInterlaceFlags ||
        x.biBitCount != y.biBitCount || x.biCompression != y.biCompression || x.biPlanes != y.biPlanes)
        return E_FAIL;
    // Timing, interlace and pixel layout must match, but the offered frame may be larger. A
    // 2048-wide surface for a 1920-wide frame passes; a 1280-wide one fails.
    if (Abs(x.biHeight) < Abs(y.biHeight) || Abs(x.biWidth) < Abs(y.biWidth) || x.biSizeImage < y.biSizeImage)
        return E_FAIL;
    return S_OK;
}

HRESULT COrvFormatTransformBaseFilter::DecideBufferSize(IMemAllocator *pAllocator,
                                                        ALLOCATOR_PROPERTIES *pprop)
{
    if (!m_pOutput || !m_pOutput->IsConnected())
        return E_UNEXPECTED;
    // Asks for ten buffers, each the size of the output pin's current sample size.
    return RequestFrameBuffers(pAllocator, pprop, kOutputBuffers,
                               static_cast<long>(m_pOutput->CurrentMediaType().GetSampleSize()));
}

HRESULT COrvFormatTransformBaseFilter::CompleteConnect(PIN_DIRECTION direction, IPin *pPin)
{
    HRESULT hr = CTransformFilter::CompleteConnect(direction, pPin);
    if (FAILED(hr))
        return hr;
    // The output type is left as negotiated; the pending flag makes the first Transform copy it
    // into m_mtOut.
    if (direction == PINDIR_OUTPUT) {
        // The negotiated type stands; it may have wider rows than ours.
        m_bOutputTypePending = true;
        return S_OK;
    }
    // Both eyes of the container and the splitter take the input type before the renderer is
    // attached to that container.
    const CMediaType mtIn(m_pInput->CurrentMediaType());
    CStereoSampleContainer *container = m_pSplitter->GetContainer();
    container->GetLeft()->SetMediaType(mtIn);
    container->GetRight()->SetMediaType(mtIn);
    hr = m_pSplitter->SetInputType(mtIn);
    if (FAILED(hr))
        return hr;
    // The renderer is put back to plain defaults (no zoom or offset, black background, eyes not
    // swapped) before this connection's container and the stored corrections are applied.
    m_pRenderer->ClearStereoContainer();
    m_pRenderer->SetZoom(100.0);
    m_pRenderer->SetScreenOrigin({0, 0});
    m_pRenderer->SetBackgroundColor(RGB(0, 0, 0));
    m_pRenderer->SetSwapEyes(false);
    m_pRenderer->SetVideoSize(0, 0);
    m_pRenderer->SetStereoContainer(container);
    m_pRenderer->SetThetaCorrection(m_dTheta);
    m_pRenderer->SetCrossCorrection(m_dHorizontal);
    m_pRenderer->SetVerticalCorrection(m_dVertical);
    SIZE out = {0, 0};
    m_pRenderer->GetOutputSize(&out);
    // The target is the whole output frame, matching the zeroed source and target rectangles of
    // the output type.
    m_pRenderer->SetTargetRect({0, 0, out.cx, out.cy});
    CMediaType mtOut;
    // This output type becomes m_mtOut and the output pin's type; a later output connection is
    // checked against it in CheckTransform.
    hr = GetMediaType(0, &mtOut);
    if (FAILED(hr))
        return hr;
    m_mtOut = mtOut;
    return m_pOutput->SetMediaType(&m_mtOut);
}

HRESULT COrvFormatTransformBaseFilter::BreakConnect(PIN_DIRECTION direction)
{
    // Dropping the input also drops a connected output, because the output type was derived from
    // the input type.
    if (direction == PINDIR_INPUT && m_pOutput && m_pOutput->IsConnected())
        return m_pOutput->Disconnect();
    return CTransformFilter::BreakConnect(direction);
}

HRESULT COrvFormatTransformBaseFilter::Receive(IMediaSample *pSample)
{
    // A frame-sequential input completes a pair only with every second frame.
    if (m_pInput->SampleProps()->dwStreamId == AM_STREAM_MEDIA && !m_pSplitter->SetSample(pSample))
        return S_OK;
    // For a completed pair, or a non-media sample, the base class gets a buffer and calls
    // Transform.
    return CTransformFilter::Receive(pSample);
}

HRESULT COrvFormatTransformBaseFilter::TransformFailed(HRESULT)
{
    // A frame that cannot be drawn is dropped; the stream goes on.
    return S_OK;
}

HRESULT COrvFormatTransformBaseFilter::AdoptOutputType(const AM_MEDIA_TYPE &mt)
{
    CMediaType stored(mt);
    HRESULT hr = ConvertVideoInfoToVideoInfo2(&stored);
    if (FAILED(hr))
        return hr;
    VIDEOINFOHEADER2 *v = VideoInfo2(stored);
    if (!v)
        return E_FAIL;
    // Unlike GetMediaType, the aspect ratio here is the raw frame size: a 2048x1080 type reports
    // 2048:1080.
    v->dwPictAspectRatioX = static_cast<DWORD>(Abs(v->bmiHeader.biWidth));
    v->dwPictAspectRatioY = static_cast<DWORD>(Abs(v->bmiHeader.biHeight));
    m_mtOut = stored;
    return S_OK;
}

HRESULT COrvFormatTransformBaseFilter::CopySampleProperties(IMediaSample *pIn, IMediaSample *pOut)
{
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = pIn->GetTime(&start, &stop);
    // Times are copied when both are set or only the start is; an unstamped sample leaves the
    // output unstamped. Any other result fails the frame.
    if (hr == S_OK || hr == VFW_S_NO_STOP_TIME)
        pOut->SetTime(&start, &stop);
    else if (hr != VFW_E_SAMPLE_TIME_NOT_SET)  // a live source may stamp no times
        return E_UNEXPECTED;
    LONGLONG mediaStart = 0, mediaStop = 0;
    hr = pIn->GetMediaTime(&mediaStart, &mediaStop);
    if (hr == S_OK)
        pOut->SetMediaTime(&mediaStart, &mediaStop);
    else if (hr != VFW_E_MEDIA_TIME_NOT_SET)
        return E_UNEXPECTED;
    // Pairs each IMediaSample flag getter with its setter, so the loop copies sync point, preroll
    // and discontinuity alike.
    struct Flag {
        HRESULT (STDMETHODCALLTYPE IMediaSample::*get)();
        HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
    };
    static const Flag flags[] = {
        {&IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint},
        {&IMediaSample::IsPreroll, &IMediaSample::SetPreroll},
        {&IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity},
    };
    for (const Flag &f : flags) {
        hr = (pIn->*f.get)();
        // Only S_OK (set) and S_FALSE (clear) are valid answers; the output flag is set from S_OK.
        if (hr != S_OK && hr != S_FALSE)
            return E_UNEXPECTED;
        (pOut->*f.set)(hr == S_OK);
    }
    return S_OK;
}

HRESULT COrvFormatTransformBaseFilter::Transform(IMediaSample *pIn, IMediaSample *pOut)
{
    if (!pIn || !pOut)
        return E_POINTER;
    // A downstream filter may hand out buffers of another type (wider rows
    // for a video surface); from then on frames are drawn in that type.
    AM_MEDIA_TYPE *pmt = nullptr;
    if (pOut->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType changed(*pmt);
        DeleteMediaType(pmt);
        // A type attached to the buffer that differs from the output pin's must pass the pin's
        // check. It then becomes the pin type and is adopted below before drawing.
        if (!(changed == m_pOutput->CurrentMediaType())) {
            if (m_pOutput->CheckMediaType(&changed) != S_OK)
                return E_FAIL;
            m_pOutput->SetMediaType(&changed);
            m_bOutputTypePending = true;
        }
    }
    // Runs once per output connection or type change, so m_mtOut and the drawing follow the
    // current downstream type.
    if (m_bOutputTypePending) {
        m_bOutputTypePending = false;
        HRESULT hr = AdoptOutputType(m_pOutput->CurrentMediaType());
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = CopySampleProperties(pIn, pOut);
    if (FAILED(hr))
        return hr;

    BYTE *bits = nullptr;
    const BITMAPINFOHEADER *bih = VideoTypeHeader(m_mtOut);
    // Without a buffer pointer or a readable header, the frame is not drawn and S_OK is still
    // returned.
    if (FAILED(pOut->GetPointer(&bits)) || !bits || !bih)
        return S_OK;
    const size_t bytes = FrameBytes(bih);
    if (bytes == 0 || pOut->GetSize() < 0 || static_cast<size_t>(pOut->GetSize()) < bytes)
        return S_OK;
    // The data length is the frame size of m_mtOut, even when the buffer handed out is larger.
    pOut->SetActualDataLength(static_cast<long>(bytes));
    // A single view drawn into a stereo output goes through pseudo-stereo composition; every other
    // case renders the pair into the sample.
    if (m_bDrawThroughGdiPlus)
        m_pRenderer->ComposePseudoStereo(nullptr, nullptr, bih, bits, false, true);
    else
        m_pRenderer->RenderIntoSample(pOut, &m_mtOut, false);
    ClearOutsideViews(*bih, bits);
    return S_OK;
}

void COrvFormatTransformBaseFilter::ClearOutsideViews(const BITMAPINFOHEADER &bih, BYTE *pBits)
{
    // The output buffers are recycled: what no eye covers (a layout narrower
    // than the frame, rows a downstream type adds) is the black background.
    FrameBuffer frame;
    CStereoSampleContainer *pair = m_pRenderer->GetStereoContainer();
    // Without a container, or when the frame cannot be described from the header, nothing is
    // cleared.
    if (!pair || !DescribeFrame(&bih, pBits, &frame))
        return;
    const RECT views[2] = {pair->GetLeft()->GetDestRect(), pair->GetRight()->GetDestRect()};
    ClearOutsideRects(frame, views);
}
