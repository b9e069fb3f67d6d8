// One head of the stereo camera: a USB video bridge with an MI1320 sensor
// behind the bridge's I2C master. Programs the head, computes the sensor crop
// that carries the alignment shift, keeps the settings record, and starts and
// stops streaming for all clients of the head.
#pragma once
#include "qelusbcam/CameraSettings.h"
#include "qelusbcam/USBCamera.h"

class CUSBIsoRequestDirector;

struct CAMERA_FORMAT {
  ULONG FourCC;
  ULONG Width;
  ULONG Height;
  USHORT BitCount;
  ULONG MinimumFrameRate;
  ULONG MaximumFrameRate;
  GUID MajorType;
  GUID SubType;
  GUID Specifier;
};

// Identity and fixed streaming parameters of the head.
constexpr USHORT kQelVendorId = 0xEB1A;
constexpr USHORT kQelProductLeft = 0x2751;
constexpr USHORT kQelProductRight = 0x2750;
constexpr USHORT kMI1320ChipVersion = 0x148C;
constexpr UCHAR kStreamingAlternateSetting = 5;
constexpr UCHAR kIsoEndpoint = 0x82;
constexpr ULONG kPacketHeaderSize = 4;

// Vendor requests that reach the bridge registers and the sensor's I2C bus.
constexpr UCHAR VENDOR_REQUEST_REGISTER = 0;
constexpr UCHAR VENDOR_REQUEST_I2C_READ = 2;
constexpr UCHAR VENDOR_REQUEST_I2C_WRITE = 3;
constexpr USHORT kSensorI2CAddress = 0xBA;

class CQelCamera : public CUSBCamera {
 public:
  explicit CQelCamera(PKSDEVICE ksDevice);
  ~CQelCamera() override;

  NTSTATUS InitializeDevice() override;
  NTSTATUS ShutdownDevice() override;
  NTSTATUS CancelPipes() override;

  virtual NTSTATUS ValidateCamera();
  virtual NTSTATUS BeginStreaming();
  virtual NTSTATUS EndStreaming();
  virtual NTSTATUS AbortStreaming();
  virtual NTSTATUS CancelStreaming();
  virtual NTSTATUS StartStreaming();
  virtual NTSTATUS StopStreaming();
  virtual UCHAR GetConfigurationIndex();
  virtual UCHAR GetInterfaceNumber();
  virtual UCHAR GetAlternateSetting();
  virtual UCHAR GetIsoEndpoint();
  virtual ULONG GetPacketHeaderSize();
  virtual NTSTATUS LoadSettings();
  virtual NTSTATUS ApplySettings();
  virtual void OnSensorWindowRead();
  virtual NTSTATUS SetSettings(const CAMERA_CONTEXT* settings);
  virtual NTSTATUS GetSettings(CAMERA_CONTEXT* settings);
  virtual NTSTATUS SetSensorWindow(const RECT* window, ULONG outputWidth, ULONG outputHeight);
  virtual NTSTATUS GetSensorWindow(RECT* window, ULONG* outputWidth, ULONG* outputHeight);
  virtual NTSTATUS GetSensorSize(ULONG* width, ULONG* height);
  virtual NTSTATUS SetFormat(ULONG fourCC, LONG width, LONG height, USHORT bitCount);
  virtual NTSTATUS GetFormatList(CAMERA_FORMAT* entries, ULONG* count);
  virtual CUSBIsoRequestDirector* GetUSBIsoRequestDirector();
  virtual ULONG CopyToImageBuffer(PUCHAR image, ULONG stride, ULONG length, BOOLEAN move);
  virtual BOOLEAN IsCameraValid();
  virtual BOOLEAN IsStreaming();
  virtual BOOLEAN IsStopping();
  virtual void SignalNewFrame();
  virtual NTSTATUS TestNewFrame(BOOLEAN reset, BOOLEAN* signalled);
  virtual ULONG GetFrameCount();
  virtual ULONG GetDroppedFrameCount();
  virtual void OnSettingsApplied();
  NTSTATUS RegisterFilterForDelivery(PKSFILTER filter) override;
  NTSTATUS UnregisterFilterForDelivery(PKSFILTER filter) override;
  NTSTATUS getFilterForDeliveryCount(USHORT* count) override;
  virtual NTSTATUS SaveSettings();
  virtual void ComputeCrop();
  virtual NTSTATUS ReadSensorWindow();
  virtual NTSTATUS SetCameraPropertiesOnSensor();
  virtual NTSTATUS UpdateSensorWindow();
  virtual NTSTATUS ReadSensorRegister(USHORT reg, USHORT* value);
  virtual NTSTATUS WriteSensorRegister(USHORT reg, USHORT value, BOOLEAN verify);

  // Head access: a sensor access is several requests, a sequence many, and a
  // settings change reads, modifies and writes the whole record. Clients of
  // the same head serialise all of it here; it is a waiting (passive-level)
  // lock because the requests wait for the USB stack. Recursive per thread.
  void LockHead();
  void UnlockHead();

 private:
  NTSTATUS WriteBridge(UCHAR reg, UCHAR value);
  NTSTATUS ReadBridge(UCHAR reg, UCHAR* value);
  ULONG ReadSetting(PCWSTR name, ULONG builtInDefault);
  void ReadWidthClass(const struct WidthClass& widthClass, ULONG* nativeBpp, ULONG* xClock, ULONG* pll1, ULONG* pll2);

  CAMERA_CONTEXT m_context = {};
  CUSBIsoRequestDirector* m_director = nullptr;
  KEVENT m_newFrameEvent;
  KMUTEX m_headMutex;
};

// Holds a head's access lock for a scope.
class CHeadAccess {
 public:
  explicit CHeadAccess(CQelCamera* camera) : m_camera(camera) { m_camera->LockHead(); }
  ~CHeadAccess() { m_camera->UnlockHead(); }
  CHeadAccess(const CHeadAccess&) = delete;
  CHeadAccess& operator=(const CHeadAccess&) = delete;

 private:
  CQelCamera* m_camera;
};
