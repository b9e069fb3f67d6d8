// Graph building: unconnected pins, connecting, disconnecting and rendering a
// filter's pins, removing a filter, finding a capture filter's crossbar.
#pragma once
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <cstddef>
#include "platform/dshowbase/streams.h"

// Graph building.
// From *startIndex on (counting the pins of that direction), the first pin with
// no peer, with a reference added, and its index written back.
HRESULT FindUnconnectedPin(IBaseFilter *filter, PIN_DIRECTION direction, int *startIndex, IPin **pin);
HRESULT ConnectFilters(IGraphBuilder *graph, IBaseFilter *upstream, IBaseFilter *downstream);
HRESULT DisconnectOutputPins(IFilterGraph *graph, IBaseFilter *filter);
// Renders every output pin without a peer; S_OK when at least one render
// succeeded. With strict set, the first failure undoes all output connections.
HRESULT RenderOutputPins(IGraphBuilder *graph, IBaseFilter *filter, bool strict);
HRESULT RemoveFilterFromGraph(IFilterGraph *graph, IBaseFilter *filter);
// Success means the capture filter has a crossbar upstream.
HRESULT FindCaptureCrossbars(ICaptureGraphBuilder2 *builder, IBaseFilter *captureFilter);
