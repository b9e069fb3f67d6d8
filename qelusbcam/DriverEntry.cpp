// Driver entry and device life cycle: one camera head per kernel-streaming
// device, created when the device starts and shut down when it stops, is
// removed or disappears. Only in the .sys.
#include "qelusbcam/QelCamera.h"
#include "qelusbcam/QelDebug.h"

namespace {

CQelCamera* CameraOf(PKSDEVICE device) { return static_cast<CQelCamera*>(device->Context); }

NTSTATUS NTAPI DeviceAdd(PKSDEVICE) {
  QelTrace("Version 1.1.5\n");
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI DeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
  if (CameraOf(device)) return STATUS_SUCCESS;
  auto* camera = new CQelCamera(device);
  if (!camera) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = camera->InitializeDevice();
  if (!NT_SUCCESS(status)) {
    camera->Release();
    return status;
  }
  device->Context = camera;
  return STATUS_SUCCESS;
}

void ReleaseCamera(PKSDEVICE device) {
  CQelCamera* camera = CameraOf(device);
  if (!camera) return;
  device->Context = nullptr;
  camera->ShutdownDevice();
  camera->Release();
}

void NTAPI DeviceStop(PKSDEVICE device, PIRP) { ReleaseCamera(device); }

void NTAPI DeviceRemove(PKSDEVICE device, PIRP) { ReleaseCamera(device); }

void NTAPI DeviceSurpriseRemoval(PKSDEVICE device, PIRP) {
  if (CQelCamera* camera = CameraOf(device)) camera->SetDeviceInvalid(TRUE);
}

const KSDEVICE_DISPATCH kDeviceDispatch = {
    DeviceAdd, DeviceStart, nullptr, nullptr, nullptr, DeviceStop, nullptr, nullptr, DeviceRemove, nullptr,
    DeviceSurpriseRemoval, nullptr, nullptr, nullptr,
};

const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {&kDeviceDispatch, 0, nullptr, 0};

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  return KsInitializeDriver(driver, registryPath, &kDeviceDescriptor);
}
