// The USB device layer against the simulated head.
#include "DriverTestFixture.h"
#include "SimCameraHead.h"
#include "qelusbcam/USBDevice.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

// Each test gets a fresh simulated head and a CUSBDevice built on the head's KS device; TearDown
// shuts the device down and releases it before deleting the head whose device objects it refers
// to.
class UsbDevice : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        head = new SimCameraHead;
        device = new CUSBDevice(head->KsDevice());
        // Initialization already reads the head's descriptors, so tests can check the device
        // descriptor without sending anything further.
        ASSERT_EQ(device->InitializeDevice(), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        device->ShutdownDevice();
        // A count of 0 shows the driver holds no other reference once shut down, such as one kept
        // by a request that never finished.
        EXPECT_EQ(device->Release(), 0u);
        delete head;
        KernelTest::TearDown();
    }
    // Selects configuration 0, then interface 0 at alternate setting 0; the head records both,
    // which Configured and AlternateSetting report.
    void Configure()
    {
        ASSERT_EQ(device->SetConfigurationNumber(0), STATUS_SUCCESS);
        ASSERT_EQ(device->SetInterfaceConfiguration(0, 0), STATUS_SUCCESS);
    }
    SimCameraHead *head = nullptr;
    CUSBDevice *device = nullptr;
};

TEST_F(UsbDevice, ReadsDescriptorsAndSelectsSettings)
{
    EXPECT_EQ(device->DeviceDescriptor().idVendor, 0xEB1A);
    EXPECT_EQ(device->DeviceDescriptor().idProduct, SimCameraHead::kLeft);
    Configure();
    EXPECT_TRUE(head->Configured());
    EXPECT_EQ(head->AlternateSetting(), 0);

    PUSB_INTERFACE_DESCRIPTOR found = nullptr;
    // Interface 0 has alternate settings up to 7 in the head's descriptors; asking for 8, or for
    // interface 1, fails.
    EXPECT_EQ(device->FindInterfaceDescriptor(0, 7, &found), STATUS_SUCCESS);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->bAlternateSetting, 7);
    EXPECT_NE(device->FindInterfaceDescriptor(0, 8, &found), STATUS_SUCCESS);
    EXPECT_NE(device->FindInterfaceDescriptor(1, 0, &found), STATUS_SUCCESS);

    USBD_PIPE_INFORMATION pipe = {};
    USBD_PIPE_HANDLE handle = nullptr;
    // Alternate 5 gives endpoint 0x82 as an isochronous pipe of kMaxPacketSize, 3072 bytes.
    ASSERT_EQ(device->SetAlternateSetting(0, 5, 0x82, &pipe, &handle), STATUS_SUCCESS);
    EXPECT_EQ(head->AlternateSetting(), 5);
    EXPECT_EQ(pipe.MaximumPacketSize, 3072);
    EXPECT_EQ(pipe.PipeType, UsbdPipeTypeIsochronous);
    EXPECT_NE(handle, nullptr);

    // The pair already selected sends nothing and only looks the pipe up.
    unsigned selects = head->UrbCount(URB_FUNCTION_SELECT_INTERFACE);
    USBD_PIPE_HANDLE again = nullptr;
    EXPECT_EQ(device->SetAlternateSetting(0, 5, 0x82, nullptr, &again), STATUS_SUCCESS);
    EXPECT_EQ(head->UrbCount(URB_FUNCTION_SELECT_INTERFACE), selects);
    EXPECT_EQ(again, handle);
    // Only 0x82 is a pipe of the selected setting; an unknown endpoint gives
    // STATUS_INSUFFICIENT_RESOURCES.
    EXPECT_EQ(device->GetPipeHandle(0x81, &again), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(device->GetPipeHandle(0xFF, &again), STATUS_INSUFFICIENT_RESOURCES);

    EXPECT_EQ(device->UnconfigureDevice(), STATUS_SUCCESS);
    EXPECT_FALSE(head->Configured());
}

TEST_F(UsbDevice, RefusesEverythingAfterSurpriseRemoval)
{
    Configure();
    // Once marked invalid the device refuses each call before building a URB, so the head's vendor
    // count stays unchanged; the flag is cleared again before TearDown.
    device->SetDeviceInvalid(TRUE);
    BOOLEAN invalid = FALSE;
    device->IsDeviceInvalid(&invalid);
    EXPECT_TRUE(invalid);
    unsigned before = head->UrbCount(URB_FUNCTION_VENDOR_DEVICE);
    UCHAR value = 0;
    EXPECT_EQ(device->VendorWriteUchar(0, 0x20, 1), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(device->VendorReadUchar(0, 0x20, &value), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(head->UrbCount(URB_FUNCTION_VENDOR_DEVICE), before);
    PURB urb = nullptr;
    UCHAR buffer[16];
    EXPECT_EQ(device->BuildIsoUrb(0x82, buffer, sizeof buffer, 1, &urb), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(device->SetAlternateSetting(0, 5, 0xFF, nullptr, nullptr), STATUS_INSUFFICIENT_RESOURCES);
    device->SetDeviceInvalid(FALSE);
}

TEST_F(UsbDevice, VendorRequestsReachTheBridge)
{
    Configure();
    EXPECT_EQ(device->VendorWriteUchar(0, 0x21, 0xFB), STATUS_SUCCESS);
    EXPECT_EQ(head->Bridge(0x21), 0xFB);
    UCHAR value = 0;
    EXPECT_EQ(device->VendorReadUchar(0, 0x21, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0xFB);
    // A null buffer or a zero length is refused without a request to the head.
    EXPECT_EQ(device->VendorWrite(0, 0x21, nullptr, 1), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(device->VendorWrite(0, 0x21, &value, 0), STATUS_INSUFFICIENT_RESOURCES);

    head->FailVendorRequests(true);
    EXPECT_FALSE(NT_SUCCESS(device->VendorWriteUchar(0, 0x21, 1)));
    // The failed request leaves a debug line with its last status.
    EXPECT_TRUE(kstest::DebugContains("  last status"));
    head->FailVendorRequests(false);
}

struct IsoCase {
    UCHAR endpoint;
    ULONG length;
    ULONG packets;
    // The text expected in the debug output when the request is refused.
    const char *trace;  // null: accepted
};

TEST_F(UsbDevice, BuildsIsochronousUrbsWithinBounds)
{
    Configure();
    ASSERT_EQ(device->SetAlternateSetting(0, 5, 0xFF, nullptr, nullptr), STATUS_SUCCESS);
    // Limits isochronous URBs to 8 packets, so 0 and 9 packets are both out of bounds.
    kstest::RegSetDword(head->Pdo(), "Settings", "PacketCount", 8);
    const IsoCase cases[] = {
        {0x82, 8 * 3072, 8, nullptr},
        {0x82, 3072, 1, nullptr},
        {0x82, 3072, 0, "packet count out of bounds:  0"},
        {0x82, 9 * 3072, 9, "packet count out of bounds:  9"},
        {0x82, 0x400001, 8, "MaximumTransferSize(4194304) < bufferLength(4194305)"},
        {0x81, 3072, 1, "could not get pipe information for endpoint:  81"},
    };
    // Room for 9 packets of 3072 bytes, 27648 bytes.
    static UCHAR buffer[9 * 3072];
    for (const auto &c : cases) {
        kstest::ClearDebugLines();
        PURB urb = nullptr;
        // The 0x400001 case is 4194305 bytes, one more than the 4194304 maximum transfer size, and
        // is refused on that check alone.
        NTSTATUS status = device->BuildIsoUrb(c.endpoint, buffer, c.length, c.packets, &urb);
        if (c.trace) {
            EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES) << c.trace;
            EXPECT_TRUE(kstest::DebugContains(c.trace)) << c.trace;
            continue;
        }
        ASSERT_EQ(status, STATUS_SUCCESS);
        auto &t = urb->UrbIsochronousTransfer;
        EXPECT_EQ(t.Hdr.Function, URB_FUNCTION_ISOCH_TRANSFER);
        // Each URB reads from the device, accepts short packets and starts at the next frame the
        // host can use.
        EXPECT_EQ(t.TransferFlags,
                  ULONG(USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP));
        EXPECT_EQ(t.NumberOfPackets, c.packets);
        EXPECT_EQ(t.TransferBufferLength, c.length);
        // Packets sit back to back at the maximum packet size: packet 2 starts at 6144.
        for (ULONG i = 0; i < c.packets; ++i)
            EXPECT_EQ(t.IsoPacket[i].Offset, i * 3072);
        // The caller owns the built URB and frees it.
        ExFreePool(urb);
    }
    // The streaming endpoint has no bandwidth in alternate setting 0.
    ASSERT_EQ(device->SetAlternateSetting(0, 0, 0xFF, nullptr, nullptr), STATUS_SUCCESS);
    PURB urb = nullptr;
    // In alternate 0 the endpoint's packet size is 0, which BuildIsoUrb rejects.
    EXPECT_EQ(device->BuildIsoUrb(0x82, buffer, 3072, 1, &urb), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(kstest::DebugContains("packetSize==0"));
}

TEST_F(UsbDevice, RegistryDwordsFallBackToTheirDefault)
{
    // With no value stored the default 64 is returned and written under both Defaults and
    // Settings.
    EXPECT_EQ(device->GetPacketCount(), 64u);
    ULONG stored = 0;
    EXPECT_TRUE(kstest::RegGetDword(head->Pdo(), "Defaults", "PacketCount", &stored));
    EXPECT_EQ(stored, 64u);
    EXPECT_TRUE(kstest::RegGetDword(head->Pdo(), "Settings", "PacketCount", &stored));
    EXPECT_EQ(stored, 64u);
    kstest::RegSetDword(head->Pdo(), "Settings", "PacketCount", 32);
    EXPECT_EQ(device->GetPacketCount(), 32u);

    EXPECT_EQ(device->WriteRegistryDword(L"A\\B\\C", L"Deep", 7), STATUS_SUCCESS);
    // Registry key and value names ignore case, so the lower-case lookup finds what was written as
    // A\B\C and Deep.
    EXPECT_TRUE(kstest::RegGetDword(head->Pdo(), "a\\b\\c", "deep", &stored));
    EXPECT_EQ(stored, 7u);

    // A value of the wrong size is not taken, and is replaced by the default.
    const UCHAR shortValue[2] = {1, 2};
    kstest::RegSetBinary(head->Pdo(), "Settings", "Odd", shortValue, 2);
    ULONG value = 0;
    EXPECT_EQ(device->ReadRegistryValue(L"Settings", L"Odd", &value, sizeof value),
              STATUS_INVALID_BUFFER_SIZE);
    // The two-byte value is not taken as a DWORD; the default 5 is returned and stored in its
    // place, as the next read shows.
    EXPECT_EQ(device->ReadRegistryDword(L"Settings", L"Odd", 5), 5u);
    EXPECT_TRUE(kstest::RegGetDword(head->Pdo(), "Settings", "Odd", &stored));
    EXPECT_EQ(stored, 5u);
}

TEST_F(UsbDevice, UrbThatNeverCompletesIsCancelledAfterThreeSeconds)
{
    Configure();
    // Runs once with an immediate cancel and once where the head finishes the request 150 ms after
    // the cancel.
    for (unsigned lateMs : {0u, 150u}) {
        SCOPED_TRACE(lateMs);
        kstest::ClearDebugLines();
        head->HangControlRequests(1, lateMs);
        LARGE_INTEGER before, after;
        KeQuerySystemTime(&before);
        EXPECT_EQ(device->VendorWriteUchar(0, 0x20, 9), STATUS_INSUFFICIENT_RESOURCES);
        KeQuerySystemTime(&after);
        // System time counts 100-ns units, so 3 seconds is 3 * 10000000.
        EXPECT_GE(after.QuadPart - before.QuadPart, 3LL * 10000000);
        EXPECT_TRUE(kstest::DebugContains("WAIT timeout"));
        // The head's cancel count is never reset, so it reads 1 after the first pass and 2 after
        // the second.
        EXPECT_EQ(head->CancelledCount(), lateMs ? 2u : 1u);
        // The head wrote into the request when it finally finished it; the
        // driver must not have freed it before (checked again by the fixture).
        EXPECT_TRUE(kstest::FreedPoolUntouched());
        // The hung write never reached the bridge; the following writes prove the device still
        // works, and the reset to 0 lets the second pass check the same way.
        EXPECT_EQ(head->Bridge(0x20), 0);
        EXPECT_EQ(device->VendorWriteUchar(0, 0x20, 9), STATUS_SUCCESS);
        EXPECT_EQ(head->Bridge(0x20), 9);
        EXPECT_EQ(device->VendorWriteUchar(0, 0x20, 0), STATUS_SUCCESS);
    }
}

TEST_F(UsbDevice, RemovalEndsAWaitingRequest)
{
    Configure();
    head->HangControlRequests(1);
    // The clock stands still while the request waits, so only the unplug can
    // end the wait, however late the unplugging thread runs.
    kstest::HoldTime(true);
    // Waits until the vendor request has reached the head, for up to 5 seconds, before unplugging.
    std::thread unplug([&] {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (head->UrbCount(URB_FUNCTION_VENDOR_DEVICE) == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        head->Unplug();
    });
    // The unplug fails the pending request, so the wait ends with STATUS_DEVICE_NOT_CONNECTED
    // instead of a timeout.
    EXPECT_EQ(device->VendorWriteUchar(0, 0x20, 1), STATUS_DEVICE_NOT_CONNECTED);
    unplug.join();
    kstest::HoldTime(false);
    EXPECT_FALSE(kstest::DebugContains("WAIT timeout"));
    // After removal a new request fails the same way, without reaching the head.
    EXPECT_EQ(device->VendorWriteUchar(0, 0x20, 1), STATUS_DEVICE_NOT_CONNECTED);
}

}  // namespace
