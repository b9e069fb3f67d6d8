// The control's camera members: the three preview graphs (the multiplexer
// opening the heads itself, two capture devices, one capture device carrying
// both views), the camera pair finder, camera sharing, the camera property
// frame, the current camera frame, the preferred media type per capture
// device, and the calibration and exposure values passed through to the
// multiplexer.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include <dshow.h>

#include <cmath>
#include <new>

#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "mux/CameraShareRecord.h"
#include "mux/IJovDuvoMuxSource.h"
#include "mux/PushMux.h"
#include "pipeline/SharedHelpers.h"
#include "pipeline/StereoFormats.h"
#include "platform/com/ComPtr.h"

namespace {

constexpr char kMuxFilterName[] = "3D Multiplexer";
constexpr WCHAR kMuxFilterNameWide[] = L"3D Multiplexer";
constexpr char kLeftSourceName[] = "LeftSource";
constexpr char kRightSourceName[] = "RightSource";
constexpr char kDevicePrefix[] = "@device:";
constexpr char kSourcesKeyFormat[] = "Software\\%s\\MediaPlayer\\Sources\\%s";
constexpr char kMakerKeyName[] = "Quendara";
constexpr char kDefaultMediaTypeValue[] = "DefaultMediaType";
// The device name becomes one registry key name, which holds at most 255
// characters.
constexpr size_t kMaxSourceKeyName = 255;
// No capture pin offers anywhere near this many media types; -1 is "none".
constexpr long kMaxMediaTypeIndex = 1023;
constexpr WCHAR kCameraPropertiesCaption[] = L"Jov Duvo Camera Properties";

// The camera property component and its pages (not part of this system: a
// machine that has them installed shows them).
// {0FE871FE-C1F8-414B-9AAF-2BBE759FE5F5}
constexpr CLSID kCameraPropertyObject = {
    0x0fe871fe, 0xc1f8, 0x414b, {0x9a, 0xaf, 0x2b, 0xbe, 0x75, 0x9f, 0xe5, 0xf5}};
constexpr CLSID kCameraPropertyPages[] = {
    {0x23f7f7a7, 0xc6bb, 0x4660, {0x90, 0xf9, 0x07, 0x0a, 0x11, 0x8d, 0xcf, 0x51}},
    {0x146984c7, 0x07d9, 0x4620, {0x86, 0x77, 0x0f, 0xee, 0x61, 0x52, 0xba, 0x65}},
    {0xad1d21ab, 0xeaac, 0x4224, {0xb2, 0xe8, 0x6b, 0x26, 0xa0, 0x56, 0x02, 0x9c}},
};
constexpr ULONG kCameraPropertyPageCount = sizeof kCameraPropertyPages / sizeof kCameraPropertyPages[0];

CJovMediaPlayerXCtrl::CameraPropertyFrameFn g_cameraPropertyFrame = nullptr;

// A capture device's moniker display name that may name a registry key:
// "@device:..." of printable characters, short enough for one key name.
bool IsDeviceSourceName(const std::string &name)
{
    if (name.size() <= strlen(kDevicePrefix) || name.size() > kMaxSourceKeyName ||
        _strnicmp(name.c_str(), kDevicePrefix, strlen(kDevicePrefix)) != 0)
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// The key of a device's preferred media type; every backslash of the device
// name becomes a slash so that the name stays one key.
std::string SourceKeyName(const std::string &displayName)
{
    std::string name = displayName;
    for (char &c : name)
        if (c == '\\')
            c = '/';
    char key[64 + kMaxSourceKeyName + 1];
    snprintf(key, sizeof key, kSourcesKeyFormat, kMakerKeyName, name.c_str());
    return key;
}

IPin *FirstPin(IBaseFilter *filter, PIN_DIRECTION direction, int index = 0)
{
    IPin *pin = nullptr;
    if (!filter || FAILED(FindPinByCategory(filter, &pin, direction, index, GUID_NULL)))
        return nullptr;
    return pin;
}

}  // namespace

void CJovMediaPlayerXCtrl::SetCameraPropertyFrame(CameraPropertyFrameFn frame)
{
    g_cameraPropertyFrame = frame;
}

void CJovMediaPlayerXCtrl::HoldMuxSource(IJovDuvoMuxSource *mux)
{
    if (mux)
        mux->AddRef();
    SafeRelease(m_mux);
    m_mux = mux;
}

// ---- building blocks of the camera graphs

HRESULT CJovMediaPlayerXCtrl::AddMuxSource(IGraphBuilder *graph, IBaseFilter **filter,
                                           IJovDuvoMuxSource **mux, bool ownSources, bool stereo,
                                           long outputMode, double frameRate, long width, long height)
{
    if (filter)
        *filter = nullptr;
    if (mux)
        *mux = nullptr;
    if (!graph)
        return E_FAIL;
    HRESULT hr = S_OK;
    CPushMux *object =
        new (std::nothrow) CPushMux(nullptr, nullptr, &hr, ownSources, true, stereo, width, height, false);
    if (!object)
        return E_OUTOFMEMORY;
    object->NonDelegatingAddRef();
    ComPtr<IJovDuvoMuxSource> source;
    ComPtr<IBaseFilter> base;
    if (SUCCEEDED(hr)) {
        object->NonDelegatingQueryInterface(IID_IJovDuvoMuxSource,
                                            reinterpret_cast<void **>(source.GetAddressOf()));
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(base.GetAddressOf()));
    }
    object->NonDelegatingRelease();
    if (FAILED(hr) || !source || !base)
        return E_FAIL;
    // Joining the graph makes a multiplexer with its own sources open them.
    hr = graph->AddFilter(base.Get(), kMuxFilterNameWide);
    if (FAILED(hr))
        return E_FAIL;
    if (frameRate > 0.0)
        source->SetFrameRate(frameRate);
    if (outputMode >= 0) {
        const GUID mode = StereoOutputIndexToGuid(outputMode);
        source->SetOutputMode(&mode);
    }
    if (ownSources && FAILED(object->StartSources())) {
        RemoveFilterFromGraph(graph, base.Get());
        return E_FAIL;
    }
    if (filter)
        *filter = base.Detach();
    if (mux)
        *mux = source.Detach();
    return hr;
}

HRESULT CJovMediaPlayerXCtrl::SetMuxInputLayout(long layout)
{
    if (!m_mux)
        return E_FAIL;
    // 6, 12 and unknown values have no layout here: the multiplexer then
    // takes its Separate layout.
    const GUID guid = layout == StereoLayout_Separate || layout == StereoLayout_FrameSequential
                          ? GUID_NULL
                          : StereoLayoutIndexToGuid(static_cast<int>(layout));
    m_mux->SetInputLayout(&guid);
    return E_FAIL;
}

HRESULT CJovMediaPlayerXCtrl::AddCameraHead(const std::string &displayName, const char *filterName,
                                            IBaseFilter **filter, IPin **pin, AM_MEDIA_TYPE **type)
{
    *filter = nullptr;
    *pin = nullptr;
    *type = nullptr;
    // An empty name adds nothing and fails at the pin.
    if (FAILED(AddFilterByMonikerName(displayName.c_str(), m_graph, filter, filterName)))
        return E_FAIL;
    if (*filter)
        FindCaptureCrossbars(m_captureBuilder, *filter);
    *pin = FirstPin(*filter, PINDIR_OUTPUT);
    if (!*pin)
        return E_FAIL;
    long index = -1;
    GetDefaultMediaTypeForSource(displayName, &index);
    if (index >= 0) {
        CMediaType mt;
        // A stored index the device no longer offers connects as if none were stored.
        if (SUCCEEDED(GetPinMediaType(*pin, static_cast<int>(index), &mt)))
            *type = CreateMediaType(&mt);
    }
    return S_OK;
}

HRESULT CJovMediaPlayerXCtrl::ConnectCameraHead(IPin *out, const AM_MEDIA_TYPE *type, IPin *in)
{
    if (!out || !in)
        return E_FAIL;
    if (type && SUCCEEDED(out->Connect(in, type)))
        return S_OK;
    return SUCCEEDED(m_graph->Connect(out, in)) ? S_OK : E_FAIL;
}

HRESULT CJovMediaPlayerXCtrl::FinishCameraGraph(IPin *muxOutput)
{
    ComPtr<IPin> rendererInput;
    rendererInput.Attach(FirstPin(m_rendererFilter, PINDIR_INPUT));
    if (!muxOutput || !rendererInput || FAILED(m_graph->Connect(muxOutput, rendererInput.Get())))
        return FailCameraGraph();
    AttachGraphInterfaces();
    m_liveSource = 1;
    m_playState = 0;
    return Play();
}

HRESULT CJovMediaPlayerXCtrl::FailCameraGraph()
{
    CloseGraph();
    return E_FAIL;
}

// ---- preview graphs

long CJovMediaPlayerXCtrl::PreviewVirtualCamera(short render)
{
    CloseGraph();
    m_playState = 3;
    if (FAILED(CreateGraphWithCaptureBuilder(&CreateSystemFilterGraph)))
        return FailCameraGraph();
    ComPtr<IBaseFilter> muxFilter;
    if (FAILED(AddMuxSource(m_graph, &muxFilter, &m_mux, true, true, -1, -1.0, 0, 0)))
        return FailCameraGraph();
    ComPtr<IPin> muxOutput;
    muxOutput.Attach(FirstPin(muxFilter.Get(), PINDIR_OUTPUT));
    if (!muxOutput || FAILED(AddStereoRenderer(m_graph, &m_rendererFilter, &m_jov)))
        return FailCameraGraph();
    // Rendering: the multiplexer analyses every frame and the renderer draws
    // its output stream; otherwise the renderer draws the multiplexer's
    // newest left and right samples itself.
    const short analyse = render ? 1 : 0;
    m_mux->SetAnalyseFrames(analyse);
    ApplySplitter();
    m_jov->SetUseMuxSource(static_cast<short>(1 - analyse));
    return FinishCameraGraph(muxOutput.Get());
}

long CJovMediaPlayerXCtrl::PreviewDuvoCamera(std::string left, std::string right, short needsDeinterlace,
                                             double frameRate)
{
    return PreviewTwoHeads(left, right, needsDeinterlace, frameRate, 0, false);
}

long CJovMediaPlayerXCtrl::PreviewDuvoCameraSingle(std::string left, long splitter, double frameRate)
{
    return PreviewTwoHeads(left, std::string(), 0, frameRate, splitter, true);
}

HRESULT CJovMediaPlayerXCtrl::PreviewTwoHeads(const std::string &left, const std::string &right,
                                              short needsDeinterlace, double frameRate, long splitter,
                                              bool single)
{
    CloseGraph();
    m_playState = 3;
    if (FAILED(CreateGraphWithCaptureBuilder(&CreateSystemFilterGraph)))
        return FailCameraGraph();

    struct Head {
        ComPtr<IBaseFilter> filter;
        ComPtr<IPin> pin;
        AM_MEDIA_TYPE *type = nullptr;
        ~Head() { DeleteMediaType(type); }
    } heads[2];
    if (FAILED(AddCameraHead(left, kLeftSourceName, &heads[0].filter, &heads[0].pin, &heads[0].type)) ||
        (!single &&
         FAILED(AddCameraHead(right, kRightSourceName, &heads[1].filter, &heads[1].pin, &heads[1].type))))
        return FailCameraGraph();

    ComPtr<IBaseFilter> muxFilter;
    if (FAILED(AddMuxSource(m_graph, &muxFilter, &m_mux, false, true, -1, -1.0, 0, 0)))
        return FailCameraGraph();
    ComPtr<IPin> muxInputs[2], muxOutput;
    muxInputs[0].Attach(FirstPin(muxFilter.Get(), PINDIR_INPUT, 0));
    muxInputs[1].Attach(FirstPin(muxFilter.Get(), PINDIR_INPUT, 1));
    muxOutput.Attach(FirstPin(muxFilter.Get(), PINDIR_OUTPUT));
    if (!muxInputs[0] || !muxInputs[1] || !muxOutput ||
        FAILED(AddStereoRenderer(m_graph, &m_rendererFilter, &m_jov)))
        return FailCameraGraph();

    m_mux->SetAnalyseFrames(0);
    m_mux->SetFrameRate(frameRate);
    if (single) {
        // The one frame carries both views in the layout the host names.
        SetMuxInputLayout(splitter);
    } else {
        m_mux->SetOutputMode(&GUID_StereoOutput_HRL);
        m_mux->SetInputLayout(needsDeinterlace > 0 ? &GUID_StereoLayout_SeparateInterlaced
                                                   : &GUID_StereoLayout_Separate);
    }
    ApplySplitter();
    m_jov->SetUseMuxSource(1);

    for (int i = 0; i < (single ? 1 : 2); ++i)
        if (FAILED(ConnectCameraHead(heads[i].pin.Get(), heads[i].type, muxInputs[i].Get())))
            return FailCameraGraph();
    return FinishCameraGraph(muxOutput.Get());
}

// ---- camera pair, sharing, property frame, current frame

long CJovMediaPlayerXCtrl::FindCameras() { return m_cameraFinder.FindCameras() ? 1 : 0; }

short CJovMediaPlayerXCtrl::GetFoundLeftCamera() { return m_cameraFinder.FoundLeft() ? 1 : 0; }

short CJovMediaPlayerXCtrl::GetFoundRightCamera() { return m_cameraFinder.FoundRight() ? 1 : 0; }

short CJovMediaPlayerXCtrl::IsCameraSharing()
{
    // A publisher exists, whatever the age of its last beat.
    const HRESULT hr = ReadTickHeartbeat(kShareTicksName, kShareHeartbeatThresholdMs);
    return hr == S_OK || hr == 1 ? 1 : 0;
}

long CJovMediaPlayerXCtrl::CameraProperties()
{
    ComPtr<IBaseFilter> filter;
    ComPtr<IUnknown> object;
    if (FAILED(CoCreateInstance(kCameraPropertyObject, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void **>(filter.GetAddressOf()))) ||
        FAILED(filter.As(&object)))
        return E_FAIL;
    CLSID *pages = static_cast<CLSID *>(CoTaskMemAlloc(sizeof kCameraPropertyPages));
    if (!pages)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < kCameraPropertyPageCount; ++i)
        pages[i] = kCameraPropertyPages[i];
    BSTR caption = SysAllocString(kCameraPropertiesCaption);
    IUnknown *objects[] = {object.Get()};
    const CameraPropertyFrameFn frame =
        g_cameraPropertyFrame ? g_cameraPropertyFrame : OleCreatePropertyFrame;
    const HRESULT hr =
        caption ? frame(GetHwnd(), 0, 0, caption, 1, objects, kCameraPropertyPageCount, pages, 0, 0, nullptr)
                : E_OUTOFMEMORY;
    SysFreeString(caption);
    CoTaskMemFree(pages);
    return hr;
}

long CJovMediaPlayerXCtrl::GetCameraSample(IUnknown **sample)
{
    if (!sample)
        return S_OK;
    *sample = nullptr;
    if (!m_mux)
        return S_OK;
    IMediaSample *current = nullptr;
    if (FAILED(m_mux->GetOutputSample(&current)) || !current)
        return S_OK;
    // Only a running graph hands its frame out, with the frame's media type.
    bool handOut = false;
    if (GetState() == 2) {
        AM_MEDIA_TYPE mt = {};
        if (SUCCEEDED(m_mux->GetOutputMediaType(&mt))) {
            handOut = SUCCEEDED(current->SetMediaType(&mt));
            FreeMediaType(mt);
        }
    }
    if (handOut)
        *sample = current;
    else
        current->Release();
    return S_OK;
}

short CJovMediaPlayerXCtrl::GetRenderTestPattern()
{
    short render = 0;
    if (m_mux)
        m_mux->GetRenderTestPattern(&render);
    return render;
}

void CJovMediaPlayerXCtrl::SetRenderTestPattern(short v)
{
    if (m_mux)
        m_mux->SetRenderTestPattern(v >= 1 ? 1 : 0);
    SetModifiedFlag();
}

// ---- preferred media type per capture device

long CJovMediaPlayerXCtrl::GetDefaultMediaTypeForSource(std::string source, long *mediaTypeNum)
{
    if (!mediaTypeNum || source.empty())
        return E_FAIL;
    // Only a device's name may become a key under the machine's software key.
    if (!IsDeviceSourceName(source))
        return E_INVALIDARG;
    *mediaTypeNum = -1;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SourceKeyName(source).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return S_OK;
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExA(key, kDefaultMediaTypeValue, nullptr, &type, reinterpret_cast<BYTE *>(&value),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value) {
        const long index = static_cast<long>(static_cast<LONG>(value));
        if (index >= -1 && index <= kMaxMediaTypeIndex)
            *mediaTypeNum = index;
    }
    RegCloseKey(key);
    return S_OK;
}

long CJovMediaPlayerXCtrl::SetDefaultMediaTypeForSource(std::string source, long mediaTypeNum)
{
    if (source.empty())
        return E_FAIL;
    if (!IsDeviceSourceName(source) || mediaTypeNum < -1 || mediaTypeNum > kMaxMediaTypeIndex)
        return E_INVALIDARG;
    const HRESULT allowed = CheckSiteAllows();
    if (FAILED(allowed))
        return allowed;
    HKEY key = nullptr;
    const LONG created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, SourceKeyName(source).c_str(), 0, nullptr, 0,
                                         KEY_WRITE, nullptr, &key, nullptr);
    if (created != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(created);
    const DWORD value = static_cast<DWORD>(mediaTypeNum);
    const LONG written = RegSetValueExA(key, kDefaultMediaTypeValue, 0, REG_DWORD,
                                        reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(key);
    return written == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(written);
}

// ---- calibration and exposure, passed through to the multiplexer

long CJovMediaPlayerXCtrl::AutoCalibrate()
{
    if (m_mux)
        m_mux->StartAutoCalibrate();
    return S_OK;
}

long CJovMediaPlayerXCtrl::CancelAutoCalibrate()
{
    if (m_mux)
        m_mux->CancelAutoCalibrate();
    return S_OK;
}

long CJovMediaPlayerXCtrl::GetAutoCalibrateStatus(long *status)
{
    if (!status)
        return S_OK;
    LONG value = 0;
    if (m_mux && FAILED(m_mux->GetAutoCalibrateStatus(&value)))
        value = 0;
    *status = value;
    return S_OK;
}

long CJovMediaPlayerXCtrl::SetCameraCalibration(double x, double y, double theta, double barrel, double zoom)
{
    if (m_mux)
        m_mux->SetCameraCalibration(x, y, theta, barrel, zoom);
    return S_OK;
}

long CJovMediaPlayerXCtrl::GetCameraCalibration(double *x, double *y, double *theta, double *barrel,
                                                double *zoom)
{
    double values[5] = {};
    if (m_mux &&
        SUCCEEDED(m_mux->GetCameraCalibration(&values[0], &values[1], &values[2], &values[3], &values[4]))) {
        double *outs[] = {x, y, theta, barrel, zoom};
        for (int i = 0; i < 5; ++i)
            if (outs[i])
                *outs[i] = values[i];
    }
    return S_OK;
}

double CJovMediaPlayerXCtrl::GetExposure()
{
    double value = -1.0;
    if (m_mux && FAILED(m_mux->GetExposure(&value)))
        value = -1.0;
    return value;
}

void CJovMediaPlayerXCtrl::SetExposure(double v)
{
    // A script's NaN or infinity would become the heads' brightness target.
    if (!std::isfinite(v))
        return;
    if (m_mux)
        m_mux->SetExposure(v);
    SetModifiedFlag();
}

// The control's automatic-exposure flag is the multiplexer's inverted, both ways.
short CJovMediaPlayerXCtrl::GetExposureAuto()
{
    short value = 0;
    if (!m_mux || FAILED(m_mux->GetExposureAuto(&value)))
        return -1;
    return static_cast<short>(1 - value);
}

void CJovMediaPlayerXCtrl::SetExposureAuto(short v)
{
    if (m_mux)
        m_mux->SetExposureAuto(static_cast<short>(1 - v));
    SetModifiedFlag();
}

// A camera preview holds its multiplexer until the graph closes.
bool CJovMediaPlayerXCtrl::MultiplexerHeld() const { return m_mux != nullptr; }
