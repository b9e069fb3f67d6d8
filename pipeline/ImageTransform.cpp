#include "pipeline/ImageTransform.h"
#include "pipeline/kernels/TransformKernels.h"
#include "pipeline/kernels/WarpMapKernels.h"
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Largest source size whose rounded points (up to one past the last pixel)
// fit an entry.
constexpr LONG kMaxTableSource = 32766;

}  // namespace

void CImageTransform::Invalidate()
{
    // The storage stays for the next build: a slider's every step rebuilds,
    // and fresh pages would cost more than filling them.
    for (Runs &r : m_runs)
        r.built = false;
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

WarpMapParams CImageTransform::GetMapParams() const
{
    const RECT &src = m_rcSource, &dst = m_rcDest;
    WarpMapParams p;
    p.cx = static_cast<float>(m_nCentreX);
    p.cy = static_cast<float>(m_nCentreY);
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
    p.k = m_dRadial;
    p.radius = std::sqrt((srcHeight / 2.0f) * (srcHeight / 2.0f) + (p.srcWidth / 2.0f) * (p.srcWidth / 2.0f));
    p.radial = m_dRadial != 0.0 && p.radius > 0.0;
    p.keystone = m_bKeystone;
    p.scale = m_fScaleX != 0.0f && m_fScaleY != 0.0f;
    p.scaleX = m_fScaleX;
    p.scaleY = m_fScaleY;
    const double a = m_dAngle * kPi / 180.0;
    p.rotate = a != 0.0;
    p.cosA = std::cos(a);
    p.sinA = std::sin(a);
    const float sx = p.scale ? m_fScaleX : 1.0f, sy = p.scale ? m_fScaleY : 1.0f;
    p.shiftX = m_fShiftX * sx;
    p.shiftY = m_fShiftY * sy;
    p.commonAreaOnly = m_bCommonAreaOnly;
    return p;
}

MapPointF CImageTransform::MapPoint(int x, int y, int eye) const
{
    return WarpMapPoint(GetMapParams(), x, y, eye == RightEye);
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
    if (count > m_nCapacity) {
        // The old tables go first, so the two sizes are never held at once.
        m_pLeftInt.reset();
        m_pRightInt.reset();
        m_nCapacity = 0;
        m_pLeftInt.reset(new (std::nothrow) MapPoint16[count]);
        m_pRightInt.reset(new (std::nothrow) MapPoint16[count]);
        if (!m_pLeftInt || !m_pRightInt) {
            m_pLeftInt.reset();
            m_pRightInt.reset();
            return E_OUTOFMEMORY;
        }
        m_nCapacity = static_cast<size_t>(count);
    }

    const WarpMapParams p = GetMapParams();
    // Chosen once: the processor does not change.
    static const WarpMapRowFn mapRow = GetWarpMapRowKernel();
    Barrel barrel;
    if (p.radial && !p.keystone && !barrel.Begin(*this, w, h))
        return E_OUTOFMEMORY;
    // Below four pixels a run, a lookup per pixel reads less than the runs.
    const size_t runLimit = static_cast<size_t>(count) / 4;
    m_runs[0].Begin(w, h);
    m_runs[1].Begin(w, h);
    // Row by row, each row's runs taken while its entries are in the cache.
    for (LONG y = 0; y < h; ++y) {
        MapPoint16 *left = m_pLeftInt.get() + static_cast<size_t>(y) * w;
        MapPoint16 *right = m_pRightInt.get() + static_cast<size_t>(y) * w;
        mapRow(p, y, w, barrel.Row(p, y), left, right);
        m_runs[0].AddRow(y, left, runLimit);
        m_runs[1].AddRow(y, right, runLimit);
    }
    m_runs[0].Finish();
    m_runs[1].Finish();
    m_nEntries = static_cast<UINT>(count);
    m_bValid = true;
    return S_OK;
}

namespace {

// Grows an array to hold at least n elements, keeping nothing of what it
// held; false when it cannot.
template <class T> bool Reserve(std::unique_ptr<T[]> &array, size_t &capacity, size_t n)
{
    if (n <= capacity)
        return true;
    array.reset();
    capacity = 0;
    array.reset(new (std::nothrow) T[n]);
    if (!array)
        return false;
    capacity = n;
    return true;
}

// Up to this distance of the centre from the table's pixels the barrel
// factors are computed in whole pixels (the single-precision coordinates
// differ by whole pixels exactly).
constexpr LONG kMaxWholePixelDistance = 1 << 22;

}  // namespace

bool CImageTransform::Barrel::Begin(CImageTransform &t, LONG w, LONG h)
{
    owner = &t;
    width = w;
    cx = t.m_nCentreX;
    cy = t.m_nCentreY;
    if (std::abs(cx) > kMaxWholePixelDistance || std::abs(cy) > kMaxWholePixelDistance ||
        w > kMaxWholePixelDistance || h > kMaxWholePixelDistance)
        return true;  // the rows go through the point mapping
    if (!Reserve(t.m_barrelRow, t.m_nBarrelRowCapacity, static_cast<size_t>(w)))
        return false;
    // Mirrored around the centre when it lies over the table: a half row of
    // factors from the centre's column out to the farther edge, kept for the
    // row as far below the centre as this one is above it.
    mirrored = cx >= 0 && cx < w && cy >= 0 && cy < h;
    if (mirrored) {
        halfWidth = std::max(cx, w - 1 - cx) + 1;
        halfRows = std::max(cy, h - 1 - cy) + 1;
        const size_t cells = static_cast<size_t>(halfWidth) * static_cast<size_t>(halfRows);
        if (!Reserve(t.m_barrelHalves, t.m_nBarrelHalvesCapacity, cells) ||
            !Reserve(t.m_barrelDone, t.m_nBarrelDoneCapacity, static_cast<size_t>(halfRows)))
            return false;
        std::fill(t.m_barrelDone.get(), t.m_barrelDone.get() + halfRows, false);
    }
    active = true;
    return true;
}

const double *CImageTransform::Barrel::Row(const WarpMapParams &p, LONG y)
{
    if (!active)
        return nullptr;
    double *row = owner->m_barrelRow.get();
    if (!mirrored) {
        WarpBarrelRow(p, y, width, row);
        return row;
    }
    const LONG d = std::abs(y - cy);
    double *half = owner->m_barrelHalves.get() + static_cast<size_t>(d) * static_cast<size_t>(halfWidth);
    if (!owner->m_barrelDone[d]) {
        WarpBarrelFactors(p, d, 0, halfWidth, half);
        owner->m_barrelDone[d] = true;
    }
    // Columns left of the centre read the half row backwards.
    for (LONG x = 0; x < cx; ++x)
        row[x] = half[cx - x];
    std::copy(half, half + (width - cx), row + cx);
    return row;
}

void CImageTransform::Runs::Begin(LONG w, LONG h)
{
    built = false;
    count = 0;
    width = w;
    height = h;
    const size_t rows = static_cast<size_t>(h) + 1;
    if (rowCapacity < rows) {
        rowStart.reset(new (std::nothrow) uint32_t[rows]);
        rowCapacity = rowStart ? rows : 0;
    }
    collecting = rowStart != nullptr;
}

void CImageTransform::Runs::AddRow(LONG y, const MapPoint16 *row, size_t limit)
{
    if (!collecting)
        return;
    // A row adds at most one run a pixel; the array grows by half again at a
    // time, never past what is kept plus a row, and only on the first builds
    // of a size.
    const size_t need = count + static_cast<size_t>(width);
    if (need > capacity) {
        const size_t grown = std::min(std::max(need, capacity + capacity / 2), limit + width);
        std::unique_ptr<WarpRun[]> more(new (std::nothrow) WarpRun[grown]);
        if (!more) {
            collecting = false;
            return;
        }
        std::copy(runs.get(), runs.get() + count, more.get());
        runs = std::move(more);
        capacity = grown;
    }
    rowStart[y] = static_cast<uint32_t>(count);
    count += static_cast<size_t>(FillWarpRunsOfRow(row, width, runs.get() + count));
    if (count > limit)
        collecting = false;
}

void CImageTransform::Runs::Finish()
{
    if (!collecting)
        return;
    rowStart[height] = static_cast<uint32_t>(count);
    collecting = false;
    built = true;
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
    const WarpMapParams p = GetMapParams();
    const bool right = eye == RightEye;
    size_t i = 0;
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x, ++i) {
            MapPointF own = WarpMapPoint(p, x, y, right);
            if (m_bCommonAreaOnly && own.x >= 0 && own.y >= 0) {
                const MapPointF other = WarpMapPoint(p, x, y, !right);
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
    const MapPoint16 *map = GetIntMap(eye == 0 || eye == LeftEye ? LeftEye : RightEye);
    const long long index = static_cast<long long>(m_nDstWidth) * y + x;
    if (!map || x < 0 || y < 0 || x >= m_nDstWidth || index >= static_cast<long long>(m_nEntries))
        return none;
    return {map[index].x, map[index].y};
}
