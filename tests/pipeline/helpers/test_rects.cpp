#include <gtest/gtest.h>
#include "pipeline/RectHelpers.h"

namespace {

RECT R(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

::testing::AssertionResult Same(const RECT &want, const RECT &got)
{
    if (EqualRect(&want, &got))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "want (" << want.left << "," << want.top << "," << want.right << "," << want.bottom << ") got ("
           << got.left << "," << got.top << "," << got.right << "," << got.bottom << ")";
}

TEST(Rects, EmptinessAndSwap)
{
    EXPECT_FALSE(RectIsEmpty(R(0, 0, 1, 1)));
    EXPECT_TRUE(RectIsEmpty(R(0, 0, 0, 10)));
    EXPECT_TRUE(RectIsEmpty(R(0, 5, 10, 5)));
    EXPECT_TRUE(RectIsEmpty(R(10, 0, 5, 10)));
    EXPECT_TRUE(RectIsEmpty(R(-1, -1, -5, 3)));

    RECT a = R(1, 2, 3, 4), b = R(5, 6, 7, 8);
    SwapRects(&a, &b);
    EXPECT_TRUE(Same(R(5, 6, 7, 8), a));
    EXPECT_TRUE(Same(R(1, 2, 3, 4), b));

    RECT m;
    EXPECT_EQ(&m, MakeRect(&m, -4, 3, 2, 1));
    EXPECT_TRUE(Same(R(-4, 3, 2, 1), m));

    char buf[8];
    memset(buf, 0x5A, sizeof buf);
    ZeroBytes(buf + 2, 4);
    const char want[8] = {0x5A, 0x5A, 0, 0, 0, 0, 0x5A, 0x5A};
    EXPECT_EQ(0, memcmp(want, buf, sizeof buf));
    ZeroBytes(buf, 0);
    EXPECT_EQ(0x5A, buf[0]);
}

TEST(Rects, ShiftRectToSplitX)
{
    struct Case {
        RECT in;
        LONG split;
        RECT out;
    } cases[] = {
        {R(100, 0, 140, 10), 50, R(51, 0, 91, 10)},  // right of the split: moved left
        {R(0, 0, 20, 10), 50, R(29, 0, 49, 10)},     // left of the split: moved right
        {R(40, 3, 60, 7), 50, R(40, 3, 60, 7)},      // already across
        {R(51, 0, 61, 1), 50, R(51, 0, 61, 1)},      // touches s + 1
        {R(30, 0, 49, 1), 50, R(30, 0, 49, 1)},      // touches s - 1
        {R(-30, 0, -10, 1), 0, R(-21, 0, -1, 1)},
    };
    for (const Case &c : cases) {
        RECT r = c.in;
        EXPECT_EQ(c.split - 1, ShiftRectToSplitX(&r, c.split));
        EXPECT_TRUE(Same(c.out, r)) << "split " << c.split;
    }
}

TEST(Rects, IntersectRectsOrEither)
{
    struct Case {
        RECT a, b, out;
    } cases[] = {
        {R(0, 0, 10, 10), R(5, 5, 20, 20), R(5, 5, 10, 10)},
        {R(0, 0, 10, 10), R(20, 20, 30, 30), R(0, 0, 0, 0)},  // disjoint
        {R(0, 0, 10, 10), R(10, 0, 20, 10), R(0, 0, 0, 0)},   // only touching
        {R(0, 0, 0, 0), R(3, 4, 5, 6), R(3, 4, 5, 6)},        // empty a: no limit
        {R(3, 4, 5, 6), R(9, 9, 1, 1), R(3, 4, 5, 6)},        // inverted b counts as empty
        {R(9, 9, 1, 1), R(5, 5, 5, 9), R(0, 0, 0, 0)},        // both empty
    };
    for (const Case &c : cases) {
        RECT out = R(-7, -7, -7, -7);
        IntersectRectsOrEither(&out, c.a, c.b);
        EXPECT_TRUE(Same(c.out, out));
    }
    // The output may be one of the inputs.
    RECT a = R(0, 0, 10, 10);
    IntersectRectsOrEither(&a, a, R(2, 3, 20, 20));
    EXPECT_TRUE(Same(R(2, 3, 10, 10), a));
}

TEST(Rects, IntersectRectPair)
{
    struct Case {
        RECT a, b;
        bool h, v;
        RECT outA, outB;
    } cases[] = {
        // a's right edge inside b horizontally; vertically a contains b: only x clipped.
        {R(0, 0, 50, 100), R(20, 10, 80, 90), true, true, R(20, 0, 50, 100), R(20, 10, 50, 90)},
        // Same rectangles, vertical axis only: a's vertical edges are not inside b.
        {R(0, 0, 50, 100), R(20, 10, 80, 90), false, true, R(0, 0, 50, 100), R(20, 10, 80, 90)},
        // a inside b on both axes: both get a's spans.
        {R(10, 10, 20, 20), R(0, 0, 100, 100), true, true, R(10, 10, 20, 20), R(10, 10, 20, 20)},
        // a wholly contains b: unchanged.
        {R(0, 0, 100, 100), R(10, 10, 20, 20), true, true, R(0, 0, 100, 100), R(10, 10, 20, 20)},
        // Degenerate span of a: that axis stays.
        {R(30, 30, 30, 60), R(0, 0, 100, 50), true, true, R(30, 30, 30, 50), R(0, 30, 100, 50)},
        // Flags clear: nothing changes.
        {R(10, 10, 20, 20), R(0, 0, 100, 100), false, false, R(10, 10, 20, 20), R(0, 0, 100, 100)},
        // Edge equal to b's edge is not strictly inside.
        {R(0, 0, 100, 10), R(0, 0, 100, 10), true, true, R(0, 0, 100, 10), R(0, 0, 100, 10)},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case &c = cases[i];
        RECT a = c.a, b = c.b;
        IntersectRectPair(&a, &b, c.h, c.v);
        EXPECT_TRUE(Same(c.outA, a)) << "case " << i;
        EXPECT_TRUE(Same(c.outB, b)) << "case " << i;
    }
}

TEST(Rects, FlipRectVertically)
{
    struct Case {
        RECT in, frame, out;
    } cases[] = {
        {R(0, 10, 5, 30), R(0, 0, 100, 100), R(0, 70, 5, 90)},
        {R(3, 0, 7, 100), R(0, 0, 100, 100), R(3, 0, 7, 100)},
        {R(0, 10, 5, 30), R(0, 20, 100, 120), R(0, 70, 5, 90)},  // only the frame's height counts
    };
    for (const Case &c : cases) {
        RECT out;
        FlipRectVertically(&out, c.in, c.frame);
        EXPECT_TRUE(Same(c.out, out));
        // Flipping twice gives the rectangle back, also in place.
        RECT r = out;
        FlipRectVertically(&r, r, c.frame);
        EXPECT_TRUE(Same(c.in, r));
    }
}

}  // namespace
