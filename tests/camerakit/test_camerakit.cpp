// The camera test kit as the camera tests use it: its heads and microphone
// are listed and bound by any process, they stream their patterns through a
// real graph on the graph clock, a connected head is busy for every other
// process, and the heads' property calls are recorded where any process of
// the test reads them.
#include <gtest/gtest.h>
#include "FakeCameraKit.h"
#include "FakeCameraPattern.h"
#include "RecordingSink.h"
#include "platform/dshowbase/streams.h"

#include <algorithm>
#include <memory>

namespace {

// Any value set for the variable counts, since a zero-size query returns the size the value needs
// and returns 0 only when the variable is absent; RunChild sets it to "1", "busy" or "free".
bool InChild() { return GetEnvironmentVariableA("JOV_CAMERAKIT_CHILD", nullptr, 0) != 0; }

// Runs one test of this program in a child process (which joins this
// process's kit session through the environment); its exit code.
DWORD RunChild(const char *test, const char *mode = "1")
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // The variable is set only around the launch, so the child takes its InChild branch while
    // later tests in this process do not, because it is cleared again right after.
    SetEnvironmentVariableA("JOV_CAMERAKIT_CHILD", mode);
    // The quoted path survives spaces in the executable's location, and the filter narrows the
    // child to the one named test. The child's exit code is what callers compare with 0.
    const DWORD code =
        RunChildProcess(std::string("\"") + exe + "\" --gtest_brief=1 --gtest_filter=" + test, 60000);
    SetEnvironmentVariableA("JOV_CAMERAKIT_CHILD", nullptr);
    return code;
}

// Returns an empty string when the variable is unset, and otherwise the mode RunChild passed: "1"
// by default, or "busy"/"free" for the busy test.
std::string ChildMode()
{
    char mode[32] = "";
    GetEnvironmentVariableA("JOV_CAMERAKIT_CHILD", mode, sizeof mode);
    return mode;
}

// Returns the first pin whose direction matches, still holding the reference Next gave it, so the
// caller must release it. Each pin that doesn't match is released at once. Returns nullptr when
// enumeration fails or no pin matches.
IPin *FirstPin(IBaseFilter *f, PIN_DIRECTION want)
{
    IEnumPins *e = nullptr;
    if (FAILED(f->EnumPins(&e)))
        return nullptr;
    IPin *p = nullptr, *found = nullptr;
    while (!found && e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(p->QueryDirection(&d)) && d == want)
            found = p;
        else
            p->Release();
    }
    e->Release();
    return found;
}

// Scopes COM's multithreaded apartment to a test body, so every CoInitializeEx has its
// CoUninitialize even when an ASSERT returns early.
class Com {
public:
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

// A filter graph with kit heads bound by moniker and recording sinks; every
// reference is checked back to zero at the end.
class KitGraph {
public:
    // The object count is taken before any sink exists, so the destructor can tell whether every
    // CRecordingSink made here was destroyed. A failed CoCreateInstance leaves graph and control
    // null; tests assert on both.
    KitGraph()
    {
        m_baseline = CBaseObject::ObjectsActive();
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void **>(&graph));
        if (graph)
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    }
    // The graph is stopped before any release, so no streaming is running while references drop.
    // Releasing the graph must drop it to zero. After that, each filter's remaining reference is
    // the one this object took in AddHead, Adopt or AddSink, and releasing it must destroy the
    // filter.
    ~KitGraph()
    {
        if (control) {
            control->Stop();
            control->Release();
        }
        if (graph) {
            EXPECT_EQ(0u, graph->Release()) << "graph references left";
        }
        for (IBaseFilter *f : m_filters)
            EXPECT_EQ(0u, f->Release()) << "filter references left";
        EXPECT_EQ(m_baseline, CBaseObject::ObjectsActive()) << "sink objects left alive";
    }

    // Uses EXPECT rather than ASSERT so a failed bind returns nullptr to the caller, which checks
    // it. The bound reference goes into m_filters, and the destructor gives it up.
    IBaseFilter *AddHead(int head)
    {
        IBaseFilter *f = nullptr;
        EXPECT_HRESULT_SUCCEEDED(BindFakeHead(head, &f));
        if (!f)
            return nullptr;
        m_filters.push_back(f);
        EXPECT_HRESULT_SUCCEEDED(graph->AddFilter(f, head == kFakeCamLeft ? L"LeftSource" : L"RightSource"));
        return f;
    }
    // Takes over a filter reference the test made.
    IBaseFilter *Adopt(IBaseFilter *f, LPCWSTR name)
    {
        // The reference the caller passed now belongs to m_filters, and the caller must not
        // release it itself.
        m_filters.push_back(f);
        EXPECT_HRESULT_SUCCEEDED(graph->AddFilter(f, name));
        return f;
    }
    CRecordingSink *AddSink(const wchar_t *name, std::function<bool(const CMediaType &)> accept = nullptr)
    {
        // The NonDelegatingAddRef is the reference m_filters owns, which the destructor later
        // releases to zero. The accept predicate goes to the sink unchanged.
        auto *sink = new CRecordingSink(std::move(accept));
        sink->NonDelegatingAddRef();
        m_filters.push_back(sink);
        EXPECT_HRESULT_SUCCEEDED(graph->AddFilter(sink, name));
        return sink;
    }
    // Connects the filter's output to the sink with the given type (none: any).
    HRESULT Connect(IBaseFilter *from, CRecordingSink *to, const AM_MEDIA_TYPE *mt = nullptr)
    {
        // A null mt lets the two pins negotiate a type themselves. The output pin's reference is
        // released whether or not the connection succeeds.
        IPin *out = FirstPin(from, PINDIR_OUTPUT);
        if (!out)
            return E_FAIL;
        HRESULT hr = graph->ConnectDirect(out, to->Pin(), mt);
        out->Release();
        return hr;
    }

    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;

private:
    // Count of live CBaseObject objects when the graph was built, compared again in the
    // destructor.
    LONG m_baseline = 0;
    std::vector<IBaseFilter *> m_filters;
};

// A media type a head offers, by format.
bool HeadType(IBaseFilter *head, const FakeCamFormat &want, CMediaType *mt)
{
    // Walks the pin's IAMStreamConfig capabilities and copies the first type whose subtype, width
    // and height all match. Height is compared with its sign, so 240 and -240 are different
    // formats. Returns false if there is no output pin, no IAMStreamConfig, or no match.
    IPin *out = FirstPin(head, PINDIR_OUTPUT);
    if (!out)
        return false;
    IAMStreamConfig *config = nullptr;
    bool found = false;
    if (SUCCEEDED(out->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&config)))) {
        int count = 0, size = 0;
        config->GetNumberOfCapabilities(&count, &size);
        for (int i = 0; i < count && !found; ++i) {
            AM_MEDIA_TYPE *t = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps;
            // Any result other than S_OK, S_FALSE included, skips the index. Nothing was handed
            // back to free in that case.
            if (config->GetStreamCaps(i, &t, reinterpret_cast<BYTE *>(&caps)) != S_OK)
                continue;
            FakeCamFormat f;
            if (CRecordingSink::FormatOf(*t, &f) && f.subtype == want.subtype && f.width == want.width &&
                f.height == want.height) {
                *mt = *t;
                found = true;
            }
            // Each returned type is freed after the copy into mt, whether or not it matched.
            DeleteMediaType(t);
        }
        config->Release();
    }
    out->Release();
    return found;
}

// The bright-pixel rule the multiplexer's target search uses.
bool Bright(DWORD rgb)
{
    // Example: 0xFFFF8D gives r=255, g=255, b=141, which sum to 651. That meets the first test,
    // and 4*651=2604 > 10*255=2550 meets the second. 0xFFFF00 sums to only 510.
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r + g + b >= 651 && 4 * (r + g + b) > 10 * g;
}

// Listing and binding, checked in whichever process runs it.
void CheckDevicesListedAndBindable()
{
    // For each head, exactly one listed video input device must carry the head's instance string
    // in its display name. That device must also match the head's friendly name and CLSID. The
    // left head expects pid_2751 in its display name, and any other head expects pid_2750.
    for (int h = 0; h < kFakeCamHeadCount; ++h) {
        int seen = 0;
        for (const ListedDevice &d : ListDevices(kFakeCamVideoInputCategory)) {
            if (d.displayName.find(kFakeCamHeads[h].instance) == std::wstring::npos)
                continue;
            ++seen;
            EXPECT_EQ(std::wstring(kFakeCamHeads[h].friendlyName), d.friendlyName);
            EXPECT_TRUE(IsEqualGUID(*kFakeCamHeads[h].clsid, d.clsid));
            EXPECT_NE(std::wstring::npos, d.displayName.find(h == kFakeCamLeft ? L"pid_2751" : L"pid_2750"));
        }
        EXPECT_EQ(1, seen) << "head " << h;
        IBaseFilter *f = nullptr;
        // ASSERT here returns from this helper only, and the calling test then ends normally with
        // the failure recorded.
        ASSERT_HRESULT_SUCCEEDED(BindFakeHead(h, &f));
        CLSID clsid = GUID_NULL;
        EXPECT_HRESULT_SUCCEEDED(f->GetClassID(&clsid));
        EXPECT_TRUE(IsEqualGUID(*kFakeCamHeads[h].clsid, clsid));
        // Zero shows that binding and GetClassID left no extra reference behind.
        EXPECT_EQ(0u, f->Release());
    }
    // The microphone is found through its display name in the audio input category and bound
    // through that name, not through BindFakeHead.
    const std::wstring mic = FakeCamDisplayName(kFakeCamMicrophone, kFakeCamAudioInputCategory);
    EXPECT_NE(std::wstring::npos, mic.find(L"USB Qel Audio Device")) << "microphone not listed";
    IBaseFilter *f = nullptr;
    ASSERT_HRESULT_SUCCEEDED(BindDevice(mic, &f));
    EXPECT_EQ(0u, f->Release());
}

TEST(CameraKitDevices, ListedAndBoundInThisProcess)
{
    Com com;
    CheckDevicesListedAndBindable();
}

// The parent runs only the child; it passes if the child, doing the same checks in a separate
// process, exits with 0.
TEST(CameraKitDevices, ListedAndBoundInAnotherProcess)
{
    if (InChild()) {
        Com com;
        CheckDevicesListedAndBindable();
        return;
    }
    EXPECT_EQ(0u, RunChild("CameraKitDevices.ListedAndBoundInAnotherProcess"));
}

TEST(CameraKitPattern, TargetIsBrightOnlyWhereItShouldBe)
{
    FakeCamHeadConfig c;
    FakeCamDefaultHead(kFakeCamLeft, &c);
    c.pattern = kFakeCamTarget;
    c.targetX = 100;
    c.targetY = 80;
    c.targetSide = 64;
    c.targetBorder = 4;
    // With targetSide 64 and a 320x240 frame, the geometry keeps the side at 64, so the half-side
    // is 32 and the points below are placed relative to it.
    const FakeCamTargetGeometry t = FakeCamTarget(c, 320, 240);
    // The points below assume the side was not changed, so the test stops if it was.
    ASSERT_EQ(64, t.side);
    struct Point {
        LONG x, y;
        bool bright;
    };
    // Points 16 from the centre land in the four quarters: top-left and bottom-right are bright,
    // the other two are dark. Offsets 31 and 30 from the centre fall inside the 4-pixel border, so
    // they are bright even next to a dark quarter. Offset 33 lies outside the 64-pixel square.
    constexpr Point kPoints[] = {
        {100 - 16, 80 - 16, true},   // top-left quarter
        {100 + 16, 80 + 16, true},   // bottom-right quarter
        {100 + 16, 80 - 16, false},  // top-right quarter
        {100 - 16, 80 + 16, false},  // bottom-left quarter
        {100 + 16, 80 - 31, true},   // top border above the dark quarter
        {100 + 30, 80 - 16, true},   // right border
        {100 - 33, 80, false},       // just outside
        {5, 5, false},
    };
    for (const Point &p : kPoints)
        EXPECT_EQ(p.bright, Bright(FakeCamPatternPixel(c, p.x, p.y, 320, 240))) << p.x << "," << p.y;
    // The rule the target is drawn for: white counts, the label yellow does not.
    EXPECT_TRUE(Bright(0xFFFFFF));
    // 0xFFFF00 sums to 510, below 651, so it fails.
    EXPECT_FALSE(Bright(0xFFFF00));
    // 0xFFFF8D sits exactly on the threshold: sum 651, and 2604 > 2550.
    EXPECT_TRUE(Bright(0xFFFF8D));
    // One step of blue less gives a sum of 650, so it is no longer bright.
    EXPECT_FALSE(Bright(0xFFFF8C));
}

TEST(CameraKitPattern, FramesRoundTripInEveryFormatAndRowOrder)
{
    FakeCamHeadConfig c;
    FakeCamDefaultHead(kFakeCamLeft, &c);
    c.pattern = kFakeCamTarget;
    c.targetSide = 30;
    // Each subtype is drawn bottom-up (positive height) and top-down (negative height), as DIB
    // heights work. Brightness is compared rather than exact colour because YUY2 shares chroma
    // between pixel pairs and need not give back the same RGB.
    for (LONG subtype : {kFakeCamRGB24, kFakeCamRGB32, kFakeCamYUY2}) {
        for (LONG height : {60, -60}) {
            const FakeCamFormat f{subtype, 82, height};
            std::vector<BYTE> frame(FakeCamFrameBytes(f));
            ASSERT_TRUE(FakeCamDrawFrame(c, f, frame.data(), static_cast<LONG>(frame.size())));
            // The counter is stamped after drawing, and reading it back must return the exact
            // value in every format and row order.
            FakeCamStampCounter(f, frame.data(), static_cast<LONG>(frame.size()), 0x01020304);
            DWORD counter = 0;
            ASSERT_TRUE(FakeCamReadCounter(f, frame.data(), static_cast<LONG>(frame.size()), &counter));
            EXPECT_EQ(0x01020304u, counter);
            // Sample grid: x at 4, 13, … 76 and y at 8, 15, … 57, all inside the 82x60 frame. The
            // pattern pixel at (x, y) is compared with what the reader finds in the drawn frame.
            for (LONG y = 8; y < 60; y += 7)
                for (LONG x = 4; x < 82; x += 9)
                    EXPECT_EQ(
                        Bright(FakeCamPatternPixel(c, x, y, 82, 60)),
                        Bright(FakeCamReadPixel(f, frame.data(), static_cast<LONG>(frame.size()), x, y)))
                        << "subtype " << subtype << " height " << height << " at " << x << "," << y;
        }
    }
    // A buffer one byte smaller than FakeCamFrameBytes must be refused, not partly drawn.
    const FakeCamFormat tooSmall{kFakeCamRGB24, 82, 60};
    std::vector<BYTE> small(FakeCamFrameBytes(tooSmall) - 1);
    EXPECT_FALSE(FakeCamDrawFrame(c, tooSmall, small.data(), static_cast<LONG>(small.size())));
}

// Two heads stream their own colours on the graph clock, frame after frame,
// and every reference goes back to zero afterwards.
TEST(CameraKitGraph, TwoHeadsStreamTheirPatternsOnTheClock)
{
    Com com;
    FakeCameraSession session;
    ASSERT_TRUE(session.Ready());
    // ResetHeads clears what earlier tests left in the shared session before this test sets
    // colours and turns on counter stamping for both heads.
    session.ResetHeads();
    session.SetSolid(kFakeCamLeft, 0x20C040);
    session.SetSolid(kFakeCamRight, 0x4020C0);
    for (int h = 0; h < kFakeCamHeadCount; ++h)
        session.Configure(h, [](FakeCamHeadConfig &c) { c.stampCounter = 1; });
    {
        // The inner scope destroys the graph and its reference checks before the instance and
        // holder checks at the end of the test.
        KitGraph g;
        ASSERT_TRUE(g.graph && g.control);
        IBaseFilter *heads[2] = {g.AddHead(kFakeCamLeft), g.AddHead(kFakeCamRight)};
        ASSERT_TRUE(heads[0] && heads[1]);
        CRecordingSink *sinks[2] = {g.AddSink(L"left sink"), g.AddSink(L"right sink")};
        // The heads get different formats so that each sink's length check also proves which head
        // it is connected to.
        const FakeCamFormat formats[2] = {{kFakeCamRGB32, 320, 240}, {kFakeCamRGB24, 640, 480}};
        for (int h = 0; h < 2; ++h) {
            CMediaType mt;
            ASSERT_TRUE(HeadType(heads[h], formats[h], &mt));
            ASSERT_HRESULT_SUCCEEDED(g.Connect(heads[h], sinks[h], &mt));
        }
        // Binding one head each must leave exactly two head instances live in the session.
        EXPECT_EQ(2, session.Instances(kFakeCamLeft) + session.Instances(kFakeCamRight));
        ASSERT_HRESULT_SUCCEEDED(g.control->Run());
        for (int h = 0; h < 2; ++h)
            ASSERT_TRUE(sinks[h]->WaitForSamples(6, 20000)) << "head " << h;
        g.control->Stop();

        const DWORD colours[2] = {0x20C040, 0x4020C0};
        for (int h = 0; h < 2; ++h) {
            const std::vector<CRecordingSink::Sample> samples = sinks[h]->Samples();
            ASSERT_GE(samples.size(), 6u);
            for (size_t i = 0; i < samples.size(); ++i) {
                const auto &s = samples[i];
                EXPECT_EQ(FakeCamFrameBytes(formats[h]), s.length);
                // 333333 is one frame period in 100 ns units at 30 frames a second. Start times
                // must be whole multiples of it, and each sample must span exactly one period.
                EXPECT_EQ(0, s.start % 333333) << "frame times are whole frame periods";
                EXPECT_EQ(s.start + 333333, s.stop);
                ASSERT_TRUE(s.hasCounter);
                // Example: a sample starting at 999999 is frame 3, so its stamped counter must be
                // 3.
                EXPECT_EQ(static_cast<DWORD>(s.start / 333333), s.counter) << "counter is the frame number";
                if (i > 0) {
                    EXPECT_GT(s.start, samples[i - 1].start);
                }
            }
            const std::vector<BYTE> last = sinks[h]->LastBuffer();
            const FakeCamFormat f = sinks[h]->Format();
            // The pixel is read with the format the sink negotiated. It is taken at the middle
            // column, row 100.
            EXPECT_EQ(colours[h],
                      FakeCamReadPixel(f, last.data(), static_cast<LONG>(last.size()), f.width / 2, 100));
        }
        // A new colour reaches the next frames.
        session.SetSolid(kFakeCamLeft, 0x102030);
        ASSERT_HRESULT_SUCCEEDED(g.control->Run());
        const LONG seen = static_cast<LONG>(sinks[0]->Samples().size());
        ASSERT_TRUE(sinks[0]->WaitForSamples(seen + 2, 20000));
        g.control->Stop();
        const std::vector<BYTE> last = sinks[0]->LastBuffer();
        EXPECT_EQ(0x102030u,
                  FakeCamReadPixel(formats[0], last.data(), static_cast<LONG>(last.size()), 100, 100));
    }
    // With the graph gone, no head instance is left, and no process holds the left head (holder
    // 0).
    EXPECT_EQ(0, session.Instances(kFakeCamLeft));
    EXPECT_EQ(0, session.Instances(kFakeCamRight));
    EXPECT_EQ(0u, session.Holder(kFakeCamLeft));
}

// The calibration target at a chosen disparity, and a grey level, as the
// heads stream them.
TEST(CameraKitGraph, TargetPairAtADisparityAndGreyLevels)
{
    Com com;
    FakeCameraSession session;
    session.ResetHeads();
    // The left target is centred at (300, 250) and the right one at (x-dx, y-dy) = (260, 260).
    // Each is 200 pixels on a side.
    const LONG x = 300, y = 250, dx = 40, dy = -10, side = 200;
    session.SetTargetPair(x, y, dx, dy, side);
    KitGraph g;
    IBaseFilter *heads[2] = {g.AddHead(kFakeCamLeft), g.AddHead(kFakeCamRight)};
    ASSERT_TRUE(heads[0] && heads[1]);
    CRecordingSink *sinks[2] = {g.AddSink(L"left"), g.AddSink(L"right")};
    const FakeCamFormat format{kFakeCamRGB24, 640, 480};
    for (int h = 0; h < 2; ++h) {
        CMediaType mt;
        ASSERT_TRUE(HeadType(heads[h], format, &mt));
        ASSERT_HRESULT_SUCCEEDED(g.Connect(heads[h], sinks[h], &mt));
    }
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    for (int h = 0; h < 2; ++h)
        ASSERT_TRUE(sinks[h]->WaitForSamples(2, 20000));
    g.control->Stop();
    const LONG centres[2][2] = {{x, y}, {x - dx, y - dy}};
    for (int h = 0; h < 2; ++h) {
        const std::vector<BYTE> frame = sinks[h]->LastBuffer();
        const LONG size = static_cast<LONG>(frame.size());
        // q = 50 puts each probe in the middle of a quarter. cy-99 lies on the top edge row,
        // inside the target. cy-102 lies just above the target, outside it.
        const LONG cx = centres[h][0], cy = centres[h][1], q = side / 4;
        EXPECT_TRUE(Bright(FakeCamReadPixel(format, frame.data(), size, cx - q, cy - q))) << "head " << h;
        EXPECT_TRUE(Bright(FakeCamReadPixel(format, frame.data(), size, cx + q, cy + q))) << "head " << h;
        EXPECT_FALSE(Bright(FakeCamReadPixel(format, frame.data(), size, cx + q, cy - q))) << "head " << h;
        EXPECT_FALSE(Bright(FakeCamReadPixel(format, frame.data(), size, cx - q, cy + q))) << "head " << h;
        EXPECT_TRUE(Bright(FakeCamReadPixel(format, frame.data(), size, cx + q, cy - side / 2 + 1)))
            << "top edge";
        EXPECT_FALSE(Bright(FakeCamReadPixel(format, frame.data(), size, cx, cy - side / 2 - 2)))
            << "above the target";
    }

    // Grey 100 is 0x64 in each channel, so 0x646464 is expected. Rows 0, 239 and 479 cover the
    // top, middle and bottom, whichever row order the format uses.
    session.SetGrey(kFakeCamLeft, 100);
    const LONG seen = static_cast<LONG>(sinks[0]->Samples().size());
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    ASSERT_TRUE(sinks[0]->WaitForSamples(seen + 2, 20000));
    g.control->Stop();
    const std::vector<BYTE> frame = sinks[0]->LastBuffer();
    for (LONG py : {0L, 239L, 479L})
        EXPECT_EQ(0x646464u,
                  FakeCamReadPixel(format, frame.data(), static_cast<LONG>(frame.size()), 320, py));
}

// Like a capture device: a paused head cannot cue, and without a graph
// clock it still delivers (untimed pacing).
TEST(CameraKitGraph, LiveSourceStates)
{
    Com com;
    FakeCameraSession session;
    session.ResetHeads();
    KitGraph g;
    IBaseFilter *head = g.AddHead(kFakeCamRight);
    ASSERT_TRUE(head);
    CRecordingSink *sink = g.AddSink(L"sink");
    ASSERT_HRESULT_SUCCEEDED(g.Connect(head, sink));
    // A live source cannot preroll in pause. GetState therefore reports VFW_S_CANT_CUE, with the
    // state already Paused.
    ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
    OAFilterState state = State_Stopped;
    EXPECT_EQ(VFW_S_CANT_CUE, g.control->GetState(5000, &state));
    EXPECT_EQ(State_Paused, state);
    g.control->Stop();

    IMediaFilter *mf = nullptr;
    ASSERT_HRESULT_SUCCEEDED(g.graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&mf)));
    // With no sync source, the graph runs without a clock, and the head must still deliver frames.
    ASSERT_HRESULT_SUCCEEDED(mf->SetSyncSource(nullptr));
    mf->Release();
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    EXPECT_TRUE(sink->WaitForSamples(3, 20000));
    g.control->Stop();
}

TEST(CameraKitGraph, MicrophoneDeliversPcm)
{
    Com com;
    FakeCameraSession session;
    KitGraph g;
    IBaseFilter *mic = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        BindDevice(FakeCamDisplayName(kFakeCamMicrophone, kFakeCamAudioInputCategory), &mic));
    g.Adopt(mic, L"Microphone");
    // The sink accepts only PCM audio, so the connection fails if the microphone offers nothing
    // else.
    CRecordingSink *sink = g.AddSink(L"audio sink", [](const CMediaType &mt) {
        return mt.majortype == MEDIATYPE_Audio && mt.subtype == MEDIASUBTYPE_PCM;
    });
    ASSERT_HRESULT_SUCCEEDED(g.Connect(mic, sink));
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    EXPECT_TRUE(sink->WaitForSamples(3, 20000));
    g.control->Stop();
    // Every buffer the microphone delivers is expected to be exactly 8820 bytes.
    for (const auto &s : sink->Samples())
        EXPECT_EQ(4410 * 2, s.length);
}

// A connected head is held: another process, and another instance in this
// one, cannot connect it until it is disconnected.
TEST(CameraKitBusy, ConnectedHeadIsBusyForOthers)
{
    // The child connects the same left head. In "busy" mode the parent still holds it, so
    // ERROR_BUSY is expected. In "free" mode the parent has let it go, so the connection must
    // succeed.
    if (InChild()) {
        Com com;
        FakeCameraSession session;
        KitGraph g;
        IBaseFilter *head = g.AddHead(kFakeCamLeft);
        ASSERT_TRUE(head);
        CRecordingSink *sink = g.AddSink(L"sink");
        const HRESULT hr = g.Connect(head, sink);
        if (ChildMode() == "busy")
            EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_BUSY), hr);
        else
            EXPECT_HRESULT_SUCCEEDED(hr);
        return;
    }
    Com com;
    FakeCameraSession session;
    session.ResetHeads();
    // Refusals are counted cumulatively in the session, so the count is taken before the child
    // runs and compared after.
    const LONG refusals = session.BusyRefusals(kFakeCamLeft);
    {
        KitGraph g;
        IBaseFilter *head = g.AddHead(kFakeCamLeft);
        ASSERT_TRUE(head);
        CRecordingSink *sink = g.AddSink(L"sink");
        ASSERT_HRESULT_SUCCEEDED(g.Connect(head, sink));
        // The connection makes this process the left head's holder, which is what the child then
        // runs into.
        EXPECT_EQ(GetCurrentProcessId(), session.Holder(kFakeCamLeft));
        EXPECT_EQ(0u, RunChild("CameraKitBusy.ConnectedHeadIsBusyForOthers", "busy"));
        EXPECT_GT(session.BusyRefusals(kFakeCamLeft), refusals);

        // A second instance in the same process is refused just like another process. Only the
        // connected head is held, not the whole kit.
        KitGraph second;
        IBaseFilter *again = second.AddHead(kFakeCamLeft);
        CRecordingSink *other = second.AddSink(L"sink");
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_BUSY), second.Connect(again, other));
        // The right head is another camera: free.
        IBaseFilter *right = second.AddHead(kFakeCamRight);
        CRecordingSink *rightSink = second.AddSink(L"right sink");
        EXPECT_HRESULT_SUCCEEDED(second.Connect(right, rightSink));
    }
    // Destroying the graph disconnected the head and cleared its holder, so a new child can now
    // connect it.
    EXPECT_EQ(0u, session.Holder(kFakeCamLeft));
    EXPECT_EQ(0u, RunChild("CameraKitBusy.ConnectedHeadIsBusyForOthers", "free"));
}

// The property block of the camera-control layout: 40 bytes, the value at 24.
struct PropertyBlock {
    // Layout: GUID in bytes 0–15, id at 16, flags at 20, value at 24, and three spare words to
    // reach 40 bytes.
    GUID set;
    ULONG id;
    ULONG flags;
    LONG value;
    ULONG rest[3];
};
static_assert(sizeof(PropertyBlock) == 40, "camera-control property layout");

HRESULT SetItem(IKsPropertySet *ks, REFGUID set, ULONG id, LONG value)
{
    // Flags 2 matches KSPROPERTY_TYPE_SET. The instance data starts at value and spans 16 bytes
    // (value and rest), and the whole 40-byte block goes as the data.
    PropertyBlock b{set, id, 2, value, {}};
    return ks->Set(set, id, &b.value, 16, &b, sizeof b);
}

HRESULT GetItem(IKsPropertySet *ks, REFGUID set, ULONG id, LONG *value)
{
    // Flags 1 matches KSPROPERTY_TYPE_GET. The answer is read from the block's value field, and
    // *value is written even when the call fails.
    PropertyBlock b{set, id, 1, 0, {}};
    DWORD returned = 0;
    HRESULT hr = ks->Get(set, id, &b.value, 16, &b, sizeof b, &returned);
    *value = b.value;
    return hr;
}

IKsPropertySet *HeadProperties(IBaseFilter *head)
{
    // Returns nullptr when the head has no IKsPropertySet. Otherwise the caller owns and releases
    // the reference.
    IKsPropertySet *ks = nullptr;
    head->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&ks));
    return ks;
}

// What the heads answer, from the table a test sets, and what they record.
TEST(CameraKitProperties, AnswersFromTheTableAndRecordsEveryCall)
{
    Com com;
    FakeCameraSession session;
    session.ResetHeads();
    // The right head's alignment item 1 is set up so that reading fails while setting still works.
    // The left head gets an exposure item whose accepted values the cases below probe at 31 and
    // 21.
    FakeCamPropertyItem failing{kFakeCamAlignmentSet, 1, 0, -1500, 1500, E_FAIL, S_OK, 0, 0};
    session.SetItem(kFakeCamRight, failing);
    FakeCamPropertyItem ranged{kFakeCamExposureStepSet, 34, 20, 0, 30, S_OK, S_OK, 0, 0};
    session.SetItem(kFakeCamLeft, ranged);
    // Calls are cleared after the table is set, so the record holds only the head calls made
    // below.
    session.ClearCalls();

    IBaseFilter *left = nullptr, *right = nullptr;
    ASSERT_HRESULT_SUCCEEDED(BindFakeHead(kFakeCamLeft, &left));
    ASSERT_HRESULT_SUCCEEDED(BindFakeHead(kFakeCamRight, &right));
    IKsPropertySet *ks[2] = {HeadProperties(left), HeadProperties(right)};
    ASSERT_TRUE(ks[0] && ks[1]);

    struct Case {
        int head;
        LONG kind;
        const GUID *set;
        ULONG id;
        LONG value;  // to set, or expected from a get
        HRESULT result;
    };
    const Case kCases[] = {
        {kFakeCamLeft, kFakeCamSet, &kFakeCamAlignmentSet, 0, 125, S_OK},
        {kFakeCamLeft, kFakeCamGet, &kFakeCamAlignmentSet, 0, 125, S_OK},
        {kFakeCamLeft, kFakeCamSet, &kFakeCamAlignmentSet, 2, 512, S_OK},
        {kFakeCamLeft, kFakeCamGet, &kFakeCamAlignmentSet, 2, 100, S_OK},  // the denominator reads back 100
        {kFakeCamRight, kFakeCamSet, &kFakeCamAlignmentSet, 0, -125, S_OK},
        {kFakeCamRight, kFakeCamGet, &kFakeCamAlignmentSet, 0, -125, S_OK},
        {kFakeCamRight, kFakeCamGet, &kFakeCamAlignmentSet, 1, 0, E_FAIL},  // per-item failure
        {kFakeCamRight, kFakeCamSet, &kFakeCamAlignmentSet, 1, 7, S_OK},    // the set still works
        {kFakeCamRight, kFakeCamGet, &kFakeCamAlignmentSet, 9, 0, E_PROP_ID_UNSUPPORTED},
        {kFakeCamRight, kFakeCamSet, &kFakeCamExposureStepSet, 34, 3, E_PROP_SET_UNSUPPORTED},
        {kFakeCamLeft, kFakeCamSet, &kFakeCamExposureStepSet, 34, 31, E_INVALIDARG},  // outside the range
        {kFakeCamLeft, kFakeCamSet, &kFakeCamExposureStepSet, 34, 21, S_OK},
        {kFakeCamLeft, kFakeCamGet, &kFakeCamExposureStepSet, 34, 21, S_OK},
    };
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const Case &c = kCases[i];
        // Get cases start from the expected value, but the check runs only when the case expects
        // success. The E_FAIL and unsupported gets are judged on their result alone.
        LONG value = c.value;
        const HRESULT hr = c.kind == kFakeCamSet ? SetItem(ks[c.head], *c.set, c.id, c.value)
                                                 : GetItem(ks[c.head], *c.set, c.id, &value);
        EXPECT_EQ(c.result, hr) << "case " << i;
        if (c.kind == kFakeCamGet && SUCCEEDED(c.result)) {
            EXPECT_EQ(c.value, value) << "case " << i;
        }
    }
    // The set on item 1 was stored even though getting that item fails.
    EXPECT_EQ(7, session.ItemValue(kFakeCamRight, kFakeCamAlignmentSet, 1));
    // A head without the alignment set answers that the set is unknown.
    session.DropSet(kFakeCamRight, kFakeCamAlignmentSet);
    LONG dropped = 0;
    EXPECT_EQ(E_PROP_SET_UNSUPPORTED, GetItem(ks[kFakeCamRight], kFakeCamAlignmentSet, 0, &dropped));
    DWORD support = 0;
    EXPECT_EQ(S_OK, ks[kFakeCamLeft]->QuerySupported(kFakeCamAlignmentSet, 0, &support));
    EXPECT_EQ(static_cast<DWORD>(KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET), support);
    EXPECT_EQ(125, session.ItemValue(kFakeCamLeft, kFakeCamAlignmentSet, 0));

    const std::vector<FakeCamPropertyCall> calls = session.Calls();
    const size_t cases = sizeof kCases / sizeof kCases[0];
    // The two extra calls are the get on the dropped set (index cases) and QuerySupported (index
    // cases+1). The session's ItemValue reads are not recorded.
    ASSERT_EQ(cases + 2, calls.size());
    EXPECT_EQ(kFakeCamQuerySupported, calls[cases + 1].kind);
    for (size_t i = 0; i < cases; ++i) {
        const Case &c = kCases[i];
        const FakeCamPropertyCall &r = calls[i];
        EXPECT_EQ(c.head, r.head) << "call " << i;
        EXPECT_EQ(c.kind, r.kind) << "call " << i;
        EXPECT_TRUE(IsEqualGUID(*c.set, r.set)) << "call " << i;
        EXPECT_EQ(c.id, r.id) << "call " << i;
        EXPECT_EQ(c.result, r.result) << "call " << i;
        // Every call, failed ones included, records the full 40-byte block and the 16-byte
        // instance.
        EXPECT_EQ(40u, r.dataSize);
        EXPECT_EQ(16u, r.instanceSize);
        EXPECT_EQ(GetCurrentProcessId(), r.processId);
        PropertyBlock b;
        memcpy(&b, r.data, sizeof b);
        EXPECT_TRUE(IsEqualGUID(*c.set, b.set)) << "the block travels whole";
        if (c.kind == kFakeCamSet) {
            EXPECT_EQ(c.value, r.value) << "call " << i;
            EXPECT_EQ(2u, b.flags);
            LONG instanceValue;
            // The instance pointer was &b.value, so the first 4 recorded instance bytes must be
            // the value that was set.
            memcpy(&instanceValue, r.instance, 4);
            EXPECT_EQ(c.value, instanceValue) << "instance data starts at the value";
        }
    }
    for (IKsPropertySet *k : ks)
        k->Release();
    EXPECT_EQ(0u, left->Release());
    EXPECT_EQ(0u, right->Release());
}

TEST(CameraKitProperties, CallsFromAnotherProcessAreRecordedToo)
{
    // The child binds the right head without a FakeCameraSession of its own and sets item 1 to -7.
    // The parent then finds that call in the shared record.
    if (InChild()) {
        Com com;
        IBaseFilter *right = nullptr;
        ASSERT_HRESULT_SUCCEEDED(BindFakeHead(kFakeCamRight, &right));
        IKsPropertySet *ks = HeadProperties(right);
        ASSERT_TRUE(ks);
        EXPECT_EQ(S_OK, SetItem(ks, kFakeCamAlignmentSet, 1, -7));
        ks->Release();
        right->Release();
        return;
    }
    Com com;
    FakeCameraSession session;
    session.ResetHeads();
    session.ClearCalls();
    ASSERT_EQ(0u, RunChild("CameraKitProperties.CallsFromAnotherProcessAreRecordedToo"));
    const std::vector<FakeCamPropertyCall> calls = session.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(kFakeCamRight, calls[0].head);
    EXPECT_EQ(-7, calls[0].value);
    // The only recorded call came from the child, whose process id differs from the parent's.
    EXPECT_NE(GetCurrentProcessId(), calls[0].processId);
    EXPECT_EQ(-7, session.ItemValue(kFakeCamRight, kFakeCamAlignmentSet, 1));
}

TEST(CameraKitFormats, StreamConfigListsAndChoosesFormats)
{
    Com com;
    FakeCameraSession session;
    session.ResetHeads();
    // The right head is given exactly two formats, the second of them top-down RGB24.
    session.SetFormats(kFakeCamRight, {{kFakeCamYUY2, 320, 240}, {kFakeCamRGB24, 320, -240}});
    IBaseFilter *right = nullptr;
    ASSERT_HRESULT_SUCCEEDED(BindFakeHead(kFakeCamRight, &right));
    IPin *out = FirstPin(right, PINDIR_OUTPUT);
    ASSERT_TRUE(out);
    IAMStreamConfig *config = nullptr;
    ASSERT_HRESULT_SUCCEEDED(out->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&config)));
    int count = 0, size = 0;
    ASSERT_HRESULT_SUCCEEDED(config->GetNumberOfCapabilities(&count, &size));
    EXPECT_EQ(2, count);
    // The size must be that of VIDEO_STREAM_CONFIG_CAPS, because HeadType and this test pass that
    // struct to GetStreamCaps.
    EXPECT_EQ(static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)), size);

    // The pin category that capture graph builders look for.
    IKsPropertySet *pinProps = nullptr;
    ASSERT_HRESULT_SUCCEEDED(out->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&pinProps)));
    GUID category = GUID_NULL;
    DWORD returned = 0;
    EXPECT_EQ(S_OK, pinProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                                  sizeof category, &returned));
    EXPECT_TRUE(IsEqualGUID(PIN_CATEGORY_CAPTURE, category));
    pinProps->Release();

    AM_MEDIA_TYPE *second = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(S_OK, config->GetStreamCaps(1, &second, reinterpret_cast<BYTE *>(&caps)));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB24, second->subtype));
    // The negative height survives into the VIDEOINFOHEADER, so a top-down format stays top-down.
    EXPECT_EQ(-240, reinterpret_cast<VIDEOINFOHEADER *>(second->pbFormat)->bmiHeader.biHeight);
    // After SetFormat, the pin's type enumeration must list only the chosen format, checked by
    // counting below.
    ASSERT_EQ(S_OK, config->SetFormat(second));
    DeleteMediaType(second);
    // Once chosen, the pin offers that format alone.
    IEnumMediaTypes *types = nullptr;
    ASSERT_HRESULT_SUCCEEDED(out->EnumMediaTypes(&types));
    AM_MEDIA_TYPE *t = nullptr;
    int offered = 0;
    while (types->Next(1, &t, nullptr) == S_OK) {
        EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB24, t->subtype));
        DeleteMediaType(t);
        ++offered;
    }
    EXPECT_EQ(1, offered);
    types->Release();
    config->Release();
    out->Release();
    // Every interface taken from the head was released above, so this release must be the last
    // one.
    EXPECT_EQ(0u, right->Release());
}

}  // namespace
