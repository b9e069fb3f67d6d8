// Rectangle arithmetic of the renderers' layout.
#pragma once
#include <windows.h>

namespace RendererGeometry {

inline bool IsEmpty(const RECT &rc) { return rc.left >= rc.right || rc.top >= rc.bottom; }

// Moves rc sideways, width kept, so that it reaches both sides of column s:
// a left edge beyond s + 1 comes back to s + 1, then a right edge short of
// s - 1 goes out to s - 1.
void ShiftToSplitX(RECT &rc, LONG s);

// An empty rectangle counts as no limit: both non-empty give their
// intersection (all zero when they do not meet), one empty gives the other.
RECT IntersectOrEither(const RECT &a, const RECT &b);

// Per axis whose flag is set: when a's span is not degenerate and one of its
// edges lies strictly inside b's span, both get the common span.
void IntersectPair(RECT &a, RECT &b, bool horizontally, bool vertically);

inline void Swap(RECT &a, RECT &b)
{
    RECT t = a;
    a = b;
    b = t;
}

}  // namespace RendererGeometry
