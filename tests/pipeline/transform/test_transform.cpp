// The alignment warp against a double-precision model of the same mapping.
// The tables store every step in single precision, so over a few steps on
// sources up to a few thousand pixels they may drift by some thousandths of
// a pixel from the exact value; the integer maps round that to whole pixels.
#include "ConfigureTransform.h"
#include "pipeline/ImageTransform.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

// One bound serves three checks: how far a float entry may sit from the model, how close a point
// must be to a source bound to count as near it (NearEdge), and how close to a .5 fraction before
// rounding may go either way (NearHalf).
constexpr double kTolerance = 2e-3;  // pixels
constexpr double kPi = 3.14159265358979323846;

// The fields are listed in the order the cases below fill them, so a shorter initializer leaves
// the later ones at zero. For example, {src, src} leaves scale and centre at zero: no scaling and
// a centre at the origin.
struct Params {
    RECT src, dst;
    double angle = 0;
    double scaleX = 0, scaleY = 0;
    double centreX = 0, centreY = 0;
    double shiftX = 0, shiftY = 0;  // pixels
    // Radial factor; zero skips the radial step in Reference.
    double k = 0;
    bool keystone = false;
    bool commonArea = false;
};

// Three outcomes. Valid means a source point was found. Invalid with (-1, -1) means the pixel lies
// outside the destination. Invalid with other coordinates means the point fell outside the source,
// and NearEdge then looks at those coordinates.
struct RefPoint {
    bool valid;
    double x, y;
};

// The mapping as written: radial, keystone, scale, rotation through atan2,
// shift, bounds; all in double.
RefPoint Reference(const Params &p, int xi, int yi, bool right)
{
    if (xi < p.dst.left || xi >= p.dst.right || yi < p.dst.top || yi >= p.dst.bottom)
        return {false, -1, -1};
    const double sw = p.src.right - p.src.left, sh = p.src.bottom - p.src.top;
    // The centre is truncated before use, so a centre of (100.9, 75.7) acts as (100, 75) for every
    // step.
    const double cx = std::trunc(p.centreX), cy = std::trunc(p.centreY);
    double x = xi, y = yi;
    if (p.k != 0) {
        // R is the source half-diagonal. A point at radius r moves to radius R(t + k·t³) with t =
        // r/R, so a point at R moves to R(1 + k). For a 600x800 source, R is 500, and with k = 0.1
        // the point (300, 400) about the origin goes to (330, 440).
        const double R = std::sqrt((sh / 2) * (sh / 2) + (sw / 2) * (sw / 2));
        const double dx = x - cx, dy = y - cy, r = std::hypot(dx, dy);
        // At r = 0 the centre pixel stays put, which also avoids dividing by zero.
        if (r > 0) {
            const double t = r / R;
            x = cx + dx * ((t * t * t * p.k + t) * R / r);
            y = cy + dy * ((t * t * t * p.k + t) * R / r);
        }
    }
    // x is normalised to [0, 1] across the source and raised to 1.05 for the right eye or 1/1.05
    // for the left, so both source edges stay fixed and the middle bends. At width 100 and x = 50
    // this gives about 51.68 for the left eye and 48.30 for the right.
    if (p.keystone)
        x = std::pow((x - p.src.left) / sw, right ? 1.05 : 1 / 1.05) * sw + p.src.left;
    // Scaling needs both factors nonzero; if either is zero the step is skipped and the shift
    // below uses a factor of 1.
    const bool scaled = p.scaleX != 0 && p.scaleY != 0;
    if (scaled) {
        // The destination coordinate is divided, so a scale of 1.25 maps a 400-wide destination
        // onto a 320-wide source.
        x /= p.scaleX;
        y /= p.scaleY;
    }
    const double a = p.angle * kPi / 180;
    if (a != 0) {
        const double dist = std::hypot(x - cx, y - cy);
        // The right eye turns by +a and the left by -a. With centre (50, 50) and 90 degrees,
        // destination (60, 50) gives (50, 60) for the right eye and (50, 40) for the left.
        const double th = std::atan2(y - cy, x - cx) + (right ? a : -a);
        x = cx + dist * std::cos(th);
        y = cy + dist * std::sin(th);
    }
    const double sx = scaled ? p.scaleX : 1, sy = scaled ? p.scaleY : 1;
    // The eyes move in opposite directions: the left reads +shiftX and -shiftY, the right -shiftX
    // and +shiftY, each multiplied by the scale in use.
    x += (right ? -1 : 1) * p.shiftX * sx;
    y += (right ? 1 : -1) * p.shiftY * sy;
    // The right and bottom bounds are exclusive. Written as a negation, a NaN coordinate also
    // counts as outside.
    if (!(x >= p.src.left && x < p.src.right && y >= p.src.top && y < p.src.bottom))
        return {false, x, y};
    return {true, x, y};
}

// Near a bounds edge or a rounding boundary the float result may fall either
// way; elsewhere it must agree exactly.
bool NearEdge(const Params &p, const RefPoint &r)
{
    // Right and bottom are the exclusive bounds, so a point just below them is near an edge too.
    auto within = [](double v, double edge) { return std::fabs(v - edge) < kTolerance; };
    return within(r.x, p.src.left) || within(r.x, p.src.right) || within(r.y, p.src.top) ||
           within(r.y, p.src.bottom);
}

// True when the fraction is within tolerance of .5, where single-precision drift can send rounding
// either way.
bool NearHalf(double v) { return std::fabs(v - std::floor(v) - 0.5) < kTolerance; }

struct ModelCase {
    const char *name;
    Params p;
};

// The tables of both eyes against the model, pixel by pixel.
void CompareWithModel(const ModelCase &c)
{
    SCOPED_TRACE(c.name);
    CImageTransform t;
    Configure(t, c.p);
    // The tables must be built before the float map, the int map or the runs can be read.
    ASSERT_EQ(S_OK, t.BuildTables());
    const LONG w = c.p.dst.right - c.p.dst.left, h = c.p.dst.bottom - c.p.dst.top;
    // One entry per destination pixel, for example 400 x 300 = 120000.
    ASSERT_EQ(static_cast<UINT>(w * h), t.GetEntryCount());
    int mismatches = 0, filled = 0;
    // Eye 2 is the right eye for Reference; eye 1 is the left.
    for (int eye = 1; eye <= 2; ++eye) {
        std::vector<MapPointF> floats(static_cast<size_t>(w) * h);
        ASSERT_EQ(S_OK, t.BuildFloatMap(eye, floats.data(), floats.size()));
        const MapPointF *fmap = floats.data();
        const MapPoint16 *imap = t.GetIntMap(eye);
        ASSERT_NE(nullptr, imap);
        for (LONG y = 0; y < h; ++y) {
            for (LONG x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                RefPoint r = Reference(c.p, x, y, eye == 2);
                // In common-area mode a pixel keeps its source only if the other eye also has one.
                // If the other eye is clearly outside, this eye's entry must be empty. If the
                // other eye lies within tolerance of a bound, the table may have decided either
                // way, so the pixel is not checked at all.
                if (c.p.commonArea) {
                    RefPoint other = Reference(c.p, x, y, eye != 2);
                    if (!other.valid && !NearEdge(c.p, other))
                        r.valid = false;
                    if (!other.valid && NearEdge(c.p, other))
                        continue;  // either answer is right
                }
                // A negative coordinate in the float map marks a pixel with no source.
                const bool gotValid = fmap[i].x >= 0 && fmap[i].y >= 0;
                // Near a bound, only a disagreement about validity is excused; if both sides
                // agree, the coordinates are still compared below.
                if (NearEdge(c.p, r) && gotValid != r.valid)
                    continue;
                if (gotValid != r.valid) {
                    // Every mismatch is counted but only the first four are printed; the count is
                    // checked once all pixels are done.
                    if (++mismatches < 5)
                        ADD_FAILURE() << "eye " << eye << " at (" << x << "," << y << "): got (" << fmap[i].x
                                      << "," << fmap[i].y << ") expected " << (r.valid ? "" : "none ") << "("
                                      << r.x << "," << r.y << ")";
                    continue;
                }
                // Empty pixels must hold (-1, -1) in the integer map.
                if (!r.valid) {
                    EXPECT_EQ(-1, imap[i].x);
                    EXPECT_EQ(-1, imap[i].y);
                    continue;
                }
                ++filled;
                if (std::fabs(fmap[i].x - r.x) > kTolerance || std::fabs(fmap[i].y - r.y) > kTolerance) {
                    if (++mismatches < 5)
                        ADD_FAILURE() << "eye " << eye << " at (" << x << "," << y << "): got (" << fmap[i].x
                                      << "," << fmap[i].y << ") expected (" << r.x << "," << r.y << ")";
                }
                // Integer entries are the model rounded half up, except where the model sits
                // within tolerance of .5 and either neighbour is acceptable.
                if (!NearHalf(r.x)) {
                    EXPECT_EQ(static_cast<int>(std::floor(r.x + 0.5)), imap[i].x);
                }
                if (!NearHalf(r.y)) {
                    EXPECT_EQ(static_cast<int>(std::floor(r.y + 0.5)), imap[i].y);
                }
            }
        }
    }
    EXPECT_EQ(0, mismatches);
    EXPECT_GT(filled, 0);  // the case must exercise mapped pixels, not only empty ones
    // The runs, where there are any, spell out the same table.
    for (int eye = 1; eye <= 2; ++eye) {
        const WarpRunTable runs = t.GetRuns(eye);
        // A null runs pointer means no run table was built for this eye; only the per-pixel table
        // is checked then.
        if (!runs.runs)
            continue;
        ASSERT_EQ(w, runs.width);
        ASSERT_EQ(h, runs.height);
        const MapPoint16 *imap = t.GetIntMap(eye);
        for (LONG y = 0; y < h; ++y) {
            LONG x = 0;
            // Runs of row y occupy rowStart[y] up to rowStart[y + 1]. A run whose from.y is
            // negative covers empty pixels; any other run covers count pixels in one source row
            // with x rising by one per pixel. The counts of a row must add up to exactly w.
            for (uint32_t i = runs.rowStart[y]; i < runs.rowStart[y + 1]; ++i)
                for (int32_t n = 0; n < runs.runs[i].count; ++n, ++x) {
                    const MapPoint16 got = imap[static_cast<size_t>(y) * w + x], from = runs.runs[i].from;
                    if (from.y < 0)
                        ASSERT_LT(got.y, 0) << eye << ": " << x << "," << y;
                    else
                        ASSERT_TRUE(got.x == from.x + n && got.y == from.y) << eye << ": " << x << "," << y;
                }
            ASSERT_EQ(w, x) << "row " << y;
        }
    }
}

TEST(ImageTransform, TablesMatchTheDoubleModel)
{
    const RECT src = {0, 0, 320, 240};
    // Fields in Params order: source, destination, angle, scaleX, scaleY, centreX, centreY,
    // shiftX, shiftY, k, keystone, commonArea.
    const ModelCase cases[] = {
        {"identity", {src, src, 0, 1, 1, 160, 120}},
        {"no scale set", {src, src}},
        {"rotation 3 degrees", {src, src, 3.0, 1, 1, 160, 120}},
        {"rotation -90 about a corner", {src, src, -90.0, 1, 1, 0, 0}},
        {"barrel", {src, src, 0, 1, 1, 160, 120, 0, 0, 0.08}},
        {"pincushion", {src, src, 0, 1, 1, 160, 120, 0, 0, -0.05}},
        {"scale down into a larger destination", {src, {0, 0, 400, 300}, 0, 1.25, 1.25, 160, 120}},
        {"shift", {src, src, 0, 1, 1, 160, 120, 6.5, -3.25}},
        {"keystone", {src, src, 0, 1, 1, 160, 120, 0, 0, 0, true}},
        {"everything", {src, {0, 0, 400, 300}, 2.5, 1.25, 1.25, 160, 120, 4, 2, 0.06, true}},
        {"everything, common area",
         {src, {0, 0, 400, 300}, -1.5, 1.25, 1.25, 160, 120, 8, 3, 0.04, false, true}},
        {"offset source", {{40, 30, 360, 270}, {0, 0, 320, 240}, 1.0, 1, 1, 200, 150, 2, 1, 0.02, true}},
        {"odd size, fractional centre",
         {{0, 0, 201, 151}, {0, 0, 201, 151}, 4.0, 1, 1, 100.9, 75.7, 1, 1, 0.1}},
    };
    for (const auto &c : cases)
        CompareWithModel(c);
}

// Full HD per eye, rotation and barrel: the single-precision steps must stay
// within tolerance at the far edges of a large frame too.
TEST(ImageTransform, FullHdRotationAndBarrelMatchTheModel)
{
    // A shift of 9.6, 5.4 is half a percent of each dimension, so the shift step is exercised
    // alongside rotation and barrel.
    CompareWithModel(
        {"1920x1080", {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.5, 1, 1, 960, 540, 9.6, 5.4, 0.05}});
}

// Turning and barrel at one scale leave long runs of neighbours: the frames
// are warped a run at a time. Scaling up repeats pixels: no runs.
TEST(ImageTransform, AlignmentTablesFallIntoRuns)
{
    CImageTransform t;
    t.SetSourceRect(0, 0, 1920, 1080);
    t.SetDestRect(0, 0, 1920, 1080);
    t.SetCentre(960, 540);
    t.SetScale(1, 1);
    t.SetAngle(1.5);
    t.SetRadialFactor(0.05);
    ASSERT_EQ(S_OK, t.BuildTables());
    for (int eye = 1; eye <= 2; ++eye) {
        const WarpRunTable runs = t.GetRuns(eye);
        ASSERT_NE(nullptr, runs.runs);
        // rowStart[1080] is the total number of runs in the frame, so the quotient is the average
        // number of pixels per run. It must exceed 8, which means fewer than about 259200 runs.
        EXPECT_GT(1920u * 1080u / runs.rowStart[1080], 8u) << "pixels a run";
    }
    // At scale 3 each source pixel serves about three destination pixels, so neighbours rarely
    // step by exactly one column, and the test expects no run table.
    t.SetScale(3, 3);
    ASSERT_EQ(S_OK, t.BuildTables());
    EXPECT_EQ(nullptr, t.GetRuns(1).runs);
}

TEST(ImageTransform, IdentityMapsEveryPixelToItself)
{
    CImageTransform t;
    // No BuildTables call: LookupInt answers on its own, and eye 0 is expected to give the
    // identity as well.
    Configure(t, Params{{0, 0, 64, 48}, {0, 0, 64, 48}, 0, 1, 1, 32, 24});
    for (int eye : {0, 1, 2}) {
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                MapPointI p = t.LookupInt(x, y, eye);
                ASSERT_EQ(x, p.x);
                ASSERT_EQ(y, p.y);
            }
        }
    }
}

TEST(ImageTransform, ShiftPercentMovesEachEyeByHalf)
{
    CImageTransform t;
    t.SetSourceRect(0, 0, 640, 480);
    t.SetDestRect(0, 0, 640, 480);
    t.SetScale(1, 1);
    t.SetCentre(320, 240);
    // 10 percent of 640 is 64 pixels, half for each eye: the left reads x + 32 and the right x -
    // 32. Hence the boundary columns 31/32 and 607/608, where 608 + 32 = 640 is already outside.
    t.SetShiftPercent(10, 0);
    for (int x : {0, 31, 32, 100, 607, 608, 639}) {
        MapPointI l = t.LookupInt(x, 200, 1), r = t.LookupInt(x, 200, 2);
        EXPECT_EQ(x + 32 < 640 ? x + 32 : -1, l.x) << x;
        EXPECT_EQ(x - 32 >= 0 ? x - 32 : -1, r.x) << x;
        EXPECT_EQ(x + 32 < 640 ? 200 : -1, l.y);
    }
    // The vertical shift moves the left eye up (towards row 0), the right down.
    t.SetShiftPercent(0, 10);
    // 10 percent of 480 is 48, split as 24 per eye.
    EXPECT_EQ(200 - 24, t.LookupInt(5, 200, 1).y);
    EXPECT_EQ(200 + 24, t.LookupInt(5, 200, 2).y);
}

// With no scale set, a percentage must still give a finite shift.
TEST(ImageTransform, ShiftPercentWithoutScale)
{
    CImageTransform t;
    t.SetSourceRect(0, 0, 640, 480);
    t.SetDestRect(0, 0, 640, 480);
    t.SetShiftPercent(10, 0);
    // With no scale set, the factor is 1, so the same 32 pixels apply: 100 becomes 132 for the
    // left eye and 68 for the right.
    EXPECT_EQ(132, t.LookupInt(100, 10, 1).x);
    EXPECT_EQ(68, t.LookupInt(100, 10, 2).x);
}

TEST(ImageTransform, CommonAreaEmptiesBothEyes)
{
    CImageTransform t;
    t.SetSourceRect(0, 0, 640, 480);
    t.SetDestRect(0, 0, 640, 480);
    t.SetScale(1, 1);
    t.SetShiftPercent(10, 0);
    // 620 + 32 = 652, which is past 640.
    EXPECT_EQ(-1, t.LookupInt(620, 10, 1).x);  // the left eye reads past the right edge
    EXPECT_EQ(588, t.LookupInt(620, 10, 2).x);
    // From here a pixel is empty in both eyes when either eye reads outside the source: at x = 620
    // the left eye does, and at x = 10 the right eye reads -22.
    t.SetCommonAreaOnly(true);
    for (int eye : {1, 2}) {
        MapPointI p = t.LookupInt(620, 10, eye);
        EXPECT_EQ(-1, p.x);
        EXPECT_EQ(-1, p.y);
        p = t.LookupInt(10, 10, eye);  // the right eye reads before the left edge
        EXPECT_EQ(-1, p.x);
    }
    // At x = 100 both eyes are inside the source (132 and 68), so the pixel survives.
    EXPECT_EQ(132, t.LookupInt(100, 10, 1).x);
}

TEST(ImageTransform, KeystoneBendsTheEyesApart)
{
    CImageTransform t;
    t.SetSourceRect(0, 0, 100, 100);
    t.SetDestRect(0, 0, 100, 100);
    t.SetScale(1, 1);
    t.SetKeystone(true);
    ASSERT_EQ(S_OK, t.BuildTables());
    // Row-major index of destination (50, 10) in a 100-wide table.
    const size_t i = 10 * 100 + 50;
    std::vector<MapPointF> left(100 * 100), right(100 * 100);
    ASSERT_EQ(S_OK, t.BuildFloatMap(1, left.data(), left.size()));
    ASSERT_EQ(S_OK, t.BuildFloatMap(2, right.data(), right.size()));
    EXPECT_NEAR(100 * std::pow(0.5, 1 / 1.05), left[i].x, kTolerance);
    EXPECT_NEAR(51.68, left[i].x, 0.005);
    EXPECT_NEAR(48.30, right[i].x, 0.005);
    // 51.68 rounds to 52 and 48.30 to 48; keystone leaves y at 10.
    EXPECT_EQ(52, t.GetIntMap(1)[i].x);
    EXPECT_EQ(48, t.GetIntMap(2)[i].x);
    EXPECT_EQ(10, t.GetIntMap(2)[i].y);
}

TEST(ImageTransform, RadialMovesTheHalfDiagonalOutByK)
{
    // Source 600 x 800: the half-diagonal R is 500. About a centre at the
    // origin, the point (300, 400) lies at R and moves to 1.1 R.
    CImageTransform t;
    t.SetSourceRect(0, 0, 600, 800);
    t.SetDestRect(0, 0, 600, 800);
    t.SetRadialFactor(0.1);
    // MapPoint gives the unrounded point without tables; the radial step is the same for both
    // eyes, so eye 2's integer lookup expects the same point.
    MapPointF p = t.MapPoint(300, 400, 1);
    EXPECT_NEAR(330.0, p.x, kTolerance);
    EXPECT_NEAR(440.0, p.y, kTolerance);
    MapPointI q = t.LookupInt(300, 400, 2);
    EXPECT_EQ(330, q.x);
    EXPECT_EQ(440, q.y);
}

TEST(ImageTransform, RotationTurnsTheEyesOppositeWays)
{
    // No scale is set; rotation alone moves the point 10 pixels around the centre.
    CImageTransform t;
    t.SetSourceRect(0, 0, 100, 100);
    t.SetDestRect(0, 0, 100, 100);
    t.SetCentre(50, 50);
    t.SetAngle(90);
    MapPointI r = t.LookupInt(60, 50, 2), l = t.LookupInt(60, 50, 1);
    EXPECT_EQ(50, r.x);
    EXPECT_EQ(60, r.y);
    EXPECT_EQ(50, l.x);
    EXPECT_EQ(40, l.y);
}

// Each setter keeps the tables when given the value it holds and drops them
// when the value changes.
TEST(ImageTransform, OnlyAChangedParameterRebuilds)
{
    // same re-applies the value the object already holds; changed moves it by a small step.
    struct Setter {
        const char *name;
        void (*same)(CImageTransform &);
        void (*changed)(CImageTransform &);
    };
    // Keystone and common area are never set in the setup below, so their same value is the one a
    // new object is expected to start with.
    const Setter setters[] = {
        {"source", [](CImageTransform &t) { t.SetSourceRect(0, 0, 64, 48); },
         [](CImageTransform &t) { t.SetSourceRect(0, 0, 64, 47); }},
        {"source moved", [](CImageTransform &t) { t.SetSourceRect(0, 0, 64, 48); },
         [](CImageTransform &t) { t.SetSourceRect(1, 0, 65, 48); }},
        {"dest", [](CImageTransform &t) { t.SetDestRect(0, 0, 64, 48); },
         [](CImageTransform &t) { t.SetDestRect(0, 0, 65, 48); }},
        {"angle", [](CImageTransform &t) { t.SetAngle(2.5); }, [](CImageTransform &t) { t.SetAngle(2.6); }},
        {"centre", [](CImageTransform &t) { t.SetCentre(32.7, 24.2); },
         [](CImageTransform &t) { t.SetCentre(33.1, 24.2); }},
        {"scale", [](CImageTransform &t) { t.SetScale(1, 1); }, [](CImageTransform &t) { t.SetScale(1, 2); }},
        {"shift", [](CImageTransform &t) { t.SetShift(3, 4); }, [](CImageTransform &t) { t.SetShift(3, 5); }},
        {"radial", [](CImageTransform &t) { t.SetRadialFactor(0.1); },
         [](CImageTransform &t) { t.SetRadialFactor(0.2); }},
        {"common area", [](CImageTransform &t) { t.SetCommonAreaOnly(false); },
         [](CImageTransform &t) { t.SetCommonAreaOnly(true); }},
        {"keystone", [](CImageTransform &t) { t.SetKeystone(false); },
         [](CImageTransform &t) { t.SetKeystone(true); }},
    };
    for (const auto &s : setters) {
        SCOPED_TRACE(s.name);
        CImageTransform t;
        t.SetSourceRect(0, 0, 64, 48);
        t.SetDestRect(0, 0, 64, 48);
        t.SetAngle(2.5);
        t.SetCentre(32.7, 24.2);
        t.SetScale(1, 1);
        t.SetShift(3, 4);
        t.SetRadialFactor(0.1);
        ASSERT_EQ(S_OK, t.BuildTables());
        // Compared as a pointer: an unchanged setter must leave the very same buffer in place.
        const MapPoint16 *before = t.GetIntMap(1);
        s.same(t);
        EXPECT_TRUE(t.TablesValid());
        EXPECT_EQ(before, t.GetIntMap(1));
        s.changed(t);
        EXPECT_FALSE(t.TablesValid());
        // A changed setter must release the tables, leaving no map and a count of zero.
        EXPECT_EQ(nullptr, t.GetIntMap(1));
        EXPECT_EQ(0u, t.GetEntryCount());
    }
}

TEST(ImageTransform, LookupOutsideTheTablesAndEmptyDestinations)
{
    CImageTransform t;
    t.SetSourceRect(0, 0, 8, 8);
    t.SetDestRect(0, 0, 8, 8);
    // Coordinates outside the destination, including far ones, give (-1, -1) without any build.
    const int outside[][2] = {{-1, 0}, {0, -1}, {8, 0}, {0, 8}, {100000, 100000}, {-100000, 3}};
    for (const auto &xy : outside) {
        MapPointI p = t.LookupInt(xy[0], xy[1], 1);
        EXPECT_EQ(-1, p.x) << xy[0] << "," << xy[1];
        EXPECT_EQ(-1, p.y);
    }
    // Zero width, zero height and inverted rectangles: the build succeeds with valid but empty
    // tables.
    const RECT empties[] = {{0, 0, 8, 0}, {0, 0, 0, 8}, {0, 0, -5, -5}, {4, 4, 2, 2}};
    for (const RECT &d : empties) {
        t.SetDestRect(d.left, d.top, d.right, d.bottom);
        EXPECT_EQ(S_OK, t.BuildTables());
        EXPECT_TRUE(t.TablesValid());
        EXPECT_EQ(0u, t.GetEntryCount());
        EXPECT_EQ(-1, t.LookupInt(0, 0, 2).x);
    }
    // An empty source gives no source pixel anywhere, even with every
    // correction on.
    t.SetDestRect(0, 0, 8, 8);
    // A zero-size source; the corrections below must not produce a source pixel from it.
    t.SetSourceRect(0, 0, 0, 0);
    t.SetRadialFactor(0.3);
    t.SetKeystone(true);
    t.SetAngle(10);
    t.SetShiftPercent(5, 5);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(-1, t.LookupInt(x, y, 1).x);
}

}  // namespace
