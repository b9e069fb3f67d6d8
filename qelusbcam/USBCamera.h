// A USB camera head: the streaming flags and the table of kernel-streaming
// filters (clients) that receive its new-frame notifications.
#pragma once
#include "qelusbcam/USBDevice.h"

class CUSBCamera : public CUSBDevice {
 public:
  static constexpr ULONG kDeliverySlots = 255;

  explicit CUSBCamera(PKSDEVICE ksDevice) : CUSBDevice(ksDevice) {}

  NTSTATUS CancelPipes() override;
  virtual NTSTATUS RegisterFilterForDelivery(PKSFILTER filter);
  virtual NTSTATUS UnregisterFilterForDelivery(PKSFILTER filter);
  virtual NTSTATUS getFilterForDeliveryCount(USHORT* count);

 protected:
  USHORT DeliveryCount();
  // Asks kernel streaming to process every registered filter (dispatch level).
  void AttemptProcessingOfClients();

  volatile ULONG m_cameraValid = 0;
  volatile ULONG m_streaming = 0;
  volatile ULONG m_stopping = 0;

 private:
  PKSFILTER m_delivery[kDeliverySlots] = {};
};
