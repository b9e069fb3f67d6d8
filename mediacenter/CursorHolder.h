// Shows a cursor (the hourglass) over the program for as long as it lives
// and puts the previous one back: a scope guard around long operations.
#pragma once
#include "platform/forms/Screen.h"

class TCursorHolder {
public:
    explicit TCursorHolder(TCursor cursor = TCursor::HourGlass) : m_previous(Screen().Cursor())
    {
        Screen().SetCursor(cursor);
    }
    ~TCursorHolder() { Screen().SetCursor(m_previous); }
    TCursorHolder(const TCursorHolder &) = delete;
    TCursorHolder &operator=(const TCursorHolder &) = delete;

private:
    TCursor m_previous;
};
