// The control's main road: a file name or URL becomes one DirectShow graph that
// ends in the stereo renderer, the stereo metadata the media carries sets the
// layout and corrections, and the graph starts. Also the teardown of that
// graph, the small graph helpers other members use, and the window-lifetime
// steps the renderer relies on.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include <dshow.h>
#include <dmodshow.h>
#include <dmoreg.h>
#include <uuids.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "JovMediaPlayerX/AsfHeaderReader.h"
#include "JovMediaPlayerX/AviInfoReader.h"
#include "common/DeadlineCall.h"
#include "common/WebRead.h"
#include "common/IdleClock.h"
#include "common/UrlAllowList.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "filters/asfsource/IORVASFReaderSource.h"
#include "filters/videocall/IOrvSkypeSource.h"
#include "filters/olesource/IOrvOleSource.h"
#include "mux/IJovDuvoMuxSource.h"
#include "filters/common/IStereoSourceInfo.h"
#include "filters/stereorenderer/JovStereoRenderer.h"
#include "filters/stereorenderer/JovStereoVideo.h"
#include "filters/asfsource/ORVASFReaderBaseFilter.h"
#include "filters/asyncsource/OrvAsyncFilter.h"
#include "filters/videocall/OrvSkypeSource.h"
#include "pipeline/SharedHelpers.h"
#include "pipeline/StereoFormats.h"
#include "platform/com/ComPtr.h"

namespace {

// {98230571-0087-4204-B020-3282538E57D3}
constexpr CLSID kColorConverterDmo = {
    0x98230571, 0x0087, 0x4204, {0xb0, 0x20, 0x32, 0x82, 0x53, 0x8e, 0x57, 0xd3}};
constexpr char kColorConverterName[] = "Color Converter DMO";
constexpr char kAsfSourceName[] = "ASF Source";
constexpr char kAsyncSourceName[] = "Vistrel File Source (Async.)";
constexpr char kSkypeSourceName[] = "Skype";
constexpr char kSkypeUrlPrefix[] = "skype-client://key/";
constexpr char kDevicePrefix[] = "@device:";
constexpr size_t kMaxFilterName = 256;
constexpr size_t kMaxMonikerName = 1024;
constexpr WORD kAttributeBufferSize = 1023;

// Image names are shown without a graph; a ".jps" is a side-by-side pair.
constexpr const char *kImageTails4[] = {".jps", ".jpg", ".tif", ".png", ".jpe", ".bmp", ".ico"};
constexpr const char *kImageTails5[] = {".jpeg", ".tiff", ".jfif"};

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Tail(const std::string &s, size_t n)
{
    return s.size() >= n ? Lower(s.substr(s.size() - n)) : Lower(s);
}

bool EndsWith(const std::string &lowered, const char *tail)
{
    const size_t n = strlen(tail);
    return lowered.size() >= n && lowered.compare(lowered.size() - n, n, tail) == 0;
}

bool IsImageName(const std::string &name)
{
    const std::string t4 = Tail(name, 4), t5 = Tail(name, 5);
    for (const char *t : kImageTails4)
        if (t4 == t)
            return true;
    for (const char *t : kImageTails5)
        if (t5 == t)
            return true;
    return false;
}

bool IsPlaylistName(const std::string &lowered)
{
    return EndsWith(lowered, ".asx") || EndsWith(lowered, ".pasx");
}

// Wide text of 8-bit text in the system code page, at most limit characters.
std::wstring Wide(const std::string &s, size_t limit = 0)
{
    std::string t = limit && s.size() > limit ? s.substr(0, limit) : s;
    if (t.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, t.data(), static_cast<int>(t.size()), nullptr, 0);
    std::wstring w(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, t.data(), static_cast<int>(t.size()), &w[0], n);
    return w;
}

std::string Narrow(const wchar_t *w, size_t chars)
{
    if (!chars)
        return std::string();
    const int n = WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(chars), &s[0], n, nullptr, nullptr);
    return s;
}

// A location on this machine the control's own file readers may open: a
// plain path, not a URL.
bool IsLocalPath(const std::string &url) { return !url.empty() && url.find("://") == std::string::npos; }

// Adds a filter under a name (null: no name) when a graph is given.
HRESULT AddNamed(IGraphBuilder *graph, IBaseFilter *filter, const char *name)
{
    if (!graph)
        return S_OK;
    const std::wstring w = name ? Wide(name, kMaxFilterName) : std::wstring();
    return graph->AddFilter(filter, name ? w.c_str() : nullptr);
}

// Removes and releases a filter that a failed step left; false when the
// removal failed (the graph can no longer be trusted).
bool DropFilter(IGraphBuilder *graph, IBaseFilter *&filter)
{
    if (!filter)
        return true;
    const HRESULT hr = RemoveFilterFromGraph(graph, filter);
    SafeRelease(filter);
    return SUCCEEDED(hr);
}

// Numbers from a header attribute: the text forms are read as the C library
// reads them; a value that is not finite counts as absent.
struct AttributeValue {
    bool present = false;
    double number = 0.0;
};

using AttributeLookup = HRESULT (*)(void *context, const wchar_t *name, WMT_ATTR_DATATYPE *type, BYTE *value,
                                    WORD *length);

AttributeValue ReadAttribute(AttributeLookup lookup, void *context, const wchar_t *name, bool integer)
{
    AttributeValue out;
    BYTE buffer[kAttributeBufferSize + 2] = {};
    WMT_ATTR_DATATYPE type = WMT_TYPE_BINARY;
    WORD length = kAttributeBufferSize;
    if (FAILED(lookup(context, name, &type, buffer, &length)) || length > kAttributeBufferSize)
        return out;
    switch (type) {
    case WMT_TYPE_DWORD:
        if (length < 4)
            return out;
        out.number = static_cast<double>(*reinterpret_cast<const DWORD *>(buffer));
        break;
    case WMT_TYPE_WORD:
        if (length < 2)
            return out;
        out.number = static_cast<double>(*reinterpret_cast<const WORD *>(buffer));
        break;
    case WMT_TYPE_STRING: {
        const wchar_t *text = reinterpret_cast<const wchar_t *>(buffer);
        const std::string s = Narrow(text, wcsnlen(text, length / 2));
        out.number = integer ? static_cast<double>(atoi(s.c_str())) : atof(s.c_str());
        break;
    }
    default:
        return out;
    }
    out.present = std::isfinite(out.number);
    return out;
}

HRESULT LookupHeaderInfo(void *context, const wchar_t *name, WMT_ATTR_DATATYPE *type, BYTE *value,
                         WORD *length)
{
    WORD stream = 0;
    return static_cast<IWMHeaderInfo *>(context)->GetAttributeByName(&stream, name, type, value, length);
}

HRESULT LookupAsfReader(void *context, const wchar_t *name, WMT_ATTR_DATATYPE *type, BYTE *value,
                        WORD *length)
{
    return static_cast<const CAsfHeaderReader *>(context)->GetAttributeByName(name, type, value, length);
}

}  // namespace

long ParseSkypeKeyUrl(const char *url)
{
    if (!url)
        return -1;
    const std::string lowered = Lower(url);
    const size_t prefix = strlen(kSkypeUrlPrefix);
    if (lowered.compare(0, prefix, kSkypeUrlPrefix) != 0)
        return -1;
    const char *rest = lowered.c_str() + prefix;
    char *end = nullptr;
    errno = 0;
    const long key = strtol(rest, &end, 10);
    // A key out of the 32-bit range is no key at all.
    if (errno == ERANGE || *end != '\0')
        return -1;
    return key;
}

// ---- automation members

long CJovMediaPlayerXCtrl::OpenFile(std::string filename)
{
    Close();
    CloseGraph();
    m_src.clear();
    SetCurrentUrl(std::string());
    const std::string lowered = Lower(filename);
    if (IsPlaylistName(lowered)) {
        m_playlist.Load(filename.c_str());
    } else if (IsImageName(filename)) {
        if (Tail(filename, 4) == ".jps")
            SetSplitterValue(2);
        return OpenJPS(filename);
    } else {
        m_playlist.Clear();
        m_playlist.AddEntry(filename.c_str(), 0);
    }
    // Never a network location, also not one a playlist's BASE makes of a relative entry.
    if (m_playlist.HasNetworkEntry()) {
        m_src.clear();
        SetCurrentUrl(std::string());
        Close();
        return E_ACCESSDENIED;
    }
    BSTR current = m_playlist.GetCurrentUrl();
    SetCurrentUrl(AxBstrToString(current));
    SysFreeString(current);
    return OpenCurrentMedia();
}

long CJovMediaPlayerXCtrl::OpenURL(std::string url)
{
    return OpenURLCredentials(url, std::string(), std::string());
}

long CJovMediaPlayerXCtrl::OpenURLCredentials(std::string url, std::string user, std::string password)
{
    // An anonymous open forgets credentials given with an earlier URL.
    SetCredentials(url, user, password);
    Close();
    CloseGraph();
    SetCurrentUrl(url);
    if (!IsAllowedSiteUrl(url.c_str()))
        return E_FAIL;
    return OpenCurrentMedia();
}

HRESULT CJovMediaPlayerXCtrl::OpenNextPlaylistEntry()
{
    m_playlist.Next();
    if (m_playlist.IsPastEnd())
        return S_FALSE;
    CloseGraph();
    BSTR current = m_playlist.GetCurrentUrl();
    SetCurrentUrl(AxBstrToString(current));
    SysFreeString(current);
    return OpenCurrentMedia();
}

long CJovMediaPlayerXCtrl::Close()
{
    CloseGraph();
    SetCurrentUrl(std::string());
    m_src.clear();
    UpdateControls();
    LayoutVideoWindow();
    if (GetHwnd())
        InvalidateRect(GetHwnd(), nullptr, TRUE);
    return S_OK;
}

AxResult CJovMediaPlayerXCtrl::SetSrc(std::string value)
{
    // A value longer than the saved state can hold would save but never load.
    if (value.size() > kMaxPersistedText)
        return AxResult{E_INVALIDARG};
    if (!m_firstDraw || GetReadyState() != READYSTATE_COMPLETE) {
        // Before the first draw a host's value is refused; a persisted one is
        // opened by the first draw instead.
        m_src.clear();
        SetCurrentUrl(std::string());
        return AxResult{};
    }
    OpenSrcValue(value);
    SetModifiedFlag();
    return AxResult{};
}

HRESULT CJovMediaPlayerXCtrl::OpenSrcValue(const std::string &value)
{
    Close();
    m_src = value;
    if (value.empty())
        return S_OK;
    HRESULT hr;
    if (IsImageName(value))
        hr = OpenJPS(value);
    else if (Tail(value, 4) != ".gif" && value.find("://") != std::string::npos)
        hr = OpenURL(value);
    else
        hr = OpenFile(value);
    // The opening members empty Src on their way; an open that worked keeps
    // the host's value so that saving the control saves what it shows.
    if (SUCCEEDED(hr))
        m_src = value;
    return hr;
}

// ---- graph building

HRESULT CJovMediaPlayerXCtrl::OpenCurrentMedia()
{
    // The building's waits for the platform take the messages other threads
    // send to this thread, another control's preference broadcast among
    // them: applied there, it would switch the renderer's output and library
    // while a worker connects its pin (and may wait for this very thread to
    // place its window). The preferences are read at once and reach the
    // renderer once the building is over.
    const bool outer = !m_building;
    m_building = true;
    const HRESULT hr = BuildCurrentMedia();
    if (!outer)
        return hr;
    m_building = false;
    if (m_preferencesChangedWhileBuilding) {
        m_preferencesChangedWhileBuilding = false;
        if (m_firstDraw)
            ApplyRendererSettings();
    }
    return hr;
}

HRESULT CJovMediaPlayerXCtrl::BuildCurrentMedia()
{
    const long key = ParseSkypeKeyUrl(m_currentUrl.c_str());
    CloseGraph();
    m_playState = 3;
    m_buildStart = GetTickCount();
    m_openRefused = false;

    IBaseFilter *source = nullptr;
    auto fail = [this, &source]() -> HRESULT {
        SafeRelease(source);
        m_src.clear();
        SetCurrentUrl(std::string());
        CloseGraph();
        // A file this open never tried, because earlier opens are still
        // stuck in the platform's parsers, is told apart from one that is
        // broken: its host can say why and what to do.
        return m_openRefused ? jov::kTooManyCallsLeftRunning : E_FAIL;
    };

    // Every network location, also one a playlist read over the network leads
    // to, must come from an allowed site; video-call keys are local.
    if (key < 0 && m_currentUrl.find("://") != std::string::npos && !IsAllowedSiteUrl(m_currentUrl.c_str()))
        return fail();

    if (FAILED(CreateGraphWithCaptureBuilder(&CreateFilterGraph)))
        return fail();
    if (FAILED(AddStereoRenderer(m_graph, &m_rendererFilter, &m_jov)))
        return fail();
    ApplySplitter();

    if (key >= 0) {
        IBaseFilter *skype = nullptr;
        if (SUCCEEDED(AddSkypeSource(m_graph, &skype, &m_skypeSource, key))) {
            source = skype;
        } else {
            SafeRelease(m_skypeSource);
            if (!DropFilter(m_graph, skype))
                return fail();
        }
    }
    if (!source) {
        const HRESULT hr = AddSourceForUrl(m_graph, &source, &m_sourceInfo);
        if (FAILED(hr)) {
            SafeRelease(m_sourceInfo);
            // Past the deadline no other way of opening is tried, nor for a
            // location whose server sends the read off the allowed sites:
            // that is refused as the address itself would be.
            if (hr == jov::kNoAnswerInTime || hr == jov::kWebReadNotAllowed || !DropFilter(m_graph, source))
                return fail();
        }
    }

    IBaseFilter *converter = nullptr;
    AddDmoFilter(kColorConverterDmo, m_graph, &converter, kColorConverterName);
    m_colorConverter = converter;

    // Every step that may wait on the platform's parsers (a source's Load,
    // rendering pins, RenderFile) shares the deadline; a step that did not
    // come back ends the open.
    const auto renderPins = [this](IBaseFilter *from, bool strict) {
        const ComPtr<IBaseFilter> held(from);
        return RenderInTime(
            [held, strict](IGraphBuilder *graph) { return RenderOutputPins(graph, held.Get(), strict); });
    };
    bool rendered = false;
    if (source) {
        const HRESULT hr = renderPins(source, false);
        if (hr == jov::kNoAnswerInTime)
            return fail();
        rendered = SUCCEEDED(hr);
    }
    if (!rendered) {
        SafeRelease(m_sourceInfo);
        if (!DropFilter(m_graph, source))
            return fail();
        const HRESULT added = AddAsfReaderSource(m_graph, &source);
        if (added == jov::kNoAnswerInTime)
            return fail();
        if (SUCCEEDED(added) && source) {
            const HRESULT hr = renderPins(source, true);
            if (hr == jov::kNoAnswerInTime)
                return fail();
            if (SUCCEEDED(hr))
                rendered = true;
            else if (!DropFilter(m_graph, source))
                return fail();
        }
    }
    if (!rendered) {
        const std::wstring url = Wide(m_currentUrl);
        if (FAILED(RenderInTime(
                [url](IGraphBuilder *graph) { return graph->RenderFile(url.c_str(), nullptr); })))
            return fail();
    }

    if (FAILED(ApplyStereoMetadata(source)))
        return fail();
    SafeRelease(source);
    AttachGraphInterfaces();
    if (m_jov) {
        m_jov->SetUseMuxSource(0);
        m_jov->SetAuxFlag(0);
    }
    m_playState = 0;
    if (m_mediaSeeking && SUCCEEDED(m_mediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
        m_mediaTime = 0;
    } else {
        m_mediaTime = 1;
        if (m_mediaSeeking)
            m_mediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    }
    const HRESULT hr = Play();
    if (FAILED(hr))
        return fail();
    return hr;
}

HRESULT CJovMediaPlayerXCtrl::CloseGraph()
{
    CAutoLock lock(&m_csGraph);
    EndPendingDownload();
    m_stillShown = false;
    if (m_frameTimer && GetHwnd()) {
        KillTimer(GetHwnd(), m_frameTimer);
        m_frameTimer = 0;
    }
    if (m_jov)
        m_jov->SetCurrentSample(nullptr);
    StopCaptureSource();
    if (m_mediaControl) {
        if (m_mediaControl->Stop() == S_FALSE) {
            OAFilterState fs;
            m_mediaControl->GetState(INFINITE, &fs);
        }
    }
    if (m_playState == 2 || m_playState == 1)
        ResetCorrection();
    m_playState = 4;
    UpdateControls();
    // The renderer outlives this graph and joins the next one, so it leaves
    // this one now, while the graph is stopped. Left in the graph's list, it
    // would be removed again whenever the graph's last reference goes: by then
    // its pin may be connected in the next graph, which that removal would
    // disconnect or, with the next graph running, retry without end.
    if (m_rendererFilter && m_graph && FAILED(m_graph->RemoveFilter(m_rendererFilter)))
        m_rendererFilter->JoinFilterGraph(nullptr, nullptr);
    if (m_asfReader) {
        m_asfReader->SetCredentialCallback(nullptr);
        m_asfReader->SetStatusCallback(nullptr);
        SafeRelease(m_asfReader);
    }
    // An end of file the old reader posted must not end the next graph's stream.
    DropQueuedStatus();
    ++m_graphGeneration;
    // The clock's last reference is let go here, once its timer is idle, not
    // inside the graph's release (see IdleClock.h).
    IReferenceClock *clock = jov::TakeGraphClock(m_graph);
    ReleaseGraphInterfaces();
    // A recording is closed only now, with the graph gone.
    ReleaseCapture();
    jov::ReleaseIdleClock(clock);
    m_liveSource = 0;
    m_mediaTime = 1;
    ApplyRendererSettings();
    return S_OK;
}

DWORD CJovMediaPlayerXCtrl::BuildTimeLeft() const
{
    const DWORD spent = GetTickCount() - m_buildStart;
    return spent < jov::kDecoderAnswerMs ? jov::kDecoderAnswerMs - spent : 0;
}

// A call that waits for a server, within what is left of the graph's
// building; kNoAnswerInTime when nothing is left or it does not come back in
// time (the graph itself is not abandoned: the call holds none of it).
HRESULT CJovMediaPlayerXCtrl::CallInBuildTime(std::function<HRESULT()> call)
{
    const DWORD left = BuildTimeLeft();
    const HRESULT hr = left ? jov::CallWithDeadline(std::move(call), left) : jov::kNoAnswerInTime;
    if (hr == jov::kTooManyCallsLeftRunning)
        m_openRefused = true;
    return hr;
}

HRESULT CJovMediaPlayerXCtrl::RenderInTime(std::function<HRESULT(IGraphBuilder *)> step)
{
    const DWORD left = BuildTimeLeft();
    if (!left || !m_graph)
        return jov::kNoAnswerInTime;
    const ComPtr<IGraphBuilder> graph(m_graph);
    const HRESULT hr = jov::CallWithDeadline([graph, step] { return step(graph.Get()); }, left);
    if (hr == jov::kNoAnswerInTime)
        AbandonGraph();
    if (hr == jov::kTooManyCallsLeftRunning)
        m_openRefused = true;
    return hr;
}

void CJovMediaPlayerXCtrl::AbandonGraph()
{
    // The worker may hold the graph's lock, and the locks of the filters it
    // connects, for ever: nothing of this graph is called again, its
    // references are only let go. The renderer cannot leave it either, so it
    // goes with it, out of sight, and the next open gets a new one.
    HWND video = m_jov ? static_cast<CJovStereoRenderer *>(m_jov)->GetVideo()->GetWindowHWND() : nullptr;
    if (video)
        ShowWindow(video, SW_HIDE);
    if (m_asfReader) {
        m_asfReader->SetCredentialCallback(nullptr);
        m_asfReader->SetStatusCallback(nullptr);
        SafeRelease(m_asfReader);
    }
    SafeRelease(m_videoWindow);
    SafeRelease(m_jov);
    SafeRelease(m_rendererFilter);
    ReleaseGraphInterfaces();
    AddStereoRenderer(nullptr, &m_rendererFilter, &m_jov);
}

void CJovMediaPlayerXCtrl::ReleaseGraphInterfaces()
{
    SafeRelease(m_mediaEvent);
    SafeRelease(m_mediaSeeking);
    SafeRelease(m_mediaPosition);
    SafeRelease(m_mediaControl);
    SafeRelease(m_basicAudio);
    SafeRelease(m_basicVideo);
    SafeRelease(m_frameStep);
    SafeRelease(m_captureBuilder);
    SafeRelease(m_graph);
    SafeRelease(m_sourceInfo);
    SafeRelease(m_skypeSource);
    SafeRelease(m_oleSource);
    SafeRelease(m_colorConverter);
    SafeRelease(m_mux);
}

HRESULT CJovMediaPlayerXCtrl::AddStereoRenderer(IGraphBuilder *graph, IBaseFilter **filter,
                                                IJovStereoRenderer **renderer)
{
    if (!filter || !renderer)
        return E_POINTER;
    IJovStereoRenderer *jov = *renderer;
    if (jov) {
        jov->AddRef();
    } else {
        HRESULT hr = S_OK;
        CJovStereoRenderer *object = new (std::nothrow) CJovStereoRenderer(nullptr, &hr);
        if (!object)
            return E_OUTOFMEMORY;
        object->AddRef();
        if (SUCCEEDED(hr))
            hr = object->QueryInterface(IID_IJovStereoRenderer, reinterpret_cast<void **>(&jov));
        object->Release();
        if (FAILED(hr))
            return hr;
    }
    IBaseFilter *base = nullptr;
    if (FAILED(jov->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&base)))) {
        jov->Release();
        return E_FAIL;
    }
    if (graph && FAILED(graph->AddFilter(base, CJovStereoRenderer::kFilterName))) {
        base->Release();
        jov->Release();
        return E_FAIL;
    }
    if (!*filter) {
        *filter = base;
        base->AddRef();
    }
    const bool newRenderer = !*renderer;
    if (newRenderer) {
        *renderer = jov;
        jov->AddRef();
    }
    base->Release();
    jov->Release();
    if (newRenderer && renderer == &m_jov)
        SetFlipped(m_flipped);
    return S_OK;
}

void CJovMediaPlayerXCtrl::ApplySplitter()
{
    if (!m_jov)
        return;
    const bool wasRunning = GetState() == 2;
    Pause();
    m_jov->SetInputLayout(StereoLayoutIndexToGuid(m_splitter));
    if (wasRunning)
        Play();
    // Rebuild the output for the new input, in the mode chosen. Every open
    // comes here and changes no preference, so nothing is saved on the way:
    // each save makes every other control (other programs' too) reload the
    // preferences, and one that read them between two saves of a passing
    // mode kept that mode for the next movie. Only 2-D input, which forces
    // the one-view output below, saves its change, as a choice of output
    // does. The viewer's order outlives the rebuild; 2-D input drops it.
    const long renderer = m_renderer;
    m_allow3D = 1;
    m_jov->SetOutputMode(GUID_NULL);
    ApplyRendererSettings();
    if (m_renderer != renderer)
        SaveViewingPreferences();
    UpdateControls();
}

HRESULT CJovMediaPlayerXCtrl::AddSourceForUrl(IGraphBuilder *graph, IBaseFilter **filter,
                                              IStereoSourceInfo **info)
{
    if (!graph || !filter)
        return E_FAIL;
    *filter = nullptr;
    const std::string lowered = Lower(m_currentUrl);
    const bool playlist = IsPlaylistName(lowered);
    const bool windowsMedia = EndsWith(lowered, ".asf") || EndsWith(lowered, ".wmv");
    const bool rtsp = lowered.compare(0, 4, "rtsp") == 0;
    const bool http = lowered.compare(0, 4, "http") == 0;

    if (windowsMedia || rtsp || http) {
        const HRESULT hr = AddAsfReaderSource(graph, filter);
        if (FAILED(hr))
            SafeRelease(*filter);
        // A reader's open that took the whole deadline ends the open here.
        if (hr == jov::kNoAnswerInTime)
            return hr;
    }
    if (!*filter && http && !windowsMedia && !playlist && !rtsp) {
        const HRESULT hr = AddAsyncSource(graph, filter);
        if (hr == jov::kNoAnswerInTime || hr == jov::kWebReadNotAllowed)
            return hr;
    }
    if (!*filter) {
        // Its later entries play at the end of this one.
        if (playlist) {
            const HRESULT hr = LoadPlaylistInTime();
            if (hr == jov::kNoAnswerInTime || hr == jov::kWebReadNotAllowed)
                return hr;
        }
        return E_FAIL;
    }
    if (info && !*info)
        (*filter)->QueryInterface(IID_IStereoSourceInfo, reinterpret_cast<void **>(info));
    return S_OK;
}

HRESULT CJovMediaPlayerXCtrl::LoadPlaylistInTime()
{
    // Reading it from a server waits for the server's answer, as a source's
    // open does, so it shares the deadline of the graph's building. It is
    // read into a playlist of the worker's own: one that answers late is
    // dropped. The URL is loaded as given, since servers may tell names
    // apart by case. A web playlist's read given up on at the deadline is
    // stopped there, so its worker never stays behind for a silent server or
    // one that keeps sending its headers; its own time limit is only the
    // backstop.
    m_playlist.Clear();
    const auto read = std::make_shared<CAsxPlaylist>();
    const auto stop = std::make_shared<jov::WebReadStop>();
    const std::string location = m_currentUrl;
    const DWORD left = BuildTimeLeft();
    HRESULT hr = CallInBuildTime([read, stop, location, left] {
        return read->Load(location.c_str(), left + jov::kWebReadBackstopMs, stop.get());
    });
    if (hr == jov::kNoAnswerInTime)
        stop->Stop();
    if (hr == jov::kWebReadTimedOut)
        hr = jov::kNoAnswerInTime;
    if (SUCCEEDED(hr))
        m_playlist = *read;
    return hr;
}

HRESULT CJovMediaPlayerXCtrl::AddAsyncSource(IGraphBuilder *graph, IBaseFilter **filter)
{
    *filter = nullptr;
    HRESULT hr = S_OK;
    COrvAsyncFilter *async = new (std::nothrow) COrvAsyncFilter(nullptr, &hr);
    if (!async)
        return E_OUTOFMEMORY;
    ComPtr<IBaseFilter> base;
    async->AddRef();
    if (SUCCEEDED(hr))
        hr = async->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(base.GetAddressOf()));
    async->Release();
    ComPtr<IFileSourceFilter> load;
    if (SUCCEEDED(hr))
        hr = base->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void **>(load.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    // Its open waits for the server's answer (a server may accept and never
    // answer) and reads the whole movie, so it shares the deadline of the
    // graph's building, and its web read is stopped there (its own time
    // limit is only the backstop). It runs
    // before the source joins the graph: a source left in its open holds its
    // own lock, which leaving a graph takes, and it is then only let go.
    // An open given up on stops its transfer at once, so that a server that
    // keeps sending takes neither the network nor the disk any further.
    async->SetWebReadTimeout(BuildTimeLeft() + jov::kWebReadBackstopMs);
    const std::wstring url = Wide(m_currentUrl);
    hr = CallInBuildTime([load, url] { return load->Load(url.c_str(), nullptr); });
    if (hr == jov::kNoAnswerInTime)
        async->StopWebRead();
    if (FAILED(hr))
        return hr;
    hr = AddNamed(graph, base.Get(), kAsyncSourceName);
    if (FAILED(hr))
        return hr;
    *filter = base.Detach();
    return S_OK;
}

HRESULT CJovMediaPlayerXCtrl::AddAsfReaderSource(IGraphBuilder *graph, IBaseFilter **filter)
{
    if (!graph || !filter)
        return E_FAIL;
    *filter = nullptr;
    // Past the deadline no reader is opened: its open would be left running
    // at once, on a worker of its own, and take a place among the calls left
    // running until the platform's parser comes back, if ever.
    if (!BuildTimeLeft())
        return jov::kNoAnswerInTime;
    // Only a location whose text ends in "http" tries the system's reader first.
    const bool trySystem = EndsWith(Lower(m_currentUrl), "http");
    if (trySystem)
        AddFilterByClsid(CLSID_WMAsfReader, graph, filter, nullptr);
    const bool system = *filter != nullptr;
    if (!system) {
        HRESULT hr = S_OK;
        CORVASFReaderBaseFilter *reader = new (std::nothrow) CORVASFReaderBaseFilter(nullptr, &hr);
        if (!reader)
            return E_FAIL;
        reader->AddRef();
        IBaseFilter *base = nullptr;
        if (SUCCEEDED(hr))
            hr = reader->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&base));
        reader->Release();
        if (SUCCEEDED(hr))
            hr = AddNamed(graph, base, kAsfSourceName);
        if (SUCCEEDED(hr))
            hr = base->QueryInterface(IID_IORVASFReaderSource, reinterpret_cast<void **>(&m_asfReader));
        if (SUCCEEDED(hr))
            hr = m_asfReader->SetCredentialCallback(static_cast<IWMCredentialCallback *>(this));
        if (SUCCEEDED(hr))
            hr = m_asfReader->SetStatusCallback(static_cast<IWMStatusCallback *>(this));
        if (FAILED(hr)) {
            if (m_asfReader) {
                m_asfReader->SetCredentialCallback(nullptr);
                m_asfReader->SetStatusCallback(nullptr);
                SafeRelease(m_asfReader);
            }
            if (base) {
                RemoveFilterFromGraph(graph, base);
                base->Release();
            }
            return E_FAIL;
        }
        // Its reader's open shares the deadline of the graph's building.
        ORVASFReaderTimeouts timeouts;
        timeouts.openMs = std::min(timeouts.openMs, BuildTimeLeft());
        reader->SetTimeouts(timeouts);
        *filter = base;
    }
    IFileSourceFilter *load = nullptr;
    HRESULT hr = (*filter)->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void **>(&load));
    if (SUCCEEDED(hr))
        hr = load->Load(Wide(m_currentUrl).c_str(), nullptr);
    SafeRelease(load);
    if (SUCCEEDED(hr))
        return S_OK;
    // The reader's open was given the rest of the building's time: with none
    // left, it did not come back in time (the filter answers only that it
    // failed), which is told apart from a file it cannot read, so that no
    // other way of opening is tried.
    const bool late = !system && !BuildTimeLeft();
    if (!system && m_asfReader) {
        m_asfReader->SetCredentialCallback(nullptr);
        m_asfReader->SetStatusCallback(nullptr);
        SafeRelease(m_asfReader);
    }
    RemoveFilterFromGraph(graph, *filter);
    SafeRelease(*filter);
    return late ? jov::kNoAnswerInTime : E_FAIL;
}

HRESULT CJovMediaPlayerXCtrl::AddSkypeSource(IGraphBuilder *graph, IBaseFilter **filter,
                                             IOrvSkypeSource **source, long key)
{
    if (!filter || !graph || key < 0)
        return E_FAIL;
    HRESULT hr = S_OK;
    COrvSkypeSource *object = new (std::nothrow) COrvSkypeSource(nullptr, &hr);
    if (!object)
        return E_OUTOFMEMORY;
    object->AddRef();
    IOrvSkypeSource *skype = nullptr;
    if (SUCCEEDED(hr))
        hr = object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter));
    if (SUCCEEDED(hr))
        hr = object->QueryInterface(IID_IOrvSkypeSource, reinterpret_cast<void **>(&skype));
    object->Release();
    HRESULT keyed = E_FAIL;
    if (SUCCEEDED(hr))
        hr = keyed = skype->SetKey(static_cast<ULONG>(key));
    if (SUCCEEDED(hr))
        hr = AddNamed(graph, *filter, kSkypeSourceName);
    if (FAILED(hr)) {
        SafeRelease(skype);
        SafeRelease(*filter);
        return hr;
    }
    if (source)
        *source = skype;
    else
        skype->Release();
    return keyed;
}

HRESULT CJovMediaPlayerXCtrl::AddFilterByClsid(REFCLSID clsid, IGraphBuilder *graph, IBaseFilter **filter,
                                               const char *name)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    if (IsEqualCLSID(clsid, GUID_NULL))
        return S_OK;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void **>(filter));
    if (SUCCEEDED(hr))
        hr = AddNamed(graph, *filter, name);
    if (FAILED(hr))
        SafeRelease(*filter);
    return hr;
}

HRESULT CJovMediaPlayerXCtrl::AddDmoFilter(REFCLSID dmo, IGraphBuilder *graph, IBaseFilter **filter,
                                           const char *name)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    if (IsEqualCLSID(dmo, GUID_NULL))
        return S_OK;
    HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void **>(filter));
    IDMOWrapperFilter *wrapper = nullptr;
    if (SUCCEEDED(hr))
        hr = (*filter)->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void **>(&wrapper));
    if (SUCCEEDED(hr))
        hr = wrapper->Init(dmo, DMOCATEGORY_VIDEO_EFFECT);
    SafeRelease(wrapper);
    if (SUCCEEDED(hr))
        hr = AddNamed(graph, *filter, name);
    if (FAILED(hr))
        SafeRelease(*filter);
    return hr;
}

HRESULT CJovMediaPlayerXCtrl::AddFilterByMonikerName(const char *displayName, IGraphBuilder *graph,
                                                     IBaseFilter **filter, const char *name)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    if (!displayName || !*displayName)
        return S_OK;
    const std::string text(displayName);
    if (text.size() > kMaxMonikerName || _strnicmp(text.c_str(), kDevicePrefix, strlen(kDevicePrefix)) != 0)
        return E_INVALIDARG;
    IBindCtx *bind = nullptr;
    IMoniker *moniker = nullptr;
    HRESULT hr = CreateBindCtx(0, &bind);
    ULONG eaten = 0;
    const std::wstring wide = Wide(text, kMaxMonikerName);
    if (SUCCEEDED(hr))
        hr = MkParseDisplayName(bind, wide.c_str(), &eaten, &moniker);
    // The whole name must have been one device moniker.
    if (SUCCEEDED(hr) && eaten != wide.size())
        hr = E_INVALIDARG;
    if (SUCCEEDED(hr))
        hr = moniker->BindToObject(bind, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(filter));
    SafeRelease(moniker);
    SafeRelease(bind);
    if (SUCCEEDED(hr))
        hr = AddNamed(graph, *filter, name);
    if (FAILED(hr))
        SafeRelease(*filter);
    return hr;
}

HRESULT CJovMediaPlayerXCtrl::AttachGraphInterfaces()
{
    m_startTick = 0;
    // Called again for the same graph (a paint during its building attaches
    // first), it takes each interface afresh rather than dropping the one it
    // holds, which would keep the graph, and the file it reads, for good.
    SafeRelease(m_mediaControl);
    SafeRelease(m_mediaEvent);
    SafeRelease(m_mediaSeeking);
    SafeRelease(m_mediaPosition);
    SafeRelease(m_basicVideo);
    SafeRelease(m_basicAudio);
    if (m_graph) {
        m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&m_mediaControl));
        m_graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&m_mediaEvent));
        m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&m_mediaSeeking));
        m_graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&m_mediaPosition));
        m_graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&m_basicVideo));
        m_graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&m_basicAudio));
        if (!m_mediaSeeking && m_asfReader)
            m_asfReader->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&m_mediaSeeking));
        if (!m_mediaPosition && m_asfReader)
            m_asfReader->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&m_mediaPosition));
    }
    if (!m_videoWindow && m_jov &&
        SUCCEEDED(m_jov->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&m_videoWindow))))
        m_videoWindow->put_Owner(reinterpret_cast<OAHWND>(GetHwnd()));
    if (m_mediaEvent)
        m_mediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(GetHwnd()), WM_JOV_GRAPHNOTIFY, 0);
    DetectFrameStep();
    const short fullscreen = m_fullscreen;
    ApplyRendererSettings();
    ApplyVideoWindow();
    if (m_fullscreen != fullscreen)
        SetFullscreen(fullscreen);
    return S_OK;
}

int CJovMediaPlayerXCtrl::DetectFrameStep()
{
    SafeRelease(m_frameStep);
    if (!m_graph ||
        FAILED(m_graph->QueryInterface(IID_IVideoFrameStep, reinterpret_cast<void **>(&m_frameStep))))
        return 0;
    if (m_frameStep->CanStep(0, nullptr) == S_OK)
        return 1;
    SafeRelease(m_frameStep);
    return 0;
}

// ---- stereo metadata

HRESULT CJovMediaPlayerXCtrl::ApplyHeaderAttributes(IWMHeaderInfo *header)
{
    if (!header)
        return E_POINTER;
    return ApplyAttributes(LookupHeaderInfo, header);
}

HRESULT CJovMediaPlayerXCtrl::ApplyAttributes(AttributeLookupFn lookup, void *context)
{
    bool found = false;
    const AttributeValue splitter = ReadAttribute(lookup, context, L"splitter", true);
    if (splitter.present && splitter.number >= 0 && splitter.number <= 12) {
        m_splitter = static_cast<long>(splitter.number);
        found = true;
    } else {
        m_splitter = 2;
    }
    ApplySplitter();
    struct Correction {
        const wchar_t *name;
        double *field;
        double limit;
    };
    const Correction corrections[] = {
        {L"hcorr", &m_crossCorrection, 10000.0},
        {L"vcorr", &m_verticalCorrection, 10000.0},
        {L"tcorr", &m_thetaCorrection, 360.0},
        {L"bcorr", &m_barrelCorrection, 100.0},
    };
    for (const Correction &c : corrections) {
        const AttributeValue v = ReadAttribute(lookup, context, c.name, false);
        if (v.present && std::fabs(v.number) <= c.limit) {
            *c.field = v.number;
            if (c.field == &m_thetaCorrection)
                m_appliedRotation = v.number;
        }
    }
    ApplyCorrections();
    return found ? S_OK : S_FALSE;
}

HRESULT CJovMediaPlayerXCtrl::ApplyStereoMetadata(IBaseFilter *source)
{
    bool found = false;
    const bool local = IsLocalPath(m_currentUrl);
    const std::wstring path = Wide(m_currentUrl);
    if (source) {
        // The run time's reader may not answer header attributes by name: a
        // local file's header is read here, the reader's answer serves the
        // rest (also a header cut or malformed: its movie plays as one
        // without metadata).
        CAsfHeaderReader asf;
        if (local && asf.ReadFile(path.c_str()) == S_OK) {
            found = ApplyAttributes(LookupAsfReader, &asf) == S_OK;
        } else {
            IWMHeaderInfo *header = nullptr;
            if (FAILED(source->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void **>(&header)))) {
                IServiceProvider *provider = nullptr;
                IWMReaderAdvanced2 *advanced = nullptr;
                if (SUCCEEDED(
                        source->QueryInterface(IID_IServiceProvider, reinterpret_cast<void **>(&provider))) &&
                    SUCCEEDED(provider->QueryService(IID_IWMReaderAdvanced2, IID_IWMReaderAdvanced2,
                                                     reinterpret_cast<void **>(&advanced)))) {
                    advanced->SetManualStreamSelection(TRUE);
                    advanced->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void **>(&header));
                }
                SafeRelease(advanced);
                SafeRelease(provider);
            }
            if (header)
                found = ApplyHeaderAttributes(header) == S_OK;
            SafeRelease(header);
        }
    }
    if (!found)
        found = ApplyFileMetadata() == S_OK;
    if (!found) {
        m_splitter = 2;
        ApplySplitter();
    }
    return S_OK;
}

HRESULT CJovMediaPlayerXCtrl::ApplyFileMetadata()
{
    std::string layout;
    // Filters that keep their file's INFO list in a media property bag.
    IMediaPropertyBag *bag = nullptr;
    IEnumFilters *filters = nullptr;
    if (m_graph &&
        SUCCEEDED(CoCreateInstance(CLSID_MediaPropertyBag, nullptr,
                                   CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IMediaPropertyBag,
                                   reinterpret_cast<void **>(&bag))) &&
        SUCCEEDED(m_graph->EnumFilters(&filters))) {
        IBaseFilter *f = nullptr;
        while (layout.empty() && filters->Next(1, &f, nullptr) == S_OK) {
            IPersistMediaPropertyBag *persist = nullptr;
            if (SUCCEEDED(
                    f->QueryInterface(IID_IPersistMediaPropertyBag, reinterpret_cast<void **>(&persist))) &&
                SUCCEEDED(persist->Save(bag, TRUE, TRUE))) {
                VARIANT v;
                VariantInit(&v);
                v.vt = VT_BSTR;
                if (SUCCEEDED(bag->Read(L"INFO/SPLT", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
                    layout = AxBstrToString(v.bstrVal);
                VariantClear(&v);
            }
            SafeRelease(persist);
            SafeRelease(f);
        }
    }
    SafeRelease(filters);
    SafeRelease(bag);
    // No filter here keeps the list: a local AVI file's list is read directly.
    // A list that is cut or malformed counts as missing.
    if (layout.empty() && IsLocalPath(m_currentUrl) &&
        FAILED(CAviInfoReader::ReadValue(Wide(m_currentUrl).c_str(), "SPLT", &layout)))
        layout.clear();
    if (layout.empty() || layout.size() > 64)
        return S_FALSE;
    GUID guid;
    if (FAILED(CLSIDFromString(Wide(layout).c_str(), &guid)))
        return S_FALSE;
    m_splitter = StereoLayoutGuidToIndex(guid);
    ApplySplitter();
    return S_OK;
}

// ---- window lifetime

void CJovMediaPlayerXCtrl::OnCreateWindow()
{
    ProbeStereoOpenGL();
    LoadViewingPreferences();
    AddStereoRenderer(nullptr, &m_rendererFilter, &m_jov);
    CreateToolbar();
    // That vendor's MPEG-2 decoder would deinterlace the stereo rows away.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Elecard\\MPEG2 Video Decoder", 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
        const DWORD off = 0;
        RegSetValueExA(key, "SoftwareDeinterlace", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&off),
                       sizeof off);
        RegCloseKey(key);
    }
    LoadViewingPreferences();
    UpdateControls();
    CreateReceiver();
}

void CJovMediaPlayerXCtrl::OnDraw(HDC dc, const RECT &bounds)
{
    // A graph being built is attached once its building is over.
    if (!m_videoWindow && GetHwnd() && !m_building)
        AttachGraphInterfaces();
    if (!m_firstDraw && GetHwnd()) {
        m_firstDraw = true;
        if (!m_src.empty()) {
            m_appliedRotation = m_thetaCorrection;
            ApplyCorrections();
            const std::string src = m_src;
            OpenSrcValue(src);
        }
    }
    CAxControl::OnDraw(dc, bounds);
}

void CJovMediaPlayerXCtrl::OnDestroyWindow()
{
    SaveViewingPreferences();
    DestroyWindowParts();
    Close();
    CloseGraph();
    if (m_jov && ExternalStereoState())
        m_external->put_StereoState(VARIANT_FALSE);
    if (m_videoWindow) {
        // The video window lives on with the renderer object: out of this window first.
        m_videoWindow->put_Visible(OAFALSE);
        m_videoWindow->put_MessageDrain(0);
        m_videoWindow->put_Owner(0);
    }
    SafeRelease(m_jov);
    SafeRelease(m_rendererFilter);
    SafeRelease(m_videoWindow);
}

HRESULT CJovMediaPlayerXCtrl::LayoutVideoWindow()
{
    RECT rc = {0, 0, 0, 0};
    if (GetHwnd())
        GetClientRect(GetHwnd(), &rc);
    if (m_toolbar)
        ShowWindow(m_toolbar, m_showToolbar ? SW_SHOW : SW_HIDE);
    if (!m_videoWindow)
        return E_FAIL;
    if (m_fullscreen)
        return S_OK;
    // The toolbar keeps its strip along the bottom edge; the video has the rest.
    if (m_toolbar && m_showToolbar) {
        RECT bar = {0, 0, 0, 0};
        GetWindowRect(m_toolbar, &bar);
        rc.bottom -= bar.bottom - bar.top;
        if (rc.bottom < rc.top)
            rc.bottom = rc.top;
        SetWindowPos(m_toolbar, nullptr, rc.left, rc.bottom, rc.right - rc.left, bar.bottom - bar.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return m_videoWindow->SetWindowPosition(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}
