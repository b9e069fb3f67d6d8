/*
 * Wraps the head's USB device object. Every request is built as a URB and sent down the stack
 * synchronously through SubmitUrbSync, which waits up to three seconds and cancels on time-out.
 * InitializeDevice reads the device and configuration descriptors. SetInterfaceConfiguration then
 * selects a configuration with one interface, and SetAlternateSetting switches to another
 * alternate setting. Both keep a pool copy of the resulting pipe table, from which pipe handles
 * and isochronous URBs are taken. Vendor requests carry the bridge and sensor traffic, and
 * registry helpers read and write DWORD settings below the device's driver key.
 */
#include "qelusbcam/USBDevice.h"
#include "qelusbcam/CameraSettings.h"
#include "qelusbcam/QelDebug.h"

namespace {

// Caps on the loop counts in the pipe and descriptor walks below.
constexpr ULONG kMaxPipes = 100;
constexpr ULONG kMaxInterfaces = 10;
constexpr ULONG kMaxEndpointsPerInterface = 100;
constexpr LONGLONG kSyncUrbTimeout = -3LL * 10000000;  // 3 s, relative, 100 ns units

// Completion of a synchronous URB: the IRP is ours, so the I/O manager must
// leave it alone; the waiting thread frees it.
NTSTATUS NTAPI SyncUrbComplete(PDEVICE_OBJECT, PIRP, PVOID context) {
  // The event lives on SubmitUrbSync's stack, and that thread keeps waiting until this routine has
  // run, so the pointer is still valid here.
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

PUSBD_PIPE_INFORMATION FindPipe(PUSBD_INTERFACE_INFORMATION information, UCHAR endpoint) {
  // 0xFF is the "no endpoint" marker, which SetAlternateSetting also uses; it never matches a
  // pipe.
  if (!information || endpoint == 0xFF) return nullptr;
  for (ULONG i = 0; i < information->NumberOfPipes && i < kMaxPipes; ++i)
    if (information->Pipes[i].EndpointAddress == endpoint) return &information->Pipes[i];
  return nullptr;
}

PVOID AllocateUrb(ULONG size) {
  // Zeroed non-paged pool with the driver tag. It is used for URBs and also for the descriptor and
  // interface-information copies, all freed with kQelPoolTag.
  PVOID urb = ExAllocatePoolWithTag(NonPagedPool, size, kQelPoolTag);
  if (urb) RtlZeroMemory(urb, size);
  return urb;
}

}  // namespace

CUSBDevice::CUSBDevice(PKSDEVICE ksDevice) : m_ksDevice(ksDevice) {
  IoInitializeRemoveLock(&m_removeLock, 0, 0, 0);
  // URBs go to the next lower device object when kernel streaming has one, else to the FDO, else
  // to the PDO.
  if (ksDevice)
    m_targetDevice = ksDevice->NextDeviceObject         ? ksDevice->NextDeviceObject
                     : ksDevice->FunctionalDeviceObject ? ksDevice->FunctionalDeviceObject
                                                        : ksDevice->PhysicalDeviceObject;
}

CUSBDevice::~CUSBDevice() {
  if (m_configurationDescriptor) ExFreePoolWithTag(m_configurationDescriptor, kQelPoolTag);
  if (m_interfaceInformation) ExFreePoolWithTag(m_interfaceInformation, kQelPoolTag);
}

NTSTATUS CUSBDevice::InitializeDevice() {
  // The remove lock is held for the whole life of the device; ShutdownDevice releases it and waits
  // for the other holders.
  if (!NT_SUCCESS(AcquireRemoveLock(this))) return STATUS_INSUFFICIENT_RESOURCES;
  // Set before the reads, so ShutdownDevice undoes initialization even when a read fails.
  m_initialized = 1;
  auto* urb = static_cast<PURB>(AllocateUrb(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST)));
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  if (urb) {
    // The descriptor lands directly in m_deviceDescriptor; the URB only carries the request and is
    // freed right after.
    UsbBuildGetDescriptorRequest(urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), USB_DEVICE_DESCRIPTOR_TYPE, 0, 0,
                                 &m_deviceDescriptor, nullptr, sizeof(USB_DEVICE_DESCRIPTOR), nullptr);
    status = SubmitUrbSync(urb);
    ExFreePoolWithTag(urb, kQelPoolTag);
  }
  if (!NT_SUCCESS(status)) QelTrace(" failure GetUSBDeviceDescriptor \n");
  // Configuration 0 is read so that interface lookups have a descriptor. A failed read leaves
  // m_configurationDescriptor null, and VendorRequest and SetAlternateSetting then refuse to run.
  ReadConfigurationDescriptor(0);
  return STATUS_SUCCESS;
}

NTSTATUS CUSBDevice::ReadConfigurationDescriptor(UCHAR index) {
  // The old set is detached with an atomic exchange before it is freed. If any step below fails,
  // the pointer stays null and is never left holding a partly read set.
  PUSB_CONFIGURATION_DESCRIPTOR old = __atomic_exchange_n(
      &m_configurationDescriptor, static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(nullptr), __ATOMIC_ACQ_REL);
  if (old) ExFreePoolWithTag(old, kQelPoolTag);

  auto* urb = static_cast<PURB>(AllocateUrb(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST)));
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  // First pass reads only the 9-byte configuration header, to learn wTotalLength, the size of the
  // whole descriptor set.
  USB_CONFIGURATION_DESCRIPTOR head = {};
  UsbBuildGetDescriptorRequest(urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), USB_CONFIGURATION_DESCRIPTOR_TYPE,
                               index, 0, &head, nullptr, sizeof head, nullptr);
  NTSTATUS status = SubmitUrbSync(urb);
  // A total smaller than the header itself is refused even when the transfer succeeded.
  if (!NT_SUCCESS(status) || head.wTotalLength < sizeof head) {
    QelTrace("Failure 1 get size config %08x\n", status);
    ExFreePoolWithTag(urb, kQelPoolTag);
    return NT_SUCCESS(status) ? STATUS_INSUFFICIENT_RESOURCES : status;
  }
  ULONG total = head.wTotalLength;
  auto* descriptor = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(AllocateUrb(total));
  if (!descriptor) {
    QelTrace(" - Unable to allocate  m_pConfigurationDescriptor size %08x \n", total);
    ExFreePoolWithTag(urb, kQelPoolTag);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Second pass reads the whole set (header, interfaces and endpoints) into a buffer of exactly
  // wTotalLength bytes.
  UsbBuildGetDescriptorRequest(urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), USB_CONFIGURATION_DESCRIPTOR_TYPE,
                               index, 0, descriptor, nullptr, total, nullptr);
  status = SubmitUrbSync(urb);
  ExFreePoolWithTag(urb, kQelPoolTag);
  // The descriptor walk trusts wTotalLength, so a set that changed its length is refused.
  if (NT_SUCCESS(status) && descriptor->wTotalLength != total) status = STATUS_DEVICE_DATA_ERROR;
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(descriptor, kQelPoolTag);
    return status;
  }
  // The set is published with a release store only after the full read and the length check,
  // pairing with the acquire loads in the readers.
  __atomic_store_n(&m_configurationDescriptor, descriptor, __ATOMIC_RELEASE);
  return STATUS_SUCCESS;
}

NTSTATUS CUSBDevice::ShutdownDevice() {
  // Does nothing if InitializeDevice never ran or shutdown already happened, so the remove lock is
  // released only once.
  if (!m_initialized) return STATUS_SUCCESS;
  // The device is deselected before the descriptor and the interface copy are freed.
  UnconfigureDevice();
  PUSB_CONFIGURATION_DESCRIPTOR descriptor = __atomic_exchange_n(
      &m_configurationDescriptor, static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(nullptr), __ATOMIC_ACQ_REL);
  if (descriptor) ExFreePoolWithTag(descriptor, kQelPoolTag);
  ReplaceInterfaceInformation(nullptr);
  // Releases the lock taken in InitializeDevice and waits until every other holder has released.
  // After this, IoAcquireRemoveLock fails for good.
  ReleaseRemoveLock(this, TRUE);
  m_initialized = 0;
  return STATUS_SUCCESS;
}

ULONG CUSBDevice::GetPacketCount() {
  // The defaults key supplies the fallback for the per-device settings key. ReadRegistryDword
  // writes each missing value back, so with neither value present both keys end up holding
  // kDefaultPacketCount.
  ULONG count = ReadRegistryDword(kDefaultsKey, L"PacketCount", kDefaultPacketCount);
  return ReadRegistryDword(kSettingsKey, L"PacketCount", count);
}

NTSTATUS CUSBDevice::GetKsDevice(PKSDEVICE* ksDevice) {
  if (!ksDevice) return STATUS_INVALID_PARAMETER;
  *ksDevice = m_ksDevice;
  return STATUS_SUCCESS;
}

NTSTATUS CUSBDevice::GetDeviceObject(PDEVICE_OBJECT* deviceObject) {
  if (!deviceObject) return STATUS_INVALID_PARAMETER;
  *deviceObject = m_targetDevice;
  // The pointer is written even when it is null; the status then reports the failure.
  return m_targetDevice ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS CUSBDevice::SubmitUrbSync(PURB urb) {
  // Refused before any IRP is built when the device is marked invalid, has no target, or has no
  // URB.
  if (Invalid() || !m_targetDevice || !urb) return STATUS_INSUFFICIENT_RESOURCES;
  // An IRP of our own rather than one the I/O manager frees on completion:
  // after a time-out it must stay valid until it is cancelled and completed,
  // so that neither it nor the URB is touched after we release them.
  PIRP irp = IoAllocateIrp(m_targetDevice->StackSize, FALSE);
  if (!irp) {
    QelTrace(" - Unable to allocate IRP for sending URB\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  // The completion routine runs on success, on error and on cancel, so the event is signalled in
  // every case.
  IoSetCompletionRoutine(irp, SyncUrbComplete, &done, TRUE, TRUE, TRUE);

  NTSTATUS status = IoCallDriver(m_targetDevice, irp);
  bool timedOut = false;
  // If the lower driver completed synchronously, the event is already set and no wait is needed.
  if (status == STATUS_PENDING) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = kSyncUrbTimeout;
    if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
      static LONG timeouts = 0;
      QelTrace("WAIT timeout %d\n", InterlockedIncrement(&timeouts));
      timedOut = true;
      // After cancelling, waits without limit for the completion routine. The IRP and the caller's
      // URB may be freed only after the stack has returned them.
      IoCancelIrp(irp);
      KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
  }
  // The final status comes from the IRP rather than from IoCallDriver, so a pending request
  // reports its real outcome.
  status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  // A time-out is reported as STATUS_INSUFFICIENT_RESOURCES, whatever status the cancelled IRP
  // carried.
  if (timedOut) return STATUS_INSUFFICIENT_RESOURCES;
  if (!NT_SUCCESS(status)) QelTrace("  last status %08x %08x\n", urb->UrbHeader.Status, status);
  return status;
}

// An interface number of 0xFF selects the unconfigured state.
NTSTATUS CUSBDevice::UnconfigureDevice() { return SetInterfaceConfiguration(0xFF, 0); }

NTSTATUS CUSBDevice::SetConfigurationNumber(UCHAR index) {
  // The index is stored even when rereading that configuration's descriptors fails.
  m_configurationIndex = index;
  return ReadConfigurationDescriptor(index);
}

NTSTATUS CUSBDevice::SetInterfaceConfiguration(UCHAR interfaceNumber, UCHAR alternateSetting) {
  // A select-configuration URB with a null descriptor unconfigures the device. The handle and the
  // current interface are cleared whatever the status.
  if (interfaceNumber == 0xFF) {
    auto* urb = static_cast<PURB>(AllocateUrb(sizeof(struct _URB_SELECT_CONFIGURATION)));
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
    UsbBuildSelectConfigurationRequest(urb, sizeof(struct _URB_SELECT_CONFIGURATION), nullptr);
    NTSTATUS status = SubmitUrbSync(urb);
    ExFreePoolWithTag(urb, kQelPoolTag);
    m_configurationHandle = nullptr;
    m_currentInterface = 0;
    m_currentAlternateSetting = 0;
    return status;
  }
  PUSB_INTERFACE_DESCRIPTOR descriptor = nullptr;
  NTSTATUS status = FindInterfaceDescriptor(interfaceNumber, alternateSetting, &descriptor);
  if (!NT_SUCCESS(status)) {
    QelTrace("could not resolve iInterfaceNumber=%X iAlternateSetting=%X\n", interfaceNumber, alternateSetting);
    return status;
  }
  // A one-entry list ended by a null descriptor, so only this interface is configured.
  USBD_INTERFACE_LIST_ENTRY list[2] = {{descriptor, nullptr}, {nullptr, nullptr}};
  PURB urb = USBD_CreateConfigurationRequestEx(m_configurationDescriptor, list);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  // The interface's pipe table inside the URB; each pipe gets the default maximum transfer size
  // before the URB is submitted.
  for (ULONG i = 0; i < list[0].Interface->NumberOfPipes; ++i)
    list[0].Interface->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
  status = SubmitUrbSync(urb);
  if (NT_SUCCESS(status)) {
    m_configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
    m_currentInterface = interfaceNumber;
    m_currentAlternateSetting = alternateSetting;
    // The interface information lives inside the URB, which is freed below, so a pool copy is
    // kept. If that allocation fails, the stored table becomes null and pipe lookups fail.
    auto* copy = static_cast<PUSBD_INTERFACE_INFORMATION>(AllocateUrb(list[0].Interface->Length));
    if (copy) RtlCopyMemory(copy, list[0].Interface, list[0].Interface->Length);
    ReplaceInterfaceInformation(copy);
  }
  // This URB comes from USBD_CreateConfigurationRequestEx, not from AllocateUrb, so it is freed
  // with ExFreePool and not with the driver tag.
  ExFreePool(urb);
  return status;
}

NTSTATUS CUSBDevice::FindInterfaceDescriptor(UCHAR interfaceNumber, UCHAR alternateSetting,
                                             PUSB_INTERFACE_DESCRIPTOR* descriptor) {
  // The acquire load pairs with the release store in ReadConfigurationDescriptor.
  PUSB_CONFIGURATION_DESCRIPTOR config = __atomic_load_n(&m_configurationDescriptor, __ATOMIC_ACQUIRE);
  if (!config || !descriptor) return STATUS_INSUFFICIENT_RESOURCES;
  const UCHAR* base = reinterpret_cast<const UCHAR*>(config);
  ULONG total = config->wTotalLength;
  // The walk expects interface descriptors to follow the header back to back, each followed by its
  // endpoints. For example, an interface with 2 endpoints advances the offset by 9 + 2 * 7 = 23
  // bytes.
  ULONG offset = sizeof(USB_CONFIGURATION_DESCRIPTOR);
  // At most 10 interface descriptors are examined. A match beyond that, or one that would run past
  // wTotalLength, is reported as not found.
  for (ULONG examined = 0; examined < kMaxInterfaces; ++examined) {
    if (offset + sizeof(USB_INTERFACE_DESCRIPTOR) > total) break;
    auto* candidate = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(const_cast<UCHAR*>(base + offset));
    if (candidate->bInterfaceNumber == interfaceNumber && candidate->bAlternateSetting == alternateSetting) {
      *descriptor = candidate;
      return STATUS_SUCCESS;
    }
    ULONG endpoints = candidate->bNumEndpoints;
    // The endpoint count is clamped to 100 when stepping to the next interface descriptor.
    if (endpoints > kMaxEndpointsPerInterface) endpoints = kMaxEndpointsPerInterface;
    offset += sizeof(USB_INTERFACE_DESCRIPTOR) + endpoints * sizeof(USB_ENDPOINT_DESCRIPTOR);
  }
  return STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS CUSBDevice::DumpDescriptors() {
  // Traces under the control lock, so ReplaceInterfaceInformation cannot free the table during the
  // dump.
  CControlGuard guard(this, "CUSBDevice::DumpDescriptors");
  PUSBD_INTERFACE_INFORMATION info = m_interfaceInformation;
  if (!info) return STATUS_INSUFFICIENT_RESOURCES;
  QelTrace("interface %d alternate setting %d class %x subclass %x pipes %d\n", info->InterfaceNumber,
           info->AlternateSetting, info->Class, info->SubClass, info->NumberOfPipes);
  for (ULONG i = 0; i < info->NumberOfPipes && i < kMaxPipes; ++i)
    QelTrace("  pipe %d endpoint %x type %d max packet %d max transfer %d handle %p\n", i,
             info->Pipes[i].EndpointAddress, info->Pipes[i].PipeType, info->Pipes[i].MaximumPacketSize,
             info->Pipes[i].MaximumTransferSize, info->Pipes[i].PipeHandle);
  return STATUS_SUCCESS;
}

NTSTATUS CUSBDevice::SetDeviceInvalid(BOOLEAN invalid) {
  // Published with a release store for the Invalid() checks at the top of the request paths.
  __atomic_store_n(&m_deviceInvalid, static_cast<UCHAR>(invalid ? 1 : 0), __ATOMIC_RELEASE);
  return STATUS_SUCCESS;
}

NTSTATUS CUSBDevice::IsDeviceInvalid(BOOLEAN* invalid) {
  if (!invalid) return STATUS_INVALID_PARAMETER;
  *invalid = Invalid() ? TRUE : FALSE;
  return STATUS_SUCCESS;
}

void CUSBDevice::ReplaceInterfaceInformation(PUSBD_INTERFACE_INFORMATION information) {
  PUSBD_INTERFACE_INFORMATION old;
  {
    // The swap happens under the control lock, so lookups done under that lock see either the old
    // table or the new one. The old table is freed only after the lock is dropped.
    CControlGuard guard(this, "CUSBDevice::ReplaceInterfaceInformation");
    old = m_interfaceInformation;
    m_interfaceInformation = information;
  }
  if (old) ExFreePoolWithTag(old, kQelPoolTag);
}

NTSTATUS CUSBDevice::SetAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting, UCHAR endpoint,
                                         PUSBD_PIPE_INFORMATION pipeInformation, USBD_PIPE_HANDLE* pipeHandle) {
  if (Invalid()) return STATUS_INSUFFICIENT_RESOURCES;
  if (!__atomic_load_n(&m_configurationDescriptor, __ATOMIC_ACQUIRE)) {
    QelTrace(" ---------------- m_pConfigurationDescriptor is null\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // A select-interface URB is sent only when the interface or alternate setting differs from the
  // current one; otherwise only the endpoint lookup runs.
  if (interfaceNumber != m_currentInterface || alternateSetting != m_currentAlternateSetting) {
    PUSB_INTERFACE_DESCRIPTOR descriptor = nullptr;
    NTSTATUS status = FindInterfaceDescriptor(interfaceNumber, alternateSetting, &descriptor);
    if (!NT_SUCCESS(status)) return status;
    ULONG endpoints = descriptor->bNumEndpoints;
    // The URB is sized for the descriptor's endpoint count, because its interface information ends
    // with one pipe entry per endpoint.
    ULONG size = GET_SELECT_INTERFACE_REQUEST_SIZE(endpoints);
    auto* urb = static_cast<PURB>(AllocateUrb(size));
    if (!urb) {
      QelTrace(" could not allocate URB\n");
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Uses the configuration handle stored by the last successful SetInterfaceConfiguration.
    UsbBuildSelectInterfaceRequest(urb, static_cast<USHORT>(size), m_configurationHandle, interfaceNumber,
                                   alternateSetting);
    PUSBD_INTERFACE_INFORMATION info = &urb->UrbSelectInterface.Interface;
    info->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(endpoints));
    info->InterfaceNumber = interfaceNumber;
    info->AlternateSetting = alternateSetting;
    info->NumberOfPipes = endpoints;
    for (ULONG i = 0; i < endpoints; ++i) info->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    status = SubmitUrbSync(urb);
    // The current interface and setting change only on success, so a failed switch is attempted
    // again on the next call.
    if (NT_SUCCESS(status)) {
      auto* copy = static_cast<PUSBD_INTERFACE_INFORMATION>(AllocateUrb(info->Length));
      if (copy) RtlCopyMemory(copy, info, info->Length);
      ReplaceInterfaceInformation(copy);
      m_currentInterface = interfaceNumber;
      m_currentAlternateSetting = alternateSetting;
    }
    ExFreePoolWithTag(urb, kQelPoolTag);
    if (!NT_SUCCESS(status)) return status;
  }
  // 0xFF asks only for the switch, with no pipe lookup.
  if (endpoint == 0xFF) return STATUS_SUCCESS;
  // The lookup and the copy-out happen under the guard because ReplaceInterfaceInformation may
  // free the table.
  CControlGuard guard(this, "CUSBDevice::SetAlternateSetting");
  PUSBD_PIPE_INFORMATION pipe = FindPipe(m_interfaceInformation, endpoint);
  if (!pipe) return STATUS_INSUFFICIENT_RESOURCES;
  if (pipeInformation) *pipeInformation = *pipe;
  if (pipeHandle) *pipeHandle = pipe->PipeHandle;
  return STATUS_SUCCESS;
}

NTSTATUS CUSBDevice::GetPipeHandle(UCHAR endpoint, USBD_PIPE_HANDLE* pipeHandle) {
  CControlGuard guard(this, "CUSBDevice::GetPipeHandle");
  PUSBD_PIPE_INFORMATION pipe = FindPipe(m_interfaceInformation, endpoint);
  if (!pipe || !pipeHandle) return STATUS_INSUFFICIENT_RESOURCES;
  *pipeHandle = pipe->PipeHandle;
  return STATUS_SUCCESS;
}

NTSTATUS CUSBDevice::GetPipeInformation(UCHAR endpoint, PUSBD_PIPE_INFORMATION pipeInformation) {
  CControlGuard guard(this, "CUSBDevice::GetPipeInformation");
  PUSBD_PIPE_INFORMATION pipe = FindPipe(m_interfaceInformation, endpoint);
  if (!pipe || !pipeInformation) return STATUS_INSUFFICIENT_RESOURCES;
  *pipeInformation = *pipe;
  return STATUS_SUCCESS;
}

NTSTATUS CUSBDevice::BuildIsoUrb(UCHAR endpoint, PVOID buffer, ULONG length, ULONG packetCount, PURB* urbOut) {
  // On success, *urbOut receives a URB from AllocateUrb, and the caller owns it.
  if (Invalid() || !urbOut) return STATUS_INSUFFICIENT_RESOURCES;
  USBD_PIPE_INFORMATION pipe;
  if (!NT_SUCCESS(GetPipeInformation(endpoint, &pipe))) {
    QelTrace("could not get pipe information for endpoint:  %x\n", endpoint);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (pipe.MaximumPacketSize == 0) {
    QelTrace("packetSize==0\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // packetCount must lie in 1..GetPacketCount(), which is read from the registry on each call.
  if (packetCount == 0 || packetCount > GetPacketCount()) {
    QelTrace("packet count out of bounds:  %d\n", packetCount);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // The whole buffer must fit within the transfer size the pipe got when its interface was
  // selected.
  if (length > pipe.MaximumTransferSize) {
    QelTrace("pipeInformation.MaximumTransferSize(%d) < bufferLength(%d)\n", pipe.MaximumTransferSize, length);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (!pipe.PipeHandle) {
    QelTrace("pipe handle is NULL for endpoint:  %x\n", endpoint);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  ULONG size = GET_ISO_URB_SIZE(packetCount);
  auto* urb = static_cast<PURB>(AllocateUrb(size));
  if (!urb) {
    QelTrace("could not allocate URB\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  urb->UrbIsochronousTransfer.Hdr.Length = static_cast<USHORT>(size);
  urb->UrbIsochronousTransfer.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
  urb->UrbIsochronousTransfer.PipeHandle = pipe.PipeHandle;
  // The transfer is inbound, short packets are allowed, and it starts in the next free frame
  // rather than at a given frame number.
  urb->UrbIsochronousTransfer.TransferFlags =
      USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP;
  urb->UrbIsochronousTransfer.TransferBuffer = buffer;
  urb->UrbIsochronousTransfer.TransferBufferLength = length;
  urb->UrbIsochronousTransfer.NumberOfPackets = packetCount;
  // Packets are laid out back to back at the pipe's packet size. For example, a packet size of
  // 3072 with 8 packets gives offsets 0, 3072, …, 21504.
  for (ULONG i = 0; i < packetCount; ++i) urb->UrbIsochronousTransfer.IsoPacket[i].Offset = i * pipe.MaximumPacketSize;
  *urbOut = urb;
  return STATUS_SUCCESS;
}

// The base version has nothing to cancel; CUSBCamera clears its delivery table instead.
NTSTATUS CUSBDevice::CancelPipes() { return STATUS_SUCCESS; }

NTSTATUS CUSBDevice::VendorRequest(UCHAR request, USHORT index, PVOID buffer, ULONG length, bool in) {
  if (Invalid()) return STATUS_INSUFFICIENT_RESOURCES;
  // Vendor requests need a successfully read configuration descriptor. A null buffer or zero
  // length is refused with the same trace.
  if (!__atomic_load_n(&m_configurationDescriptor, __ATOMIC_ACQUIRE) || !buffer || length == 0) {
    QelTrace(" ---------------- m_pConfigurationDescriptor is null\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  constexpr ULONG size = sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
  auto* urb = static_cast<PURB>(AllocateUrb(size));
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  // Reads accept fewer bytes than requested; writes send exactly length bytes.
  ULONG flags = in ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : USBD_TRANSFER_DIRECTION_OUT;
  // A device-directed vendor request with value 0 and the caller's index as wIndex.
  UsbBuildVendorRequest(urb, URB_FUNCTION_VENDOR_DEVICE, size, flags, 0, request, 0, index, buffer, nullptr, length,
                        nullptr);
  NTSTATUS status = SubmitUrbSync(urb);
  ExFreePoolWithTag(urb, kQelPoolTag);
  return status;
}

NTSTATUS CUSBDevice::VendorWrite(UCHAR request, USHORT index, PVOID buffer, ULONG length) {
  return VendorRequest(request, index, buffer, length, false);
}

NTSTATUS CUSBDevice::VendorRead(UCHAR request, USHORT index, PVOID buffer, ULONG length) {
  return VendorRequest(request, index, buffer, length, true);
}

NTSTATUS CUSBDevice::VendorWriteUlong(UCHAR request, USHORT index, ULONG value) {
  // Sends the value's own bytes in memory order, 4 for a ULONG.
  return VendorWrite(request, index, &value, sizeof value);
}

NTSTATUS CUSBDevice::VendorWriteUshort(UCHAR request, USHORT index, USHORT value) {
  return VendorWrite(request, index, &value, sizeof value);
}

NTSTATUS CUSBDevice::VendorWriteUchar(UCHAR request, USHORT index, UCHAR value) {
  return VendorWrite(request, index, &value, sizeof value);
}

NTSTATUS CUSBDevice::VendorReadUlong(UCHAR request, USHORT index, ULONG* value) {
  // A null output pointer fails with STATUS_INSUFFICIENT_RESOURCES and no transfer is made.
  return value ? VendorRead(request, index, value, sizeof *value) : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS CUSBDevice::VendorReadUshort(UCHAR request, USHORT index, USHORT* value) {
  return value ? VendorRead(request, index, value, sizeof *value) : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS CUSBDevice::VendorReadUchar(UCHAR request, USHORT index, UCHAR* value) {
  return value ? VendorRead(request, index, value, sizeof *value) : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS CUSBDevice::AcquireRemoveLock(PVOID tag) { return IoAcquireRemoveLock(&m_removeLock, tag); }

NTSTATUS CUSBDevice::ReleaseRemoveLock(PVOID tag, BOOLEAN wait) {
  // The waiting form blocks until all outstanding acquisitions are released.
  if (wait)
    IoReleaseRemoveLockAndWait(&m_removeLock, tag);
  else
    IoReleaseRemoveLock(&m_removeLock, tag);
  return STATUS_SUCCESS;
}

// ---- registry below the device's driver key

NTSTATUS CUSBDevice::CreateRegistryKey(HANDLE parent, ACCESS_MASK access, PCWSTR name, PHANDLE key) {
  UNICODE_STRING text;
  RtlInitUnicodeString(&text, name);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, parent, nullptr);
  ULONG disposition = 0;
  return ZwCreateKey(key, access, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, &disposition);
}

NTSTATUS CUSBDevice::CreateRegistryKeyPath(HANDLE parent, ACCESS_MASK access, PCWSTR path, PHANDLE key) {
  // Creates or opens each backslash-separated component below parent in turn. For example, "A\B"
  // creates A under parent, then B under A, and returns B. Empty parts from doubled or trailing
  // backslashes are skipped, and a path with no parts gives STATUS_INVALID_PARAMETER.
  HANDLE current = parent;
  NTSTATUS status = STATUS_INVALID_PARAMETER;
  const WCHAR* part = path;
  while (part && *part) {
    const WCHAR* end = part;
    while (*end && *end != L'\\') ++end;
    if (end != part) {
      UNICODE_STRING text;
      text.Buffer = const_cast<PWSTR>(part);
      text.Length = text.MaximumLength = static_cast<USHORT>((end - part) * sizeof(WCHAR));
      OBJECT_ATTRIBUTES attributes;
      InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, current, nullptr);
      HANDLE next = nullptr;
      ULONG disposition = 0;
      status = ZwCreateKey(&next, access, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, &disposition);
      // Closes the previous level once its child is open or has failed, but never the caller's
      // parent.
      if (current != parent) ZwClose(current);
      if (!NT_SUCCESS(status)) return status;
      current = next;
    }
    part = *end ? end + 1 : end;
  }
  if (current == parent) return STATUS_INVALID_PARAMETER;
  *key = current;
  return STATUS_SUCCESS;
}

NTSTATUS CUSBDevice::OpenSubkey(PCWSTR subkeyPath, PHANDLE key) {
  if (!m_ksDevice || !m_ksDevice->PhysicalDeviceObject) return STATUS_INSUFFICIENT_RESOURCES;
  HANDLE driverKey = nullptr;
  NTSTATUS status =
      IoOpenDeviceRegistryKey(m_ksDevice->PhysicalDeviceObject, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &driverKey);
  if (!NT_SUCCESS(status)) return status;
  status = CreateRegistryKeyPath(driverKey, KEY_ALL_ACCESS, subkeyPath, key);
  ZwClose(driverKey);
  return status;
}

NTSTATUS CUSBDevice::WriteRegistryDword(PCWSTR subkeyPath, PCWSTR valueName, ULONG value) {
  HANDLE key = nullptr;
  NTSTATUS status = OpenSubkey(subkeyPath, &key);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, valueName);
  status = ZwSetValueKey(key, &name, 0, REG_DWORD, &value, sizeof value);
  ZwClose(key);
  return status;
}

NTSTATUS CUSBDevice::ReadRegistryValue(PCWSTR subkeyPath, PCWSTR valueName, PVOID buffer, ULONG size) {
  if (!buffer) return STATUS_INVALID_PARAMETER;
  HANDLE key = nullptr;
  NTSTATUS status = OpenSubkey(subkeyPath, &key);
  if (!NT_SUCCESS(status)) return status;
  // Room for exactly size bytes of data after the header.
  ULONG infoSize = FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data) + size;
  auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(ExAllocatePoolWithTag(PagedPool, infoSize, kQelPoolTag));
  if (!info) {
    ZwClose(key);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, valueName);
  ULONG resultLength = 0;
  status = ZwQueryValueKey(key, &name, KeyValuePartialInformation, info, infoSize, &resultLength);
  // Values of any other length are refused with STATUS_INVALID_BUFFER_SIZE: longer ones through
  // the buffer overflow, shorter ones through DataLength. The value type is not checked.
  if (status == STATUS_BUFFER_OVERFLOW || (NT_SUCCESS(status) && info->DataLength != size))
    status = STATUS_INVALID_BUFFER_SIZE;
  if (NT_SUCCESS(status)) RtlCopyMemory(buffer, info->Data, size);
  ExFreePoolWithTag(info, kQelPoolTag);
  ZwClose(key);
  return status;
}

ULONG CUSBDevice::ReadRegistryDword(PCWSTR subkeyPath, PCWSTR valueName, ULONG defaultValue) {
  ULONG value = 0;
  if (NT_SUCCESS(ReadRegistryValue(subkeyPath, valueName, &value, sizeof value))) return value;
  // On any read failure, including a missing or wrong-size value, the default is written back so
  // the key shows it. A failed write is ignored.
  WriteRegistryDword(subkeyPath, valueName, defaultValue);
  return defaultValue;
}
