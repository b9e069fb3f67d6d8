/*
 * Simulates a USB camera head below the driver under test. Dispatch receives internal USB IRPs,
 * and HandleUrb answers descriptor, configuration, interface and vendor requests at once from an
 * in-memory bridge register table and a paged sensor register table. Isochronous transfers wait in
 * a queue until a test feeds them packets through CompleteIso. Bridge writes and sensor register
 * writes go into a log that tests compare, and one mutex guards all shared state, with IRPs
 * completed only after it is released. MakeNativeFrame builds test pictures in the head's native
 * packings, along with the YUY2 result the driver should produce.
 */
#include "SimCameraHead.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Maximum packet size for each alternate setting of interface 0; the table's length gives
// kAlternates (8). Alternate 0 has no bandwidth, so isochronous transfers are refused while it is
// selected.
constexpr ULONG kAltPacketSizes[] = {0, 512, 1024, 2048, 2688, 3072, 3072, 3072};
constexpr UCHAR kAlternates = sizeof kAltPacketSizes / sizeof kAltPacketSizes[0];
constexpr UCHAR kEndpoint = 0x82;
constexpr USHORT kSensorAddress = 0xBA;
constexpr USHORT kPageRegister = 0xF0;

// Each alternate gets its own pipe handle, so HandleUrb can reject an isochronous URB that still
// names the pipe of an earlier alternate.
USBD_PIPE_HANDLE PipeHandleOf(UCHAR alternate)
{
    return reinterpret_cast<USBD_PIPE_HANDLE>(uintptr_t(0x7000 + alternate));
}

// Little-endian, as USB descriptor fields are.
void Put16(std::vector<UCHAR> &v, USHORT x)
{
    v.push_back(UCHAR(x & 0xFF));
    v.push_back(UCHAR(x >> 8));
}

}  // namespace

// DeviceExtension points back to this object, which is how the static Dispatch and CancelRoutine
// find the simulator. NextDeviceObject routes the driver's requests to m_device and so to
// Dispatch.
SimCameraHead::SimCameraHead(USHORT productId, USHORT vendorId)
{
    m_driver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = Dispatch;
    m_device.Type = IO_TYPE_DEVICE;
    m_device.StackSize = 1;
    m_device.DriverObject = &m_driver;
    m_device.DeviceExtension = this;
    m_pdo.Type = IO_TYPE_DEVICE;
    m_pdo.StackSize = 1;
    m_pdo.DriverObject = &m_driver;
    m_ksDevice.NextDeviceObject = &m_device;
    m_ksDevice.PhysicalDeviceObject = &m_pdo;
    m_ksDevice.FunctionalDeviceObject = nullptr;
    // Sensor register 0 holds the chip version the driver checks. Registers 0x004 and 0x003 hold
    // 1280 and 1024, the sensor width and height the tests expect in the settings.
    m_sensor[0x000] = 0x148C;
    m_sensor[0x003] = 1024;
    m_sensor[0x004] = 1280;
    BuildDescriptors(productId, vendorId);
}

// Deferred cancel completions use this object, so their threads are joined before it goes away.
// The registry values kept under the PDO are dropped as well.
SimCameraHead::~SimCameraHead()
{
    for (auto &t : m_lateCompletions)
        if (t.joinable())
            t.join();
    kstest::RegForget(&m_pdo);
}

void SimCameraHead::BuildDescriptors(USHORT productId, USHORT vendorId)
{
    // An 18-byte device descriptor with vendor, product and device release as little-endian fields
    // and one configuration.
    m_deviceDescriptor = {18, USB_DEVICE_DESCRIPTOR_TYPE, 0x00, 0x02, 0xFF, 0x00, 0x00, 64};
    Put16(m_deviceDescriptor, vendorId);
    Put16(m_deviceDescriptor, productId);
    Put16(m_deviceDescriptor, 0x0100);
    m_deviceDescriptor.insert(m_deviceDescriptor.end(), {0, 0, 0, 1});

    std::vector<UCHAR> body;
    for (UCHAR alt = 0; alt < kAlternates; ++alt) {
        body.insert(body.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, alt, 1, 0xFF, 0, 0, 0});
        ULONG size = kAltPacketSizes[alt];
        // Sizes above 1024 use the USB 2.0 high-bandwidth encoding: extra transactions go in bits
        // 11-12 and the per-transaction size below them. For 3072, mult = 4095 / 1024 - 1 = 2 and
        // 3072 / 3 = 1024, giving 0x1400. For 2688, mult is 2 and the size 896, giving 0x1380.
        // Sizes of 1024 and below stay as they are.
        ULONG mult = size > 1024 ? (size + 1023) / 1024 - 1 : 0;
        USHORT encoded = USHORT(mult << 11 | (size / (mult + 1)));
        body.insert(body.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, kEndpoint, USB_ENDPOINT_TYPE_ISOCHRONOUS});
        Put16(body, encoded);
        body.push_back(1);
    }
    // Each alternate adds a 9-byte interface descriptor and a 7-byte endpoint descriptor, so 8
    // alternates give wTotalLength = 9 + 128 = 137.
    USHORT total = USHORT(9 + body.size());
    m_configDescriptor = {9, USB_CONFIGURATION_DESCRIPTOR_TYPE};
    Put16(m_configDescriptor, total);
    m_configDescriptor.insert(m_configDescriptor.end(), {1, 1, 0, 0x80, 250});
    m_configDescriptor.insert(m_configDescriptor.end(), body.begin(), body.end());
}

// ---- inspection and faults

UCHAR SimCameraHead::Bridge(UCHAR reg)
{
    // The accessors lock m_mutex because requests from the driver can be handled on other threads
    // while the test inspects state.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bridge[reg];
}

USHORT SimCameraHead::Sensor(USHORT reg)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sensor[reg];
}

void SimCameraHead::SetSensor(USHORT reg, USHORT value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sensor[reg] = value;
}

void SimCameraHead::SetSensorLatency(int pauseReads)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Latency is counted in reads of bridge register 0x05; see Vendor.
    m_latency = pauseReads;
}

void SimCameraHead::SetWindowReadBackError(int delta)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // While nonzero, delta is added to each read-back of sensor registers 0x1A6 and 0x1A9.
    m_windowError = delta;
}

std::vector<SimCameraHead::Write> SimCameraHead::WriteLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can walk it while writes continue.
    return m_log;
}

void SimCameraHead::ClearWriteLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

unsigned SimCameraHead::UrbCount(USHORT function)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_urbCounts[function];
}

UCHAR SimCameraHead::AlternateSetting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_alternate;
}

bool SimCameraHead::Configured()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configured;
}

void SimCameraHead::HangControlRequests(int count, unsigned lateCancelMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The next count non-isochronous URBs are queued and left unanswered. When one is cancelled, a
    // nonzero lateCancelMs delays its completion by that many milliseconds.
    m_hangCount = count;
    m_lateCancelMs = lateCancelMs;
}

void SimCameraHead::FailVendorRequests(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failVendor = fail;
}

unsigned SimCameraHead::CancelledCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

size_t SimCameraHead::PendingIsoCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pendingIso.size();
}

void SimCameraHead::Unplug()
{
    // Both queues are emptied under the lock, but the IRPs are completed only after it is
    // released. An IRP whose cancel routine is already gone belongs to CancelRoutine and is
    // skipped. m_unplugged makes HandleUrb fail every later URB.
    std::deque<PIRP> pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_unplugged = true;
        pending.swap(m_pendingIso);
        pending.insert(pending.end(), m_pendingControl.begin(), m_pendingControl.end());
        m_pendingControl.clear();
    }
    for (PIRP irp : pending)
        if (IoSetCancelRoutine(irp, nullptr))
            Complete(irp, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
}

// ---- request handling

NTSTATUS NTAPI SimCameraHead::Dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    auto *self = static_cast<SimCameraHead *>(device->DeviceExtension);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (KeGetCurrentIrql() > DISPATCH_LEVEL)
        kstest::Violation("URB submitted above dispatch level");
    // Only URB submissions are handled; any other internal IOCTL is completed with
    // STATUS_NOT_SUPPORTED.
    if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB) {
        self->Complete(irp, STATUS_NOT_SUPPORTED, 0);
        return STATUS_NOT_SUPPORTED;
    }
    return self->HandleUrb(irp, static_cast<PURB>(stack->Parameters.Others.Argument1));
}

void SimCameraHead::Complete(PIRP irp, NTSTATUS status, USBD_STATUS usbStatus)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // The URB status is set before IoCompleteRequest so a completion routine sees both statuses.
    // Each caller releases m_mutex first, because a completion routine that submits another URB
    // re-enters HandleUrb, which takes the same non-recursive mutex.
    if (auto *urb = static_cast<PURB>(stack->Parameters.Others.Argument1))
        urb->UrbHeader.Status = usbStatus;
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS SimCameraHead::Pend(PIRP irp, bool iso)
{
    IoMarkIrpPending(irp);
    bool cancelled = false;
    {
        // The cancel routine is in place before the IRP can be found in a queue:
        // whoever takes it from the queue claims it by clearing the routine, so
        // an IRP taken before the routine was set would be dropped for good.
        std::lock_guard<std::mutex> lock(m_mutex);
        (void)IoSetCancelRoutine(irp, CancelRoutine);
        // A cancel that arrived before queueing keeps the IRP out of the queues. Clearing the
        // routine then decides whether this path or CancelRoutine completes it.
        if (!irp->Cancel)
            (iso ? m_pendingIso : m_pendingControl).push_back(irp);
        else
            cancelled = IoSetCancelRoutine(irp, nullptr) != nullptr;  // otherwise the cancel routine has it
    }
    if (cancelled)
        Complete(irp, STATUS_CANCELLED, USBD_STATUS_CANCELED);
    // STATUS_PENDING is returned even when the IRP was completed just above, because it was
    // already marked pending.
    return STATUS_PENDING;
}

VOID NTAPI SimCameraHead::CancelRoutine(PDEVICE_OBJECT device, PIRP irp)
{
    // The cancel spin lock is released first, before m_mutex is taken.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto *self = static_cast<SimCameraHead *>(device->DeviceExtension);
    unsigned late = 0;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        ++self->m_cancelled;
        // The IRP may be in neither queue if Unplug or CompleteIso took it out but lost the race
        // to clear the routine.
        for (auto *q : {&self->m_pendingIso, &self->m_pendingControl})
            q->erase(std::remove(q->begin(), q->end(), irp), q->end());
        late = self->m_lateCancelMs;
        // With a late-cancel delay, completion runs on a separate thread after the delay; the
        // destructor joins that thread.
        if (late) {
            self->m_lateCompletions.emplace_back([self, irp, late] {
                std::this_thread::sleep_for(std::chrono::milliseconds(late));
                self->Complete(irp, STATUS_CANCELLED, USBD_STATUS_CANCELED);
            });
            return;
        }
    }
    self->Complete(irp, STATUS_CANCELLED, USBD_STATUS_CANCELED);
}

NTSTATUS SimCameraHead::HandleUrb(PIRP irp, PURB urb)
{
    // A null URB is still counted, under 0xFFFF, and is failed below.
    USHORT function = urb ? urb->UrbHeader.Function : 0xFFFF;
    bool hang = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_urbCounts[function];
        // After Unplug, each request fails with STATUS_DEVICE_NOT_CONNECTED.
        if (m_unplugged) {
            lock.unlock();
            Complete(irp, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
            return STATUS_DEVICE_NOT_CONNECTED;
        }
        // Hanging applies only to control traffic; isochronous transfers keep flowing.
        if (function != URB_FUNCTION_ISOCH_TRANSFER && m_hangCount > 0) {
            --m_hangCount;
            hang = true;
        }
    }
    if (!urb) {
        Complete(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
        return STATUS_INVALID_PARAMETER;
    }
    // A hung request stays queued until it is cancelled or the head is unplugged.
    if (hang)
        return Pend(irp, false);
    NTSTATUS status;
    switch (function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        status = Descriptor(urb);
        break;
    case URB_FUNCTION_SELECT_CONFIGURATION:
        status = SelectConfiguration(urb);
        break;
    case URB_FUNCTION_SELECT_INTERFACE:
        status = SelectInterface(urb);
        break;
    case URB_FUNCTION_VENDOR_DEVICE:
        status = Vendor(urb);
        break;
    case URB_FUNCTION_ISOCH_TRANSFER: {
        std::unique_lock<std::mutex> lock(m_mutex);
        // An isochronous transfer is queued only if the head is configured on an alternate with
        // bandwidth and the URB names that alternate's pipe. Otherwise it fails with
        // STATUS_INVALID_PARAMETER.
        bool ok = m_configured && kAltPacketSizes[m_alternate] > 0 &&
                  urb->UrbIsochronousTransfer.PipeHandle == PipeHandleOf(m_alternate);
        lock.unlock();
        if (ok)
            return Pend(irp, true);
        status = STATUS_INVALID_PARAMETER;
        break;
    }
    default:
        status = STATUS_NOT_SUPPORTED;
    }
    // Failed requests handled here report a stall.
    Complete(irp, status, NT_SUCCESS(status) ? USBD_STATUS_SUCCESS : USBD_STATUS_STALL_PID);
    return status;
}

NTSTATUS SimCameraHead::Descriptor(PURB urb)
{
    auto &r = urb->UrbControlDescriptorRequest;
    // Only the device descriptor and the configuration descriptor at index 0 exist.
    const std::vector<UCHAR> *source = nullptr;
    if (r.DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE && r.Index == 0)
        source = &m_deviceDescriptor;
    if (r.DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE && r.Index == 0)
        source = &m_configDescriptor;
    if (!source || !r.TransferBuffer)
        return STATUS_INVALID_PARAMETER;
    // A short buffer receives the first bytes, and TransferBufferLength is set to the count
    // copied. A caller that reads the 9-byte configuration header first can learn wTotalLength and
    // ask again.
    ULONG n = std::min<ULONG>(r.TransferBufferLength, ULONG(source->size()));
    std::memcpy(r.TransferBuffer, source->data(), n);
    r.TransferBufferLength = n;
    return STATUS_SUCCESS;
}

void SimCameraHead::FillPipes(PUSBD_INTERFACE_INFORMATION info, UCHAR alternate)
{
    // Each alternate has one isochronous pipe on endpoint 0x82, with its packet size taken from
    // kAltPacketSizes. The interface handle also encodes the alternate.
    info->Class = 0xFF;
    info->SubClass = 0;
    info->Protocol = 0;
    info->InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(uintptr_t(0x6000 + alternate));
    info->NumberOfPipes = 1;
    USBD_PIPE_INFORMATION &pipe = info->Pipes[0];
    pipe.EndpointAddress = kEndpoint;
    pipe.PipeType = UsbdPipeTypeIsochronous;
    pipe.MaximumPacketSize = USHORT(kAltPacketSizes[alternate]);
    pipe.Interval = 1;
    pipe.PipeHandle = PipeHandleOf(alternate);
    // A requested maximum transfer size of 0, or one above 0x400000, is replaced by 0x400000.
    if (pipe.MaximumTransferSize == 0 || pipe.MaximumTransferSize > 0x400000)
        pipe.MaximumTransferSize = 0x400000;
}

NTSTATUS SimCameraHead::SelectConfiguration(PURB urb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto &r = urb->UrbSelectConfiguration;
    // A null configuration descriptor deconfigures the device and drops back to alternate 0.
    if (!r.ConfigurationDescriptor) {
        m_configured = false;
        m_alternate = 0;
        return STATUS_SUCCESS;
    }
    PUSBD_INTERFACE_INFORMATION info = &r.Interface;
    // The interface information must have room for one pipe, name interface 0 and give an
    // alternate inside the table.
    if (info->Length < GET_USBD_INTERFACE_SIZE(1) || info->InterfaceNumber != 0 ||
        info->AlternateSetting >= kAlternates)
        return STATUS_INVALID_PARAMETER;
    m_configured = true;
    m_alternate = info->AlternateSetting;
    // The configuration handle is a fixed token that SelectInterface checks.
    r.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(uintptr_t(0x5000));
    FillPipes(info, m_alternate);
    return STATUS_SUCCESS;
}

NTSTATUS SimCameraHead::SelectInterface(PURB urb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto &r = urb->UrbSelectInterface;
    PUSBD_INTERFACE_INFORMATION info = &r.Interface;
    // Changing the alternate needs a prior configuration and the handle it returned.
    if (!m_configured ||
        r.ConfigurationHandle != reinterpret_cast<USBD_CONFIGURATION_HANDLE>(uintptr_t(0x5000)))
        return STATUS_INVALID_PARAMETER;
    if (info->Length < GET_USBD_INTERFACE_SIZE(1) || info->InterfaceNumber != 0 ||
        info->AlternateSetting >= kAlternates)
        return STATUS_INVALID_PARAMETER;
    m_alternate = info->AlternateSetting;
    FillPipes(info, m_alternate);
    return STATUS_SUCCESS;
}

NTSTATUS SimCameraHead::Vendor(PURB urb)
{
    // Request 0 with one byte reads or writes the bridge register named by Index. Sensor requests
    // carry 0xBA in Index. Request 3 out with one byte sets the read pointer. With three bytes it
    // writes offset data[0] with the big-endian value in data[1..2], where offset 0xF0 selects the
    // page. Request 2 in with two bytes reads register page * 256 + read pointer, big-endian.
    // Anything else fails.
    auto &r = urb->UrbControlVendorClassRequest;
    auto *data = static_cast<UCHAR *>(r.TransferBuffer);
    ULONG length = r.TransferBufferLength;
    bool in = (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failVendor || !data || length == 0)
        return STATUS_UNSUCCESSFUL;
    if (r.Request == 0 && length == 1) {
        UCHAR reg = UCHAR(r.Index);
        if (in) {
            data[0] = m_bridge[reg];
            // Each read of bridge register 0x05 ages every hidden sensor value by one. Once a
            // count reaches 0, the new value becomes visible.
            if (reg == 0x05)
                for (auto it = m_sensorHiddenFor.begin(); it != m_sensorHiddenFor.end();)
                    it = --it->second <= 0 ? m_sensorHiddenFor.erase(it) : std::next(it);
        } else {
            m_bridge[reg] = data[0];
            m_log.push_back({false, reg, data[0]});
        }
        return STATUS_SUCCESS;
    }
    if (r.Index != kSensorAddress)
        return STATUS_UNSUCCESSFUL;
    if (r.Request == 3 && !in) {
        if (length == 1) {
            m_readPointer = data[0];
            return STATUS_SUCCESS;
        }
        if (length != 3)
            return STATUS_UNSUCCESSFUL;
        USHORT value = USHORT(data[1] << 8 | data[2]);
        // Page selects change m_page but are not logged, so the log holds full register numbers;
        // page 2 with offset 0x37 is logged as 0x237.
        if (data[0] == kPageRegister) {
            m_page = value;
            return STATUS_SUCCESS;
        }
        USHORT reg = USHORT(m_page << 8 | data[0]);
        // The value from before the write is kept, to be shown while the new one is hidden.
        m_sensorShown[reg] = m_sensor[reg];
        m_sensor[reg] = value;
        if (m_latency > 0)
            m_sensorHiddenFor[reg] = m_latency;
        m_log.push_back({true, reg, value});
        return STATUS_SUCCESS;
    }
    if (r.Request == 2 && in && length == 2) {
        USHORT reg = USHORT(m_page << 8 | m_readPointer);
        // A hidden register reads back its previous value.
        USHORT value = m_sensorHiddenFor.count(reg) ? m_sensorShown[reg] : m_sensor[reg];
        // The injected error touches only the window width and height read-backs.
        if ((reg == 0x1A6 || reg == 0x1A9) && m_windowError)
            value = USHORT(value + m_windowError);
        data[0] = UCHAR(value >> 8);
        data[1] = UCHAR(value & 0xFF);
        return STATUS_SUCCESS;
    }
    return STATUS_UNSUCCESSFUL;
}

// ---- isochronous packets

std::vector<std::vector<UCHAR>> SimCameraHead::Packetize(const std::vector<UCHAR> &frame, ULONG maxPacket,
                                                         UCHAR status)
{
    // Splits a frame into packets of at most maxPacket bytes. Each packet starts with a 4-byte
    // header, the first packet's header differing from the rest, and the last adds a 4-byte
    // trailer. For 5000 bytes and maxPacket 3072, the first packet holds 4 + 3068 bytes and leaves
    // 1932; since 1932 + 8 fits, the last is 4 + 1932 + 4 = 1940 bytes. If the remainder fits
    // without the trailer but not with it, it fills one packet, and a final packet carries only
    // header and trailer.
    std::vector<std::vector<UCHAR>> packets;
    size_t offset = 0;
    bool first = true;
    for (;;) {
        std::vector<UCHAR> packet =
            first ? std::vector<UCHAR>{0x22, 0x5A, 0x00, 0x00} : std::vector<UCHAR>{0x88, 0, 0, 0};
        first = false;
        size_t left = frame.size() - offset;
        if (left + 8 <= maxPacket) {
            packet.insert(packet.end(), frame.begin() + offset, frame.end());
            packet.insert(packet.end(), {0xC6, status, status, status});
            packets.push_back(packet);
            return packets;
        }
        size_t n = std::min<size_t>(left, maxPacket - 4);
        packet.insert(packet.end(), frame.begin() + offset, frame.begin() + offset + n);
        offset += n;
        packets.push_back(packet);
    }
}

std::vector<std::vector<UCHAR>> SimCameraHead::CompleteIso(std::vector<std::vector<UCHAR>> packets,
                                                           USBD_STATUS packetStatus)
{
    PIRP irp = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first queued IRP whose cancel routine can be cleared is taken. IRPs being cancelled
        // are dropped from the queue and left to CancelRoutine.
        while (!m_pendingIso.empty() && !irp) {
            PIRP candidate = m_pendingIso.front();
            m_pendingIso.pop_front();
            if (IoSetCancelRoutine(candidate, nullptr))
                irp = candidate;
        }
    }
    // With nothing pending, every packet is handed back for a later transfer.
    if (!irp)
        return packets;
    auto *urb = static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    auto &t = urb->UrbIsochronousTransfer;
    auto *buffer = static_cast<UCHAR *>(t.TransferBuffer);
    ULONG total = 0, errors = 0;
    size_t used = 0;
    for (ULONG i = 0; i < t.NumberOfPackets; ++i) {
        // A slot's room runs to the next packet's offset, or to the buffer end for the last slot.
        // For example, offsets 0, 3072 and 6144 in a 9216-byte buffer give 3072 bytes each.
        ULONG slotEnd = i + 1 < t.NumberOfPackets ? t.IsoPacket[i + 1].Offset : t.TransferBufferLength;
        ULONG room = slotEnd - t.IsoPacket[i].Offset;
        t.IsoPacket[i].Length = 0;
        t.IsoPacket[i].Status = packetStatus;
        if (packetStatus)
            ++errors;
        // Packets are placed in order, and one too big for its slot leaves that slot empty and
        // tries the next. Every slot carries packetStatus, and any nonzero status fails the whole
        // transfer.
        if (used < packets.size() && packets[used].size() <= room) {
            std::memcpy(buffer + t.IsoPacket[i].Offset, packets[used].data(), packets[used].size());
            t.IsoPacket[i].Length = ULONG(packets[used].size());
            total += t.IsoPacket[i].Length;
            ++used;
        }
    }
    t.ErrorCount = errors;
    // TransferBufferLength becomes the sum of the packet lengths, not the span they cover in the
    // buffer.
    t.TransferBufferLength = total;
    // Undelivered packets are returned so the caller can feed them to the next transfer.
    packets.erase(packets.begin(), packets.begin() + used);
    // The USB stack completes transfers at dispatch level.
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    Complete(irp, errors ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS,
             errors ? USBD_STATUS_ISOCH_REQUEST_FAILED : 0);
    KeLowerIrql(old);
    return packets;
}

// ---- test pictures

NativeFrame MakeNativeFrame(ULONG fourCC, ULONG width, ULONG height, UCHAR seed)
{
    // Builds a YUY2 reference picture and the bytes the head would send for it in the given
    // packing; expected is the YUY2 the driver should rebuild from native. Luma rises by 2 per
    // pixel and 1 per row from seed. Chroma depends on x / 2 and y / 2, so both rows of a pair
    // share it.
    NativeFrame f;
    f.yuy2.resize(size_t(width) * height * 2);
    for (ULONG y = 0; y < height; ++y)
        for (ULONG x = 0; x < width; x += 2) {
            UCHAR *p = &f.yuy2[(size_t(y) * width + x) * 2];
            p[0] = UCHAR(seed + 2 * x + y);
            p[1] = UCHAR(0x40 + x / 2 + y / 2);  // chroma shared by a row pair
            p[2] = UCHAR(seed + 2 * (x + 1) + y);
            p[3] = UCHAR(0xC0 - x / 2 - y / 2);
        }
    // The FourCC is compared as its four bytes in memory order.
    const char *cc = reinterpret_cast<const char *>(&fourCC);
    f.expected = f.yuy2;
    if (std::memcmp(cc, "YUY2", 4) == 0) {
        f.native = f.yuy2;
    } else if (std::memcmp(cc, "Y411", 4) == 0) {
        // Each row pair is sent as the upper row's full YUY2 bytes followed by the lower row's
        // luma alone, 3 * width bytes per two rows, or 12 bits per pixel. The pair shares chroma,
        // so expected stays equal to the reference. A last odd row is not sent.
        for (ULONG y = 0; y + 1 < height; y += 2) {
            const UCHAR *upper = &f.yuy2[size_t(y) * width * 2];
            const UCHAR *lower = upper + size_t(width) * 2;
            f.native.insert(f.native.end(), upper, upper + size_t(width) * 2);
            for (ULONG x = 0; x < width; ++x)
                f.native.push_back(lower[x * 2]);
        }
    } else {
        // The remaining packing sends 4 bytes per 4 pixels, 8 bits per pixel: the luma of pixel 0,
        // U, the luma of pixel 2, then V. A tail of fewer than 4 pixels is not sent.
        for (ULONG y = 0; y < height; ++y) {
            const UCHAR *row = &f.yuy2[size_t(y) * width * 2];
            for (ULONG x = 0; x + 3 < width; x += 4)
                f.native.insert(f.native.end(),
                                {row[x * 2], row[x * 2 + 1], row[(x + 2) * 2], row[x * 2 + 3]});
            UCHAR *out = &f.expected[size_t(y) * width * 2];
            // The expected luma of each pixel is the reference luma one pixel to its left, and
            // half the first luma for pixel 0. Its chroma is the U (even pixels) or V (odd pixels)
            // of its group of four.
            for (ULONG x = 0; x < width; ++x) {
                out[x * 2] = x == 0 ? UCHAR(row[0] / 2) : row[(x - 1) * 2];
                out[x * 2 + 1] = row[(x & ~3u) * 2 + ((x & 1) ? 3 : 1)];
            }
        }
    }
    return f;
}
