#include "pipeline/RendererGeometry.h"
#include <algorithm>

namespace RendererGeometry {

void ShiftToSplitX(RECT &rc, LONG s)
{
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
    if (IsEmpty(out))
        return {0, 0, 0, 0};
    return out;
}

static void IntersectSpan(LONG &a0, LONG &a1, LONG &b0, LONG &b1)
{
    if (a0 == a1)
        return;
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

}  // namespace RendererGeometry
