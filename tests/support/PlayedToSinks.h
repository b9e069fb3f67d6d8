// A movie file played to its end through the filters a player gets for it,
// into a video and a sound sink that stand in for the renderers and keep
// what each sample carried. The graph runs without a clock, as fast as the
// source delivers: a file of minutes plays in the time it takes to read.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "../filters/asfsource/TestSink.h"
#include "platform/com/ComPtr.h"

struct PlayedFile {
    HRESULT hr = E_FAIL;  // of opening the file and connecting its streams
    bool ended = false;   // both sinks had their end of stream in time
    HRESULT aborted = S_OK;  // the graph's error, when it stopped with one
    std::vector<SinkSample> video, sound;
    LONGLONG videoDuration = -1;  // the source's length of the video, in 100 ns units
    std::vector<std::wstring> filters;  // names of the filters the graph ended up with

    ULONGLONG SoundBytes() const
    {
        ULONGLONG n = 0;
        for (const SinkSample &s : sound)
            n += static_cast<ULONGLONG>(s.length);
        return n;
    }
    // The filters' names for a message.
    std::string FilterList() const
    {
        std::string list;
        for (const std::wstring &f : filters) {
            list += list.empty() ? "" : ", ";
            for (wchar_t c : f)
                list += c < 128 ? static_cast<char>(c) : '?';
        }
        return list;
    }
};

// Opens the file in `graph`, into whose sinks ("Video Sink", "Sound Sink",
// already in it) the file's streams must end: RenderFile for a player's
// own choice of source and splitter, or a given source's pins rendered.
using OpenInGraph = std::function<HRESULT(IGraphBuilder *graph)>;

// Waits up to the time given for the end of the file by the source's own
// sign, and until every sample before it reached the sinks; true at the end.
using WaitForEnd = std::function<bool(DWORD timeoutMs)>;

// Plays to the end (both sinks' end of stream, or waitForEnd for a source
// that tells its end otherwise) or until timeoutMs pass; the sinks' samples
// are kept either way.
inline PlayedFile PlayToSinks(const OpenInGraph &open, DWORD timeoutMs, const WaitForEnd &waitForEnd = nullptr)
{
    PlayedFile out;
    ComPtr<IGraphBuilder> graph;
    out.hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void **>(graph.GetAddressOf()));
    if (FAILED(out.hr))
        return out;
    ComPtr<CTestSink> video, sound;
    video.Attach(new CTestSink(MEDIATYPE_Video));
    video->AddRef();
    sound.Attach(new CTestSink(MEDIATYPE_Audio));
    sound->AddRef();
    graph->AddFilter(video.Get(), L"Video Sink");
    graph->AddFilter(sound.Get(), L"Sound Sink");
    out.hr = open(graph.Get());
    ComPtr<IEnumFilters> filters;
    if (SUCCEEDED(graph->EnumFilters(&filters))) {
        IBaseFilter *f = nullptr;
        while (filters->Next(1, &f, nullptr) == S_OK) {
            FILTER_INFO info{};
            if (SUCCEEDED(f->QueryFilterInfo(&info))) {
                out.filters.emplace_back(info.achName);
                if (info.pGraph)
                    info.pGraph->Release();
            }
            f->Release();
        }
    }
    if (SUCCEEDED(out.hr) && (!video->GetPin(0)->IsConnected() || !sound->GetPin(0)->IsConnected()))
        out.hr = VFW_E_NOT_CONNECTED;
    if (SUCCEEDED(out.hr)) {
        IPin *peer = video->ConnectedPeer();
        ComPtr<IMediaSeeking> seeking;
        if (peer && SUCCEEDED(peer->QueryInterface(IID_IMediaSeeking,
                                                   reinterpret_cast<void **>(seeking.GetAddressOf()))))
            seeking->GetDuration(&out.videoDuration);
        ComPtr<IMediaFilter> timing;
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(timing.GetAddressOf()));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(control.GetAddressOf()));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(events.GetAddressOf()));
        timing->SetSyncSource(nullptr);
        out.hr = control->Run();
        if (SUCCEEDED(out.hr)) {
            HANDLE ends[2] = {video->EndedEvent(), sound->EndedEvent()};
            out.ended = waitForEnd ? waitForEnd(timeoutMs)
                                   : WaitForMultipleObjects(2, ends, TRUE, timeoutMs) == WAIT_OBJECT_0;
            long code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                if (code == EC_ERRORABORT)
                    out.aborted = static_cast<HRESULT>(p1);
                events->FreeEventParams(code, p1, p2);
            }
        }
        control->Stop();
    }
    out.video = video->Samples();
    out.sound = sound->Samples();
    // A splitter drops its output pins when its input goes: the sinks go
    // first, then the rest with the graph.
    graph->RemoveFilter(video.Get());
    graph->RemoveFilter(sound.Get());
    return out;
}

// The player's way in: the graph picks the source and the splitter.
inline OpenInGraph RenderedFile(const std::wstring &path)
{
    return [path](IGraphBuilder *graph) { return graph->RenderFile(path.c_str(), nullptr); };
}
