// A picture read back from the screen until it has settled. What the screen
// shows lags behind a draw, so a check reads until the picture holds still;
// a check that waited only for the picture it wants would wait out its whole
// time on a wrong one, where this one ends as soon as the picture settles,
// right or wrong, with what it saw.
#pragma once
#include <windows.h>

namespace jovtest {

// Reads `*picture` (`read(T *)` answers false when nothing could be read),
// running `between(gapMs)` between reads, until `stop(picture)` holds or two
// reads in a row are alike (`alike(earlier, later)`). Answers false only when
// the deadline (a GetTickCount value) passed first; *picture holds the last
// read either way.
template <class T, class Read, class Alike, class Stop, class Between>
bool ReadUntilSettled(T *picture, Read read, Alike alike, Stop stop, Between between, DWORD deadline,
                      DWORD gapMs = 50)
{
    T before{};
    bool haveBefore = false;
    for (;;) {
        const bool ok = read(picture);
        if (ok && (stop(*picture) || (haveBefore && alike(before, *picture))))
            return true;
        haveBefore = ok;
        if (ok)
            before = *picture;
        if (static_cast<LONG>(deadline - GetTickCount()) <= 0)
            return false;
        between(gapMs);
    }
}

}  // namespace jovtest
