#include "platform/axhost/AxDispatchCall.h"

#include <vector>

HRESULT AxCallMethod(IDispatch *disp, DISPID id, std::initializer_list<VARIANT> args, VARIANT *result,
                     EXCEPINFO *excep)
{
    if (!disp)
        return E_FAIL;
    std::vector<VARIANT> reversed(args.begin(), args.end());
    for (size_t i = 0; i < reversed.size() / 2; ++i)
        std::swap(reversed[i], reversed[reversed.size() - 1 - i]);
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()),
                         0};
    if (result)
        VariantInit(result);
    UINT argErr = 0;
    return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, excep, &argErr);
}

HRESULT AxGetProperty(IDispatch *disp, DISPID id, VARIANT *result, EXCEPINFO *excep)
{
    if (!disp || !result)
        return E_FAIL;
    VariantInit(result);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result, excep, nullptr);
}

HRESULT AxPutProperty(IDispatch *disp, DISPID id, VARIANT value, EXCEPINFO *excep)
{
    if (!disp)
        return E_FAIL;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value, &named, 1, 1};
    return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, excep, nullptr);
}

VARIANT AxArgI2(short v)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I2;
    r.iVal = v;
    return r;
}

VARIANT AxArgI4(long v)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}

VARIANT AxArgI8(LONGLONG v)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I8;
    r.llVal = v;
    return r;
}

VARIANT AxArgR8(double v)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_R8;
    r.dblVal = v;
    return r;
}

VARIANT AxArgBool(bool v)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BOOL;
    r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return r;
}

VARIANT AxArgStr(const char *text)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BSTR;
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    r.bstrVal = SysAllocStringLen(nullptr, n > 0 ? n - 1 : 0);
    if (r.bstrVal && n > 1)
        MultiByteToWideChar(CP_ACP, 0, text, -1, r.bstrVal, n);
    return r;
}

VARIANT AxArgRef(VARTYPE vt, void *target)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = static_cast<VARTYPE>(vt | VT_BYREF);
    r.byref = target;
    return r;
}
