/*
 * Drives a camera head over USB vendor requests. Bridge registers are read and written one byte at
 * a time. Sensor registers are reached through I2C, first selecting a page and then an offset. The
 * m_context record is filled from the registry, pushed to the hardware by ApplySettings and
 * written back to the registry each time. SetFormat and ComputeCrop derive the stream packing and
 * sensor window. StartStreaming runs the write tables in a fixed order and then starts the
 * isochronous request director, from which CopyToImageBuffer takes finished frames. Most methods
 * open a CHeadAccess scope, and the director reference is swapped under the control lock.
 */
#include "qelusbcam/QelCamera.h"
#include "qelusbcam/QelDebug.h"
#include "qelusbcam/USBIsoRequestDirector.h"

#include <stddef.h>

namespace {

// One register write of a programming sequence.
struct HeadWrite {
  // When sensor is true the write goes through WriteSensorRegister with verification; otherwise
  // both reg and value are cut to their low byte and written to the bridge.
  bool sensor;
  USHORT reg;
  USHORT value;
};

// The tables are written in array order by QEL_RUN, using their values as they stand.
constexpr HeadWrite kSensorReset[] = {{true, 0x00D, 0x0001}, {true, 0x00D, 0x0008}};
constexpr HeadWrite kStartBridgeClock[] = {
    {true, 0x2C8, 0x0000}, {false, 0x12, 0x27}, {false, 0x0C, 0x00}, {false, 0x08, 0xF7}, {false, 0x06, 0x40},
};
constexpr HeadWrite kStartBridgeCapture[] = {
    {false, 0x0C, 0x10},
    {false, 0x26, 0x00},
    {false, 0x13, 0x08},
};
constexpr HeadWrite kStartBridgeFormatTail[] = {{false, 0x10, 0x0A}, {false, 0x11, 0x00}};
constexpr HeadWrite kStartSensorSetup[] = {
    {true, 0x005, 0x01B8}, {true, 0x006, 0x0023}, {true, 0x007, 0x00D8}, {true, 0x008, 0x0030}, {true, 0x020, 0x0100},
    {true, 0x021, 0x0100}, {true, 0x022, 0x0D0F}, {true, 0x024, 0x8000}, {true, 0x059, 0x00FF}, {true, 0x267, 0x2010},
    {true, 0x22F, 0x9100}, {true, 0x29C, 0x9100}, {true, 0x22E, 0x0CC0}, {true, 0x009, 0x0208}, {true, 0x224, 0x5F20},
    {true, 0x228, 0xEE02}, {true, 0x147, 0x4040}, {true, 0x19D, 0x20AE}, {true, 0x25B, 0x8003},
};
constexpr HeadWrite kStartSensorRun[] = {{true, 0x237, 0x0100}, {true, 0x009, 0x0108}};
constexpr HeadWrite kStartBridgeRun[] = {{false, 0x0C, 0x10}, {false, 0x12, 0x67}, {false, 0x0C, 0x10}};
constexpr HeadWrite kStopBridge[] = {{false, 0x12, 0x27}, {true, 0x2C8, 0x0000}};
constexpr HeadWrite kScalerFixed[] = {
    {false, 0x28, 0x6B}, {false, 0x29, 0xD3}, {false, 0x2A, 0x57},
    {false, 0x2B, 0xA7}, {false, 0x1C, 0x00}, {false, 0x1D, 0x00},
};

// Picture settings that go to bridge registers as they are, in write order.
struct BridgeSetting {
  UCHAR reg;
  // ApplySettings writes only the byte at this offset; on the little-endian targets that is the
  // field's lowest byte.
  size_t offset;
};
constexpr BridgeSetting kBridgeSettings[] = {
    {0x20, offsetof(CAMERA_CONTEXT, Contrast)},   {0x21, offsetof(CAMERA_CONTEXT, Brightness)},
    {0x22, offsetof(CAMERA_CONTEXT, Saturation)}, {0x14, offsetof(CAMERA_CONTEXT, Gamma)},
    {0x25, offsetof(CAMERA_CONTEXT, Sharpness)},  {0x15, offsetof(CAMERA_CONTEXT, GainRed)},
    {0x16, offsetof(CAMERA_CONTEXT, GainGreen)},  {0x17, offsetof(CAMERA_CONTEXT, GainBlue)},
    {0x18, offsetof(CAMERA_CONTEXT, OffsetRed)},  {0x19, offsetof(CAMERA_CONTEXT, OffsetGreen)},
    {0x1A, offsetof(CAMERA_CONTEXT, OffsetBlue)}, {0x23, offsetof(CAMERA_CONTEXT, OffsetU)},
    {0x24, offsetof(CAMERA_CONTEXT, OffsetV)},
};

struct FormatEntry {
  ULONG width;
  ULONG height;
  ULONG maxFps;
};
// GetFormatList reports these entries in this order; the third member is the maximum frame rate.
constexpr FormatEntry kFormats[] = {
    {1024, 768, 20}, {1024, 576, 20}, {960, 720, 24}, {960, 540, 24}, {800, 600, 24}, {800, 448, 24}, {640, 480, 30},
};

// Sensor window and scaler registers.
constexpr USHORT kSensorChipVersion = 0x000;
constexpr USHORT kSensorHeightReg = 0x003;
constexpr USHORT kSensorWidthReg = 0x004;
constexpr USHORT kWindowLeft = 0x1A5, kWindowTop = 0x1A8, kWindowWidth = 0x1A6, kWindowHeight = 0x1A9;
constexpr USHORT kOutputWidthA = 0x1A7, kOutputWidthB = 0x1A1, kOutputHeightA = 0x1AA, kOutputHeightB = 0x1A4;
constexpr USHORT kOperatingMode = 0x106;
constexpr UCHAR kBridgePause = 0x05;
// Bounds the wait in WriteSensorRegister to this many poll rounds.
constexpr int kVerifyPolls = 100;
// CopyToImageBuffer asks for a front buffer up to this many times, with no wait between tries.
constexpr ULONG kFrontBufferTries = 10000;

// The low bound is tested first, so when low > high the result is low.
LONG Clamp(LONG value, LONG low, LONG high) { return value < low ? low : value > high ? high : value; }

// Copies a and then b, truncating so that at most capacity-1 characters fit, and always
// terminates; capacity must be at least 1.
void ConcatName(WCHAR* out, size_t capacity, PCWSTR a, PCWSTR b) {
  size_t n = 0;
  for (PCWSTR p = a; *p && n + 1 < capacity; ++p) out[n++] = *p;
  for (PCWSTR p = b; *p && n + 1 < capacity; ++p) out[n++] = *p;
  out[n] = 0;
}

}  // namespace

CQelCamera::CQelCamera(PKSDEVICE ksDevice) : CUSBCamera(ksDevice) {
  KeInitializeEvent(&m_newFrameEvent, NotificationEvent, FALSE);
  KeInitializeMutex(&m_headMutex, 0);
}

CQelCamera::~CQelCamera() {
  if (m_director) m_director->Release();
}

void CQelCamera::LockHead() { KeWaitForSingleObject(&m_headMutex, Executive, KernelMode, FALSE, nullptr); }

void CQelCamera::UnlockHead() { KeReleaseMutex(&m_headMutex, FALSE); }

// ---- register access

NTSTATUS CQelCamera::WriteBridge(UCHAR reg, UCHAR value) {
  return VendorWriteUchar(VENDOR_REQUEST_REGISTER, reg, value);
}

NTSTATUS CQelCamera::ReadBridge(UCHAR reg, UCHAR* value) {
  return VendorReadUchar(VENDOR_REQUEST_REGISTER, reg, value);
}

NTSTATUS CQelCamera::ReadSensorRegister(USHORT reg, USHORT* value) {
  if (!value) return STATUS_INVALID_PARAMETER;
  CHeadAccess access(this);
  // Selects the register's page by writing 0xF0, 0x00 and the high byte. The offset byte is
  // written next, and then two bytes are read big-endian: {0x01, 0x00} reads as 0x0100.
  UCHAR page[3] = {0xF0, 0x00, UCHAR(reg >> 8)};
  NTSTATUS status = VendorWrite(VENDOR_REQUEST_I2C_WRITE, kSensorI2CAddress, page, sizeof page);
  if (!NT_SUCCESS(status)) return status;
  UCHAR offset = UCHAR(reg & 0xFF);
  status = VendorWrite(VENDOR_REQUEST_I2C_WRITE, kSensorI2CAddress, &offset, 1);
  if (!NT_SUCCESS(status)) return status;
  UCHAR data[2] = {};
  status = VendorRead(VENDOR_REQUEST_I2C_READ, kSensorI2CAddress, data, sizeof data);
  // On failure *value is left unchanged.
  if (NT_SUCCESS(status)) *value = USHORT(data[0] << 8 | data[1]);
  return status;
}

NTSTATUS CQelCamera::WriteSensorRegister(USHORT reg, USHORT value, BOOLEAN verify) {
  CHeadAccess access(this);
  USHORT old = 0;
  // The old value is read only when verify is set. It drives polling, which happens only if the
  // write succeeded, the read worked, and the value actually changes.
  bool haveOld = verify && NT_SUCCESS(ReadSensorRegister(reg, &old));
  UCHAR page[3] = {0xF0, 0x00, UCHAR(reg >> 8)};
  NTSTATUS status = VendorWrite(VENDOR_REQUEST_I2C_WRITE, kSensorI2CAddress, page, sizeof page);
  if (!NT_SUCCESS(status)) return status;
  UCHAR data[3] = {UCHAR(reg & 0xFF), UCHAR(value >> 8), UCHAR(value & 0xFF)};
  status = VendorWrite(VENDOR_REQUEST_I2C_WRITE, kSensorI2CAddress, data, sizeof data);
  if (!NT_SUCCESS(status) || !haveOld || old == value) return status;
  // The sensor takes some register changes only at the next frame; wait
  // (bridge reads as pauses) until the new value shows.
  for (int i = 0; i < kVerifyPolls; ++i) {
    UCHAR pause;
    // The result of this bridge read is ignored; it serves only as a delay.
    ReadBridge(kBridgePause, &pause);
    // Starting from old means a failed read keeps the loop going, as an unchanged value does.
    USHORT now = old;
    if (NT_SUCCESS(ReadSensorRegister(reg, &now)) && now != old) break;
  }
  return status;
}

static NTSTATUS RunWrites(CQelCamera* camera, NTSTATUS (CQelCamera::*bridge)(UCHAR, UCHAR), const HeadWrite* writes,
                          size_t count) {
  NTSTATUS status = STATUS_SUCCESS;
  // Every write runs even after a failure, and only the last write's status is returned.
  for (size_t i = 0; i < count; ++i)
    status = writes[i].sensor ? camera->WriteSensorRegister(writes[i].reg, writes[i].value, TRUE)
                              : (camera->*bridge)(UCHAR(writes[i].reg), UCHAR(writes[i].value));
  return status;
}

// The table must be an array in scope, because its length comes from sizeof; a pointer would give
// the wrong count.
#define QEL_RUN(table) RunWrites(this, &CQelCamera::WriteBridge, table, sizeof table / sizeof table[0])

// ---- identity and start-up

NTSTATUS CQelCamera::ValidateCamera() {
  CHeadAccess access(this);
  const USB_DEVICE_DESCRIPTOR& device = DeviceDescriptor();
  m_cameraValid = 0;
  ULONG index = 0;
  // Index 1 and index 2 pick the two product IDs. The product and index are stored in m_context
  // before the check, so they reflect even an unrecognised head.
  if (device.idVendor == kQelVendorId && device.idProduct == kQelProductLeft) index = 1;
  if (device.idVendor == kQelVendorId && device.idProduct == kQelProductRight) index = 2;
  m_context.ProductId = device.idProduct;
  m_context.CameraIndex = index;
  if (!index) return STATUS_INSUFFICIENT_RESOURCES;
  USHORT chip = 0;
  // A failed chip read is treated as chip 0, and chip 0 passes. Only a nonzero value other than
  // kMI1320ChipVersion is rejected.
  if (!NT_SUCCESS(ReadSensorRegister(kSensorChipVersion, &chip))) chip = 0;
  m_context.ChipVersion = chip;
  if (chip != kMI1320ChipVersion && chip != 0) {
    QelTrace("  ValidateCamera()  MI1320_P00_R00_CHIP_VERSION is not 0x148c.  value = %0x\n", chip);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  m_cameraValid = 1;
  return STATUS_SUCCESS;
}

NTSTATUS CQelCamera::InitializeDevice() {
  CHeadAccess access(this);
  NTSTATUS status = CUSBDevice::InitializeDevice();
  if (!NT_SUCCESS(status)) return status;
  // An unrecognised head still returns success, with m_cameraValid at 0 and no director created.
  if (!NT_SUCCESS(ValidateCamera())) {
    QelTrace("FAILED INVALID CAMERA\n");
    return STATUS_SUCCESS;
  }
  status = SetConfigurationNumber(0);
  if (!NT_SUCCESS(status)) {
    QelTrace("FAILED SetConfigurationNumber(%X)\n", status);
    return status;
  }
  status = SetInterfaceConfiguration(0, 0);
  if (!NT_SUCCESS(status)) {
    QelTrace("FAILED SetInterfaceConfiguration(%X)\n", status);
    return status;
  }
  // Validation runs again once the interface is selected, and this result is ignored.
  ValidateCamera();
  LoadSettings();
  ApplySettings();
  ReadSensorWindow();
  m_context.CropX = 0;
  m_context.CropY = 0;
  // The crop starts at the full sensor; SetFormat then recomputes it for 640x480 YUY2.
  m_context.CropWidth = m_context.SensorWidth;
  m_context.CropHeight = m_context.SensorHeight;
  SetFormat(kFourCCYUY2, 640, 480, 16);
  if (!m_director) {
    // The member count comes from the registry and is cut to USHORT; the director is created only
    // once.
    ULONG members = ReadSetting(L"MemberCount", kDefaultMemberCount);
    m_director = new CUSBIsoRequestDirector(this, kIsoEndpoint, USHORT(members));
  }
  return STATUS_SUCCESS;
}

NTSTATUS CQelCamera::ShutdownDevice() {
  // While any delivery is registered, nothing is shut down and success is reported.
  if (DeliveryCount()) return STATUS_SUCCESS;
  CUSBIsoRequestDirector* director;
  {
    CHeadAccess access(this);
    if (m_streaming) StopStreaming();
    // The director pointer is detached under the control lock, so GetUSBIsoRequestDirector cannot
    // hand it out during teardown.
    CControlGuard guard(this, "CQelCamera::ShutdownDevice");
    director = m_director;
    m_director = nullptr;
  }
  // The director holds a reference on this camera; dropping ours lets it go.
  if (director) director->Release();
  CHeadAccess access(this);
  return CUSBDevice::ShutdownDevice();
}

NTSTATUS CQelCamera::CancelPipes() { return CUSBCamera::CancelPipes(); }

// ---- settings record and registry

ULONG CQelCamera::ReadSetting(PCWSTR name, ULONG builtInDefault) {
  // The settings key wins over the defaults key, which wins over the built-in value.
  ULONG defaultValue = ReadRegistryDword(kDefaultsKey, name, builtInDefault);
  return ReadRegistryDword(kSettingsKey, name, defaultValue);
}

void CQelCamera::ReadWidthClass(const WidthClass& widthClass, ULONG* nativeBpp, ULONG* xClock, ULONG* pll1,
                                ULONG* pll2) {
  WCHAR name[32];
  // Each value name is the base name plus the class suffix, truncated to 31 characters.
  ConcatName(name, 32, L"NativeBPP", widthClass.suffix);
  *nativeBpp = ReadSetting(name, widthClass.nativeBpp);
  ConcatName(name, 32, L"XClock", widthClass.suffix);
  *xClock = ReadSetting(name, widthClass.xClock);
  ConcatName(name, 32, L"PLL_1", widthClass.suffix);
  *pll1 = ReadSetting(name, widthClass.pll1);
  ConcatName(name, 32, L"PLL_2", widthClass.suffix);
  *pll2 = ReadSetting(name, widthClass.pll2);
}

NTSTATUS CQelCamera::LoadSettings() {
  CHeadAccess access(this);
  // This clears the whole record, including crop, formats and sensor sizes; InitializeDevice
  // refills those afterwards through ReadSensorWindow and SetFormat.
  RtlZeroMemory(&m_context, sizeof m_context);
  for (const PictureSetting& setting : kPictureSettings)
    PutPictureSetting(&m_context, setting, LONG(ReadSetting(setting.name, ULONG(setting.defaultValue))));
  m_context.ScaleDenominator = kScaleDenominator;
  m_context.HorizontalShift = 0;
  m_context.VerticalShift = 0;
  const USB_DEVICE_DESCRIPTOR& device = DeviceDescriptor();
  m_context.ProductId = device.idProduct;
  // The same mapping as ValidateCamera, but without checking the vendor ID.
  m_context.CameraIndex = device.idProduct == kQelProductLeft ? 1 : device.idProduct == kQelProductRight ? 2 : 0;
  USHORT chip = 0;
  // After a failed read, ChipVersion stays 0 from the clear above.
  if (NT_SUCCESS(ReadSensorRegister(kSensorChipVersion, &chip))) m_context.ChipVersion = chip;
  // Only makes sure the class values exist; the ones in force are read when a
  // format is chosen.
  for (int i = 0; i < 4; ++i) {
    ULONG bpp, clock, pll1, pll2;
    ReadWidthClass(kWidthClasses[i], &bpp, &clock, &pll1, &pll2);
  }
  return STATUS_SUCCESS;
}

NTSTATUS CQelCamera::SaveSettings() {
  CHeadAccess access(this);
  NTSTATUS result = STATUS_SUCCESS;
  for (const PictureSetting& setting : kPictureSettings) {
    NTSTATUS status = WriteRegistryDword(kSettingsKey, setting.name, ULONG(GetPictureSetting(m_context, setting)));
    // Every setting is still written; the last failing status is the one reported.
    if (!NT_SUCCESS(status)) result = status;
  }
  return result;
}

NTSTATUS CQelCamera::GetSettings(CAMERA_CONTEXT* settings) {
  if (!settings) return STATUS_INVALID_PARAMETER;
  CHeadAccess access(this);
  *settings = m_context;
  return STATUS_SUCCESS;
}

NTSTATUS CQelCamera::SetSettings(const CAMERA_CONTEXT* settings) {
  if (!settings) return STATUS_INVALID_PARAMETER;
  CHeadAccess access(this);
  // The whole record is replaced, including the crop fields, which UpdateSensorWindow then
  // recomputes from the clamped shifts.
  m_context = *settings;
  // Beyond this range the crop arithmetic wraps and the window leaves the array.
  m_context.HorizontalShift = Clamp(m_context.HorizontalShift, kShiftMin, kShiftMax);
  m_context.VerticalShift = Clamp(m_context.VerticalShift, kShiftMin, kShiftMax);
  UpdateSensorWindow();
  return ApplySettings();
}

NTSTATUS CQelCamera::ApplySettings() {
  CHeadAccess access(this);
  const UCHAR* record = reinterpret_cast<const UCHAR*>(&m_context);
  // Bridge write results are ignored here.
  for (const BridgeSetting& setting : kBridgeSettings) WriteBridge(setting.reg, record[setting.offset]);
  // Only the low byte of Exposure is added to 0x0C00.
  WriteSensorRegister(0x22E, USHORT(0x0C00 + (m_context.Exposure & 0xFF)), TRUE);
  // The gain limit is cut to 10 bits and moved up 5, so 0x3FF gives 0x8000|0x7FE0 = 0xFFE0. This
  // write's status is the only one returned.
  NTSTATUS status = WriteSensorRegister(0x237, USHORT(0x8000 | ((m_context.ExposureGainLmit & 0x3FF) << 5)), TRUE);
  OnSettingsApplied();
  // Every apply also saves to the registry, so StartStreaming rewrites the registry twice.
  SaveSettings();
  return status;
}

void CQelCamera::OnSettingsApplied() {}

void CQelCamera::OnSensorWindowRead() {}

// ---- sensor window and crop

NTSTATUS CQelCamera::GetSensorSize(ULONG* width, ULONG* height) {
  if (!width || !height) return STATUS_INVALID_PARAMETER;
  CHeadAccess access(this);
  USHORT w = 0, h = 0;
  NTSTATUS status = ReadSensorRegister(kSensorWidthReg, &w);
  if (NT_SUCCESS(status)) status = ReadSensorRegister(kSensorHeightReg, &h);
  if (!NT_SUCCESS(status)) return status;
  *width = w;
  *height = h;
  return STATUS_SUCCESS;
}

NTSTATUS CQelCamera::SetSensorWindow(const RECT* window, ULONG outputWidth, ULONG outputHeight) {
  if (!window) return STATUS_INVALID_PARAMETER;
  CHeadAccess access(this);
  // Width and height are cut to USHORT.
  USHORT width = USHORT(window->right - window->left);
  USHORT height = USHORT(window->bottom - window->top);
  // The fixed values are written before the window and output sizes.
  const HeadWrite writes[] = {
      {true, 0x001, 28},
      {true, 0x002, 104},
      {true, 0x004, 1280},
      {true, 0x003, 1024},
      {true, kWindowLeft, USHORT(window->left)},
      {true, kWindowTop, USHORT(window->top)},
      {true, kWindowWidth, width},
      {true, kWindowHeight, height},
      {true, kOutputWidthA, USHORT(outputWidth)},
      {true, kOutputWidthB, USHORT(outputWidth)},
      {true, kOutputHeightA, USHORT(outputHeight)},
      {true, kOutputHeightB, USHORT(outputHeight)},
  };
  QEL_RUN(writes);
  USHORT readWidth = 0, readHeight = 0;
  ReadSensorRegister(kWindowWidth, &readWidth);
  ReadSensorRegister(kWindowHeight, &readHeight);
  // A failed read-back leaves 0, so success needs both reads to work and to match, unless a size
  // is 0.
  return readWidth == width && readHeight == height ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS CQelCamera::GetSensorWindow(RECT* window, ULONG* outputWidth, ULONG* outputHeight) {
  if (!window || !outputWidth || !outputHeight) return STATUS_INVALID_PARAMETER;
  CHeadAccess access(this);
  const USHORT regs[] = {kWindowLeft, kWindowTop, kWindowWidth, kWindowHeight, kOutputWidthA, kOutputHeightA};
  USHORT values[6] = {};
  for (int i = 0; i < 6; ++i) {
    NTSTATUS status = ReadSensorRegister(regs[i], &values[i]);
    if (!NT_SUCCESS(status)) return status;
  }
  // Bit 14 would mark a centre-relative origin, which this driver never writes.
  window->left = values[0] & 0x3FF;
  window->top = values[1] & 0x3FF;
  window->right = window->left + values[2];
  window->bottom = window->top + values[3];
  *outputWidth = values[4];
  *outputHeight = values[5];
  return STATUS_SUCCESS;
}

NTSTATUS CQelCamera::ReadSensorWindow() {
  CHeadAccess access(this);
  // A failed size read takes priority over the window read's status.
  NTSTATUS status = GetSensorSize(&m_context.SensorWidth, &m_context.SensorHeight);
  RECT window = {};
  ULONG outputWidth = 0, outputHeight = 0;
  NTSTATUS windowStatus = GetSensorWindow(&window, &outputWidth, &outputHeight);
  // When the window read fails, the previous crop values stay.
  if (NT_SUCCESS(windowStatus)) {
    m_context.CropX = ULONG(window.left);
    m_context.CropY = ULONG(window.top);
    m_context.CropWidth = ULONG(window.right - window.left);
    m_context.CropHeight = ULONG(window.bottom - window.top);
    m_context.CropOutputWidth = outputWidth;
    m_context.CropOutputHeight = outputHeight;
  }
  OnSensorWindowRead();
  return NT_SUCCESS(status) ? windowStatus : status;
}

// Fits the output aspect ratio inside the sensor after reserving room for the shift. For a
// 1280x1024 sensor, 640x480 output and no shift: the height-based fitWidth is 1024*640/480 = 1365,
// which exceeds 1280, so the width-based fitHeight of 960 is used and y = (1024-960)/2 = 32.
void CQelCamera::ComputeCrop() {
  CHeadAccess access(this);
  CAMERA_CONTEXT& c = m_context;
  const LONGLONG outWidth = c.OutputFormat.Width, outHeight = c.OutputFormat.Height;
  // A zero output size returns early, before the divisions below.
  if (!outWidth || !outHeight) return;
  const LONGLONG sensorWidth = c.SensorWidth, sensorHeight = c.SensorHeight;
  // The shift is in 1/20000 of the sensor size: a shift of 1000 on a width of 1280 gives dx = 64.
  LONGLONG dx = Clamp(c.HorizontalShift, kShiftMin, kShiftMax) * sensorWidth / 20000;
  LONGLONG dy = Clamp(c.VerticalShift, kShiftMin, kShiftMax) * sensorHeight / 20000;
  // Heads other than index 1 shift the opposite way.
  if (c.CameraIndex != 1) {
    dx = -dx;
    dy = -dy;
  }
  c.ScaleDenominator = kScaleDenominator;
  c.CropOutputWidth = ULONG(outWidth);
  c.CropOutputHeight = ULONG(outHeight);
  // The crop shrinks by twice the shift, so it stays centred around the shifted origin.
  LONGLONG cropWidth = sensorWidth - 2 * (dx < 0 ? -dx : dx);
  LONGLONG cropHeight = sensorHeight - 2 * (dy < 0 ? -dy : dy);
  LONGLONG fitWidth = cropHeight * outWidth / outHeight;
  LONGLONG fitHeight = cropWidth * outHeight / outWidth;
  if (fitWidth <= cropWidth)
    cropWidth = fitWidth;
  else if (fitHeight <= cropHeight)
    cropHeight = fitHeight;
  LONGLONG x = dx + (sensorWidth - cropWidth) / 2;
  LONGLONG y = dy + (sensorHeight - cropHeight) / 2;
  // A negative origin or size is stored as 0.
  c.CropX = ULONG(x < 0 ? 0 : x);
  c.CropY = ULONG(y < 0 ? 0 : y);
  c.CropWidth = ULONG(cropWidth < 0 ? 0 : cropWidth);
  c.CropHeight = ULONG(cropHeight < 0 ? 0 : cropHeight);
}

NTSTATUS CQelCamera::UpdateSensorWindow() {
  CHeadAccess access(this);
  ComputeCrop();
  CAMERA_CONTEXT& c = m_context;
  // Each crop dimension is kept at least half of the sensor's.
  if (c.CropWidth < c.SensorWidth / 2) c.CropWidth = c.SensorWidth / 2;
  if (c.CropHeight < c.SensorHeight / 2) c.CropHeight = c.SensorHeight / 2;
  RECT window = {LONG(c.CropX), LONG(c.CropY), LONG(c.CropX + c.CropWidth), LONG(c.CropY + c.CropHeight)};
  return SetSensorWindow(&window, c.OutputFormat.Width, c.OutputFormat.Height);
}

NTSTATUS CQelCamera::SetCameraPropertiesOnSensor() {
  CHeadAccess access(this);
  NTSTATUS status = UpdateSensorWindow();
  if (!NT_SUCCESS(status)) return status;
  QEL_RUN(kScalerFixed);
  // The output size is sent in quarters. The low bytes go to 0x1E and 0x1F, and bit 8 of the width
  // and of the height go to bits 0 and 1 of 0x1B. For 1024x768, 256 gives low byte 0 with bit 0
  // set, and 192 gives 0xC0.
  ULONG quarterWidth = m_context.OutputFormat.Width / 4, quarterHeight = m_context.OutputFormat.Height / 4;
  WriteBridge(0x1E, UCHAR(quarterWidth & 0xFF));
  WriteBridge(0x1F, UCHAR(quarterHeight & 0xFF));
  WriteBridge(0x1B, UCHAR(((quarterWidth >> 8) & 1) | (((quarterHeight >> 8) & 1) << 1)));
  UCHAR readBack;
  // The read-back values are discarded.
  ReadBridge(0x1E, &readBack);
  ReadBridge(0x1F, &readBack);
  ReadBridge(0x1B, &readBack);
  ApplySettings();
  return STATUS_SUCCESS;
}

// ---- formats

NTSTATUS CQelCamera::GetFormatList(CAMERA_FORMAT* entries, ULONG* count) {
  if (!count) return STATUS_INVALID_PARAMETER;
  *count = sizeof kFormats / sizeof kFormats[0];
  if (!entries) return STATUS_SUCCESS;
  static const GUID video = {STATIC_KSDATAFORMAT_TYPE_VIDEO};
  static const GUID yuy2 = {STATIC_KSDATAFORMAT_SUBTYPE_YUY2};
  static const GUID videoInfo = {STATIC_KSDATAFORMAT_SPECIFIER_VIDEOINFO};
  for (ULONG i = 0; i < *count; ++i) {
    CAMERA_FORMAT& e = entries[i];
    e.FourCC = kFourCCYUY2;
    e.Width = kFormats[i].width;
    e.Height = kFormats[i].height;
    e.BitCount = 16;
    e.MinimumFrameRate = 1;
    e.MaximumFrameRate = kFormats[i].maxFps;
    e.MajorType = video;
    e.SubType = yuy2;
    e.Specifier = videoInfo;
  }
  return STATUS_SUCCESS;
}

NTSTATUS CQelCamera::SetFormat(ULONG fourCC, LONG width, LONG height, USHORT bitCount) {
  CHeadAccess access(this);
  // A negative height or width is taken by its magnitude.
  ULONG w = ULONG(width < 0 ? -width : width), h = ULONG(height < 0 ? -height : height);
  SetFrameFormat(&m_context.OutputFormat, fourCC, w, h, bitCount);
  ComputeCrop();
  ULONG bpp, clock, pll1, pll2;
  ReadWidthClass(WidthClassOf(w), &bpp, &clock, &pll1, &pll2);
  m_context.Clock = UCHAR(clock);
  m_context.Pll1 = USHORT(pll1);
  m_context.Pll2 = USHORT(pll2);
  m_context.PllControl = USHORT(kPllControl);
  // The width class's native bpp picks the packing: 12 gives Y411, 16 gives YUY2, and any other
  // value gives Y211 at 8 bits. The matching code is written to bridge 0x27 when streaming starts.
  if (bpp == 12) {
    SetFrameFormat(&m_context.StreamFormat, kFourCCY411, w, h, 12);
    m_context.BridgeFormatCode = 24;
  } else if (bpp == 16) {
    SetFrameFormat(&m_context.StreamFormat, kFourCCYUY2, w, h, 16);
    m_context.BridgeFormatCode = 20;
  } else {
    SetFrameFormat(&m_context.StreamFormat, kFourCCY211, w, h, 8);
    m_context.BridgeFormatCode = 16;
  }
  return STATUS_SUCCESS;
}

// ---- streaming

NTSTATUS CQelCamera::StartStreaming() {
  CHeadAccess access(this);
  // A repeated start does nothing and returns success.
  if (m_streaming) return STATUS_SUCCESS;
  if (!m_director) {
    QelTrace(" no director at start streaming\n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // The streaming endpoint exists only in the streaming alternate setting, so
  // its type is checked once that setting is selected.
  USBD_PIPE_INFORMATION pipe = {};
  // Alternate setting 0 is selected first without pipe information, then the streaming setting,
  // which returns the pipe information.
  NTSTATUS status = SetAlternateSetting(0, 0, 0xFF, nullptr, nullptr);
  if (NT_SUCCESS(status)) status = SetAlternateSetting(0, kStreamingAlternateSetting, kIsoEndpoint, &pipe, nullptr);
  if (!NT_SUCCESS(status)) {
    QelTrace("FAILED SetAlternateSetting(%X)\n", status);
    return status;
  }
  if (pipe.PipeType != UsbdPipeTypeIsochronous) {
    QelTrace(" not isochronous pipeInfo->PipeType = %x\n", pipe.PipeType);
    return STATUS_INVALID_PARAMETER;
  }
  QEL_RUN(kSensorReset);
  QEL_RUN(kStartBridgeClock);
  // The clock and PLL values go out after the clock table and before the capture table.
  WriteBridge(0x0F, m_context.Clock);
  WriteSensorRegister(0x066, m_context.Pll1, TRUE);
  WriteSensorRegister(0x067, m_context.Pll2, TRUE);
  WriteSensorRegister(0x065, m_context.PllControl, TRUE);
  QEL_RUN(kStartBridgeCapture);
  WriteBridge(0x27, UCHAR(m_context.BridgeFormatCode & 0xFF));
  QEL_RUN(kStartBridgeFormatTail);
  ApplySettings();
  QEL_RUN(kStartSensorSetup);
  status = SetCameraPropertiesOnSensor();
  if (!NT_SUCCESS(status)) {
    QelTrace("FAILED SetCameraPropertiesOnSensor()\n");
    return status;
  }
  ReadSensorWindow();
  QEL_RUN(kStartSensorRun);
  ApplySettings();
  USHORT mode = 0;
  ReadSensorRegister(kOperatingMode, &mode);
  QEL_RUN(kStartBridgeRun);
  // The flags are set whatever the director does. A failed Prepare skips the start, and a failed
  // start is undone by StopStreaming. The status returned is that of SetCameraPropertiesOnSensor.
  m_stopping = 0;
  m_streaming = 1;
  if (NT_SUCCESS(m_director->Prepare(&m_context)) && !NT_SUCCESS(m_director->StartStreaming()))
    m_director->StopStreaming();
  return status;
}

NTSTATUS CQelCamera::StopStreaming() {
  CHeadAccess access(this);
  // With deliveries registered, this is skipped and reports success.
  if (DeliveryCount()) return STATUS_SUCCESS;
  // Stopping when not streaming returns STATUS_INSUFFICIENT_RESOURCES.
  if (!m_streaming) return STATUS_INSUFFICIENT_RESOURCES;
  m_streaming = 0;
  m_stopping = 1;
  if (m_director) {
    // The director is stopped and its pending requests are awaited before the bridge stops and the
    // interface returns to alternate setting 0.
    m_director->StopStreaming();
    m_director->WaitForPending();
  }
  QEL_RUN(kStopBridge);
  SetAlternateSetting(0, 0, 0xFF, nullptr, nullptr);
  QEL_RUN(kSensorReset);
  return STATUS_SUCCESS;
}

NTSTATUS CQelCamera::CancelStreaming() {
  CHeadAccess access(this);
  if (DeliveryCount()) return STATUS_SUCCESS;
  m_stopping = 1;
  // The director's members are stopped before the full stop, which runs only while m_streaming is
  // set.
  if (m_director) m_director->StopMembers();
  return m_streaming ? StopStreaming() : STATUS_SUCCESS;
}

NTSTATUS CQelCamera::BeginStreaming() { return StartStreaming(); }
NTSTATUS CQelCamera::EndStreaming() { return StopStreaming(); }
NTSTATUS CQelCamera::AbortStreaming() { return CancelStreaming(); }

UCHAR CQelCamera::GetConfigurationIndex() { return 0; }
UCHAR CQelCamera::GetInterfaceNumber() { return 0; }
UCHAR CQelCamera::GetAlternateSetting() { return kStreamingAlternateSetting; }
UCHAR CQelCamera::GetIsoEndpoint() { return kIsoEndpoint; }
ULONG CQelCamera::GetPacketHeaderSize() { return kPacketHeaderSize; }

CUSBIsoRequestDirector* CQelCamera::GetUSBIsoRequestDirector() {
  CControlGuard guard(this, "CQelCamera::GetUSBIsoRequestDirector");
  // A reference is taken under the control lock; callers here wrap the result in CHeldRef.
  if (m_director) m_director->AddRef();
  return m_director;
}

ULONG CQelCamera::CopyToImageBuffer(PUCHAR image, ULONG stride, ULONG length, BOOLEAN move) {
  CHeldRef<CUSBIsoRequestDirector> director(GetUSBIsoRequestDirector());
  CUSBIsoFrameBuffer* buffer = nullptr;
  // The tries end early once a buffer is found or when there is no director.
  for (ULONG i = 0; director && !buffer && i < kFrontBufferTries; ++i) buffer = director->GetFrontBuffer();
  if (!buffer) {
    QelTrace("Null front buffer director = %0x bufferLen=%d  moveMemory=%d this=%0x imageBuffer=%0x\n", director.get(),
             length, move, this, image);
    return 0;
  }
  // The buffer is converted, copied, then unlocked and released, in that order.
  buffer->ConvertToOutput();
  ULONG copied = buffer->CopyToImageBuffer(image, stride, length, move);
  buffer->Unlock();
  buffer->Release();
  if (!copied) QelTrace("FAILED CopyToImageBuffer  %0x\n", this);
  return copied;
}

BOOLEAN CQelCamera::IsCameraValid() { return m_cameraValid ? TRUE : FALSE; }
BOOLEAN CQelCamera::IsStreaming() { return m_streaming ? TRUE : FALSE; }
BOOLEAN CQelCamera::IsStopping() { return m_stopping ? TRUE : FALSE; }

void CQelCamera::SignalNewFrame() {
  // A notification event stays signalled until TestNewFrame is called with reset.
  KeSetEvent(&m_newFrameEvent, IO_NO_INCREMENT, FALSE);
  AttemptProcessingOfClients();
}

NTSTATUS CQelCamera::TestNewFrame(BOOLEAN reset, BOOLEAN* signalled) {
  if (!signalled) return STATUS_INVALID_PARAMETER;
  *signalled = KeReadStateEvent(&m_newFrameEvent) ? TRUE : FALSE;
  // With reset, the state is read first and then cleared, so the reported state is the one before
  // clearing.
  if (reset) KeClearEvent(&m_newFrameEvent);
  return STATUS_SUCCESS;
}

ULONG CQelCamera::GetFrameCount() {
  CHeldRef<CUSBIsoRequestDirector> director(GetUSBIsoRequestDirector());
  // Without a director the count is 0.
  return director ? director->GetFrameCount() : 0;
}

ULONG CQelCamera::GetDroppedFrameCount() {
  CHeldRef<CUSBIsoRequestDirector> director(GetUSBIsoRequestDirector());
  return director ? director->GetDroppedFrameCount() : 0;
}

NTSTATUS CQelCamera::RegisterFilterForDelivery(PKSFILTER filter) {
  return CUSBCamera::RegisterFilterForDelivery(filter);
}

NTSTATUS CQelCamera::UnregisterFilterForDelivery(PKSFILTER filter) {
  return CUSBCamera::UnregisterFilterForDelivery(filter);
}

NTSTATUS CQelCamera::getFilterForDeliveryCount(USHORT* count) { return CUSBCamera::getFilterForDeliveryCount(count); }
