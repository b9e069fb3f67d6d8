// The property sets of the camera head's filter and pin: the private
// alignment set, camera control and video proc amp on the filter, each item
// reading or changing one field of the camera's settings record.
#pragma once
#include "qelusbcam/QelKernel.h"

extern const KSAUTOMATION_TABLE kCaptureFilterAutomationTable;
extern const KSAUTOMATION_TABLE kCapturePinAutomationTable;

// The layout every request of the three sets carries (the standard camera
// control / video proc amp layout): the value is a signed 32-bit integer.
constexpr ULONG kCameraPropertySize = 40;
constexpr ULONG kCameraPropertyValueOffset = 24;

// Handlers, one per set, used for get and set.
NTSTATUS AlignmentPropertyHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS CameraControlPropertyHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS VideoProcAmpPropertyHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
