/*
 * Keeps the head's table of client filters that get new-frame notifications. Registration puts a
 * filter into the first empty slot, unregistration clears its slot, and the count and processing
 * pass walk all slots. Every walk and change runs under the object's control lock, so registration
 * and a processing pass never interleave.
 */
#include "qelusbcam/USBCamera.h"

NTSTATUS CUSBCamera::CancelPipes() {
  CControlGuard guard(this, "CUSBCamera::CancelPipes");
  // Drops every registration at once; clients must register again to be notified.
  for (PKSFILTER& slot : m_delivery) slot = nullptr;
  return STATUS_SUCCESS;
}

NTSTATUS CUSBCamera::RegisterFilterForDelivery(PKSFILTER filter) {
  if (!filter) return STATUS_INVALID_PARAMETER;
  CControlGuard guard(this, "CUSBCamera::RegisterFilterForDelivery");
  PKSFILTER* freeSlot = nullptr;
  for (PKSFILTER& slot : m_delivery) {
    // A filter that is already registered returns success without taking a second slot, so it is
    // never processed twice per frame.
    if (slot == filter) return STATUS_SUCCESS;
    if (!slot && !freeSlot) freeSlot = &slot;
  }
  // All 255 slots are taken.
  if (!freeSlot) return STATUS_INSUFFICIENT_RESOURCES;
  *freeSlot = filter;
  return STATUS_SUCCESS;
}

NTSTATUS CUSBCamera::UnregisterFilterForDelivery(PKSFILTER filter) {
  CControlGuard guard(this, "CUSBCamera::UnregisterFilterForDelivery");
  // Clears the slot that holds the filter; a filter that is not present leaves the table unchanged
  // and still returns success.
  for (PKSFILTER& slot : m_delivery)
    if (slot == filter) slot = nullptr;
  return STATUS_SUCCESS;
}

NTSTATUS CUSBCamera::getFilterForDeliveryCount(USHORT* count) {
  if (!count) return STATUS_INVALID_PARAMETER;
  *count = DeliveryCount();
  return STATUS_SUCCESS;
}

USHORT CUSBCamera::DeliveryCount() {
  CControlGuard guard(this, "CUSBCamera::DeliveryCount");
  USHORT count = 0;
  for (PKSFILTER slot : m_delivery)
    if (slot) ++count;
  return count;
}

void CUSBCamera::AttemptProcessingOfClients() {
  CControlGuard guard(this, "CUSBCamera::AttemptProcessingOfClients");
  for (PKSFILTER slot : m_delivery)
    if (slot) KsFilterAttemptProcessing(slot, TRUE);
}
