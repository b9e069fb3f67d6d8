// A playback graph that ends in the stereo renderer filter: the renderer goes
// in first with a Color Converter DMO beside it, so DirectShow's connection
// logic ends every video path in the renderer. Used by jovplay and its tests.
#pragma once
#include "common/DeadlineCall.h"
#include "common/IdleClock.h"
#include "filters/stereorenderer/JovStereoRenderer.h"
#include "platform/com/ComPtr.h"
#include "filters/stereorenderer/JovStereoVideo.h"
#include "platform/dshowbase/streams.h"
#include "tools/ScreenPixels.h"

#include <dmodshow.h>
#include <dmoreg.h>
#include <new>
#include <string>
#include <vector>

namespace jovplay {

// {98230571-0087-4204-B020-3282538E57D3}
static const CLSID kColorConverterDmo = {
    0x98230571, 0x0087, 0x4204, {0xb0, 0x20, 0x32, 0x82, 0x53, 0x8e, 0x57, 0xd3}};

// Runs the window messages of this thread until the handle is signalled or
// the time runs out; true when it was signalled.
inline bool PumpUntil(HANDLE h, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        const DWORD n = h ? 1 : 0;
        DWORD w = MsgWaitForMultipleObjects(n, h ? &h : nullptr, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
        if (h && w == WAIT_OBJECT_0)
            return true;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

inline void Pump(DWORD ms) { PumpUntil(nullptr, ms); }

// Runs the window messages already waiting, without waiting for more. Under
// Wine a message wait also hands what GDI drew into windows to the screen.
inline void PumpPending()
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// A window's client area as the screen shows it, as 0x00RRGGBB pixels (row 0
// at the top). Read from the screen: a window DC reads black after a
// Direct3D present.
inline bool CaptureClient(HWND hwnd, std::vector<DWORD> *pixels, int *width, int *height)
{
    return jovtools::ReadClient(hwnd, pixels, width, height);
}

class PlaybackGraph {
public:
    ~PlaybackGraph() { Close(); }

    // Makes the graph with the renderer and the colour converter in it.
    HRESULT Create()
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void **>(&graph));
        if (FAILED(hr))
            return hr;
        renderer = new (std::nothrow) CJovStereoRenderer(nullptr, &hr);
        if (!renderer)
            return E_OUTOFMEMORY;
        renderer->AddRef();
        if (FAILED(hr))
            return hr;
        renderer->QueryInterface(IID_IJovStereoRenderer, reinterpret_cast<void **>(&jov));
        hr = graph->AddFilter(renderer, CJovStereoRenderer::kFilterName);
        if (FAILED(hr))
            return hr;
        IBaseFilter *dmo = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       reinterpret_cast<void **>(&dmo)))) {
            IDMOWrapperFilter *wrapper = nullptr;
            if (SUCCEEDED(dmo->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void **>(&wrapper)))) {
                if (SUCCEEDED(wrapper->Init(kColorConverterDmo, DMOCATEGORY_VIDEO_EFFECT)))
                    graph->AddFilter(dmo, L"Color Converter DMO");
                wrapper->Release();
            }
            dmo->Release();
        }
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&events));
        graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&window));
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking));
        return control && events ? S_OK : E_NOINTERFACE;
    }

    // RenderFile, then checks that the video ended in the stereo renderer.
    // The platform's parser may never answer on a damaged file: RenderFile
    // runs on a worker and is given up after timeoutMs (jov::kNoAnswerInTime).
    // The worker then still holds the graph, possibly inside the graph's lock,
    // so this object lets go of its references without another call into it.
    HRESULT Render(const wchar_t *path, DWORD timeoutMs = jov::kDecoderAnswerMs)
    {
        ComPtr<IGraphBuilder> held(graph);
        const std::wstring file(path);
        HRESULT hr = jov::CallWithDeadline([held, file] { return held->RenderFile(file.c_str(), nullptr); },
                                           timeoutMs);
        if (hr == jov::kNoAnswerInTime)
            abandoned = true;
        if (FAILED(hr))
            return hr;
        IPin *pin = renderer->GetPin(0);
        IPin *peer = nullptr;
        if (!pin || FAILED(pin->ConnectedTo(&peer)))
            return VFW_E_NOT_CONNECTED;
        peer->Release();
        return S_OK;
    }

    // How a run of the graph ended.
    enum class RunEnd {
        Complete,   // EC_COMPLETE: the movie played to its end
        Failed,     // another ending event; its code in hr
        TimeLimit,  // playMs passed with the movie still playing
        Stalled,    // stallMs passed with no sign of progress
    };

    // What the graph has done so far: frames the renderer drew or dropped,
    // its window's draws and the stream's position. Any change is progress.
    struct Progress {
        int drawn = 0, dropped = 0;
        LONG draws = 0;
        LONGLONG position = 0;
        bool operator!=(const Progress &o) const
        {
            return drawn != o.drawn || dropped != o.dropped || draws != o.draws || position != o.position;
        }
    };

    Progress Now() const
    {
        Progress p;
        IQualProp *q = nullptr;
        if (renderer && SUCCEEDED(renderer->QueryInterface(IID_IQualProp, reinterpret_cast<void **>(&q)))) {
            q->get_FramesDrawn(&p.drawn);
            q->get_FramesDroppedInRenderer(&p.dropped);
            q->Release();
        }
        p.draws = renderer ? renderer->DrawCount() : 0;
        if (seeking)
            seeking->GetCurrentPosition(&p.position);
        return p;
    }

    // The stream's position and length in seconds (a negative length when
    // the graph does not know it).
    double PositionSeconds() const
    {
        LONGLONG at = 0;
        return seeking && SUCCEEDED(seeking->GetCurrentPosition(&at)) ? at / 1e7 : 0.0;
    }
    double DurationSeconds() const
    {
        LONGLONG length = 0;
        return seeking && SUCCEEDED(seeking->GetDuration(&length)) ? length / 1e7 : -1.0;
    }

    // Runs the graph until it ends, playMs pass, or stallMs pass in which
    // it shows no progress (INFINITE: no limit), running window messages
    // meanwhile. The wait ends on the graph's events; the progress is looked
    // at whenever stallMs have passed since it last changed, so a slow but
    // working machine keeps playing however long each frame takes.
    RunEnd RunToCompletion(DWORD playMs, DWORD stallMs, HRESULT *hr)
    {
        *hr = control->Run();
        if (FAILED(*hr))
            return RunEnd::Failed;
        HANDLE h = nullptr;
        events->GetEventHandle(reinterpret_cast<OAEVENT *>(&h));
        const DWORD start = GetTickCount();
        DWORD progressAt = start;
        Progress last = Now();
        for (;;) {
            const DWORD now = GetTickCount();
            if (now - start >= playMs)
                return RunEnd::TimeLimit;
            if (now - progressAt >= stallMs) {
                const Progress p = Now();
                if (!(p != last))
                    return RunEnd::Stalled;
                last = p;
                progressAt = now;
            }
            const DWORD playLeft = playMs == INFINITE ? INFINITE : playMs - (now - start);
            const DWORD stallLeft = stallMs == INFINITE ? INFINITE : stallMs - (now - progressAt);
            PumpUntil(h, playLeft < stallLeft ? playLeft : stallLeft);
            long code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                events->FreeEventParams(code, p1, p2);
                if (code == EC_COMPLETE)
                    return RunEnd::Complete;
                if (code == EC_ERRORABORT || code == EC_USERABORT) {
                    *hr = FAILED(static_cast<HRESULT>(p1)) ? static_cast<HRESULT>(p1) : E_FAIL;
                    return RunEnd::Failed;
                }
            }
        }
    }

    // Runs the graph until it ends or timeoutMs pass: S_OK at its end,
    // S_FALSE when the time ran out, the graph's error when it failed.
    HRESULT RunToCompletion(DWORD timeoutMs)
    {
        HRESULT hr = S_OK;
        switch (RunToCompletion(timeoutMs, INFINITE, &hr)) {
        case RunEnd::Complete: return S_OK;
        case RunEnd::Failed: return hr;
        default: return S_FALSE;
        }
    }

    HWND VideoWindow() const { return renderer ? renderer->GetVideo()->GetWindowHWND() : nullptr; }

    // The window's client area as the screen shows it.
    bool Capture(std::vector<DWORD> *pixels, int *width, int *height)
    {
        return CaptureClient(VideoWindow(), pixels, width, height);
    }

    void Close()
    {
        if (control && !abandoned)
            control->Stop();
        // A graph abandoned to a stuck call is not asked for anything again.
        IReferenceClock *clock = abandoned ? nullptr : jov::TakeGraphClock(graph);
        SafeRelease(seeking);
        SafeRelease(window);
        SafeRelease(events);
        SafeRelease(control);
        SafeRelease(jov);
        if (graph && renderer && !abandoned)
            graph->RemoveFilter(renderer);
        SafeRelease(graph);
        SafeRelease(renderer);
        jov::ReleaseIdleClock(clock);
    }

    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;
    IMediaEventEx *events = nullptr;
    IVideoWindow *window = nullptr;
    IMediaSeeking *seeking = nullptr;
    CJovStereoRenderer *renderer = nullptr;
    IJovStereoRenderer *jov = nullptr;
    // A worker still holds the graph: Close only lets go of the references.
    bool abandoned = false;
};

}  // namespace jovplay
