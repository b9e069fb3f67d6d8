/*
 * Reference-based forms of the renderers' rectangle arithmetic, which return or modify values
 * instead of writing through pointers, plus SplitForEdgeClamp. SplitForEdgeClamp cuts one axis of
 * a scaled draw into pieces so that bilinear sampling stays inside the source span.
 */
#include "pipeline/RendererGeometry.h"

#include <cmath>
#include <algorithm>

namespace RendererGeometry {

void ShiftToSplitX(RECT &rc, LONG s)
{
    // OffsetRect keeps the width. The right-edge test runs after the left-edge move, so it sees
    // the moved rectangle.
    if (rc.left > s + 1)
        OffsetRect(&rc, (s + 1) - rc.left, 0);
    if (rc.right < s - 1)
        OffsetRect(&rc, (s - 1) - rc.right, 0);
}

RECT IntersectOrEither(const RECT &a, const RECT &b)
{
    const bool ea = IsEmpty(a), eb = IsEmpty(b);
    if (ea && eb)
        return {0, 0, 0, 0};
    if (ea)
        return b;
    if (eb)
        return a;
    RECT out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet give all zero instead of an inverted rectangle.
    if (IsEmpty(out))
        return {0, 0, 0, 0};
    return out;
}

static void IntersectSpan(LONG &a0, LONG &a1, LONG &b0, LONG &b1)
{
    if (a0 == a1)
        return;
    // The tests are strict, so a span that equals or contains b's span leaves both unchanged.
    const bool inside = (a0 > b0 && a0 < b1) || (a1 > b0 && a1 < b1);
    if (!inside)
        return;
    const LONG lo = std::max(a0, b0), hi = std::min(a1, b1);
    a0 = b0 = lo;
    a1 = b1 = hi;
}

void IntersectPair(RECT &a, RECT &b, bool horizontally, bool vertically)
{
    if (horizontally)
        IntersectSpan(a.left, a.right, b.left, b.right);
    if (vertically)
        IntersectSpan(a.top, a.bottom, b.top, b.bottom);
}

int SplitForEdgeClamp(LONG d0, LONG d1, float s0, float s1, FilterSpan spans[3])
{
    const LONG n = d1 - d0;
    const float length = s1 >= s0 ? s1 - s0 : s0 - s1;
    // An empty destination or a zero-length source needs no clamping.
    if (n <= 0 || length <= 0.0f) {
        spans[0] = FilterSpan{d0, d1, s0, s1};
        return 1;
    }
    const float dir = s1 >= s0 ? 1.0f : -1.0f;
    const float step = length / static_cast<float>(n);  // source units per pixel
    // Pixel i samples at s0 + dir * (i + 0.5) * step; it stays a full half
    // texel inside the span once (i + 0.5) * step >= 0.5. The same count of
    // pixels reaches past the far edge.
    LONG edge = static_cast<LONG>(std::ceil(0.5f / step - 0.5f - 1e-4f));
    // At or below source size, step >= 1 makes 0.5/step - 0.5 at most 0, so a single span is
    // returned.
    if (edge <= 0) {
        spans[0] = FilterSpan{d0, d1, s0, s1};
        return 1;
    }
    // The cap keeps the middle span from inverting; with n = 3 the middle span is [1,2).
    if (edge > n / 2)
        edge = n / 2;
    const float nearEdge = s0 + dir * 0.5f;
    const float farEdge = s1 - dir * 0.5f;
    spans[0] = FilterSpan{d0, d0 + edge, nearEdge, nearEdge};
    // The middle span's source ends lie on the original line, so its pixels sample exactly where
    // the unsplit draw would.
    spans[1] = FilterSpan{d0 + edge, d1 - edge, s0 + dir * step * static_cast<float>(edge),
                          s1 - dir * step * static_cast<float>(edge)};
    spans[2] = FilterSpan{d1 - edge, d1, farEdge, farEdge};
    return 3;
}

}  // namespace RendererGeometry
