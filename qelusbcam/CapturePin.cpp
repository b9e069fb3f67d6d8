/*
 * Implements the filter's single output pin and the dispatch tables that the filter and pin share.
 * A pin copies its connection format at creation and on each format change, and registers it with
 * the device, so every later client of the head must ask for the same picture. It also edits its
 * own allocator framing to hold one image per frame. State changes drive the rest: Acquire takes
 * the reference clock, Pause arms the filter's timer with a clamped frame interval, Run sets up
 * and starts the camera and registers the filter for delivery, and Stop undoes that. DeliverFrame,
 * called from the filter's processing at dispatch level, copies the camera's image into the
 * leading buffer or returns the buffer empty.
 */
#include "qelusbcam/CapturePin.h"
#include "qelusbcam/CaptureDevice.h"
#include "qelusbcam/CaptureFilter.h"
#include "qelusbcam/KsGuids.h"
#include "qelusbcam/QelCamera.h"
#include "qelusbcam/QelDebug.h"

#include <stddef.h>

namespace {

// KSDATAFORMAT followed by the VIDEOINFOHEADER up to its bitmap header.
constexpr ULONG kVideoInfoPrefix = sizeof(KSDATAFORMAT) + offsetof(KS_VIDEOINFOHEADER, bmiHeader);
// The smallest connection format that holds a whole video info header, bitmap header included,
// after the data format header.
constexpr ULONG kMinimumVideoFormat = sizeof(KSDATAFORMAT) + sizeof(KS_VIDEOINFOHEADER);
constexpr ULONG kStreamHeaderSize = 128;
constexpr ULONG kPinFrames = 8;

bool SameGuid(const GUID& a, const GUID& b) { return RtlCompareMemory(&a, &b, sizeof a) == sizeof a; }

// Rows are rounded up to 4 bytes, as in the device code. For example, 640 pixels at 16 bits give
// 1280 bytes.
ULONG StrideOf(LONG width, USHORT bitCount) { return ((ULONG(bitCount) * ULONG(width) + 31) / 8) & ~3u; }

const KS_VIDEOINFOHEADER* VideoInfoOf(const KSDATAFORMAT* format) {
  return reinterpret_cast<const KS_VIDEOINFOHEADER*>(reinterpret_cast<const UCHAR*>(format) + sizeof(KSDATAFORMAT));
}

// The wider type keeps the negation from overflowing when the height is the most negative LONG;
// negative heights mark top-down images.
ULONG AbsHeight(LONG height) { return height < 0 ? ULONG(-LONGLONG(height)) : ULONG(height); }

}  // namespace

const KSPIN_DISPATCH kCapturePinDispatch = {
    CCapturePin::DispatchCreate,
    CCapturePin::DispatchClose,
    nullptr,
    nullptr,
    CCapturePin::DispatchSetDataFormat,
    CCapturePin::DispatchSetDeviceState,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const KSFILTER_DISPATCH kCaptureFilterDispatch = {CCaptureFilter::DispatchCreate, nullptr,
                                                  CCaptureFilter::DispatchProcess, nullptr};

void* CCapturePinBase::operator new(size_t size) noexcept {
  return ExAllocatePoolWithTag(NonPagedPool, size, kQelPoolTag);
}

void CCapturePinBase::operator delete(void* p) {
  if (p) ExFreePoolWithTag(p, kQelPoolTag);
}

CCapturePin::~CCapturePin() {
  if (m_clock) m_clock->Release();
  if (m_format) ExFreePoolWithTag(m_format, kQelPoolTag);
}

// Goes from the pin to its parent filter to the device context; null if any link is missing.
CCaptureDevice* CCapturePin::Device() const { return CCaptureDevice::FromFilter(KsPinGetParentFilter(m_pin)); }

void NTAPI CCapturePin::Free(PVOID context) { delete static_cast<CCapturePin*>(context); }

// ---- creation and format

NTSTATUS CCapturePin::DispatchCreate(PKSPIN pin, PIRP) {
  PKSFILTER filter = KsPinGetParentFilter(pin);
  auto* context = new CCapturePin(pin, filter ? static_cast<CCaptureFilter*>(filter->Context) : nullptr);
  if (!context) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = KsAddItemToObjectBag(pin->Bag, context, Free);
  if (!NT_SUCCESS(status)) {
    delete context;
    return status;
  }
  pin->Context = context;
  // The pin context is already in the bag at this point, so on failure the bag frees it.
  if (!context->CopyConnectionFormat()) return STATUS_INSUFFICIENT_RESOURCES;
  // Each pin gets its own framing: exactly one image per frame.
  status = KsEdit(pin, &pin->Descriptor, kQelPoolTag);
  if (NT_SUCCESS(status))
    status = KsEdit(pin, &const_cast<KSPIN_DESCRIPTOR_EX*>(pin->Descriptor)->AllocatorFraming, kQelPoolTag);
  if (!NT_SUCCESS(status)) return status;
  auto* framing = const_cast<KSALLOCATOR_FRAMING_EX*>(pin->Descriptor->AllocatorFraming);
  const ULONG image = context->m_format->bmiHeader.biSizeImage;
  framing->FramingItem[0].Frames = kPinFrames;
  // Minimum and maximum are both the image size, so each frame is exactly one image. For 640x480
  // at 16 bits that is 614400 bytes.
  framing->FramingItem[0].PhysicalRange = {image, image, 0};
  framing->FramingItem[0].FramingRange.Range = {image, image, 0};
  pin->StreamHeaderSize = kStreamHeaderSize;
  return STATUS_SUCCESS;
}

NTSTATUS CCapturePin::DispatchClose(PKSPIN pin, PIRP) {
  auto* self = static_cast<CCapturePin*>(pin->Context);
  // Only a pin that registered counts as a user of the device's format, so unregistering here
  // keeps the user count balanced.
  if (self && self->m_formatRegistered) {
    if (CCaptureDevice* device = self->Device()) device->UnregisterPinFormat(pin);
    self->m_formatRegistered = false;
  }
  return STATUS_SUCCESS;
}

KS_VIDEOINFOHEADER* CCapturePin::CopyConnectionFormat() {
  const KSDATAFORMAT* connection = m_pin->ConnectionFormat;
  if (!connection || connection->FormatSize < kMinimumVideoFormat) return nullptr;
  const KS_VIDEOINFOHEADER* info = VideoInfoOf(connection);
  // The copy runs from the start of the video info header through the whole bitmap header, so a
  // 40-byte bitmap header after the 48-byte prefix gives 88 bytes.
  ULONG size = offsetof(KS_VIDEOINFOHEADER, bmiHeader) + info->bmiHeader.biSize;
  // The stated bitmap header has to be at least the standard size and must fit inside the data the
  // client supplied.
  if (info->bmiHeader.biSize < sizeof(KS_BITMAPINFOHEADER) || size > connection->FormatSize - sizeof(KSDATAFORMAT))
    return nullptr;
  auto* copy = static_cast<KS_VIDEOINFOHEADER*>(ExAllocatePoolWithTag(NonPagedPool, size, kQelPoolTag));
  if (!copy) return nullptr;
  RtlCopyMemory(copy, info, size);
  if (m_format) ExFreePoolWithTag(m_format, kQelPoolTag);
  m_format = copy;
  m_formatSize = size;
  if (CCaptureDevice* device = Device()) {
    // A format change unregisters first, so the pin counts once. If it was the only user, the
    // format is dropped and the new one becomes the head's format.
    if (m_formatRegistered) device->UnregisterPinFormat(m_pin);
    m_formatRegistered = NT_SUCCESS(device->RegisterPinFormat(m_pin, m_format));
  }
  return m_format;
}

NTSTATUS CCapturePin::DispatchSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM,
                                            const KSDATARANGE* dataRange, const KSATTRIBUTE_LIST*) {
  const KSDATAFORMAT* format = pin->ConnectionFormat;
  if (!format || !dataRange || !SameGuid(format->Specifier, qel::kSpecifierVideoInfo) ||
      format->FormatSize < kMinimumVideoFormat || dataRange->FormatSize < sizeof(KS_DATARANGE_VIDEO))
    return STATUS_NO_MATCH;
  const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(dataRange);
  const KS_BITMAPINFOHEADER& wanted = range->VideoInfoHeader.bmiHeader;
  CCaptureDevice* device = CCaptureDevice::FromFilter(KsPinGetParentFilter(pin));
  KS_VIDEOINFOHEADER registered;
  // Once a pin has registered a format, any other range is refused, even when the camera lists it.
  if (device && device->GetRegisteredFormat(&registered)) {
    // Every client of a head shares its one stream.
    const KS_BITMAPINFOHEADER& r = registered.bmiHeader;
    if (wanted.biWidth != r.biWidth || wanted.biHeight != r.biHeight || wanted.biBitCount != r.biBitCount ||
        wanted.biCompression != r.biCompression || wanted.biSizeImage != r.biSizeImage)
      return STATUS_NO_MATCH;
  }
  const KS_BITMAPINFOHEADER& header = VideoInfoOf(format)->bmiHeader;
  if (ULONGLONG(header.biSize) + kVideoInfoPrefix > format->FormatSize) return STATUS_INVALID_PARAMETER;
  // A null old format marks the first connection; its size must equal the range's size. Later
  // changes may alter the size but not the compression.
  if (!oldFormat && (header.biWidth != wanted.biWidth || header.biHeight != wanted.biHeight)) return STATUS_NO_MATCH;
  if (header.biCompression != wanted.biCompression) return STATUS_NO_MATCH;
  if (header.biWidth <= 0 || header.biBitCount < 8) return STATUS_INVALID_PARAMETER;
  // For example, 640 x 480 x 16 bits gives 640 x 480 x 2 = 614400 bytes. The product is done in 64
  // bits, so a value that would wrap a ULONG is refused below.
  const ULONGLONG needed = ULONGLONG(header.biWidth) * AbsHeight(header.biHeight) * (header.biBitCount / 8);
  if (needed > 0xFFFFFFFFull) return STATUS_INVALID_PARAMETER;
  if (header.biSizeImage < needed) return STATUS_INVALID_PARAMETER;
  // Only a change of format on a live pin copies and re-registers it; the first connection is
  // copied when the pin is created.
  if (oldFormat && pin->Context && !static_cast<CCapturePin*>(pin->Context)->CopyConnectionFormat())
    return STATUS_INSUFFICIENT_RESOURCES;
  return STATUS_SUCCESS;
}

// The client's interval drives a timer at dispatch level: 0, a negative or a
// tiny value would re-arm it for ever. It is kept within the limits of the
// data range that matches the connection (or of every range this head has).
LONGLONG CCapturePin::FrameInterval() const {
  // The defaults apply when no data range matches the pin's format.
  LONGLONG low = kMinFrameInterval, high = kMaxFrameInterval;
  const KSPIN_DESCRIPTOR& descriptor = m_pin->Descriptor->PinDescriptor;
  for (ULONG i = 0; m_format && i < descriptor.DataRangesCount; ++i) {
    const KSDATARANGE* candidate = descriptor.DataRanges[i];
    if (!candidate || candidate->FormatSize < sizeof(KS_DATARANGE_VIDEO)) continue;
    const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(candidate);
    const KS_BITMAPINFOHEADER& b = range->VideoInfoHeader.bmiHeader;
    if (b.biWidth != m_format->bmiHeader.biWidth || b.biHeight != m_format->bmiHeader.biHeight ||
        b.biCompression != m_format->bmiHeader.biCompression)
      continue;
    // The first range with the same width, height and compression narrows the limits; a
    // MaxFrameInterval of 0 leaves the upper limit alone.
    if (range->ConfigCaps.MinFrameInterval > low) low = range->ConfigCaps.MinFrameInterval;
    if (range->ConfigCaps.MaxFrameInterval > 0 && range->ConfigCaps.MaxFrameInterval < high)
      high = range->ConfigCaps.MaxFrameInterval;
    break;
  }
  if (high < low) high = low;
  // Without a format the upper limit is used. For example, with limits 333333 to 10000000, an
  // AvgTimePerFrame of 0 becomes 333333.
  LONGLONG interval = m_format ? m_format->AvgTimePerFrame : high;
  return interval < low ? low : interval > high ? high : interval;
}

NTSTATUS CCapturePin::IntersectHandler(PVOID, PIRP, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE descriptorRange,
                                       ULONG bufferSize, PVOID data, PULONG dataSize) {
  if (!callerRange || !descriptorRange || !dataSize) return STATUS_INVALID_PARAMETER;
  if (!SameGuid(callerRange->Specifier, qel::kSpecifierVideoInfo) ||
      callerRange->FormatSize < sizeof(KS_DATARANGE_VIDEO) || descriptorRange->FormatSize < sizeof(KS_DATARANGE_VIDEO))
    return STATUS_NO_MATCH;
  const auto* caller = reinterpret_cast<const KS_DATARANGE_VIDEO*>(callerRange);
  const auto* ours = reinterpret_cast<const KS_DATARANGE_VIDEO*>(descriptorRange);
  // The caller's range has to match ours in these fields and byte for byte in its config caps; no
  // field is merged.
  if (caller->bFixedSizeSamples != ours->bFixedSizeSamples ||
      caller->bTemporalCompression != ours->bTemporalCompression ||
      caller->StreamDescriptionFlags != ours->StreamDescriptionFlags ||
      caller->MemoryAllocationFlags != ours->MemoryAllocationFlags ||
      RtlCompareMemory(&caller->ConfigCaps, &ours->ConfigCaps, sizeof ours->ConfigCaps) != sizeof ours->ConfigCaps)
    return STATUS_NO_MATCH;
  const ULONGLONG headerEnd =
      ULONGLONG(offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader.bmiHeader)) + caller->VideoInfoHeader.bmiHeader.biSize;
  if (caller->VideoInfoHeader.bmiHeader.biSize < sizeof(KS_BITMAPINFOHEADER) || headerEnd > callerRange->FormatSize)
    return STATUS_INVALID_PARAMETER;
  const ULONG size = kVideoInfoPrefix + caller->VideoInfoHeader.bmiHeader.biSize;
  *dataSize = size;
  // A zero-sized buffer is a size query: the needed size is already in dataSize.
  if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (bufferSize < size || !data) return STATUS_BUFFER_TOO_SMALL;
  auto* format = static_cast<KSDATAFORMAT*>(data);
  RtlCopyMemory(format, &ours->DataRange, sizeof(KSDATAFORMAT));
  format->FormatSize = size;
  auto* info = reinterpret_cast<KS_VIDEOINFOHEADER*>(format + 1);
  // The result is our format header followed by the caller's video info header and its whole
  // bitmap header.
  RtlCopyMemory(info, &caller->VideoInfoHeader, size - sizeof(KSDATAFORMAT));
  const KS_BITMAPINFOHEADER& b = info->bmiHeader;
  // The image size is recomputed, not taken from the caller. For example, 640 x -480 at 16 bits
  // gives 1280 x 480 = 614400.
  info->bmiHeader.biSizeImage = StrideOf(b.biWidth, b.biBitCount) * AbsHeight(b.biHeight);
  format->SampleSize = info->bmiHeader.biSizeImage;
  return STATUS_SUCCESS;
}

NTSTATUS CapturePinIntersectHandler(PVOID context, PIRP irp, PKSP_PIN pinInstance, PKSDATARANGE callerRange,
                                    PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize) {
  return CCapturePin::IntersectHandler(context, irp, pinInstance, callerRange, descriptorRange, bufferSize, data,
                                       dataSize);
}

// ---- state

NTSTATUS CCapturePin::DispatchSetDeviceState(PKSPIN pin, KSSTATE toState, KSSTATE fromState) {
  auto* self = static_cast<CCapturePin*>(pin->Context);
  if (!self) return STATUS_INVALID_PARAMETER;
  self->m_stateScratch = 0;
  NTSTATUS status = STATUS_SUCCESS;
  switch (toState) {
    case KSSTATE_STOP:
      status = self->Stop(fromState);
      // The clock is released on every stop, so the next acquire from stop gets a fresh one and
      // the delivery counters restart.
      if (self->m_clock) self->m_clock->Release();
      self->m_clock = nullptr;
      self->m_skipped = 0;
      self->m_delivered = 0;
      self->m_stateScratch = 0;
      break;
    case KSSTATE_ACQUIRE:
      // A pin with no clock still streams; its frames then carry no presentation time.
      if (fromState == KSSTATE_STOP && !self->m_clock &&
          !NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &self->m_clock)))
        self->m_clock = nullptr;
      status = self->Acquire(fromState);
      break;
    case KSSTATE_PAUSE:
      status = self->Pause(fromState);
      break;
    case KSSTATE_RUN:
      status = self->Run(fromState);
      break;
    default:
      break;
  }
  // A failed transition leaves the recorded state as it was.
  if (NT_SUCCESS(status)) self->m_state = toState;
  return status;
}

NTSTATUS CCapturePin::Acquire(KSSTATE from) {
  // Going down from pause ends the timer that Pause started.
  if (from == KSSTATE_PAUSE && m_filter) m_filter->StopTimer();
  // Starting from stop copies the connection format again, so the format the device holds follows
  // any change made while stopped.
  if (from == KSSTATE_STOP && !CopyConnectionFormat()) return STATUS_INSUFFICIENT_RESOURCES;
  return STATUS_SUCCESS;
}

NTSTATUS CCapturePin::Pause(KSSTATE from) {
  // Only the move up from acquire arms the timer; the interval is clamped so a bad client value
  // cannot make it fire without end.
  if (from == KSSTATE_ACQUIRE && m_filter) m_filter->StartTimer(FrameInterval());
  return STATUS_SUCCESS;
}

NTSTATUS CCapturePin::Run(KSSTATE) {
  CCaptureDevice* device = Device();
  CHeldRef<CQelCamera> camera(device ? device->GetCamera() : nullptr);
  if (!camera || !m_format) return STATUS_INVALID_PARAMETER;
  const KS_BITMAPINFOHEADER& b = m_format->bmiHeader;
  {
    // A second client joins the stream as it is; only the first sets it up.
    CHeadAccess access(camera.get());
    // The access lock keeps the streaming check and the format change together, so two pins
    // running at once cannot both set the format.
    if (!camera->IsStreaming()) camera->SetFormat(b.biCompression, b.biWidth, b.biHeight, b.biBitCount);
    NTSTATUS status = camera->BeginStreaming();
    if (!NT_SUCCESS(status)) return status;
  }
  return camera->RegisterFilterForDelivery(KsPinGetParentFilter(m_pin));
}

NTSTATUS CCapturePin::Stop(KSSTATE) {
  CCaptureDevice* device = Device();
  CHeldRef<CQelCamera> camera(device ? device->GetCamera() : nullptr);
  if (!camera) return STATUS_SUCCESS;
  // Delivery to this filter ends before streaming is aborted and ended.
  camera->UnregisterFilterForDelivery(KsPinGetParentFilter(m_pin));
  camera->AbortStreaming();
  camera->EndStreaming();
  return STATUS_SUCCESS;
}

// ---- delivery (dispatch level)

void CCapturePin::CompleteEmpty(PKSSTREAM_POINTER leading) {
  leading->StreamHeader->DataUsed = 0;
  leading->StreamHeader->OptionsFlags &=
      ~ULONG(KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
  // The buffer is ejected with no data used, so the client gets it back empty.
  KsStreamPointerAdvanceOffsetsAndUnlock(leading, 0, 0, TRUE);
  ++m_skipped;
}

NTSTATUS CCapturePin::DeliverFrame(PKSPROCESSPIN) {
  PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(m_pin, KSSTREAM_POINTER_STATE_LOCKED);
  if (!leading || !m_format) return STATUS_SUCCESS;
  const ULONG available = leading->OffsetOut.Remaining;
  // A buffer smaller than one image cannot take a frame and goes back empty.
  if (available < m_format->bmiHeader.biSizeImage) {
    CompleteEmpty(leading);
    return STATUS_SUCCESS;
  }
  const ULONG stride = StrideOf(m_format->bmiHeader.biWidth, m_format->bmiHeader.biBitCount);
  CCaptureDevice* device = Device();
  // Referenced under the device's spin lock: the device's stop may release
  // the camera at any time while this runs at dispatch level.
  CHeldRef<CQelCamera> camera(device ? device->GetCamera() : nullptr);
  ULONG copied = 0;
  if (camera && camera->IsStreaming()) {
    BOOLEAN signalled;
    // Whether a new frame was signalled is not checked; the copy below decides whether anything is
    // delivered.
    camera->TestNewFrame(TRUE, &signalled);
    copied = camera->CopyToImageBuffer(leading->OffsetOut.Data, stride, available, FALSE);
    if (!copied) QelTrace("CopyFailed for pin data\n");
  }
  // Without a frame the buffer goes back empty, never with stale contents.
  if (!copied) {
    CompleteEmpty(leading);
    return STATUS_SUCCESS;
  }
  PKSSTREAM_HEADER header = leading->StreamHeader;
  // The whole remaining buffer is reported as used, not only the image size.
  header->DataUsed = available;
  header->Duration = m_format->AvgTimePerFrame;
  header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
  header->PresentationTime.Time = 0;
  header->PresentationTime.Numerator = 1;
  header->PresentationTime.Denominator = 1;
  if (m_clock) {
    header->PresentationTime.Time = m_clock->GetTime();
    header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
  } else {
    header->OptionsFlags &= ~ULONG(KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
  }
  // The leading edge moves past the written bytes and the buffer is ejected to the client.
  KsStreamPointerAdvanceOffsetsAndUnlock(leading, 0, available, TRUE);
  ++m_delivered;
  return STATUS_SUCCESS;
}
