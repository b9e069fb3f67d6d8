// The camera multiplexer in real graphs: two camera stand-ins feed its input
// pins, its output goes to a sink that keeps every frame, the graph runs on
// its default clock. Frames are composed from both heads, settings change
// while frames flow, connecting the inputs reconnects the output, frames wait
// for the clock, runs are broadcast to other processes only with an input
// connected, and every object is gone after Stop and release.
#include <gtest/gtest.h>
#include "MuxTestSupport.h"
#include "TestCamera.h"
#include "mux/CameraSharingMessage.h"
#include "mux/PushMuxInputPin.h"
#include "mux/PushMuxOutputPin.h"
#include "TestVideoTypes.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/StereoFormats.h"
#include "FakeMediaSample.h"
#include "../filters/olesource/PixelSink.h"
#include <atomic>
#include <thread>

namespace {

constexpr DWORD Wait = 20000;  // bound on every wait for frames
constexpr DWORD LeftColour = 0xC00000;
constexpr DWORD RightColour = 0x0000C0;

CameraPainter Solid(DWORD rgb)
{
    return [rgb](TestFrame &f, LONG n) {
        if (n == 0)
            FillFrame(f, rgb);
    };
}

IPin *MuxPin(MuxHolder &m, int n) { return m.mux->GetPin(n); }

class MuxGraph : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    PrivateMachineKey m_machineKey;

    void Build(CameraPainter left, CameraPainter right, LONG w = 160, LONG h = 120, WORD bits = 32)
    {
        m_objectsBefore = CBaseObject::ObjectsActive();
        m_left = new CTestCamera(w, h, bits, std::move(left));
        m_right = new CTestCamera(w, h, bits, std::move(right));
        m_left->NonDelegatingAddRef();
        m_right->NonDelegatingAddRef();
        m_sink = new CPixelSink();
        m_sink->NonDelegatingAddRef();
        m_mux = std::make_unique<MuxHolder>();
        m_graph = std::make_unique<CTestGraph>();
        ASSERT_EQ(S_OK, m_graph->Add(m_left, L"LeftSource"));
        ASSERT_EQ(S_OK, m_graph->Add(m_right, L"RightSource"));
        ASSERT_EQ(S_OK, m_graph->Add(m_mux->Filter(), L"3D Multiplexer"));
        ASSERT_EQ(S_OK, m_graph->Add(m_sink, L"sink"));
    }
    void ConnectInputs()
    {
        ASSERT_EQ(S_OK, m_graph->Graph()->ConnectDirect(m_left->Pin(), MuxPin(*m_mux, 1), nullptr));
        ASSERT_EQ(S_OK, m_graph->Graph()->ConnectDirect(m_right->Pin(), MuxPin(*m_mux, 2), nullptr));
    }
    void ConnectOutput()
    {
        ASSERT_EQ(S_OK, m_graph->Graph()->ConnectDirect(MuxPin(*m_mux, 0), m_sink->Pin(), nullptr));
    }
    // Releases everything; every reference must be the last.
    void TearDown() override
    {
        if (!m_graph)
            return;
        m_graph->Stop();
        m_graph.reset();
        EXPECT_EQ(0u, m_mux->Reset());
        EXPECT_EQ(0u, m_left->NonDelegatingRelease());
        EXPECT_EQ(0u, m_right->NonDelegatingRelease());
        EXPECT_EQ(0u, m_sink->NonDelegatingRelease());
        EXPECT_EQ(m_objectsBefore, CBaseObject::ObjectsActive());
    }
    // Waits for a frame that passes the check (each new frame is looked at).
    template <class Check> bool WaitForFrame(Check check, PixelFrame *found)
    {
        for (size_t n = 1;; ++n) {
            if (!m_sink->WaitForCount(n, Wait))
                return false;
            std::vector<PixelFrame> frames = m_sink->Frames();
            if (check(frames[n - 1])) {
                *found = frames[n - 1];
                return true;
            }
        }
    }
    // The pixel at (x, y) of the newest frame the sink has.
    DWORD NewestPixel(LONG x, LONG y)
    {
        std::vector<PixelFrame> frames = m_sink->Frames();
        return frames.empty() ? 0xFFFFFFFF : frames.back().Pixel(x, y);
    }

    LONG m_objectsBefore = 0;
    CTestCamera *m_left = nullptr;
    CTestCamera *m_right = nullptr;
    CPixelSink *m_sink = nullptr;
    std::unique_ptr<MuxHolder> m_mux;
    std::unique_ptr<CTestGraph> m_graph;
};

}  // namespace

TEST_F(MuxGraph, ComposesBothHeadsOnTheGraphClock)
{
    Build(Solid(LeftColour), Solid(RightColour));
    ConnectInputs();
    ConnectOutput();
    IMediaSample *sample = reinterpret_cast<IMediaSample *>(1);
    // Connected, before the first frame: no sample yet, and no failure.
    EXPECT_EQ(S_OK, m_mux->source->GetLeftSample(&sample));
    EXPECT_EQ(nullptr, sample);
    EXPECT_EQ(1, m_mux->source->IsStereoConnected());
    LONG w = 0, h = 0, eye = 0;
    m_mux->source->GetOutputWidth(&w);
    m_mux->source->GetOutputHeight(&h);
    m_mux->source->GetEyeWidth(&eye);
    EXPECT_EQ(w / 2, eye);
    const CMediaType connected = m_sink->ConnectedType();
    ASSERT_NE(nullptr, connected.pbFormat);

    ASSERT_EQ(S_OK, m_graph->Run());
    ASSERT_TRUE(m_left->WaitForDelivered(3, Wait));
    ASSERT_TRUE(m_right->WaitForDelivered(3, Wait));
    // Half-height views, the left eye in the upper half of the picture (the
    // first frames may still miss a head that has not delivered yet).
    PixelFrame frame;
    ASSERT_TRUE(WaitForFrame(
        [&](const PixelFrame &f) {
            return f.Pixel(w / 2, h / 4) == LeftColour && f.Pixel(w / 2, 3 * h / 4) == RightColour;
        },
        &frame));
    EXPECT_EQ(w, frame.width);
    EXPECT_TRUE(frame.hasTime);

    // Frames follow the clock: consecutive start times one duration apart.
    ASSERT_TRUE(m_sink->WaitForCount(6, Wait));
    std::vector<PixelFrame> frames = m_sink->Frames();
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(333333, frames[i].start - frames[i - 1].start);

    ASSERT_EQ(S_OK, m_mux->source->GetLeftSample(&sample));
    ASSERT_NE(nullptr, sample);
    sample->Release();
    ASSERT_EQ(S_OK, m_mux->source->GetOutputSample(&sample));
    sample->Release();
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, m_mux->source->GetLeftMediaType(&mt));
    EXPECT_EQ(FORMAT_VideoInfo2, mt.formattype);
    FreeMediaType(mt);
    ASSERT_EQ(S_OK, m_mux->source->GetOutputMediaType(&mt));
    FreeMediaType(mt);
    ASSERT_EQ(S_OK, m_graph->Stop());
}

TEST_F(MuxGraph, ConnectingTheInputsReconnectsTheOutput)
{
    Build(Solid(LeftColour), Solid(RightColour), 200, 150, 24);
    // Output first: without inputs the offer is 640 x 480 RGB32.
    ConnectOutput();
    CMediaType before = m_sink->ConnectedType();
    const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(before.pbFormat);
    ASSERT_NE(nullptr, vih);
    EXPECT_EQ(640, vih->bmiHeader.biWidth);
    EXPECT_EQ(480, vih->bmiHeader.biHeight);
    EXPECT_EQ(MEDIASUBTYPE_RGB32, before.subtype);
    EXPECT_EQ(640u * 480u * 4u, before.lSampleSize);

    // Each input connection rebuilds the renderer and reconnects the output
    // at once, on this thread.
    ConnectInputs();
    CMediaType after = m_sink->ConnectedType();
    ASSERT_TRUE(after.pbFormat != nullptr);
    const BITMAPINFOHEADER *bih = after.formattype == FORMAT_VideoInfo2
                                      ? &reinterpret_cast<const VIDEOINFOHEADER2 *>(after.pbFormat)->bmiHeader
                                      : &reinterpret_cast<const VIDEOINFOHEADER *>(after.pbFormat)->bmiHeader;
    LONG w = 0, h = 0;
    m_mux->source->GetOutputWidth(&w);
    m_mux->source->GetOutputHeight(&h);
    EXPECT_EQ(w, bih->biWidth);
    EXPECT_EQ(h, std::labs(bih->biHeight));
    EXPECT_EQ(200, w);
    EXPECT_EQ(MEDIASUBTYPE_RGB24, after.subtype);
    EXPECT_EQ(24, bih->biBitCount);

    ASSERT_EQ(S_OK, m_graph->Run());
    ASSERT_TRUE(m_sink->WaitForPixel(w / 2, h / 4, LeftColour, Wait));
    ASSERT_EQ(S_OK, m_graph->Stop());
}

TEST_F(MuxGraph, SettingsChangeWhileFramesFlow)
{
    Build(Solid(LeftColour), Solid(RightColour));
    ConnectInputs();
    ConnectOutput();
    ASSERT_EQ(S_OK, m_graph->Run());
    ASSERT_TRUE(m_sink->WaitForCount(2, Wait));
    const GUID modes[] = {GUID_StereoOutput_HLR, GUID_StereoOutput_AnaglyphRedCyan,
                          GUID_StereoOutput_RowInterlaced, GUID_StereoOutput_MonoLeft,
                          GUID_StereoOutput_VHalfLR};
    const GUID unknown = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const GUID layouts[] = {GUID_StereoLayout_SeparateInterlaced, unknown, GUID_StereoLayout_Separate};
    // A second thread changes the calibration at the same time.
    std::atomic<bool> done{false};
    std::thread calibrate([&] {
        for (int i = 0; !done; ++i) {
            m_mux->source->SetCameraCalibration(i % 3, -(i % 2), 0.0, 0.0, 0.0);
            m_mux->source->SetCalibrationFromPoints(i % 7, 0, 0, i % 5);
        }
    });
    for (int round = 0; round < 30; ++round) {
        const size_t seen = m_sink->Count();
        ASSERT_EQ(S_OK, m_mux->source->SetOutputMode(&modes[round % 5]));
        ASSERT_EQ(S_OK, m_mux->source->SetInputLayout(&layouts[round % 3]));
        ASSERT_TRUE(m_sink->WaitForCount(seen + 1, Wait)) << "round " << round;
    }
    done = true;
    calibrate.join();
    ASSERT_EQ(S_OK, m_mux->source->SetInputLayout(&GUID_StereoLayout_Separate));
    ASSERT_EQ(S_OK, m_mux->source->SetOutputMode(&GUID_StereoOutput_VHalfLR));
    ASSERT_EQ(S_OK, m_mux->source->SetCameraCalibration(0.0, 0.0, 0.0, 0.0, 0.0));
    LONG w = 0, h = 0;
    m_mux->source->GetOutputWidth(&w);
    m_mux->source->GetOutputHeight(&h);
    // The connection keeps its size while running: the frame is drawn into it.
    const CMediaType connected = m_sink->ConnectedType();
    const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(connected.pbFormat);
    ASSERT_TRUE(m_sink->WaitForPixel(vih->bmiHeader.biWidth / 2, std::labs(vih->bmiHeader.biHeight) / 4,
                                     LeftColour, Wait));
    ASSERT_EQ(S_OK, m_graph->Stop());
}

TEST_F(MuxGraph, WithoutAClockTheOwnerProducesNothing)
{
    Build(Solid(LeftColour), Solid(RightColour));
    ConnectInputs();
    ConnectOutput();
    IMediaFilter *mf = nullptr;
    ASSERT_EQ(S_OK, m_graph->Graph()->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&mf)));
    ASSERT_EQ(S_OK, mf->SetSyncSource(nullptr));
    mf->Release();
    ASSERT_EQ(S_OK, m_graph->Run());
    // The heads deliver; the multiplexer parks their frames but, with a run
    // start of 0, composes none.
    ASSERT_TRUE(m_left->WaitForDelivered(5, Wait));
    ASSERT_TRUE(m_right->WaitForDelivered(5, Wait));
    IMediaSample *sample = nullptr;
    ASSERT_EQ(S_OK, m_mux->source->GetLeftSample(&sample));
    ASSERT_NE(nullptr, sample);
    sample->Release();
    EXPECT_EQ(0u, m_sink->Count());
    ASSERT_EQ(S_OK, m_graph->Stop());
}

TEST_F(MuxGraph, ParkedSampleIsNeverMissingWhileFramesArrive)
{
    Build(Solid(LeftColour), Solid(RightColour));
    ConnectInputs();
    IMemInputPin *input = nullptr;
    ASSERT_EQ(S_OK, MuxPin(*m_mux, 1)->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&input)));
    FakeMediaSample a(16), b(16);
    input->Receive(&a);
    std::atomic<bool> done{false};
    std::atomic<long> missing{0}, reads{0};
    std::thread reader([&] {
        while (!done) {
            IMediaSample *s = nullptr;
            m_mux->source->GetLeftSample(&s);
            if (!s)
                ++missing;
            else
                s->Release();
            ++reads;
        }
    });
    // Both sides overlap for many exchanges, however the threads are scheduled.
    for (int i = 0; reads < 200000 || i < 200000; ++i)
        input->Receive(i % 2 ? &a : &b);
    done = true;
    reader.join();
    input->Release();
    EXPECT_EQ(0, missing.load());
    // One of them stays parked, the other is back to its own reference.
    EXPECT_EQ(3, a.refs() + b.refs());
    m_graph.reset();
    EXPECT_EQ(0u, m_mux->Reset());
    EXPECT_EQ(1, a.refs());
    EXPECT_EQ(1, b.refs());
    EXPECT_EQ(0u, m_left->NonDelegatingRelease());
    EXPECT_EQ(0u, m_right->NonDelegatingRelease());
    EXPECT_EQ(0u, m_sink->NonDelegatingRelease());
    m_left = m_right = nullptr;
    m_sink = nullptr;
}

TEST_F(MuxGraph, AutomaticCalibrationFindsTheDisparityAndCancelReturnsToIdle)
{
    const LONG w = 320, h = 240;
    Build(
        [](TestFrame &f, LONG n) {
            if (n == 0) {
                FillFrame(f, TargetBackground);
                DrawTarget(f, 170, 122, 64);
            }
        },
        [](TestFrame &f, LONG n) {
            if (n == 0) {
                FillFrame(f, TargetBackground);
                DrawTarget(f, 160, 120, 64);
            }
        },
        w, h);
    ConnectInputs();
    ConnectOutput();
    // Calibration runs on the worker and ends at a status of 0; its result
    // moves only the two shifts. The sink lets one frame through at a time,
    // so each status read is the one left by exactly the frames sent so far,
    // however far the test's thread falls behind the worker.
    m_sink->Hold();
    LONG sent = 0;
    auto nextFrame = [&] {
        if (sent > 0)
            m_sink->Step();
        return m_sink->WaitForArrivals(++sent, Wait);
    };
    ASSERT_EQ(S_OK, m_mux->source->SetCameraCalibration(0.0, 0.0, 2.0, 0.125, 150.0));
    ASSERT_EQ(S_OK, m_mux->source->StartAutoCalibrate());
    ASSERT_EQ(S_OK, m_graph->Run());
    LONG status = 1;
    while (status != 0) {
        ASSERT_TRUE(nextFrame()) << "status " << status << " after " << sent - 1 << " frames";
        m_mux->source->GetAutoCalibrateStatus(&status);
        ASSERT_LT(sent, 400);
    }
    // The first analysed frame starts the calibration and is its first
    // sample; the result comes with the 120th at the earliest.
    EXPECT_GE(sent, 120);
    double x = 0.0, y = 0.0;
    m_mux->source->GetHorizontalCorrection(&x);
    m_mux->source->GetVerticalCorrection(&y);
    EXPECT_NEAR(2 * 0.5 * 200.0 / h, y, 0.01);
    EXPECT_NE(0.0, x);
    double theta = 0.0, barrel = 0.0;
    m_mux->source->GetThetaCorrection(&theta);
    m_mux->source->GetBarrelCorrection(&barrel);
    EXPECT_EQ(2.0, theta);
    EXPECT_EQ(0.125, barrel);
    EXPECT_EQ(100.0, m_mux->mux->GetRenderer()->GetZoom());

    // A cancelled calibration leaves the corrections as they are. The frame
    // held now was composed before the request; the next one starts it.
    ASSERT_EQ(S_OK, m_mux->source->StartAutoCalibrate());
    ASSERT_TRUE(nextFrame());
    m_mux->source->GetAutoCalibrateStatus(&status);
    EXPECT_EQ(2, status);
    ASSERT_EQ(S_OK, m_mux->source->CancelAutoCalibrate());
    ASSERT_TRUE(nextFrame());
    m_mux->source->GetAutoCalibrateStatus(&status);
    EXPECT_EQ(0, status);
    double x2 = 0.0, y2 = 0.0;
    m_mux->source->GetHorizontalCorrection(&x2);
    m_mux->source->GetVerticalCorrection(&y2);
    EXPECT_EQ(x, x2);
    EXPECT_EQ(y, y2);
    m_sink->ReleaseHold();
    ASSERT_EQ(S_OK, m_graph->Stop());
}

TEST_F(MuxGraph, PauseAndRunAgainKeepsComposing)
{
    Build(Solid(LeftColour), Solid(RightColour));
    ConnectInputs();
    ConnectOutput();
    ASSERT_EQ(S_OK, m_graph->Run());
    ASSERT_TRUE(m_sink->WaitForCount(2, Wait));
    // Each camera frame lets its head's exposure step act once more (a
    // head's second frame is made only after its first was received).
    ASSERT_TRUE(m_left->WaitForDelivered(2, Wait));
    ASSERT_TRUE(m_right->WaitForDelivered(2, Wait));
    EXPECT_TRUE(m_mux->mux->GetStepper(0)->IsArmed());
    EXPECT_TRUE(m_mux->mux->GetStepper(1)->IsArmed());
    ASSERT_EQ(S_OK, m_graph->Pause());
    ASSERT_EQ(S_OK, m_graph->Run());
    const size_t seen = m_sink->Count();
    ASSERT_TRUE(m_sink->WaitForCount(seen + 3, Wait));
    ASSERT_EQ(S_OK, m_graph->Stop());
    // Run from stopped once more: a new worker starts.
    ASSERT_EQ(S_OK, m_graph->Run());
    ASSERT_TRUE(m_sink->WaitForCount(m_sink->Count() + 2, Wait));
    ASSERT_EQ(S_OK, m_graph->Stop());
}

TEST_F(MuxGraph, OneHeadOnTheLeftPin)
{
    Build(Solid(LeftColour), Solid(RightColour));
    ASSERT_EQ(S_OK, m_graph->Graph()->ConnectDirect(m_left->Pin(), MuxPin(*m_mux, 1), nullptr));
    ConnectOutput();
    EXPECT_EQ(0, m_mux->source->IsStereoConnected());
    LONG w = 0, eye = 0;
    m_mux->source->GetOutputWidth(&w);
    m_mux->source->GetEyeWidth(&eye);
    EXPECT_EQ(w, eye);
    IMediaSample *sample = reinterpret_cast<IMediaSample *>(1);
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m_mux->source->GetRightSample(&sample));
    ASSERT_EQ(S_OK, m_graph->Run());
    ASSERT_TRUE(m_sink->WaitForCount(3, Wait));
    ASSERT_EQ(S_OK, m_graph->Stop());
}

namespace {

// Where each eye lands in the composed frame, as fractions of its width and
// height (rows counted from the picture's top).
struct Spot {
    double fx, fy;
    DWORD colour;
};

enum class Interleave { None, Rows, Columns };

struct LayoutCase {
    const char *what;
    const GUID *mode;
    Interleave interleave;
    std::vector<Spot> spots;
};

// Grey eyes: red-cyan shows the left eye's level in red and the right eye's
// in green and blue, whether the anaglyph takes colours or grey levels.
constexpr DWORD AnaglyphLeft = 0x808080, AnaglyphRight = 0x404040, AnaglyphBoth = 0x804040;

bool ComposedAsExpected(const PixelFrame &f, const LayoutCase &c, DWORD left, DWORD right, std::string *why)
{
    const LONG rows = f.height < 0 ? -f.height : f.height;
    if (f.width < 4 || rows < 4)
        return false;
    bool ok = true;
    *why = "";
    for (const Spot &s : c.spots) {
        const LONG x = static_cast<LONG>(s.fx * (f.width - 1)), y = static_cast<LONG>(s.fy * (rows - 1));
        const DWORD got = f.Pixel(x, y);
        if (got != s.colour) {
            ok = false;
            char text[80];
            snprintf(text, sizeof text, " (%ld,%ld) 0x%06lX not 0x%06lX", x, y, got, s.colour);
            *why += text;
        }
    }
    if (c.interleave != Interleave::None) {
        // Every pair of neighbours across the frame holds one pixel of each eye.
        const bool byRows = c.interleave == Interleave::Rows;
        const LONG n = byRows ? rows : f.width;
        for (LONG i = 0; i + 1 < n; i += 2) {
            const LONG x0 = byRows ? f.width / 2 : i, y0 = byRows ? i : rows / 2;
            const DWORD a = f.Pixel(x0, y0), b = f.Pixel(byRows ? x0 : x0 + 1, byRows ? y0 + 1 : y0);
            if (!((a == left && b == right) || (a == right && b == left))) {
                ok = false;
                char text[80];
                snprintf(text, sizeof text, " pair at %ld: 0x%06lX 0x%06lX", i, a, b);
                *why += text;
                break;
            }
        }
    }
    return ok;
}

}  // namespace

// The worker composes the newest left and right samples in every output
// mode of the multiplexer's renderer family, for eyes of an odd size and for
// cameras with either row order; each eye is a solid colour, so every pixel
// of a place belongs to one eye.
TEST_F(MuxGraph, ComposesEveryOutputModePixelByPixel)
{
    const DWORD L = LeftColour, R = RightColour;
    const std::vector<LayoutCase> cases = {
        {"left over right, half height",
         &GUID_StereoOutput_VHalfLR,
         Interleave::None,
         {{0.5, 0.1, L}, {0.5, 0.4, L}, {0.5, 0.6, R}, {0.5, 0.9, R}}},
        {"right over left, half height",
         &GUID_StereoOutput_VHalfRL,
         Interleave::None,
         {{0.5, 0.1, R}, {0.5, 0.9, L}}},
        {"left over right", &GUID_StereoOutput_VLR, Interleave::None, {{0.1, 0.1, L}, {0.9, 0.9, R}}},
        {"right over left", &GUID_StereoOutput_VRL, Interleave::None, {{0.1, 0.1, R}, {0.9, 0.9, L}}},
        {"left beside right, half width",
         &GUID_StereoOutput_HHalfLR,
         Interleave::None,
         {{0.1, 0.5, L}, {0.4, 0.5, L}, {0.6, 0.5, R}, {0.9, 0.5, R}}},
        {"right beside left, half width",
         &GUID_StereoOutput_HHalfRL,
         Interleave::None,
         {{0.1, 0.5, R}, {0.9, 0.5, L}}},
        {"left beside right", &GUID_StereoOutput_HLR, Interleave::None, {{0.1, 0.1, L}, {0.9, 0.9, R}}},
        {"right beside left", &GUID_StereoOutput_HRL, Interleave::None, {{0.1, 0.1, R}, {0.9, 0.9, L}}},
        {"left eye only", &GUID_StereoOutput_MonoLeft, Interleave::None, {{0.1, 0.1, L}, {0.9, 0.9, L}}},
        {"right eye only", &GUID_StereoOutput_MonoRight, Interleave::None, {{0.1, 0.1, R}, {0.9, 0.9, R}}},
        {"rows interlaced", &GUID_StereoOutput_RowInterlaced, Interleave::Rows, {}},
        {"columns interlaced", &GUID_StereoOutput_ColumnInterlaced, Interleave::Columns, {}},
        {"red-cyan anaglyph",
         &GUID_StereoOutput_AnaglyphRedCyan,
         Interleave::None,
         {{0.1, 0.1, AnaglyphBoth}, {0.9, 0.9, AnaglyphBoth}}},
    };
    struct Eyes {
        const char *what;
        LONG width, height;  // negative height: top-down rows
        WORD bits;
    };
    const Eyes eyeSets[] = {{"odd bottom-up RGB32", 161, 121, 32}, {"odd top-down RGB24", 97, -75, 24}};
    for (const Eyes &eyes : eyeSets) {
        for (const LayoutCase &c : cases) {
            SCOPED_TRACE(std::string(eyes.what) + ", " + c.what);
            const bool anaglyph = c.mode == &GUID_StereoOutput_AnaglyphRedCyan;
            const DWORD left = anaglyph ? AnaglyphLeft : L, right = anaglyph ? AnaglyphRight : R;
            Build(Solid(left), Solid(right), eyes.width, eyes.height, eyes.bits);
            ASSERT_EQ(S_OK, m_mux->source->SetOutputMode(c.mode));
            ConnectInputs();
            ConnectOutput();
            ASSERT_EQ(S_OK, m_graph->Run());
            std::string why;
            PixelFrame found;
            // The first frames may come before both heads delivered.
            const bool composed = WaitForFrame(
                [&](const PixelFrame &f) {
                    return m_sink->Count() > 30 || ComposedAsExpected(f, c, left, right, &why);
                },
                &found);
            ASSERT_TRUE(composed);
            EXPECT_TRUE(ComposedAsExpected(found, c, left, right, &why)) << why;
            TearDown();
            m_graph.reset();
        }
    }
}

// A format set while frames flow cannot reconnect the running pin: the
// worker then holds a type larger than the buffers it is given. Those frames
// are dropped without a write past the buffer and without ending the stream;
// a type that fits again brings frames back.
TEST_F(MuxGraph, AFormatLargerThanTheBuffersDropsFramesAndTheStreamGoesOn)
{
    Build(Solid(LeftColour), Solid(RightColour));
    ConnectInputs();
    ConnectOutput();
    ASSERT_EQ(S_OK, m_graph->Run());
    ASSERT_TRUE(m_sink->WaitForCount(2, Wait));
    CPushMuxOutputPin *out = m_mux->mux->GetOutputPin();
    IAMStreamConfig *config = nullptr;
    ASSERT_EQ(S_OK, out->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&config)));
    LONG w = 0, h = 0;
    m_mux->source->GetOutputWidth(&w);
    m_mux->source->GetOutputHeight(&h);
    CMediaType larger = MakeVideoType(w * 2, h * 2, 32);
    ASSERT_EQ(S_OK, config->SetFormat(&larger));
    const DWORD start = GetTickCount();
    while (out->GetDroppedFrames() < 3 && GetTickCount() - start < Wait)
        m_sink->WaitForCount(m_sink->Count() + 1, 100);
    EXPECT_GE(out->GetDroppedFrames(), 3);
    // The same size as the buffers: frames are delivered again.
    CMediaType same = MakeVideoType(w, h, 32);
    ASSERT_EQ(S_OK, config->SetFormat(&same));
    const size_t delivered = m_sink->Count();
    EXPECT_TRUE(m_sink->WaitForCount(delivered + 2, Wait));
    config->Release();
    ASSERT_EQ(S_OK, m_graph->Stop());
}

namespace {

struct PacingCase {
    const char *what;
    double framesPerSecond;
    REFERENCE_TIME duration;
};

void PrintTo(const PacingCase &c, std::ostream *os) { *os << c.what; }

class MuxPacing : public MuxGraph, public ::testing::WithParamInterface<PacingCase> {};

}  // namespace

// Frames follow the graph clock itself, not only one another: the first is
// made at once (the graph's start time may still lie ahead), every later
// one once the clock has reached the start time of the frame before it, and
// the start times keep up with the clock, at every frame rate.
TEST_P(MuxPacing, StartTimesFollowTheClock)
{
    const PacingCase &c = GetParam();
    Build(Solid(LeftColour), Solid(RightColour));
    ConnectInputs();
    ASSERT_EQ(S_OK, m_mux->source->SetFrameRate(c.framesPerSecond));
    ConnectOutput();
    ASSERT_EQ(S_OK, m_graph->Run());
    ASSERT_TRUE(m_sink->WaitForCount(8, Wait));
    ASSERT_EQ(S_OK, m_graph->Stop());
    const std::vector<PixelFrame> frames = m_sink->Frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_TRUE(frames[i].hasTime);
        ASSERT_NE(-1, frames[i].arrived);
        EXPECT_EQ(c.duration * static_cast<REFERENCE_TIME>(i), frames[i].start);
        if (i > 0) {
            EXPECT_GE(frames[i].arrived, frames[i - 1].start);
        }
        // Never behind the clock by more than a busy machine can explain.
        EXPECT_LT(frames[i].arrived - frames[i].start, 20000000);
    }
}

INSTANTIATE_TEST_SUITE_P(FrameRates, MuxPacing,
                         ::testing::Values(PacingCase{"30 frames a second", 30.0, 333333},
                                           PacingCase{"10 frames a second", 10.0, 1000000},
                                           PacingCase{"4 frames a second", 4.0, 2500000}));

namespace {

// The camera-sharing codes this process's multiplexer broadcast, received by
// a hidden top-level window of the test's thread (a message-only window gets
// no broadcasts). A broadcast to a window of the sending thread is handled
// before SendNotifyMessage returns, so no message is pumped: another
// program's broadcasts stay in the queue and are not counted.
std::vector<WPARAM> g_sharingCodes;

LRESULT CALLBACK SharingReceiver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == CameraSharingMessage() && msg != 0) {
        g_sharingCodes.push_back(wParam);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

struct BroadcastCase {
    const char *what;
    bool left, right;
    std::vector<WPARAM> codes;
};

void PrintTo(const BroadcastCase &c, std::ostream *os) { *os << c.what; }

class MuxBroadcast : public MuxGraph, public ::testing::WithParamInterface<BroadcastCase> {};

}  // namespace

// The camera owner tells other processes of its runs and stops only while
// one of its inputs is connected.
TEST_P(MuxBroadcast, RunAndStopBroadcastOnlyWithAnInput)
{
    const BroadcastCase &c = GetParam();
    RegisterCameraSharingMessage();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = SharingReceiver;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "JovMuxGraphSharingReceiver";
    RegisterClassA(&wc);
    HWND receiver = CreateWindowExA(0, wc.lpszClassName, "receiver", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                    nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, receiver);
    Build(Solid(LeftColour), Solid(RightColour));
    if (c.left) {
        ASSERT_EQ(S_OK, m_graph->Graph()->ConnectDirect(m_left->Pin(), MuxPin(*m_mux, 1), nullptr));
    }
    if (c.right) {
        ASSERT_EQ(S_OK, m_graph->Graph()->ConnectDirect(m_right->Pin(), MuxPin(*m_mux, 2), nullptr));
    }
    ConnectOutput();
    g_sharingCodes.clear();
    ASSERT_EQ(S_OK, m_graph->Run());
    ASSERT_TRUE(m_sink->WaitForCount(2, Wait));
    ASSERT_EQ(S_OK, m_graph->Stop());
    const std::vector<WPARAM> codes = g_sharingCodes;
    DestroyWindow(receiver);
    EXPECT_EQ(c.codes, codes);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MuxBroadcast,
                         ::testing::Values(BroadcastCase{"no input connected", false, false, {}},
                                           BroadcastCase{"left input only",
                                                         true,
                                                         false,
                                                         {CameraSharing_BeforeRun, CameraSharing_AfterRun,
                                                          CameraSharing_BeforeStop, CameraSharing_AfterStop}},
                                           BroadcastCase{"both inputs",
                                                         true,
                                                         true,
                                                         {CameraSharing_BeforeRun, CameraSharing_AfterRun,
                                                          CameraSharing_BeforeStop,
                                                          CameraSharing_AfterStop}}));
