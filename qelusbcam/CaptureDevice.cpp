/*
 * Builds the kernel-streaming descriptors for the camera head and runs the device's lifetime. A
 * static filter descriptor with a single 1280x1024 YUY2 range is compiled in and handed over
 * through the device descriptor. When the device starts, a camera object is created, and a dynamic
 * descriptor is built from the camera's format list and published through a filter factory of its
 * own. Stop, surprise removal and the object-bag free all end in StopPath, which shuts the camera
 * down and drops the factory and the shared pin format. The camera pointer and the registered
 * format change hands under the control guard, while descriptor building and pin-format
 * registration hold the device mutex.
 */
#include "qelusbcam/CaptureDevice.h"
#include "qelusbcam/CameraPropertySets.h"
#include "qelusbcam/CapturePin.h"
#include "qelusbcam/KsGuids.h"
#include "qelusbcam/QelCamera.h"
#include "qelusbcam/QelDebug.h"

namespace {

// Frame intervals in the data ranges are in these units, so a rate of 30 per second gives 10000000
// / 30 = 333333.
constexpr LONGLONG kSecond = 10000000;  // 100 ns units
// Upper bound on the number of data ranges in the dynamic descriptor; extra formats from the
// camera are dropped.
constexpr ULONG kMaxFormats = 64;

// Bits per row are rounded up to whole 4-byte units. For example, 640 pixels at 16 bits give
// (10240 + 31) / 8 = 1283, masked down to 1280. At 12 bits, 641 pixels give 7723 / 8 = 965, masked
// to 964.
constexpr ULONG StrideOf(ULONG width, ULONG bitCount) { return ((bitCount * width + 31) / 8) & ~3u; }

// Holds the device mutex for a scope (device dispatch and pin-format
// registration are serialised by it).
class CDeviceMutex {
 public:
  explicit CDeviceMutex(PKSDEVICE device) : m_device(device) { KsAcquireDevice(m_device); }
  ~CDeviceMutex() { KsReleaseDevice(m_device); }
  CDeviceMutex(const CDeviceMutex&) = delete;
  CDeviceMutex& operator=(const CDeviceMutex&) = delete;

 private:
  PKSDEVICE m_device;
};

// Built at compile time: the kernel image runs no constructors of its own.
constexpr KS_DATARANGE_VIDEO MakeDataRange(ULONG width, ULONG height, USHORT bitCount, const GUID& majorType,
                                           const GUID& subType, const GUID& specifier, ULONG minimumRate,
                                           ULONG maximumRate, ULONG fourCC) {
  // A zero minimum rate would divide by zero in the maximum frame interval below, and a maximum
  // below the minimum would invert the interval range, so both are raised.
  if (!minimumRate) minimumRate = 1;
  if (maximumRate < minimumRate) maximumRate = minimumRate;
  // For the static range, 1280x1024 at 16 bits gives a stride of 2560 and a sample size of 2621440
  // bytes.
  const ULONG sampleSize = StrideOf(width, bitCount) * height;
  KS_DATARANGE_VIDEO range = {};
  range.DataRange.FormatSize = sizeof range;
  range.DataRange.Flags = 0;
  range.DataRange.SampleSize = sampleSize;
  range.DataRange.MajorFormat = majorType;
  range.DataRange.SubFormat = subType;
  range.DataRange.Specifier = specifier;
  range.bFixedSizeSamples = TRUE;
  range.bTemporalCompression = TRUE;
  range.StreamDescriptionFlags = KS_VIDEOSTREAM_CAPTURE;
  range.MemoryAllocationFlags = 0;
  KS_VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
  caps.guid = specifier;
  caps.VideoStandard = 0;
  caps.InputSize = {LONG(width), LONG(height)};
  // Cropping and output sizes equal the input size, so each range offers exactly one picture size
  // with no scaling.
  caps.MinCroppingSize = caps.InputSize;
  caps.MaxCroppingSize = caps.InputSize;
  caps.MinOutputSize = caps.InputSize;
  caps.MaxOutputSize = caps.InputSize;
  caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
  caps.OutputGranularityX = caps.OutputGranularityY = 1;
  // The fastest rate gives the shortest interval. For rates 1 to 30 the interval runs from 333333
  // to 10000000.
  caps.MinFrameInterval = kSecond / maximumRate;
  caps.MaxFrameInterval = kSecond / minimumRate;
  caps.MinBitsPerSecond = LONG(sampleSize * 8 * minimumRate);
  caps.MaxBitsPerSecond = LONG(sampleSize * 8 * maximumRate);
  KS_VIDEOINFOHEADER& info = range.VideoInfoHeader;
  info.dwBitRate = sampleSize * 8 * maximumRate;
  info.dwBitErrorRate = 0;
  info.AvgTimePerFrame = caps.MinFrameInterval;
  info.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
  info.bmiHeader.biWidth = LONG(width);
  info.bmiHeader.biHeight = LONG(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bitCount;
  info.bmiHeader.biCompression = fourCC;
  info.bmiHeader.biSizeImage = sampleSize;
  return range;
}

// Starts from the generic range, then clears temporal compression and sets a default frame time of
// 500000 units, that is, 20 frames per second.
constexpr KS_DATARANGE_VIDEO MakeStaticRange() {
  KS_DATARANGE_VIDEO range =
      MakeDataRange(1280, 1024, 16, qel::kTypeVideo, qel::kSubtypeYuy2, qel::kSpecifierVideoInfo, 1, 30, kFourCCYUY2);
  range.bTemporalCompression = FALSE;
  range.VideoInfoHeader.AvgTimePerFrame = 500000;
  return range;
}

constexpr KS_DATARANGE_VIDEO kStaticRange = MakeStaticRange();
const PKSDATARANGE kStaticRanges[] = {const_cast<PKSDATARANGE>(&kStaticRange.DataRange)};

constexpr GUID kStaticCategories[] = {qel::kCategoryVideo, qel::kCategoryCapture};
// Lists the same two categories as the static filter, with capture first.
constexpr GUID kDynamicCategories[] = {qel::kCategoryCapture, qel::kCategoryVideo};

// Every pin uses the shared capture dispatch, automation, framing and intersect handler; only its
// range list differs. One instance is both possible and necessary.
constexpr KSPIN_DESCRIPTOR_EX MakePinDescriptor(ULONG rangeCount, const PKSDATARANGE* ranges) {
  KSPIN_DESCRIPTOR_EX pin = {};
  pin.Dispatch = &kCapturePinDispatch;
  pin.AutomationTable = &kCapturePinAutomationTable;
  pin.PinDescriptor.DataRangesCount = rangeCount;
  pin.PinDescriptor.DataRanges = ranges;
  pin.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
  pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
  pin.PinDescriptor.Category = &qel::kPinNameVideoCapture;
  pin.PinDescriptor.Name = &qel::kPinNameVideoCapture;
  pin.Flags = kCapturePinFlags;
  pin.InstancesPossible = 1;
  pin.InstancesNecessary = 1;
  pin.AllocatorFraming = &kCaptureAllocatorFraming;
  pin.IntersectHandler = CapturePinIntersectHandler;
  return pin;
}

constexpr KSPIN_DESCRIPTOR_EX kStaticPins[] = {MakePinDescriptor(1, kStaticRanges)};

// Each filter built here has one pin and two categories, so the pin and category arrays passed in
// must hold at least that many entries.
constexpr KSFILTER_DESCRIPTOR MakeFilterDescriptor(const KSPIN_DESCRIPTOR_EX* pins, const GUID* categories) {
  KSFILTER_DESCRIPTOR filter = {};
  filter.Dispatch = &kCaptureFilterDispatch;
  filter.AutomationTable = &kCaptureFilterAutomationTable;
  filter.Version = KSFILTER_DESCRIPTOR_VERSION;
  filter.Flags = KSFILTER_FLAG_DISPATCH_LEVEL_PROCESSING;
  filter.ReferenceGuid = &qel::kFilterReference;
  filter.PinDescriptorsCount = 1;
  filter.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
  filter.PinDescriptors = pins;
  filter.CategoriesCount = 2;
  filter.Categories = categories;
  filter.NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
  return filter;
}

// Only add, start, stop and surprise removal are handled; the other device callbacks are left
// null.
constexpr KSDEVICE_DISPATCH kDeviceDispatch = {
    CCaptureDevice::DispatchAdd,
    CCaptureDevice::DispatchStart,
    nullptr,
    nullptr,
    nullptr,
    CCaptureDevice::DispatchStop,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    CCaptureDevice::DispatchSurpriseRemoval,
    nullptr,
    nullptr,
    nullptr,
};

constexpr const KSFILTER_DESCRIPTOR* kStaticFilters[] = {&kStaticCaptureFilterDescriptor};

// The dynamic descriptor and everything it points to, in one allocation.
struct DynamicDescriptor {
  // The filter has to stay the first member. FreeFilterDescriptor frees the allocation through the
  // filter pointer, which is only the start of the block while the filter comes first. The other
  // members are the arrays that the filter, pin and ranges point to.
  KSFILTER_DESCRIPTOR filter;
  GUID categories[2];
  KSPIN_DESCRIPTOR_EX pin;
  PKSDATARANGE rangeList[kMaxFormats];
  KS_DATARANGE_VIDEO ranges[kMaxFormats];
};

}  // namespace

namespace {
constexpr KSALLOCATOR_FRAMING_EX MakeFraming() {
  KSALLOCATOR_FRAMING_EX framing = {};
  framing.CountItems = 1;
  framing.PinFlags = 0;
  framing.OutputCompression = {1, 1, 0};
  framing.PinWeight = 0;
  KS_FRAMING_ITEM& item = framing.FramingItem[0];
  item.MemoryType = qel::kMemoryKernelNonPaged;
  item.BusType = {};
  item.MemoryFlags = 0;
  item.BusFlags = 0;
  item.Flags = KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY;
  // Sixteen frames of 8 KB to 4 MB each; each pin narrows this to its own image size when it is
  // created.
  item.Frames = 16;
  // The value is a mask, one less than the alignment.
  item.FileAlignment = 63;  // 64-byte alignment
  item.MemoryTypeWeight = 0;
  item.PhysicalRange = {0, 0xFFFFFFFF, 1};
  item.FramingRange.Range = {8192, 4194304, 1};
  item.FramingRange.InPlaceWeight = 0;
  item.FramingRange.NotInPlaceWeight = 0;
  return framing;
}
}  // namespace

constexpr KSALLOCATOR_FRAMING_EX kCaptureAllocatorFraming = MakeFraming();
constexpr KSFILTER_DESCRIPTOR kStaticCaptureFilterDescriptor = MakeFilterDescriptor(kStaticPins, kStaticCategories);
constexpr KSDEVICE_DESCRIPTOR kCaptureDeviceDescriptor = {&kDeviceDispatch, 1, kStaticFilters, 0};

void CCaptureDevice::BuildDataRange(KS_DATARANGE_VIDEO* range, ULONG width, ULONG height, USHORT bitCount,
                                    const GUID& majorType, const GUID& subType, const GUID& specifier,
                                    ULONG minimumRate, ULONG maximumRate, ULONG fourCC) {
  *range = MakeDataRange(width, height, bitCount, majorType, subType, specifier, minimumRate, maximumRate, fourCC);
}

CCaptureDevice::~CCaptureDevice() {
  // Frees whatever the stop path has not already released; both pointers are null once it has run.
  if (m_registeredFormat) ExFreePoolWithTag(m_registeredFormat, kQelPoolTag);
  FreeFilterDescriptor();
}

CCaptureDevice* CCaptureDevice::FromDevice(PKSDEVICE device) {
  // The context is set by DispatchAdd and cleared by FreeContext, so this is null before add and
  // after free.
  return device ? static_cast<CCaptureDevice*>(device->Context) : nullptr;
}

CCaptureDevice* CCaptureDevice::FromFilter(PKSFILTER filter) {
  return filter ? FromDevice(KsFilterGetDevice(filter)) : nullptr;
}

CQelCamera* CCaptureDevice::GetCamera() {
  CControlGuard guard(this, "CCaptureDevice::GetCamera");
  // The reference is added while the guard is held, so a concurrent StopPath cannot release the
  // camera between the read and the AddRef. Callers must Release it, or hold it in a CHeldRef.
  if (m_camera) m_camera->AddRef();
  return m_camera;
}

// ---- device dispatch

NTSTATUS NTAPI CCaptureDevice::DispatchAdd(PKSDEVICE device) {
  // The context is allocated before the device mutex is taken; on failure no mutex is held yet.
  auto* context = new CCaptureDevice(device);
  if (!context) return STATUS_INSUFFICIENT_RESOURCES;
  QelTrace("Version 1.1.5\n");
  CDeviceMutex mutex(device);
  // The bag owns the context from here on; FreeContext runs when the device is torn down. If the
  // bag refuses it, the context is deleted here and the device keeps no context.
  NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, FreeContext);
  if (!NT_SUCCESS(status)) {
    delete context;
    return status;
  }
  device->Context = context;
  return STATUS_SUCCESS;
}

void NTAPI CCaptureDevice::FreeContext(PVOID context) {
  auto* self = static_cast<CCaptureDevice*>(context);
  self->StopPath();
  // The context is cleared before the delete, so FromDevice cannot return freed memory afterwards.
  if (self->m_device && self->m_device->Context == self) self->m_device->Context = nullptr;
  delete self;
}

NTSTATUS NTAPI CCaptureDevice::DispatchStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
  CCaptureDevice* self = FromDevice(device);
  if (!self) return STATUS_INVALID_PARAMETER;
  // A start on a device that is already started changes nothing.
  if (device->Started) return STATUS_SUCCESS;
  // Clears any camera, factory or registered format left from an earlier start before a new camera
  // is made.
  self->StopPath();
  auto* camera = new CQelCamera(device);
  if (!camera) return STATUS_INSUFFICIENT_RESOURCES;
  // A head that fails validation still starts; its clients see the filters
  // but streaming fails.
  camera->InitializeDevice();
  {
    CControlGuard guard(self, "CCaptureDevice::DispatchStart");
    self->m_camera = camera;
  }
  CDeviceMutex mutex(device);
  // The descriptor needs the camera just stored, since its ranges come from the camera's format
  // list. If one already exists it is reused.
  self->BuildFilterDescriptor();
  if (!self->m_filterDescriptor) return STATUS_INSUFFICIENT_RESOURCES;
  // The reference string is static because the factory is registered with it and it must outlive
  // this call.
  static WCHAR kReference[] = L"GLOBAL";
  return KsCreateFilterFactory(device->FunctionalDeviceObject, self->m_filterDescriptor, kReference, nullptr, 0,
                               nullptr, nullptr, &self->m_factory);
}

void NTAPI CCaptureDevice::DispatchStop(PKSDEVICE device, PIRP) {
  if (CCaptureDevice* self = FromDevice(device)) self->StopPath();
}

void NTAPI CCaptureDevice::DispatchSurpriseRemoval(PKSDEVICE device, PIRP) {
  CCaptureDevice* self = FromDevice(device);
  if (!self) return;
  // Pipes are cancelled and the camera is marked invalid before the stop path shuts it down, so
  // the shutdown does not wait on a device that has gone.
  self->InvalidateCameraDevice();
  self->StopPath();
}

void CCaptureDevice::InvalidateCameraDevice() {
  CQelCamera* camera = GetCamera();
  if (!camera) return;
  camera->CancelPipes();
  camera->SetDeviceInvalid(TRUE);
  camera->Release();
}

void CCaptureDevice::ShutdownCamera() {
  CQelCamera* camera = GetCamera();
  if (!camera) return;
  camera->AbortStreaming();
  camera->ShutdownDevice();
  camera->Release();
}

// The stop path: the camera is shut down and released, the dynamic factory
// and the registered format go with it.
void CCaptureDevice::StopPath() {
  // Shuts the camera down through a temporary reference, then drops the device's own reference
  // taken at start. The pointer is cleared under the guard so that no GetCamera call can hand it
  // out afterwards.
  ShutdownCamera();
  CQelCamera* camera;
  {
    CControlGuard guard(this, "CCaptureDevice::StopPath");
    camera = m_camera;
    m_camera = nullptr;
  }
  if (camera) camera->Release();
  // The factory is deleted while the filter descriptor stays allocated; the descriptor is freed
  // only in the destructor.
  if (m_factory) {
    KsDeleteFilterFactory(m_factory);
    m_factory = nullptr;
  }
  DropRegisteredFormat();
}

void CCaptureDevice::DropRegisteredFormat() {
  KS_VIDEOINFOHEADER* format;
  {
    CControlGuard guard(this, "CCaptureDevice::DropRegisteredFormat");
    format = m_registeredFormat;
    m_registeredFormat = nullptr;
    m_registeredFormatSize = 0;
    // Resets the user count too, so pins that still think they are registered are no longer
    // counted.
    m_formatUsers = 0;
  }
  if (format) ExFreePoolWithTag(format, kQelPoolTag);
}

// ---- filter descriptor

void CCaptureDevice::FreeFilterDescriptor() {
  // The pointer is the start of the single DynamicDescriptor block, so one free releases the pin,
  // ranges and categories as well.
  if (m_filterDescriptor) ExFreePoolWithTag(m_filterDescriptor, kQelPoolTag);
  m_filterDescriptor = nullptr;
}

NTSTATUS CCaptureDevice::BuildFilterDescriptor() {
  CQelCamera* camera = GetCamera();
  if (!camera) return STATUS_INSUFFICIENT_RESOURCES;
  CHeldRef<CQelCamera> held(camera);
  if (m_filterDescriptor) return STATUS_SUCCESS;
  ULONG count = 0;
  // The first call only asks for the count. A camera with no formats fails the build, and
  // DispatchStart then fails with no factory.
  if (!NT_SUCCESS(camera->GetFormatList(nullptr, &count)) || count == 0) return STATUS_INSUFFICIENT_RESOURCES;
  // Only the first 64 formats become data ranges, matching the fixed arrays in the descriptor.
  if (count > kMaxFormats) count = kMaxFormats;
  CAMERA_FORMAT formats[kMaxFormats];
  ULONG listed = count;
  if (!NT_SUCCESS(camera->GetFormatList(formats, &listed))) return STATUS_INSUFFICIENT_RESOURCES;
  // The second call may list fewer formats than the first reported; only the listed ones are used.
  if (listed < count) count = listed;
  auto* built =
      static_cast<DynamicDescriptor*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(DynamicDescriptor), kQelPoolTag));
  if (!built) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(built, sizeof *built);
  for (ULONG i = 0; i < count; ++i) {
    const CAMERA_FORMAT& f = formats[i];
    BuildDataRange(&built->ranges[i], f.Width, f.Height, f.BitCount, f.MajorType, f.SubType, f.Specifier,
                   f.MinimumFrameRate, f.MaximumFrameRate, f.FourCC);
    built->rangeList[i] = &built->ranges[i].DataRange;
  }
  built->categories[0] = kDynamicCategories[0];
  built->categories[1] = kDynamicCategories[1];
  built->pin = MakePinDescriptor(count, built->rangeList);
  built->filter = MakeFilterDescriptor(&built->pin, built->categories);
  // The finished descriptor is published only after all its pointers are filled in, so readers of
  // FilterDescriptor never see a half-built block.
  CControlGuard guard(this, "CCaptureDevice::BuildFilterDescriptor");
  m_filterDescriptor = &built->filter;
  return STATUS_SUCCESS;
}

// ---- the format every pin of this head uses

NTSTATUS CCaptureDevice::RegisterPinFormat(PKSPIN pin, const KS_VIDEOINFOHEADER* format) {
  if (!pin || !format) return STATUS_INVALID_PARAMETER;
  CDeviceMutex mutex(m_device);
  CHeldRef<CQelCamera> camera(GetCamera());
  if (!camera) return STATUS_INVALID_PARAMETER;
  // Only the first pin to register stores a format; later pins just add to the count and keep the
  // first format, which DispatchSetDataFormat then enforces on every client. Only the fixed-size
  // header with its bitmap header is copied.
  if (!m_registeredFormat) {
    auto* copy =
        static_cast<KS_VIDEOINFOHEADER*>(ExAllocatePoolWithTag(NonPagedPool, kRegisteredFormatSize, kQelPoolTag));
    if (!copy) return STATUS_INSUFFICIENT_RESOURCES;
    RtlCopyMemory(copy, format, kRegisteredFormatSize);
    CControlGuard guard(this, "CCaptureDevice::RegisterPinFormat");
    m_registeredFormat = copy;
    m_registeredFormatSize = kRegisteredFormatSize;
  }
  ++m_formatUsers;
  return STATUS_SUCCESS;
}

void CCaptureDevice::UnregisterPinFormat(PKSPIN) {
  CDeviceMutex mutex(m_device);
  CHeldRef<CQelCamera> camera(GetCamera());
  // Dropping a user keeps the format while others remain. When the count reaches zero, or when the
  // device has no camera or no users, the format is dropped.
  if (camera && m_formatUsers > 0 && --m_formatUsers > 0) return;
  DropRegisteredFormat();
}

bool CCaptureDevice::GetRegisteredFormat(KS_VIDEOINFOHEADER* format) {
  CControlGuard guard(this, "CCaptureDevice::GetRegisteredFormat");
  // The copy is made under the guard so a concurrent drop cannot free the format while it is read.
  if (!m_registeredFormat || !format) return false;
  *format = *m_registeredFormat;
  return true;
}
