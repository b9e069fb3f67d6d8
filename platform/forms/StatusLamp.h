// A status lamp: a round shape filled with a colour (green when a thing is
// ready, red when not), with an optional label beside the round.
#pragma once
#include "platform/forms/Control.h"

class CStatusLamp : public CControl {
public:
    CStatusLamp(CComponent *owner, CControl *parent);
    void SetColor(COLORREF color);
    COLORREF Color() const { return m_color; }

protected:
    void GetCreateParams(TCreateParams &params) override;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Paint(HDC dc);
    COLORREF m_color = RGB(128, 128, 128);
};
