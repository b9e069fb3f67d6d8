// Walks over a filter's pins and a pin's media types, for the pin and graph
// helpers.
#pragma once
#include "platform/com/ComPtr.h"
#include "platform/dshowbase/streams.h"

namespace pinwalk {

// Calls fn(pin, direction) for each pin of the filter in enumeration order until
// it answers false. Fails with the enumeration's or QueryDirection's error.
template <class Fn> HRESULT ForEachPin(IBaseFilter *filter, Fn fn)
{
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    if (!pins.Get())
        return E_FAIL;
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) != S_OK || !pin.Get())
            return S_OK;
        PIN_DIRECTION dir;
        hr = pin->QueryDirection(&dir);
        if (FAILED(hr))
            return hr;
        if (!fn(pin.Get(), dir))
            return S_OK;
    }
}

// Calls fn(type) for each media type the pin offers until it answers false; the
// type is freed after the call.
template <class Fn> HRESULT ForEachMediaType(IPin *pin, Fn fn)
{
    ComPtr<IEnumMediaTypes> types;
    HRESULT hr = pin->EnumMediaTypes(types.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    if (!types.Get())
        return E_FAIL;
    for (;;) {
        AM_MEDIA_TYPE *mt = nullptr;
        if (types->Next(1, &mt, nullptr) != S_OK || !mt)
            return S_OK;
        bool more = fn(*mt);
        DeleteMediaType(mt);
        if (!more)
            return S_OK;
    }
}

inline bool HasPeer(IPin *pin, HRESULT *result)
{
    IPin *peer = nullptr;
    HRESULT hr = pin->ConnectedTo(&peer);
    if (result)
        *result = hr;
    if (peer) {
        peer->Release();
        return SUCCEEDED(hr);
    }
    return false;
}

}  // namespace pinwalk
