/*
 * Creates an input-layout splitter from a layout GUID or from the control's Splitter index.
 * kSplitters pairs each GUID with a Make instantiation. The index path maps the index to a GUID
 * through kLayoutByIndex and then takes the GUID path, so both share one lookup.
 */
#include "pipeline/StereoSampleSplitterFactory.h"
#include "pipeline/FrameSequentialStereoSampleSplitter.h"
#include "pipeline/SeparateStereoSampleSplitter.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleSplitters.h"
#include <new>

namespace {

// Allocates T with nothrow new, so a failed allocation returns null, the same result as an unknown
// layout.
template <class T> CBaseStereoSampleSplitter *Make() { return new (std::nothrow) T; }

struct SplitterEntry {
    const GUID *layout;
    CBaseStereoSampleSplitter *(*create)();
};

// Scanned in order, and the first matching GUID wins. MonoRight and SeparateInterlaced appear here
// but not in kLayoutByIndex, so they can be reached only by GUID.
constexpr SplitterEntry kSplitters[] = {
    {&GUID_StereoLayout_FrameSequential, Make<CFrameSequentialStereoSampleSplitter>},
    {&GUID_StereoLayout_HLR, Make<CHLRStereoSampleSplitter>},
    {&GUID_StereoLayout_HRL, Make<CHRLStereoSampleSplitter>},
    {&GUID_StereoLayout_TriDefBB, Make<CTriDefBBStereoSampleSplitter>},
    {&GUID_StereoLayout_HHalfRL, Make<CHHalfRLStereoSampleSplitter>},
    {&GUID_StereoLayout_HHalfLR, Make<CHHalfLRStereoSampleSplitter>},
    {&GUID_StereoLayout_MonoRight, Make<CMonoRightStereoSampleSplitter>},
    {&GUID_StereoLayout_MonoLeft, Make<CMonoLeftStereoSampleSplitter>},
    {&GUID_StereoLayout_VHalfLR, Make<CVHalfLRStereoSampleSplitter>},
    {&GUID_StereoLayout_VHalfRL, Make<CVHalfRLStereoSampleSplitter>},
    {&GUID_StereoLayout_VLR, Make<CVLRStereoSampleSplitter>},
    {&GUID_StereoLayout_VRL, Make<CVRLStereoSampleSplitter>},
    {&GUID_StereoLayout_Separate, Make<CSeparateStereoSampleSplitter>},
    {&GUID_StereoLayout_Interlaced, Make<CInterlacedStereoSampleSplitter>},
    {&GUID_StereoLayout_SeparateInterlaced, Make<CSeparateInterlacedStereoSampleSplitter>},
};

// The control's Splitter index; unlike the file GUID table this one covers
// Separate (6) and FrameSequential (12).
constexpr const GUID *kLayoutByIndex[] = {
    &GUID_StereoLayout_VHalfRL,         &GUID_StereoLayout_VRL,      &GUID_StereoLayout_HRL,
    &GUID_StereoLayout_MonoLeft,        &GUID_StereoLayout_HHalfRL,  &GUID_StereoLayout_Interlaced,
    &GUID_StereoLayout_Separate,        &GUID_StereoLayout_TriDefBB, &GUID_StereoLayout_HLR,
    &GUID_StereoLayout_HHalfLR,         &GUID_StereoLayout_VLR,      &GUID_StereoLayout_VHalfLR,
    &GUID_StereoLayout_FrameSequential,
};

}  // namespace

CBaseStereoSampleSplitter *CreateStereoSampleSplitter(REFGUID layout)
{
    for (const auto &entry : kSplitters) {
        if (IsEqualGUID(layout, *entry.layout))
            return entry.create();
    }
    return nullptr;
}

CBaseStereoSampleSplitter *CreateStereoSampleSplitterByIndex(int index)
{
    // kLayoutByIndex has 13 entries, so only 0 to 12 pass. For example, 2 gives HRL and 12 gives
    // FrameSequential, while -1 or 13 give null without a lookup.
    if (index < 0 || index >= static_cast<int>(sizeof(kLayoutByIndex) / sizeof(kLayoutByIndex[0])))
        return nullptr;
    return CreateStereoSampleSplitter(*kLayoutByIndex[index]);
}
