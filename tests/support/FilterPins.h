// A filter's pin by its place in the filter's pin list, for tests that wire
// graphs by hand.
#pragma once
#include <dshow.h>

// The pin at the index (with a reference), or null past the last one.
inline IPin *PinAt(IBaseFilter *f, int index)
{
    IEnumPins *e = nullptr;
    if (FAILED(f->EnumPins(&e)))
        return nullptr;
    IPin *p = nullptr;
    e->Skip(static_cast<ULONG>(index));
    if (e->Next(1, &p, nullptr) != S_OK)
        p = nullptr;
    e->Release();
    return p;
}
