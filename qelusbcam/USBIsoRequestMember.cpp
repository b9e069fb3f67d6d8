#include "qelusbcam/USBIsoRequestMember.h"
#include "qelusbcam/QelCamera.h"
#include "qelusbcam/QelDebug.h"
#include "qelusbcam/USBIsoRequestDirector.h"

namespace {
constexpr LONGLONG kSecond = 10000000;  // 100 ns units
constexpr LONGLONG kCancelGrace = 3 * kSecond;
// A cancelled IRP comes back quickly from a working stack; the wait is long
// because the IRP, URB and buffer must not be freed before it does.
constexpr LONGLONG kCancelCompletion = 30 * kSecond;
constexpr ULONG kMaxFailedInARow = 8;
}  // namespace

CUSBIsoRequestMember::CUSBIsoRequestMember(USHORT index, CUSBIsoRequestDirector* director, ULONG packetsPerTransfer,
                                           ULONG maximumPacketSize)
    : m_index(index),
      m_director(director),
      m_packetsPerTransfer(packetsPerTransfer),
      m_maximumPacketSize(maximumPacketSize) {
  KeInitializeEvent(&m_completionEvent, NotificationEvent, TRUE);
  if (m_director) m_director->AddRef();
}

CUSBIsoRequestMember::~CUSBIsoRequestMember() {
  Cleanup();
  if (m_director) m_director->Release();
}

CUSBIsoRequestDirector* CUSBIsoRequestMember::GetDirector() {
  if (m_director) m_director->AddRef();
  return m_director;
}

BOOLEAN CUSBIsoRequestMember::IsIdle() { return KeReadStateEvent(&m_completionEvent) ? TRUE : FALSE; }

BOOLEAN CUSBIsoRequestMember::WaitIdle(LONGLONG timeout100ns) {
  if (IsIdle()) return TRUE;
  LARGE_INTEGER timeout;
  timeout.QuadPart = -timeout100ns;
  return KeWaitForSingleObject(&m_completionEvent, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
}

NTSTATUS CUSBIsoRequestMember::Initialize() {
  Cleanup();
  if (!m_director) {
    QelTrace("member %d could not get director \n", m_index);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  CHeldRef<CQelCamera> camera(m_director->GetCamera());
  if (!camera) {
    QelTrace("member %d could not get camera \n", m_index);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  ULONGLONG length = ULONGLONG(m_packetsPerTransfer) * m_maximumPacketSize;
  if (!length || length > 0xFFFFFFFFull) return STATUS_INSUFFICIENT_RESOURCES;
  m_transferLength = ULONG(length);
  m_transferBuffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, m_transferLength, kQelPoolTag));
  if (!m_transferBuffer) {
    QelTrace("could not allocate member buffer\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (!NT_SUCCESS(camera->GetDeviceObject(&m_targetDevice)) || !m_targetDevice) {
    QelTrace("could not get device object\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  PKSDEVICE ksDevice = nullptr;
  if (!NT_SUCCESS(camera->GetKsDevice(&ksDevice)) || !ksDevice) {
    QelTrace("could not get ks device object\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Work items keep the driver's own device object alive while they wait.
  PDEVICE_OBJECT own = ksDevice->FunctionalDeviceObject ? ksDevice->FunctionalDeviceObject : m_targetDevice;
  m_workItem = IoAllocateWorkItem(own);
  if (!m_workItem) return STATUS_INSUFFICIENT_RESOURCES;
  if (!NT_SUCCESS(camera->BuildIsoUrb(m_director->GetEndpoint(), m_transferBuffer, m_transferLength,
                                      m_packetsPerTransfer, &m_urb))) {
    QelTrace("could not create member URB\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  m_irp = IoAllocateIrp(m_targetDevice->StackSize, FALSE);
  if (!m_irp) {
    QelTrace("member %d could not allocate IRP \n", m_index);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  return STATUS_SUCCESS;
}

void CUSBIsoRequestMember::Cleanup() {
  m_active = 0;
  // An IRP the stack still owns (a cancel that never completed) cannot be
  // freed; keeping it is the lesser harm.
  if (!IsIdle()) {
    QelTrace("member %d still pending at cleanup\n", m_index);
    return;
  }
  if (m_irp) IoFreeIrp(m_irp);
  m_irp = nullptr;
  if (m_urb) ExFreePoolWithTag(m_urb, kQelPoolTag);
  m_urb = nullptr;
  if (m_transferBuffer) ExFreePoolWithTag(m_transferBuffer, kQelPoolTag);
  m_transferBuffer = nullptr;
  if (m_workItem) IoFreeWorkItem(m_workItem);
  m_workItem = nullptr;
}

NTSTATUS CUSBIsoRequestMember::Start() {
  if (!m_irp || !m_urb || !m_workItem) return STATUS_INSUFFICIENT_RESOURCES;
  if (!IsIdle()) return STATUS_DEVICE_BUSY;
  m_failedInARow = 0;
  m_active = 1;
  KeClearEvent(&m_completionEvent);
  return QueueResubmit();
}

void CUSBIsoRequestMember::Stop() { Cancel(); }

// The completion event is clear from Start until the member goes idle: a
// queued resubmission or an IRP in flight keeps it clear, and whichever of
// the two sees the member inactive signals it.
void CUSBIsoRequestMember::BecomeIdle() { KeSetEvent(&m_completionEvent, IO_NO_INCREMENT, FALSE); }

NTSTATUS CUSBIsoRequestMember::QueueResubmit() {
  if (!m_active) {
    BecomeIdle();
    return STATUS_SUCCESS;
  }
  AddRef();  // held by the work item
  IoQueueWorkItem(m_workItem, ResubmitWork, DelayedWorkQueue, this);
  return STATUS_SUCCESS;
}

void NTAPI CUSBIsoRequestMember::ResubmitWork(PDEVICE_OBJECT, PVOID context) {
  auto* member = static_cast<CUSBIsoRequestMember*>(context);
  if (member->m_active)
    member->SubmitIRP();
  else
    member->BecomeIdle();
  member->Release();
}

void CUSBIsoRequestMember::ResetUrb() {
  auto& t = m_urb->UrbIsochronousTransfer;
  t.Hdr.Status = 0;
  t.TransferBufferLength = m_transferLength;
  t.TransferBuffer = m_transferBuffer;
  t.StartFrame = 0;
  t.ErrorCount = 0;
  t.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP;
  for (ULONG i = 0; i < m_packetsPerTransfer; ++i) {
    t.IsoPacket[i].Offset = i * m_maximumPacketSize;
    t.IsoPacket[i].Length = 0;
    t.IsoPacket[i].Status = 0;
  }
}

NTSTATUS CUSBIsoRequestMember::SubmitIRP() {
  ResetUrb();
  IoReuseIrp(m_irp, STATUS_NOT_SUPPORTED);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(m_irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = m_urb;
  IoSetCompletionRoutine(m_irp, IsoStreamTransferComplete, this, TRUE, TRUE, TRUE);
  __atomic_add_fetch(&m_submissionCount, 1, __ATOMIC_RELAXED);
  AddRef();  // held by the IRP until its completion
  return IoCallDriver(m_targetDevice, m_irp);
}

NTSTATUS NTAPI CUSBIsoRequestMember::IsoStreamTransferComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* member = static_cast<CUSBIsoRequestMember*>(context);
  member->HandleCompletion(irp);
  member->Release();
  // The member owns its IRP and reuses it.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

void CUSBIsoRequestMember::HandleCompletion(PIRP irp) {
  auto& t = m_urb->UrbIsochronousTransfer;
  NTSTATUS status = irp->IoStatus.Status;
  if (irp->Cancel || status == STATUS_CANCELLED) {
    m_active = 0;
    BecomeIdle();
    return;
  }
  bool packetErrors = t.ErrorCount != 0 || t.Hdr.Status == USBD_STATUS_ISOCH_REQUEST_FAILED;
  if (NT_SUCCESS(status) || packetErrors)
    m_failedInARow = 0;
  else if (++m_failedInARow >= kMaxFailedInARow) {
    QelTrace("member %d: transfers keep failing (%x), stopped\n", m_index, status);
    m_active = 0;
  }
  {
    // The references go before the member can become idle: a stop waiting
    // for idle members then finds no completion still holding the camera.
    CHeldRef<CUSBIsoRequestDirector> director(GetDirector());
    CHeldRef<CQelCamera> camera(director ? director->GetCamera() : nullptr);
    BOOLEAN invalid = FALSE;
    if (camera) camera->IsDeviceInvalid(&invalid);
    if (invalid) m_active = 0;
    if (camera && director->IsStreaming() && camera->IsStreaming() && !camera->IsStopping() && NT_SUCCESS(status) &&
        !packetErrors && t.TransferBufferLength > 0) {
      ULONG packets = t.NumberOfPackets < m_packetsPerTransfer ? t.NumberOfPackets : m_packetsPerTransfer;
      for (ULONG i = 0; i < packets; ++i) {
        ULONG length = t.IsoPacket[i].Length, offset = t.IsoPacket[i].Offset;
        // The stack reports the lengths; a slot never extends past the buffer.
        if (!length || ULONGLONG(offset) + length > m_transferLength) continue;
        director->ProcessPacket(m_transferBuffer + offset, length);
      }
    }
  }
  QueueResubmit();
}

void CUSBIsoRequestMember::Cancel() {
  m_active = 0;
  if (IsIdle()) return;
  if (WaitIdle(kCancelGrace)) return;
  QelTrace(" KeWaitForSingleObject requestmember timeout cancel irp %d\n", m_index);
  if (m_irp) IoCancelIrp(m_irp);
  // The IRP, URB and buffer are reused or freed only after the completion.
  if (!WaitIdle(kCancelCompletion)) QelTrace("member %d: cancelled IRP did not complete\n", m_index);
}
