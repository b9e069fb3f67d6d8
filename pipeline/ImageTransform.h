// The alignment warp: for every destination pixel, the source pixel of each
// eye that belongs there after barrel correction, keystone, scaling, rotation
// about a centre and a shift (the two eyes turn and move in opposite
// directions). The mapping is computed once into per-pixel tables and only
// looked up per frame, until a parameter changes. A rebuild reuses the
// storage of the one before and computes whole rows with vector kernels, so
// a correction moved during playback shows in the next frame instead of
// stalling playback for several.
#pragma once
#include <windows.h>
#include <cstdint>
#include <memory>

#include "pipeline/kernels/MapPoint.h"
#include "pipeline/kernels/WarpMapKernels.h"

class CImageTransform {
public:
    // Eyes are numbered 1 (left) and 2 (right) in the mapping.
    enum Eye { LeftEye = 1, RightEye = 2 };

    CImageTransform() = default;
    virtual ~CImageTransform() = default;
    CImageTransform(const CImageTransform &) = delete;
    CImageTransform &operator=(const CImageTransform &) = delete;

    void SetSourceRect(LONG left, LONG top, LONG right, LONG bottom);
    void SetDestRect(LONG left, LONG top, LONG right, LONG bottom);
    void SetAngle(double degrees);
    // Rotation and barrel centre in source pixels (truncated to whole pixels).
    void SetCentre(double x, double y);
    // Destination-to-source scale; 0 on either axis means no scaling.
    void SetScale(double x, double y);
    // Pixels of the source, before scaling; each eye moves by it in opposite
    // directions.
    void SetShift(double x, double y);
    // Percent of the source size: each eye moves by half of it after scaling.
    void SetShiftPercent(double xPercent, double yPercent);
    // Barrel coefficient k: a point at the half-diagonal moves to (1 + k) times
    // its distance from the centre.
    void SetRadialFactor(double k);
    // A pixel that one eye cannot fill is left empty for both.
    void SetCommonAreaOnly(bool on);
    // Stretches the columns by a power law in opposite senses for the eyes
    // (used to synthesise a pseudo-stereo pair from a flat picture).
    void SetKeystone(bool on);

    // Builds both eyes' tables unless they are valid. E_OUTOFMEMORY when they
    // cannot be allocated, E_INVALIDARG for a source whose coordinates do not
    // fit an entry (the tables then stay empty).
    HRESULT BuildTables();
    bool TablesValid() const { return m_bValid; }

    // Source point of destination pixel (x, y) for eye 0 or 1 (left) or 2
    // (right); builds the tables if needed; (-1, -1) outside the table.
    MapPointI LookupInt(int x, int y, int eye);
    // One point mapped without the tables, for a single eye (1 or 2).
    MapPointF MapPoint(int x, int y, int eye) const;
    // The parameters as the mapping reads them.
    WarpMapParams GetMapParams() const;

    // The rounded table of eye 1 or 2, row by row over the destination size;
    // null until built.
    const MapPoint16 *GetIntMap(int eye) const
    {
        if (!m_bValid || m_nEntries == 0)
            return nullptr;
        return eye == RightEye ? m_pRightInt.get() : m_pLeftInt.get();
    }
    // The same table of eye 1 or 2 as runs of neighbouring pixels (see
    // WarpRun), to copy a run at a time; empty (null runs) until built, and
    // when the runs are too short to be worth it (under four pixels a run on
    // average: scaling up, for one) or could not be allocated.
    WarpRunTable GetRuns(int eye) const { return eye == RightEye ? m_runs[1].Table() : m_runs[0].Table(); }
    // The unrounded points of one eye over the whole destination, with the
    // common-area rule applied as the tables apply it. Nothing per frame reads
    // these: they are computed on request, for checking the tables.
    HRESULT BuildFloatMap(int eye, MapPointF *pMap, size_t count) const;
    UINT GetEntryCount() const { return m_nEntries; }
    LONG GetDestWidth() const { return m_nDstWidth; }
    LONG GetDestHeight() const { return m_nDstHeight; }
    LONG GetSourceWidth() const { return m_nSrcWidth; }
    LONG GetSourceHeight() const { return m_nSrcHeight; }
    double GetAngle() const { return m_dAngle; }
    double GetRadialFactor() const { return m_dRadial; }

private:
    void Invalidate();
    // Stores a rectangle's edges and keeps its width and height beside it.
    void StoreRect(RECT &rc, LONG &width, LONG &height, LONG left, LONG top, LONG right, LONG bottom);
    // Stores a parameter; a new value drops the tables.
    template <class T> void Store(T &field, T value)
    {
        if (field != value) {
            field = value;
            Invalidate();
        }
    }

    double m_dAngle = 0.0;
    float m_fScaleX = 0.0f;
    float m_fScaleY = 0.0f;
    LONG m_nCentreX = 0;
    LONG m_nCentreY = 0;
    float m_fShiftX = 0.0f;
    float m_fShiftY = 0.0f;
    double m_dRadial = 0.0;
    LONG m_nSrcWidth = 0;
    LONG m_nSrcHeight = 0;
    LONG m_nDstWidth = 0;
    LONG m_nDstHeight = 0;
    RECT m_rcSource = {0, 0, 0, 0};
    RECT m_rcDest = {0, 0, 0, 0};
    // One eye's runs with the index of each row's first, taken a row at a
    // time as the tables are built; the arrays are kept for the next build.
    struct Runs {
        std::unique_ptr<WarpRun[]> runs;
        size_t capacity = 0;  // runs the array holds
        size_t count = 0;     // runs so far
        std::unique_ptr<uint32_t[]> rowStart;
        size_t rowCapacity = 0;
        LONG width = 0, height = 0;
        bool collecting = false;  // taking rows; false once there are too many runs
        bool built = false;
        WarpRunTable Table() const
        {
            return built ? WarpRunTable{runs.get(), rowStart.get(), width, height} : WarpRunTable();
        }
        void Begin(LONG w, LONG h);
        // Row y's runs; beyond limit runs in all, the eye gets none.
        void AddRow(LONG y, const MapPoint16 *row, size_t limit);
        void Finish();
    };
    Runs m_runs[2];
    // The barrel factors of the rows of one build (see WarpBarrelFactors),
    // in the scratch arrays below.
    struct Barrel {
        CImageTransform *owner = nullptr;
        LONG width = 0, cx = 0, cy = 0;
        bool active = false;    // rows have factors; else the point mapping serves them
        bool mirrored = false;  // from half rows around the centre
        LONG halfWidth = 0, halfRows = 0;
        // False when the scratch cannot be allocated.
        bool Begin(CImageTransform &t, LONG w, LONG h);
        // The factors of row y, or null.
        const double *Row(const WarpMapParams &p, LONG y);
    };
    std::unique_ptr<double[]> m_barrelRow;
    size_t m_nBarrelRowCapacity = 0;
    std::unique_ptr<double[]> m_barrelHalves;
    size_t m_nBarrelHalvesCapacity = 0;
    std::unique_ptr<bool[]> m_barrelDone;
    size_t m_nBarrelDoneCapacity = 0;
    // The rounded tables, m_nCapacity entries each, of which m_nEntries are
    // valid.
    std::unique_ptr<MapPoint16[]> m_pLeftInt;
    std::unique_ptr<MapPoint16[]> m_pRightInt;
    size_t m_nCapacity = 0;
    UINT m_nEntries = 0;
    bool m_bCommonAreaOnly = false;
    bool m_bKeystone = false;
    bool m_bValid = false;
};
