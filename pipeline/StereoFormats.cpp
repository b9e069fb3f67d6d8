#include "pipeline/StereoFormats.h"

namespace {

struct GuidIndex {
    const GUID *guid;
    int index;
};

// Layout GUIDs as the control turns them into a Splitter value. MonoRight has
// no index of its own and is shown as MonoLeft.
constexpr GuidIndex kLayoutGuidToIndex[] = {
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

// Splitter value to the GUID written into files. Separate and FrameSequential
// are deliberately absent: they are never recorded as a file's layout.
constexpr GuidIndex kLayoutIndexToGuid[] = {
    {&GUID_StereoLayout_VHalfRL, StereoLayout_VHalfRL},
    {&GUID_StereoLayout_VRL, StereoLayout_VRL},
    {&GUID_StereoLayout_HRL, StereoLayout_HRL},
    {&GUID_StereoLayout_MonoLeft, StereoLayout_MonoLeft},
    {&GUID_StereoLayout_HHalfRL, StereoLayout_HHalfRL},
    {&GUID_StereoLayout_Interlaced, StereoLayout_Interlaced},
    {&GUID_StereoLayout_TriDefBB, StereoLayout_TriDefBB},
    {&GUID_StereoLayout_HLR, StereoLayout_HLR},
    {&GUID_StereoLayout_HHalfLR, StereoLayout_HHalfLR},
    {&GUID_StereoLayout_VLR, StereoLayout_VLR},
    {&GUID_StereoLayout_VHalfLR, StereoLayout_VHalfLR},
};

constexpr GuidIndex kOutputIndexToGuid[] = {
    {&GUID_StereoOutput_RowInterlaced, StereoOutput_RowInterlaced},
    {&GUID_StereoOutput_ColumnInterlaced, StereoOutput_ColumnInterlaced},
    {&GUID_StereoOutput_MonoLeft, StereoOutput_MonoLeft},
    {&GUID_StereoOutput_MonoRight, StereoOutput_MonoRight},
    {&GUID_StereoOutput_QuadBufferedStereo, StereoOutput_QuadBufferedStereo},
    {&GUID_StereoOutput_HRL, StereoOutput_HRL},
    {&GUID_StereoOutput_HHalfRL, StereoOutput_HHalfRL},
    {&GUID_StereoOutput_VRL, StereoOutput_VRL},
    {&GUID_StereoOutput_VHalfRL, StereoOutput_VHalfRL},
    {&GUID_StereoOutput_FullScreenTopBottom, StereoOutput_FullScreenTopBottom},
    {&GUID_StereoOutput_FullScreenSideBySide, StereoOutput_FullScreenSideBySide},
    {&GUID_StereoOutput_AnaglyphRedCyan, StereoOutput_AnaglyphRedCyan},
    {&GUID_StereoOutput_AnaglyphRedBlue, StereoOutput_AnaglyphRedBlue},
    {&GUID_StereoOutput_AnaglyphRedGreen, StereoOutput_AnaglyphRedGreen},
    {&GUID_StereoOutput_AnaglyphGreenBlue, StereoOutput_AnaglyphGreenBlue},
    {&GUID_StereoOutput_AnaglyphGreenPurple, StereoOutput_AnaglyphGreenPurple},
    {&GUID_StereoOutput_AnaglyphBlueYellow, StereoOutput_AnaglyphBlueYellow},
    {&GUID_StereoOutput_SoftwarePageFlipping, StereoOutput_SoftwarePageFlipping},
    {&GUID_StereoOutput_Multi9ViewTo3View, StereoOutput_Multi9ViewTo3View},
    {&GUID_StereoOutput_IWearVR920, StereoOutput_IWearVR920},
    {&GUID_StereoOutput_VLR, StereoOutput_VLR},
    {&GUID_StereoOutput_HLR, StereoOutput_HLR},
    {&GUID_StereoOutput_HHalfLR, StereoOutput_HHalfLR},
    {&GUID_StereoOutput_VHalfLR, StereoOutput_VHalfLR},
    {&GUID_StereoOutput_Z800, StereoOutput_Z800},
    {&GUID_StereoOutput_FullScreen3DTVSideBySide, StereoOutput_FullScreen3DTVSideBySide},
    {&GUID_StereoOutput_MonoLeftHalfWidth, StereoOutput_MonoLeftHalfWidth},
    {&GUID_StereoOutput_MonoRightHalfWidth, StereoOutput_MonoRightHalfWidth},
};

constexpr const GUID *kDeviceOutputModes[] = {
    &GUID_StereoOutput_SoftwarePageFlipping,
    &GUID_StereoOutput_IWearVR920,
    &GUID_StereoOutput_IWearVR920b,
    &GUID_StereoOutput_Multi9ViewTo3View,
    &GUID_StereoOutput_Z800,
};

struct GuidPair {
    const GUID *from;
    const GUID *to;
};

// Output modes whose picture has the geometry of an input layout.
constexpr GuidPair kOutputToLayout[] = {
    {&GUID_StereoOutput_HLR, &GUID_StereoLayout_HLR},
    {&GUID_StereoOutput_HRL, &GUID_StereoLayout_HRL},
    {&GUID_StereoOutput_HHalfLR, &GUID_StereoLayout_HHalfLR},
    {&GUID_StereoOutput_HHalfRL, &GUID_StereoLayout_HHalfRL},
    {&GUID_StereoOutput_MonoRight, &GUID_StereoLayout_MonoRight},
    {&GUID_StereoOutput_MonoLeft, &GUID_StereoLayout_MonoLeft},
    {&GUID_StereoOutput_VHalfLR, &GUID_StereoLayout_VHalfLR},
    {&GUID_StereoOutput_VHalfRL, &GUID_StereoLayout_VHalfRL},
    {&GUID_StereoOutput_VLR, &GUID_StereoLayout_VLR},
    {&GUID_StereoOutput_VRL, &GUID_StereoLayout_VRL},
};

template <size_t N>
GUID GuidOfIndex(const GuidIndex (&table)[N], int index)
{
    for (const GuidIndex &e : table) {
        if (e.index == index)
            return *e.guid;
    }
    return GUID_NULL;
}

} // namespace

int StereoLayoutGuidToIndex(REFGUID layout)
{
    for (const GuidIndex &e : kLayoutGuidToIndex) {
        if (IsEqualGUID(layout, *e.guid))
            return e.index;
    }
    return StereoLayout_VHalfRL;
}

GUID StereoLayoutIndexToGuid(int index) { return GuidOfIndex(kLayoutIndexToGuid, index); }

GUID StereoOutputIndexToGuid(int index) { return GuidOfIndex(kOutputIndexToGuid, index); }

bool IsDeviceOutputMode(REFGUID mode)
{
    for (const GUID *g : kDeviceOutputModes) {
        if (IsEqualGUID(mode, *g))
            return true;
    }
    return false;
}

GUID StereoOutputToLayoutGuid(REFGUID mode)
{
    for (const GuidPair &e : kOutputToLayout) {
        if (IsEqualGUID(mode, *e.from))
            return *e.to;
    }
    return GUID_NULL;
}
