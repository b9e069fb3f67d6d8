// Table-driven automation: a control lists its members with their fixed
// dispatch ids as typed member functions, and the table entry made from each
// one carries the declared parameter types, so Invoke can check the count,
// coerce every argument (64-bit values, by-reference outputs and 8-bit text
// included) and call the member.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// An automation VARIANT_BOOL argument (VARIANT_BOOL itself is a short, which
// stands for VT_I2 in these tables).
struct AxBool {
    VARIANT_BOOL value = VARIANT_FALSE;
    explicit operator bool() const { return value != VARIANT_FALSE; }
};

// What a member answers when it can refuse: a setter returning AxResult
// reports its HRESULT to the caller of Invoke (a void setter always succeeds).
struct AxResult {
    HRESULT hr = S_OK;
};

// Conversions between 8-bit text and automation strings (system code page).
std::string AxBstrToString(BSTR text);
BSTR AxStringToBstr(const std::string &text);

// How each C++ type of a member's parameters and answer travels in a VARIANT:
// its VARTYPE, and the VARIANT field it is read from (and written to).
template <class T> struct AxType;
template <> struct AxType<void> {
    static constexpr VARTYPE vt = VT_EMPTY;
};
template <> struct AxType<AxResult> {
    static constexpr VARTYPE vt = VT_EMPTY;
};

#define AX_VARIANT_TYPE(T, VT, field)                                                                        \
    template <> struct AxType<T> {                                                                           \
        static constexpr VARTYPE vt = VT;                                                                    \
        static T From(VARIANT &v) { return v.field; }                                                        \
        static void To(VARIANT *r, T x)                                                                      \
        {                                                                                                    \
            r->vt = VT;                                                                                      \
            r->field = x;                                                                                    \
        }                                                                                                    \
    };

AX_VARIANT_TYPE(long, VT_I4, lVal)
AX_VARIANT_TYPE(short, VT_I2, iVal)
AX_VARIANT_TYPE(double, VT_R8, dblVal)
AX_VARIANT_TYPE(LONGLONG, VT_I8, llVal)
AX_VARIANT_TYPE(IUnknown *, VT_UNKNOWN, punkVal)
AX_VARIANT_TYPE(long *, VT_BYREF | VT_I4, plVal)
AX_VARIANT_TYPE(double *, VT_BYREF | VT_R8, pdblVal)
AX_VARIANT_TYPE(IUnknown **, VT_BYREF | VT_UNKNOWN, ppunkVal)

#undef AX_VARIANT_TYPE

template <> struct AxType<AxBool> {
    static constexpr VARTYPE vt = VT_BOOL;
    static AxBool From(VARIANT &v) { return AxBool{v.boolVal}; }
    static void To(VARIANT *r, AxBool x)
    {
        r->vt = VT_BOOL;
        r->boolVal = x.value;
    }
};
template <> struct AxType<std::string> {
    static constexpr VARTYPE vt = VT_BSTR;
    static std::string From(VARIANT &v) { return AxBstrToString(v.bstrVal); }
    static void To(VARIANT *r, const std::string &x)
    {
        r->vt = VT_BSTR;
        r->bstrVal = AxStringToBstr(x);
    }
};

// A VARIANT holding v as AxType<T> describes it; a string one owns a BSTR
// the caller clears.
template <class T> VARIANT AxVar(const T &v)
{
    VARIANT r;
    VariantInit(&r);
    AxType<T>::To(&r, v);
    return r;
}

constexpr int AX_MAX_PARAMS = 10;

// What a table's members are called on; the control (or page) derives from it,
// so each entry casts back to its own class with the right adjustment.
class CAxDispatchTarget {
public:
    virtual ~CAxDispatchTarget() = default;
};

// args are already coerced to the declared types, in declaration order.
typedef HRESULT (*AxDispCall)(CAxDispatchTarget *self, VARIANT *args, VARIANT *result);

enum AxMemberKind : WORD { AX_METHOD, AX_PROPERTY };

struct AxDispEntry {
    DISPID id;
    AxMemberKind kind;
    VARTYPE type;  // answer of a method, value of a property
    int paramCount;
    VARTYPE params[AX_MAX_PARAMS];
    AxDispCall call;  // method, or property getter
    AxDispCall put;   // property setter; null for a read-only property
};

namespace axdetail {

template <class T> using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

template <auto F> struct Member;
template <class C, class R, class... A, R (C::*F)(A...)> struct Member<F> {
    static_assert(sizeof...(A) <= AX_MAX_PARAMS, "too many parameters");
    template <size_t... I>
    static HRESULT Call(CAxDispatchTarget *self, VARIANT *args, VARIANT *result, std::index_sequence<I...>)
    {
        C *object = static_cast<C *>(self);
        if constexpr (std::is_void_v<R>) {
            (object->*F)(AxType<Plain<A>>::From(args[I])...);
        } else if constexpr (std::is_same_v<Plain<R>, AxResult>) {
            return (object->*F)(AxType<Plain<A>>::From(args[I])...).hr;
        } else {
            R r = (object->*F)(AxType<Plain<A>>::From(args[I])...);
            if (result)
                AxType<Plain<R>>::To(result, r);
        }
        return S_OK;
    }
    static HRESULT Invoke(CAxDispatchTarget *self, VARIANT *args, VARIANT *result)
    {
        return Call(self, args, result, std::index_sequence_for<A...>{});
    }
    static constexpr VARTYPE Answer() { return AxType<Plain<R>>::vt; }
    static constexpr int Count() { return sizeof...(A); }
    static constexpr VARTYPE Param(int i)
    {
        constexpr VARTYPE types[] = {AxType<Plain<A>>::vt..., VT_EMPTY};
        return types[i];
    }
};

template <auto F> constexpr AxDispEntry MakeMethod(DISPID id)
{
    using M = Member<F>;
    AxDispEntry e{id, AX_METHOD, M::Answer(), M::Count(), {}, &M::Invoke, nullptr};
    for (int i = 0; i < M::Count(); ++i)
        e.params[i] = M::Param(i);
    return e;
}

}  // namespace axdetail

// Method: any member function over the types above.
template <auto F> constexpr AxDispEntry AxMethod(DISPID id) { return axdetail::MakeMethod<F>(id); }

// Property with getter and setter (the setter takes the property's type).
template <auto Get, auto Put> constexpr AxDispEntry AxProperty(DISPID id)
{
    using G = axdetail::Member<Get>;
    using P = axdetail::Member<Put>;
    static_assert(G::Count() == 0 && P::Count() == 1, "getter takes nothing, setter one value");
    static_assert(P::Param(0) == G::Answer(), "getter and setter disagree on the type");
    return AxDispEntry{id, AX_PROPERTY, G::Answer(), 0, {}, &G::Invoke, &P::Invoke};
}

// Read-only property: a set is refused with CTL_E_SETNOTSUPPORTED.
template <auto Get> constexpr AxDispEntry AxReadOnlyProperty(DISPID id)
{
    using G = axdetail::Member<Get>;
    return AxDispEntry{id, AX_PROPERTY, G::Answer(), 0, {}, &G::Invoke, nullptr};
}

// Invokes a table member on self. Exceptions of the automation kind are
// reported through excep when the caller gave one.
HRESULT AxInvoke(CAxDispatchTarget *self, const AxDispEntry *table, size_t count, DISPID id, WORD flags,
                 DISPPARAMS *params, VARIANT *result, EXCEPINFO *excep, UINT *argErr);

// Small VARIANT builders for firing events.
inline VARIANT AxVarI4(long v) { return AxVar(v); }
inline VARIANT AxVarI2(short v) { return AxVar(v); }

// Late-bound calls by dispatch id, as a container calls a control or a
// control calls its event sinks. Method arguments are given in declaration
// order (at most AX_MAX_CALL_ARGS) and handed over last first, as
// IDispatch::Invoke takes them.
constexpr UINT AX_MAX_CALL_ARGS = 16;
HRESULT AxCallMethod(IDispatch *disp, DISPID id, const VARIANT *args, UINT count, VARIANT *result = nullptr,
                     EXCEPINFO *excep = nullptr);
HRESULT AxGetProperty(IDispatch *disp, DISPID id, VARIANT *result, EXCEPINFO *excep = nullptr);
HRESULT AxPutProperty(IDispatch *disp, DISPID id, VARIANT value, EXCEPINFO *excep = nullptr);
