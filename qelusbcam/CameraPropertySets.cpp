/*
 * Serves the camera head's kernel-streaming properties by mapping each pair of set and item to one
 * field of the camera's CAMERA_CONTEXT record. A get or set reaches one of three per-set handlers,
 * and each passes it to HandleCameraProperty. That function finds the field in kFields and the
 * camera through the IRP's filter or pin. It then holds CHeadAccess while it reads the whole
 * settings record and either returns the field or writes the record back through SetSettings. The
 * item tables give each served item its stepped range and default for basic support; a few filter
 * and pin items are listed only to refuse gets.
 */
#include "qelusbcam/CameraPropertySets.h"
#include "qelusbcam/CaptureDevice.h"
#include "qelusbcam/KsGuids.h"
#include "qelusbcam/QelCamera.h"
#include "qelusbcam/QelDebug.h"

#include <stddef.h>

namespace {

// Width and signedness of a settings field; ReadField widens by it and WriteField narrows by it.
enum class FieldKind : UCHAR { Long, Signed8, Unsigned8, Unsigned16 };

// The settings field behind each served item.
struct PropertyField {
  const GUID* set;
  ULONG item;
  FieldKind kind;
  size_t offset;
};

// Searched by set and item in HandleCameraProperty. Pan and horizontal alignment name the same
// HorizontalShift field, and tilt and vertical alignment the same VerticalShift, so a change
// through one set reads back through the other; iris is served from ExposureGainLmit. An item with
// no row here, white balance among them, is answered with STATUS_INVALID_PARAMETER.
constexpr PropertyField kFields[] = {
    {&PROPSETID_StereoCameraAlignment, KSPROPERTY_ALIGNMENT_HORIZONTAL, FieldKind::Long,
     offsetof(CAMERA_CONTEXT, HorizontalShift)},
    {&PROPSETID_StereoCameraAlignment, KSPROPERTY_ALIGNMENT_VERTICAL, FieldKind::Long,
     offsetof(CAMERA_CONTEXT, VerticalShift)},
    {&PROPSETID_StereoCameraAlignment, KSPROPERTY_ALIGNMENT_DENOMINATOR, FieldKind::Long,
     offsetof(CAMERA_CONTEXT, ScaleDenominator)},
    {&qel::kPropSetCameraControl, KSPROPERTY_CAMERACONTROL_PAN, FieldKind::Long,
     offsetof(CAMERA_CONTEXT, HorizontalShift)},
    {&qel::kPropSetCameraControl, KSPROPERTY_CAMERACONTROL_TILT, FieldKind::Long,
     offsetof(CAMERA_CONTEXT, VerticalShift)},
    {&qel::kPropSetCameraControl, KSPROPERTY_CAMERACONTROL_EXPOSURE, FieldKind::Unsigned16,
     offsetof(CAMERA_CONTEXT, Exposure)},
    {&qel::kPropSetCameraControl, KSPROPERTY_CAMERACONTROL_IRIS, FieldKind::Unsigned16,
     offsetof(CAMERA_CONTEXT, ExposureGainLmit)},
    {&qel::kPropSetVideoProcAmp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, FieldKind::Signed8,
     offsetof(CAMERA_CONTEXT, Brightness)},
    {&qel::kPropSetVideoProcAmp, KSPROPERTY_VIDEOPROCAMP_CONTRAST, FieldKind::Unsigned8,
     offsetof(CAMERA_CONTEXT, Contrast)},
    {&qel::kPropSetVideoProcAmp, KSPROPERTY_VIDEOPROCAMP_SATURATION, FieldKind::Unsigned8,
     offsetof(CAMERA_CONTEXT, Saturation)},
    {&qel::kPropSetVideoProcAmp, KSPROPERTY_VIDEOPROCAMP_SHARPNESS, FieldKind::Unsigned8,
     offsetof(CAMERA_CONTEXT, Sharpness)},
};

// Widens the field to LONG: Signed8 sign-extends, so a stored 0xFF reads as -1, while Unsigned8
// and Unsigned16 zero-extend.
LONG ReadField(const CAMERA_CONTEXT& c, const PropertyField& f) {
  const UCHAR* p = reinterpret_cast<const UCHAR*>(&c) + f.offset;
  switch (f.kind) {
    case FieldKind::Long:
      return *reinterpret_cast<const LONG*>(p);
    case FieldKind::Signed8:
      return *reinterpret_cast<const CHAR*>(p);
    case FieldKind::Unsigned8:
      return *p;
    case FieldKind::Unsigned16:
      return *reinterpret_cast<const USHORT*>(p);
  }
  // Reached only for a kind outside the enum.
  return 0;
}

// Truncated to the field's width; the ranges are advice for clients, not
// limits (the camera clamps what would take the crop off the sensor).
void WriteField(CAMERA_CONTEXT* c, const PropertyField& f, LONG value) {
  // Narrowing keeps the low bits: 300 written to an Unsigned8 field stores 44, and 200 written to
  // a Signed8 field stores -56.
  UCHAR* p = reinterpret_cast<UCHAR*>(c) + f.offset;
  switch (f.kind) {
    case FieldKind::Long:
      *reinterpret_cast<LONG*>(p) = value;
      break;
    case FieldKind::Signed8:
      *reinterpret_cast<CHAR*>(p) = CHAR(value);
      break;
    case FieldKind::Unsigned8:
      *p = UCHAR(value);
      break;
    case FieldKind::Unsigned16:
      *reinterpret_cast<USHORT*>(p) = USHORT(value);
      break;
  }
}

// RtlCompareMemory returns how many leading bytes match, so the GUIDs count as equal only when all
// 16 bytes do.
bool SameGuid(const GUID& a, const GUID& b) { return RtlCompareMemory(&a, &b, sizeof a) == sizeof a; }

// Requests can arrive on the filter or on a pin; for a pin the camera is found through its parent
// filter. Returns null when no device is found for the filter.
CQelCamera* CameraFromIrp(PIRP irp) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  if (!filter) {
    PKSPIN pin = KsGetPinFromIrp(irp);
    filter = pin ? KsPinGetParentFilter(pin) : nullptr;
  }
  CCaptureDevice* device = CCaptureDevice::FromFilter(filter);
  return device ? device->GetCamera() : nullptr;
}

// Each request is first checked against the calling handler's own set, so an item id is matched
// only among that set's rows.
NTSTATUS HandleCameraProperty(const GUID& set, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  if (!request || !SameGuid(request->Set, set)) return STATUS_NOT_IMPLEMENTED;
  const PropertyField* field = nullptr;
  for (const PropertyField& f : kFields)
    if (SameGuid(*f.set, set) && f.item == request->Id) field = &f;
  // An unknown item and a missing buffer both end here, before the camera is looked up or locked.
  if (!field || !data) return STATUS_INVALID_PARAMETER;
  CHeldRef<CQelCamera> camera(CameraFromIrp(irp));
  if (!camera) return STATUS_INVALID_PARAMETER;
  // The value sits at byte 24 of the buffer, which Item requires to be at least 40 bytes; it is a
  // signed 32-bit integer for get and set alike.
  auto* value = reinterpret_cast<LONG*>(static_cast<UCHAR*>(data) + kCameraPropertyValueOffset);
  // One client's read-modify-write of the record must not interleave with another's.
  CHeadAccess access(camera.get());
  // The whole record is copied out, one field is changed, and the whole record is written back;
  // the lock held above keeps another request's change from being lost between GetSettings and
  // SetSettings.
  CAMERA_CONTEXT settings;
  NTSTATUS status = camera->GetSettings(&settings);
  if (!NT_SUCCESS(status)) return status;
  // GET is tested first, so a request carrying both flags is answered as a get; one carrying
  // neither is refused below.
  if (request->Flags & KSPROPERTY_TYPE_GET) {
    *value = ReadField(settings, *field);
    return STATUS_SUCCESS;
  }
  if (request->Flags & KSPROPERTY_TYPE_SET) {
    WriteField(&settings, *field, *value);
    camera->SetSettings(&settings);
    return STATUS_SUCCESS;
  }
  return STATUS_INVALID_PARAMETER;
}

// Always refuses; serves as the get handler of items that are listed but not served.
NTSTATUS RefusedPropertyHandler(PIRP, PKSIDENTIFIER, PVOID) { return STATUS_NOT_IMPLEMENTED; }

// ---- declared ranges and defaults, answered by basic support

struct ItemValues {
  // Stepping and default sit in one constant so that one item's members list can point into it.
  KSPROPERTY_STEPPING_LONG stepping;
  LONG defaultValue;
};

// Defines three constants per item: the data, the members list and the values. The data holds a
// range from low to high in steps of 1 plus the default. The two-entry members list points at
// those, with the default flagged. The KSPROPERTY_VALUES, typed VT_I4, is what basic support
// answers with. For kExposureValues this means 0 to 224 in steps of 1, with a default of 60.
#define QEL_ITEM_VALUES(name, low, high, def)                                                                   \
  constexpr ItemValues name##Data = {{1, 0, {{low, high}}}, def};                                               \
  constexpr KSPROPERTY_MEMBERSLIST name##Members[] = {                                                          \
      {{KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(KSPROPERTY_STEPPING_LONG), 1, 0}, &name##Data.stepping},        \
      {{KSPROPERTY_MEMBER_VALUES, sizeof(LONG), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT}, &name##Data.defaultValue}}; \
  constexpr KSPROPERTY_VALUES name = {{{qel::kPropTypeGeneral, VT_I4, 0}}, 2, name##Members};

// Shared by the alignment shifts and by pan and tilt, which address the same two fields.
QEL_ITEM_VALUES(kShiftValues, -1500, 1500, 0)
QEL_ITEM_VALUES(kDenominatorValues, 100, 2048, 0)
QEL_ITEM_VALUES(kExposureValues, 0, 224, 60)
QEL_ITEM_VALUES(kIrisValues, 0, 24, 8)
QEL_ITEM_VALUES(kBrightnessValues, -127, 127, 0)
QEL_ITEM_VALUES(kContrastValues, 0, 31, 16)
QEL_ITEM_VALUES(kSaturationValues, 0, 31, 16)
QEL_ITEM_VALUES(kSharpnessValues, 0, 15, 1)
QEL_ITEM_VALUES(kWhiteBalanceValues, 1, 128, 28)

constexpr KSPROPERTY_ITEM Item(ULONG id, PFNKSHANDLER handler, const KSPROPERTY_VALUES* values) {
  // Uses the same handler for get and set; both the property and the data must be at least
  // kCameraPropertySize bytes, the buffer HandleCameraProperty reads its value from.
  return KSPROPERTY_ITEM{id,      {handler}, kCameraPropertySize, kCameraPropertySize, {handler}, values, 0, nullptr,
                         nullptr, 0};
}

// Builds a get whose handler always refuses, with no set handler; only a KSPROPERTY identifier is
// required and the data may be empty.
constexpr KSPROPERTY_ITEM RefusedGet(ULONG id) {
  return KSPROPERTY_ITEM{id, {RefusedPropertyHandler}, sizeof(KSPROPERTY), 0, {nullptr}, nullptr, 0, nullptr, nullptr,
                         0};
}

constexpr KSPROPERTY_ITEM kAlignmentItems[] = {
    Item(KSPROPERTY_ALIGNMENT_HORIZONTAL, AlignmentPropertyHandler, &kShiftValues),
    Item(KSPROPERTY_ALIGNMENT_VERTICAL, AlignmentPropertyHandler, &kShiftValues),
    Item(KSPROPERTY_ALIGNMENT_DENOMINATOR, AlignmentPropertyHandler, &kDenominatorValues),
};

constexpr KSPROPERTY_ITEM kVideoProcAmpItems[] = {
    Item(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, VideoProcAmpPropertyHandler, &kBrightnessValues),
    Item(KSPROPERTY_VIDEOPROCAMP_CONTRAST, VideoProcAmpPropertyHandler, &kContrastValues),
    Item(KSPROPERTY_VIDEOPROCAMP_SATURATION, VideoProcAmpPropertyHandler, &kSaturationValues),
    Item(KSPROPERTY_VIDEOPROCAMP_SHARPNESS, VideoProcAmpPropertyHandler, &kSharpnessValues),
    // Listed for its range; the head has no white-balance register.
    Item(KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, VideoProcAmpPropertyHandler, &kWhiteBalanceValues),
};

constexpr KSPROPERTY_ITEM kCameraControlItems[] = {
    Item(KSPROPERTY_CAMERACONTROL_PAN, CameraControlPropertyHandler, &kShiftValues),
    Item(KSPROPERTY_CAMERACONTROL_TILT, CameraControlPropertyHandler, &kShiftValues),
    Item(KSPROPERTY_CAMERACONTROL_EXPOSURE, CameraControlPropertyHandler, &kExposureValues),
    Item(KSPROPERTY_CAMERACONTROL_IRIS, CameraControlPropertyHandler, &kIrisValues),
};

// Each array holds one refused item, so a get returns STATUS_NOT_IMPLEMENTED and a set finds no
// handler.
constexpr KSPROPERTY_ITEM kVideoControlItems[] = {RefusedGet(KSPROPERTY_VIDEOCONTROL_FRAME_RATES)};
constexpr KSPROPERTY_ITEM kConnectionItems[] = {RefusedGet(KSPROPERTY_CONNECTION_ALLOCATORFRAMING)};
constexpr KSPROPERTY_ITEM kDroppedFramesItems[] = {RefusedGet(KSPROPERTY_DROPPEDFRAMES_CURRENT)};

// Builds a KSPROPERTY_SET whose item count comes from the array's size, with no fast I/O table.
#define QEL_SET(guid, items) \
  { &(guid), sizeof(items) / sizeof((items)[0]), (items), 0, nullptr }

constexpr KSPROPERTY_SET kFilterSets[] = {
    QEL_SET(PROPSETID_StereoCameraAlignment, kAlignmentItems),
    QEL_SET(qel::kPropSetVideoProcAmp, kVideoProcAmpItems),
    QEL_SET(qel::kPropSetCameraControl, kCameraControlItems),
    QEL_SET(qel::kPropSetVideoControl, kVideoControlItems),
};

// The pin carries only refused items.
constexpr KSPROPERTY_SET kPinSets[] = {
    QEL_SET(qel::kPropSetConnection, kConnectionItems),
    QEL_SET(qel::kPropSetDroppedFrames, kDroppedFramesItems),
};

}  // namespace

// Checks the data before the set, unlike the other two handlers, and traces a set mismatch;
// HandleCameraProperty then repeats the set check.
NTSTATUS AlignmentPropertyHandler(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  if (!data) return STATUS_INVALID_PARAMETER;
  if (!request || !SameGuid(request->Set, PROPSETID_StereoCameraAlignment)) {
    QelTrace("FAIL 0\n");
    return STATUS_NOT_IMPLEMENTED;
  }
  return HandleCameraProperty(PROPSETID_StereoCameraAlignment, irp, request, data);
}

NTSTATUS CameraControlPropertyHandler(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  return HandleCameraProperty(qel::kPropSetCameraControl, irp, request, data);
}

NTSTATUS VideoProcAmpPropertyHandler(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  return HandleCameraProperty(qel::kPropSetVideoProcAmp, irp, request, data);
}

// Property sets only: the method and event counts are zero and their tables null.
constexpr KSAUTOMATION_TABLE kCaptureFilterAutomationTable = {
    sizeof(kFilterSets) / sizeof(kFilterSets[0]), sizeof(KSPROPERTY_ITEM), kFilterSets, 0, 0, nullptr, 0, 0, nullptr};
constexpr KSAUTOMATION_TABLE kCapturePinAutomationTable = {
    sizeof(kPinSets) / sizeof(kPinSets[0]), sizeof(KSPROPERTY_ITEM), kPinSets, 0, 0, nullptr, 0, 0, nullptr};
