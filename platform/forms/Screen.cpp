/*
 * One process-wide screen object, made on first use, holds the current cursor kind.
 */
#include "platform/forms/Screen.h"

CScreen &Screen()
{
    static CScreen screen;
    return screen;
}

HCURSOR CScreen::CursorHandle() const { return CursorHandleOf(m_cursor); }

HCURSOR CursorHandleOf(TCursor cursor)
{
    switch (cursor) {
    case TCursor::HourGlass:
        return LoadCursorA(nullptr, IDC_WAIT);
    case TCursor::Hand:
        return LoadCursorA(nullptr, IDC_HAND);
    // Every kind without its own case, Default included, maps to the arrow.
    default:
        return LoadCursorA(nullptr, IDC_ARROW);
    }
}

void CScreen::SetCursor(TCursor cursor)
{
    m_cursor = cursor;
    ::SetCursor(CursorHandle());
}
