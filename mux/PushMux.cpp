/*
 * Implements a stereo camera multiplexer filter with one output pin and a left and a right input
 * pin. A splitter turns the input samples into a stereo pair container, and a renderer composes
 * that pair into the output frame. When the filter owns its sources, it binds capture devices,
 * connects them into its own graph, and drives alignment and exposure on the camera heads. It
 * keeps calibration, exposure and setup values in the registry. The composition lock guards the
 * renderer, splitter, modes and head property sets, and the filter lock guards source names and
 * output reconnection; RebuildRenderer releases the composition lock before taking the filter lock
 * for resizing and reconnection.
 */
#include "mux/PushMux.h"
#include "common/OutParam.h"
#include "mux/CameraProperties.h"
#include "mux/MuxCameraSettings.h"
#include "mux/CameraSharingMessage.h"
#include "mux/MuxDiagnostics.h"
#include "mux/StereoCameraFinder.h"
#include "mux/PushMuxInputPin.h"
#include "mux/PushMuxOutputPin.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/BaseStereoSampleSplitter.h"
#include "pipeline/SeparateStereoSampleSplitter.h"
#include "pipeline/SharedHelpers.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleContainer.h"
#include "pipeline/factory/StereoSampleRendererFactory.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The property pages the multiplexer names (none of them is part of this
// system; a host that has them shows them).
constexpr CLSID PropertyPages[] = {
    {0x146984c7, 0x07d9, 0x4620, {0x86, 0x77, 0x0f, 0xee, 0x61, 0x52, 0xba, 0x65}},
    {0xad1d21ab, 0xeaac, 0x4224, {0xb2, 0xe8, 0x6b, 0x26, 0xa0, 0x56, 0x02, 0x9c}},
    {0x23f7f7a7, 0xc6bb, 0x4660, {0x90, 0xf9, 0x07, 0x0a, 0x11, 0x8d, 0xcf, 0x51}},
};

// Corrections beyond this magnitude are not taken for theta and barrel
// (callers pass a larger value to keep the stored one).
constexpr double MaxAngleOrBarrel = 10.0;
// Reference time counts 100 ns units, so a rate of 30 frames per second becomes a frame duration
// of 333333 units.
constexpr double UnitsPerSecond = 10000000.0;
// Each eye's view while the inputs are only previewed elsewhere.
constexpr LONG PreviewViewSide = 30;
// Output size for a side the renderer reports as 0.
constexpr LONG FallbackOutputWidth = 640;
constexpr LONG FallbackOutputHeight = 480;

// Copies at most MuxSourceNameMax characters and always terminates, so dst must hold
// MuxSourceNameMax + 1 characters. A longer source is cut at the limit, and src needs no
// terminator within the limit because strnlen stops there.
void CopySourceName(char *dst, const char *src)
{
    size_t n = strnlen(src, MuxSourceNameMax);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

// The trailing bool parameter is unnamed and unused. ownSources decides whether the filter binds
// its own capture devices, and freeRunning decides whether input samples arm the exposure
// steppers.
CPushMux::CPushMux(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr, bool ownSources, bool freeRunning,
                   bool stereo, LONG customWidth, LONG customHeight, bool)
    : CBaseFilter(pName ? pName : TEXT("CPushMux"), pUnk, this, CLSID_StereoCamera, phr),
      m_bOwnSources(ownSources), m_bStereo(stereo), m_nCustomWidth(customWidth),
      m_nCustomHeight(customHeight), m_bFreeRunning(freeRunning), m_outputMode(GUID_StereoOutput_VHalfLR),
      m_inputLayout(GUID_StereoLayout_Separate)
{
    // All three pin constructors report into this one hr, so a failure in any pin survives the
    // later pins' success.
    HRESULT hr = S_OK;
    m_pOutputPin = new (std::nothrow) CPushMuxOutputPin(&hr, this, &m_csOutput);
    m_pLeftPin = new (std::nothrow) CPushMuxInputPin(this, this, &hr, L"InputLeft");
    m_pRightPin = new (std::nothrow) CPushMuxInputPin(this, this, &hr, L"InputRight");
    // A first renderer and splitter exist from construction on; RebuildRendererLocked and
    // SetInputLayout replace them later.
    m_pRenderer = CreateStereoSampleRenderer(m_outputMode, DrawLibrary_Direct3D, true, false);
    m_pSplitter = CreateStereoSampleSplitter(m_inputLayout);
    if (!m_pOutputPin || !m_pLeftPin || !m_pRightPin || !m_pRenderer || !m_pSplitter)
        hr = E_OUTOFMEMORY;
    // A failure is written to *phr only while *phr still holds success, so an earlier error from
    // the base class constructor is kept.
    if (phr && SUCCEEDED(*phr) && FAILED(hr))
        *phr = hr;
    // A failed construction returns with some members null, and the destructor checks each of them
    // before use.
    if (FAILED(hr))
        return;
    // A fixed output size or a two-head setup is the caller's choice, not
    // something to store for the next user of the camera.
    if (customWidth >= 1 || customHeight >= 1 || stereo)
        m_bMaySave = false;
    // The shared or own camera settings load first and the setup values (source names, input size,
    // layout index) after them, so the setup can refer to a renderer that already exists.
    LoadSharedSettings();
    LoadSettings();
}

CPushMux::~CPushMux()
{
    // Leaving the graph removes the source filters from it while m_pGraph is still set, because
    // JoinFilterGraph calls RemoveSourceFilters before the base clears the graph.
    if (m_pGraph)
        JoinFilterGraph(nullptr, nullptr);
    // Saved while the output pin still answers the frame rate (a filter
    // whose construction failed has nothing worth saving).
    if (m_bCameraOwner && m_pOutputPin && m_pRenderer && m_pSplitter) {
        // m_bMaySave is forced on for this one write and then restored, so even a filter with a
        // custom size or two heads stores its camera settings under its own key on destruction.
        const bool maySave = m_bMaySave;
        m_bMaySave = true;
        SaveCameraSettings(false);
        m_bMaySave = maySave;
    }
    // The output worker uses the renderer and the input samples: it goes first.
    delete m_pOutputPin;
    m_pOutputPin = nullptr;
    delete m_pLeftPin;
    m_pLeftPin = nullptr;
    delete m_pRightPin;
    m_pRightPin = nullptr;
    // The renderer drops its pointer into the splitter's container before either object is
    // deleted, and the splitter releases its held samples before it goes.
    if (m_pRenderer) {
        m_pRenderer->ClearStereoContainer();
        delete m_pRenderer;
        m_pRenderer = nullptr;
    }
    if (m_pSplitter) {
        m_pSplitter->ReleaseSamples();
        delete m_pSplitter;
        m_pSplitter = nullptr;
    }
    // By now the graph is gone, so this call only releases the capture filters and property sets
    // still referenced and resets the source media type.
    RemoveSourceFilters();
}

STDMETHODIMP CPushMux::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IJovDuvoMuxSource)
        return GetInterface(static_cast<IJovDuvoMuxSource *>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), ppv);
    if (riid == IID_IPersistPropertyBag)
        return GetInterface(static_cast<IPersistPropertyBag *>(this), ppv);
    // A capture program asks the device itself for the capture interfaces.
    if (m_pOutputPin &&
        (riid == IID_IAMStreamConfig || riid == IID_IAMVideoControl || riid == IID_IKsPropertySet))
        return m_pOutputPin->NonDelegatingQueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Index 0 is the output pin, 1 the left input and 2 the right input; any other index answers null.
CBasePin *CPushMux::GetPin(int n)
{
    switch (n) {
    case 0:
        return m_pOutputPin;
    case 1:
        return m_pLeftPin;
    case 2:
        return m_pRightPin;
    default:
        return nullptr;
    }
}

// The stepper resets come after the base Run, so every run starts its exposure stepping afresh.
// The sharing broadcasts bracket the state change and are sent only by a camera owner with a
// connected input.
STDMETHODIMP CPushMux::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(this);
    m_rtRunStart = tStart;
    BroadcastSharingChange(CameraSharing_BeforeRun);
    HRESULT hr = CBaseFilter::Run(tStart);
    m_leftStepper.Reset();
    m_rightStepper.Reset();
    BroadcastSharingChange(CameraSharing_AfterRun);
    return hr;
}

STDMETHODIMP CPushMux::Stop()
{
    BroadcastSharingChange(CameraSharing_BeforeStop);
    const HRESULT hr = CBaseFilter::Stop();
    BroadcastSharingChange(CameraSharing_AfterStop);
    return hr;
}

// A paused state is reported with VFW_S_CANT_CUE, the usual answer of a live source that delivers
// nothing while paused, so the graph does not wait for data to cue.
STDMETHODIMP CPushMux::GetState(DWORD ms, FILTER_STATE *state)
{
    HRESULT hr = CBaseFilter::GetState(ms, state);
    if (SUCCEEDED(hr) && state && *state == State_Paused)
        return VFW_S_CANT_CUE;
    return hr;
}

// Sources are removed from the old graph first, while m_pGraph still points at it. After joining a
// new graph the sources are started there; joining a null graph only logs.
STDMETHODIMP CPushMux::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    RemoveSourceFilters();
    HRESULT hr = CBaseFilter::JoinFilterGraph(pGraph, pName);
    if (FAILED(hr))
        return hr;
    if (m_pGraph) {
        MuxDebugLine(" ********** CPushMux::AddGraphToROT()\n");
        StartSources();
    } else {
        MuxDebugLine(" ********** CPushMux::RemoveGraphFromROT()\n");
    }
    return hr;
}

// The returned clock carries an added reference that the caller must release; the answer is null
// when no clock is set.
IReferenceClock *CPushMux::TakeClock()
{
    CAutoLock lock(this);
    if (m_pClock)
        m_pClock->AddRef();
    return m_pClock;
}

// ISpecifyPropertyPages

STDMETHODIMP CPushMux::GetPages(CAUUID *pPages)
{
    if (!pPages)
        return E_POINTER;
    constexpr ULONG count = sizeof(PropertyPages) / sizeof(PropertyPages[0]);
    pPages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID) * count));
    if (!pPages->pElems) {
        pPages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    std::copy(PropertyPages, PropertyPages + count, pPages->pElems);
    pPages->cElems = count;
    return S_OK;
}

// IJovDuvoCameraCalibration

STDMETHODIMP CPushMux::FindCameras()
{
    // Only a filter that builds its own sources searches. When no cameras are found, the stored
    // names stay unchanged and S_OK is still answered.
    if (!m_bOwnSources)
        return S_OK;
    CStereoCameraFinder finder;
    if (!finder.FindCameras())
        return S_OK;
    char left[CStereoCameraFinder::kNameSize] = "", right[CStereoCameraFinder::kNameSize] = "";
    finder.GetCameraNames(left, right);
    SetLeftSource(left);
    SetRightSource(right);
    // SaveSettings rebuilds already added sources, so the found names take effect at once and not
    // only after the next graph join.
    SaveSettings();
    return S_OK;
}

STDMETHODIMP CPushMux::SetCameraCalibration(double x, double y, double theta, double barrel, double zoom)
{
    // Script hands these over unchecked; a NaN or infinity would poison the
    // renderer's layout and the stored settings.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(theta) || !std::isfinite(barrel) ||
        !std::isfinite(zoom))
        return E_INVALIDARG;
    {
        CAutoLock lock(&m_csComposition);
        m_fHorizontalCorrection = static_cast<float>(x);
        m_fVerticalCorrection = static_cast<float>(y);
        if (std::fabs(theta) < MaxAngleOrBarrel)
            m_dThetaCorrection = theta;
        if (std::fabs(barrel) < MaxAngleOrBarrel)
            m_dBarrelCorrection = barrel;
        ApplyCameraCorrection();
        if (m_pRenderer) {
            m_pRenderer->SetThetaCorrection(m_dThetaCorrection);
            m_pRenderer->SetBarrelCorrection(m_dBarrelCorrection);
            // A zoom of 0 or less means no zoom request and becomes 100.
            m_pRenderer->SetZoom(zoom > 0.0 ? zoom : 100.0);
        }
    }
    // Saving is forced on for this write, but SaveSharedSettings still writes only when this
    // filter is the camera owner.
    const bool maySave = m_bMaySave;
    m_bMaySave = true;
    SaveSharedSettings();
    m_bMaySave = maySave;
    return S_OK;
}

STDMETHODIMP CPushMux::GetCameraCalibration(double *x, double *y, double *theta, double *barrel, double *zoom)
{
    if (!x || !y || !theta || !barrel || !zoom)
        return E_POINTER;
    *x = m_fHorizontalCorrection;
    *y = m_fVerticalCorrection;
    *theta = m_dThetaCorrection;
    *barrel = m_dBarrelCorrection;
    *zoom = m_fZoom;
    return S_OK;
}

// The point difference becomes a percentage of half the output size. With a width of 640, x1 = 340
// and x2 = 300 give 40 * 200 / 640 = 12.5.
STDMETHODIMP CPushMux::SetCalibrationFromPoints(LONG x1, LONG y1, LONG x2, LONG y2)
{
    LONG width = 0, height = 0;
    HRESULT hr = GetOutputWidth(&width);
    if (FAILED(hr))
        return hr;
    hr = GetOutputHeight(&height);
    if (FAILED(hr))
        return hr;
    if (width < 1 || height < 1)
        return E_FAIL;
    {
        CAutoLock lock(&m_csComposition);
        m_fHorizontalCorrection = static_cast<float>((x1 - x2) * 200.0 / width);
        m_fVerticalCorrection = static_cast<float>((y1 - y2) * 200.0 / height);
    }
    return RebuildRenderer(nullptr);
}

STDMETHODIMP CPushMux::StartAutoCalibrate()
{
    // The status is shared with the thread that runs the calibration, so it is swapped atomically.
    InterlockedExchange(&m_nAutoCalibrateStatus, AutoCalibrate_Requested);
    return S_OK;
}

STDMETHODIMP CPushMux::GetAutoCalibrateStatus(LONG *status) { return Answer(status, m_nAutoCalibrateStatus); }

STDMETHODIMP CPushMux::SetAutoCalibrateStatus(LONG status)
{
    InterlockedExchange(&m_nAutoCalibrateStatus, status);
    return S_OK;
}

// The compare-exchange loop retries with whatever status another thread wrote in between, and it
// stops without writing once the status is Idle. A status that is already Cancelled is simply
// written again.
STDMETHODIMP CPushMux::CancelAutoCalibrate()
{
    // Only a calibration that was asked for or runs becomes cancelled.
    LONG status = m_nAutoCalibrateStatus;
    while (status != AutoCalibrate_Idle) {
        LONG seen = InterlockedCompareExchange(&m_nAutoCalibrateStatus, AutoCalibrate_Cancelled, status);
        if (seen == status)
            break;
        status = seen;
    }
    return S_OK;
}

// IJovDuvoMuxSource: sources and sizes

STDMETHODIMP CPushMux::GetLeftSource(char *name)
{
    if (!name)
        return E_POINTER;
    // Source names are guarded by the filter lock. The caller's buffer must hold MuxSourceNameMax
    // + 1 characters.
    CAutoLock lock(this);
    CopySourceName(name, m_szLeftSource);
    return S_OK;
}

STDMETHODIMP CPushMux::SetLeftSource(const char *name)
{
    if (!name)
        return E_POINTER;
    CAutoLock lock(this);
    CopySourceName(m_szLeftSource, name);
    return S_OK;
}

STDMETHODIMP CPushMux::GetRightSource(char *name)
{
    if (!name)
        return E_POINTER;
    CAutoLock lock(this);
    CopySourceName(name, m_szRightSource);
    return S_OK;
}

STDMETHODIMP CPushMux::SetRightSource(const char *name)
{
    if (!name)
        return E_POINTER;
    CAutoLock lock(this);
    CopySourceName(m_szRightSource, name);
    return S_OK;
}

STDMETHODIMP CPushMux::GetInputWidth(LONG *width) { return Answer(width, m_nInputWidth, E_FAIL); }

STDMETHODIMP CPushMux::SetInputWidth(LONG width)
{
    // Values are taken unchecked. ConnectCameraHead selects a camera type by size only when the
    // width is at least 0 and the height above 0.
    m_nInputWidth = width;
    return S_OK;
}

STDMETHODIMP CPushMux::GetInputHeight(LONG *height) { return Answer(height, m_nInputHeight, E_FAIL); }

STDMETHODIMP CPushMux::SetInputHeight(LONG height)
{
    m_nInputHeight = height;
    return S_OK;
}

// IJovDuvoMuxSource: settings

STDMETHODIMP CPushMux::SaveSettings()
{
    SaveSetupValues();
    // Sources already in the graph are removed and built again, so the new names and sizes reach
    // the cameras.
    if (m_bSourcesAdded) {
        RemoveSourceFilters();
        AddSourceFilters();
    }
    return S_OK;
}

STDMETHODIMP CPushMux::LoadSettings()
{
    LoadSetupValues();
    return S_OK;
}

STDMETHODIMP CPushMux::SaveSharedSettings()
{
    // Only the camera owner writes the shared key that consumers read.
    if (!m_bCameraOwner)
        return S_OK;
    SaveCameraSettings(false);
    return S_OK;
}

STDMETHODIMP CPushMux::LoadSharedSettings()
{
    // An owner reads its own key and a consumer reads the shared key.
    LoadCameraSettings(!m_bCameraOwner);
    return S_OK;
}

// IJovDuvoMuxSource: output

STDMETHODIMP CPushMux::GetOutputSample(IMediaSample **sample)
{
    // These forwarders use the output pin unchecked, so they require a filter whose construction
    // succeeded.
    return m_pOutputPin->GetOutputSample(sample);
}

STDMETHODIMP CPushMux::GetOutputMediaType(AM_MEDIA_TYPE *pmt)
{
    return m_pOutputPin->GetOutputMediaType(pmt);
}

STDMETHODIMP CPushMux::GetOutputWidth(LONG *width)
{
    return Answer(width, m_pOutputPin->GetOutputWidth(), E_FAIL);
}

STDMETHODIMP CPushMux::GetOutputHeight(LONG *height)
{
    return Answer(height, m_pOutputPin->GetOutputHeight(), E_FAIL);
}

// With both inputs connected each eye gets half the output: an output of 1280 gives 640. A null
// pointer is answered with E_FAIL.
STDMETHODIMP CPushMux::GetEyeWidth(LONG *width)
{
    if (!width)
        return E_FAIL;
    LONG w = m_pOutputPin->GetOutputWidth();
    *width = BothInputsConnected() ? w / 2 : w;
    return S_OK;
}

// The rate is derived from the output pin's frame duration: 333333 units give about 30.0003 frames
// per second.
STDMETHODIMP CPushMux::GetFrameRate(double *rate)
{
    if (!rate)
        return E_FAIL;
    *rate = UnitsPerSecond / static_cast<double>(m_pOutputPin->GetFrameDuration());
    return S_OK;
}

// The duration is truncated: a rate of 30 gives 333333.33, which is stored as 333333. A rate above
// 10,000,000 would give a duration below 1 and is rejected.
STDMETHODIMP CPushMux::SetFrameRate(double rate)
{
    // The duration must stay at least one unit: a zero duration would make
    // GetFrameRate divide by zero and the worker schedule nothing.
    if (!std::isfinite(rate) || !(rate > 0.0))
        return E_FAIL;
    const double duration = UnitsPerSecond / rate;
    if (!(duration >= 1.0))
        return E_FAIL;
    m_pOutputPin->SetFrameDuration(static_cast<REFERENCE_TIME>(duration));
    return S_OK;
}

STDMETHODIMP CPushMux::IsStereoConnected() { return BothInputsConnected() ? 1 : 0; }

// A consumer ignores the request and answers S_OK. The renderer is rebuilt outside the composition
// lock.
STDMETHODIMP CPushMux::SetOutputMode(const GUID *mode)
{
    if (!mode)
        return E_POINTER;
    if (!m_bCameraOwner)
        return S_OK;
    {
        CAutoLock lock(&m_csComposition);
        m_outputMode = *mode;
    }
    return RebuildRenderer(nullptr);
}

STDMETHODIMP CPushMux::GetOutputMode(GUID *mode)
{
    if (!mode)
        return E_POINTER;
    CAutoLock lock(&m_csComposition);
    *mode = m_outputMode;
    return S_OK;
}

STDMETHODIMP CPushMux::SetAnalyseFrames(short analyse)
{
    // Any positive value becomes 1. RebuildRendererLocked then uses whole frames for the views;
    // with 0 it uses 30 by 30 previews.
    m_nAnalyseFrames = analyse > 0 ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CPushMux::GetAnalyseFrames(short *analyse) { return Answer(analyse, m_nAnalyseFrames); }

STDMETHODIMP CPushMux::SetRenderTestPattern(short render)
{
    m_nRenderTestPattern = render;
    return S_OK;
}

STDMETHODIMP CPushMux::GetRenderTestPattern(short *render) { return Answer(render, m_nRenderTestPattern); }

// IJovDuvoMuxSource: inputs

STDMETHODIMP CPushMux::GetLeftSample(IMediaSample **sample) { return m_pLeftPin->GetParkedSample(sample); }

STDMETHODIMP CPushMux::GetLeftMediaType(AM_MEDIA_TYPE *pmt) { return m_pLeftPin->GetConnectionType(pmt); }

STDMETHODIMP CPushMux::GetRightSample(IMediaSample **sample) { return m_pRightPin->GetParkedSample(sample); }

STDMETHODIMP CPushMux::GetRightMediaType(AM_MEDIA_TYPE *pmt) { return m_pRightPin->GetConnectionType(pmt); }

// When the splitter for the asked layout cannot be created, the separate layout is used instead.
// Only when even that fails is E_OUTOFMEMORY answered, and the old splitter stays.
STDMETHODIMP CPushMux::SetInputLayout(const GUID *layout)
{
    if (!layout)
        return E_POINTER;
    HRESULT hr = S_OK;
    {
        // The renderer draws from the splitter's container on the worker:
        // both change hands only under the composition lock, and the renderer
        // never keeps the container of a deleted splitter.
        CAutoLock lock(&m_csComposition);
        GUID chosen = *layout;
        CBaseStereoSampleSplitter *splitter = CreateStereoSampleSplitter(chosen);
        if (!splitter) {
            chosen = GUID_StereoLayout_Separate;
            splitter = CreateStereoSampleSplitter(chosen);
        }
        if (!splitter)
            return E_OUTOFMEMORY;
        if (m_pRenderer)
            m_pRenderer->ClearStereoContainer();
        if (m_pSplitter) {
            m_pSplitter->ReleaseSamples();
            delete m_pSplitter;
        }
        m_pSplitter = splitter;
        m_inputLayout = chosen;
        // The new splitter has seen no connection, so it is told the types of the inputs that are
        // connected now.
        FeedSplitterTypes();
        hr = RebuildRendererLocked(nullptr);
    }
    UpdateOutputSize();
    ReconnectOutput();
    // Success codes such as S_FALSE from the rebuild are answered as S_OK.
    return SUCCEEDED(hr) ? S_OK : hr;
}

STDMETHODIMP CPushMux::GetInputLayout(GUID *layout)
{
    if (!layout)
        return E_POINTER;
    CAutoLock lock(&m_csComposition);
    *layout = m_inputLayout;
    return S_OK;
}

// IJovDuvoMuxSource: corrections and exposure

STDMETHODIMP CPushMux::SetInterpolationMode(LONG mode)
{
    // The mode is stored for later rebuilds. In RebuildRendererLocked, mode 5 with no theta
    // correction selects Direct3D as the draw library.
    CAutoLock lock(&m_csComposition);
    m_nInterpolationMode = mode;
    if (m_pRenderer)
        m_pRenderer->SetDrawLibraryQuality(mode);
    return S_OK;
}

STDMETHODIMP CPushMux::GetInterpolationMode(LONG *mode) { return Answer(mode, m_nInterpolationMode, E_FAIL); }

STDMETHODIMP CPushMux::GetBarrelCorrection(double *value)
{
    return Answer(value, m_dBarrelCorrection, E_FAIL);
}

STDMETHODIMP CPushMux::GetThetaCorrection(double *value) { return Answer(value, m_dThetaCorrection, E_FAIL); }

STDMETHODIMP CPushMux::GetHorizontalCorrection(double *value)
{
    return Answer(value, m_fHorizontalCorrection, E_FAIL);
}

STDMETHODIMP CPushMux::GetVerticalCorrection(double *value)
{
    return Answer(value, m_fVerticalCorrection, E_FAIL);
}

STDMETHODIMP CPushMux::GetExposure(double *value) { return Answer(value, m_dExposure); }

STDMETHODIMP CPushMux::SetExposure(double value)
{
    // Setting the same exposure is a no-op. A real change restarts both steppers only while
    // automatic exposure is on.
    if (value == m_dExposure)
        return S_OK;
    m_dExposure = value;
    if (m_nExposureAuto) {
        m_leftStepper.Reset();
        m_rightStepper.Reset();
    }
    return S_OK;
}

STDMETHODIMP CPushMux::GetExposureAuto(short *value) { return Answer(value, m_nExposureAuto); }

// The value is passed on but never used: SwitchExposureAuto can only switch automatic exposure
// off.
STDMETHODIMP CPushMux::SetExposureAuto(short value) { return SwitchExposureAuto(value, false); }

HRESULT CPushMux::SwitchExposureAuto(short, bool force)
{
    // Automatic exposure is always switched off: the heads then keep the
    // exposure sequence pushed to them.
    if (!m_nExposureAuto && !force)
        return S_OK;
    m_nExposureAuto = 0;
    return ApplyCameraSettings(false);
}

// Operations of the multiplexer

HRESULT CPushMux::SetCameraOwner(bool owner)
{
    // A consumer marks its sources as added, so StartSources and EnsureOutputRenderer never build
    // capture filters for it. Either way the settings are reloaded from the key that matches the
    // role.
    m_bCameraOwner = owner;
    if (!owner)
        m_bSourcesAdded = true;  // a consumer builds no sources of its own
    LoadCameraSettings(!owner);
    return S_OK;
}

HRESULT CPushMux::StartSources()
{
    // Nothing is done without a graph, for a filter that does not own its sources, or when the
    // sources are already added.
    if (!m_pGraph || !m_bOwnSources || m_bSourcesAdded)
        return S_OK;
    HRESULT hr = AddSourceFilters();
    if (SUCCEEDED(hr)) {
        const bool maySave = m_bMaySave;
        m_bMaySave = true;
        // After a successful build the settings are written to the shared key, so consumers of the
        // camera read them.
        SaveCameraSettings(true);
        m_bMaySave = maySave;
        return hr;
    }
    // A failed build turns the filter into a consumer. SetCameraOwner always answers S_OK, so the
    // cleanup below never runs and the failure is answered as S_OK.
    hr = SetCameraOwner(false);
    if (FAILED(hr))
        RemoveSourceFilters();
    return hr;
}

HRESULT CPushMux::EnsureOutputRenderer()
{
    // With both custom sides set, the output size comes from the renderer, so a rebuild is needed
    // only while the renderer reports a zero side. Otherwise the size depends on the sources,
    // which are started instead.
    if (m_nCustomWidth >= 1 && m_nCustomHeight >= 1) {
        bool ready = false;
        {
            CAutoLock lock(&m_csComposition);
            if (m_pRenderer) {
                SIZE out = {0, 0};
                m_pRenderer->GetOutputSize(&out);
                ready = out.cx > 0 && out.cy > 0;
            }
        }
        return ready ? S_OK : RebuildRenderer(nullptr);
    }
    return StartSources();
}

namespace {

// Binds a capture device by its moniker display name, as capture programs do.
HRESULT BindCaptureDevice(IBindCtx *ctx, const char *displayName, IBaseFilter **filter)
{
    *filter = nullptr;
    WCHAR wide[1024] = L"";
    // The name is converted from the ANSI code page into at most 1024 wide characters; a longer
    // name makes the conversion fail and answers E_FAIL.
    if (!MultiByteToWideChar(CP_ACP, 0, displayName, -1, wide, 1024))
        return E_FAIL;
    wide[1023] = L'\0';
    IMoniker *moniker = nullptr;
    ULONG eaten = 0;
    HRESULT hr = MkParseDisplayName(ctx, wide, &eaten, &moniker);
    if (FAILED(hr) || !moniker)
        return FAILED(hr) ? hr : E_FAIL;
    // The moniker is released after binding. The bound filter's reference belongs to the caller,
    // and a success without a filter is answered with E_FAIL.
    hr = moniker->BindToObject(ctx, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(filter));
    moniker->Release();
    if (SUCCEEDED(hr) && !*filter)
        hr = E_FAIL;
    return hr;
}

// The names, lines and codes of one head's connection.
struct HeadConnection {
    const WCHAR *filterName;
    const WCHAR *decompressorName;
    const char *addLine;
    const char *pinLine;
    const char *afterYuy2Line;
    const char *directLine;
    const char *fallbackLine;
};

// Entry 0 serves the right head and entry 1 the left head, matching the side index of
// ConnectCameraHead.
constexpr HeadConnection kHeadConnections[] = {
    {L"RightSource", L"YUY2 Decompressor Right", "CPushMux::AddSourceFilters() Error 10\n",
     "CPushMux::AddSourceFilters() Error 11\n", "CPushMux::AddSourceFilters() Error 12\n",
     "CPushMux::AddSourceFilters() Error 14\n",
     "could not connect avi dec right side to yuy2 src.  using normal connect...no guarantee of wid/hei \n"},
    {L"LeftSource", L"YUY2 Decompressor Left", "CPushMux::AddSourceFilters() Error 15a\n",
     "CPushMux::AddSourceFilters() Error 15b\n", "CPushMux::AddSourceFilters() Error 16\n",
     "CPushMux::AddSourceFilters() Error 17\n",
     "could not connect avi dec left side to yuy2 src.  using normal connect...no guarantee of wid/hei \n"},
};

// Answers the pin FindPinByCategory finds for the direction at index 0 with no category, or null
// on failure; the caller releases it.
IPin *FirstPin(IBaseFilter *filter, PIN_DIRECTION direction)
{
    IPin *pin = nullptr;
    if (FAILED(FindPinByCategory(filter, &pin, direction, 0, GUID_NULL)))
        return nullptr;
    return pin;
}

}  // namespace

// Side 0 connects the right head to the right input pin and side 1 the left head to the left input
// pin. The head is added to the graph, its property set is stored in *props, and its output is
// connected either straight or, for YUY2, through an AVI decompressor.
HRESULT CPushMux::ConnectCameraHead(int side, IBaseFilter *capture, IGraphBuilder *builder,
                                    IFilterGraph2 *graph2, ICaptureGraphBuilder2 *capBuilder,
                                    IKsPropertySet **props)
{
    const HeadConnection &c = kHeadConnections[side];
    CPushMuxInputPin *input = side == 0 ? m_pRightPin : m_pLeftPin;
    HRESULT hr = graph2->AddFilter(capture, c.filterName);
    if (FAILED(hr)) {
        MuxDebugLine(c.addLine);
        return hr;
    }
    FindCaptureCrossbars(capBuilder, capture);
    // A property set from an earlier build is released before the new one is stored. A failed
    // query leaves *props null.
    if (*props)
        (*props)->Release();
    *props = nullptr;
    capture->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(props));
    IPin *cameraPin = FirstPin(capture, PINDIR_OUTPUT);
    if (!cameraPin) {
        MuxDebugLine(c.pinLine);
        return E_FAIL;
    }
    // The type of the setup's input size, else (also when no type has that
    // size) the pin's first type.
    CMediaType mt;
    // m_nInputWidth >= 0 and m_nInputHeight > 0 pick the type of that size; otherwise the pin's
    // first type is used. When no type is found, mt keeps a null major type and is treated as not
    // YUY2.
    if (m_nInputWidth >= 0 && m_nInputHeight > 0)
        FindPinVideoMediaTypeBySize(cameraPin, m_nInputWidth, m_nInputHeight, &mt);
    else
        GetPinMediaType(cameraPin, 0, &mt);
    const bool yuy2 = !IsEqualGUID(mt.majortype, GUID_NULL) && IsEqualGUID(mt.subtype, MEDIASUBTYPE_YUY2);
    if (!yuy2) {
        // Directly when the camera offers what the input takes; only
        // otherwise let the graph look for filters in between. A camera
        // that another program holds refuses every connection, so looking
        // further would only load every filter of the system in vain.
        hr = graph2->ConnectDirect(cameraPin, input, nullptr);
        // A busy camera is reported at once; any other failure of the direct connection lets the
        // graph builder search for intermediate filters.
        if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_BUSY))
            hr = builder->Connect(cameraPin, input);
        if (FAILED(hr))
            MuxDebugLine(c.directLine);
        cameraPin->Release();
        return hr;
    }
    IBaseFilter *decompressor = nullptr;
    hr = AddFilterByClsid(CLSID_AVIDec, builder, &decompressor, c.decompressorName);
    IPin *decIn = nullptr, *decOut = nullptr;
    if (SUCCEEDED(hr) && decompressor) {
        decIn = FirstPin(decompressor, PINDIR_INPUT);
        decOut = FirstPin(decompressor, PINDIR_OUTPUT);
    }
    // Without a decompressor or either of its pins, every reference taken so far is released and
    // the head stays unconnected.
    if (FAILED(hr) || !decIn || !decOut) {
        if (decIn)
            decIn->Release();
        if (decOut)
            decOut->Release();
        if (decompressor)
            decompressor->Release();
        cameraPin->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    IPin *from = decOut;
    // When the camera cannot feed the decompressor with its type, the decompressor is removed from
    // the graph and the camera pin feeds the input itself.
    if (FAILED(graph2->ConnectDirect(cameraPin, decIn, &mt))) {
        MuxDebugLine(c.fallbackLine);
        decIn->Release();
        decOut->Release();
        graph2->RemoveFilter(decompressor);
        decompressor->Release();
        decompressor = nullptr;
        from = cameraPin;
    } else {
        // On this path decOut becomes the source, so decIn and the camera pin are released now and
        // decOut is released after the final connection.
        decIn->Release();
        cameraPin->Release();
    }
    hr = graph2->ConnectDirect(from, input, &mt);
    if (FAILED(hr))
        hr = builder->Connect(from, input);
    if (FAILED(hr))
        MuxDebugLine(c.afterYuy2Line);
    // from is whichever pin was kept (decOut or the camera pin), so exactly one reference is
    // released here. The graph keeps its own reference to the decompressor.
    from->Release();
    if (decompressor)
        decompressor->Release();
    return hr;
}

HRESULT CPushMux::AddSourceFilters()
{
    MuxDebugLine(" ********** CPushMux::AddSourceFilters()\n");
    // A consumer builds nothing and leaves m_bSourcesAdded as it is.
    if (!m_bCameraOwner)
        return S_OK;
    FindCameras();
    HRESULT hr = S_OK;
    // Filters are built only with a graph, when the filter owns its sources, and when a left
    // source name exists. In any other case hr stays S_OK, the settings are still pushed, and the
    // sources count as added.
    if (m_pGraph && m_bOwnSources && m_szLeftSource[0]) {
        hr = BuildCameraSources();
        if (FAILED(hr)) {
            RemoveSourceFilters();
        } else {
            // SetCameraOwner(true) also reloads this filter's own settings now that it holds the
            // cameras.
            SetCameraOwner(true);
        }
    }
    if (SUCCEEDED(hr)) {
        // The heads start from the exposure sequence with the reset pair;
        // the alignment probe then decides where the shift is made.
        ApplyCameraSettings(true);
        ProbeHardwareAlignment();
    }
    // A failed build is marked as not added, so a later StartSources tries again.
    m_bSourcesAdded = SUCCEEDED(hr);
    if (FAILED(hr)) {
        MuxDebugLine("CPushMux::AddSourceFilters() Error 50\n");
    } else if (m_pLeftCapture || m_pRightCapture) {
        BroadcastSharingChange(CameraSharing_SourcesAdded);
    }
    return hr;
}

HRESULT CPushMux::BuildCameraSources()
{
    MuxDebugLine("CPushMux::AddSourceFilters()\n");
    // Capture filters from an earlier build are released first. This fails only when the graph
    // does not offer IFilterGraph2.
    if (FAILED(RemoveSourceFilters())) {
        MuxDebugLine("CPushMux::AddSourceFilters() Error 1\n");
        return E_FAIL;
    }
    IBindCtx *ctx = nullptr;
    HRESULT hr = CreateBindCtx(0, &ctx);
    if (FAILED(hr) || !ctx) {
        MuxDebugLine("CPushMux::AddSourceFilters() Error 2\n");
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = BindCaptureDevice(ctx, m_szLeftSource, &m_pLeftCapture);
    if (FAILED(hr))
        MuxDebugLine("CPushMux::AddSourceFilters() Error 4\n");
    if (SUCCEEDED(hr)) {
        // A single-head filter shows the left view only. A single source uses the stored layout
        // index, with the separate layout when the index names none, and a mono layout also gets
        // the mono output.
        if (!m_bStereo) {
            SetInputLayout(&GUID_StereoLayout_MonoLeft);
            SetOutputMode(&GUID_StereoOutput_MonoLeft);
        } else if (m_bSingleSource) {
            GUID layout = StereoLayoutIndexToGuid(m_nSplitterIndex);
            if (IsEqualGUID(layout, GUID_NULL))
                layout = GUID_StereoLayout_Separate;
            SetInputLayout(&layout);
            if (IsEqualGUID(layout, GUID_StereoLayout_MonoRight) ||
                IsEqualGUID(layout, GUID_StereoLayout_MonoLeft))
                SetOutputMode(&GUID_StereoOutput_MonoLeft);
        } else {
            // With two heads the right device is bound too, and the layout is interlaced when the
            // setup asks for deinterlacing.
            hr = BindCaptureDevice(ctx, m_szRightSource, &m_pRightCapture);
            if (FAILED(hr)) {
                MuxDebugLine("CPushMux::AddSourceFilters() Error 5\n");
            } else {
                const GUID &layout =
                    m_bNeedsDeinterlace ? GUID_StereoLayout_SeparateInterlaced : GUID_StereoLayout_Separate;
                SetInputLayout(&layout);
            }
        }
    }
    ctx->Release();
    if (FAILED(hr))
        return hr;
    // Without a graph the devices stay bound but are not connected.
    if (!m_pGraph)
        return S_OK;

    IGraphBuilder *builder = nullptr;
    // When the graph is not a graph builder, a new filter graph is created, and the heads are then
    // connected into that graph.
    if (FAILED(m_pGraph->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void **>(&builder)))) {
        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void **>(&builder));
        if (FAILED(hr)) {
            MuxDebugLine("CPushMux::AddSourceFilters() Error 7\n");
            return hr;
        }
    }
    ICaptureGraphBuilder2 *capBuilder = nullptr;
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                          IID_ICaptureGraphBuilder2, reinterpret_cast<void **>(&capBuilder));
    if (FAILED(hr)) {
        MuxDebugLine("CPushMux::AddSourceFilters() Error 8\n");
        builder->Release();
        return hr;
    }
    IFilterGraph2 *graph2 = nullptr;
    hr = capBuilder->SetFiltergraph(builder);
    if (SUCCEEDED(hr))
        hr = builder->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void **>(&graph2));
    if (FAILED(hr)) {
        MuxDebugLine("CPushMux::AddSourceFilters() Error 9\n");
    } else {
        // The right head is connected first and only when it was bound; the left head always
        // follows, unless the right one failed.
        if (m_pRightCapture)
            hr = ConnectCameraHead(0, m_pRightCapture, builder, graph2, capBuilder, &m_pRightProps);
        if (SUCCEEDED(hr))
            hr = ConnectCameraHead(1, m_pLeftCapture, builder, graph2, capBuilder, &m_pLeftProps);
        // SetHeadPropertySets takes references of its own, so m_pLeftProps and m_pRightProps keep
        // theirs until RemoveSourceFilters.
        if (SUCCEEDED(hr))
            SetHeadPropertySets(m_pLeftProps, m_pRightProps);
    }
    if (graph2)
        graph2->Release();
    // Detach the builder from the graph so that it holds no reference to it.
    capBuilder->SetFiltergraph(nullptr);
    capBuilder->Release();
    builder->Release();
    return hr;
}

HRESULT CPushMux::RemoveSourceFilters()
{
    // The flag is cleared first, so even a failed removal lets the next StartSources build again.
    m_bSourcesAdded = false;
    HRESULT hr = S_OK;
    if (m_pGraph) {
        IFilterGraph2 *graph2 = nullptr;
        hr = m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void **>(&graph2));
        if (SUCCEEDED(hr) && graph2) {
            bool removed = false;
            // Both captures are removed from the graph, right first, and consumers are told only
            // when one was actually removed.
            IBaseFilter *const captures[] = {m_pRightCapture, m_pLeftCapture};
            for (IBaseFilter *capture : captures) {
                if (!capture)
                    continue;
                graph2->RemoveFilter(capture);
                removed = true;
            }
            graph2->Release();
            if (removed)
                BroadcastSharingChange(CameraSharing_SourcesRemoved);
        }
    }
    // The four interface slots are released uniformly through IUnknown and set to null, so a
    // repeated call releases nothing twice.
    IUnknown **held[] = {
        reinterpret_cast<IUnknown **>(&m_pRightCapture), reinterpret_cast<IUnknown **>(&m_pLeftCapture),
        reinterpret_cast<IUnknown **>(&m_pRightProps), reinterpret_cast<IUnknown **>(&m_pLeftProps)};
    for (IUnknown **slot : held) {
        if (*slot)
            (*slot)->Release();
        *slot = nullptr;
    }
    // Releasing the head property sets also clears m_bHardwareAlignment, which must be probed
    // again after the next build.
    ReleaseHeadPropertySets();
    m_mtSource.ResetFormatBuffer();
    m_mtSource.InitMediaType();
    return hr;
}

void CPushMux::BroadcastSharingChange(CameraSharingChangeCode code)
{
    // Consumers are told only by a camera owner that has at least one connected input.
    if (m_bCameraOwner && (m_pLeftPin->IsConnected() || m_pRightPin->IsConnected()))
        BroadcastCameraSharingChange(code);
}

HRESULT CPushMux::ReconnectOutput()
{
    CAutoLock lock(this);
    // A running or paused pin cannot be disconnected: a renderer rebuilt
    // while frames flow keeps drawing into the connected size.
    if (!m_pGraph || !m_pOutputPin->IsConnected() || m_State != State_Stopped)
        return S_OK;
    return ReconnectPin(m_pOutputPin, nullptr);
}

// The filter lock is taken before the composition lock, in the same order as RebuildRenderer's
// callers use. A renderer side of 0 becomes 640 by 480 on the output pin.
HRESULT CPushMux::UpdateOutputSize()
{
    CAutoLock lock(this);
    SIZE out = {0, 0};
    {
        CAutoLock compose(&m_csComposition);
        if (m_pRenderer)
            m_pRenderer->GetOutputSize(&out);
    }
    m_pOutputPin->SetOutputSize(out.cx > 0 ? out.cx : FallbackOutputWidth,
                                out.cy > 0 ? out.cy : FallbackOutputHeight);
    return S_OK;
}

HRESULT CPushMux::AddFilterByClsid(REFCLSID clsid, IGraphBuilder *pGraph, IBaseFilter **ppFilter,
                                   LPCWSTR pName)
{
    // A null CLSID is answered with S_OK and leaves *ppFilter untouched, so callers must start
    // with it null.
    if (IsEqualGUID(clsid, GUID_NULL))
        return S_OK;
    if (!pGraph || !ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;
    IBaseFilter *filter = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void **>(&filter));
    if (FAILED(hr))
        return hr;
    // On success the caller owns one reference and the graph holds its own.
    hr = pGraph->AddFilter(filter, pName);
    if (FAILED(hr)) {
        filter->Release();
        return hr;
    }
    *ppFilter = filter;
    return S_OK;
}

bool CPushMux::BothInputsConnected() const { return m_pLeftPin->IsConnected() && m_pRightPin->IsConnected(); }

// An unconnected input is described by an empty media type. The separate splitter takes both
// types; any other splitter takes the left type as its single input, and each view gets its type
// directly.
void CPushMux::FeedSplitterTypes()
{
    const CMediaType none;
    const CMediaType &left = m_pLeftPin->IsConnected() ? m_pLeftPin->CurrentMediaType() : none;
    const CMediaType &right = m_pRightPin->IsConnected() ? m_pRightPin->CurrentMediaType() : none;
    CStereoSampleContainer *pair = m_pSplitter->GetContainer();
    if (auto *separate = dynamic_cast<CSeparateStereoSampleSplitter *>(m_pSplitter)) {
        separate->SetInputTypes(left, right);
        return;
    }
    pair->GetLeft()->SetMediaType(left);
    pair->GetRight()->SetMediaType(right);
    m_pSplitter->SetInputType(left);
}

// The view of the connecting eye gets the type first. A separate splitter gets both types, with
// the other pin's type or an empty one; other splitters react only to the left pin.
HRESULT CPushMux::OnInputConnected(CPushMuxInputPin *pPin, const CMediaType *pmt)
{
    if (!pPin || !pmt)
        return E_POINTER;
    {
        CAutoLock lock(&m_csComposition);
        CStereoSampleContainer *pair = m_pSplitter->GetContainer();
        const bool left = pPin == m_pLeftPin;
        pair->GetView(left ? Eye_Left : Eye_Right)->SetMediaType(*pmt);
        if (auto *separate = dynamic_cast<CSeparateStereoSampleSplitter *>(m_pSplitter)) {
            const CMediaType none;
            const CMediaType *other = nullptr;
            CPushMuxInputPin *otherPin = left ? m_pRightPin : m_pLeftPin;
            other = otherPin->IsConnected() ? &otherPin->CurrentMediaType() : &none;
            separate->SetInputTypes(left ? *pmt : *other, left ? *other : *pmt);
        } else if (left) {
            m_pSplitter->SetInputType(*pmt);
        }
        // The last connected input's type, converted to VIDEOINFO2, becomes the source type that
        // GetSourceMediaType answers.
        m_mtSource = *pmt;
        ConvertVideoInfoToVideoInfo2(&m_mtSource);
        // This is true unless both pins already report a connection at this point.
        m_bSingleSource = !BothInputsConnected();
    }
    return RebuildRenderer(nullptr);
}

void CPushMux::OnInputDisconnected(CPushMuxInputPin *pPin)
{
    {
        CAutoLock lock(&m_csComposition);
        // The disconnecting pin already counts as off. When no input remains, analysis is switched
        // back on for the next connection.
        const bool leftOn = m_pLeftPin != pPin && m_pLeftPin->IsConnected();
        const bool rightOn = m_pRightPin != pPin && m_pRightPin->IsConnected();
        if (!leftOn && !rightOn)
            m_nAnalyseFrames = 1;
        // Both the splitter and its container drop their samples, so nothing from the leaving
        // input stays held.
        m_pSplitter->ReleaseSamples();
        m_pSplitter->GetContainer()->ReleaseSamples();
    }
    // Passing the pin makes RebuildRendererLocked ignore it and choose the mono left output.
    RebuildRenderer(pPin);
}

void CPushMux::OnInputSample(CPushMuxInputPin *pPin, IMediaSample *)
{
    // Frames are composed on the output pin's own timing; a camera frame
    // only lets its head's exposure step act once more.
    if (!m_bFreeRunning)
        return;
    (pPin == m_pLeftPin ? m_leftStepper : m_rightStepper).Arm();
}

HRESULT CPushMux::GetSourceMediaType(CMediaType *pmt)
{
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(&m_csComposition);
    return pmt->Set(m_mtSource);
}

HRESULT CPushMux::RebuildRenderer(CPushMuxInputPin *pChanging)
{
    HRESULT hr;
    {
        // The renderer is replaced under the composition lock, so the output worker never draws
        // with a renderer being deleted.
        CAutoLock lock(&m_csComposition);
        hr = RebuildRendererLocked(pChanging);
    }
    // Both take the filter lock and may reconnect the output, which asks
    // this filter for its media types: never under the composition lock.
    UpdateOutputSize();
    ReconnectOutput();
    return hr;
}

// The caller holds the composition lock. The views are sized for two-head stereo, the old renderer
// is destroyed, a new one is created for the output mode, and the draw library and corrections are
// set up on it.
HRESULT CPushMux::RebuildRendererLocked(CPushMuxInputPin *pChanging)
{
    CStereoSampleContainer *pair = m_pSplitter->GetContainer();
    const bool leftOn = m_pLeftPin != pChanging && m_pLeftPin->IsConnected();
    const bool rightOn = m_pRightPin != pChanging && m_pRightPin->IsConnected();
    // For two separate heads each connected eye shows its whole frame while analysing and a 30 by
    // 30 corner otherwise; an unconnected eye gets an empty rectangle. With a 640 by 480 input and
    // analysis off, the view is 0, 0, 30, 30.
    if (m_bStereo && !m_bSingleSource) {
        const bool on[2] = {leftOn, rightOn};
        for (int eye = 0; eye < 2; ++eye) {
            CSampleContainer *view = pair->GetView(eye);
            RECT rc = {0, 0, 0, 0};
            if (on[eye]) {
                const SIZE frame = view->GetFrameSize();
                rc = m_nAnalyseFrames ? RECT{0, 0, frame.cx, frame.cy}
                                      : RECT{0, 0, PreviewViewSide, PreviewViewSide};
            }
            view->SetSourceRect(rc);
            view->SetTargetRect(rc);
        }
    }

    if (m_pRenderer) {
        m_pRenderer->ClearStereoContainer();
        delete m_pRenderer;
        m_pRenderer = nullptr;
    }
    const bool custom = m_nCustomWidth >= 1 && m_nCustomHeight >= 1;
    // A changing pin, or no custom size with no connected input, gives the mono left output. Only
    // a failed stereo mode falls back to VHalfLR.
    const bool monoLeft = pChanging || (!custom && !leftOn && !rightOn);
    CBaseStereoSampleRenderer *renderer = CreateStereoSampleRenderer(
        monoLeft ? GUID_StereoOutput_MonoLeft : m_outputMode, m_nDrawLibrary, true, false);
    if (!renderer && !monoLeft)
        renderer = CreateStereoSampleRenderer(GUID_StereoOutput_VHalfLR, m_nDrawLibrary, true, false);
    if (!renderer)
        return E_OUTOFMEMORY;

    renderer->m_bUseClipRects = true;
    renderer->SetZoom(100.0);
    renderer->SetScreenOrigin({0, 0});
    renderer->SetBackgroundColor(RGB(0, 0, 0));
    renderer->SetSwapEyes(false);
    renderer->SetVideoSize(0, 0);
    renderer->SetStereoContainer(pair);
    renderer->SetColorTransformType(m_nColorTransformType);
    if (custom) {
        renderer->SetVideoSize(m_nCustomWidth, m_nCustomHeight);
        renderer->SetDrawLibraryQuality(m_nInterpolationMode);
    }
    // The library chosen here is used when the next renderer is created. This renderer receives
    // only OpenGL or the composition kernels.
    if (m_bUseOpenGL)
        m_nDrawLibrary = DrawLibrary_OpenGL;
    else if (m_nInterpolationMode == 5 && m_dThetaCorrection == 0.0)
        m_nDrawLibrary = DrawLibrary_Direct3D;
    else
        m_nDrawLibrary = DrawLibrary_GdiPlus;
    // The renderer only ever draws into the output frame: outside OpenGL the
    // composition kernels do that straight into the buffer, where drawing
    // through GDI+ would cost several times the frame budget.
    renderer->SetDrawLibrary(m_nDrawLibrary == DrawLibrary_OpenGL ? DrawLibrary_OpenGL : DrawLibrary_Compose);
    // The renderer is installed before ApplyCameraCorrection because that method works on
    // m_pRenderer.
    m_pRenderer = renderer;
    renderer->SetThetaCorrection(m_dThetaCorrection);
    ApplyCameraCorrection();
    renderer->SetBarrelCorrection(m_dBarrelCorrection);
    SIZE out = {0, 0};
    renderer->GetOutputSize(&out);
    // The target is the renderer's whole output, from 0, 0 to its reported size.
    renderer->SetTargetRect({0, 0, out.cx, out.cy});
    return S_OK;
}

namespace {

// Half away from zero.
LONG RoundAway(double x) { return static_cast<LONG>(x > 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5)); }

// The denominator the heads scale their shifts by is at least this.
constexpr LONG MinimumDenominator = 100;

}  // namespace

// Callers hold the composition lock. With hardware alignment, the shift goes to the heads and the
// renderer draws uncorrected; otherwise, or when a head refuses, the renderer shifts the views
// itself.
void CPushMux::ApplyCameraCorrection()
{
    bool failed = false;
    if (m_bHardwareAlignment) {
        // The denominator is read from the left head and raised to at least 100. With d = 100, a
        // correction of 12.5 percent becomes 1250 and 0.125 percent becomes 13 after rounding half
        // away from zero.
        LONG d = MinimumDenominator;
        if (FAILED(GetCameraProperty(m_pHeadProperties[0], PROPSETID_StereoCameraAlignment,
                                     CameraAlignment_Denominator, &d)) ||
            d < MinimumDenominator)
            d = MinimumDenominator;
        const LONG h = RoundAway(d * static_cast<double>(m_fHorizontalCorrection));
        const LONG v = RoundAway(d * static_cast<double>(m_fVerticalCorrection));
        failed = !WriteHeadAlignment(d, h, v, true);
        MuxDebugLine("    hardware set done to 0\n");
        if (failed) {
            // A head that refused leaves the other one shifted: take the
            // shift out of both so the renderer alone corrects the pair.
            for (IKsPropertySet *head : m_pHeadProperties) {
                SetCameraProperty(head, PROPSETID_StereoCameraAlignment, CameraAlignment_Horizontal, 0);
                SetCameraProperty(head, PROPSETID_StereoCameraAlignment, CameraAlignment_Vertical, 0);
            }
        } else if (m_pRenderer) {
            MuxDebugLine("    setting renderer correction to 0\n");
            // The renderer is reset to no shift, zoom 100 and the composition kernels, because the
            // heads now carry the whole shift.
            m_pRenderer->SetCrossCorrection(0.0);
            m_pRenderer->SetVerticalCorrection(0.0);
            m_pRenderer->SetZoom(100.0);
            m_pRenderer->SetDrawLibrary(DrawLibrary_Compose);
            return;
        }
    }
    MuxDebugLine("    setting renderer correction to actual values\n");
    if (!m_pRenderer)
        return;
    // Without alignment in the camera hardware the renderer shifts the views
    // and zooms in so the shifted edges stay outside the picture.
    m_pRenderer->SetCrossCorrection(m_fHorizontalCorrection);
    m_pRenderer->SetVerticalCorrection(m_fVerticalCorrection);
    // The zoom grows by the larger shift: h = 4 and v = -6 give a zoom of 106.
    m_pRenderer->SetZoom(100.0 +
                         std::max(std::fabs(m_fHorizontalCorrection), std::fabs(m_fVerticalCorrection)));
}

// All three values go to both heads, first every denominator, then every horizontal shift, then
// every vertical shift. Every write is tried even after a failure, and false is answered when any
// write failed; vertical failures are never logged.
bool CPushMux::WriteHeadAlignment(LONG denominator, LONG horizontal, LONG vertical, bool log)
{
    static constexpr const char *DenominatorFailed[2] = {"    could not set left denominator\n",
                                                         "    could not set right denominator\n"};
    static constexpr const char *HorizontalFailed[2] = {"    could not set left H correction\n",
                                                        "    could not set right H correction\n"};
    bool ok = true;
    for (int eye = 0; eye < 2; ++eye)
        if (FAILED(SetCameraProperty(m_pHeadProperties[eye], PROPSETID_StereoCameraAlignment,
                                     CameraAlignment_Denominator, denominator))) {
            if (log)
                MuxDebugLine(DenominatorFailed[eye]);
            ok = false;
        }
    for (int eye = 0; eye < 2; ++eye)
        if (FAILED(SetCameraProperty(m_pHeadProperties[eye], PROPSETID_StereoCameraAlignment,
                                     CameraAlignment_Horizontal, horizontal))) {
            if (log)
                MuxDebugLine(HorizontalFailed[eye]);
            ok = false;
        }
    for (int eye = 0; eye < 2; ++eye)
        if (FAILED(SetCameraProperty(m_pHeadProperties[eye], PROPSETID_StereoCameraAlignment,
                                     CameraAlignment_Vertical, vertical)))
            ok = false;
    return ok;
}

HRESULT CPushMux::SetHeadPropertySets(IKsPropertySet *pLeft, IKsPropertySet *pRight)
{
    // The new sets get their references before the old ones are released, so passing the pointers
    // already held stays valid. Hardware alignment is cleared on release and must be probed again.
    if (pLeft)
        pLeft->AddRef();
    if (pRight)
        pRight->AddRef();
    ReleaseHeadPropertySets();
    CAutoLock lock(&m_csComposition);
    m_pHeadProperties[0] = pLeft;
    m_pHeadProperties[1] = pRight;
    return S_OK;
}

void CPushMux::ReleaseHeadPropertySets()
{
    // The pointers are taken under the lock but released outside it.
    IKsPropertySet *held[2];
    {
        CAutoLock lock(&m_csComposition);
        held[0] = m_pHeadProperties[0];
        held[1] = m_pHeadProperties[1];
        m_pHeadProperties[0] = m_pHeadProperties[1] = nullptr;
        m_bHardwareAlignment = false;
    }
    for (IKsPropertySet *p : held)
        if (p)
            p->Release();
}

HRESULT CPushMux::ProbeHardwareAlignment()
{
    {
        // Hardware alignment holds only when both heads answer every alignment item. A single
        // failed read answers S_OK with the flag false and no rebuild; returning inside the block
        // releases the lock.
        CAutoLock lock(&m_csComposition);
        m_bHardwareAlignment = false;
        if (!m_pHeadProperties[0] || !m_pHeadProperties[1])
            return S_OK;
        MuxDebugLine(" Testing for ORV camera properties (HW acceleration)\n");
        static constexpr ULONG Items[] = {CameraAlignment_Horizontal, CameraAlignment_Vertical,
                                          CameraAlignment_Denominator};
        for (IKsPropertySet *head : m_pHeadProperties)
            for (ULONG item : Items) {
                LONG value = 0;
                if (FAILED(GetCameraProperty(head, PROPSETID_StereoCameraAlignment, item, &value)))
                    return S_OK;
            }
        m_bHardwareAlignment = true;
        MuxDebugLine("    ORV HW acceleration supported\n");
    }
    // The renderer is rebuilt so ApplyCameraCorrection moves the correction into the heads.
    return RebuildRenderer(nullptr);
}

HRESULT CPushMux::ApplyCameraSettings(bool reset)
{
    IKsPropertySet *heads[2];
    LONG steps[2];
    {
        CAutoLock lock(&m_csComposition);
        for (int eye = 0; eye < 2; ++eye) {
            heads[eye] = m_pHeadProperties[eye];
            if (heads[eye])
                heads[eye]->AddRef();
        }
        steps[0] = m_leftStepper.GetCurrentStep();
        steps[1] = m_rightStepper.GetCurrentStep();
    }
    struct ExposureWrite {
        ULONG item;
        LONG value;
    };
    static constexpr ExposureWrite ResetWrites[] = {{CameraExposure_Mode, 0}, {CameraExposure_Reset, 1}};
    static constexpr ExposureWrite Sequence[] = {
        {CameraExposure_Mode, 1},
        {CameraExposure_Reset, 0},
        {CameraExposure_Mode, 0},
        {CameraExposure_Mode, 1},
    };
    // For each present head: the reset pair when asked, then the fixed sequence, the stepper's
    // current step and the apply item, in this order. Write results are ignored, and S_OK is
    // always answered.
    for (int eye = 0; eye < 2; ++eye) {
        IKsPropertySet *head = heads[eye];
        if (!head)
            continue;
        if (reset)
            for (const ExposureWrite &w : ResetWrites)
                SetCameraProperty(head, PROPSETID_CameraExposureStep, w.item, w.value);
        for (const ExposureWrite &w : Sequence)
            SetCameraProperty(head, PROPSETID_CameraExposureStep, w.item, w.value);
        SetCameraProperty(head, PROPSETID_CameraExposureStep, CameraExposure_Step, steps[eye]);
        SetCameraProperty(head, PROPSETID_CameraExposureStep, CameraExposure_Apply, 3);
        head->Release();
    }
    return S_OK;
}

HRESULT CPushMux::SetEyeExposureLeft(double measured)
{
    LONG step = 0;
    // The target is the exposure setting as a fraction: 50 gives 0.5. When the stepper makes no
    // step, S_FALSE is answered and nothing is written.
    if (!m_leftStepper.Step(measured, m_dExposure / 100.0, &step))
        return S_FALSE;
    CAutoLock lock(&m_csComposition);
    SetCameraProperty(m_pHeadProperties[0], PROPSETID_CameraExposureStep, CameraExposure_Step, step);
    return S_OK;
}

HRESULT CPushMux::SetEyeExposureRight(double measured)
{
    // The right head follows the brightness the left head settled at.
    double target = m_dExposure / 100.0;
    // The left head's final value wins once its stepper has finished with a positive value.
    // Otherwise a running right stepper keeps its own target, and only without either does the
    // exposure setting apply.
    if (!m_leftStepper.IsActive() && m_leftStepper.GetFinalValue() > 0.0)
        target = m_leftStepper.GetFinalValue();
    else if (m_rightStepper.IsActive())
        target = m_rightStepper.GetTarget();
    LONG step = 0;
    if (!m_rightStepper.Step(measured, target, &step))
        return S_FALSE;
    CAutoLock lock(&m_csComposition);
    SetCameraProperty(m_pHeadProperties[1], PROPSETID_CameraExposureStep, CameraExposure_Step, step);
    return S_OK;
}

// Camera settings and setup in the registry

void CPushMux::LoadCameraSettings(bool fromShared)
{
    // An owner reads its own key and a consumer the shared one. The second argument tells the
    // reader whether no custom width is set.
    MuxCameraSettings read;
    ReadMuxCameraSettings(fromShared ? MuxSettingsKey::SharedCamera : MuxSettingsKey::VirtualCamera,
                          m_nCustomWidth == 0, &read);
    {
        CAutoLock lock(&m_csComposition);
        if (read.haveRenderer)
            m_outputMode = read.renderer;
        // The stored zoom is reset to 0, and GetCameraCalibration then answers 0 until a zoom is
        // stored.
        m_fZoom = 0.0f;
        m_fHorizontalCorrection = static_cast<float>(read.hCorrection);
        m_fVerticalCorrection = static_cast<float>(read.vCorrection);
        m_dBarrelCorrection = read.barrelCorrection;
        m_dThetaCorrection = read.thetaCorrection;
        // A custom size from the registry is adopted only when the caller gave no width.
        if (m_nCustomWidth == 0) {
            m_nCustomWidth = read.customWidth;
            m_nCustomHeight = read.customHeight;
        }
        m_bUseOpenGL = read.useOpenGL;
        m_nColorTransformType = read.colorTransformType;
        if (m_pRenderer)
            m_pRenderer->SetColorTransformType(m_nColorTransformType);
    }
    // SetFrameRate rejects rates that are not finite or give a duration below 1, which keeps the
    // current frame duration.
    SetFrameRate(read.frameRate);
    // An absent mode (read as -1) keeps the filter's own: GDI+ has no mode -1.
    if (read.interpolationMode >= 0)
        SetInterpolationMode(read.interpolationMode);
    // Unlike RebuildRendererLocked, this choice ignores the theta correction. The rebuild below
    // replaces the value again.
    m_nDrawLibrary = m_bUseOpenGL                ? DrawLibrary_OpenGL
                     : m_nInterpolationMode == 5 ? DrawLibrary_Direct3D
                                                 : DrawLibrary_GdiPlus;
    SetExposure(read.exposure);
    // Automatic exposure is always switched off, whatever the registry holds.
    SwitchExposureAuto(read.exposureAuto, false);
    RebuildRenderer(nullptr);
}

void CPushMux::SaveCameraSettings(bool toShared)
{
    // Only the output mode is read under the composition lock; the other values are read without
    // it.
    if (!m_bMaySave)
        return;
    MuxCameraSettings out;
    {
        CAutoLock lock(&m_csComposition);
        out.haveRenderer = true;
        out.renderer = m_outputMode;
    }
    out.exposureAuto = m_nExposureAuto;
    out.exposure = m_dExposure;
    GetFrameRate(&out.frameRate);
    out.barrelCorrection = m_dBarrelCorrection;
    out.thetaCorrection = m_dThetaCorrection;
    out.hCorrection = m_fHorizontalCorrection;
    out.vCorrection = m_fVerticalCorrection;
    WriteMuxCameraSettings(toShared ? MuxSettingsKey::SharedCamera : MuxSettingsKey::VirtualCamera, out);
}

void CPushMux::LoadSetupValues()
{
    MuxCameraSetup setup;
    ReadMuxCameraSetup(&setup);
    // Absent names keep the current ones.
    if (setup.haveLeftSource)
        SetLeftSource(setup.leftSource);
    if (setup.haveRightSource)
        SetRightSource(setup.rightSource);
    // Absent sizes read as -1; the filter then keeps its own 640 x 480.
    if (setup.inputWidth >= 0)
        SetInputWidth(setup.inputWidth);
    if (setup.inputHeight >= 0)
        SetInputHeight(setup.inputHeight);
    m_bNeedsDeinterlace = setup.needsDeinterlace;
    // These values take effect at the next BuildCameraSources, which reads the single-source flag,
    // the splitter index and the deinterlace flag.
    m_bSingleSource = setup.isSingleSource;
    m_nSplitterIndex = setup.splitter;
}

void CPushMux::SaveSetupValues()
{
    // Only the names and the input size are written; the layout and deinterlace values are only
    // read back in LoadSetupValues.
    char left[MuxSourceNameSize], right[MuxSourceNameSize];
    GetLeftSource(left);
    GetRightSource(right);
    WriteMuxCameraSetup(left, right, m_nInputWidth, m_nInputHeight);
}
