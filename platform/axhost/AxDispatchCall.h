// Late-bound calls by dispatch id, the way a container's generated wrapper
// calls a control. Arguments are given in declaration order.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <initializer_list>
#include <string>

HRESULT AxCallMethod(IDispatch *disp, DISPID id, std::initializer_list<VARIANT> args, VARIANT *result = nullptr,
                     EXCEPINFO *excep = nullptr);
HRESULT AxGetProperty(IDispatch *disp, DISPID id, VARIANT *result, EXCEPINFO *excep = nullptr);
HRESULT AxPutProperty(IDispatch *disp, DISPID id, VARIANT value, EXCEPINFO *excep = nullptr);

// VARIANT builders; the string one allocates a BSTR the caller clears.
VARIANT AxArgI2(short v);
VARIANT AxArgI4(long v);
VARIANT AxArgI8(LONGLONG v);
VARIANT AxArgR8(double v);
VARIANT AxArgBool(bool v);
VARIANT AxArgStr(const char *text);
VARIANT AxArgRef(VARTYPE vt, void *target);
