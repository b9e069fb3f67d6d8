/*
 * Formats and parses numbers with the user's locale separators and provides TFormatEdit, an edit
 * box that holds a double. FormatFloatText turns the value into text for one of the formats.
 * ParseFloatText reads the text back when focus leaves and throws EConvertError on bad input. When
 * unfocused, the box paints its text itself to honour the alignment; when focused, the edit paints
 * normally.
 */
#include "mediacenter/FormatEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string LocaleInfo(LCTYPE type, const char *fallback)
{
    char buf[16] = {};
    // A result of 0 (failure) or 1 (only the terminator) means no usable text, so the fallback is
    // used.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof(buf)) <= 1)
        return fallback;
    return buf;
}

std::string ReplaceAll(std::string s, const std::string &from, const std::string &to)
{
    if (from.empty())
        return s;
    // The search resumes after the inserted text, so a replacement containing from cannot loop:
    // replacing "." with "," in "1.5" gives "1,5".
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// "1.5E+007" -> mantissa and exponent with a sign when asked and at least
// minDigits exponent digits.
std::string FixExponent(const std::string &text, int minDigits, bool plusSign)
{
    size_t e = text.find('E');
    if (e == std::string::npos)
        return text;
    std::string mant = text.substr(0, e);
    int exp = std::atoi(text.c_str() + e + 1);
    char digits[16];
    // "1.5E+007" with minDigits 2 and plusSign gives "1.5E+07"; with minDigits 0 at least one
    // digit is kept, giving "1.5E7".
    std::snprintf(digits, sizeof(digits), "%0*d", std::max(minDigits, 1), std::abs(exp));
    std::string sign = exp < 0 ? "-" : (plusSign ? "+" : "");
    return mant + "E" + sign + digits;
}

std::string Grouped(const std::string &fixed)
{
    std::string sep = LocaleInfo(LOCALE_STHOUSAND, ",");
    size_t start = fixed[0] == '-' ? 1 : 0;
    size_t dot = fixed.find('.');
    size_t end = dot == std::string::npos ? fixed.size() : dot;
    std::string out = fixed.substr(0, start);
    for (size_t i = start; i < end; ++i) {
        out += fixed[i];
        // left counts the integer digits still to come: "-1234567.89" gets a separator after 1
        // (six left) and after 4 (three left), giving "-1,234,567.89".
        size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0)
            out += sep;
    }
    return out + fixed.substr(end);
}

}  // namespace

std::string FormatFloatText(double value, TFloatFormat format, int precision, int digits)
{
    // A double carries 15 reliable significant digits.
    precision = std::max(1, std::min(precision, 15));
    // digits is both the decimals of the fixed formats and the minimum exponent digits of the
    // others.
    digits = std::max(0, std::min(digits, 18));
    char buf[512];
    std::string text;
    switch (format) {
    case ffExponent:
        // precision - 1 decimals after the leading digit give precision significant digits: 12345
        // at precision 3 and digits 2 gives "1.23E+04".
        std::snprintf(buf, sizeof(buf), "%.*E", precision - 1, value);
        text = FixExponent(buf, digits, true);
        break;
    case ffFixed:
    case ffNumber:
    case ffCurrency:
        // A value too large for the significant digits falls back to exponent form: 1e16 at
        // precision 15 prints "1E+16", rewritten as "1E16".
        if (std::fabs(value) >= std::pow(10.0, precision)) {
            std::snprintf(buf, sizeof(buf), "%.*G", precision, value);
            text = FixExponent(buf, 0, false);
            break;
        }
        std::snprintf(buf, sizeof(buf), "%.*f", digits, value);
        text = buf;
        if (format == ffCurrency) {
            CURRENCYFMTA cf = {};
            std::string dec = LocaleInfo(LOCALE_SMONDECIMALSEP, "."),
                        thou = LocaleInfo(LOCALE_SMONTHOUSANDSEP, ",");
            std::string sym = LocaleInfo(LOCALE_SCURRENCY, "$");
            cf.NumDigits = static_cast<UINT>(digits);
            cf.Grouping = 3;
            cf.lpDecimalSep = &dec[0];
            cf.lpThousandSep = &thou[0];
            cf.NegativeOrder = 1;
            cf.PositiveOrder = 0;
            cf.lpCurrencySymbol = &sym[0];
            char out[512];
            // The input keeps '.' as its decimal point, as GetCurrencyFormatA expects. Order 0
            // puts the symbol first and order 1 a leading minus, as in "-$1.10". On success the
            // text returns at once with the locale's separators; on failure the plain fixed text
            // is used.
            if (GetCurrencyFormatA(LOCALE_USER_DEFAULT, 0, buf, &cf, out, sizeof(out)) > 0)
                return out;
        }
        if (format == ffNumber)
            text = Grouped(text);
        break;
    default:
        std::snprintf(buf, sizeof(buf), "%.*G", precision, value);
        text = FixExponent(buf, digits, false);
        break;
    }
    return ReplaceAll(text, ".", LocaleInfo(LOCALE_SDECIMAL, "."));
}

double ParseFloatText(const std::string &text)
{
    std::string s = text;
    // Spaces and tabs are trimmed, then the currency symbol and thousand separators are dropped:
    // "$1,234.5" becomes "1234.5".
    s.erase(0, s.find_first_not_of(" \t"));
    s.erase(s.find_last_not_of(" \t") + 1);
    std::string c = ReplaceAll(s, LocaleInfo(LOCALE_SCURRENCY, "$"), "");
    c = ReplaceAll(c, LocaleInfo(LOCALE_STHOUSAND, ","), "");
    c = ReplaceAll(c, LocaleInfo(LOCALE_SDECIMAL, "."), ".");
    char *end = nullptr;
    double v = c.empty() ? 0.0 : std::strtod(c.c_str(), &end);
    // An empty text, unconsumed characters, infinity or NaN all throw.
    if (c.empty() || !end || *end != '\0' || !std::isfinite(v))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

TFormatEdit::TFormatEdit(CComponent *owner, CControl *parent) : CEdit(owner, parent)
{
    ComputeMargin();
    Reformat();
}

void TFormatEdit::Reformat()
{
    SetText(FormatFloatText(m_value, m_format, m_precision, m_digits));
    Invalidate();
}

void TFormatEdit::SetValue(double value)
{
    // Clamping applies only when a bound is non-zero. With min 1 and max 65535, 70000 becomes
    // 65535 and 0 becomes 1; with min 5 and max 0, 100 stays 100 and 3 becomes 5.
    if (m_valueMin != 0.0 || m_valueMax != 0.0) {
        // A maximum at or below the minimum means only the minimum is set.
        if (m_valueMax > m_valueMin && value > m_valueMax)
            value = m_valueMax;
        if (value < m_valueMin)
            value = m_valueMin;
    }
    m_value = value;
    Reformat();
}

void TFormatEdit::SetValueMin(double v)
{
    m_valueMin = v;
    // Reapplies the clamp to the held value under the new bound.
    SetValue(m_value);
}

void TFormatEdit::SetValueMax(double v)
{
    m_valueMax = v;
    SetValue(m_value);
}

void TFormatEdit::SetPrecision(int v)
{
    m_precision = v;
    Reformat();
}

void TFormatEdit::SetDigits(int v)
{
    m_digits = v;
    Reformat();
}

void TFormatEdit::SetFormat(TFloatFormat format)
{
    m_format = format;
    Reformat();
}

void TFormatEdit::SetAlignment(TTextAlignment alignment)
{
    m_alignment = alignment;
    Invalidate();
}

void TFormatEdit::ComputeMargin()
{
    HDC dc = GetDC(nullptr);
    TEXTMETRICA sys = {}, own = {};
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    GetTextMetricsA(dc, &sys);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
    SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    GetTextMetricsA(dc, &own);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // Uses the smaller of the system and control font heights: heights 16 and 13 give 13 / 4 - 2 =
    // 1 pixel.
    m_margin = std::min(sys.tmHeight, own.tmHeight) / 4 - 2;
}

void TFormatEdit::PaintUnfocused(HDC dc)
{
    RECT rc;
    GetClientRect(Handle(), &rc);
    FillRect(dc, &rc, GetSysColorBrush(Enabled() ? COLOR_WINDOW : COLOR_BTNFACE));
    std::string text = Text();
    if (PasswordChar())
        text.assign(text.size(), PasswordChar());
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size = {};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    int x = rc.left;
    // Left alignment starts at the client edge; the margin is the vertical offset of the text.
    if (m_alignment == TTextAlignment::Right)
        x = rc.right - size.cx - m_margin;
    else if (m_alignment == TTextAlignment::Center)
        x = (rc.left + rc.right - size.cx) / 2;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(Enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    TextOutA(dc, x, m_margin, text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc, old);
}

LRESULT TFormatEdit::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SETFOCUS:
        m_focused = true;
        // In the general format the text is left as typed; otherwise it is reformatted from the
        // value when focus arrives.
        if (m_format != ffGeneral)
            Reformat();
        break;
    case WM_KILLFOCUS: {
        // The window's own handling first, so a conversion error leaves the
        // edit in a sound state; then the number, then the exit handler.
        LRESULT r = DefaultHandler(msg, wp, lp);
        m_focused = false;
        Invalidate();
        if (m_format != ffGeneral) {
            std::string text = Text();
            // An empty text is not parsed: the held value is shown again.
            if (!text.empty())
                SetValue(ParseFloatText(text));
            else
                Reformat();
        }
        if (OnExit)
            OnExit(this);
        return r;
    }
    case WM_SETFONT: {
        LRESULT r = CEdit::WndProc(msg, wp, lp);
        // The margin follows the new font, measured after the edit has taken it.
        ComputeMargin();
        return r;
    }
    case WM_PAINT:
        // Focused, the edit paints itself so the caret and selection work; only the unfocused look
        // is drawn here.
        if (!m_focused) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(Handle(), &ps);
            PaintUnfocused(dc);
            EndPaint(Handle(), &ps);
            return 0;
        }
        break;
    default:
        break;
    }
    return CEdit::WndProc(msg, wp, lp);
}
