/*
 * Carries automation calls in both directions. It converts between 8-bit text and BSTRs, makes
 * outgoing late-bound calls that reverse arguments into the order IDispatch::Invoke expects, and
 * runs AxInvoke. AxInvoke finds a member in a control's table, checks the DISPPARAMS shape,
 * coerces each argument into an ArgFrame and calls the entry's function. The ArgFrame owns the
 * coerced values for the length of one call and, after a successful method call, copies
 * by-reference outputs back into the caller's VARIANTs. A refused set comes back as
 * DISP_E_EXCEPTION with its description in EXCEPINFO.
 */
#include "platform/axcontrol/AxDispatch.h"

#include <olectl.h>

std::string AxBstrToString(BSTR text)
{
    if (!text)
        return std::string();
    int wlen = static_cast<int>(SysStringLen(text));
    if (wlen == 0)
        return std::string();
    // The first call only measures the result in bytes; if it fails, n is 0 and the result is an
    // empty string rather than one sized by a bad count.
    int n = WideCharToMultiByte(CP_ACP, 0, text, wlen, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text, wlen, &out[0], n, nullptr, nullptr);
    return out;
}

BSTR AxStringToBstr(const std::string &text)
{
    // Measures in UTF-16 units first; SysAllocStringLen with a null source allocates n characters
    // plus terminator, which the second call fills, so empty input gives an empty BSTR unless
    // allocation fails.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    BSTR out = SysAllocStringLen(nullptr, n > 0 ? n : 0);
    if (out && n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out, n);
    return out;
}

HRESULT AxCallMethod(IDispatch *disp, DISPID id, const VARIANT *args, UINT count, VARIANT *result,
                     EXCEPINFO *excep)
{
    // A count above AX_MAX_CALL_ARGS or a missing array fails before anything is copied into the
    // fixed buffer.
    if (!disp || (count && !args) || count > AX_MAX_CALL_ARGS)
        return E_FAIL;
    VARIANT reversed[AX_MAX_CALL_ARGS];
    // Example: args {a, b, c} become {c, b, a}. The struct copies are shallow, so any BSTR stays
    // owned by the caller.
    for (UINT i = 0; i < count; ++i)
        reversed[count - 1 - i] = args[i];
    DISPPARAMS params = {count ? reversed : nullptr, nullptr, count, 0};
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
    return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result, excep,
                        nullptr);
}

HRESULT AxPutProperty(IDispatch *disp, DISPID id, VARIANT value, EXCEPINFO *excep)
{
    if (!disp)
        return E_FAIL;
    DISPID named = DISPID_PROPERTYPUT;
    // A put must name its single argument DISPID_PROPERTYPUT; AxInvoke below refuses a put without
    // it.
    DISPPARAMS params = {&value, &named, 1, 1};
    return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, excep,
                        nullptr);
}

namespace {

// Coerced arguments and the by-reference VARIANTs whose targets are written
// back after the call.
struct ArgFrame {
    VARIANT args[AX_MAX_PARAMS];
    // A null entry means there is nothing to copy back for that argument.
    VARIANT *writeBack[AX_MAX_PARAMS] = {};
    // Storage for by-reference outputs that arrived as VT_BYREF|VT_VARIANT.
    union Slot {
        long l;
        double d;
        IUnknown *unk;
    } slots[AX_MAX_PARAMS] = {};
    int count = 0;

    ArgFrame()
    {
        for (VARIANT &v : args)
            VariantInit(&v);
    }
    ~ArgFrame()
    {
        // By-reference entries point into caller memory or into slots, so only values this frame
        // coerced are cleared.
        for (int i = 0; i < count; ++i)
            if (!(args[i].vt & VT_BYREF))
                VariantClear(&args[i]);
    }
    ArgFrame(const ArgFrame &) = delete;
    ArgFrame &operator=(const ArgFrame &) = delete;

    HRESULT Take(int i, VARIANT *src, VARTYPE declared)
    {
        // count grows with each index taken, so the destructor and WriteBack cover exactly the
        // arguments reached before a failure.
        count = i + 1;
        if (declared & VT_BYREF) {
            // An exact by-reference match passes straight through, and the member writes directly
            // into the caller's storage.
            if (src->vt == declared) {
                args[i] = *src;
                return S_OK;
            }
            // A VT_BYREF|VT_VARIANT argument gets a local slot of the declared type; the member
            // writes there and WriteBack later copies the value out.
            if (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal) {
                writeBack[i] = src->pvarVal;
                args[i].vt = declared;
                args[i].byref = &slots[i];
                return S_OK;
            }
            return DISP_E_TYPEMISMATCH;
        }
        VARIANT *value = src;
        // By-value parameters unwrap one level of VARIANT reference before coercion; for example,
        // a VT_BSTR "12" for a VT_I4 parameter becomes 12.
        if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal)
            value = value->pvarVal;
        return VariantChangeType(&args[i], value, 0, declared);
    }

    void WriteBack()
    {
        for (int i = 0; i < count; ++i) {
            VARIANT *target = writeBack[i];
            if (!target)
                continue;
            // The target is cleared first so its old contents are released; only VT_I4, VT_R8 and
            // VT_UNKNOWN outputs are copied, the by-reference types the tables can declare.
            VariantClear(target);
            switch (args[i].vt & ~VT_BYREF) {
            case VT_I4:
                target->vt = VT_I4;
                target->lVal = slots[i].l;
                break;
            case VT_R8:
                target->vt = VT_R8;
                target->dblVal = slots[i].d;
                break;
            case VT_UNKNOWN:
                target->vt = VT_UNKNOWN;
                target->punkVal = slots[i].unk;
                break;
            default:
                break;
            }
        }
    }
};

HRESULT Raise(HRESULT scode, const wchar_t *text, EXCEPINFO *excep)
{
    // EXCEPINFO is filled only when the caller passed one; the return is DISP_E_EXCEPTION either
    // way, with the real code in scode.
    if (excep) {
        ZeroMemory(excep, sizeof *excep);
        excep->scode = scode;
        excep->bstrDescription = SysAllocString(text);
    }
    return DISP_E_EXCEPTION;
}

}  // namespace

HRESULT AxInvoke(CAxDispatchTarget *self, const AxDispEntry *table, size_t count, DISPID id, WORD flags,
                 DISPPARAMS *params, VARIANT *result, EXCEPINFO *excep, UINT *argErr)
{
    const AxDispEntry *e = nullptr;
    // Linear search: if a table repeats an id, the first entry wins.
    for (size_t i = 0; i < count && !e; ++i)
        if (table[i].id == id)
            e = &table[i];
    if (!e)
        return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // A null DISPPARAMS counts as no arguments; the shape check then keeps later indexing of
    // rgvarg and rgdispidNamedArgs within what was given.
    if (!params)
        params = &none;
    if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs) ||
        params->cNamedArgs > params->cArgs)
        return E_INVALIDARG;
    if (result)
        VariantInit(result);

    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (e->kind == AX_METHOD) {
        // Methods accept DISPATCH_METHOD or DISPATCH_PROPERTYGET, since callers often set both,
        // and reject any put.
        if (put || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
            return DISP_E_MEMBERNOTFOUND;
        if (params->cNamedArgs)
            return DISP_E_NONAMEDARGS;
        // There are no optional arguments: the count must equal the declared count exactly.
        if (static_cast<int>(params->cArgs) != e->paramCount)
            return DISP_E_BADPARAMCOUNT;
        ArgFrame frame;
        for (int i = 0; i < e->paramCount; ++i) {
            // Arguments arrive last first.
            HRESULT hr = frame.Take(i, &params->rgvarg[params->cArgs - 1 - i], e->params[i]);
            if (FAILED(hr)) {
                // The reported position is in rgvarg order; with 3 arguments, a bad first declared
                // argument (i 0) is reported as 2.
                if (argErr)
                    *argErr = params->cArgs - 1 - i;
                return DISP_E_TYPEMISMATCH;
            }
        }
        HRESULT hr = e->call(self, frame.args, result);
        // Outputs are copied back only on success, so a failed call leaves the caller's VARIANTs
        // untouched.
        if (SUCCEEDED(hr))
            frame.WriteBack();
        return hr;
    }

    if (put) {
        if (!e->put)
            return Raise(CTL_E_SETNOTSUPPORTED, L"Set not supported.", excep);
        // A put needs exactly one argument, named DISPID_PROPERTYPUT.
        if (params->cArgs != 1 || params->cNamedArgs != 1 ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_BADPARAMCOUNT;
        ArgFrame frame;
        if (FAILED(frame.Take(0, &params->rgvarg[0], e->type))) {
            if (argErr)
                *argErr = 0;
            return DISP_E_TYPEMISMATCH;
        }
        // The setter's HRESULT goes straight back: S_OK from a void setter, or the code an
        // AxResult setter chose.
        return e->put(self, frame.args, nullptr);
    }
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)))
        return DISP_E_MEMBERNOTFOUND;
    // Getters take no index arguments.
    if (params->cArgs != 0)
        return DISP_E_BADPARAMCOUNT;
    return e->call(self, nullptr, result);
}
