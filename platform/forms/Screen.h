// The screen-wide cursor: while it is not the default, every window of the
// layer shows it (the hourglass during long operations).
#pragma once
#include <windows.h>

#include "platform/forms/FormTypes.h"

class CScreen {
public:
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor cursor);
    HCURSOR CursorHandle() const;

private:
    TCursor m_cursor = TCursor::Default;
};

CScreen &Screen();

// The system cursor that shows a cursor kind.
HCURSOR CursorHandleOf(TCursor cursor);
