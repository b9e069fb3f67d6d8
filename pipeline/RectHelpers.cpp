/*
 * Pointer-based rectangle helpers. Those that take an output or input pointer do nothing when it
 * is null; MakeRect returns it unchanged. Emptiness follows the header's rule (left >= right or
 * top >= bottom), and the intersection helpers build on it.
 */
#include "pipeline/RectHelpers.h"
#include "platform/com/ComPtr.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Rectangles

void SwapRects(RECT *a, RECT *b)
{
    if (!a || !b)
        return;
    RECT t = *a;
    *a = *b;
    *b = t;
}

bool RectIsEmpty(const RECT &r) { return r.left >= r.right || r.top >= r.bottom; }

RECT *MakeRect(RECT *out, LONG left, LONG top, LONG right, LONG bottom)
{
    if (out) {
        out->left = left;
        out->top = top;
        out->right = right;
        out->bottom = bottom;
    }
    return out;
}

LONG ShiftRectToSplitX(RECT *r, LONG split)
{
    if (r) {
        // With split = 100, a rectangle 110..150 moves left by 9 to 101..141. A rectangle 20..60
        // fails the first test; at the second, 60 < 99, so it moves right by 39 to 59..99.
        if (r->left > split + 1) {
            LONG d = r->left - (split + 1);
            r->left -= d;
            r->right -= d;
        }
        if (r->right < split - 1) {
            LONG d = (split - 1) - r->right;
            r->left += d;
            r->right += d;
        }
    }
    // Returns split - 1 even when r is null.
    return split - 1;
}

void IntersectRectsOrEither(RECT *out, const RECT &a, const RECT &b)
{
    if (!out)
        return;
    const bool aEmpty = RectIsEmpty(a);
    const bool bEmpty = RectIsEmpty(b);
    if (aEmpty && bEmpty) {
        MakeRect(out, 0, 0, 0, 0);
    } else if (aEmpty) {
        *out = b;
    } else if (bEmpty) {
        *out = a;
    } else {
        RECT r;
        MakeRect(&r, std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom));
        // Two non-empty rectangles that do not meet give all zero, not an inverted rectangle.
        if (RectIsEmpty(r))
            MakeRect(&r, 0, 0, 0, 0);
        *out = r;
    }
}

namespace {
void IntersectSpans(LONG *aStart, LONG *aEnd, LONG *bStart, LONG *bEnd)
{
    // A degenerate span of a leaves both rectangles untouched.
    if (*aStart == *aEnd)
        return;
    // The tests are strict. a = [0,100] around b = [10,90] has neither edge inside, so nothing is
    // clipped; spans that are equal are left alone too.
    const bool startInside = *aStart > *bStart && *aStart < *bEnd;
    const bool endInside = *aEnd > *bStart && *aEnd < *bEnd;
    if (!startInside && !endInside)
        return;
    const LONG start = std::max(*aStart, *bStart);
    const LONG end = std::min(*aEnd, *bEnd);
    *aStart = *bStart = start;
    *aEnd = *bEnd = end;
}
}  // namespace

void IntersectRectPair(RECT *a, RECT *b, bool clipHorizontally, bool clipVertically)
{
    if (!a || !b)
        return;
    if (clipHorizontally)
        IntersectSpans(&a->left, &a->right, &b->left, &b->right);
    if (clipVertically)
        IntersectSpans(&a->top, &a->bottom, &b->top, &b->bottom);
}

void FlipRectVertically(RECT *out, const RECT &r, const RECT &frame)
{
    if (!out)
        return;
    // Only the frame's height is used; its top offset does not shift the result. With h = 480,
    // rows 10..110 become 370..470.
    const LONG h = frame.bottom - frame.top;
    const RECT in = r;  // out may be r itself
    MakeRect(out, in.left, h - in.bottom, in.right, h - in.top);
}

void ZeroBytes(void *buffer, size_t count)
{
    // A zero count or a null buffer writes nothing.
    if (buffer && count)
        memset(buffer, 0, count);
}
