// Stand-in for the ks.sys object model the camera driver runs in: driver
// initialisation, devices and their PnP calls, object bags, filter
// factories, filters and pins created in AVStream's order (data
// intersection, then SetDataFormat tried range by range, then Create),
// state changes one step at a time, processing at dispatch level, stream
// pointers over client buffers, a reference clock and property routing.
// Driver callbacks are never called with the stand-in's own lock held.
#include "platform/kstest/KsTestInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace kstest {
namespace {

// Items owned by a KS object. A null free routine marks a pool block, which is released with
// PoolFree.
struct Bag {
  std::vector<std::pair<PVOID, PFNKSFREE>> items;
};

void FreeBag(Bag* bag) {
  if (!bag) return;
  // Items are freed in reverse order of addition. They are moved out first, so the loop runs over
  // a local copy while the free routines run.
  auto items = std::move(bag->items);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->second)
      it->second(it->first);
    else
      PoolFree(it->first);
  }
  delete bag;
}

struct DeviceRec;
struct FactoryRec {
  KSFILTERFACTORY ks = {};
  DeviceRec* device = nullptr;
  std::wstring reference;
};

// When the KSDEVICE arrives without an FDO, `fdo` stands in for one. Its DeviceExtension points at
// `header`, which holds this record, so the device header read from the extension is the DeviceRec
// that KsFreeObjectCreateItemsByContext expects. `mutex` is what KsAcquireDevice waits on.
struct DeviceRec {
  PKSDEVICE device = nullptr;
  DEVICE_OBJECT fdo = {};
  PVOID header = nullptr;  // what the FDO's extension points at
  KMUTEX mutex;
  PDEVICE_OBJECT originalFdo = nullptr;
  std::vector<FactoryRec*> factories;
};

struct PinRec;
// `processCount` counts the processing calls that reached the driver. Once `closing` is set,
// ProcessDpc and QueueProcessing do nothing.
struct FilterRec {
  KSFILTER ks = {};
  FactoryRec* factory = nullptr;
  DeviceRec* device = nullptr;
  std::vector<PinRec*> pins;
  KDPC processDpc;
  unsigned processCount = 0;
  bool closing = false;
};

struct ClientBuffer {
  std::vector<UCHAR> data;
  KSSTREAM_HEADER header = {};
};

class StandInClock;

// `mutex`, not g_lock, guards queue, done, pointer and locked. `format` owns the bytes that
// ks.ConnectionFormat points into. `locked` is true between taking the leading edge and unlocking
// it.
struct PinRec {
  KSPIN ks = {};
  FilterRec* filter = nullptr;
  std::vector<UCHAR> format;
  std::mutex mutex;
  std::deque<ClientBuffer> queue;
  std::vector<CompletedFrame> done;
  KSSTREAM_POINTER pointer = {};
  bool locked = false;
  bool hasClock = false;
};

// Recursive because the Find helpers take it and are also called from code that already holds it,
// such as FilterFactories, ProcessCount and KsGetFilterFromIrp.
std::recursive_mutex g_lock;
const KSDEVICE_DESCRIPTOR* g_driverDescriptor = nullptr;
std::map<PKSDEVICE, DeviceRec*> g_devices;
std::map<PKSFILTERFACTORY, FactoryRec*> g_factories;
std::map<PKSFILTER, FilterRec*> g_filters;
std::map<PKSPIN, PinRec*> g_pins;
// IRPs made by ObjectIrp, with the filter and pin they stand for, so that KsGetFilterFromIrp and
// KsGetPinFromIrp can answer from inside a driver callback.
std::map<PIRP, std::pair<PKSFILTER, PKSPIN>> g_irps;
// Counts StandInClock objects not yet released. LiveClocks reports it.
std::atomic<long> g_clocks{0};
// Virtual time at which the processing call running on this thread began.
thread_local LONGLONG t_processStart = 0;

DeviceRec* FindDevice(PKSDEVICE d) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = g_devices.find(d);
  return it == g_devices.end() ? nullptr : it->second;
}
FilterRec* FindFilter(PKSFILTER f) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = g_filters.find(f);
  return it == g_filters.end() ? nullptr : it->second;
}
PinRec* FindPin(PKSPIN p) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = g_pins.find(p);
  return it == g_pins.end() ? nullptr : it->second;
}

// An IRP that names the object a dispatch call is for.
class ObjectIrp {
 public:
  // The IRP is registered for exactly the lifetime of this object, which wraps a single driver
  // callback.
  ObjectIrp(PKSFILTER filter, PKSPIN pin) : m_irp(IoAllocateIrp(1, FALSE)) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_irps[m_irp] = {filter, pin};
  }
  ~ObjectIrp() {
    {
      std::lock_guard<std::recursive_mutex> lock(g_lock);
      g_irps.erase(m_irp);
    }
    IoFreeIrp(m_irp);
  }
  PIRP get() const { return m_irp; }

 private:
  PIRP m_irp;
};

// Every time it reports is the virtual clock. The reference count starts at 1, which belongs to
// the caller of KsPinGetReferenceClockInterface, and Release deletes the clock at zero.
class StandInClock : public IKsReferenceClock {
 public:
  StandInClock() { ++g_clocks; }
  virtual ~StandInClock() { --g_clocks; }
  STDMETHODIMP QueryInterface(REFIID, PVOID* out) override {
    *out = nullptr;
    return STATUS_NOT_IMPLEMENTED;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    if (!left) delete this;
    return left;
  }
  STDMETHODIMP_(LONGLONG) GetTime() override { return Now(); }
  STDMETHODIMP_(LONGLONG) GetPhysicalTime() override { return Now(); }
  STDMETHODIMP_(LONGLONG) GetCorrelatedTime(PLONGLONG system) override {
    *system = Now();
    return *system;
  }
  STDMETHODIMP_(LONGLONG) GetCorrelatedPhysicalTime(PLONGLONG system) override {
    *system = Now();
    return *system;
  }
  STDMETHODIMP_(NTSTATUS) GetResolution(PKSRESOLUTION resolution) override {
    resolution->Granularity = 1;
    resolution->Error = 0;
    return STATUS_SUCCESS;
  }
  STDMETHODIMP_(NTSTATUS) GetState(PKSSTATE state) override {
    *state = KSSTATE_RUN;
    return STATUS_SUCCESS;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

void NTAPI ProcessDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* rec = static_cast<FilterRec*>(context);
  bool running = false;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Both checks and the count update happen under g_lock. The driver's Process then runs without
    // it.
    if (rec->closing) return;
    // The pin asks to be processed in RUN only.
    for (PinRec* pin : rec->pins) running = running || pin->ks.DeviceState == KSSTATE_RUN;
    if (!running) return;
    ++rec->processCount;
  }
  // Frames ejected during this call are stamped with this start time rather than the moment they
  // complete.
  t_processStart = Now();
  rec->ks.Descriptor->Dispatch->Process(&rec->ks, nullptr);
  t_processStart = 0;
}

const KSPIN_DESCRIPTOR_EX* PinDescriptor(PKSFILTER filter, ULONG id) {
  const KSFILTER_DESCRIPTOR* d = filter->Descriptor;
  if (id >= d->PinDescriptorsCount) return nullptr;
  // Steps by PinDescriptorSize, not by sizeof(KSPIN_DESCRIPTOR_EX), so descriptors that carry
  // extra fields are still indexed correctly.
  return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<const UCHAR*>(d->PinDescriptors) +
                                                      size_t(id) * d->PinDescriptorSize);
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An exact match of all three GUIDs. No wildcard GUID is treated specially.
bool RangeMatches(const KSDATARANGE* range, const KSDATARANGE* other) {
  return SameGuid(range->MajorFormat, other->MajorFormat) && SameGuid(range->SubFormat, other->SubFormat) &&
         SameGuid(range->Specifier, other->Specifier);
}

void FreePinRec(PinRec* rec) {
  Bag* bag = static_cast<Bag*>(rec->ks.Bag);
  rec->ks.Bag = nullptr;
  FreeBag(bag);
  delete rec;
}

}  // namespace

// ---- driver and devices

const KSDEVICE_DESCRIPTOR* DriverDescriptor() { return g_driverDescriptor; }

// The device is registered before the driver's Add runs, so KsGetDevice and KsCreateFilterFactory
// already find it inside Add. Without an Add callback, the result is success.
NTSTATUS AddDevice(PKSDEVICE device) {
  auto* rec = new DeviceRec;
  rec->device = device;
  KeInitializeMutex(&rec->mutex, 0);
  rec->originalFdo = device->FunctionalDeviceObject;
  if (!device->FunctionalDeviceObject) {
    rec->fdo.StackSize = 1;
    rec->fdo.DeviceExtension = &rec->header;
    rec->header = rec;
    device->FunctionalDeviceObject = &rec->fdo;
  }
  device->Descriptor = g_driverDescriptor;
  device->Bag = new Bag;
  device->Started = FALSE;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_devices[device] = rec;
  }
  if (!g_driverDescriptor || !g_driverDescriptor->Dispatch || !g_driverDescriptor->Dispatch->Add) return STATUS_SUCCESS;
  return g_driverDescriptor->Dispatch->Add(device);
}

NTSTATUS StartDevice(PKSDEVICE device) {
  ObjectIrp irp(nullptr, nullptr);
  // Expects the descriptor to supply a Start callback. Started turns TRUE only on success.
  NTSTATUS status = device->Descriptor->Dispatch->Start(device, irp.get(), nullptr, nullptr);
  if (NT_SUCCESS(status)) device->Started = TRUE;
  return status;
}

void StopDevice(PKSDEVICE device) {
  ObjectIrp irp(nullptr, nullptr);
  device->Descriptor->Dispatch->Stop(device, irp.get());
  device->Started = FALSE;
}

void SurpriseRemoveDevice(PKSDEVICE device) {
  ObjectIrp irp(nullptr, nullptr);
  device->Descriptor->Dispatch->SurpriseRemoval(device, irp.get());
  device->Started = FALSE;
}

// The device's bag is freed first. An unknown device gets only that. Restoring the original FDO
// keeps the KSDEVICE from pointing into the record being deleted.
void RemoveDevice(PKSDEVICE device) {
  DeviceRec* rec = FindDevice(device);
  Bag* bag = static_cast<Bag*>(device->Bag);
  device->Bag = nullptr;
  FreeBag(bag);
  if (!rec) return;
  for (FactoryRec* f : rec->factories) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_factories.erase(&f->ks);
    delete f;
  }
  device->FunctionalDeviceObject = rec->originalFdo;
  device->Context = nullptr;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_devices.erase(device);
  delete rec;
}

// A null reference returns every factory the device has.
std::vector<PKSFILTERFACTORY> FilterFactories(PKSDEVICE device, const wchar_t* reference) {
  std::vector<PKSFILTERFACTORY> out;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  DeviceRec* rec = FindDevice(device);
  if (!rec) return out;
  for (FactoryRec* f : rec->factories)
    if (!reference || f->reference == reference) out.push_back(&f->ks);
  return out;
}

// A factory for one of the device descriptor's static filters, as ks.sys
// makes them when the device starts.
PKSFILTERFACTORY StaticFilterFactory(PKSDEVICE device, ULONG index) {
  DeviceRec* rec = FindDevice(device);
  if (!rec || !device->Descriptor || index >= device->Descriptor->FilterDescriptorsCount) return nullptr;
  PKSFILTERFACTORY factory = nullptr;
  // Goes through KsCreateFilterFactory, which finds the device by its FDO. On failure `factory`
  // stays null.
  KsCreateFilterFactory(device->FunctionalDeviceObject, device->Descriptor->FilterDescriptors[index], nullptr, nullptr,
                        0, nullptr, nullptr, &factory);
  return factory;
}

// ---- filters and pins

PKSFILTER CreateFilter(PKSFILTERFACTORY factory, NTSTATUS* status) {
  FactoryRec* frec;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    auto it = g_factories.find(factory);
    frec = it == g_factories.end() ? nullptr : it->second;
  }
  if (!frec) {
    *status = STATUS_INVALID_PARAMETER;
    return nullptr;
  }
  // The filter is registered before the driver's Create, so lookups from inside Create succeed. A
  // failed Create is undone by CloseFilter, which also frees the bag.
  auto* rec = new FilterRec;
  rec->factory = frec;
  rec->device = frec->device;
  rec->ks.Descriptor = frec->ks.FilterDescriptor;
  rec->ks.Bag = new Bag;
  KeInitializeDpc(&rec->processDpc, ProcessDpc, rec);
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_filters[&rec->ks] = rec;
  }
  *status = STATUS_SUCCESS;
  if (rec->ks.Descriptor->Dispatch && rec->ks.Descriptor->Dispatch->Create) {
    ObjectIrp irp(&rec->ks, nullptr);
    *status = rec->ks.Descriptor->Dispatch->Create(&rec->ks, irp.get());
  }
  if (!NT_SUCCESS(*status)) {
    CloseFilter(&rec->ks);
    return nullptr;
  }
  return &rec->ks;
}

void CloseFilter(PKSFILTER filter) {
  FilterRec* rec = FindFilter(filter);
  if (!rec) return;
  std::vector<PinRec*> pins;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Copied because ClosePin removes entries from rec->pins.
    pins = rec->pins;
  }
  for (PinRec* pin : pins) ClosePin(&pin->ks);
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Set after the pins are closed and before the DPC is dequeued and flushed. No new processing
    // starts, and no ProcessDpc is still using rec when it is deleted.
    rec->closing = true;
  }
  KeRemoveQueueDpc(&rec->processDpc);
  KeFlushQueuedDpcs();
  Bag* bag = static_cast<Bag*>(rec->ks.Bag);
  rec->ks.Bag = nullptr;
  FreeBag(bag);
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_filters.erase(filter);
  delete rec;
}

// For each of our ranges whose GUIDs match, the handler is first asked for the size with a
// zero-length buffer. STATUS_BUFFER_OVERFLOW means it has a format of that size, so it is called
// again with a real buffer. Returns the first success, otherwise the last status, or
// STATUS_NO_MATCH when no range matched.
NTSTATUS IntersectFormat(PKSFILTER filter, ULONG pinId, const KSDATARANGE* clientRange, std::vector<UCHAR>* format) {
  const KSPIN_DESCRIPTOR_EX* pd = PinDescriptor(filter, pinId);
  if (!pd || !pd->IntersectHandler) return STATUS_INVALID_PARAMETER;
  NTSTATUS last = STATUS_NO_MATCH;
  KSP_PIN request = {};
  request.PinId = pinId;
  ObjectIrp irp(filter, nullptr);
  for (ULONG i = 0; i < pd->PinDescriptor.DataRangesCount; ++i) {
    PKSDATARANGE ours = pd->PinDescriptor.DataRanges[i];
    if (!RangeMatches(ours, clientRange)) continue;
    ULONG size = 0;
    auto* caller = const_cast<PKSDATARANGE>(clientRange);
    last = pd->IntersectHandler(filter, irp.get(), &request, caller, ours, 0, nullptr, &size);
    if (last != STATUS_BUFFER_OVERFLOW) continue;
    format->assign(size, 0);
    last = pd->IntersectHandler(filter, irp.get(), &request, caller, ours, size, format->data(), &size);
    if (NT_SUCCESS(last)) return last;
  }
  return last;
}

PKSPIN CreatePin(PKSFILTER filter, ULONG pinId, const KSDATAFORMAT* format, NTSTATUS* status) {
  FilterRec* frec = FindFilter(filter);
  const KSPIN_DESCRIPTOR_EX* pd = frec ? PinDescriptor(filter, pinId) : nullptr;
  if (!pd || !format) {
    *status = STATUS_INVALID_PARAMETER;
    return nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    ULONG instances = 0;
    // Open pins with this id are counted against the descriptor's InstancesPossible.
    for (PinRec* p : frec->pins) instances += p->ks.Id == pinId;
    if (instances >= pd->InstancesPossible) {
      *status = STATUS_DEVICE_BUSY;
      return nullptr;
    }
  }
  auto* rec = new PinRec;
  rec->filter = frec;
  // FormatSize bytes are copied, extended headers included, and ConnectionFormat points at the
  // copy.
  rec->format.assign(reinterpret_cast<const UCHAR*>(format),
                     reinterpret_cast<const UCHAR*>(format) + format->FormatSize);
  rec->ks.Descriptor = pd;
  rec->ks.Bag = new Bag;
  rec->ks.Id = pinId;
  rec->ks.Communication = pd->PinDescriptor.Communication;
  rec->ks.DataFlow = pd->PinDescriptor.DataFlow;
  rec->ks.ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(rec->format.data());
  rec->ks.DeviceState = rec->ks.ClientState = KSSTATE_STOP;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_pins[&rec->ks] = rec;
    frec->pins.push_back(rec);
  }
  // The format is tried against each matching range until one takes it.
  NTSTATUS result = STATUS_NO_MATCH;
  if (pd->Dispatch && pd->Dispatch->SetDataFormat) {
    for (ULONG i = 0; i < pd->PinDescriptor.DataRangesCount; ++i) {
      if (!RangeMatches(pd->PinDescriptor.DataRanges[i], format)) continue;
      result = pd->Dispatch->SetDataFormat(&rec->ks, nullptr, nullptr, pd->PinDescriptor.DataRanges[i], nullptr);
      if (NT_SUCCESS(result)) break;
    }
  } else {
    result = STATUS_SUCCESS;
  }
  // Create runs only after a format was accepted. Without a SetDataFormat callback, any format is
  // accepted. With one but no matching range, the result is STATUS_NO_MATCH.
  if (NT_SUCCESS(result) && pd->Dispatch && pd->Dispatch->Create) {
    ObjectIrp irp(filter, &rec->ks);
    result = pd->Dispatch->Create(&rec->ks, irp.get());
  }
  *status = result;
  if (NT_SUCCESS(result)) return &rec->ks;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_pins.erase(&rec->ks);
    frec->pins.erase(std::remove(frec->pins.begin(), frec->pins.end(), rec), frec->pins.end());
  }
  FreePinRec(rec);
  return nullptr;
}

NTSTATUS SetPinState(PKSPIN pin, KSSTATE target) {
  PinRec* rec = FindPin(pin);
  if (!rec) return STATUS_INVALID_PARAMETER;
  // Moves one state at a time. From STOP to RUN this is STOP to ACQUIRE, ACQUIRE to PAUSE, then
  // PAUSE to RUN, and each step is a separate driver call. If a step fails, the pin stays in the
  // last state that succeeded.
  while (pin->DeviceState != target) {
    KSSTATE from = pin->DeviceState;
    KSSTATE to = KSSTATE(from < target ? from + 1 : from - 1);
    NTSTATUS status = STATUS_SUCCESS;
    if (pin->Descriptor->Dispatch && pin->Descriptor->Dispatch->SetDeviceState)
      status = pin->Descriptor->Dispatch->SetDeviceState(pin, to, from);
    if (!NT_SUCCESS(status)) return status;
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    pin->DeviceState = pin->ClientState = to;
  }
  return STATUS_SUCCESS;
}

void ClosePin(PKSPIN pin) {
  PinRec* rec = FindPin(pin);
  if (!rec) return;
  // The pin is stopped first. Leaving its filter's list then keeps ProcessDpc from seeing it.
  SetPinState(pin, KSSTATE_STOP);
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    auto& pins = rec->filter->pins;
    pins.erase(std::remove(pins.begin(), pins.end(), rec), pins.end());
  }
  // Processing that already found the pin finishes first.
  KeFlushQueuedDpcs();
  // Close runs while the pin is still in g_pins, so KsGetParent and the IRP lookups work inside
  // it.
  if (pin->Descriptor->Dispatch && pin->Descriptor->Dispatch->Close) {
    ObjectIrp irp(&rec->filter->ks, pin);
    pin->Descriptor->Dispatch->Close(pin, irp.get());
  }
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_pins.erase(pin);
  }
  FreePinRec(rec);
}

void SetPinClock(PKSPIN pin, bool hasClock) {
  if (PinRec* rec = FindPin(pin)) rec->hasClock = hasClock;
}

long LiveClocks() { return g_clocks; }

void QueueFrameBuffer(PKSPIN pin, ULONG size) {
  PinRec* rec = FindPin(pin);
  if (!rec) return;
  std::lock_guard<std::mutex> lock(rec->mutex);
  rec->queue.emplace_back();
  // Filled with a fixed byte. FrameExtent is the full size, and DataUsed stays 0 unless the driver
  // sets it.
  rec->queue.back().data.assign(size, 0xEE);
  rec->queue.back().header.Size = sizeof(KSSTREAM_HEADER);
  rec->queue.back().header.FrameExtent = size;
}

size_t QueuedFrameBuffers(PKSPIN pin) {
  PinRec* rec = FindPin(pin);
  if (!rec) return 0;
  std::lock_guard<std::mutex> lock(rec->mutex);
  return rec->queue.size();
}

std::vector<CompletedFrame> TakeCompletedFrames(PKSPIN pin) {
  PinRec* rec = FindPin(pin);
  if (!rec) return {};
  std::lock_guard<std::mutex> lock(rec->mutex);
  // Hands over the frames ejected so far by moving the list out.
  return std::move(rec->done);
}

unsigned ProcessCount(PKSFILTER filter) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FilterRec* rec = FindFilter(filter);
  return rec ? rec->processCount : 0;
}

// ---- properties

namespace {

// Behaves by buffer size. Zero reports the full size with STATUS_BUFFER_OVERFLOW. Exactly a ULONG
// gets the access flags alone. A description-sized buffer gets the description. The members are
// copied only when everything fits. For example, one list of two 16-byte members needs 40 + 16 +
// 32 = 88 bytes.
NTSTATUS BasicSupport(const KSPROPERTY_ITEM* item, void* data, ULONG dataSize, ULONG* returned) {
  const KSPROPERTY_VALUES* values = item->Values;
  if (!values) return STATUS_NOT_FOUND;
  ULONG access = KSPROPERTY_TYPE_BASICSUPPORT;
  if (item->GetPropertyHandler) access |= KSPROPERTY_TYPE_GET;
  if (item->SetPropertyHandler) access |= KSPROPERTY_TYPE_SET;
  ULONG needed = sizeof(KSPROPERTY_DESCRIPTION);
  for (ULONG i = 0; i < values->MembersListCount; ++i)
    needed += sizeof(KSPROPERTY_MEMBERSHEADER) +
              values->MembersList[i].MembersHeader.MembersSize * values->MembersList[i].MembersHeader.MembersCount;
  if (dataSize == 0) {
    *returned = needed;
    return STATUS_BUFFER_OVERFLOW;
  }
  if (dataSize == sizeof(ULONG)) {
    *static_cast<ULONG*>(data) = access;
    *returned = sizeof(ULONG);
    return STATUS_SUCCESS;
  }
  if (dataSize < sizeof(KSPROPERTY_DESCRIPTION)) return STATUS_BUFFER_TOO_SMALL;
  auto* description = static_cast<KSPROPERTY_DESCRIPTION*>(data);
  description->AccessFlags = access;
  description->DescriptionSize = needed;
  description->PropTypeSet = values->PropTypeSet;
  description->MembersListCount = values->MembersListCount;
  description->Reserved = 0;
  *returned = sizeof(KSPROPERTY_DESCRIPTION);
  // Too small for the members: only the description is returned, and it still succeeds.
  if (dataSize < needed) return STATUS_SUCCESS;
  UCHAR* out = static_cast<UCHAR*>(data) + sizeof(KSPROPERTY_DESCRIPTION);
  for (ULONG i = 0; i < values->MembersListCount; ++i) {
    const KSPROPERTY_MEMBERSLIST& list = values->MembersList[i];
    std::memcpy(out, &list.MembersHeader, sizeof list.MembersHeader);
    out += sizeof list.MembersHeader;
    ULONG bytes = list.MembersHeader.MembersSize * list.MembersHeader.MembersCount;
    std::memcpy(out, list.Members, bytes);
    out += bytes;
  }
  *returned = needed;
  return STATUS_SUCCESS;
}

NTSTATUS Route(const KSAUTOMATION_TABLE* table, PKSFILTER filter, PKSPIN pin, void* request, ULONG requestSize,
               void* data, ULONG dataSize, ULONG* returned) {
  *returned = 0;
  if (requestSize < sizeof(KSPROPERTY)) return STATUS_INVALID_BUFFER_SIZE;
  auto* property = static_cast<PKSPROPERTY>(request);
  if (!table) return STATUS_PROPSET_NOT_FOUND;
  const KSPROPERTY_SET* set = nullptr;
  for (ULONG i = 0; i < table->PropertySetsCount; ++i)
    if (SameGuid(*table->PropertySets[i].Set, property->Set)) set = &table->PropertySets[i];
  if (!set) return STATUS_PROPSET_NOT_FOUND;
  const KSPROPERTY_ITEM* item = nullptr;
  for (ULONG i = 0; i < set->PropertiesCount; ++i) {
    auto* candidate = reinterpret_cast<const KSPROPERTY_ITEM*>(reinterpret_cast<const UCHAR*>(set->PropertyItem) +
                                                               size_t(i) * table->PropertyItemSize);
    if (candidate->PropertyId == property->Id) item = candidate;
  }
  if (!item) return STATUS_NOT_FOUND;
  if (property->Flags & KSPROPERTY_TYPE_BASICSUPPORT) return BasicSupport(item, data, dataSize, returned);
  // GET is checked before SET, so a request carrying both flags is treated as a get.
  PFNKSHANDLER handler = (property->Flags & KSPROPERTY_TYPE_GET)   ? item->GetPropertyHandler
                         : (property->Flags & KSPROPERTY_TYPE_SET) ? item->SetPropertyHandler
                                                                   : nullptr;
  if (!handler) return STATUS_NOT_FOUND;
  if (requestSize < item->MinProperty) return STATUS_INVALID_BUFFER_SIZE;
  if (dataSize < item->MinData) return STATUS_BUFFER_TOO_SMALL;
  ObjectIrp irp(filter, pin);
  // A zero-length data buffer reaches the handler as null. On success `returned` is the whole
  // buffer size, whatever the handler wrote.
  NTSTATUS status = handler(irp.get(), property, dataSize ? data : nullptr);
  if (NT_SUCCESS(status)) *returned = dataSize;
  return status;
}

}  // namespace

NTSTATUS FilterProperty(PKSFILTER filter, void* request, ULONG requestSize, void* data, ULONG dataSize,
                        ULONG* returned) {
  return Route(filter->Descriptor->AutomationTable, filter, nullptr, request, requestSize, data, dataSize, returned);
}

NTSTATUS PinProperty(PKSPIN pin, void* request, ULONG requestSize, void* data, ULONG dataSize, ULONG* returned) {
  // The IRP for a pin property also names the pin's parent filter.
  return Route(pin->Descriptor->AutomationTable, KsPinGetParentFilter(pin), pin, request, requestSize, data, dataSize,
               returned);
}

// Does nothing once the filter is closing. Otherwise the filter's DPC is queued, and ProcessDpc
// decides whether the driver is called.
void QueueProcessing(PKSFILTER filter) {
  FilterRec* rec = FindFilter(filter);
  if (!rec) return;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (rec->closing) return;
  }
  KeInsertQueueDpc(&rec->processDpc, nullptr, nullptr);
}

// Only forgets the driver descriptor. Devices, filters and pins are left as they are.
void ResetStreaming() {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_driverDescriptor = nullptr;
}

}  // namespace kstest

using namespace kstest;

extern "C" {

NTSTATUS NTAPI KsInitializeDriver(PDRIVER_OBJECT, PUNICODE_STRING, const KSDEVICE_DESCRIPTOR* descriptor) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  g_driverDescriptor = descriptor;
  return STATUS_SUCCESS;
}

void NTAPI KsAcquireDevice(PKSDEVICE device) {
  RequirePassive("KsAcquireDevice");
  // Waits on the device's own mutex. An unknown device is reported rather than waited on.
  if (DeviceRec* rec = FindDevice(device))
    KeWaitForSingleObject(&rec->mutex, Executive, KernelMode, FALSE, nullptr);
  else
    Violation("KsAcquireDevice on an unknown device");
}

void NTAPI KsReleaseDevice(PKSDEVICE device) {
  if (DeviceRec* rec = FindDevice(device)) KeReleaseMutex(&rec->mutex, FALSE);
}

NTSTATUS NTAPI KsAddItemToObjectBag(KSOBJECT_BAG bag, PVOID item, PFNKSFREE free) {
  if (!bag || !item) return STATUS_INVALID_PARAMETER;
  static_cast<Bag*>(bag)->items.emplace_back(item, free);
  return STATUS_SUCCESS;
}

// The new block is zeroed and then receives the smaller of the two sizes from the old one. Going
// from 8 to 16 bytes copies 8 and leaves 8 zero. The old block is not freed here. Both stay in the
// bag until it is freed.
NTSTATUS NTAPI _KsEdit(KSOBJECT_BAG bag, PVOID* pointer, ULONG newSize, ULONG oldSize, ULONG tag) {
  if (!bag || !pointer) return STATUS_INVALID_PARAMETER;
  void* block = PoolAllocate(NonPagedPool, newSize, tag);
  if (!block) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(block, 0, newSize);
  if (*pointer) std::memcpy(block, *pointer, std::min(newSize, oldSize));
  static_cast<Bag*>(bag)->items.emplace_back(block, nullptr);
  *pointer = block;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI KsCreateFilterFactory(PDEVICE_OBJECT fdo, const KSFILTER_DESCRIPTOR* descriptor, PWSTR reference,
                                     PSECURITY_DESCRIPTOR, ULONG, PFNKSFILTERFACTORYPOWER, PFNKSFILTERFACTORYPOWER,
                                     PKSFILTERFACTORY* factory) {
  RequirePassive("KsCreateFilterFactory");
  DeviceRec* device = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& d : g_devices)
      if (d.second->device->FunctionalDeviceObject == fdo) device = d.second;
  }
  if (!device || !descriptor) return STATUS_INVALID_PARAMETER;
  auto* rec = new FactoryRec;
  rec->device = device;
  rec->ks.FilterDescriptor = descriptor;
  if (reference) rec->reference = reference;
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  device->factories.push_back(rec);
  g_factories[&rec->ks] = rec;
  if (factory) *factory = &rec->ks;
  return STATUS_SUCCESS;
}

// What KsDeleteFilterFactory expands to.
NTSTATUS NTAPI KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER header, PVOID context) {
  auto* device = static_cast<DeviceRec*>(header);
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = g_factories.find(static_cast<PKSFILTERFACTORY>(context));
  if (it == g_factories.end() || it->second->device != device) return STATUS_INVALID_PARAMETER;
  auto& list = device->factories;
  list.erase(std::remove(list.begin(), list.end(), it->second), list.end());
  delete it->second;
  g_factories.erase(it);
  return STATUS_SUCCESS;
}

// Walks one level up: from pin to filter, from filter to factory, and from factory to KSDEVICE. A
// device or an unknown pointer gives null.
PVOID NTAPI KsGetParent(PVOID object) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (auto it = g_pins.find(static_cast<PKSPIN>(object)); it != g_pins.end()) return &it->second->filter->ks;
  if (auto it = g_filters.find(static_cast<PKSFILTER>(object)); it != g_filters.end()) return &it->second->factory->ks;
  if (auto it = g_factories.find(static_cast<PKSFILTERFACTORY>(object)); it != g_factories.end())
    return it->second->device->device;
  return nullptr;
}

PKSDEVICE NTAPI KsGetDevice(PVOID object) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  if (auto it = g_pins.find(static_cast<PKSPIN>(object)); it != g_pins.end()) return it->second->filter->device->device;
  if (auto it = g_filters.find(static_cast<PKSFILTER>(object)); it != g_filters.end())
    return it->second->device->device;
  if (auto it = g_factories.find(static_cast<PKSFILTERFACTORY>(object)); it != g_factories.end())
    return it->second->device->device;
  if (auto it = g_devices.find(static_cast<PKSDEVICE>(object)); it != g_devices.end()) return it->first;
  return nullptr;
}

PKSFILTER NTAPI KsPinGetParentFilter(PKSPIN pin) {
  PinRec* rec = FindPin(pin);
  return rec ? &rec->filter->ks : nullptr;
}

// Pins are searched in creation order.
PKSPIN NTAPI KsFilterGetFirstChildPin(PKSFILTER filter, ULONG pinId) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FilterRec* rec = FindFilter(filter);
  if (!rec) return nullptr;
  for (PinRec* pin : rec->pins)
    if (pin->ks.Id == pinId) return &pin->ks;
  return nullptr;
}

ULONG NTAPI KsFilterGetChildPinCount(PKSFILTER filter, ULONG pinId) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  FilterRec* rec = FindFilter(filter);
  ULONG n = 0;
  if (rec)
    for (PinRec* pin : rec->pins) n += pin->ks.Id == pinId;
  return n;
}

PKSFILTER NTAPI KsGetFilterFromIrp(PIRP irp) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = g_irps.find(irp);
  if (it == g_irps.end()) return nullptr;
  if (it->second.first) return it->second.first;
  // An IRP made for a pin alone reports that pin's parent filter. Device IRPs name neither and
  // give null.
  return it->second.second ? KsPinGetParentFilter(it->second.second) : nullptr;
}

PKSPIN NTAPI KsGetPinFromIrp(PIRP irp) {
  std::lock_guard<std::recursive_mutex> lock(g_lock);
  auto it = g_irps.find(irp);
  return it == g_irps.end() ? nullptr : it->second.second;
}

// Each call makes a new clock holding one reference, which the caller must Release. It fails until
// SetPinClock has given the pin a clock.
NTSTATUS NTAPI KsPinGetReferenceClockInterface(PKSPIN pin, PIKSREFERENCECLOCK* clock) {
  PinRec* rec = FindPin(pin);
  *clock = nullptr;
  if (!rec || !rec->hasClock) return STATUS_DEVICE_NOT_READY;
  *clock = new StandInClock;
  return STATUS_SUCCESS;
}

PKSSTREAM_POINTER NTAPI KsPinGetLeadingEdgeStreamPointer(PKSPIN pin, KSSTREAM_POINTER_STATE) {
  // Only valid at DISPATCH_LEVEL, as inside ProcessDpc. Only one leading edge may be locked per
  // pin, and the single per-pin pointer is reused, covering the whole front buffer.
  if (KeGetCurrentIrql() < DISPATCH_LEVEL) Violation("stream pointer taken outside processing");
  PinRec* rec = FindPin(pin);
  if (!rec) return nullptr;
  std::lock_guard<std::mutex> lock(rec->mutex);
  if (rec->queue.empty()) return nullptr;
  if (rec->locked) {
    Violation("leading edge locked twice");
    return nullptr;
  }
  ClientBuffer& front = rec->queue.front();
  rec->locked = true;
  rec->pointer = {};
  rec->pointer.Pin = pin;
  rec->pointer.StreamHeader = &front.header;
  rec->pointer.OffsetOut.Data = front.data.data();
  rec->pointer.OffsetOut.Count = ULONG(front.data.size());
  rec->pointer.OffsetOut.Remaining = ULONG(front.data.size());
  return &rec->pointer;
}

// The input delta is not used. Without eject, the buffer stays at the front, and the next leading
// edge starts again at its beginning. With eject, the header fields the driver set are recorded
// and the data is moved into the completed list.
void NTAPI KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER pointer, ULONG, ULONG outDelta, BOOLEAN eject) {
  PinRec* rec = pointer ? FindPin(pointer->Pin) : nullptr;
  if (!rec) return;
  std::lock_guard<std::mutex> lock(rec->mutex);
  if (!rec->locked || rec->queue.empty()) {
    Violation("stream pointer unlocked that was not locked");
    return;
  }
  rec->locked = false;
  // Reported, but the unlock and any eject still go ahead.
  if (outDelta > pointer->OffsetOut.Remaining) Violation("stream pointer advanced past its buffer");
  if (!eject) return;
  ClientBuffer& front = rec->queue.front();
  CompletedFrame done;
  done.dataUsed = front.header.DataUsed;
  done.advanced = outDelta;
  done.options = front.header.OptionsFlags;
  done.time = front.header.PresentationTime.Time;
  done.duration = front.header.Duration;
  // Inside processing, the stamp is the start of that processing call. Outside it, the stamp is
  // the current virtual time.
  done.completedAt = t_processStart ? t_processStart : Now();
  done.data = std::move(front.data);
  rec->done.push_back(std::move(done));
  rec->queue.pop_front();
}

}  // extern "C"
