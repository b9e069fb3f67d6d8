// Reading and writing one kernel-streaming property item of a camera head
// through the head's IKsPropertySet, with the 40-byte property block the
// heads expect: the kernel-streaming property header (set, item id, flags)
// followed by the LONG value and 12 zero bytes.
#pragma once
#include <windows.h>
#include <strmif.h>

// The stereo camera's private alignment set: items 0 horizontal shift,
// 1 vertical shift, 2 scale denominator (the right head's driver negates the
// shift). {D6A1FA78-359D-438B-B628-9844F0A2AEB4}
static const GUID PROPSETID_StereoCameraAlignment = {
    0xd6a1fa78, 0x359d, 0x438b, {0xb6, 0x28, 0x98, 0x44, 0xf0, 0xa2, 0xae, 0xb4}};
// Exposure steps of camera heads made elsewhere; written only.
// {85548EFB-86C8-4E57-B2FA-802B1B86C2AA}
static const GUID PROPSETID_CameraExposureStep = {
    0x85548efb, 0x86c8, 0x4e57, {0xb2, 0xfa, 0x80, 0x2b, 0x1b, 0x86, 0xc2, 0xaa}};

enum CameraAlignmentItem : ULONG {
    CameraAlignment_Horizontal = 0,
    CameraAlignment_Vertical = 1,
    CameraAlignment_Denominator = 2,
};

enum CameraExposureItem : ULONG {
    CameraExposure_Mode = 32,
    CameraExposure_Apply = 33,
    CameraExposure_Step = 34,
    CameraExposure_Reset = 39,
};

// The block handed to a head for one item.
struct CameraPropertyBlock {
    GUID set;
    ULONG id;
    ULONG flags;  // 1 get, 2 set
    LONG value;
    BYTE zero[12];
};
static_assert(sizeof(CameraPropertyBlock) == 40, "the heads read a 40-byte block");

constexpr ULONG CameraPropertyFlag_Get = 1;
constexpr ULONG CameraPropertyFlag_Set = 2;
// The instance data is the 16 bytes from the value on.
constexpr ULONG CameraPropertyInstanceOffset = 24;
constexpr ULONG CameraPropertyInstanceSize = 16;

// E_POINTER without a property interface (or, for a get, an out pointer).
HRESULT GetCameraProperty(IKsPropertySet *pHead, REFGUID set, ULONG id, LONG *pValue);
HRESULT SetCameraProperty(IKsPropertySet *pHead, REFGUID set, ULONG id, LONG value);
