// An owned automation VARIANT: the value a lookup combo box keeps per item.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>

class TVariantValue {
public:
    TVariantValue() { VariantInit(&m_v); }
    TVariantValue(long v) : TVariantValue()
    {
        m_v.vt = VT_I4;
        m_v.lVal = v;
    }
    TVariantValue(int v) : TVariantValue(static_cast<long>(v)) {}
    TVariantValue(double v) : TVariantValue()
    {
        m_v.vt = VT_R8;
        m_v.dblVal = v;
    }
    TVariantValue(const std::string &text);
    TVariantValue(const char *text) : TVariantValue(std::string(text ? text : "")) {}
    TVariantValue(const TVariantValue &o) : TVariantValue()
    {
        VariantCopy(&m_v, const_cast<VARIANT *>(&o.m_v));
    }
    TVariantValue &operator=(const TVariantValue &o);
    ~TVariantValue() { VariantClear(&m_v); }

    const VARIANT &Get() const { return m_v; }
    VARTYPE Type() const { return m_v.vt; }
    bool IsEmpty() const { return m_v.vt == VT_EMPTY; }
    // The value as text ("" when it has none or cannot be converted).
    std::string AsText() const;
    long AsInteger() const;
    double AsFloat() const;

private:
    VARIANT m_v;
};
