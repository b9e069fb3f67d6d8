// A numeric edit: it keeps a floating-point Value, clamps it to its limits,
// shows it in a chosen format, and reads the typed text back as a number
// when it loses the focus (a text that is no number raises EConvertError).
// Without the focus it paints the text itself with its alignment.
#pragma once
#include <string>

#include "platform/forms/Edit.h"

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// The text of a value in a format: Precision significant digits; Digits
// decimals (fixed, number, currency) or least exponent digits (general,
// exponent). Uses the user's decimal separator.
std::string FormatFloatText(double value, TFloatFormat format, int precision, int digits);
// The number of a text in the user's notation; throws EConvertError.
double ParseFloatText(const std::string &text);

class TFormatEdit : public CEdit {
public:
    TFormatEdit(CComponent *owner, CControl *parent);

    void SetAlignment(TTextAlignment alignment);
    TTextAlignment Alignment() const { return m_alignment; }
    void SetFormat(TFloatFormat format);
    TFloatFormat Format() const { return m_format; }
    void SetValue(double value);
    double Value() const { return m_value; }
    void SetValueMin(double v);
    double ValueMin() const { return m_valueMin; }
    void SetValueMax(double v);
    double ValueMax() const { return m_valueMax; }
    void SetPrecision(int v);
    int Precision() const { return m_precision; }
    void SetDigits(int v);
    int Digits() const { return m_digits; }
    // The margin the unfocused text is painted at.
    int TextMargin() const { return m_margin; }

protected:
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Reformat();
    void ComputeMargin();
    void PaintUnfocused(HDC dc);

    TTextAlignment m_alignment = TTextAlignment::Left;
    TFloatFormat m_format = ffGeneral;
    double m_value = 0.0;
    double m_valueMin = 0.0;
    double m_valueMax = 0.0;
    int m_precision = 18;
    int m_digits = 2;
    bool m_focused = false;
    int m_margin = 0;
};
