// Driver entry: one kernel-streaming device per camera head, with the device
// dispatch, the static filter factory and the filter and pin dispatch of the
// capture filter.
#include "qelusbcam/CaptureDevice.h"

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  return KsInitializeDriver(driver, registryPath, &kCaptureDeviceDescriptor);
}
