/*
 * Holds DirectShow graph helpers: finding free pins, connecting two filters pin by pin,
 * disconnecting, rendering or removing a filter's outputs, and locating capture crossbars. Every
 * pin walk goes through pinwalk::ForEachPin, whose callback returns false to stop. Null arguments
 * give E_FAIL. A pin handed back carries an added reference that the caller releases.
 */
#include "pipeline/GraphHelpers.h"
#include "pipeline/PinWalk.h"
#include "platform/com/ComPtr.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using pinwalk::ForEachPin;
using pinwalk::HasPeer;

}  // namespace

// Graph building

HRESULT FindUnconnectedPin(IBaseFilter *filter, PIN_DIRECTION direction, int *startIndex, IPin **pin)
{
    if (!filter || !startIndex || !pin)
        return E_FAIL;
    *pin = nullptr;
    int index = 0;
    bool failed = false;
    HRESULT hr = ForEachPin(filter, [&](IPin *p, PIN_DIRECTION dir) {
        if (dir != direction)
            return true;
        // Only pins of the wanted direction are counted. With *startIndex 1 and free inputs at
        // counted positions 0 and 1, position 1 is returned and written back.
        const int current = index++;
        if (current < *startIndex)
            return true;
        HRESULT connected;
        // When no peer is found, connected holds the check's status, and only VFW_E_NOT_CONNECTED
        // or a success counts as free. Any other failure stops the walk with E_FAIL.
        if (HasPeer(p, &connected))
            return true;
        if (connected != VFW_E_NOT_CONNECTED && FAILED(connected)) {
            failed = true;
            return false;
        }
        p->AddRef();
        *pin = p;
        *startIndex = current;
        return false;
    });
    // Finding no free pin is not a failure: the result is S_OK with *pin null.
    return FAILED(hr) || failed ? E_FAIL : S_OK;
}

HRESULT ConnectFilters(IGraphBuilder *graph, IBaseFilter *upstream, IBaseFilter *downstream)
{
    if (!graph || !upstream || !downstream)
        return E_FAIL;
    // Each round pairs the next free input from inputIndex on with the first free output. If
    // inputs A and B both want output X and A refuses it, ++inputIndex moves on and B tries X.
    for (int inputIndex = 0;; ++inputIndex) {
        ComPtr<IPin> input;
        if (FAILED(FindUnconnectedPin(downstream, PINDIR_INPUT, &inputIndex, input.ReleaseAndGetAddressOf())))
            return E_FAIL;
        // Running out of free inputs or free outputs ends the loop with S_OK.
        if (!input.Get())
            return S_OK;
        int outputIndex = 0;
        ComPtr<IPin> output;
        if (FAILED(
                FindUnconnectedPin(upstream, PINDIR_OUTPUT, &outputIndex, output.ReleaseAndGetAddressOf())))
            return E_FAIL;
        if (!output.Get())
            return S_OK;
        // An input that refuses every free output is simply left unconnected.
        graph->Connect(output.Get(), input.Get());
    }
}

HRESULT DisconnectOutputPins(IFilterGraph *graph, IBaseFilter *filter)
{
    if (!graph || !filter)
        return E_FAIL;
    bool failed = false;
    HRESULT hr = ForEachPin(filter, [&](IPin *p, PIN_DIRECTION dir) {
        if (dir != PINDIR_OUTPUT)
            return true;
        // Both ends go through the graph: an input pin left holding its old
        // peer would refuse every later connection.
        ComPtr<IPin> peer;
        // Each output pin's peer is disconnected before the pin itself. A failure of either is
        // recorded, but the walk still covers every output pin.
        if (SUCCEEDED(p->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer.Get() &&
            FAILED(graph->Disconnect(peer.Get())))
            failed = true;
        if (FAILED(graph->Disconnect(p)))
            failed = true;
        return true;
    });
    return FAILED(hr) || failed ? E_FAIL : S_OK;
}

HRESULT RenderOutputPins(IGraphBuilder *graph, IBaseFilter *filter, bool strict)
{
    if (!graph || !filter)
        return E_FAIL;
    // Rendering adds filters to the graph; take the pins first so the walk does
    // not depend on the enumerator staying in step.
    std::vector<IPin *> outputs;
    HRESULT hr = ForEachPin(filter, [&](IPin *p, PIN_DIRECTION dir) {
        if (dir == PINDIR_OUTPUT) {
            p->AddRef();
            outputs.push_back(p);
        }
        return true;
    });
    if (FAILED(hr)) {
        for (IPin *p : outputs)
            p->Release();
        return E_FAIL;
    }
    bool rendered = false;
    bool strictFailure = false;
    for (IPin *p : outputs) {
        // After a strict failure the remaining pins are skipped, and already-connected pins are
        // never rendered.
        if (strictFailure || HasPeer(p, nullptr))
            continue;
        if (SUCCEEDED(graph->Render(p)))
            rendered = true;
        else if (strict)
            strictFailure = true;
    }
    for (IPin *p : outputs)
        p->Release();
    if (strictFailure) {
        // A strict failure disconnects every output pin, including those that were just rendered.
        DisconnectOutputPins(graph, filter);
        return E_FAIL;
    }
    // Without strict mode, the result is S_OK if at least one pin rendered; a filter whose outputs
    // were all already connected gives E_FAIL.
    return rendered ? S_OK : E_FAIL;
}

HRESULT RemoveFilterFromGraph(IFilterGraph *graph, IBaseFilter *filter)
{
    if (!graph || !filter)
        return E_FAIL;
    HRESULT hr = DisconnectOutputPins(graph, filter);
    // Removal is attempted even when disconnecting failed, and the disconnect error takes
    // precedence.
    HRESULT removed = graph->RemoveFilter(filter);
    return FAILED(hr) ? hr : removed;
}

HRESULT FindCaptureCrossbars(ICaptureGraphBuilder2 *builder, IBaseFilter *captureFilter)
{
    if (!builder || !captureFilter)
        return E_FAIL;
    ComPtr<IAMCrossbar> crossbar;
    HRESULT hr =
        builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, captureFilter, IID_IAMCrossbar,
                               reinterpret_cast<void **>(crossbar.ReleaseAndGetAddressOf()));
    // The video category is tried only when the interleaved search fails.
    if (FAILED(hr))
        hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, captureFilter, IID_IAMCrossbar,
                                    reinterpret_cast<void **>(crossbar.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !crossbar.Get())
        return hr;
    // A second crossbar (usually the audio one) may sit further upstream; the
    // search itself brings it into the graph.
    ComPtr<IBaseFilter> crossbarFilter;
    hr = crossbar->QueryInterface(IID_IBaseFilter,
                                  reinterpret_cast<void **>(crossbarFilter.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IAMCrossbar> upstream;
    // The found interface is released when upstream goes out of scope and only the HRESULT reaches
    // the caller. So when no second crossbar exists, the call fails even though the first was
    // found.
    return builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, crossbarFilter.Get(), IID_IAMCrossbar,
                                  reinterpret_cast<void **>(upstream.ReleaseAndGetAddressOf()));
}
