/*
 * Builds at compile time a table holding the index and GUID of each output-mode row flagged
 * OutputMode_InCameraSetup, in kOutputModes order. It is searched linearly in both directions.
 */
#include "mediacenter/ZephalInterfaces.h"

#include "pipeline/factory/OutputModeTable.h"

namespace {

struct OutputModeEntry {
    int index;
    GUID guid;
};

// The modes the camera setup record keeps, taken from the output-mode table
// when compiling, so that the programs need none of the pipeline's code.
constexpr size_t CountStored()
{
    size_t n = 0;
    for (const OutputModeRow &row : kOutputModes)
        n += row.Has(OutputMode_InCameraSetup) ? 1 : 0;
    return n;
}

struct StoredModes {
    // The array length is the count of flagged rows, so MakeStoredModes fills every entry exactly.
    OutputModeEntry entries[CountStored()];
};

constexpr StoredModes MakeStoredModes()
{
    StoredModes m{};
    size_t n = 0;
    for (const OutputModeRow &row : kOutputModes) {
        if (row.Has(OutputMode_InCameraSetup))
            m.entries[n++] = {row.index, *row.guid};
    }
    return m;
}

constexpr StoredModes kSetupModes = MakeStoredModes();

}  // namespace

void OutputModeToGuid(int index, GUID &guid)
{
    // The first entry with the index wins; when there is none, guid keeps its value.
    for (const OutputModeEntry &e : kSetupModes.entries)
        if (e.index == index) {
            guid = e.guid;
            return;
        }
}

int GuidToOutputMode(const GUID &guid)
{
    for (const OutputModeEntry &e : kSetupModes.entries)
        if (IsEqualGUID(e.guid, guid))
            return e.index;
    // A GUID that matches no entry maps to StereoOutput_RowInterlaced rather than failing.
    return StereoOutput_RowInterlaced;
}

bool IsStoredOutputMode(int index)
{
    for (const OutputModeEntry &e : kSetupModes.entries)
        if (e.index == index)
            return true;
    return false;
}
