// Camera tuning: the multiplexer talks to the camera kit's fake heads through
// their IKsPropertySet, and each head records every call. The alignment probe
// and correction, the exposure sequence, the exposure stepper's search and
// the brightness measure are checked against the calls and values the heads
// saw.
#include <gtest/gtest.h>
#include "MuxTestSupport.h"
#include "FakeCameraControl.h"
#include "MuxDebugLines.h"
#include "mux/CameraProperties.h"
#include "mux/ExposureStepper.h"
#include "mux/MuxedImage.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/StereoFormats.h"
#include <cstring>
#include <vector>

namespace {

constexpr double Keep = -99999.0;

IKsPropertySet *MakeHead(int head)
{
    IKsPropertySet *props = nullptr;
    CoCreateInstance(*kFakeCamHeads[head].clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKsPropertySet,
                     reinterpret_cast<void **>(&props));
    return props;
}

// One expected call: head, kind, set, item, value (sets only).
struct Call {
    LONG head;
    LONG kind;
    const GUID *set;
    ULONG id;
    LONG value;
};

std::string Describe(const FakeCamPropertyCall &c)
{
    char text[96];
    snprintf(text, sizeof text, "head %ld kind %ld id %lu value %ld", c.head, c.kind, c.id, c.value);
    return text;
}

class MuxTuning : public ::testing::Test {
protected:
    // The heads are made before any test sends HKEY_LOCAL_MACHINE elsewhere,
    // and join this process's kit session.
    static void SetUpTestSuite()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        s_session = new FakeCameraSession();
        s_heads[0] = MakeHead(kFakeCamLeft);
        s_heads[1] = MakeHead(kFakeCamRight);
    }
    static void TearDownTestSuite()
    {
        for (IKsPropertySet *&h : s_heads)
            if (h) {
                h->Release();
                h = nullptr;
            }
        delete s_session;
        s_session = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_machineKey.ok());
        ASSERT_TRUE(m_session.Ready());
        ASSERT_NE(nullptr, m_heads[0]);
        ASSERT_NE(nullptr, m_heads[1]);
        m_session.ResetHeads();
        m_session.ClearCalls();
    }
    void Attach(MuxHolder &m) { ASSERT_EQ(S_OK, m.mux->SetHeadPropertySets(m_heads[0], m_heads[1])); }
    // The calls since the last clear, compared with a table.
    void ExpectCalls(const std::vector<Call> &want)
    {
        std::vector<FakeCamPropertyCall> got = m_session.Calls();
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i) + ": " + Describe(got[i]));
            EXPECT_EQ(want[i].head, got[i].head);
            EXPECT_EQ(want[i].kind, got[i].kind);
            EXPECT_TRUE(IsEqualGUID(*want[i].set, got[i].set));
            EXPECT_EQ(want[i].id, got[i].id);
            if (want[i].kind == kFakeCamSet) {
                EXPECT_EQ(want[i].value, got[i].value);
            }
        }
    }
    LONG Item(int head, ULONG id) { return m_session.ItemValue(head, PROPSETID_StereoCameraAlignment, id); }

    static FakeCameraSession *s_session;
    static IKsPropertySet *s_heads[2];
    PrivateMachineKey m_machineKey;
    FakeCameraSession &m_session = *s_session;
    IKsPropertySet *const *m_heads = s_heads;
};

FakeCameraSession *MuxTuning::s_session = nullptr;
IKsPropertySet *MuxTuning::s_heads[2] = {nullptr, nullptr};

constexpr LONG G = kFakeCamGet, S = kFakeCamSet;
constexpr const GUID *A = &PROPSETID_StereoCameraAlignment;
constexpr const GUID *E = &PROPSETID_CameraExposureStep;

}  // namespace

TEST_F(MuxTuning, PropertyBlockLayout)
{
    LONG value = 0;
    ASSERT_EQ(S_OK, GetCameraProperty(m_heads[0], PROPSETID_StereoCameraAlignment, 2, &value));
    EXPECT_EQ(100, value);
    ASSERT_EQ(S_OK, SetCameraProperty(m_heads[1], PROPSETID_StereoCameraAlignment, 0, -37));
    std::vector<FakeCamPropertyCall> calls = m_session.Calls();
    ASSERT_EQ(2u, calls.size());
    const ULONG flags[] = {CameraPropertyFlag_Get, CameraPropertyFlag_Set};
    const LONG values[] = {100, -37};
    for (int i = 0; i < 2; ++i) {
        const FakeCamPropertyCall &c = calls[i];
        EXPECT_EQ(40u, c.dataSize);
        EXPECT_EQ(16u, c.instanceSize);
        GUID set;
        ULONG id, f;
        LONG v;
        memcpy(&set, c.data, 16);
        memcpy(&id, c.data + 16, 4);
        memcpy(&f, c.data + 20, 4);
        memcpy(&v, c.data + 24, 4);
        EXPECT_TRUE(IsEqualGUID(PROPSETID_StereoCameraAlignment, set));
        EXPECT_EQ(i == 0 ? 2u : 0u, id);
        EXPECT_EQ(flags[i], f);
        EXPECT_EQ(values[i], v);
        for (int b = 28; b < 40; ++b)
            EXPECT_EQ(0, c.data[b]) << "byte " << b;
        // The instance data is the block from the value on.
        EXPECT_EQ(0, memcmp(c.instance, c.data + 24, 16));
    }
    EXPECT_EQ(E_POINTER, GetCameraProperty(nullptr, PROPSETID_StereoCameraAlignment, 0, &value));
    EXPECT_EQ(E_POINTER, GetCameraProperty(m_heads[0], PROPSETID_StereoCameraAlignment, 0, nullptr));
    EXPECT_EQ(E_POINTER, SetCameraProperty(nullptr, PROPSETID_StereoCameraAlignment, 0, 1));
}

TEST_F(MuxTuning, HardwareAlignmentProbeAndCorrection)
{
    MuxDebugLines lines;
    MuxHolder m;
    Attach(m);
    // The stored denominator reads 60: the heads get 100.
    for (int head = 0; head < 2; ++head)
        m_session.Configure(head, [](FakeCamHeadConfig &c) { c.items[2].readBackValue = 60; });
    ASSERT_EQ(S_OK, m.source->SetCameraCalibration(1.25, -0.5, Keep, Keep, 0.0));
    m_session.ClearCalls();
    lines.Clear();
    ASSERT_EQ(S_OK, m.mux->ProbeHardwareAlignment());
    EXPECT_TRUE(m.mux->IsHardwareAlignment());
    ExpectCalls({
        {0, G, A, 0, 0},
        {0, G, A, 1, 0},
        {0, G, A, 2, 0},
        {1, G, A, 0, 0},
        {1, G, A, 1, 0},
        {1, G, A, 2, 0},
        // The renderer rebuild applies the correction in the heads.
        {0, G, A, 2, 0},
        {0, S, A, 2, 100},
        {1, S, A, 2, 100},
        {0, S, A, 0, 125},
        {1, S, A, 0, 125},
        {0, S, A, 1, -50},
        {1, S, A, 1, -50},
    });
    EXPECT_TRUE(lines.Has(" Testing for ORV camera properties (HW acceleration)\n"));
    EXPECT_TRUE(lines.Has("    ORV HW acceleration supported\n"));
    EXPECT_TRUE(lines.Has("    hardware set done to 0\n"));
    EXPECT_TRUE(lines.Has("    setting renderer correction to 0\n"));
    CBaseStereoSampleRenderer *r = m.mux->GetRenderer();
    EXPECT_EQ(0.0, r->GetCrossCorrection());
    EXPECT_EQ(0.0, r->GetVerticalCorrection());
    EXPECT_EQ(100.0, r->GetZoom());
    EXPECT_EQ(DrawLibrary_Compose, r->GetDrawLibrary());

    // Negative corrections round away from zero.
    ASSERT_EQ(S_OK, m.source->SetCameraCalibration(-1.25, 0.004, Keep, Keep, 0.0));
    EXPECT_EQ(-125, Item(kFakeCamLeft, 0));
    EXPECT_EQ(-125, Item(kFakeCamRight, 0));
    EXPECT_EQ(0, Item(kFakeCamRight, 1));
    // Removing the sources ends hardware alignment.
    m.mux->RemoveSourceFilters();
    EXPECT_FALSE(m.mux->IsHardwareAlignment());
}

TEST_F(MuxTuning, WithoutTheAlignmentSetTheRendererShifts)
{
    m_session.DropSet(kFakeCamRight, PROPSETID_StereoCameraAlignment);
    MuxDebugLines lines;
    MuxHolder m;
    Attach(m);
    ASSERT_EQ(S_OK, m.mux->ProbeHardwareAlignment());
    EXPECT_FALSE(m.mux->IsHardwareAlignment());
    // The left head answered its three items, the right one its first refusal.
    ExpectCalls({{0, G, A, 0, 0}, {0, G, A, 1, 0}, {0, G, A, 2, 0}, {1, G, A, 0, 0}});
    EXPECT_FALSE(lines.Has("    ORV HW acceleration supported\n"));
    m_session.ClearCalls();

    // The calibration setter ends at its own zoom (100 for 0) ...
    ASSERT_EQ(S_OK, m.source->SetCameraCalibration(2.0, -3.0, Keep, Keep, 0.0));
    CBaseStereoSampleRenderer *r = m.mux->GetRenderer();
    EXPECT_EQ(2.0, r->GetCrossCorrection());
    EXPECT_EQ(-3.0, r->GetVerticalCorrection());
    EXPECT_EQ(100.0, r->GetZoom());
    EXPECT_TRUE(lines.Has("    setting renderer correction to actual values\n"));
    // ... a rebuild zooms in by the larger correction.
    const GUID mode = GUID_StereoOutput_RowInterlaced;
    ASSERT_EQ(S_OK, m.source->SetOutputMode(&mode));
    r = m.mux->GetRenderer();
    EXPECT_EQ(103.0, r->GetZoom());
    EXPECT_EQ(2.0, r->GetCrossCorrection());
    EXPECT_TRUE(m_session.Calls().empty());
}

TEST_F(MuxTuning, AHeadRefusingAWriteLeavesNoShiftInEitherHead)
{
    MuxHolder m;
    Attach(m);
    ASSERT_EQ(S_OK, m.mux->ProbeHardwareAlignment());
    ASSERT_TRUE(m.mux->IsHardwareAlignment());
    // The right head now refuses its horizontal shift.
    m_session.Configure(kFakeCamRight, [](FakeCamHeadConfig &c) { c.items[0].setResult = E_FAIL; });
    MuxDebugLines lines;
    ASSERT_EQ(S_OK, m.source->SetCameraCalibration(1.5, 2.0, Keep, Keep, 0.0));
    EXPECT_TRUE(lines.Has("    could not set right H correction\n"));
    EXPECT_FALSE(lines.Has("    could not set left H correction\n"));
    // The left head took 150 on the way but is back at 0, as is every
    // vertical shift: the renderer alone corrects the pair.
    EXPECT_EQ(0, Item(kFakeCamLeft, 0));
    EXPECT_EQ(0, Item(kFakeCamLeft, 1));
    EXPECT_EQ(0, Item(kFakeCamRight, 1));
    const GUID mode = GUID_StereoOutput_VHalfLR;
    ASSERT_EQ(S_OK, m.source->SetOutputMode(&mode));
    CBaseStereoSampleRenderer *r = m.mux->GetRenderer();
    EXPECT_FLOAT_EQ(1.5, r->GetCrossCorrection());
    EXPECT_FLOAT_EQ(2.0, r->GetVerticalCorrection());
    EXPECT_FLOAT_EQ(102.0, r->GetZoom());
    EXPECT_EQ(0, Item(kFakeCamLeft, 0));

    // A read that fails on one head only: no alignment, nothing written.
    m_session.ResetHeads();
    m_session.Configure(kFakeCamLeft, [](FakeCamHeadConfig &c) { c.items[1].getResult = E_FAIL; });
    m_session.ClearCalls();
    ASSERT_EQ(S_OK, m.mux->ProbeHardwareAlignment());
    EXPECT_FALSE(m.mux->IsHardwareAlignment());
    for (const FakeCamPropertyCall &c : m_session.Calls())
        EXPECT_EQ(kFakeCamGet, c.kind) << Describe(c);
    r = m.mux->GetRenderer();
    EXPECT_FLOAT_EQ(102.0, r->GetZoom());
}

TEST_F(MuxTuning, ExposureSequenceLeftHeadThenRight)
{
    MuxHolder m;
    Attach(m);
    ASSERT_EQ(S_OK, m.mux->ApplyCameraSettings(true));
    // The kit's heads do not serve the set: every write fails, none is skipped.
    std::vector<Call> want;
    for (LONG head = 0; head < 2; ++head)
        for (const Call &c : std::vector<Call>{{head, S, E, 32, 0},
                                               {head, S, E, 39, 1},
                                               {head, S, E, 32, 1},
                                               {head, S, E, 39, 0},
                                               {head, S, E, 32, 0},
                                               {head, S, E, 32, 1},
                                               {head, S, E, 34, 20},
                                               {head, S, E, 33, 3}})
            want.push_back(c);
    ExpectCalls(want);
    for (const FakeCamPropertyCall &c : m_session.Calls())
        EXPECT_EQ(E_PROP_SET_UNSUPPORTED, c.result);

    // Without reset the first two writes are left out; a head that serves the
    // set takes the values.
    for (int head = 0; head < 2; ++head)
        for (ULONG id : {32u, 33u, 34u, 39u})
            m_session.SetItem(head,
                              {PROPSETID_CameraExposureStep, id, -1, LONG_MIN, LONG_MAX, S_OK, S_OK, 0, 0});
    m_session.ClearCalls();
    ASSERT_EQ(S_OK, m.mux->ApplyCameraSettings(false));
    EXPECT_EQ(12u, m_session.Calls().size());
    EXPECT_EQ(20, m_session.ItemValue(kFakeCamRight, PROPSETID_CameraExposureStep, 34));
    EXPECT_EQ(3, m_session.ItemValue(kFakeCamLeft, PROPSETID_CameraExposureStep, 33));

    // Automatic exposure cannot be switched on: every path stores off.
    ASSERT_EQ(S_OK, m.source->SetExposureAuto(1));
    short on = 1;
    m.source->GetExposureAuto(&on);
    EXPECT_EQ(0, on);
}

TEST_F(MuxTuning, EyeExposureStepsEachHead)
{
    for (int head = 0; head < 2; ++head)
        m_session.SetItem(head, {PROPSETID_CameraExposureStep, 34, -1, LONG_MIN, LONG_MAX, S_OK, S_OK, 0, 0});
    MuxHolder m;
    Attach(m);
    ASSERT_EQ(S_OK, m.source->SetExposure(50.0));
    CExposureStepper *left = m.mux->GetStepper(0);
    // The first sample takes the target; two more below it step the left
    // head up to 21.
    for (int i = 0; i < 3; ++i) {
        left->Arm();
        m.mux->SetEyeExposureLeft(0.2);
    }
    EXPECT_EQ(21, m_session.ItemValue(kFakeCamLeft, PROPSETID_CameraExposureStep, 34));
    EXPECT_EQ(0.5, left->GetTarget());
    // The right head aims at the exposure target while the left one searches.
    CExposureStepper *right = m.mux->GetStepper(1);
    for (int i = 0; i < 3; ++i) {
        right->Arm();
        m.mux->SetEyeExposureRight(0.9);
    }
    EXPECT_EQ(19, m_session.ItemValue(kFakeCamRight, PROPSETID_CameraExposureStep, 34));
    EXPECT_EQ(0.5, right->GetTarget());
    // An unarmed sample sends nothing.
    m_session.ClearCalls();
    EXPECT_EQ(S_FALSE, m.mux->SetEyeExposureLeft(0.2));
    EXPECT_TRUE(m_session.Calls().empty());
}

// The stepper as a unit: measurements fed one armed sample at a time, and
// whether a step is to be sent and which.
TEST(ExposureStepper, SearchesUpAndDownThenReturnsToTheBestStep)
{
    struct Sample {
        double measured;
        bool sends;
        LONG step;
    };
    // Target 0.3: two samples per step (settle count 2); up while below, the
    // first decision counts as a turn, down after overshooting, then up
    // again: the third turn ends the search at the best step seen (22).
    const Sample samples[] = {
        {0.10, false, 20},                     // takes the target: a new search
        {0.10, false, 20}, {0.10, true, 21},   // up (turn 1)
        {0.20, false, 21}, {0.20, true, 22},   //
        {0.29, false, 22}, {0.29, true, 23},   // best so far at 22 (error 0.01)
        {0.40, false, 23}, {0.40, true, 22},   // down (turn 2)
        {0.35, false, 22}, {0.35, true, 21},   //
        {0.25, false, 21}, {0.25, true, 22},   // up (turn 3): back to the best step
        {0.25, false, 22}, {0.25, false, 22},  // quiet afterwards
    };
    CExposureStepper stepper;
    EXPECT_EQ(20, stepper.GetCurrentStep());
    EXPECT_FALSE(stepper.IsActive());
    int i = 0;
    for (const Sample &s : samples) {
        stepper.Arm();
        LONG step = -1;
        EXPECT_EQ(s.sends, stepper.Step(s.measured, 0.3, &step)) << "sample " << i;
        EXPECT_EQ(s.step, step) << "sample " << i;
        ++i;
    }
    EXPECT_FALSE(stepper.IsActive());
    EXPECT_EQ(22, stepper.GetCurrentStep());
    EXPECT_DOUBLE_EQ(0.25, stepper.GetFinalValue());
    EXPECT_NEAR(0.01, stepper.GetFinalError(), 1e-12);
    // A new target starts a new search (the first sample only arms it).
    stepper.Arm();
    LONG step = 0;
    EXPECT_FALSE(stepper.Step(0.9, 0.5, &step));
    EXPECT_TRUE(stepper.IsActive());
}

TEST(ExposureStepper, BoundsAndSamplesWithoutAFrame)
{
    struct Case {
        const char *what;
        double measured, target;
        int samples;
        LONG lastStep;
    };
    // Stepping stops at the bounds 0 and 30 but still answers true.
    const Case cases[] = {
        {"up to the maximum", 0.0, 1.0, 40, 30},
        {"down to the minimum", 1.0, 0.0, 60, 0},
        {"on target", 0.5, 0.5, 6, 20},
    };
    for (const Case &c : cases) {
        CExposureStepper stepper;
        LONG step = -1;
        stepper.Step(c.measured, c.target, &step);  // takes the target
        bool sent = false;
        for (int i = 0; i < c.samples; ++i) {
            stepper.Arm();
            sent = stepper.Step(c.measured, c.target, &step);
        }
        EXPECT_TRUE(sent) << c.what;
        EXPECT_EQ(c.lastStep, step) << c.what;
        EXPECT_TRUE(stepper.IsActive()) << c.what;
    }
    // Without a new frame nothing is counted.
    CExposureStepper stepper;
    LONG step = 0;
    stepper.Step(0.1, 0.3, &step);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(stepper.Step(0.1, 0.3, &step));
    EXPECT_EQ(20, step);
}

namespace {

// A buffer whose last byte is followed by a page that cannot be read.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t bytes) : m_bytes(bytes)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const size_t page = info.dwPageSize;
        m_pages = (bytes + page - 1) / page + 1;
        m_base = static_cast<BYTE *>(
            VirtualAlloc(nullptr, m_pages * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(m_base + (m_pages - 1) * page, page, PAGE_NOACCESS, &old);
        m_data = m_base + (m_pages - 1) * page - bytes;
    }
    ~GuardedBuffer() { VirtualFree(m_base, 0, MEM_RELEASE); }
    BYTE *data() { return m_data; }
    size_t size() const { return m_bytes; }

private:
    size_t m_bytes, m_pages = 0;
    BYTE *m_base = nullptr;
    BYTE *m_data = nullptr;
};

BITMAPINFOHEADER Header(LONG w, LONG h, WORD bits, DWORD sizeImage)
{
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof bih;
    bih.biWidth = w;
    bih.biHeight = h;
    bih.biPlanes = 1;
    bih.biBitCount = bits;
    bih.biSizeImage = sizeImage;
    return bih;
}

}  // namespace

TEST(BrightnessMeasure, EveryDepthAndBoundedReads)
{
    struct Case {
        const char *what;
        LONG width, height;
        WORD bits;
        BYTE fill;
        double want;
    };
    const Case cases[] = {
        {"24-bit 640 x 480 grey 128", 640, 480, 24, 128, 128.0 / 255.0},
        {"32-bit top-down 320 x -240 grey 64", 320, -240, 32, 64, 64.0 / 255.0},
        {"24-bit odd 161 x 121 white", 161, 121, 24, 255, 1.0},
        {"small view: quarter and third steps", 8, 6, 32, 10, 10.0 / 255.0},
        {"16 bits are not measured", 640, 480, 16, 128, -1.0},
        {"8 bits are not measured", 640, 480, 8, 128, -1.0},
        {"a view of 3 columns has no step", 3, 480, 24, 128, -1.0},
    };
    for (const Case &c : cases) {
        const LONG h = c.height < 0 ? -c.height : c.height;
        const size_t stride = (static_cast<size_t>(c.width) * c.bits + 31) / 32 * 4;
        GuardedBuffer buffer(stride * h);
        memset(buffer.data(), c.fill, buffer.size());
        const BITMAPINFOHEADER bih = Header(c.width, c.height, c.bits, static_cast<DWORD>(stride * h));
        EXPECT_NEAR(c.want, CMuxedImage::MeasureBrightness(&bih, buffer.data(), buffer.size()), 1e-9)
            << c.what;
    }
    // Channels weigh 0.299 red, 0.587 green, 0.114 blue.
    GuardedBuffer colour(640 * 480 * 4);
    for (size_t i = 0; i < colour.size(); i += 4) {
        colour.data()[i] = 200;      // blue
        colour.data()[i + 1] = 100;  // green
        colour.data()[i + 2] = 50;   // red
    }
    BITMAPINFOHEADER bih = Header(640, 480, 32, 640 * 480 * 4);
    EXPECT_NEAR((0.299 * 50 + 0.587 * 100 + 0.114 * 200) / 255.0,
                CMuxedImage::MeasureBrightness(&bih, colour.data(), colour.size()), 1e-9);

    // A header claiming a larger image than the sample holds: the stride
    // follows the claim, but no read passes the sample's end (the page
    // after it cannot be read).
    GuardedBuffer small(640 * 240 * 3);
    memset(small.data(), 90, small.size());
    bih = Header(640, 480, 24, 640 * 480 * 3 * 4);
    const double measured = CMuxedImage::MeasureBrightness(&bih, small.data(), small.size());
    EXPECT_NEAR(90.0 / 255.0, measured, 1e-9);
    // Nothing readable: no answer.
    bih = Header(640, 480, 24, 0xFFFFFFF0u);
    EXPECT_EQ(-1.0, CMuxedImage::MeasureBrightness(&bih, small.data(), small.size()));
    EXPECT_EQ(-1.0, CMuxedImage::MeasureBrightness(&bih, small.data(), 2));
    EXPECT_EQ(-1.0, CMuxedImage::MeasureBrightness(nullptr, small.data(), small.size()));
}
