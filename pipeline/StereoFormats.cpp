#include "pipeline/StereoFormats.h"
#include "pipeline/factory/OutputModeTable.h"

namespace {

struct GuidIndex {
    const GUID *guid;
    int index;
};

// Input layouts with a Splitter value, in both directions. MonoRight has no
// index of its own and is shown as MonoLeft; MonoLeft comes first, so index 3
// gives MonoLeft's GUID. Separate and FrameSequential are deliberately absent:
// they are never recorded as a file's layout.
constexpr GuidIndex kLayouts[] = {
    {&GUID_StereoLayout_VHalfRL, StereoLayout_VHalfRL},
    {&GUID_StereoLayout_VRL, StereoLayout_VRL},
    {&GUID_StereoLayout_HRL, StereoLayout_HRL},
    {&GUID_StereoLayout_MonoLeft, StereoLayout_MonoLeft},
    {&GUID_StereoLayout_MonoRight, StereoLayout_MonoLeft},
    {&GUID_StereoLayout_HHalfRL, StereoLayout_HHalfRL},
    {&GUID_StereoLayout_Interlaced, StereoLayout_Interlaced},
    {&GUID_StereoLayout_TriDefBB, StereoLayout_TriDefBB},
    {&GUID_StereoLayout_HLR, StereoLayout_HLR},
    {&GUID_StereoLayout_HHalfLR, StereoLayout_HHalfLR},
    {&GUID_StereoLayout_VLR, StereoLayout_VLR},
    {&GUID_StereoLayout_VHalfLR, StereoLayout_VHalfLR},
};

template <size_t N> GUID GuidOfIndex(const GuidIndex (&table)[N], int index)
{
    for (const GuidIndex &e : table) {
        if (e.index == index)
            return *e.guid;
    }
    return GUID_NULL;
}

}  // namespace

int StereoLayoutGuidToIndex(REFGUID layout)
{
    for (const GuidIndex &e : kLayouts) {
        if (IsEqualGUID(layout, *e.guid))
            return e.index;
    }
    return StereoLayout_VHalfRL;
}

GUID StereoLayoutIndexToGuid(int index) { return GuidOfIndex(kLayouts, index); }

GUID StereoOutputIndexToGuid(int index)
{
    const OutputModeRow *row = FindOutputModeByIndex(index);
    return row ? *StoredGuid(*row) : GUID_NULL;
}

const OutputModeRow *FindOutputMode(REFGUID mode)
{
    for (const OutputModeRow &row : kOutputModes) {
        if (row.guid && IsEqualGUID(mode, *row.guid))
            return &row;
    }
    return nullptr;
}

bool IsDeviceOutputMode(REFGUID mode)
{
    const OutputModeRow *row = FindOutputMode(mode);
    return row && DrawnAs(*row).Has(OutputMode_DeviceBound);
}

GUID StereoOutputToLayoutGuid(REFGUID mode)
{
    const OutputModeRow *row = FindOutputMode(mode);
    return row && row->inputLayout ? *row->inputLayout : GUID_NULL;
}
