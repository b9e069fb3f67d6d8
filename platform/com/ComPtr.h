// The project's owning COM pointer and its one release helper. The owning
// pointer is the one mingw-w64 ships (Microsoft::WRL::ComPtr): it releases on
// destruction and reassignment, and `&p` (ReleaseAndGetAddressOf) hands its
// slot to an out-parameter. SafeRelease serves raw members that other code
// reads as plain pointers.
#pragma once
#include <unknwn.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

// Releases the reference p holds, if any, and clears p.
template <class T> void SafeRelease(T *&p)
{
    if (p) {
        T *held = p;
        p = nullptr;
        held->Release();
    }
}
