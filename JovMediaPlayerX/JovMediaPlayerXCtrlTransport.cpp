// The control's transport: its own play state (it never asks the graph), the
// members that move it, the enable queries hosts use for their buttons,
// seeking by frame and by time, and the graph events the window receives:
// the end of the stream moves on in the playlist or loops, and every event
// goes on to the host as OnGraphEvent.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include <dshow.h>
#include <commctrl.h>

#include <cmath>

namespace {

// Stop position that lets a graph run on to its end.
constexpr LONGLONG kRunOn = 0x7FFFFFFFFFFFFFFFLL;
// FastForward's jump: just short of the end of any stream.
constexpr LONGLONG kFastForwardPosition = 0x7FFFFFFFFFFFFFFELL;
constexpr double kFastForwardSeconds = 9223372036854775808.0;
// A graph asked to run answers S_FALSE while it is still changing state.
constexpr DWORD kRunStateWaitMs = 100;

CJovMediaPlayerXCtrl::GraphFactory g_graphFactory = nullptr;

// Whole seconds of a graph's time, 0 for a value no 64-bit number holds.
LONGLONG WholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.0e18)
        return 0;
    return static_cast<LONGLONG>(seconds);
}

bool EndsWithAsf(const std::string &url)
{
    if (url.size() < 4)
        return false;
    return _stricmp(url.c_str() + url.size() - 4, ".asf") == 0;
}

}  // namespace

void CJovMediaPlayerXCtrl::SetGraphFactory(GraphFactory factory) { g_graphFactory = factory; }

HRESULT CJovMediaPlayerXCtrl::CreateFilterGraph(IGraphBuilder **graph)
{
    if (!graph)
        return E_POINTER;
    *graph = nullptr;
    if (g_graphFactory)
        return g_graphFactory(graph);
    return CreateSystemFilterGraph(graph);
}

HRESULT CJovMediaPlayerXCtrl::CreateSystemFilterGraph(IGraphBuilder **graph)
{
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void **>(graph));
}

HRESULT CJovMediaPlayerXCtrl::CreateGraphWithCaptureBuilder(GraphFactory makeGraph)
{
    HRESULT hr = makeGraph(&m_graph);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICaptureGraphBuilder2, reinterpret_cast<void **>(&m_captureBuilder));
    if (SUCCEEDED(hr))
        hr = m_captureBuilder->SetFiltergraph(m_graph);
    return hr;
}

// ---- state and queries

long CJovMediaPlayerXCtrl::GetState()
{
    if (!m_graph)
        m_playState = kJovStateClosed;
    return m_playState;
}

short CJovMediaPlayerXCtrl::IsOpen()
{
    // A camera graph is a preview, not open media.
    if (MultiplexerHeld())
        return 0;
    return m_mediaControl || !m_src.empty() ? 1 : 0;
}

short CJovMediaPlayerXCtrl::IsPreview() { return MultiplexerHeld() || OleSourceHeld() ? 1 : 0; }

bool CJovMediaPlayerXCtrl::TransportEnabled(JovTransportQuery query)
{
    const long state = GetState();
    return JovTransportEnabled(query, state, m_liveSource != 0, m_frameStep || !m_mediaTime);
}

short CJovMediaPlayerXCtrl::IsRewindEnabled() { return TransportEnabled(JovTransportQuery::Rewind) ? 1 : 0; }
short CJovMediaPlayerXCtrl::IsStepBackEnabled()
{
    return TransportEnabled(JovTransportQuery::StepBack) ? 1 : 0;
}
short CJovMediaPlayerXCtrl::IsPlayEnabled() { return TransportEnabled(JovTransportQuery::Play) ? 1 : 0; }
short CJovMediaPlayerXCtrl::IsStopEnabled() { return TransportEnabled(JovTransportQuery::Stop) ? 1 : 0; }
short CJovMediaPlayerXCtrl::IsPauseEnabled() { return TransportEnabled(JovTransportQuery::Pause) ? 1 : 0; }
short CJovMediaPlayerXCtrl::IsStepForwardEnabled()
{
    return TransportEnabled(JovTransportQuery::StepForward) ? 1 : 0;
}
short CJovMediaPlayerXCtrl::IsFastForwardEnabled()
{
    return TransportEnabled(JovTransportQuery::FastForward) ? 1 : 0;
}

// ---- frames and time

LONGLONG CJovMediaPlayerXCtrl::GetFrame()
{
    LONGLONG frame = 0;
    if (m_mediaSeeking && !m_mediaTime && SUCCEEDED(m_mediaSeeking->GetCurrentPosition(&frame)))
        return frame;
    return 0;
}

long CJovMediaPlayerXCtrl::SeekFrame(LONGLONG frame)
{
    if (!m_mediaSeeking || m_mediaTime)
        return S_OK;
    LONGLONG current = frame;
    // Running goes on from the frame; any other state halts there.
    LONGLONG stop = GetState() == kJovStateRunning ? kRunOn : frame;
    return m_mediaSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                        AM_SEEKING_AbsolutePositioning);
}

long CJovMediaPlayerXCtrl::SetFrame(LONGLONG frame) { return m_mediaSeeking ? SeekFrame(frame) : S_OK; }

LONGLONG CJovMediaPlayerXCtrl::GetDurationFrame()
{
    LONGLONG frames = 0;
    if (m_mediaSeeking && !m_mediaTime && SUCCEEDED(m_mediaSeeking->GetDuration(&frames)))
        return frames;
    return 0;
}

LONGLONG CJovMediaPlayerXCtrl::GetDurationTime()
{
    if (!m_mediaPosition)
        return 0;
    // A camera graph has no end: its duration is the time it has run.
    if (MultiplexerHeld() && m_startTick)
        return static_cast<LONGLONG>((GetTickCount() - m_startTick) / 1000);
    REFTIME duration = 0.0;
    if (SUCCEEDED(m_mediaPosition->get_Duration(&duration)))
        return WholeSeconds(duration);
    LONGLONG units = 0;
    if (m_mediaSeeking && SUCCEEDED(m_mediaSeeking->GetDuration(&units)))
        return units;
    return 0;
}

LONGLONG CJovMediaPlayerXCtrl::GetPosition()
{
    REFTIME position = 0.0;
    if (m_mediaPosition && SUCCEEDED(m_mediaPosition->get_CurrentPosition(&position)))
        return WholeSeconds(position);
    return 0;
}

long CJovMediaPlayerXCtrl::SeekPosition(LONGLONG seconds)
{
    const LONGLONG frames = GetDurationFrame(), time = GetDurationTime();
    // A script may pass any 64-bit number: seconds beyond the ends mean the ends.
    if (seconds < 0)
        seconds = 0;
    if (time > 0 && seconds > time)
        seconds = time;
    if (frames > 0 && time > 0) {
        const __int128 frame = static_cast<__int128>(seconds) * frames / time;
        return SeekFrame(static_cast<LONGLONG>(frame));
    }
    if (m_mediaPosition && m_mediaTime)
        return m_mediaPosition->put_CurrentPosition(static_cast<REFTIME>(seconds));
    return E_FAIL;
}

// ---- transport

long CJovMediaPlayerXCtrl::Play()
{
    HRESULT hr = E_FAIL;
    const long state = GetState();
    if (state == kJovStateBuilt) {
        if (m_mediaPosition)
            m_mediaPosition->put_Rate(m_rate);
        hr = m_mediaControl ? m_mediaControl->Run() : E_FAIL;
        if (hr == S_FALSE) {
            OAFilterState fs = State_Stopped;
            m_mediaControl->GetState(kRunStateWaitMs, &fs);
            hr = fs == State_Running ? S_OK : E_FAIL;
        }
        if (SUCCEEDED(hr))
            m_playState = kJovStateRunning;
    } else if (state == kJovStatePaused) {
        if (m_mediaTime || m_frameStep) {
            if (m_mediaControl && SUCCEEDED(m_mediaControl->Run()))
                m_playState = kJovStateRunning;
        } else {
            // Paused by a stop position: move the stop to the end again.
            SetFrame(GetFrame());
            LONGLONG current = GetFrame(), stop = kRunOn;
            if (SUCCEEDED(m_mediaSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                                       AM_SEEKING_AbsolutePositioning)))
                m_playState = kJovStateRunning;
        }
        hr = S_OK;
    }
    UpdateControls();
    return hr;
}

long CJovMediaPlayerXCtrl::Pause()
{
    HRESULT hr = E_FAIL;
    switch (GetState()) {
    case kJovStateBuilt:
        // The graph runs and halts at the first frame.
        if (FAILED(Play()))
            return E_FAIL;
        m_playState = kJovStatePaused;
        SetFrame(0);
        hr = S_OK;
        break;
    case kJovStateRunning:
        if (m_mediaTime || m_frameStep) {
            hr = m_mediaControl ? m_mediaControl->Pause() : E_FAIL;
            if (SUCCEEDED(hr))
                m_playState = kJovStatePaused;
        } else {
            // A graph that cannot step frames keeps running and halts at its
            // stop position, so stepping can move that position later.
            LONGLONG stop = GetFrame();
            m_mediaSeeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop,
                                         AM_SEEKING_AbsolutePositioning);
            m_playState = kJovStatePaused;
            hr = S_OK;
        }
        break;
    case kJovStatePaused:
        hr = S_OK;
        break;
    default:
        break;
    }
    UpdateControls();
    return hr;
}

long CJovMediaPlayerXCtrl::Stop()
{
    const long state = GetState();
    if ((m_liveSource || !m_frameStep) && (state == kJovStatePaused || state == kJovStateRunning)) {
        Close();
        return S_OK;
    }
    // The media stays open, paused at its start.
    if (FAILED(Pause()))
        return E_FAIL;
    return Restart();
}

long CJovMediaPlayerXCtrl::Restart()
{
    if (m_mediaSeeking && !m_mediaTime) {
        SetFrame(0);
    } else {
        bool rewound = false;
        if (m_mediaSeeking) {
            LONGLONG current = 0, stop = kRunOn;
            rewound = SUCCEEDED(m_mediaSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                                             AM_SEEKING_AbsolutePositioning));
        }
        if (!rewound && m_mediaPosition)
            rewound = SUCCEEDED(m_mediaPosition->put_CurrentPosition(0.0));
        // A graph that cannot be rewound is opened again. Not through Stop:
        // Stop restarts a graph with a stepper, which would come back here.
        if (!rewound)
            ReopenCurrentMedia();
    }
    UpdateControls();
    return E_FAIL;
}

long CJovMediaPlayerXCtrl::FastForward()
{
    bool moved = false;
    if (m_mediaSeeking) {
        LONGLONG current = kFastForwardPosition, stop = kRunOn;
        moved = SUCCEEDED(m_mediaSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                                       AM_SEEKING_AbsolutePositioning));
    }
    if (!moved && m_mediaPosition)
        m_mediaPosition->put_CurrentPosition(kFastForwardSeconds);
    UpdateControls();
    return E_FAIL;
}

long CJovMediaPlayerXCtrl::Step(long steps)
{
    if (FAILED(Pause()))
        return E_FAIL;
    if (m_frameStep && m_frameStep->CanStep(steps, nullptr) == S_OK &&
        SUCCEEDED(m_frameStep->Step(static_cast<DWORD>(steps), nullptr)))
        return S_OK;
    SeekFrame(GetFrame() + steps);
    return S_OK;
}

HRESULT CJovMediaPlayerXCtrl::ReopenCurrentMedia()
{
    std::string url;
    {
        CAutoLock lock(&m_csCredentials);
        url = m_currentUrl;
    }
    if (url.empty())
        return E_FAIL;
    // The playlist, its position and the credentials stay as they are; the
    // opening checks a network location against the allow list again.
    const std::string src = m_src;
    CloseGraph();
    SetCurrentUrl(url);
    const HRESULT hr = OpenCurrentMedia();
    if (SUCCEEDED(hr))
        m_src = src;
    return hr;
}

// ---- toolbar and host menu

void CJovMediaPlayerXCtrl::UpdateControls()
{
    // Nothing until the control's window has made its toolbar.
    if (!m_toolbar)
        return;
    RefreshToolbar();
    FireUpdateMenu();
}

// ---- graph events

void CJovMediaPlayerXCtrl::FireOnGraphEvent(long code, long param1, long param2)
{
    VARIANT args[3];
    for (VARIANT &v : args)
        VariantInit(&v);
    args[0].vt = args[1].vt = args[2].vt = VT_I4;
    args[0].lVal = code;
    args[1].lVal = param1;
    args[2].lVal = param2;
    FireEvent(1, args, 3);
}

LRESULT CJovMediaPlayerXCtrl::OnGraphNotify()
{
    if (!m_mediaEvent)
        return 0;
    // A handler may open or close media, or let the host release the control.
    // The control stays alive until the drain ends, and the drain ends as
    // soon as the graph it reads was closed. No reference to the old graph is
    // kept: released late, it would take the renderer, which by then serves
    // the next graph, out of that graph.
    const unsigned generation = m_graphGeneration;
    AddRef();
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    while (generation == m_graphGeneration && m_mediaEvent &&
           SUCCEEDED(m_mediaEvent->GetEvent(&code, &param1, &param2, 0))) {
        m_mediaEvent->FreeEventParams(code, param1, param2);
        if (EndsCameraSession(code, param2))
            EndCameraSession();
        else if (code == EC_COMPLETE && m_playState == kJovStateRunning)
            OnEndOfStream();
        FireOnGraphEvent(code, static_cast<long>(param1), static_cast<long>(param2));
    }
    Release();
    return 0;
}

bool CJovMediaPlayerXCtrl::EndsCameraSession(long code, LONG_PTR param2) const
{
    // A camera graph has no end of its own: its stream ends, fails or loses
    // its device only when a camera head went away or broke. Left running,
    // the graph would keep the file of a capture open and the session would
    // show a picture that never changes.
    if (!m_mux || m_playState == kJovStateClosed)
        return false;
    switch (code) {
    case EC_COMPLETE:
    case EC_ERRORABORT:
    case EC_STREAM_ERROR_STOPPED:
        return true;
    case EC_DEVICE_LOST:
        return param2 == 0;  // 1: a device came back
    default:
        return false;
    }
}

void CJovMediaPlayerXCtrl::EndCameraSession()
{
    // As Stop does for a live source: the graph is stopped and released, which
    // finishes a capture file, and the camera heads are free again.
    Close();
}

void CJovMediaPlayerXCtrl::OnEndOfStream()
{
    if (OpenNextPlaylistEntry() != S_FALSE || !m_loopPlay)
        return;
    std::string url;
    {
        CAutoLock lock(&m_csCredentials);
        url = m_currentUrl;
    }
    // One movie rewinds in place; a Windows Media file is opened again.
    if (m_playlist.GetCount() == 1 && url.size() > 4 && !EndsWithAsf(url)) {
        Restart();
        return;
    }
    CloseGraph();
    m_playlist.Reset();
    BSTR first = m_playlist.GetCurrentUrl();
    SetCurrentUrl(AxBstrToString(first));
    SysFreeString(first);
    OpenCurrentMedia();
}

void CJovMediaPlayerXCtrl::EndReaderStream()
{
    // The reader's pins send no end of stream, so the renderer never
    // completes: the graph is told of the end instead, as a renderer would.
    // (An end of stream handed to the renderer from here could overtake the
    // last sample still on its way and leave that sample waiting forever.)
    if (!m_asfReader || !m_graph)
        return;
    IMediaEventSink *sink = nullptr;
    if (SUCCEEDED(m_graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&sink)))) {
        sink->Notify(EC_COMPLETE, S_OK, 0);
        sink->Release();
    }
}
