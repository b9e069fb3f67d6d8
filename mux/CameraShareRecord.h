// What a camera owner publishes for multiplexers in other processes: the
// names of the four shared-memory objects and the layout of the media type
// record. All integers are little-endian 32-bit unsigned; the record's
// fields follow each other without gaps and the format block comes right
// after its 64-byte head.
#pragma once
#include <windows.h>
#include <cstdint>

constexpr const char *kShareTypeSizeName = "ORV3DCameraMediaType.Size";
constexpr const char *kShareTypeName = "ORV3DCameraMediaType";
constexpr const char *kShareDataName = "ORV3DCameraMediaData";
constexpr const char *kShareTicksName = "ORV3DCameraSharedTicks";

// A heartbeat older than this means nobody owns the camera any more.
constexpr DWORD kShareHeartbeatThresholdMs = 2000;

#pragma pack(push, 1)
struct SharedMediaTypeRecord {
    GUID majortype;
    GUID subtype;
    uint32_t fixedSizeSamples;
    uint32_t temporalCompression;
    uint32_t sampleSize;
    GUID formattype;
    uint32_t formatSize;
    // formatSize bytes of format block follow.
};
#pragma pack(pop)
static_assert(sizeof(SharedMediaTypeRecord) == 64, "the shared record head is 64 bytes");

// The frame object ends with a stamp: a u32 count of the frames the owner
// has copied whole into that very object, written after each copy. A new
// object reads 0 until its first frame is in, whatever the heartbeat says of
// the owner's earlier frames (a run before a size change). The frame's bytes
// start at offset 0 and fill at most the bytes before the stamp, so readers
// that only copy the frame from the start read the same bytes as before. The
// owner makes the object a whole number of pages long: both sides find the
// stamp in the last four bytes of what they map.
// Owners of the earlier layout, built into other modules on the same machine,
// make the object the frame's length and never write the stamp: past their
// frame it stays 0, or the frame fills the object. A reader takes a frame
// from an object whose stamp is 0 (or out of reach) once the owner's
// heartbeat has moved since the object was opened: every owner beats only
// after a whole copy, and one that stamps does so before it beats.
constexpr SIZE_T kShareFrameStampSize = sizeof(uint32_t);

// Largest format block a reader takes from a record: far above any video
// header with palette or masks, far below what would hurt to copy.
constexpr uint32_t kShareMaxFormatSize = 64 * 1024;
