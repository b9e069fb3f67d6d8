// One client's instance of the camera head's filter: processing at dispatch
// level, paced to the connected frame interval, and a timer that asks for
// processing during the first second of streaming and after long silences.
#pragma once
#include "qelusbcam/QelKernel.h"

class CCaptureFilter {
 public:
  explicit CCaptureFilter(PKSFILTER filter);

  static NTSTATUS DispatchCreate(PKSFILTER filter, PIRP irp);
  static NTSTATUS DispatchProcess(PKSFILTER filter, PKSPROCESSPIN_INDEXENTRY index);
  static void NTAPI TimerDpc(PKDPC dpc, PVOID context, PVOID, PVOID);

  // Pin state hand-over: Pause arms the timer, Acquire ends it.
  void StartTimer(LONGLONG frameInterval);
  void StopTimer();

  PKSFILTER KsFilter() const { return m_filter; }
  ULONG TimerTicks() const { return m_timerTicks; }
  LONGLONG FrameInterval() const { return m_frameInterval; }

  // Non-paged pool; null when it is exhausted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);

  static constexpr LONGLONG kSecond = 10000000;  // 100 ns units

 private:
  static void NTAPI Free(PVOID context);
  static LONGLONG Now();

  PKSFILTER m_filter = nullptr;
  KDPC m_dpc;
  KTIMER m_timer;
  volatile UCHAR m_stop = 1;
  KEVENT m_stopEvent;
  volatile ULONG m_timerTicks = 0;
  LONGLONG m_startTime = 0;
  LONGLONG m_frameInterval = 0;
  volatile LONGLONG m_lastDelivery = 0;
};
