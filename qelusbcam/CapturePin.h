// The capture pin of the camera head's filter: connection format checks and
// registration with the device, state changes, and frame delivery into the
// client's buffers.
#pragma once
#include "qelusbcam/QelKernel.h"

class CCaptureFilter;
class CCaptureDevice;

class CCapturePinBase {
 public:
  virtual ~CCapturePinBase() = default;
  virtual NTSTATUS Run(KSSTATE) { return STATUS_SUCCESS; }
  virtual NTSTATUS Pause(KSSTATE) { return STATUS_SUCCESS; }
  virtual NTSTATUS Acquire(KSSTATE) { return STATUS_SUCCESS; }
  virtual NTSTATUS Stop(KSSTATE) { return STATUS_SUCCESS; }
  virtual NTSTATUS DeliverFrame(PKSPROCESSPIN) { return STATUS_SUCCESS; }

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);
};

class CCapturePin : public CCapturePinBase {
 public:
  CCapturePin(PKSPIN pin, CCaptureFilter* filter) : m_pin(pin), m_filter(filter) {}
  ~CCapturePin() override;

  static NTSTATUS DispatchCreate(PKSPIN pin, PIRP irp);
  static NTSTATUS DispatchClose(PKSPIN pin, PIRP irp);
  static NTSTATUS DispatchSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM oldAttributes,
                                        const KSDATARANGE* dataRange, const KSATTRIBUTE_LIST* attributeRange);
  static NTSTATUS DispatchSetDeviceState(PKSPIN pin, KSSTATE toState, KSSTATE fromState);
  static NTSTATUS IntersectHandler(PVOID context, PIRP irp, PKSP_PIN pinInstance, PKSDATARANGE callerRange,
                                   PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize);

  NTSTATUS Run(KSSTATE from) override;
  NTSTATUS Pause(KSSTATE from) override;
  NTSTATUS Acquire(KSSTATE from) override;
  NTSTATUS Stop(KSSTATE from) override;
  NTSTATUS DeliverFrame(PKSPROCESSPIN processPin) override;

  KS_VIDEOINFOHEADER* CopyConnectionFormat();
  // The frame interval the pin paces to: the format's, kept within the
  // limits of the data range it was connected with.
  LONGLONG FrameInterval() const;

  ULONG SkippedCount() const { return m_skipped; }
  ULONGLONG DeliveredCount() const { return m_delivered; }
  void SnapshotSkipped() { m_skippedSnapshot = m_skipped; }

 private:
  static void NTAPI Free(PVOID context);
  CCaptureDevice* Device() const;
  void CompleteEmpty(PKSSTREAM_POINTER leading);

  PIKSREFERENCECLOCK m_clock = nullptr;
  PKSPIN m_pin = nullptr;
  CCaptureFilter* m_filter = nullptr;
  ULONG m_skipped = 0;
  ULONGLONG m_delivered = 0;
  ULONG m_stateScratch = 0;
  ULONG m_skippedSnapshot = 0;
  KSSTATE m_state = KSSTATE_STOP;
  KS_VIDEOINFOHEADER* m_format = nullptr;
  ULONG m_formatSize = 0;
  bool m_formatRegistered = false;
};

NTSTATUS CapturePinIntersectHandler(PVOID context, PIRP irp, PKSP_PIN pinInstance, PKSDATARANGE callerRange,
                                    PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize);

// Limits of the pacing interval: the fastest and slowest rate any range offers.
constexpr LONGLONG kMinFrameInterval = 333333;
constexpr LONGLONG kMaxFrameInterval = 10000000;
