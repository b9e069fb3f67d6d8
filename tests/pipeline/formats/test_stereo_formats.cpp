// The format GUIDs are written into captured files and the registry, so they are
// checked against a table typed in by hand from the published values, not
// against the code's own constants.
#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include "pipeline/StereoFormats.h"

namespace {

// Index of layout and output rows that exist only as GUIDs, with no numeric setting.
constexpr int kNoIndex = -1;

// The last group splits into the two bytes before its hyphen and the six after, filling
// Data4[0..7]; a text that doesn't match all 11 fields fails the test but still returns a GUID
// whose unread fields stay zero.
GUID Parse(const char *text)
{
    GUID g{};
    unsigned d[11] = {};
    int n = sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                   &d[6], &d[7], &d[8], &d[9], &d[10]);
    EXPECT_EQ(11, n) << text;
    g.Data1 = d[0];
    g.Data2 = static_cast<unsigned short>(d[1]);
    g.Data3 = static_cast<unsigned short>(d[2]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<unsigned char>(d[3 + i]);
    return g;
}

// Prints in the table's uppercase braced form, so comparing strings checks every byte; the 38
// characters plus the terminator fit in buf.
std::string Text(REFGUID g)
{
    char buf[40];
    snprintf(buf, sizeof buf, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
             g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

struct LayoutRow {
    const char *name;
    int index;         // Splitter value, kNoIndex for GUID-only layouts
    const char *guid;  // as published
    // The code's own constant, compared by text against guid.
    const GUID *constant;
    int guidToIndex;    // what StereoLayoutGuidToIndex answers
    bool indexHasGuid;  // whether StereoLayoutIndexToGuid(index) answers this GUID
};

// Rows by Splitter index 0 to 12, then the two GUID-only layouts; Separate and FrameSequential
// expect GUID_NULL from their index and 0 from their GUID, and MonoRight's GUID answers 3,
// MonoLeft's index.
const LayoutRow kLayouts[] = {
    {"VHalfRL", 0, "{F6207EFB-52B8-4CE2-A709-8642DEF1C906}", &GUID_StereoLayout_VHalfRL, 0, true},
    {"VRL", 1, "{5E9972AD-DD68-4352-A83E-19071CC242CB}", &GUID_StereoLayout_VRL, 1, true},
    {"HRL", 2, "{266CFE21-62FA-4122-B704-F33D6CA41E2D}", &GUID_StereoLayout_HRL, 2, true},
    {"MonoLeft", 3, "{75D442EE-3C5B-48B3-B905-FC6C376F8A68}", &GUID_StereoLayout_MonoLeft, 3, true},
    {"HHalfRL", 4, "{656430CC-E744-4530-BA41-1C53BD6936AD}", &GUID_StereoLayout_HHalfRL, 4, true},
    {"Interlaced", 5, "{8C6ADAE7-AD2B-4351-8325-405FDED8EDD6}", &GUID_StereoLayout_Interlaced, 5, true},
    {"Separate", 6, "{73B3235B-47FD-411D-8FC1-B8DDDBC390FA}", &GUID_StereoLayout_Separate, 0, false},
    {"TriDefBB", 7, "{74F58D83-C040-4B0E-B643-BCB9DFC51EDA}", &GUID_StereoLayout_TriDefBB, 7, true},
    {"HLR", 8, "{D499D47E-06ED-4B57-B026-7F0CE2461213}", &GUID_StereoLayout_HLR, 8, true},
    {"HHalfLR", 9, "{D4E2E90A-25AA-44C8-8A80-9B55210160ED}", &GUID_StereoLayout_HHalfLR, 9, true},
    {"VLR", 10, "{A808EFDD-3617-4B14-9F82-B8E2A4F20382}", &GUID_StereoLayout_VLR, 10, true},
    {"VHalfLR", 11, "{9B44777D-1D21-4FC6-9530-AE4F98EED8DE}", &GUID_StereoLayout_VHalfLR, 11, true},
    {"FrameSequential", 12, "{1B5E0B2D-EF47-41C7-AB33-BDF9C0D61D9A}", &GUID_StereoLayout_FrameSequential, 0,
     false},
    {"MonoRight", kNoIndex, "{6904A9FD-3764-44C9-AD36-D251983D228B}", &GUID_StereoLayout_MonoRight, 3, false},
    {"SeparateInterlaced", kNoIndex, "{46C91975-9D1B-4653-BBD5-CA0AC6B0A464}",
     &GUID_StereoLayout_SeparateInterlaced, 0, false},
};

struct OutputRow {
    const char *name;
    int index;  // Renderer value, kNoIndex for GUID-only modes
    const char *guid;
    const GUID *constant;
    // Whether IsDeviceOutputMode holds for the GUID.
    bool device;
    const GUID *layout;  // StereoOutputToLayoutGuid, null for GUID_NULL
};

// Rows by Renderer index 0 to 28 with 20 absent, then two GUID-only modes; 10 and 26 share one
// GUID, and ten rows name a layout while all others expect GUID_NULL.
const OutputRow kOutputs[] = {
    {"RowInterlaced", 0, "{89536163-F5A1-4C0C-93FC-D697424C49C6}", &GUID_StereoOutput_RowInterlaced, false,
     nullptr},
    {"ColumnInterlaced", 1, "{1D61BF9F-56FD-41CD-8304-3354BDF9AF2B}", &GUID_StereoOutput_ColumnInterlaced,
     false, nullptr},
    {"MonoLeft", 2, "{A0D54A04-F7D0-45DE-B6D0-F9D447F3B633}", &GUID_StereoOutput_MonoLeft, false,
     &GUID_StereoLayout_MonoLeft},
    {"MonoRight", 3, "{37D09865-DEA1-4B2B-8183-C8B78B87AE43}", &GUID_StereoOutput_MonoRight, false,
     &GUID_StereoLayout_MonoRight},
    {"QuadBufferedStereo", 4, "{8C0B6D7E-3204-4F30-9216-F7795533F204}", &GUID_StereoOutput_QuadBufferedStereo,
     false, nullptr},
    {"HRL", 5, "{1D8E8341-7D18-4D67-AE55-E46BF7F7332D}", &GUID_StereoOutput_HRL, false,
     &GUID_StereoLayout_HRL},
    {"HHalfRL", 6, "{4CC6A62C-DE90-471B-924A-33EE785019C9}", &GUID_StereoOutput_HHalfRL, false,
     &GUID_StereoLayout_HHalfRL},
    {"VRL", 7, "{DCAFA2CD-C2A3-41CD-82DA-D5AE4ED5BF30}", &GUID_StereoOutput_VRL, false,
     &GUID_StereoLayout_VRL},
    {"VHalfRL", 8, "{A671B6EE-FE4E-485D-847F-2B6FE9FC7BD2}", &GUID_StereoOutput_VHalfRL, false,
     &GUID_StereoLayout_VHalfRL},
    {"FullScreenTopBottom", 9, "{FDE625EB-03C2-4342-9FB4-0074537E1A0E}",
     &GUID_StereoOutput_FullScreenTopBottom, false, nullptr},
    {"FullScreenSideBySide", 10, "{B85520DA-CE0D-4A47-92C2-17830B51F784}",
     &GUID_StereoOutput_FullScreenSideBySide, false, nullptr},
    {"AnaglyphRedCyan", 11, "{B19EE83B-06F3-43F1-8219-CBA65BE5509E}", &GUID_StereoOutput_AnaglyphRedCyan,
     false, nullptr},
    {"AnaglyphRedBlue", 12, "{84862EF8-6AF9-4ED9-BD22-C21634EECFD4}", &GUID_StereoOutput_AnaglyphRedBlue,
     false, nullptr},
    {"AnaglyphRedGreen", 13, "{2AB2BC70-41BA-4079-AE98-49465702F190}", &GUID_StereoOutput_AnaglyphRedGreen,
     false, nullptr},
    {"AnaglyphGreenBlue", 14, "{377A6D74-372A-47EB-8CA1-14A92AC3EFD2}", &GUID_StereoOutput_AnaglyphGreenBlue,
     false, nullptr},
    {"AnaglyphGreenPurple", 15, "{40AC0D6D-EF61-4CD8-A2B3-91E9C829BCF9}",
     &GUID_StereoOutput_AnaglyphGreenPurple, false, nullptr},
    {"AnaglyphBlueYellow", 16, "{45E879A8-398B-4634-BA09-110AE59A6A87}",
     &GUID_StereoOutput_AnaglyphBlueYellow, false, nullptr},
    {"SoftwarePageFlipping", 17, "{3DC9373E-EEB0-4974-8A00-52C849963EC4}",
     &GUID_StereoOutput_SoftwarePageFlipping, true, nullptr},
    {"Multi9ViewTo3View", 18, "{90E7C96C-2D1C-4554-9022-0C38349798D9}", &GUID_StereoOutput_Multi9ViewTo3View,
     true, nullptr},
    {"IWearVR920", 19, "{3A3AB4A7-45ED-4B40-85BA-71C1B258E4E3}", &GUID_StereoOutput_IWearVR920, true,
     nullptr},
    {"VLR", 21, "{59E6B155-C879-4A7D-8DBC-64582D457AD1}", &GUID_StereoOutput_VLR, false,
     &GUID_StereoLayout_VLR},
    {"HLR", 22, "{170A785C-22C7-4BD1-ACE5-0E26B09FAAF8}", &GUID_StereoOutput_HLR, false,
     &GUID_StereoLayout_HLR},
    {"HHalfLR", 23, "{7415F150-45D6-4390-8213-C48C63A78C46}", &GUID_StereoOutput_HHalfLR, false,
     &GUID_StereoLayout_HHalfLR},
    {"VHalfLR", 24, "{D85A7E51-2283-4901-B5B3-12DDFE7D4AAE}", &GUID_StereoOutput_VHalfLR, false,
     &GUID_StereoLayout_VHalfLR},
    {"Z800", 25, "{4FBAA344-5444-476C-8927-B408A5126506}", &GUID_StereoOutput_Z800, true, nullptr},
    {"FullScreen3DTVSideBySide", 26, "{B85520DA-CE0D-4A47-92C2-17830B51F784}",
     &GUID_StereoOutput_FullScreen3DTVSideBySide, false, nullptr},
    {"MonoLeftHalfWidth", 27, "{7AF8915B-7E6E-4C05-853A-C7B55EA93885}", &GUID_StereoOutput_MonoLeftHalfWidth,
     false, nullptr},
    {"MonoRightHalfWidth", 28, "{04A2AAEB-EB68-4784-AA61-103CED2D5125}",
     &GUID_StereoOutput_MonoRightHalfWidth, false, nullptr},
    {"FullScreenSideBySide2", kNoIndex, "{19DABCD9-BC54-4A1F-B2E4-3FB1FEFD5603}",
     &GUID_StereoOutput_FullScreenSideBySide2, false, nullptr},
    {"IWearVR920b", kNoIndex, "{B3870E06-B0D0-4463-B7B1-36C798DE0A70}", &GUID_StereoOutput_IWearVR920b, true,
     nullptr},
};

// A well-formed GUID listed in neither table, used where lookups must find nothing.
const char *const kUnlisted = "{01234567-89AB-CDEF-0123-456789ABCDEF}";

// The constant must print as the published text, and lookups are fed the parsed text rather than
// the constant, so a wrong constant cannot hide a wrong lookup.
TEST(StereoFormats, LayoutTableMatchesPublishedValues)
{
    for (const LayoutRow &r : kLayouts) {
        SCOPED_TRACE(r.name);
        const GUID golden = Parse(r.guid);
        EXPECT_EQ(r.guid, Text(*r.constant));
        EXPECT_EQ(r.guidToIndex, StereoLayoutGuidToIndex(golden));
        // GUID-only rows have no index to look up.
        if (r.index != kNoIndex) {
            // Rows whose indexHasGuid is false, such as Separate at 6, expect GUID_NULL from their
            // index.
            EXPECT_EQ(r.indexHasGuid ? r.guid : Text(GUID_NULL), Text(StereoLayoutIndexToGuid(r.index)));
        }
    }
}

TEST(StereoFormats, LayoutLookupsOutsideTheTable)
{
    // Every GUID outside the layout table answers 0, which is also VHalfRL's index.
    EXPECT_EQ(0, StereoLayoutGuidToIndex(GUID_NULL));
    EXPECT_EQ(0, StereoLayoutGuidToIndex(Parse(kUnlisted)));
    // An output-mode GUID is not a layout even where the geometry is the same.
    EXPECT_EQ(0, StereoLayoutGuidToIndex(GUID_StereoOutput_HRL));
    // Indices outside 0 to 12, down to both ends of int, give GUID_NULL.
    for (int index : {-1, 13, 14, 100, INT_MIN, INT_MAX})
        EXPECT_EQ(Text(GUID_NULL), Text(StereoLayoutIndexToGuid(index))) << index;
    // Every index that names a GUID comes back to itself.
    for (int index = 0; index <= 12; ++index) {
        GUID g = StereoLayoutIndexToGuid(index);
        if (!IsEqualGUID(g, GUID_NULL)) {
            EXPECT_EQ(index, StereoLayoutGuidToIndex(g));
        }
    }
}

// Each row checks the constant against the published text, the index lookup where one exists, the
// device flag and the layout mapping.
TEST(StereoFormats, OutputTableMatchesPublishedValues)
{
    for (const OutputRow &r : kOutputs) {
        SCOPED_TRACE(r.name);
        const GUID golden = Parse(r.guid);
        EXPECT_EQ(r.guid, Text(*r.constant));
        if (r.index != kNoIndex) {
            EXPECT_EQ(r.guid, Text(StereoOutputIndexToGuid(r.index)));
        }
        EXPECT_EQ(r.device, IsDeviceOutputMode(golden));
        // A null layout pointer in the row means GUID_NULL is expected.
        EXPECT_EQ(Text(r.layout ? *r.layout : GUID_NULL), Text(StereoOutputToLayoutGuid(golden)));
    }
}

TEST(StereoFormats, OutputIndicesOutsideTheTableGiveNull)
{
    // listed holds every index in the table, kNoIndex included.
    std::set<int> listed;
    for (const OutputRow &r : kOutputs)
        listed.insert(r.index);
    // Each index from -3 to 40 that no row lists must give GUID_NULL, among them 20 and 29 to 40.
    for (int index = -3; index <= 40; ++index) {
        if (!listed.count(index)) {
            EXPECT_EQ(Text(GUID_NULL), Text(StereoOutputIndexToGuid(index))) << index;
        }
    }
    // 20 is the gap between IWearVR920 at 19 and VLR at 21; the int extremes lie far outside the
    // range checked above.
    EXPECT_EQ(Text(GUID_NULL), Text(StereoOutputIndexToGuid(20)));
    EXPECT_EQ(Text(GUID_NULL), Text(StereoOutputIndexToGuid(INT_MIN)));
    EXPECT_EQ(Text(GUID_NULL), Text(StereoOutputIndexToGuid(INT_MAX)));
    // 10 and 26 are the one pair of indices that share a GUID.
    EXPECT_EQ(Text(StereoOutputIndexToGuid(10)), Text(StereoOutputIndexToGuid(26)));
    // Anaglyph 14 and 15 carry schemes 5 and 4: their GUIDs must not be swapped.
    EXPECT_EQ("{377A6D74-372A-47EB-8CA1-14A92AC3EFD2}",
              Text(StereoOutputIndexToGuid(StereoOutput_AnaglyphGreenBlue)));
}

TEST(StereoFormats, OutputLookupsOfUnknownGuids)
{
    // Layout GUIDs, even those with an output mode of the same name, are neither device modes nor
    // mapped to a layout.
    for (const GUID &g : {GUID_NULL, Parse(kUnlisted), GUID_StereoLayout_HRL, GUID_StereoLayout_MonoRight}) {
        SCOPED_TRACE(Text(g));
        EXPECT_FALSE(IsDeviceOutputMode(g));
        EXPECT_EQ(Text(GUID_NULL), Text(StereoOutputToLayoutGuid(g)));
    }
}

// A GUID typed twice by mistake would make two formats indistinguishable in a
// file; only the documented 10/26 pair may share one.
TEST(StereoFormats, GuidsAreDistinct)
{
    // One set across both tables, so a layout and an output mode sharing a GUID also fail.
    std::set<std::string> seen;
    for (const LayoutRow &r : kLayouts)
        EXPECT_TRUE(seen.insert(Text(*r.constant)).second) << r.name;
    for (const OutputRow &r : kOutputs) {
        // Index 26 is skipped because its GUID is the same as index 10's.
        if (r.index == StereoOutput_FullScreen3DTVSideBySide)
            continue;
        EXPECT_TRUE(seen.insert(Text(*r.constant)).second) << r.name;
    }
}

}  // namespace
