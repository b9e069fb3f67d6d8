// Fills an out parameter of a COM getter, answering `missing` when the
// caller passed none (the filters' own interfaces answer E_FAIL there, the
// DirectShow ones E_POINTER).
#pragma once
#include <windows.h>

template <class Out, class V> HRESULT Answer(Out *pOut, V value, HRESULT missing = E_POINTER)
{
    if (!pOut)
        return missing;
    *pOut = static_cast<Out>(value);
    return S_OK;
}
