/*
 * Keeps one filter's processing timer and paces its frame delivery. StartTimer, called when the
 * pin goes from acquire to pause, records the start time and arms a DPC timer that re-arms itself
 * on each run. The DPC asks for processing often during the first second and again after long
 * gaps. DispatchProcess delivers at most one frame per interval to the first pin once that first
 * second is over. StopTimer sets a stop flag and waits for the DPC to acknowledge it before
 * cancelling the timer.
 */
#include "qelusbcam/CaptureFilter.h"
#include "qelusbcam/CapturePin.h"
#include "qelusbcam/CaptureDevice.h"
#include "qelusbcam/QelDebug.h"

CCaptureFilter::CCaptureFilter(PKSFILTER filter) : m_filter(filter) {
  KeInitializeDpc(&m_dpc, TimerDpc, this);
  KeInitializeTimer(&m_timer);
  KeInitializeEvent(&m_stopEvent, SynchronizationEvent, FALSE);
}

LONGLONG CCaptureFilter::Now() {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  return now.QuadPart;
}

NTSTATUS CCaptureFilter::DispatchCreate(PKSFILTER filter, PIRP) {
  auto* context = new CCaptureFilter(filter);
  if (!context) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, Free);
  if (!NT_SUCCESS(status)) {
    Free(context);
    return status;
  }
  filter->Context = context;
  return STATUS_SUCCESS;
}

// The timer must be gone before its memory is.
void NTAPI CCaptureFilter::Free(PVOID context) {
  auto* self = static_cast<CCaptureFilter*>(context);
  // The timer is cancelled, a queued DPC is removed and running DPCs are flushed, so no DPC
  // touches the object after the delete.
  KeCancelTimer(&self->m_timer);
  KeRemoveQueueDpc(&self->m_dpc);
  KeFlushQueuedDpcs();
  delete self;
}

void* CCaptureFilter::operator new(size_t size) noexcept {
  return ExAllocatePoolWithTag(NonPagedPool, size, kQelPoolTag);
}

void CCaptureFilter::operator delete(void* p) {
  if (p) ExFreePoolWithTag(p, kQelPoolTag);
}

void CCaptureFilter::StartTimer(LONGLONG frameInterval) {
  m_timerTicks = 0;
  KeClearEvent(&m_stopEvent);
  m_stop = 0;
  m_frameInterval = frameInterval;
  m_lastDelivery = 0;
  m_startTime = Now();
  LARGE_INTEGER due;
  // A positive due time is absolute system time, so start plus one unit fires at once.
  due.QuadPart = m_startTime + 1;
  KeSetTimer(&m_timer, due, &m_dpc);
}

void CCaptureFilter::StopTimer() {
  m_stop = 1;
  KeFlushQueuedDpcs();
  LARGE_INTEGER timeout;
  // A negative timeout is relative: three seconds.
  timeout.QuadPart = -3 * kSecond;
  // The next timer run sees the stop flag, cancels itself and says so.
  if (KeWaitForSingleObject(&m_stopEvent, Executive, KernelMode, FALSE, &timeout) != STATUS_SUCCESS)
    QelTrace("WAIT timeout %d\n", m_timerTicks);
  KeCancelTimer(&m_timer);
  KeRemoveQueueDpc(&m_dpc);
}

void NTAPI CCaptureFilter::TimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* self = static_cast<CCaptureFilter*>(context);
  ++self->m_timerTicks;
  if (self->m_stop) {
    KeCancelTimer(&self->m_timer);
    KeSetEvent(&self->m_stopEvent, IO_NO_INCREMENT, FALSE);
    return;
  }
  const LONGLONG now = Now(), interval = self->m_frameInterval;
  // This is an absolute due time. At 30 fps, with an interval of 333333, the timer re-arms about
  // every 11111 units (1.1 ms).
  LONGLONG due = now + interval / 30;
  bool poke = false;
  LONGLONG last = self->m_lastDelivery;
  // Processing is asked for again only after more than three seconds without a delivery, and only
  // once a delivery has happened (last is nonzero).
  if (now - last >= interval - 10 && last > 0 && now > last + 3 * kSecond) {
    self->m_lastDelivery = now;
    poke = true;
  }
  // The last delivery time is still 0 before the first delivery, so this also holds until the
  // first frame goes out. The timer then runs twice as often.
  if (last - self->m_startTime < kSecond) {
    poke = true;
    due = now + interval / 60;
  }
  if (poke) KsFilterAttemptProcessing(self->m_filter, TRUE);
  LARGE_INTEGER when;
  when.QuadPart = due;
  KeSetTimer(&self->m_timer, when, &self->m_dpc);
}

NTSTATUS CCaptureFilter::DispatchProcess(PKSFILTER filter, PKSPROCESSPIN_INDEXENTRY) {
  auto* self = static_cast<CCaptureFilter*>(filter->Context);
  if (!self) return STATUS_PENDING;
  const LONGLONG now = Now();
  const LONGLONG last = self->m_lastDelivery;
  // Pacing: at most one frame per interval once the first second is over.
  if (last - self->m_startTime > kSecond && now - last < self->m_frameInterval - 20) return STATUS_SUCCESS;
  if (self->m_stop) return STATUS_PENDING;
  PKSPIN pin = KsFilterGetFirstChildPin(filter, 0);
  auto* context = pin ? static_cast<CCapturePin*>(pin->Context) : nullptr;
  if (!context) return STATUS_PENDING;
  context->SnapshotSkipped();
  context->DeliverFrame(nullptr);
  self->m_lastDelivery = now;
  // Pending is returned after a delivery and when there is no pin or context; only the pacing
  // check returns success.
  return STATUS_PENDING;
}
