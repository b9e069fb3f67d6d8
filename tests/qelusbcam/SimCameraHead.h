// A simulated camera head below the driver: a USB device object that answers
// URBs the way the head's USB stack does. It carries the descriptors of the
// head (with its product id and alternate settings), the bridge register
// file, the I2C sensor with register pages, an isochronous packet generator
// for the native frame packings, fault injection, cancellation and removal.
#pragma once
#include "platform/kstest/KsTest.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class SimCameraHead {
public:
    static constexpr USHORT kLeft = 0x2751;
    static constexpr USHORT kRight = 0x2750;
    static constexpr ULONG kMaxPacketSize = 3072;

    struct Write {
        bool sensor;
        USHORT reg;
        USHORT value;
        bool operator==(const Write &o) const
        {
            return sensor == o.sensor && reg == o.reg && value == o.value;
        }
    };

    explicit SimCameraHead(USHORT productId = kLeft, USHORT vendorId = 0xEB1A);
    ~SimCameraHead();

    // The device the driver is created for: NextDeviceObject is this head,
    // PhysicalDeviceObject carries the driver key in the registry.
    PKSDEVICE KsDevice() { return &m_ksDevice; }
    PDEVICE_OBJECT Pdo() { return &m_pdo; }

    // Register files.
    UCHAR Bridge(UCHAR reg);
    USHORT Sensor(USHORT reg);
    void SetSensor(USHORT reg, USHORT value);
    // The sensor shows a written value only after this many pause reads
    // (bridge register 5), as it takes some changes at the next frame.
    void SetSensorLatency(int pauseReads);
    // The window size registers read back this much off what was written.
    void SetWindowReadBackError(int delta);

    // Decoded register writes (page selects left out), oldest first.
    std::vector<Write> WriteLog();
    void ClearWriteLog();
    unsigned UrbCount(USHORT function);
    UCHAR AlternateSetting();
    bool Configured();

    // Faults: the next n control URBs stay pending until cancelled; with a late
    // cancel the head finishes them only that many real milliseconds after the
    // cancel (and writes its status into the URB then).
    void HangControlRequests(int count, unsigned lateCancelMs = 0);
    void FailVendorRequests(bool fail);
    unsigned CancelledCount();
    // Surprise removal: pending requests fail, later ones never reach the head.
    void Unplug();

    // Isochronous streaming.
    size_t PendingIsoCount();
    // Cuts a native frame into packets: header 22 5A (first) or 88, payload,
    // and a final packet ending in the trailer C6 s s s.
    static std::vector<std::vector<UCHAR>> Packetize(const std::vector<UCHAR> &frame, ULONG maxPacket,
                                                     UCHAR status = 0x93);
    // Fills the oldest pending isochronous transfer with packets (as many as
    // it has slots; the rest are returned) and completes it.
    std::vector<std::vector<UCHAR>> CompleteIso(std::vector<std::vector<UCHAR>> packets,
                                                USBD_STATUS packetStatus = 0);

private:
    static NTSTATUS NTAPI Dispatch(PDEVICE_OBJECT device, PIRP irp);
    static VOID NTAPI CancelRoutine(PDEVICE_OBJECT device, PIRP irp);
    NTSTATUS HandleUrb(PIRP irp, PURB urb);
    NTSTATUS Pend(PIRP irp, bool iso);
    void Complete(PIRP irp, NTSTATUS status, USBD_STATUS usbStatus);
    NTSTATUS Descriptor(PURB urb);
    NTSTATUS SelectConfiguration(PURB urb);
    NTSTATUS SelectInterface(PURB urb);
    NTSTATUS Vendor(PURB urb);
    void FillPipes(PUSBD_INTERFACE_INFORMATION info, UCHAR alternate);
    void BuildDescriptors(USHORT productId, USHORT vendorId);

    DRIVER_OBJECT m_driver = {};
    DEVICE_OBJECT m_device = {};
    DEVICE_OBJECT m_pdo = {};
    KSDEVICE m_ksDevice = {};
    std::vector<UCHAR> m_deviceDescriptor;
    std::vector<UCHAR> m_configDescriptor;

    std::mutex m_mutex;
    UCHAR m_bridge[256] = {};
    std::map<USHORT, USHORT> m_sensor;
    std::map<USHORT, USHORT> m_sensorShown;  // values still hidden by the latency
    std::map<USHORT, int> m_sensorHiddenFor;
    int m_latency = 0;
    int m_windowError = 0;
    USHORT m_page = 0;
    UCHAR m_readPointer = 0;
    std::vector<Write> m_log;
    std::map<USHORT, unsigned> m_urbCounts;
    UCHAR m_alternate = 0;
    bool m_configured = false;
    int m_hangCount = 0;
    unsigned m_lateCancelMs = 0;
    bool m_failVendor = false;
    bool m_unplugged = false;
    unsigned m_cancelled = 0;
    std::deque<PIRP> m_pendingIso;
    std::deque<PIRP> m_pendingControl;
    std::vector<std::thread> m_lateCompletions;
};

// Native frames for tests: a known YUY2 picture (luma and chroma ramps) and
// its native packing. Y411 keeps one chroma pair per row pair and the picture
// has no other, so it comes back whole. Y211 keeps every other luma and one
// chroma pair per four pixels: the missing lumas are averages of their
// neighbours, so a luma ramp comes back one pixel to the right (the first
// pixel of a row half of its own value), and each chroma pair repeats.
struct NativeFrame {
    std::vector<UCHAR> native;    // as the head sends it
    std::vector<UCHAR> yuy2;      // the picture it was packed from
    std::vector<UCHAR> expected;  // the YUY2 image a client should receive
};
NativeFrame MakeNativeFrame(ULONG fourCC, ULONG width, ULONG height, UCHAR seed);
