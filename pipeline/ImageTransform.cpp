#include "pipeline/ImageTransform.h"
#include "pipeline/kernels/TransformKernels.h"
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Keystone exponents: the right eye's columns bend one way, the left eye's
// the other.
constexpr double kKeystoneRight = 1.05;
constexpr double kKeystoneLeft = 1.0 / 1.05;

// Everything the mapping of one point needs, taken out of the object once so
// the per-pixel loop reads plain locals.
struct MapParams {
    float cx, cy;
    float srcLeft, srcTop, srcRight, srcBottom, srcWidth;
    LONG dstLeft, dstTop, dstRight, dstBottom;
    bool radial;
    double k, radius;
    bool keystone;
    bool scale;
    float scaleX, scaleY;
    bool rotate;
    double cosA, sinA;
    float shiftX, shiftY;  // already multiplied by the scale
};

MapPointF Map(const MapParams &p, int xi, int yi, bool right)
{
    const MapPointF none = {-1.0f, -1.0f};
    if (xi < p.dstLeft || xi >= p.dstRight || yi < p.dstTop || yi >= p.dstBottom)
        return none;
    float x = static_cast<float>(xi), y = static_cast<float>(yi);

    if (p.radial) {
        const double dx = x - p.cx, dy = y - p.cy;
        const float r = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        if (r > 0.0f) {
            const double t = r / p.radius;
            const double f = (t * t * t * p.k + t) * p.radius / r;
            x = static_cast<float>(p.cx + dx * f);
            y = static_cast<float>(p.cy + dy * f);
        }
    }
    if (p.keystone) {
        const double u = (static_cast<double>(x) - p.srcLeft) / p.srcWidth;
        x = static_cast<float>(std::pow(u, right ? kKeystoneRight : kKeystoneLeft) * p.srcWidth + p.srcLeft);
    }
    if (p.scale) {
        x = x / p.scaleX;
        y = y / p.scaleY;
    }
    if (p.rotate) {
        // Turning about the centre by +a (right eye) or -a (left eye); the
        // matrix form equals centre + dist x (cos, sin)(atan2 + a).
        const double dx = x - p.cx, dy = y - p.cy;
        const double s = right ? p.sinA : -p.sinA;
        x = static_cast<float>(p.cx + dx * p.cosA - dy * s);
        y = static_cast<float>(p.cy + dx * s + dy * p.cosA);
    }
    if (right) {
        x = x - p.shiftX;
        y = y + p.shiftY;
    } else {
        x = x + p.shiftX;
        y = y - p.shiftY;
    }
    // Written so that a NaN (a keystone of a point left of the source) counts
    // as outside.
    if (!(x >= p.srcLeft && x < p.srcRight && y >= p.srcTop && y < p.srcBottom))
        return none;
    return {x, y};
}

int32_t RoundToPixel(float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); }

// Largest source size whose rounded points (up to one past the last pixel)
// fit an entry.
constexpr LONG kMaxTableSource = 32766;

}  // namespace

void CImageTransform::Invalidate()
{
    m_pLeftInt.reset();
    m_pRightInt.reset();
    for (Runs &r : m_runs)
        r = Runs();
    m_nEntries = 0;
    m_bValid = false;
}

void CImageTransform::StoreRect(RECT &rc, LONG &width, LONG &height, LONG left, LONG top, LONG right,
                                LONG bottom)
{
    // The mapping reads the rectangle's position too (the keystone origin and
    // the final bounds test), so a move invalidates as well as a resize.
    Store(rc.left, left);
    Store(rc.top, top);
    Store(rc.right, right);
    Store(rc.bottom, bottom);
    width = right - left;
    height = bottom - top;
}

void CImageTransform::SetSourceRect(LONG left, LONG top, LONG right, LONG bottom)
{
    StoreRect(m_rcSource, m_nSrcWidth, m_nSrcHeight, left, top, right, bottom);
}

void CImageTransform::SetDestRect(LONG left, LONG top, LONG right, LONG bottom)
{
    StoreRect(m_rcDest, m_nDstWidth, m_nDstHeight, left, top, right, bottom);
}

void CImageTransform::SetAngle(double degrees) { Store(m_dAngle, degrees); }

void CImageTransform::SetCentre(double x, double y)
{
    Store(m_nCentreX, static_cast<LONG>(x));
    Store(m_nCentreY, static_cast<LONG>(y));
}

void CImageTransform::SetScale(double x, double y)
{
    Store(m_fScaleX, static_cast<float>(x));
    Store(m_fScaleY, static_cast<float>(y));
}

void CImageTransform::SetShift(double x, double y)
{
    Store(m_fShiftX, static_cast<float>(x));
    Store(m_fShiftY, static_cast<float>(y));
}

void CImageTransform::SetShiftPercent(double xPercent, double yPercent)
{
    // A zero scale means no scaling here as in the mapping; dividing by it
    // would make the shift infinite.
    const double sx = m_fScaleX != 0.0f ? m_fScaleX : 1.0;
    const double sy = m_fScaleY != 0.0f ? m_fScaleY : 1.0;
    SetShift(m_nSrcWidth * xPercent / 200.0 / sx, m_nSrcHeight * yPercent / 200.0 / sy);
}

void CImageTransform::SetRadialFactor(double k) { Store(m_dRadial, k); }
void CImageTransform::SetCommonAreaOnly(bool on) { Store(m_bCommonAreaOnly, on); }
void CImageTransform::SetKeystone(bool on) { Store(m_bKeystone, on); }

static MapParams ParamsOf(double angle, float scaleX, float scaleY, LONG centreX, LONG centreY, float shiftX,
                          float shiftY, double k, bool keystone, const RECT &src, const RECT &dst)
{
    MapParams p = {};
    p.cx = static_cast<float>(centreX);
    p.cy = static_cast<float>(centreY);
    p.srcLeft = static_cast<float>(src.left);
    p.srcTop = static_cast<float>(src.top);
    p.srcRight = static_cast<float>(src.right);
    p.srcBottom = static_cast<float>(src.bottom);
    p.srcWidth = static_cast<float>(src.right - src.left);
    const float srcHeight = static_cast<float>(src.bottom - src.top);
    p.dstLeft = dst.left;
    p.dstTop = dst.top;
    p.dstRight = dst.right;
    p.dstBottom = dst.bottom;
    p.k = k;
    p.radius = std::sqrt((srcHeight / 2.0f) * (srcHeight / 2.0f) + (p.srcWidth / 2.0f) * (p.srcWidth / 2.0f));
    p.radial = k != 0.0 && p.radius > 0.0;
    p.keystone = keystone;
    p.scale = scaleX != 0.0f && scaleY != 0.0f;
    p.scaleX = scaleX;
    p.scaleY = scaleY;
    const double a = angle * kPi / 180.0;
    p.rotate = a != 0.0;
    p.cosA = std::cos(a);
    p.sinA = std::sin(a);
    const float sx = p.scale ? scaleX : 1.0f, sy = p.scale ? scaleY : 1.0f;
    p.shiftX = shiftX * sx;
    p.shiftY = shiftY * sy;
    return p;
}

MapPointF CImageTransform::MapPoint(int x, int y, int eye) const
{
    MapParams p = ParamsOf(m_dAngle, m_fScaleX, m_fScaleY, m_nCentreX, m_nCentreY, m_fShiftX, m_fShiftY,
                           m_dRadial, m_bKeystone, m_rcSource, m_rcDest);
    return Map(p, x, y, eye == RightEye);
}

HRESULT CImageTransform::BuildTables()
{
    if (m_bValid)
        return S_OK;
    Invalidate();
    const LONG w = m_nDstWidth, h = m_nDstHeight;
    if (w < 1 || h < 1) {
        m_bValid = true;  // valid and empty
        return S_OK;
    }
    if (m_rcSource.left < -kMaxTableSource || m_rcSource.top < -kMaxTableSource ||
        m_rcSource.right > kMaxTableSource || m_rcSource.bottom > kMaxTableSource)
        return E_INVALIDARG;
    const unsigned long long count = static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h);
    if (count > 0x7FFFFFFFull / sizeof(MapPoint16))
        return E_OUTOFMEMORY;
    m_pLeftInt.reset(new (std::nothrow) MapPoint16[count]);
    m_pRightInt.reset(new (std::nothrow) MapPoint16[count]);
    if (!m_pLeftInt || !m_pRightInt) {
        Invalidate();
        return E_OUTOFMEMORY;
    }

    const MapParams p = ParamsOf(m_dAngle, m_fScaleX, m_fScaleY, m_nCentreX, m_nCentreY, m_fShiftX, m_fShiftY,
                                 m_dRadial, m_bKeystone, m_rcSource, m_rcDest);
    auto entry = [](const MapPointF &f) {
        return MapPoint16{static_cast<int16_t>(RoundToPixel(f.x)), static_cast<int16_t>(RoundToPixel(f.y))};
    };
    size_t i = 0;
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x, ++i) {
            MapPointF l = Map(p, x, y, false);
            MapPointF r = Map(p, x, y, true);
            if (m_bCommonAreaOnly && (l.x < 0 || l.y < 0 || r.x < 0 || r.y < 0))
                l = r = {-1.0f, -1.0f};
            m_pLeftInt[i] = entry(l);
            m_pRightInt[i] = entry(r);
        }
    }
    m_nEntries = static_cast<UINT>(count);
    m_runs[0].Build(m_pLeftInt.get(), w, h);
    m_runs[1].Build(m_pRightInt.get(), w, h);
    m_bValid = true;
    return S_OK;
}

void CImageTransform::Runs::Build(const MapPoint16 *map, LONG w, LONG h)
{
    *this = Runs();
    const size_t entries = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t count = CountWarpRuns(map, w, h);
    // Below four pixels a run, a lookup per pixel reads less than the runs.
    if (count == 0 || count > entries / 4)
        return;
    runs.reset(new (std::nothrow) WarpRun[count]);
    rowStart.reset(new (std::nothrow) uint32_t[static_cast<size_t>(h) + 1]);
    if (!runs || !rowStart) {
        *this = Runs();
        return;
    }
    FillWarpRuns(map, w, h, runs.get(), rowStart.get());
    width = w;
    height = h;
}

HRESULT CImageTransform::BuildFloatMap(int eye, MapPointF *pMap, size_t count) const
{
    const LONG w = m_nDstWidth, h = m_nDstHeight;
    if (!pMap)
        return E_POINTER;
    if (w < 1 || h < 1)
        return S_OK;
    if (count < static_cast<size_t>(w) * static_cast<size_t>(h))
        return E_INVALIDARG;
    const MapParams p = ParamsOf(m_dAngle, m_fScaleX, m_fScaleY, m_nCentreX, m_nCentreY, m_fShiftX, m_fShiftY,
                                 m_dRadial, m_bKeystone, m_rcSource, m_rcDest);
    const bool right = eye == RightEye;
    size_t i = 0;
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x, ++i) {
            MapPointF own = Map(p, x, y, right);
            if (m_bCommonAreaOnly && own.x >= 0 && own.y >= 0) {
                const MapPointF other = Map(p, x, y, !right);
                if (other.x < 0 || other.y < 0)
                    own = {-1.0f, -1.0f};
            }
            pMap[i] = own;
        }
    }
    return S_OK;
}

MapPointI CImageTransform::LookupInt(int x, int y, int eye)
{
    const MapPointI none = {-1, -1};
    if (FAILED(BuildTables()))
        return none;
    const MapPoint16 *map = (eye == 0 || eye == LeftEye) ? m_pLeftInt.get() : m_pRightInt.get();
    const long long index = static_cast<long long>(m_nDstWidth) * y + x;
    if (!map || x < 0 || y < 0 || x >= m_nDstWidth || index >= static_cast<long long>(m_nEntries))
        return none;
    return {map[index].x, map[index].y};
}
