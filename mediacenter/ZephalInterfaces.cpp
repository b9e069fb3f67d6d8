#include "mediacenter/ZephalInterfaces.h"

#include "pipeline/StereoFormats.h"

namespace {

struct OutputModeEntry {
    int index;
    const GUID *guid;
};

constexpr OutputModeEntry kOutputModes[] = {
    {StereoOutput_RowInterlaced, &GUID_StereoOutput_RowInterlaced},
    {StereoOutput_ColumnInterlaced, &GUID_StereoOutput_ColumnInterlaced},
    {StereoOutput_MonoLeft, &GUID_StereoOutput_MonoLeft},
    {StereoOutput_MonoRight, &GUID_StereoOutput_MonoRight},
    {StereoOutput_QuadBufferedStereo, &GUID_StereoOutput_QuadBufferedStereo},
    {StereoOutput_HRL, &GUID_StereoOutput_HRL},
    {StereoOutput_HHalfRL, &GUID_StereoOutput_HHalfRL},
    {StereoOutput_VRL, &GUID_StereoOutput_VRL},
    {StereoOutput_VHalfRL, &GUID_StereoOutput_VHalfRL},
    {StereoOutput_FullScreenTopBottom, &GUID_StereoOutput_FullScreenTopBottom},
    {StereoOutput_FullScreenSideBySide, &GUID_StereoOutput_FullScreenSideBySide},
    {StereoOutput_AnaglyphRedCyan, &GUID_StereoOutput_AnaglyphRedCyan},
    {StereoOutput_AnaglyphRedBlue, &GUID_StereoOutput_AnaglyphRedBlue},
    {StereoOutput_AnaglyphRedGreen, &GUID_StereoOutput_AnaglyphRedGreen},
    {StereoOutput_AnaglyphGreenBlue, &GUID_StereoOutput_AnaglyphGreenBlue},
    {StereoOutput_AnaglyphGreenPurple, &GUID_StereoOutput_AnaglyphGreenPurple},
    {StereoOutput_AnaglyphBlueYellow, &GUID_StereoOutput_AnaglyphBlueYellow},
    {StereoOutput_SoftwarePageFlipping, &GUID_StereoOutput_SoftwarePageFlipping},
    {StereoOutput_VLR, &GUID_StereoOutput_VLR},
    {StereoOutput_HLR, &GUID_StereoOutput_HLR},
    {StereoOutput_HHalfLR, &GUID_StereoOutput_HHalfLR},
    {StereoOutput_VHalfLR, &GUID_StereoOutput_VHalfLR},
};

} // namespace

void OutputModeToGuid(int index, GUID &guid)
{
    for (const OutputModeEntry &e : kOutputModes)
        if (e.index == index) {
            guid = *e.guid;
            return;
        }
}

int GuidToOutputMode(const GUID &guid)
{
    for (const OutputModeEntry &e : kOutputModes)
        if (IsEqualGUID(*e.guid, guid))
            return e.index;
    return StereoOutput_RowInterlaced;
}

bool IsStoredOutputMode(int index)
{
    for (const OutputModeEntry &e : kOutputModes)
        if (e.index == index)
            return true;
    return false;
}
