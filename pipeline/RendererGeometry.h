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

// One piece of a scaled draw along one axis: destination pixels
// [dest0, dest1) show source coordinates running from source0 to source1
// (texel units, texel i centred at i + 0.5; equal ends hold one texel).
struct FilterSpan {
    LONG dest0 = 0, dest1 = 0;
    float source0 = 0.0f, source1 = 0.0f;
};

// Splits the draw of the source span from s0 to s1 (either order; a flipped
// draw runs backwards) onto destination pixels [d0, d1) so that linear
// filtering never reads past the source span: the outer pixels of a
// magnifying draw, whose samples fall within half a texel of the span's edge
// and would blend in the texel beyond it (the other eye at a seam), hold the
// edge texel itself; the pixels between keep the exact mapping. One span when
// nothing needs clamping (a draw at or below the source size), else three.
int SplitForEdgeClamp(LONG d0, LONG d1, float s0, float s1, FilterSpan spans[3]);

inline void Swap(RECT &a, RECT &b)
{
    RECT t = a;
    a = b;
    b = t;
}

}  // namespace RendererGeometry
