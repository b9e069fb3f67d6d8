// The driver as kernel streaming drives it: DriverEntry's descriptors, the
// device's PnP calls, filters and pins created by the stand-in in AVStream's
// order, property requests through the automation tables, and frames from
// the simulated head into client buffers.
#include "CameraFixture.h"
#include "qelusbcam/CameraPropertySets.h"
#include "qelusbcam/CaptureDevice.h"
#include "qelusbcam/CaptureFilter.h"
#include "qelusbcam/CapturePin.h"
#include "qelusbcam/KsGuids.h"

#include <atomic>
#include <cstring>
#include <memory>

// DriverEntry is declared with C linkage so the fixture can call it directly. SetUp passes a null
// driver object and a null registry path, then checks which device descriptor the driver handed to
// kstest.
extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

namespace {

// One camera head as a kernel-streaming device, with its clients.
struct Head {
    // The Head owns its simulated head, and the fixture's heads vector owns each Head. The
    // simulation therefore outlives every stop and remove that TearDown issues before it clears
    // the vector.
    explicit Head(USHORT productId) : sim(new SimCameraHead(productId)) {}
    std::unique_ptr<SimCameraHead> sim;
    PKSDEVICE Device() { return sim->KsDevice(); }
    // The device context is looked up from the KS device on every call, so it reflects the current
    // device state, such as the camera being dropped after a stop.
    CCaptureDevice *Context() { return CCaptureDevice::FromDevice(Device()); }
};

// Both pointers stay null when opening or connecting failed part way. CloseClient nulls them
// again, so closing a client twice (by a test and then by TearDown) does nothing the second time.
struct Client {
    PKSFILTER filter = nullptr;
    PKSPIN pin = nullptr;
};

// 40-byte request and data of the camera property sets.
struct CameraProperty {
    // KSPROPERTY takes 24 bytes (a 16-byte GUID plus Id and Flags), and the four 4-byte fields
    // that follow make 40. The same struct serves as both the request and the data buffer.
    KSPROPERTY property;
    LONG value;
    ULONG flags;
    ULONG capabilities;
    ULONG padding;
};
// If a field is added or reordered, the build fails instead of sending a mis-sized property
// buffer.
static_assert(sizeof(CameraProperty) == kCameraPropertySize, "property layout");

class CaptureFilterTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // Every test starts from a freshly run DriverEntry, and the descriptor it registers must
        // be the static kCaptureDeviceDescriptor.
        ASSERT_EQ(DriverEntry(nullptr, nullptr), STATUS_SUCCESS);
        ASSERT_EQ(kstest::DriverDescriptor(), &kCaptureDeviceDescriptor);
    }
    void TearDown() override
    {
        // Pins and filters are closed before their devices are stopped and removed. Within a
        // client, CloseClient closes the pin before its filter.
        for (auto &c : clients)
            CloseClient(&c);
        for (auto &h : heads) {
            // Only devices still marked started get a stop, so a test that already stopped a
            // device does not cause a second stop here.
            if (h->Device()->Started)
                kstest::StopDevice(h->Device());
            kstest::RemoveDevice(h->Device());
        }
        heads.clear();
        KernelTest::TearDown();
    }
    // The expectations are non-fatal, so the Head is returned even if adding or starting failed,
    // and TearDown still removes it.
    Head *AddHead(USHORT productId = SimCameraHead::kLeft)
    {
        heads.emplace_back(new Head(productId));
        Head *h = heads.back().get();
        EXPECT_EQ(kstest::AddDevice(h->Device()), STATUS_SUCCESS);
        EXPECT_EQ(kstest::StartDevice(h->Device()), STATUS_SUCCESS);
        return h;
    }
    PKSFILTER OpenFilter(Head *h)
    {
        // Exactly one factory is expected under the "GLOBAL" reference string. After a device stop
        // the list is empty and nullptr comes back.
        auto factories = kstest::FilterFactories(h->Device(), L"GLOBAL");
        EXPECT_EQ(factories.size(), 1u);
        if (factories.empty())
            return nullptr;
        NTSTATUS status;
        PKSFILTER filter = kstest::CreateFilter(factories[0], &status);
        EXPECT_EQ(status, STATUS_SUCCESS);
        return filter;
    }
    // A client range as a capture graph hands it over: one of the pin's own.
    static const KS_DATARANGE_VIDEO *RangeOf(PKSFILTER filter, ULONG width, ULONG height)
    {
        // Only pin 0's ranges are searched. The first range whose bitmap width and height match is
        // returned as a pointer into the filter's descriptor, or nullptr when no range matches.
        const KSPIN_DESCRIPTOR &pd = filter->Descriptor->PinDescriptors[0].PinDescriptor;
        for (ULONG i = 0; i < pd.DataRangesCount; ++i) {
            auto *r = reinterpret_cast<const KS_DATARANGE_VIDEO *>(pd.DataRanges[i]);
            if (ULONG(r->VideoInfoHeader.bmiHeader.biWidth) == width &&
                ULONG(r->VideoInfoHeader.bmiHeader.biHeight) == height)
                return r;
        }
        return nullptr;
    }
    // Opens a filter and connects its pin at the given size.
    Client *Connect(Head *h, ULONG width, ULONG height, NTSTATUS *pinStatus = nullptr, LONGLONG interval = -1)
    {
        // The client is recorded before anything can fail, so a half-opened client is still closed
        // in TearDown. The deque keeps the returned pointer valid as more clients are added.
        clients.emplace_back();
        Client *c = &clients.back();
        c->filter = OpenFilter(h);
        if (!c->filter)
            return c;
        const KS_DATARANGE_VIDEO *range = RangeOf(c->filter, width, height);
        EXPECT_NE(range, nullptr);
        if (!range)
            return c;
        std::vector<UCHAR> format;
        // The format comes from intersecting the pin with one of its own ranges. It therefore
        // starts with the interval the intersection chose, which is only replaced when interval is
        // 0 or more. The default of -1, or any negative value, leaves it untouched.
        EXPECT_EQ(kstest::IntersectFormat(c->filter, 0, &range->DataRange, &format), STATUS_SUCCESS);
        if (interval >= 0)
            reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER *>(format.data())
                ->VideoInfoHeader.AvgTimePerFrame = interval;
        NTSTATUS status;
        c->pin = kstest::CreatePin(c->filter, 0, reinterpret_cast<KSDATAFORMAT *>(format.data()), &status);
        // A caller that passes pinStatus expects a possible failure and checks the status itself.
        // Otherwise, creation must succeed.
        if (pinStatus)
            *pinStatus = status;
        else
            EXPECT_EQ(status, STATUS_SUCCESS);
        return c;
    }
    void CloseClient(Client *c)
    {
        if (c->pin)
            kstest::ClosePin(c->pin);
        if (c->filter)
            kstest::CloseFilter(c->filter);
        c->pin = nullptr;
        c->filter = nullptr;
    }
    NTSTATUS Property(PKSFILTER filter, const GUID &set, ULONG id, ULONG flags, LONG *value,
                      ULONG dataSize = sizeof(CameraProperty))
    {
        // The data buffer starts as a copy of the request, so its KSPROPERTY header matches, and
        // value is seeded so that a set carries it. The value is copied back whatever the status;
        // dataSize lets a test pass a short buffer.
        CameraProperty request = {};
        request.property.Set = set;
        request.property.Id = id;
        request.property.Flags = flags;
        CameraProperty data = request;
        data.value = *value;
        ULONG returned = 0;
        NTSTATUS status =
            kstest::FilterProperty(filter, &request, sizeof request, &data, dataSize, &returned);
        *value = data.value;
        return status;
    }
    LONG Get(PKSFILTER filter, const GUID &set, ULONG id)
    {
        // The odd seed makes a get that never wrote the data show up as 0x7777 instead of a
        // plausible 0.
        LONG v = 0x7777;
        EXPECT_EQ(Property(filter, set, id, KSPROPERTY_TYPE_GET, &v), STATUS_SUCCESS);
        return v;
    }
    NTSTATUS Set(PKSFILTER filter, const GUID &set, ULONG id, LONG value)
    {
        return Property(filter, set, id, KSPROPERTY_TYPE_SET, &value);
    }
    // Keeps the head's transfers filled with good frames until stopped.
    void Pump(Head *h, ULONG width, ULONG height, UCHAR seed, std::atomic<bool> *quit)
    {
        // One native frame is packetized once and then fed again and again. CompleteIso takes the
        // packets and the remainder is resent, looping until the list runs out. When no
        // isochronous transfer is pending, the thread sleeps 1 ms instead of spinning.
        auto packets = SimCameraHead::Packetize(MakeNativeFrame(kFourCCYUY2, width, height, seed).native,
                                                SimCameraHead::kMaxPacketSize);
        while (!*quit) {
            auto left = packets;
            while (!left.empty() && !*quit) {
                if (!h->sim->PendingIsoCount()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                left = h->sim->CompleteIso(std::move(left));
            }
        }
    }

    // Takes what the pin handed back, keeping buffers queued, until the
    // picture arrives (the first buffers may show the cleared ring).
    bool Receive(Client *c, const std::vector<UCHAR> &picture,
                 std::vector<kstest::CompletedFrame> *all = nullptr)
    {
        // Each poll drains the completed frames and compares each one byte for byte with the
        // picture. While the picture is unseen, the poll tops the queue up to two buffers of
        // exactly the picture's size. It gives up after 20 s of real time.
        bool seen = false;
        WaitFor(
            [&] {
                for (auto &f : kstest::TakeCompletedFrames(c->pin)) {
                    seen = seen || f.data == picture;
                    if (all)
                        all->push_back(std::move(f));
                }
                if (!seen && kstest::QueuedFrameBuffers(c->pin) < 2)
                    kstest::QueueFrameBuffer(c->pin, ULONG(picture.size()));
                return seen;
            },
            20000);
        return seen;
    }

    // Heads are held by unique_ptr, so the Head pointers that AddHead returns survive the vector's
    // reallocation.
    std::vector<std::unique_ptr<Head>> heads;
    // A deque is used because emplace_back keeps references to existing elements valid, which
    // Connect's returned Client pointers rely on.
    std::deque<Client> clients;
};

// ---- device and descriptors

TEST_F(CaptureFilterTest, DeviceOffersStaticAndDynamicFactories)
{
    Head *h = AddHead();
    // Starting the device writes the driver version to the debug output.
    EXPECT_TRUE(kstest::DebugContains("Version 1.1.5"));
    const KSFILTER_DESCRIPTOR *global = h->Context()->FilterDescriptor();
    ASSERT_NE(global, nullptr);
    // A second start changes nothing.
    EXPECT_EQ(kstest::StartDevice(h->Device()), STATUS_SUCCESS);
    // The second start neither adds a factory nor rebuilds the descriptor; the pointer stays the
    // same.
    EXPECT_EQ(kstest::FilterFactories(h->Device(), L"GLOBAL").size(), 1u);
    EXPECT_EQ(h->Context()->FilterDescriptor(), global);

    // The dynamic ranges follow the camera's format list.
    CAMERA_FORMAT formats[16];
    // count goes in as the array's capacity and comes back as the number of formats written.
    ULONG count = 16;
    CHeldRef<CQelCamera> camera(h->Context()->GetCamera());
    ASSERT_EQ(camera->GetFormatList(formats, &count), STATUS_SUCCESS);
    const KSPIN_DESCRIPTOR_EX &pin = global->PinDescriptors[0];
    // There is one dynamic range per camera format, in the same order, matched below by index.
    ASSERT_EQ(pin.PinDescriptor.DataRangesCount, count);
    for (ULONG i = 0; i < count; ++i) {
        auto *r = reinterpret_cast<const KS_DATARANGE_VIDEO *>(pin.PinDescriptor.DataRanges[i]);
        EXPECT_EQ(r->DataRange.FormatSize, 296u);
        EXPECT_EQ(ULONG(r->VideoInfoHeader.bmiHeader.biWidth), formats[i].Width);
        // Intervals are in 100 ns units, so a format with a maximum of 30 frames a second gives
        // 10000000 / 30 = 333333 by integer division.
        EXPECT_EQ(r->ConfigCaps.MinFrameInterval, 10000000LL / formats[i].MaximumFrameRate);
        EXPECT_EQ(r->VideoInfoHeader.AvgTimePerFrame, r->ConfigCaps.MinFrameInterval);
        // Two bytes per pixel: 640 x 480 gives 614400 bytes.
        EXPECT_EQ(r->DataRange.SampleSize, formats[i].Width * 2 * formats[i].Height);
        EXPECT_TRUE(r->bTemporalCompression);
    }
    EXPECT_TRUE(std::memcmp(&global->Categories[0], &qel::kCategoryCapture, sizeof(GUID)) == 0);

    // The static descriptor: one 1280 x 1024 range at 1..30 frames a second.
    const KSFILTER_DESCRIPTOR *fixed = kCaptureDeviceDescriptor.FilterDescriptors[0];
    ASSERT_EQ(fixed->PinDescriptors[0].PinDescriptor.DataRangesCount, 1u);
    auto *r =
        reinterpret_cast<const KS_DATARANGE_VIDEO *>(fixed->PinDescriptors[0].PinDescriptor.DataRanges[0]);
    // 1280 x 2 x 1024 = 2621440 bytes. Below, 333333 is 30 frames a second, 10000000 is 1 frame a
    // second, and the default 500000 is 20.
    EXPECT_EQ(r->DataRange.SampleSize, 2621440u);
    EXPECT_EQ(r->ConfigCaps.MinFrameInterval, 333333);
    EXPECT_EQ(r->ConfigCaps.MaxFrameInterval, 10000000);
    EXPECT_EQ(r->VideoInfoHeader.AvgTimePerFrame, 500000);
    EXPECT_FALSE(r->bTemporalCompression);
    EXPECT_TRUE(std::memcmp(&fixed->Categories[0], &qel::kCategoryVideo, sizeof(GUID)) == 0);

    // The factory goes with the stop and comes back with the next start.
    kstest::StopDevice(h->Device());
    // The stop removes the factory and drops the camera, so GetCamera returns null until the next
    // start.
    EXPECT_TRUE(kstest::FilterFactories(h->Device(), L"GLOBAL").empty());
    EXPECT_EQ(h->Context()->GetCamera(), nullptr);
    EXPECT_EQ(kstest::StartDevice(h->Device()), STATUS_SUCCESS);
    EXPECT_EQ(kstest::FilterFactories(h->Device(), L"GLOBAL").size(), 1u);
}

// ---- property sets

struct PropertyCase {
    const char *name;
    const GUID *set;
    ULONG id;
    ULONG flags;
    LONG value;
    NTSTATUS status;
    LONG readBack;  // value a get of the same item gives afterwards (when the request succeeded)
};

TEST_F(CaptureFilterTest, PropertySetsReadAndChangeTheSettings)
{
    Head *h = AddHead();
    PKSFILTER filter = OpenFilter(h);
    ASSERT_NE(filter, nullptr);
    const GUID &align = PROPSETID_StereoCameraAlignment;
    const GUID &cc = qel::kPropSetCameraControl;
    const GUID &amp = qel::kPropSetVideoProcAmp;
    constexpr ULONG G = KSPROPERTY_TYPE_GET, S = KSPROPERTY_TYPE_SET;
    // The cases share one filter and run in order, so later checks see earlier sets. The pan and
    // tilt gets after the loop depend on the 1000 and -700 set here. For sharpness, 0x103 reads
    // back as its low byte, 3. For the denominator, the set of 512 succeeds, but a get gives 100.
    const PropertyCase cases[] = {
        {"alignment horizontal", &align, 0, S, 1000, STATUS_SUCCESS, 1000},
        {"alignment vertical", &align, 1, S, -700, STATUS_SUCCESS, -700},
        {"denominator always reads 100", &align, 2, S, 512, STATUS_SUCCESS, 100},
        {"no alignment item 3", &align, 3, G, 0, STATUS_NOT_FOUND, 0},
        {"exposure", &cc, KSPROPERTY_CAMERACONTROL_EXPOSURE, S, 120, STATUS_SUCCESS, 120},
        {"iris is the gain limit", &cc, KSPROPERTY_CAMERACONTROL_IRIS, S, 12, STATUS_SUCCESS, 12},
        {"brightness is signed", &amp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, S, -5, STATUS_SUCCESS, -5},
        {"contrast beyond its range is taken", &amp, KSPROPERTY_VIDEOPROCAMP_CONTRAST, S, 40, STATUS_SUCCESS,
         40},
        {"saturation", &amp, KSPROPERTY_VIDEOPROCAMP_SATURATION, S, 7, STATUS_SUCCESS, 7},
        {"sharpness truncated to a byte", &amp, KSPROPERTY_VIDEOPROCAMP_SHARPNESS, S, 0x103, STATUS_SUCCESS,
         3},
        {"white balance get", &amp, KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, G, 0, STATUS_INVALID_PARAMETER, 0},
        {"white balance set", &amp, KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, S, 30, STATUS_INVALID_PARAMETER, 0},
        {"hue is not listed", &amp, KSPROPERTY_VIDEOPROCAMP_HUE, G, 0, STATUS_NOT_FOUND, 0},
        {"frame rates refused", &qel::kPropSetVideoControl, KSPROPERTY_VIDEOCONTROL_FRAME_RATES, G, 0,
         STATUS_NOT_IMPLEMENTED, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LONG v = c.value;
        EXPECT_EQ(Property(filter, *c.set, c.id, c.flags, &v), c.status);
        // The read-back is only checked when the set or get itself succeeded.
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(Get(filter, *c.set, c.id), c.readBack);
        }
    }
    // Camera control pan and tilt are the alignment shifts.
    EXPECT_EQ(Get(filter, cc, KSPROPERTY_CAMERACONTROL_PAN), 1000);
    EXPECT_EQ(Get(filter, cc, KSPROPERTY_CAMERACONTROL_TILT), -700);
    // Changes reach the head at once.
    EXPECT_EQ(h->sim->Bridge(0x20), 40);
    EXPECT_EQ(h->sim->Sensor(0x22E), 0x0C00 + 120);
    // The exposure-step set that the multiplexer writes is not served.
    const GUID exposureStep = {0x85548EFB, 0x86C8, 0x4E57, {0xB2, 0xFA, 0x80, 0x2B, 0x1B, 0x86, 0xC2, 0xAA}};
    LONG v = 5;
    // An unknown property set gives STATUS_PROPSET_NOT_FOUND, unlike an unknown item in a known
    // set, which gives STATUS_NOT_FOUND.
    EXPECT_EQ(Property(filter, exposureStep, 32, S, &v), STATUS_PROPSET_NOT_FOUND);
    // Sizes: the data must hold the whole 40-byte layout.
    EXPECT_EQ(Property(filter, amp, KSPROPERTY_VIDEOPROCAMP_CONTRAST, G, &v, 36), STATUS_BUFFER_TOO_SMALL);

    // After a restart the shifts are 0 again; picture settings were saved.
    kstest::CloseFilter(filter);
    kstest::StopDevice(h->Device());
    ASSERT_EQ(kstest::StartDevice(h->Device()), STATUS_SUCCESS);
    filter = OpenFilter(h);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(Get(filter, align, 0), 0);
    EXPECT_EQ(Get(filter, amp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS), -5);
    kstest::CloseFilter(filter);
}

TEST_F(CaptureFilterTest, BasicSupportReportsRangesAndDefaults)
{
    struct Expect {
        const GUID *set;
        ULONG id;
        LONG low, high, def;
    };
    // The expected bounds and default of each item's basic-support reply; for example, exposure
    // runs 0..224 with a default of 60.
    const Expect expects[] = {
        {&PROPSETID_StereoCameraAlignment, 0, -1500, 1500, 0},
        {&PROPSETID_StereoCameraAlignment, 2, 100, 2048, 0},
        {&qel::kPropSetCameraControl, KSPROPERTY_CAMERACONTROL_EXPOSURE, 0, 224, 60},
        {&qel::kPropSetVideoProcAmp, KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, 1, 128, 28},
        {&qel::kPropSetVideoProcAmp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, -127, 127, 0},
    };
    Head *h = AddHead();
    PKSFILTER filter = OpenFilter(h);
    ASSERT_NE(filter, nullptr);
    for (const auto &e : expects) {
        KSPROPERTY request = {};
        request.Set = *e.set;
        request.Id = e.id;
        request.Flags = KSPROPERTY_TYPE_BASICSUPPORT;
        ULONG needed = 0;
        // The first call passes no buffer to learn the reply size. It must report
        // STATUS_BUFFER_OVERFLOW and fill needed.
        ASSERT_EQ(kstest::FilterProperty(filter, &request, sizeof request, nullptr, 0, &needed),
                  STATUS_BUFFER_OVERFLOW);
        std::vector<UCHAR> data(needed);
        ULONG returned = 0;
        ASSERT_EQ(kstest::FilterProperty(filter, &request, sizeof request, data.data(), needed, &returned),
                  STATUS_SUCCESS);
        // The reply is laid out as the description, then a members header followed by the stepped
        // range, then a second members header followed by the LONG default. That is why
        // MembersListCount must be 2.
        auto *d = reinterpret_cast<KSPROPERTY_DESCRIPTION *>(data.data());
        EXPECT_EQ(d->AccessFlags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET),
                  ULONG(KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET));
        ASSERT_EQ(d->MembersListCount, 2u);
        auto *rangeHeader = reinterpret_cast<KSPROPERTY_MEMBERSHEADER *>(d + 1);
        EXPECT_EQ(rangeHeader->MembersFlags, ULONG(KSPROPERTY_MEMBER_STEPPEDRANGES));
        auto *stepping = reinterpret_cast<KSPROPERTY_STEPPING_LONG *>(rangeHeader + 1);
        EXPECT_EQ(stepping->SteppingDelta, 1u);
        EXPECT_EQ(stepping->Bounds.SignedMinimum, e.low);
        EXPECT_EQ(stepping->Bounds.SignedMaximum, e.high);
        auto *defaultHeader = reinterpret_cast<KSPROPERTY_MEMBERSHEADER *>(stepping + 1);
        EXPECT_EQ(defaultHeader->Flags, ULONG(KSPROPERTY_MEMBER_FLAG_DEFAULT));
        EXPECT_EQ(*reinterpret_cast<LONG *>(defaultHeader + 1), e.def);
    }
    kstest::CloseFilter(filter);
}

TEST_F(CaptureFilterTest, HandlersRefuseForeignSetsMissingDataAndUnknownItems)
{
    Head *h = AddHead();
    PKSFILTER filter = OpenFilter(h);
    ASSERT_NE(filter, nullptr);
    CameraProperty data = {};
    KSIDENTIFIER request = {};
    request.Set = qel::kPropSetVideoProcAmp;
    request.Id = KSPROPERTY_VIDEOPROCAMP_GAMMA;
    request.Flags = KSPROPERTY_TYPE_GET;
    // The handlers are called directly with no IRP. Gamma in the VideoProcAmp set is refused as a
    // parameter. The alignment handler refuses a foreign set as not implemented, logs "FAIL 0",
    // and refuses missing data as a bad parameter.
    EXPECT_EQ(VideoProcAmpPropertyHandler(nullptr, &request, &data), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(AlignmentPropertyHandler(nullptr, &request, &data), STATUS_NOT_IMPLEMENTED);
    EXPECT_TRUE(kstest::DebugContains("FAIL 0"));
    EXPECT_EQ(AlignmentPropertyHandler(nullptr, &request, nullptr), STATUS_INVALID_PARAMETER);
    // A request that names no filter of a device with a camera.
    request.Set = PROPSETID_StereoCameraAlignment;
    request.Id = 0;
    // Even with its own set and a valid item, a request with no IRP names no filter, so the
    // alignment handler cannot reach a camera and refuses it.
    EXPECT_EQ(AlignmentPropertyHandler(nullptr, &request, &data), STATUS_INVALID_PARAMETER);
    // The pin's table: connection framing and dropped frames are refused.
    Client *c = Connect(h, 640, 480);
    ASSERT_NE(c->pin, nullptr);
    // These two items sit in the pin's automation table but are answered with
    // STATUS_NOT_IMPLEMENTED. The 64-byte buffer is large enough that size is not the reason for
    // the refusal.
    const GUID *pinSets[] = {&qel::kPropSetConnection, &qel::kPropSetDroppedFrames};
    const ULONG pinItems[] = {KSPROPERTY_CONNECTION_ALLOCATORFRAMING, KSPROPERTY_DROPPEDFRAMES_CURRENT};
    for (int i = 0; i < 2; ++i) {
        KSPROPERTY p = {};
        p.Set = *pinSets[i];
        p.Id = pinItems[i];
        p.Flags = KSPROPERTY_TYPE_GET;
        UCHAR buffer[64] = {};
        ULONG returned = 0;
        EXPECT_EQ(kstest::PinProperty(c->pin, &p, sizeof p, buffer, sizeof buffer, &returned),
                  STATUS_NOT_IMPLEMENTED);
    }
    // Only the extra filter opened here is closed. The client's own filter and pin are closed in
    // TearDown.
    kstest::CloseFilter(filter);
}

// ---- pins: formats and intersection

TEST_F(CaptureFilterTest, IntersectionAndFormatChecks)
{
    Head *h = AddHead();
    PKSFILTER filter = OpenFilter(h);
    ASSERT_NE(filter, nullptr);
    const KS_DATARANGE_VIDEO *range = RangeOf(filter, 640, 480);
    ASSERT_NE(range, nullptr);
    std::vector<UCHAR> format;
    ASSERT_EQ(kstest::IntersectFormat(filter, 0, &range->DataRange, &format), STATUS_SUCCESS);
    // 112 bytes of KSDATAFORMAT and the video info header before the bitmap header, plus the
    // 40-byte bitmap header, make the 152 reported in FormatSize.
    ASSERT_EQ(format.size(), 112u + 40u);
    auto *f = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER *>(format.data());
    EXPECT_EQ(f->DataFormat.FormatSize, 152u);
    // 640 x 2 x 480 = 614400 bytes, the same figure in both the bitmap header and the data format.
    EXPECT_EQ(f->VideoInfoHeader.bmiHeader.biSizeImage, 640u * 2 * 480);
    EXPECT_EQ(f->DataFormat.SampleSize, 640u * 2 * 480);

    // A caller range whose capabilities differ from every pin range matches none.
    KS_DATARANGE_VIDEO odd = *range;
    // Raising MaxFrameInterval by a single unit is enough to miss, so the intersection compares
    // capabilities exactly, not as overlapping bounds.
    odd.ConfigCaps.MaxFrameInterval += 1;
    EXPECT_EQ(kstest::IntersectFormat(filter, 0, &odd.DataRange, &format), STATUS_NO_MATCH);
    // A bitmap header that claims more than its range holds.
    KS_DATARANGE_VIDEO big = *range;
    // 4096 bytes of bitmap header cannot fit inside the caller's range, so the intersection
    // refuses it before matching.
    big.VideoInfoHeader.bmiHeader.biSize = 4096;
    EXPECT_EQ(kstest::IntersectFormat(filter, 0, &big.DataRange, &format), STATUS_INVALID_PARAMETER);

    // Formats the pin refuses at creation.
    ASSERT_EQ(kstest::IntersectFormat(filter, 0, &range->DataRange, &format), STATUS_SUCCESS);
    struct Bad {
        const char *name;
        void (*spoil)(KS_DATAFORMAT_VIDEOINFOHEADER *);
        NTSTATUS status;
    };
    // Each spoil edits its own copy of the good format. A size or compression that no range offers
    // is STATUS_NO_MATCH, while an image smaller than the frame (100 bytes) or a bitmap header
    // reaching past the 152-byte format is STATUS_INVALID_PARAMETER.
    const Bad bads[] = {
        {"size of no range",
         [](KS_DATAFORMAT_VIDEOINFOHEADER *x) { x->VideoInfoHeader.bmiHeader.biWidth = 642; },
         STATUS_NO_MATCH},
        {"other compression",
         [](KS_DATAFORMAT_VIDEOINFOHEADER *x) { x->VideoInfoHeader.bmiHeader.biCompression = 0; },
         STATUS_NO_MATCH},
        {"image size too small",
         [](KS_DATAFORMAT_VIDEOINFOHEADER *x) { x->VideoInfoHeader.bmiHeader.biSizeImage = 100; },
         STATUS_INVALID_PARAMETER},
        {"bitmap header past the format",
         [](KS_DATAFORMAT_VIDEOINFOHEADER *x) { x->VideoInfoHeader.bmiHeader.biSize = 400; },
         STATUS_INVALID_PARAMETER},
    };
    for (const auto &b : bads) {
        SCOPED_TRACE(b.name);
        std::vector<UCHAR> spoilt = format;
        b.spoil(reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER *>(spoilt.data()));
        NTSTATUS status;
        EXPECT_EQ(kstest::CreatePin(filter, 0, reinterpret_cast<KSDATAFORMAT *>(spoilt.data()), &status),
                  nullptr);
        EXPECT_EQ(status, b.status);
    }
    // Refused pin creations leave no format user behind.
    EXPECT_EQ(h->Context()->FormatUsers(), 0u);
    kstest::CloseFilter(filter);
}

TEST_F(CaptureFilterTest, SecondClientMustUseTheFirstClientsFormat)
{
    Head *h = AddHead();
    Client *first = Connect(h, 640, 480);
    ASSERT_NE(first->pin, nullptr);
    // The first pin registers 640 x 480 on the device context, and each pin using it counts as a
    // user.
    EXPECT_EQ(h->Context()->FormatUsers(), 1u);
    NTSTATUS status;
    // While 640 x 480 is registered, another size is refused with STATUS_NO_MATCH. That client's
    // filter stays open until TearDown.
    Client *other = Connect(h, 800, 600, &status);
    EXPECT_EQ(status, STATUS_NO_MATCH);
    EXPECT_EQ(other->pin, nullptr);
    Client *same = Connect(h, 640, 480);
    ASSERT_NE(same->pin, nullptr);
    EXPECT_EQ(h->Context()->FormatUsers(), 2u);
    // The format stays registered until the second client closes its pin.
    CloseClient(first);
    KS_VIDEOINFOHEADER registered;
    EXPECT_TRUE(h->Context()->GetRegisteredFormat(&registered));
    CloseClient(same);
    EXPECT_FALSE(h->Context()->GetRegisteredFormat(&registered));
    // Once no pin uses the format, a different size is accepted.
    Client *now = Connect(h, 800, 600);
    EXPECT_NE(now->pin, nullptr);
}

TEST_F(CaptureFilterTest, FrameIntervalIsKeptWithinTheRange)
{
    const LONGLONG intervals[] = {0, -5, 1, 333333, 500000, 10000000, 50000000};
    // Worked through Connect: 0 and 1 are written and raised to the 333333 minimum; -5 is not
    // written at all, so the intersection's own 333333 stays; 50000000 is lowered to the 10000000
    // maximum.
    const LONGLONG expected[] = {333333, 333333, 333333, 333333, 500000, 10000000, 10000000};
    Head *h = AddHead();
    for (size_t i = 0; i < sizeof intervals / sizeof intervals[0]; ++i) {
        SCOPED_TRACE(intervals[i]);
        Client *c = Connect(h, 640, 480, nullptr, intervals[i]);
        ASSERT_NE(c->pin, nullptr);
        // The pin clamps the interval at creation, and the filter takes it on the change to pause,
        // checked next.
        EXPECT_EQ(static_cast<CCapturePin *>(c->pin->Context)->FrameInterval(), expected[i]);
        const LONGLONG start = kstest::Now();
        ASSERT_EQ(kstest::SetPinState(c->pin, KSSTATE_PAUSE), STATUS_SUCCESS);
        auto *fc = static_cast<CCaptureFilter *>(c->filter->Context);
        EXPECT_EQ(fc->FrameInterval(), expected[i]);
        // The timer runs at most 60 times an interval in the first second: fewer
        // than 2000 runs a second of virtual time, however long the sleep took.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // 2 s virtual
        const ULONG ticks = fc->TimerTicks();
        const double seconds = static_cast<double>(kstest::Now() - start) / 1e7;
        // At 333333, sixty runs an interval would be 60 x 30 = 1800 a second, under 2000. The
        // bound is never taken over less than 2 s of virtual time, so a short measured span still
        // allows 4000 ticks.
        EXPECT_LT(ticks, 2000.0 * (seconds < 2.0 ? 2.0 : seconds)) << seconds << " s";
        // Each client is closed before the next pass, so only one pin and filter are open at a
        // time.
        CloseClient(c);
    }
}

// ---- streaming through the filter

TEST_F(CaptureFilterTest, ClientsReceiveTheHeadsFramesPacedAndStamped)
{
    Head *h = AddHead();
    Client *c = Connect(h, 640, 480);
    ASSERT_NE(c->pin, nullptr);
    // 640 x 480 x 2 = 614400 bytes per full frame.
    const ULONG image = 640 * 480 * 2;
    for (int i = 0; i < 8; ++i)
        kstest::QueueFrameBuffer(c->pin, image);
    // Being 2 bytes short, this buffer is completed with no data and counted once in SkippedCount,
    // checked below.
    kstest::QueueFrameBuffer(c->pin, image - 2);  // too small: handed back empty
    // With a clock set, completed frames carry a time, and the loop below checks it as valid and
    // positive.
    kstest::SetPinClock(c->pin, true);
    ASSERT_EQ(kstest::SetPinState(c->pin, KSSTATE_RUN), STATUS_SUCCESS);
    std::atomic<bool> quit{false};
    // The pump sends the raw frame for seed 33, while the comparison uses .expected, the picture
    // the driver is meant to deliver from it.
    std::thread pump([&] { Pump(h, 640, 480, 33, &quit); });
    const auto expected = MakeNativeFrame(kFourCCYUY2, 640, 480, 33).expected;
    std::vector<kstest::CompletedFrame> frames;
    EXPECT_TRUE(Receive(c, expected, &frames));
    // The short buffer comes back too, empty.
    EXPECT_TRUE(WaitFor(
        [&] {
            for (auto &f : kstest::TakeCompletedFrames(c->pin))
                frames.push_back(std::move(f));
            if (kstest::QueuedFrameBuffers(c->pin) < 2)
                kstest::QueueFrameBuffer(c->pin, image);
            // Nine is the eight full buffers plus the short one queued before running. The top-up
            // keeps streaming going until they are all back.
            return frames.size() >= 9;
        },
        20000));
    quit = true;
    pump.join();
    ASSERT_GE(frames.size(), 9u);
    unsigned good = 0, empty = 0;
    for (const auto &f : frames) {
        if (f.dataUsed == 0) {
            ++empty;
            continue;
        }
        EXPECT_EQ(f.dataUsed, image);
        // No interval was given to Connect, so each frame lasts the default 333333, which is 30
        // frames a second.
        EXPECT_EQ(f.duration, 333333);
        EXPECT_TRUE(f.options & KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
        EXPECT_TRUE(f.options & KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
        EXPECT_GT(f.time, 0);
        if (f.data == expected)
            ++good;
    }
    // Exactly one buffer may come back empty, the short one. Every other buffer must hold a full
    // frame.
    EXPECT_EQ(empty, 1u);
    EXPECT_GE(good, 1u);
    EXPECT_EQ(static_cast<CCapturePin *>(c->pin->Context)->SkippedCount(), 1u);
    EXPECT_EQ(kstest::SetPinState(c->pin, KSSTATE_STOP), STATUS_SUCCESS);
    CHeldRef<CQelCamera> camera(h->Context()->GetCamera());
    // Stopping the pin also stops the head's streaming.
    EXPECT_FALSE(camera->IsStreaming());
}

TEST_F(CaptureFilterTest, DeliveryIsPacedToTheFrameIntervalAfterTheFirstSecond)
{
    Head *h = AddHead();
    // 1000000 units is 100 ms, so delivery should settle at 10 frames a second.
    Client *c = Connect(h, 640, 480, nullptr, 1000000);  // 10 frames a second
    ASSERT_NE(c->pin, nullptr);
    ASSERT_EQ(kstest::SetPinState(c->pin, KSSTATE_RUN), STATUS_SUCCESS);
    const LONGLONG start = kstest::Now();
    std::atomic<bool> quit{false};
    std::thread pump([&] { Pump(h, 640, 480, 1, &quit); });
    // During the first second the timer asks for frames 60 times an interval;
    // after it, the pin takes one frame per interval however fast they come.
    std::vector<kstest::CompletedFrame> frames;
    // This counts frames completed more than 12000000 units (1.2 s) after the run began, safely
    // past the first second of faster requests.
    auto paced = [&] {
        size_t n = 0;
        for (const auto &f : frames)
            n += f.completedAt - start > 12000000;
        return n;
    };
    WaitFor(
        [&] {
            for (auto &f : kstest::TakeCompletedFrames(c->pin))
                frames.push_back(std::move(f));
            if (kstest::QueuedFrameBuffers(c->pin) < 4)
                kstest::QueueFrameBuffer(c->pin, 640 * 480 * 2);
            return paced() >= 5;
        },
        20000);
    quit = true;
    pump.join();
    ASSERT_EQ(kstest::SetPinState(c->pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_GE(paced(), 5u);
    // Buffers carry the time their processing call began, a hair before the
    // time the pacing read; without pacing the gaps would be a few ms.
    for (size_t i = 1; i < frames.size(); ++i)
        if (frames[i - 1].completedAt - start > 12000000) {
            // Consecutive paced frames must be at least 900000 units (90 ms) apart, a 10 %
            // allowance under the 100 ms interval.
            EXPECT_GE(frames[i].completedAt - frames[i - 1].completedAt, 1000000 * 9 / 10) << i;
        }
}

TEST_F(CaptureFilterTest, TwoHeadsTwoClientsEachGetTheirOwnPicture)
{
    Head *left = AddHead(SimCameraHead::kLeft);
    // The two heads use different product ids and the pumps use different seeds (10 and 90), so
    // each picture identifies its source.
    Head *right = AddHead(SimCameraHead::kRight);
    Client *a = Connect(left, 640, 480);
    Client *b = Connect(right, 640, 480);
    ASSERT_NE(a->pin, nullptr);
    ASSERT_NE(b->pin, nullptr);
    for (Client *c : {a, b}) {
        for (int i = 0; i < 16; ++i)
            kstest::QueueFrameBuffer(c->pin, 640 * 480 * 2);
        ASSERT_EQ(kstest::SetPinState(c->pin, KSSTATE_RUN), STATUS_SUCCESS);
    }
    std::atomic<bool> quit{false};
    std::thread pumpLeft([&] { Pump(left, 640, 480, 10, &quit); });
    std::thread pumpRight([&] { Pump(right, 640, 480, 90, &quit); });
    const auto leftPicture = MakeNativeFrame(kFourCCYUY2, 640, 480, 10).expected;
    const auto rightPicture = MakeNativeFrame(kFourCCYUY2, 640, 480, 90).expected;
    std::vector<kstest::CompletedFrame> fromLeft, fromRight;
    // The two waits run one after the other. Head b's 16 queued buffers keep it filling while a is
    // being received.
    bool leftSeen = Receive(a, leftPicture, &fromLeft);
    bool rightSeen = Receive(b, rightPicture, &fromRight);
    quit = true;
    pumpLeft.join();
    pumpRight.join();
    bool crossed = false;
    for (auto &f : fromLeft)
        crossed = crossed || f.data == rightPicture;
    for (auto &f : fromRight)
        crossed = crossed || f.data == leftPicture;
    EXPECT_TRUE(leftSeen);
    EXPECT_TRUE(rightSeen);
    // No frame from either client may hold the other head's picture.
    EXPECT_FALSE(crossed);
}

TEST_F(CaptureFilterTest, SurpriseRemovalWhileStreamingCompletes)
{
    Head *h = AddHead();
    Client *c = Connect(h, 640, 480);
    ASSERT_NE(c->pin, nullptr);
    for (int i = 0; i < 4; ++i)
        kstest::QueueFrameBuffer(c->pin, 640 * 480 * 2);
    ASSERT_EQ(kstest::SetPinState(c->pin, KSSTATE_RUN), STATUS_SUCCESS);
    std::atomic<bool> quit{false};
    std::thread pump([&] { Pump(h, 640, 480, 5, &quit); });
    // Waiting until a buffer has been used makes sure transfers are flowing before the removal.
    WaitFor([&] { return kstest::QueuedFrameBuffers(c->pin) < 4; });
    auto before = std::chrono::steady_clock::now();
    // The simulated head is unplugged before the surprise removal arrives, in the order a real
    // unplug produces them.
    h->sim->Unplug();
    kstest::SurpriseRemoveDevice(h->Device());
    quit = true;
    pump.join();
    // After the surprise removal the context holds no camera, yet the client still closes, all
    // within 10 s of real time.
    EXPECT_EQ(h->Context()->GetCamera(), nullptr);
    CloseClient(c);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST_F(CaptureFilterTest, StopAndStartAgainDelivers)
{
    Head *h = AddHead();
    Client *c = Connect(h, 640, 480);
    ASSERT_NE(c->pin, nullptr);
    ASSERT_EQ(kstest::SetPinState(c->pin, KSSTATE_RUN), STATUS_SUCCESS);
    // The pin runs and stops with no buffers queued and no pump, leaving only what the streaming
    // engine took at run.
    ASSERT_EQ(kstest::SetPinState(c->pin, KSSTATE_STOP), STATUS_SUCCESS);
    CloseClient(c);
    // The device's stop releases the remove lock the streaming engine took.
    auto before = std::chrono::steady_clock::now();
    kstest::StopDevice(h->Device());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    ASSERT_EQ(kstest::StartDevice(h->Device()), STATUS_SUCCESS);
    // After the restart, a new client is connected at the same size and must receive the seed 70
    // picture. Receive queues more buffers as needed.
    c = Connect(h, 640, 480);
    ASSERT_NE(c->pin, nullptr);
    for (int i = 0; i < 4; ++i)
        kstest::QueueFrameBuffer(c->pin, 640 * 480 * 2);
    ASSERT_EQ(kstest::SetPinState(c->pin, KSSTATE_RUN), STATUS_SUCCESS);
    std::atomic<bool> quit{false};
    std::thread pump([&] { Pump(h, 640, 480, 70, &quit); });
    bool seen = Receive(c, MakeNativeFrame(kFourCCYUY2, 640, 480, 70).expected);
    quit = true;
    pump.join();
    EXPECT_TRUE(seen);
}

TEST_F(CaptureFilterTest, NoFrameMeansAnEmptyBufferNotStaleData)
{
    Head *h = AddHead();
    Client *c = Connect(h, 640, 480);
    ASSERT_NE(c->pin, nullptr);
    // A single buffer is queued while the pin stays stopped and the head sends nothing.
    kstest::QueueFrameBuffer(c->pin, 640 * 480 * 2);
    // Connected but the head is not streaming: processing hands the buffer back empty.
    auto *pin = static_cast<CCapturePin *>(c->pin->Context);
    // A null frame is delivered through AtDispatch. The pin must hand the queued buffer back with
    // no data, no advance and no time, and count it as skipped, not delivered.
    AtDispatch([&] { pin->DeliverFrame(nullptr); });
    auto frames = kstest::TakeCompletedFrames(c->pin);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].dataUsed, 0u);
    EXPECT_EQ(frames[0].advanced, 0u);
    EXPECT_FALSE(frames[0].options & KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
    EXPECT_EQ(pin->SkippedCount(), 1u);
    EXPECT_EQ(pin->DeliveredCount(), 0u);
}

}  // namespace
