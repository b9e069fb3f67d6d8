/*
 * Wraps the common-controls trackbar and mirrors its range and position in m_min, m_max and
 * m_position. Code moves the thumb through SetPosition, which clamps and fires OnChange only when
 * the value actually changes. User scrolls arrive in ScrollNotify, which reads the position back
 * from the control. The range setters keep the minimum at or below the maximum and finish in
 * Clamp, which pushes the range to the control and pulls the position inside it.
 */
#include "platform/forms/TrackBar.h"

#include <algorithm>

CTrackBar::CTrackBar(CComponent *owner, CControl *parent, bool vertical)
    : CControl(owner, parent), m_vertical(vertical)
{
    SetBounds(0, 0, vertical ? 45 : 150, vertical ? 150 : 45);
    CreateHandle();
    SendMessageA(Handle(), TBM_SETRANGEMIN, FALSE, m_min);
    SendMessageA(Handle(), TBM_SETRANGEMAX, TRUE, m_max);
}

void CTrackBar::GetCreateParams(TCreateParams &params)
{
    params.className = TRACKBAR_CLASSA;
    params.style = (m_vertical ? TBS_VERT : TBS_HORZ) | TBS_AUTOTICKS | WS_TABSTOP;
}

void CTrackBar::SetPosition(int position)
{
    // With range 0..10, SetPosition(15) stores 10; a second call with 15 then returns early with
    // no event.
    position = std::max(m_min, std::min(m_max, position));
    if (position == m_position)
        return;
    m_position = position;
    SendMessageA(Handle(), TBM_SETPOS, TRUE, position);
    if (OnChange)
        OnChange(this);
}

void CTrackBar::ScrollNotify(WORD code)
{
    (void)code;
    int pos = static_cast<int>(SendMessageA(Handle(), TBM_GETPOS, 0, 0));
    if (pos == m_position)
        return;
    m_position = pos;
    if (OnChange)
        OnChange(this);
}

void CTrackBar::Clamp()
{
    SendMessageA(Handle(), TBM_SETRANGEMIN, FALSE, m_min);
    SendMessageA(Handle(), TBM_SETRANGEMAX, TRUE, m_max);
    int clamped = std::max(m_min, std::min(m_max, m_position));
    SendMessageA(Handle(), TBM_SETPOS, TRUE, m_position);
    if (clamped != m_position)
        SetPosition(clamped);
}

void CTrackBar::SetMin(int v)
{
    m_min = v;
    // SetMin(20) on 0..10 drags the maximum to 20, and Clamp then moves the position to 20.
    m_max = std::max(m_max, v);
    Clamp();
}

void CTrackBar::SetMax(int v)
{
    m_max = v;
    m_min = std::min(m_min, v);
    Clamp();
}

void CTrackBar::SetRange(int min, int max)
{
    m_min = min;
    m_max = std::max(min, max);
    Clamp();
}

void CTrackBar::SetPageSize(int v) { SendMessageA(Handle(), TBM_SETPAGESIZE, 0, v); }

void CTrackBar::SetFrequency(int v) { SendMessageA(Handle(), TBM_SETTICFREQ, static_cast<WPARAM>(v), 0); }

void CTrackBar::SetTicks(bool ticks)
{
    LONG style = GetWindowLongA(Handle(), GWL_STYLE);
    style = ticks ? ((style & ~TBS_NOTICKS) | TBS_AUTOTICKS) : ((style & ~TBS_AUTOTICKS) | TBS_NOTICKS);
    SetWindowLongA(Handle(), GWL_STYLE, style);
    Invalidate();
}
