/*
 * Fills a zeroed CameraPropertyBlock for one item and hands it to the head's IKsPropertySet. The
 * instance data is the 16 bytes from value on, and the property data is the whole 40-byte block.
 */
#include "mux/CameraProperties.h"
#include <cstddef>
#include <cstring>

// The 16-byte set GUID plus the 4-byte id and flags put value at offset 24, which the instance
// pointer relies on.
static_assert(offsetof(CameraPropertyBlock, value) == CameraPropertyInstanceOffset,
              "value follows the header");

namespace {

void FillBlock(CameraPropertyBlock *block, REFGUID set, ULONG id, ULONG flags, LONG value)
{
    // Zeroing first clears the 12 trailing bytes that the heads expect to be zero.
    std::memset(block, 0, sizeof *block);
    block->set = set;
    block->id = id;
    block->flags = flags;
    block->value = value;
}

}  // namespace

HRESULT GetCameraProperty(IKsPropertySet *pHead, REFGUID set, ULONG id, LONG *pValue)
{
    if (!pHead || !pValue)
        return E_POINTER;
    CameraPropertyBlock block;
    FillBlock(&block, set, id, CameraPropertyFlag_Get, 0);
    DWORD returned = 0;
    BYTE *bytes = reinterpret_cast<BYTE *>(&block);
    HRESULT hr = pHead->Get(set, id, bytes + CameraPropertyInstanceOffset, CameraPropertyInstanceSize, bytes,
                            sizeof block, &returned);
    if (SUCCEEDED(hr))
        *pValue = block.value;
    return hr;
}

HRESULT SetCameraProperty(IKsPropertySet *pHead, REFGUID set, ULONG id, LONG value)
{
    if (!pHead)
        return E_POINTER;
    CameraPropertyBlock block;
    FillBlock(&block, set, id, CameraPropertyFlag_Set, value);
    BYTE *bytes = reinterpret_cast<BYTE *>(&block);
    return pHead->Set(set, id, bytes + CameraPropertyInstanceOffset, CameraPropertyInstanceSize, bytes,
                      sizeof block);
}
