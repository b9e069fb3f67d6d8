/*
 * A drawn lamp: painting fills the background, draws a circle in the lamp's colour and puts the
 * caption to its right. Colour and text changes both repaint it.
 */
#include "platform/forms/StatusLamp.h"

#include <algorithm>

CStatusLamp::CStatusLamp(CComponent *owner, CControl *parent) : CControl(owner, parent)
{
    SetBounds(0, 0, 16, 16);
    CreateHandle();
}

void CStatusLamp::GetCreateParams(TCreateParams &params)
{
    params.className = ContainerClass();
    params.style = 0;
}

void CStatusLamp::SetColor(COLORREF color)
{
    m_color = color;
    Invalidate();
}

void CStatusLamp::Paint(HDC dc)
{
    RECT rc = ClientRect();
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    // The diameter is the shorter side; a 40x16 lamp gives d = 16, a circle from 0 to 16, and a
    // label from x = 20.
    int d = std::min(rc.right, rc.bottom);
    HBRUSH brush = CreateSolidBrush(m_color);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The offset centres the circle vertically: for 16x30, d = 16 and the circle spans y = 7 to
    // 23.
    Ellipse(dc, 0, (rc.bottom - d) / 2, d, (rc.bottom - d) / 2 + d);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    // The old pen and brush go back in first, because an object still selected into a DC must not
    // be deleted.
    DeleteObject(brush);
    std::string text = Caption();
    if (!text.empty()) {
        RECT tr = {d + 4, 0, rc.right, rc.bottom};
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        DrawTextA(dc, text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, oldFont);
    }
}

LRESULT CStatusLamp::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        Paint(dc);
        EndPaint(Handle(), &ps);
        return 0;
    }
    // Returning 1 skips the system erase; Paint fills the background itself.
    if (msg == WM_ERASEBKGND)
        return 1;
    if (msg == WM_SETTEXT) {
        // The base stores the text first; the repaint afterwards draws the new label.
        LRESULT r = CControl::WndProc(msg, wp, lp);
        Invalidate();
        return r;
    }
    return CControl::WndProc(msg, wp, lp);
}
