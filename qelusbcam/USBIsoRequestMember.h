// One isochronous IN transfer that the streaming engine keeps in flight: its
// own IRP, URB and transfer buffer, resubmitted from a work item after each
// completion while the member is active.
#pragma once
#include "qelusbcam/ReferencedObject.h"

class CUSBIsoRequestDirector;

class CUSBIsoRequestMember : public CReferencedObject {
 public:
  CUSBIsoRequestMember(USHORT index, CUSBIsoRequestDirector* director, ULONG packetsPerTransfer,
                       ULONG maximumPacketSize);
  ~CUSBIsoRequestMember() override;

  virtual NTSTATUS Initialize();
  virtual void Cleanup();
  virtual NTSTATUS QueueResubmit();
  virtual NTSTATUS SubmitIRP();
  virtual void Cancel();
  virtual NTSTATUS Start();
  virtual void Stop();
  CUSBIsoRequestDirector* GetDirector();

  // True while neither an IRP nor a resubmission is outstanding.
  BOOLEAN IsIdle();
  // Waits (passive level) until the member is idle; false on time-out.
  BOOLEAN WaitIdle(LONGLONG timeout100ns);

  static NTSTATUS NTAPI IsoStreamTransferComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);

 private:
  static void NTAPI ResubmitWork(PDEVICE_OBJECT device, PVOID context);
  void ResetUrb();
  void HandleCompletion(PIRP irp);
  void BecomeIdle();

  USHORT m_index = 0;
  PUCHAR m_transferBuffer = nullptr;
  ULONG m_transferLength = 0;
  PURB m_urb = nullptr;
  PIRP m_irp = nullptr;
  KEVENT m_completionEvent;
  PDEVICE_OBJECT m_targetDevice = nullptr;
  CUSBIsoRequestDirector* m_director = nullptr;
  ULONG m_packetsPerTransfer = 0;
  ULONG m_maximumPacketSize = 0;
  volatile ULONG m_submissionCount = 0;
  volatile ULONG m_active = 0;
  PIO_WORKITEM m_workItem = nullptr;
  // Transfers in a row that the stack failed whole; a head that is gone
  // fails every one at once, and resubmitting those would spin for ever.
  volatile ULONG m_failedInARow = 0;
};
