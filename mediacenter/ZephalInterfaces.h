// The two lookups between an output-mode index and its GUID that the
// programs use to keep the camera setup's output mode in the registry. They
// know the modes 0 to 17 and 21 to 24 only.
#pragma once
#include <windows.h>

// Stores the GUID of the output mode index; leaves guid unchanged for an
// index outside the table.
void OutputModeToGuid(int index, GUID &guid);
// The index whose GUID equals guid; 0 (row interlaced) for a GUID that is
// none of the table's.
int GuidToOutputMode(const GUID &guid);
// True when the table holds the index.
bool IsStoredOutputMode(int index);
