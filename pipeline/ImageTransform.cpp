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

// Tables of at least this many entries are built on two threads (a
// thread's start costs less than a hundredth of their build).
constexpr unsigned long long kTwoThreadEntries = 1u << 18;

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
    if (p.radial && !p.keystone && !barrel.Begin(*this, p, w, h))
        return E_OUTOFMEMORY;
    // Below four pixels a run, a lookup per pixel reads less than the runs.
    const size_t runLimit = static_cast<size_t>(count) / 4;
    // The lower half of a large table on a second thread where the process
    // may use a second processor: a rebuild is waited for by the frame that
    // shows it.
    const LONG split = count >= kTwoThreadEntries && h > 1 && MayUseTwoProcessors() ? h / 2 : h;
    Band bands[2] = {{this, &p, mapRow, &barrel, 0, split, m_runs, runLimit},
                     {this, &p, mapRow, &barrel, split, h, m_lowerRuns, runLimit}};
    HANDLE worker = nullptr;
    if (split < h) {
        worker = CreateThread(nullptr, 0, BandThread, &bands[1], 0, nullptr);
        if (!worker)
            bands[1].Run();
    }
    bands[0].Run();
    if (worker) {
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
    if (split < h)
        for (int eye = 0; eye < 2; ++eye)
            m_runs[eye].Append(m_lowerRuns[eye], runLimit);
    m_nEntries = static_cast<UINT>(count);
    m_bValid = true;
    return S_OK;
}

void CImageTransform::Band::Run() const
{
    const LONG w = owner->m_nDstWidth;
    double *scratch = barrel->RowScratch(y0 == 0 ? 0 : 1);
    runs[0].Begin(w, owner->m_nDstHeight);
    runs[1].Begin(w, owner->m_nDstHeight);
    // Row by row, each row's runs taken while its entries are in the cache.
    for (LONG y = y0; y < y1; ++y) {
        MapPoint16 *left = owner->m_pLeftInt.get() + static_cast<size_t>(y) * w;
        MapPoint16 *right = owner->m_pRightInt.get() + static_cast<size_t>(y) * w;
        mapRow(*p, y, w, barrel->Row(*p, y, scratch), left, right);
        runs[0].AddRow(y - y0, left, runLimit);
        runs[1].AddRow(y - y0, right, runLimit);
    }
    runs[0].Finish();
    runs[1].Finish();
}

DWORD WINAPI CImageTransform::BandThread(void *pv)
{
    static_cast<const Band *>(pv)->Run();
    return 0;
}

bool CImageTransform::MayUseTwoProcessors()
{
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return false;
    return (process & (process - 1)) != 0;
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

bool CImageTransform::Barrel::Begin(CImageTransform &t, const WarpMapParams &p, LONG w, LONG h)
{
    owner = &t;
    width = w;
    cx = t.m_nCentreX;
    cy = t.m_nCentreY;
    if (std::abs(cx) > kMaxWholePixelDistance || std::abs(cy) > kMaxWholePixelDistance ||
        w > kMaxWholePixelDistance || h > kMaxWholePixelDistance)
        return true;  // the rows go through the point mapping
    // A row of factors for each of the two threads.
    if (!Reserve(t.m_barrelRows, t.m_nBarrelRowsCapacity, 2 * static_cast<size_t>(w)))
        return false;
    // Mirrored around the centre when it lies over the table: a half row of
    // factors from the centre's column out to the farther edge, for each
    // distance from the centre's row, serves the rows on both sides. All are
    // taken first, so the threads only read them.
    mirrored = cx >= 0 && cx < w && cy >= 0 && cy < h;
    if (mirrored) {
        halfWidth = std::max(cx, w - 1 - cx) + 1;
        const LONG halfRows = std::max(cy, h - 1 - cy) + 1;
        const size_t cells = static_cast<size_t>(halfWidth) * static_cast<size_t>(halfRows);
        if (!Reserve(t.m_barrelHalves, t.m_nBarrelHalvesCapacity, cells))
            return false;
        for (LONG d = 0; d < halfRows; ++d)
            WarpBarrelFactors(p, d, 0, halfWidth, t.m_barrelHalves.get() + static_cast<size_t>(d) * halfWidth);
    }
    active = true;
    return true;
}

double *CImageTransform::Barrel::RowScratch(int band) const
{
    return active ? owner->m_barrelRows.get() + static_cast<size_t>(band) * width : nullptr;
}

const double *CImageTransform::Barrel::Row(const WarpMapParams &p, LONG y, double *row) const
{
    if (!active)
        return nullptr;
    if (!mirrored) {
        WarpBarrelRow(p, y, width, row);
        return row;
    }
    const double *half =
        owner->m_barrelHalves.get() + static_cast<size_t>(std::abs(y - cy)) * static_cast<size_t>(halfWidth);
    // Columns left of the centre read the half row backwards.
    for (LONG x = 0; x < cx; ++x)
        row[x] = half[cx - x];
    std::copy(half, half + (width - cx), row + cx);
    return row;
}

void CImageTransform::Runs::Begin(LONG w, LONG rows)
{
    built = false;
    count = 0;
    width = w;
    height = 0;
    // Room for the whole table's rows: the lower half's are appended here.
    collecting = Reserve(rowStart, rowCapacity, static_cast<size_t>(rows) + 1);
}

bool CImageTransform::Runs::Hold(size_t n, size_t limit)
{
    if (n <= capacity)
        return true;
    // Grows by half again at a time, never past what is kept plus a row, and
    // only on the first builds of a size; what it holds is kept.
    const size_t grown = std::min(std::max(n, capacity + capacity / 2), limit + static_cast<size_t>(width));
    std::unique_ptr<WarpRun[]> more(new (std::nothrow) WarpRun[std::max(grown, n)]);
    if (!more)
        return false;
    std::copy(runs.get(), runs.get() + count, more.get());
    runs = std::move(more);
    capacity = std::max(grown, n);
    return true;
}

void CImageTransform::Runs::AddRow(LONG row, const MapPoint16 *entries, size_t limit)
{
    if (!collecting)
        return;
    // A row adds at most one run a pixel.
    if (!Hold(count + static_cast<size_t>(width), limit)) {
        collecting = false;
        return;
    }
    rowStart[row] = static_cast<uint32_t>(count);
    count += static_cast<size_t>(FillWarpRunsOfRow(entries, width, runs.get() + count));
    height = row + 1;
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

void CImageTransform::Runs::Append(const Runs &lower, size_t limit)
{
    if (!built)
        return;
    const size_t total = count + lower.count;
    const size_t rows = static_cast<size_t>(height) + static_cast<size_t>(lower.height);
    if (!lower.built || total > limit || rowCapacity < rows + 1 || !Hold(total, limit)) {
        built = false;
        return;
    }
    std::copy(lower.runs.get(), lower.runs.get() + lower.count, runs.get() + count);
    for (size_t i = 0; i <= static_cast<size_t>(lower.height); ++i)
        rowStart[height + i] = lower.rowStart[i] + static_cast<uint32_t>(count);
    count = total;
    height = static_cast<LONG>(rows);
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
