/*
 * Builds and reads the VARIANT that a TVariantValue owns. The readers convert a temporary with
 * VariantChangeType and return "", 0 or 0.0 when that fails, leaving the stored value unchanged.
 */
#include "mediacenter/VariantValue.h"

#include "platform/axcontrol/AxDispatch.h"

TVariantValue::TVariantValue(const std::string &text) : TVariantValue()
{
    m_v.vt = VT_BSTR;
    m_v.bstrVal = AxStringToBstr(text);
}

TVariantValue &TVariantValue::operator=(const TVariantValue &o)
{
    // VariantCopy frees m_v's old contents before copying, so the self check keeps it from
    // clearing the value it is about to read.
    if (this != &o)
        VariantCopy(&m_v, const_cast<VARIANT *>(&o.m_v));
    return *this;
}

std::string TVariantValue::AsText() const
{
    VARIANT t;
    VariantInit(&t);
    if (FAILED(VariantChangeType(&t, const_cast<VARIANT *>(&m_v), 0, VT_BSTR)))
        return std::string();
    std::string s = AxBstrToString(t.bstrVal);
    VariantClear(&t);
    return s;
}

long TVariantValue::AsInteger() const
{
    VARIANT t;
    VariantInit(&t);
    if (FAILED(VariantChangeType(&t, const_cast<VARIANT *>(&m_v), 0, VT_I4)))
        return 0;
    return t.lVal;
}

double TVariantValue::AsFloat() const
{
    VARIANT t;
    VariantInit(&t);
    if (FAILED(VariantChangeType(&t, const_cast<VARIANT *>(&m_v), 0, VT_R8)))
        return 0.0;
    return t.dblVal;
}
