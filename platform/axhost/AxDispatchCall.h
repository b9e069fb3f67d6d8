// Late-bound calls by dispatch id, the way a container's generated wrapper
// calls a control. Arguments are given in declaration order. The calls and
// the VARIANT coding are the control framework's own (AxDispatch.h), so a
// host and a control pack arguments the same way.
#pragma once
#include "platform/axcontrol/AxDispatch.h"

#include <initializer_list>

inline HRESULT AxCallMethod(IDispatch *disp, DISPID id, std::initializer_list<VARIANT> args,
                            VARIANT *result = nullptr, EXCEPINFO *excep = nullptr)
{
    return AxCallMethod(disp, id, args.begin(), static_cast<UINT>(args.size()), result, excep);
}

// VARIANT builders; the string one allocates a BSTR the caller clears.
inline VARIANT AxArgI2(short v) { return AxVar(v); }
inline VARIANT AxArgI4(long v) { return AxVar(v); }
inline VARIANT AxArgI8(LONGLONG v) { return AxVar(v); }
inline VARIANT AxArgR8(double v) { return AxVar(v); }
inline VARIANT AxArgBool(bool v) { return AxVar(AxBool{v ? VARIANT_TRUE : VARIANT_FALSE}); }
inline VARIANT AxArgStr(const char *text) { return AxVar(std::string(text ? text : "")); }
VARIANT AxArgRef(VARTYPE vt, void *target);
