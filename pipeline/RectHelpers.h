// Rectangle arithmetic for the renderers: swapping, emptiness, shifting to a
// split, intersections, the flip between window and frame-buffer rows.
#pragma once
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <cstddef>
#include "platform/dshowbase/streams.h"

// Rectangles. A rectangle is empty when left >= right or top >= bottom.
void SwapRects(RECT *a, RECT *b);
bool RectIsEmpty(const RECT &r);
RECT *MakeRect(RECT *out, LONG left, LONG top, LONG right, LONG bottom);
// Moves r sideways, width kept, so that it reaches both sides of column split;
// returns split - 1.
LONG ShiftRectToSplitX(RECT *r, LONG split);
// An empty rectangle counts as no limit: two non-empty ones give their
// intersection (all zero when disjoint), one empty gives the other.
void IntersectRectsOrEither(RECT *out, const RECT &a, const RECT &b);
// Per flagged axis: when a's span is not degenerate and one of its edges lies
// strictly inside b's span, both get the common span; otherwise both stay.
void IntersectRectPair(RECT *a, RECT *b, bool clipHorizontally, bool clipVertically);
// Window rows to the frame buffer's bottom-up rows (and back).
void FlipRectVertically(RECT *out, const RECT &r, const RECT &frame);
void ZeroBytes(void *buffer, size_t count);
