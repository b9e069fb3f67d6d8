// The kernel-streaming device of one camera head: creates the camera when the
// device starts, offers the filter factory whose data ranges come from the
// camera's format list, and remembers the format of the first connected pin
// so that every client of the head uses the same one.
#pragma once
#include "qelusbcam/ControlledObject.h"

class CQelCamera;
struct CAMERA_FORMAT;

class CCaptureDevice : public CControlledObject {
 public:
  // Header and 40-byte bitmap header of the registered VIDEOINFOHEADER.
  static constexpr ULONG kRegisteredFormatSize = sizeof(KS_VIDEOINFOHEADER);

  explicit CCaptureDevice(PKSDEVICE device) : m_device(device) {}
  ~CCaptureDevice() override;

  static CCaptureDevice* FromDevice(PKSDEVICE device);
  static CCaptureDevice* FromFilter(PKSFILTER filter);

  // Device dispatch.
  static NTSTATUS NTAPI DispatchAdd(PKSDEVICE device);
  static NTSTATUS NTAPI DispatchStart(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translated,
                                      PCM_RESOURCE_LIST untranslated);
  static void NTAPI DispatchStop(PKSDEVICE device, PIRP irp);
  static void NTAPI DispatchSurpriseRemoval(PKSDEVICE device, PIRP irp);

  virtual NTSTATUS BuildFilterDescriptor();

  static void BuildDataRange(KS_DATARANGE_VIDEO* range, ULONG width, ULONG height, USHORT bitCount,
                             const GUID& majorType, const GUID& subType, const GUID& specifier, ULONG minimumRate,
                             ULONG maximumRate, ULONG fourCC);

  // The camera with a reference added (null when the device has none). Safe
  // at dispatch level against the device's stop releasing it.
  CQelCamera* GetCamera();

  NTSTATUS RegisterPinFormat(PKSPIN pin, const KS_VIDEOINFOHEADER* format);
  void UnregisterPinFormat(PKSPIN pin);
  // Copies the registered format; false when no pin has registered one.
  bool GetRegisteredFormat(KS_VIDEOINFOHEADER* format);

  const KSFILTER_DESCRIPTOR* FilterDescriptor() const { return m_filterDescriptor; }
  ULONG FormatUsers() const { return m_formatUsers; }

 private:
  static void NTAPI FreeContext(PVOID context);
  void ShutdownCamera();
  void InvalidateCameraDevice();
  void StopPath();
  void FreeFilterDescriptor();
  void DropRegisteredFormat();

  PKSDEVICE m_device = nullptr;
  KS_VIDEOINFOHEADER* m_registeredFormat = nullptr;
  ULONG m_registeredFormatSize = 0;
  KSFILTER_DESCRIPTOR* m_filterDescriptor = nullptr;
  ULONG m_formatUsers = 0;
  CQelCamera* m_camera = nullptr;
  PKSFILTERFACTORY m_factory = nullptr;
};

// The descriptors that the filter and pin code and the device share.
extern const KSFILTER_DISPATCH kCaptureFilterDispatch;
extern const KSPIN_DISPATCH kCapturePinDispatch;
extern const KSALLOCATOR_FRAMING_EX kCaptureAllocatorFraming;
extern const KSFILTER_DESCRIPTOR kStaticCaptureFilterDescriptor;
extern const KSDEVICE_DESCRIPTOR kCaptureDeviceDescriptor;
constexpr ULONG kCapturePinFlags = KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING |
                                   KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
