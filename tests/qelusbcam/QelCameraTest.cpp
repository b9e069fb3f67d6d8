// Camera head control: identity, register programming, crop, formats,
// settings record and registry, clients and concurrency.
#include "CameraFixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using W = SimCameraHead::Write;
// B builds an expected write to a bridge register and S an expected write to a sensor register.
// The sensor register is given by its full number (page times 256 plus offset), the same form the
// simulator records.
constexpr W B(USHORT reg, USHORT value) { return {false, reg, value}; }
constexpr W S(USHORT reg, USHORT value) { return {true, reg, value}; }

// Entries keep their order, so the expected vector spells out the exact sequence the head must
// receive, and any reordering fails the comparison.
void Append(std::vector<W> &to, std::initializer_list<W> writes) { to.insert(to.end(), writes); }

// Picture settings with the built-in defaults, as they reach the head.
void AppendDefaultPicture(std::vector<W> &to)
{
    // These values match the defaults checked elsewhere. Bridge 0x20 = 16 is the contrast and 0x21
    // = 0 the brightness. Sensor 0x22E is 0x0C00 plus the exposure (0x0C00 + 60 = 0x0C3C), and
    // sensor 0x237 is 0x8000 plus 32 times the exposure gain limit (0x8000 + 8 * 32 = 0x8100).
    Append(to, {B(0x20, 16), B(0x21, 0), B(0x22, 16), B(0x14, 32), B(0x25, 1), B(0x15, 32), B(0x16, 32),
                B(0x17, 32), B(0x18, 0), B(0x19, 0), B(0x1A, 0), B(0x23, 0), B(0x24, 0), S(0x22E, 0x0C3C),
                S(0x237, 0x8100)});
}

// Each write becomes a fixed-width token; for example S(0x22E, 0x0C3C) becomes "S22E=0C3C ". A
// failing comparison of two such strings then shows the first write that differs.
std::string Describe(const std::vector<W> &log)
{
    std::string out;
    char line[32];
    for (const auto &w : log) {
        snprintf(line, sizeof line, "%c%03X=%04X ", w.sensor ? 'S' : 'B', w.reg, w.value);
        out += line;
    }
    return out;
}

// Vendor and product go into the simulated device descriptor and chip into sensor register 0.
// Valid is the expected outcome, and index is checked only for valid cases.
struct ValidateCase {
    USHORT vendor;
    USHORT product;
    USHORT chip;
    bool valid;
    ULONG index;
};

// Product 0x2751 maps to CameraIndex 1 and 0x2750 to 2. A chip value of 0 is accepted, while
// 0x1234 is rejected, and so is an unknown product or vendor.
TEST_F(CameraTest, AcceptsOnlyTheMakersHeadsAndSensor)
{
    const ValidateCase cases[] = {
        {0xEB1A, 0x2751, 0x148C, true, 1},  {0xEB1A, 0x2750, 0x148C, true, 2},
        {0xEB1A, 0x2751, 0x0000, true, 1},  {0xEB1A, 0x2751, 0x1234, false, 1},
        {0xEB1A, 0x2752, 0x148C, false, 0}, {0x1234, 0x2751, 0x148C, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product << " chip " << c.chip);
        // Debug lines are cleared for each case so the message checks below cannot match output
        // left by an earlier case.
        kstest::ClearDebugLines();
        // The head is rebuilt for each case with that case's identity. Sensor register 0 is
        // overwritten before StartCamera so the start reads the case's chip value.
        MakeHead(c.product, c.vendor);
        head->SetSensor(0, c.chip);
        StartCamera();
        EXPECT_EQ(camera->IsCameraValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(Settings().CameraIndex, c.index);
            EXPECT_EQ(Settings().ProductId, c.product);
        } else {
            EXPECT_TRUE(kstest::DebugContains("FAILED INVALID CAMERA"));
            // The device starts, but streaming cannot.
            EXPECT_EQ(camera->StartStreaming(), STATUS_INSUFFICIENT_RESOURCES);
            // An invalid camera has no isochronous request director, and that is what the failed
            // streaming start reports.
            EXPECT_TRUE(kstest::DebugContains(" no director at start streaming"));
        }
        if (c.chip == 0x1234) {
            EXPECT_TRUE(kstest::DebugContains("MI1320_P00_R00_CHIP_VERSION is not 0x148c.  value = 1234"));
        }
        // The camera is dropped before the head it was built on is deleted, so the next MakeHead
        // starts from a fresh simulator.
        DropCamera();
        delete head;
        head = nullptr;
    }
}

TEST_F(CameraTest, UnreadableSensorStillStarts)
{
    // All vendor requests fail from before the start, so the chip version is never read and stays
    // 0. The validity check accepts it, as in the 0x0000 case above.
    MakeHead();
    head->FailVendorRequests(true);
    StartCamera();
    EXPECT_TRUE(camera->IsCameraValid());
    EXPECT_EQ(Settings().ChipVersion, 0);
    // Vendor requests are turned back on so the rest of the test, including teardown, talks to a
    // working head.
    head->FailVendorRequests(false);
}

TEST_F(CameraTest, StartProgramsTheHeadInOrder)
{
    StartCamera();
    // The log is cleared after the device start so only the writes made by StartStreaming are
    // compared.
    head->ClearWriteLog();
    ASSERT_EQ(camera->StartStreaming(), STATUS_SUCCESS);

    std::vector<W> expected;
    Append(expected, {S(0x00D, 0x0001), S(0x00D, 0x0008), S(0x2C8, 0x0000)});
    // Bridge 0x12 = 0x27 is also the first write of the stop sequence, and bridge 0x0F = 10 equals
    // the Clock value the format test expects.
    Append(expected, {B(0x12, 0x27), B(0x0C, 0x00), B(0x08, 0xF7), B(0x06, 0x40), B(0x0F, 10)});
    // These are the 640-class values the format test expects in Pll1 (0x5420), Pll2 (0x0500) and
    // PllControl (0x2000).
    Append(expected, {S(0x066, 0x5420), S(0x067, 0x0500), S(0x065, 0x2000)});
    // Bridge 0x27 = 20 equals the BridgeFormatCode the format test expects for the 640 class.
    Append(expected,
           {B(0x0C, 0x10), B(0x26, 0x00), B(0x13, 0x08), B(0x27, 20), B(0x10, 0x0A), B(0x11, 0x00)});
    // The full picture set is sent here and twice more below.
    AppendDefaultPicture(expected);
    Append(expected,
           {S(0x005, 0x01B8), S(0x006, 0x0023), S(0x007, 0x00D8), S(0x008, 0x0030), S(0x020, 0x0100),
            S(0x021, 0x0100), S(0x022, 0x0D0F), S(0x024, 0x8000), S(0x059, 0x00FF), S(0x267, 0x2010),
            S(0x22F, 0x9100), S(0x29C, 0x9100), S(0x22E, 0x0CC0), S(0x009, 0x0208), S(0x224, 0x5F20),
            S(0x228, 0xEE02), S(0x147, 0x4040), S(0x19D, 0x20AE), S(0x25B, 0x8003)});
    // Sensor window for 640 x 480 on the 1280 x 1024 array: 1280 x 960 at (0, 32).
    Append(expected,
           {S(0x001, 28), S(0x002, 104), S(0x004, 1280), S(0x003, 1024), S(0x1A5, 0), S(0x1A8, 32),
            S(0x1A6, 1280), S(0x1A9, 960), S(0x1A7, 640), S(0x1A1, 640), S(0x1AA, 480), S(0x1A4, 480)});
    Append(expected, {B(0x28, 0x6B), B(0x29, 0xD3), B(0x2A, 0x57), B(0x2B, 0xA7), B(0x1C, 0), B(0x1D, 0),
                      B(0x1E, 160), B(0x1F, 120), B(0x1B, 0)});
    AppendDefaultPicture(expected);
    Append(expected, {S(0x237, 0x0100), S(0x009, 0x0108)});
    AppendDefaultPicture(expected);
    Append(expected, {B(0x0C, 0x10), B(0x12, 0x67), B(0x0C, 0x10)});
    // Comparing the rendered strings reports the whole sequence, so a missing, extra or reordered
    // write shows up in the diff.
    EXPECT_EQ(Describe(head->WriteLog()), Describe(expected));

    EXPECT_TRUE(camera->IsStreaming());
    EXPECT_FALSE(camera->IsStopping());
    // Alternate 5 is one of the 3072-byte settings in the simulator's packet size table.
    EXPECT_EQ(head->AlternateSetting(), 5);
    CHeldRef<CUSBIsoRequestDirector> director(camera->GetUSBIsoRequestDirector());
    ASSERT_TRUE(director);
    EXPECT_TRUE(director->IsStreaming());

    // A second start while streaming programs nothing.
    head->ClearWriteLog();
    EXPECT_EQ(camera->StartStreaming(), STATUS_SUCCESS);
    EXPECT_TRUE(head->WriteLog().empty());
}

TEST_F(CameraTest, StopReturnsTheHeadToIdle)
{
    StartCamera();
    ASSERT_EQ(camera->StartStreaming(), STATUS_SUCCESS);
    head->ClearWriteLog();
    ASSERT_EQ(camera->StopStreaming(), STATUS_SUCCESS);
    // Stopping sends four writes. Bridge 0x12 goes back to 0x27, then follow the same three sensor
    // writes the start opened with, in a different order.
    std::vector<W> expected = {B(0x12, 0x27), S(0x2C8, 0), S(0x00D, 0x0001), S(0x00D, 0x0008)};
    EXPECT_EQ(Describe(head->WriteLog()), Describe(expected));
    // Alternate 0 has no isochronous bandwidth in the simulator.
    EXPECT_EQ(head->AlternateSetting(), 0);
    EXPECT_FALSE(camera->IsStreaming());
    EXPECT_TRUE(camera->IsStopping());
    // A stop while already stopped fails with STATUS_INSUFFICIENT_RESOURCES instead of succeeding
    // again.
    EXPECT_EQ(camera->StopStreaming(), STATUS_INSUFFICIENT_RESOURCES);
    // Streaming again after a stop, then an abort without clients.
    EXPECT_EQ(camera->StartStreaming(), STATUS_SUCCESS);
    EXPECT_TRUE(camera->IsStreaming());
    EXPECT_FALSE(camera->IsStopping());
    // With no client registered, an abort ends streaming and returns the head to alternate 0, just
    // as a stop does.
    EXPECT_EQ(camera->AbortStreaming(), STATUS_SUCCESS);
    EXPECT_FALSE(camera->IsStreaming());
    EXPECT_TRUE(camera->IsStopping());
    EXPECT_EQ(head->AlternateSetting(), 0);
}

TEST_F(CameraTest, StreamsUntilTheLastClientLeaves)
{
    StartCamera();
    // The filters are made-up pointer values that serve only as distinct identities; this test
    // never dereferences them.
    auto *a = reinterpret_cast<PKSFILTER>(uintptr_t(0xA0));
    auto *b = reinterpret_cast<PKSFILTER>(uintptr_t(0xB0));
    ASSERT_EQ(camera->RegisterFilterForDelivery(a), STATUS_SUCCESS);
    ASSERT_EQ(camera->RegisterFilterForDelivery(b), STATUS_SUCCESS);
    // Registering a filter that is already in the table succeeds without taking a second slot, so
    // the count stays at 2.
    ASSERT_EQ(camera->RegisterFilterForDelivery(a), STATUS_SUCCESS);
    USHORT count = 0;
    camera->getFilterForDeliveryCount(&count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(camera->BeginStreaming(), STATUS_SUCCESS);

    // A new frame signalled at dispatch level makes one processing attempt on each registered
    // filter.
    AtDispatch([&] { camera->SignalNewFrame(); });
    EXPECT_EQ(kstest::AttemptProcessingCount(a), 1u);
    EXPECT_EQ(kstest::AttemptProcessingCount(b), 1u);
    BOOLEAN signalled = FALSE;
    // After a signal, the call with TRUE reports it, and the following call with FALSE reports no
    // new frame.
    camera->TestNewFrame(TRUE, &signalled);
    EXPECT_TRUE(signalled);
    camera->TestNewFrame(FALSE, &signalled);
    EXPECT_FALSE(signalled);

    // With b still registered, ending and aborting both succeed, but neither stops the stream nor
    // writes to the head.
    camera->UnregisterFilterForDelivery(a);
    head->ClearWriteLog();
    EXPECT_EQ(camera->EndStreaming(), STATUS_SUCCESS);
    EXPECT_EQ(camera->AbortStreaming(), STATUS_SUCCESS);
    EXPECT_TRUE(camera->IsStreaming());
    EXPECT_TRUE(head->WriteLog().empty());
    // Nor does the device's shutdown while a client remains.
    EXPECT_EQ(camera->ShutdownDevice(), STATUS_SUCCESS);
    EXPECT_TRUE(camera->IsStreaming());
    // The director is still in place after the shutdown call.
    CHeldRef<CUSBIsoRequestDirector> director(camera->GetUSBIsoRequestDirector());
    EXPECT_TRUE(director);
    camera->UnregisterFilterForDelivery(b);
    // Only once the last client has left does EndStreaming stop the stream.
    EXPECT_EQ(camera->EndStreaming(), STATUS_SUCCESS);
    EXPECT_FALSE(camera->IsStreaming());
}

TEST_F(CameraTest, DeliveryTableHoldsAFixedNumberOfClients)
{
    StartCamera();
    // The pointers start at 16 and step by 16, so none is null and each one differs. Exactly
    // kDeliverySlots of them fill the table.
    for (uintptr_t i = 1; i <= CUSBCamera::kDeliverySlots; ++i)
        ASSERT_EQ(camera->RegisterFilterForDelivery(reinterpret_cast<PKSFILTER>(i * 16)), STATUS_SUCCESS);
    // One more distinct filter finds no free slot.
    EXPECT_EQ(camera->RegisterFilterForDelivery(reinterpret_cast<PKSFILTER>(uintptr_t(0x99999))),
              STATUS_INSUFFICIENT_RESOURCES);
    camera->CancelPipes();
    // The count starts at 1, not 0, so the check fails if the call leaves it unwritten.
    // CancelPipes must have emptied the delivery table.
    USHORT count = 1;
    camera->getFilterForDeliveryCount(&count);
    EXPECT_EQ(count, 0);
}

// shiftH and shiftV are the requested shifts, and outW and outH the output size. x, y, w and h are
// the window read back from sensor registers 0x1A5, 0x1A8, 0x1A6 and 0x1A9. storedH and storedV
// are the shifts left in the settings afterwards.
struct CropCase {
    USHORT product;
    LONG shiftH, shiftV;
    ULONG outW, outH;
    ULONG x, y, w, h;  // sensor window as programmed
    LONG storedH, storedV;
};

// With no shift, a 640 x 480 output uses 1280 x 960 centred vertically (y = 32). A horizontal
// shift of 1000 shrinks the window to 1152 x 864, leaving 128 spare columns and 160 spare rows.
// kLeft puts all spare columns on the left (x = 128), kRight puts none there (x = 0), and the rows
// split evenly (y = 80). A vertical shift moves y in the same way and splits the spare columns
// instead (x = 25 of 51).
TEST_F(CameraTest, CropCarriesTheAlignmentShift)
{
    const CropCase cases[] = {
        {SimCameraHead::kLeft, 0, 0, 640, 480, 0, 32, 1280, 960, 0, 0},
        {SimCameraHead::kLeft, 1000, 0, 640, 480, 128, 80, 1152, 864, 1000, 0},
        {SimCameraHead::kRight, 1000, 0, 640, 480, 0, 80, 1152, 864, 1000, 0},
        {SimCameraHead::kLeft, -1000, 0, 640, 480, 0, 80, 1152, 864, -1000, 0},
        {SimCameraHead::kLeft, 0, 1000, 640, 480, 25, 102, 1229, 922, 0, 1000},
        {SimCameraHead::kRight, 0, 1000, 640, 480, 25, 0, 1229, 922, 0, 1000},
        {SimCameraHead::kLeft, 0, 0, 1024, 576, 0, 152, 1280, 720, 0, 0},
        // Shifts beyond the property range are held at its ends.
        {SimCameraHead::kLeft, 20000, 0, 640, 480, 192, 104, 1088, 816, 1500, 0},
        {SimCameraHead::kLeft, -99999, 0, 640, 480, 0, 104, 1088, 816, -1500, 0},
        {SimCameraHead::kLeft, 0, 70000, 640, 480, 59, 152, 1162, 872, 0, 1500},
        // A flat output would make a sliver; the window keeps half the array.
        {SimCameraHead::kLeft, 0, 0, 1280, 16, 0, 504, 1280, 512, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.product << " shift " << c.shiftH << "," << c.shiftV << " out "
                                        << c.outW << "x" << c.outH);
        MakeHead(c.product);
        StartCamera();
        // The format is set first so the shift applies to the window for that output size.
        ASSERT_EQ(camera->SetFormat(kFourCCYUY2, c.outW, c.outH, 16), STATUS_SUCCESS);
        CAMERA_CONTEXT s = Settings();
        s.HorizontalShift = c.shiftH;
        s.VerticalShift = c.shiftV;
        // SetSettings reprograms the window at once; no stream start is needed before the
        // registers are checked.
        EXPECT_EQ(camera->SetSettings(&s), STATUS_SUCCESS);
        EXPECT_EQ(head->Sensor(0x1A5), c.x);
        EXPECT_EQ(head->Sensor(0x1A8), c.y);
        EXPECT_EQ(head->Sensor(0x1A6), c.w);
        EXPECT_EQ(head->Sensor(0x1A9), c.h);
        // Whatever the shift, the window stays inside the 1280 x 1024 array.
        EXPECT_LE(c.x + c.w, 1280u);
        EXPECT_LE(c.y + c.h, 1024u);
        EXPECT_EQ(head->Sensor(0x1A7), c.outW);
        EXPECT_EQ(head->Sensor(0x1AA), c.outH);
        s = Settings();
        // The stored shifts are the clamped ones, so out-of-range requests read back as 1500 or
        // -1500.
        EXPECT_EQ(s.HorizontalShift, c.storedH);
        EXPECT_EQ(s.VerticalShift, c.storedV);
        EXPECT_EQ(s.ScaleDenominator, 100);
        RECT window;
        ULONG ow = 0, oh = 0;
        // The RECT's bottom is y + h, one past the window's last row.
        ASSERT_EQ(camera->GetSensorWindow(&window, &ow, &oh), STATUS_SUCCESS);
        EXPECT_EQ(ULONG(window.left), c.x);
        EXPECT_EQ(ULONG(window.bottom), c.y + c.h);
        DropCamera();
        delete head;
        head = nullptr;
    }
}

TEST_F(CameraTest, WindowThatDoesNotReadBackFailsTheStart)
{
    StartCamera();
    // The simulator adds 2 to each read-back of sensor registers 0x1A6 and 0x1A9. The programmed
    // window therefore never reads back as written, and the start gives up.
    head->SetWindowReadBackError(2);
    kstest::ClearDebugLines();
    EXPECT_EQ(camera->StartStreaming(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(kstest::DebugContains("FAILED SetCameraPropertiesOnSensor()"));
    EXPECT_FALSE(camera->IsStreaming());
}

// Each case gives a requested output size, the native stream format it should map to, the bridge
// format code and the first PLL value.
struct FormatCase {
    ULONG width, height;
    ULONG fourCC, bits;
    USHORT code;
    USHORT pll1;
};

TEST_F(CameraTest, WidthClassChoosesTheNativeStream)
{
    StartCamera();
    // Width alone picks the class. 1024 and 960 stream Y211 at 8 bits per pixel, 800 streams Y411
    // at 12 bits, and 640 or narrower stream YUY2 at 16 bits. Height plays no part, as 1024 x 576
    // and 800 x 448 show.
    const FormatCase cases[] = {
        {1024, 768, kFourCCY211, 8, 16, 0x4420}, {1024, 576, kFourCCY211, 8, 16, 0x4420},
        {960, 720, kFourCCY211, 8, 16, 0x4420},  {800, 600, kFourCCY411, 12, 24, 0x5020},
        {800, 448, kFourCCY411, 12, 24, 0x5020}, {640, 480, kFourCCYUY2, 16, 20, 0x5420},
        {320, 240, kFourCCYUY2, 16, 20, 0x5420},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The height is passed negative and stored positive, so only its magnitude counts.
        ASSERT_EQ(camera->SetFormat(kFourCCYUY2, c.width, -LONG(c.height), 16), STATUS_SUCCESS);
        CAMERA_CONTEXT s = Settings();
        EXPECT_EQ(s.OutputFormat.Width, c.width);
        EXPECT_EQ(s.OutputFormat.Height, c.height);
        EXPECT_EQ(s.OutputFormat.Stride, c.width * 2);
        // The output is always YUY2 at 2 bytes a pixel, while the stream size follows the native
        // bits. For 800 x 600 Y411 that is 800 * 12 / 8 * 600 = 720000 bytes, against 960000 for
        // the output.
        EXPECT_EQ(s.OutputFormat.ImageSize, c.width * 2 * c.height);
        EXPECT_EQ(s.StreamFormat.FourCC, c.fourCC);
        EXPECT_EQ(s.StreamFormat.BitCount, c.bits);
        EXPECT_EQ(s.StreamFormat.ImageSize, c.width * c.bits / 8 * c.height);
        EXPECT_EQ(s.BridgeFormatCode, c.code);
        EXPECT_EQ(s.Pll1, c.pll1);
        EXPECT_EQ(s.Pll2, 0x0500);
        EXPECT_EQ(s.PllControl, 0x2000);
        EXPECT_EQ(s.Clock, 10);
    }
    // The widest class is written to the registry only once it is used.
    ULONG v = 0;
    // After the loop the key for the 1024 class exists but the one for 1280 does not.
    EXPECT_FALSE(kstest::RegGetDword(head->Pdo(), "Defaults", "NativeBPP-1280", &v));
    EXPECT_TRUE(kstest::RegGetDword(head->Pdo(), "Defaults", "NativeBPP-1024", &v));
    // The 1280 class packs like the 1024 class: 8 bits per pixel and PLL 0x4420.
    ASSERT_EQ(camera->SetFormat(kFourCCYUY2, 1280, 1024, 16), STATUS_SUCCESS);
    EXPECT_EQ(Registry("Defaults", "NativeBPP-1280"), 8u);
    EXPECT_EQ(Registry("Settings", "PLL_1-1280"), 0x4420u);

    // A registry override changes the class's packing.
    kstest::RegSetDword(head->Pdo(), "Settings", "NativeBPP-640", 12);
    // With 12 bits per pixel the 640 class now streams Y411.
    ASSERT_EQ(camera->SetFormat(kFourCCYUY2, 640, 480, 16), STATUS_SUCCESS);
    EXPECT_EQ(Settings().StreamFormat.FourCC, kFourCCY411);

    CAMERA_FORMAT formats[8];
    ULONG count = 0;
    // A null buffer asks only for the count, and the second call fills the array.
    ASSERT_EQ(camera->GetFormatList(nullptr, &count), STATUS_SUCCESS);
    ASSERT_EQ(count, 7u);
    ASSERT_EQ(camera->GetFormatList(formats, &count), STATUS_SUCCESS);
    EXPECT_EQ(formats[0].Width, 1024u);
    // The frame rate ceiling follows the class: 20 for the first entry, 24 for the third and 30
    // for the 640 entry. That entry still lists YUY2 even though its class now streams Y411.
    EXPECT_EQ(formats[0].MaximumFrameRate, 20u);
    EXPECT_EQ(formats[2].MaximumFrameRate, 24u);
    EXPECT_EQ(formats[6].Width, 640u);
    EXPECT_EQ(formats[6].MaximumFrameRate, 30u);
    EXPECT_EQ(formats[6].FourCC, kFourCCYUY2);
    EXPECT_EQ(formats[6].MinimumFrameRate, 1u);
}

struct DefaultCase {
    const char *name;
    ULONG value;
};

TEST_F(CameraTest, EmptyRegistryGetsEveryDefault)
{
    StartCamera();
    // When the registry starts empty, each default is written under both "Defaults" and
    // "Settings". This includes the per-class NativeBPP, XClock and PLL values.
    const DefaultCase cases[] = {
        {"Brightness", 0},   {"Contrast", 16},      {"Saturation", 16},    {"Gamma", 32},
        {"Sharpness", 1},    {"WhiteBalance", 28},  {"GainRed", 32},       {"GainGreen", 32},
        {"GainBlue", 32},    {"OffsetRed", 0},      {"OffsetGreen", 0},    {"OffsetBlue", 0},
        {"OffsetU", 0},      {"OffsetV", 0},        {"Exposure", 60},      {"ExposureGainLmit", 8},
        {"MemberCount", 4},  {"NativeBPP-640", 16}, {"NativeBPP-800", 12}, {"NativeBPP-960", 8},
        {"XClock-1024", 10}, {"PLL_1-800", 0x5020}, {"PLL_2-960", 0x0500},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Registry("Defaults", c.name), c.value) << c.name;
        EXPECT_EQ(Registry("Settings", c.name), c.value) << c.name;
    }
    CAMERA_CONTEXT s = Settings();
    EXPECT_EQ(s.Contrast, 16);
    EXPECT_EQ(s.Exposure, 60);
    EXPECT_EQ(s.SensorWidth, 1280u);
    EXPECT_EQ(s.SensorHeight, 1024u);
    EXPECT_EQ(s.ChipVersion, 0x148C);
    // The defaults reach the head: contrast 16 in bridge 0x20 and 0x0C00 + 60 in sensor 0x22E.
    EXPECT_EQ(head->Bridge(0x20), 16);
    EXPECT_EQ(head->Sensor(0x22E), 0x0C3C);
}

TEST_F(CameraTest, SettingsOverrideDefaultsAndPersist)
{
    MakeHead();
    // A value comes from "Settings" first, then from "Defaults", then from the built-in value.
    // Here Contrast and the gain limit come from "Settings", and Sharpness 5 comes from "Defaults"
    // and is then copied into "Settings".
    kstest::RegSetDword(head->Pdo(), "Settings", "Contrast", 20);
    kstest::RegSetDword(head->Pdo(), "Defaults", "Sharpness", 5);
    kstest::RegSetDword(head->Pdo(), "Settings", "ExposureGainLmit", 24);
    StartCamera();
    CAMERA_CONTEXT s = Settings();
    EXPECT_EQ(s.Contrast, 20);
    EXPECT_EQ(s.Sharpness, 5);  // "Settings" falls back to "Defaults"
    EXPECT_EQ(Registry("Settings", "Sharpness"), 5u);
    EXPECT_EQ(head->Bridge(0x20), 20);
    // A gain limit of 24 becomes 0x8000 + 24 * 32 = 0x8300.
    EXPECT_EQ(head->Sensor(0x237), 0x8000 + 24 * 32);

    s.Brightness = -5;
    s.OffsetV = -128;
    s.Exposure = 224;
    ASSERT_EQ(camera->SetSettings(&s), STATUS_SUCCESS);
    // Signed settings are stored as 32-bit two's complement: -5 becomes 0xFFFFFFFB and -128
    // becomes 0xFFFFFF80. The bridge register gets the low byte, 0xFB.
    EXPECT_EQ(Registry("Settings", "Brightness"), 0xFFFFFFFBu);
    EXPECT_EQ(Registry("Settings", "OffsetV"), 0xFFFFFF80u);
    EXPECT_EQ(head->Bridge(0x21), 0xFB);
    // An exposure of 224 lands as 0x0C00 + 224 = 0x0CE0.
    EXPECT_EQ(head->Sensor(0x22E), 0x0C00 + 224);

    // Next start: the saved values come back; a deleted override gives way to the default.
    DropCamera();
    // With the "Settings" contrast deleted, the next start falls back to the "Defaults" value of
    // 16 written by the first start.
    kstest::RegDeleteValue(head->Pdo(), "Settings", "Contrast");
    StartCamera();
    s = Settings();
    EXPECT_EQ(s.Brightness, -5);
    EXPECT_EQ(s.OffsetV, -128);
    EXPECT_EQ(s.Contrast, 16);
    EXPECT_EQ(s.HorizontalShift, 0);  // shifts live only while the device runs
}

TEST_F(CameraTest, VerifiedWriteWaitsUntilTheSensorShowsTheValue)
{
    StartCamera();
    // The simulator keeps returning the old sensor value until bridge register 0x05 has been read
    // three times after the write. The verified write must not return before the new value reads
    // back.
    head->SetSensorLatency(3);
    ASSERT_EQ(camera->WriteSensorRegister(0x22E, 0x0C11, TRUE), STATUS_SUCCESS);
    USHORT value = 0;
    ASSERT_EQ(camera->ReadSensorRegister(0x22E, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x0C11);
}

TEST_F(CameraTest, ClientsDoNotInterleaveHeadAccess)
{
    StartCamera();
    // Counts the sensor reads that saw anything other than the chip version.
    std::atomic<int> wrongReads{0};
    std::atomic<bool> stop{false};
    // A sensor read is a page select, an offset and a read: another client's
    // page select in between would read the wrong page.
    std::thread reader([&] {
        // Register 0x000 is on page 0 and the writer's 0x237 is on page 2. A page select slipped
        // in between would make this read return register 0x200 instead.
        for (int i = 0; i < 150; ++i) {
            USHORT chip = 0;
            camera->ReadSensorRegister(0x000, &chip);
            if (chip != 0x148C)
                ++wrongReads;
        }
        // The reader sets stop, so the writer runs exactly as long as the reads do.
        stop = true;
    });
    std::thread writer([&] {
        // Cycles through 32 unverified gain-limit values to keep page selects going on another
        // thread.
        for (USHORT i = 0; !stop; ++i)
            camera->WriteSensorRegister(0x237, USHORT(0x8000 + (i & 0x1F) * 32), FALSE);
    });
    // Two clients change different settings by copy, modify and write back.
    auto changer = [&](int which) {
        for (int i = 1; i <= 20; ++i) {
            // CHeadAccess is held across the copy, the change and the write-back. Without it, one
            // changer could write back a stale copy, a change would be lost, and contrast and
            // saturation would not both end at 20.
            CHeadAccess access(camera);
            CAMERA_CONTEXT s = Settings();
            if (which == 0)
                s.Contrast = UCHAR(i);
            else
                s.Saturation = UCHAR(i);
            camera->SetSettings(&s);
        }
    };
    std::thread c0(changer, 0), c1(changer, 1);
    // Two clients start the head at once: it is programmed once.
    head->ClearWriteLog();
    // The log was cleared just before these two concurrent starts, so the count below covers only
    // them.
    std::thread s0([&] { camera->StartStreaming(); }), s1([&] { camera->StartStreaming(); });
    reader.join();
    writer.join();
    c0.join();
    c1.join();
    s0.join();
    s1.join();
    EXPECT_EQ(wrongReads.load(), 0);
    CAMERA_CONTEXT s = Settings();
    EXPECT_EQ(s.Contrast, 20);
    EXPECT_EQ(s.Saturation, 20);
    int runs = 0;
    // Each programming run ends with bridge 0x12 = 0x67, so exactly one such write means the head
    // was programmed once.
    for (const auto &w : head->WriteLog())
        runs += w == B(0x12, 0x67);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(camera->IsStreaming());
}

TEST_F(CameraTest, SurpriseRemovalStopsQuietly)
{
    StartCamera();
    ASSERT_EQ(camera->StartStreaming(), STATUS_SUCCESS);
    // Unplug completes the queued transfers and makes every later request fail. The camera is also
    // told the device is invalid.
    head->Unplug();
    camera->SetDeviceInvalid(TRUE);
    // The stop must report success without sending any vendor request to the missing head.
    unsigned before = head->UrbCount(URB_FUNCTION_VENDOR_DEVICE);
    EXPECT_EQ(camera->StopStreaming(), STATUS_SUCCESS);
    EXPECT_EQ(head->UrbCount(URB_FUNCTION_VENDOR_DEVICE), before);
    EXPECT_FALSE(camera->IsStreaming());
}

}  // namespace

namespace {

// Every allocation of a device start, a stream start and a stop may fail:
// the head must come through each failure without a leak or a crash.
TEST_F(CameraTest, SurvivesPoolExhaustionAtEveryStep)
{
    bool completed = false;
    // n is the number of pool allocations that succeed before every later one fails. n grows until
    // a run reaches a streaming director, with 5000 as the ceiling.
    for (long n = 0; !completed && n < 5000; ++n) {
        SCOPED_TRACE(n);
        MakeHead();
        kstest::FailPoolAllocationsAfter(n);
        camera = new CQelCamera(head->KsDevice());
        if (camera) {
            camera->InitializeDevice();
            if (NT_SUCCESS(camera->StartStreaming())) {
                CHeldRef<CUSBIsoRequestDirector> director(camera->GetUSBIsoRequestDirector());
                completed = director && director->IsStreaming();
            }
            // The stop runs whether or not the start succeeded, so partial starts are unwound too.
            camera->StopStreaming();
        }
        // Allocation failure is switched off before teardown so the cleanup itself cannot fail.
        kstest::FailPoolAllocationsAfter(-1);
        DropCamera();
        delete head;
        head = nullptr;
        // After each attempt, every pool block and registry handle must have been given back.
        ASSERT_EQ(kstest::OutstandingPoolBlocks(), 0u) << kstest::DescribeOutstandingPool();
        ASSERT_EQ(kstest::OpenRegistryHandles(), 0);
    }
    EXPECT_TRUE(completed);
}

}  // namespace
