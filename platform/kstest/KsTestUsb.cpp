// Stand-ins for the USBD.SYS helpers and the ks.sys calls the driver makes.
#include "platform/kstest/KsTestInternal.h"

#include <cstring>
#include <map>
#include <mutex>

namespace kstest {
namespace {
// Guards g_attempts; every read, increment and reset of the counts takes it.
std::mutex g_ksMutex;
// Per filter, how many times KsFilterAttemptProcessing has been called since the last ResetKs.
std::map<PKSFILTER, unsigned> g_attempts;
}  // namespace

// A filter never attempted reads as 0, and find keeps the lookup from adding an entry for it.
unsigned AttemptProcessingCount(PKSFILTER filter) {
  std::lock_guard<std::mutex> lock(g_ksMutex);
  auto it = g_attempts.find(filter);
  return it == g_attempts.end() ? 0 : it->second;
}

void ResetKs() {
  std::lock_guard<std::mutex> lock(g_ksMutex);
  g_attempts.clear();
}

}  // namespace kstest

using namespace kstest;

extern "C" {

// Builds a select-configuration URB for the listed interfaces, each with its
// endpoints as pipes, and points every list entry at its part of the URB.
PURB NTAPI USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR config, PUSBD_INTERFACE_LIST_ENTRY list) {
  // The base size leaves out the one interface block built into the URB, since each listed
  // interface then adds its own size for its endpoint count.
  ULONG interfaces = 0, size = sizeof(struct _URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
  // The list ends at the first entry whose InterfaceDescriptor is null.
  for (PUSBD_INTERFACE_LIST_ENTRY e = list; e->InterfaceDescriptor; ++e, ++interfaces)
    size += GET_USBD_INTERFACE_SIZE(e->InterfaceDescriptor->bNumEndpoints);
  // With an empty list the size would fall short of the whole structure, so it is raised to it.
  if (size < sizeof(struct _URB_SELECT_CONFIGURATION)) size = sizeof(struct _URB_SELECT_CONFIGURATION);
  auto* urb = static_cast<PURB>(PoolAllocate(NonPagedPool, size, 0x44425355));
  if (!urb) return nullptr;
  std::memset(urb, 0, size);
  urb->UrbSelectConfiguration.Hdr.Length = static_cast<USHORT>(size);
  urb->UrbSelectConfiguration.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  urb->UrbSelectConfiguration.ConfigurationDescriptor = config;
  auto* info = &urb->UrbSelectConfiguration.Interface;
  for (ULONG i = 0; i < interfaces; ++i) {
    PUSB_INTERFACE_DESCRIPTOR d = list[i].InterfaceDescriptor;
    info->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(d->bNumEndpoints));
    info->InterfaceNumber = d->bInterfaceNumber;
    info->AlternateSetting = d->bAlternateSetting;
    info->NumberOfPipes = d->bNumEndpoints;
    for (ULONG p = 0; p < d->bNumEndpoints; ++p)
      info->Pipes[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    // The entry points into the URB, so it stays valid only while the URB does.
    list[i].Interface = info;
    info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<char*>(info) + info->Length);
  }
  return urb;
}

VOID NTAPI KsFilterAttemptProcessing(PKSFILTER filter, BOOLEAN) {
  {
    std::lock_guard<std::mutex> lock(g_ksMutex);
    // The lock is released before QueueProcessing, so it is not held during that call.
    ++g_attempts[filter];
  }
  QueueProcessing(filter);
}

}  // extern "C"
