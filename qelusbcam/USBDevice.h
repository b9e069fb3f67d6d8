// The camera head's access layer to the USB stack below its kernel-streaming
// device: descriptors, configuration and alternate settings, pipes,
// synchronous URBs, isochronous URBs, vendor requests and the DWORD settings
// under the device's driver key.
#pragma once
#include "qelusbcam/ReferencedObject.h"

// Declares a reference-counted wrapper through which a kernel-streaming device reaches its USB
// device. It keeps the cached device descriptor, a configuration descriptor and handle, the
// current interface and alternate setting, and interface information. Every public operation is
// virtual, so a derived camera class can override or wrap any step. Most return an NTSTATUS; the
// packet count, the DWORD read and the descriptor accessor return values directly. A remove lock,
// taken and released with a caller-chosen tag, and an atomically read invalid flag sit beside that
// state.
class CUSBDevice : public CReferencedObject {
 public:
  explicit CUSBDevice(PKSDEVICE ksDevice);
  ~CUSBDevice() override;

  virtual NTSTATUS InitializeDevice();
  virtual NTSTATUS ShutdownDevice();
  virtual ULONG GetPacketCount();
  virtual NTSTATUS GetKsDevice(PKSDEVICE* ksDevice);
  virtual NTSTATUS GetDeviceObject(PDEVICE_OBJECT* deviceObject);
  virtual NTSTATUS SubmitUrbSync(PURB urb);
  virtual NTSTATUS UnconfigureDevice();
  virtual NTSTATUS SetConfigurationNumber(UCHAR index);
  virtual NTSTATUS SetInterfaceConfiguration(UCHAR interfaceNumber, UCHAR alternateSetting);
  virtual NTSTATUS FindInterfaceDescriptor(UCHAR interfaceNumber, UCHAR alternateSetting,
                                           PUSB_INTERFACE_DESCRIPTOR* descriptor);
  virtual NTSTATUS DumpDescriptors();
  virtual NTSTATUS SetDeviceInvalid(BOOLEAN invalid);
  virtual NTSTATUS IsDeviceInvalid(BOOLEAN* invalid);
  virtual NTSTATUS SetAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting, UCHAR endpoint,
                                       PUSBD_PIPE_INFORMATION pipeInformation, USBD_PIPE_HANDLE* pipeHandle);
  virtual NTSTATUS GetPipeHandle(UCHAR endpoint, USBD_PIPE_HANDLE* pipeHandle);
  virtual NTSTATUS GetPipeInformation(UCHAR endpoint, PUSBD_PIPE_INFORMATION pipeInformation);
  virtual NTSTATUS BuildIsoUrb(UCHAR endpoint, PVOID buffer, ULONG length, ULONG packetCount, PURB* urb);
  virtual NTSTATUS CancelPipes();
  virtual NTSTATUS VendorWriteUlong(UCHAR request, USHORT index, ULONG value);
  virtual NTSTATUS VendorWriteUshort(UCHAR request, USHORT index, USHORT value);
  virtual NTSTATUS VendorWriteUchar(UCHAR request, USHORT index, UCHAR value);
  virtual NTSTATUS VendorWrite(UCHAR request, USHORT index, PVOID buffer, ULONG length);
  virtual NTSTATUS VendorReadUlong(UCHAR request, USHORT index, ULONG* value);
  virtual NTSTATUS VendorReadUshort(UCHAR request, USHORT index, USHORT* value);
  virtual NTSTATUS VendorReadUchar(UCHAR request, USHORT index, UCHAR* value);
  virtual NTSTATUS VendorRead(UCHAR request, USHORT index, PVOID buffer, ULONG length);
  virtual NTSTATUS AcquireRemoveLock(PVOID tag);
  virtual NTSTATUS ReleaseRemoveLock(PVOID tag, BOOLEAN wait);
  virtual NTSTATUS WriteRegistryDword(PCWSTR subkeyPath, PCWSTR valueName, ULONG value);
  virtual NTSTATUS ReadRegistryValue(PCWSTR subkeyPath, PCWSTR valueName, PVOID buffer, ULONG size);
  // Yields the value itself rather than an NTSTATUS, so the caller gets no status back and
  // defaultValue is the only fallback it supplies.
  virtual ULONG ReadRegistryDword(PCWSTR subkeyPath, PCWSTR valueName, ULONG defaultValue);
  virtual NTSTATUS CreateRegistryKey(HANDLE parent, ACCESS_MASK access, PCWSTR name, PHANDLE key);
  virtual NTSTATUS CreateRegistryKeyPath(HANDLE parent, ACCESS_MASK access, PCWSTR path, PHANDLE key);

  // Returns the cached descriptor by reference, not a copy; it holds whatever was last stored in
  // m_deviceDescriptor, which starts zeroed.
  const USB_DEVICE_DESCRIPTOR& DeviceDescriptor() const { return m_deviceDescriptor; }

 protected:
  // Loads the flag with acquire ordering, so derived classes can test it without taking a lock;
  // any nonzero byte counts as invalid.
  bool Invalid() const { return __atomic_load_n(&m_deviceInvalid, __ATOMIC_ACQUIRE) != 0; }

 private:
  NTSTATUS ReadConfigurationDescriptor(UCHAR index);
  NTSTATUS VendorRequest(UCHAR request, USHORT index, PVOID buffer, ULONG length, bool in);
  NTSTATUS OpenSubkey(PCWSTR subkeyPath, PHANDLE key);
  void ReplaceInterfaceInformation(PUSBD_INTERFACE_INFORMATION information);

  // The lock that AcquireRemoveLock and ReleaseRemoveLock work on; an IO_REMOVE_LOCK must be
  // initialized before use, and every acquire must be matched by a release with the same tag.
  IO_REMOVE_LOCK m_removeLock;
  PKSDEVICE m_ksDevice = nullptr;
  PDEVICE_OBJECT m_targetDevice = nullptr;
  USBD_CONFIGURATION_HANDLE m_configurationHandle = nullptr;
  UCHAR m_currentAlternateSetting = 0;
  UCHAR m_currentInterface = 0;
  UCHAR m_initialized = 0;
  UCHAR m_deviceInvalid = 0;
  UCHAR m_configurationIndex = 0;
  PUSB_CONFIGURATION_DESCRIPTOR m_configurationDescriptor = nullptr;
  PUSBD_INTERFACE_INFORMATION m_interfaceInformation = nullptr;
  USB_DEVICE_DESCRIPTOR m_deviceDescriptor = {};
};
