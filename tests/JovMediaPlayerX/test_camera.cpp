// The control's camera members with the camera test kit's two fake heads: the
// two-head, one-head and virtual-camera previews read back from the screen,
// the camera pair finder, the preferred media type per device in the
// registry, the camera property frame, the current camera frame, and the
// calibration, exposure and test-pattern values passed through to the
// multiplexer. Also what outside input must not reach: monikers that are not
// capture devices, registry names and sizes out of bounds, members called
// with nothing open or with the heads held elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CameraControlHost.h"
#include "ChildProcess.h"
#include "FakeCameraKit.h"
#include "platform/axhost/AxEventSink.h"
#include "mux/PushMux.h"
#include "mux/CameraShareRecord.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/TickHeartbeat.h"

using namespace cameratest;

namespace {

// The heads' colours (0x00RRGGBB).
constexpr DWORD kLeftColour = 0xC02010;
constexpr DWORD kRightColour = 0x1040D0;
constexpr char kSourcesKey[] = "Software\\Quendara\\MediaPlayer\\Sources";

class Camera : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSourcesKey);
        ASSERT_TRUE(session.Ready());
        session.ResetHeads();
        for (int head = 0; head < kFakeCamHeadCount; ++head)
            session.SetFormats(
                head, {{kFakeCamRGB32, 320, 240}, {kFakeCamRGB24, 320, 240}, {kFakeCamRGB32, 160, 120}});
        session.SetSolid(kFakeCamLeft, kLeftColour);
        session.SetSolid(kFakeCamRight, kRightColour);
        left = HeadName(kFakeCamLeft);
        right = HeadName(kFakeCamRight);
        ASSERT_FALSE(left.empty());
        ASSERT_FALSE(right.empty());
        ASSERT_TRUE(host.Ok());
    }

    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSourcesKey); }

    // The machine key stays the real one: Direct3D finds the display through it.
    Ole ole;
    FakeCameraSession session;
    std::string left, right;
    CameraHost host;
};

// ---- nothing open, values passed through

TEST_F(Camera, WithNothingOpenTheMembersAnswerTheirNoMultiplexerValuesEveryTime)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(-1.0, host.Get(kExposure).dblVal);
        EXPECT_EQ(-1, host.Get(kExposureAuto).iVal);
        EXPECT_EQ(0, host.Get(kRenderTestPattern).iVal);
        long status = 7;
        EXPECT_EQ(S_OK, host.Call(kGetAutoCalibrateStatus, {AxArgRef(VT_I4, &status)}));
        EXPECT_EQ(0, status);
        EXPECT_EQ(S_OK, host.Call(kAutoCalibrate));
        EXPECT_EQ(S_OK, host.Call(kCancelAutoCalibrate));
        EXPECT_EQ(S_OK, host.Call(kSetCameraCalibration,
                                  {AxArgR8(1), AxArgR8(2), AxArgR8(3), AxArgR8(4), AxArgR8(5)}));
        double v[5] = {11, 12, 13, 14, 15};
        EXPECT_EQ(S_OK, host.Call(kGetCameraCalibration,
                                  {AxArgRef(VT_R8, &v[0]), AxArgRef(VT_R8, &v[1]), AxArgRef(VT_R8, &v[2]),
                                   AxArgRef(VT_R8, &v[3]), AxArgRef(VT_R8, &v[4])}));
        EXPECT_EQ((std::vector<double>{11, 12, 13, 14, 15}), std::vector<double>(v, v + 5));
        IUnknown *sample = reinterpret_cast<IUnknown *>(1);
        EXPECT_EQ(S_OK, host.Call(kGetCameraSample, {AxArgRef(VT_UNKNOWN, &sample)}));
        EXPECT_EQ(nullptr, sample);
        host.Put(kExposure, AxArgR8(40));
        host.Put(kExposureAuto, AxArgI2(1));
        host.Put(kRenderTestPattern, AxArgI2(1));
        EXPECT_EQ(0, host.Get(kRenderTestPattern).iVal);
        EXPECT_EQ(0, host.Call(kIsPreview));
        EXPECT_EQ(S_OK, host.Call(kClose));
        EXPECT_EQ(4, host.Call(kGetState));
    }
}

// A multiplexer that records what the control hands it and answers what the
// test chooses.
class RecordingMux : public CPushMux {
public:
    explicit RecordingMux(HRESULT *hr) : CPushMux(nullptr, nullptr, hr, false, true, true, 0, 0, false) {}
    STDMETHODIMP SetExposureAuto(short value) override
    {
        exposureAutoSet.push_back(value);
        return S_OK;
    }
    STDMETHODIMP GetExposureAuto(short *value) override
    {
        *value = exposureAuto;
        return S_OK;
    }
    STDMETHODIMP SetRenderTestPattern(short value) override
    {
        testPatternSet.push_back(value);
        return CPushMux::SetRenderTestPattern(value);
    }
    STDMETHODIMP GetCameraCalibration(double *x, double *y, double *t, double *b, double *z) override
    {
        return failCalibration ? E_FAIL : CPushMux::GetCameraCalibration(x, y, t, b, z);
    }
    STDMETHODIMP GetAutoCalibrateStatus(LONG *status) override
    {
        *status = calibrateStatus;
        return S_OK;
    }
    std::vector<short> exposureAutoSet, testPatternSet;
    short exposureAuto = 0;
    bool failCalibration = false;
    LONG calibrateStatus = 0;
};

TEST_F(Camera, ValuesPassThroughToTheMultiplexerWithTheAutomaticExposureFlagInverted)
{
    HRESULT hr = S_OK;
    auto *mux = new RecordingMux(&hr);
    mux->NonDelegatingAddRef();
    ASSERT_EQ(S_OK, hr);
    host.control->HoldMuxSource(static_cast<IJovDuvoMuxSource *>(mux));

    // The host's value v goes in as 1 - v; the multiplexer's m comes out as 1 - m.
    host.Put(kExposureAuto, AxArgI2(1));
    host.Put(kExposureAuto, AxArgI2(0));
    EXPECT_EQ((std::vector<short>{0, 1}), mux->exposureAutoSet);
    mux->exposureAuto = 0;
    EXPECT_EQ(1, host.Get(kExposureAuto).iVal);
    mux->exposureAuto = 1;
    EXPECT_EQ(0, host.Get(kExposureAuto).iVal);

    host.Put(kExposure, AxArgR8(42.5));
    EXPECT_EQ(42.5, host.Get(kExposure).dblVal);
    host.Put(kExposure, AxArgR8(std::nan("")));
    EXPECT_EQ(42.5, host.Get(kExposure).dblVal);

    // The test pattern is on (1) for every value of 1 or more, else off (0).
    for (short v : {5, 1, 0, -3})
        host.Put(kRenderTestPattern, AxArgI2(v));
    EXPECT_EQ((std::vector<short>{1, 1, 0, 0}), mux->testPatternSet);
    host.Put(kRenderTestPattern, AxArgI2(2));
    EXPECT_EQ(1, host.Get(kRenderTestPattern).iVal);

    EXPECT_EQ(S_OK, host.Call(kSetCameraCalibration,
                              {AxArgR8(1.5), AxArgR8(-2.5), AxArgR8(3), AxArgR8(0.25), AxArgR8(120)}));
    double v[5] = {};
    auto read = [&] {
        return host.Call(kGetCameraCalibration,
                         {AxArgRef(VT_R8, &v[0]), AxArgRef(VT_R8, &v[1]), AxArgRef(VT_R8, &v[2]),
                          AxArgRef(VT_R8, &v[3]), AxArgRef(VT_R8, &v[4])});
    };
    EXPECT_EQ(S_OK, read());
    double expected[5] = {};
    mux->CPushMux::GetCameraCalibration(&expected[0], &expected[1], &expected[2], &expected[3], &expected[4]);
    EXPECT_EQ(1.5, v[0]);
    EXPECT_EQ(-2.5, v[1]);
    EXPECT_EQ(3.0, v[2]);
    EXPECT_EQ(0.25, v[3]);
    EXPECT_EQ(expected[4], v[4]);
    // A multiplexer that fails the call leaves the host's variables alone.
    mux->failCalibration = true;
    double kept[5] = {7, 7, 7, 7, 7};
    std::copy(kept, kept + 5, v);
    EXPECT_EQ(S_OK, read());
    EXPECT_EQ(std::vector<double>(kept, kept + 5), std::vector<double>(v, v + 5));

    long status = 9;
    for (LONG s : {AutoCalibrate_Cancelled, AutoCalibrate_Idle, AutoCalibrate_Requested}) {
        mux->calibrateStatus = s;
        EXPECT_EQ(S_OK, host.Call(kGetAutoCalibrateStatus, {AxArgRef(VT_I4, &status)}));
        EXPECT_EQ(s, status);
    }
    EXPECT_EQ(S_OK, host.Call(kClose));
    EXPECT_EQ(nullptr, host.control->MuxSource());
    EXPECT_EQ(0u, mux->NonDelegatingRelease());
}

// ---- previews

struct OutputCase {
    const char *what;
    long renderer;
    bool alternateRows;  // else the middle shows the red-cyan mix
};
constexpr OutputCase kOutputs[] = {
    {"red-cyan anaglyph", StereoOutput_AnaglyphRedCyan, false},
    {"row interlaced", StereoOutput_RowInterlaced, true},
};

void ExpectShowsBothHeads(CameraHost &host)
{
    for (const OutputCase &o : kOutputs) {
        SCOPED_TRACE(o.what);
        host.Put(kRenderer, AxArgI4(o.renderer));
        Shot s;
        const bool shown = PumpUntil([&] {
            s = host.Capture();
            return o.alternateRows ? RowsAlternate(s, kLeftColour, kRightColour)
                                   : s.width > 0 && Near(s.At(0.5, 0.5), RedCyan(kLeftColour, kRightColour));
        });
        EXPECT_TRUE(shown) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0);
    }
}

TEST_F(Camera, TwoHeadPreviewShowsBothHeadsInTheChosenOutputMode)
{
    host.Put(kFullscreen, AxArgI2(1));
    struct LayoutCase {
        short needsDeinterlace;
        const GUID *layout;
    };
    const LayoutCase layouts[] = {
        {-1, &GUID_StereoLayout_Separate},
        {1, &GUID_StereoLayout_SeparateInterlaced},
        {0, &GUID_StereoLayout_Separate},
    };
    for (const LayoutCase &c : layouts) {
        SCOPED_TRACE(c.needsDeinterlace);
        ASSERT_EQ(S_OK, host.Call(kPreviewDuvoCamera, {AxArgStr(left.c_str()), AxArgStr(right.c_str()),
                                                       AxArgI2(c.needsDeinterlace), AxArgR8(15.0)}));
        EXPECT_EQ(2, host.Call(kGetState));
        // A camera graph is a preview, not open media.
        EXPECT_EQ(1, host.Call(kIsPreview));
        EXPECT_EQ(0, host.Call(kIsOpen));
        for (const char *name : {"LeftSource", "RightSource", "3D Multiplexer"})
            EXPECT_TRUE(HasFilter(host.control, name)) << name;
        IJovDuvoMuxSource *mux = host.control->MuxSource();
        ASSERT_NE(nullptr, mux);
        GUID layout = GUID_NULL, mode = GUID_NULL;
        mux->GetInputLayout(&layout);
        mux->GetOutputMode(&mode);
        EXPECT_TRUE(IsEqualGUID(*c.layout, layout));
        EXPECT_TRUE(IsEqualGUID(GUID_StereoOutput_HRL, mode));
        EXPECT_EQ(1, mux->IsStereoConnected());
        double rate = 0.0;
        mux->GetFrameRate(&rate);
        EXPECT_NEAR(15.0, rate, 0.01);
        short analyse = 1;
        mux->GetAnalyseFrames(&analyse);
        EXPECT_EQ(0, analyse);
        if (c.needsDeinterlace < 0) {
            ExpectShowsBothHeads(host);
            // The multiplexer keeps its automatic exposure off whatever it is
            // given: the control reports that, inverted, as 1.
            for (short v : {1, 0}) {
                host.Put(kExposureAuto, AxArgI2(v));
                EXPECT_EQ(1, host.Get(kExposureAuto).iVal);
            }
            host.Put(kExposure, AxArgR8(55.0));
            EXPECT_EQ(55.0, host.Get(kExposure).dblVal);
            double exposure = 0.0;
            mux->GetExposure(&exposure);
            EXPECT_EQ(55.0, exposure);
        }
    }
    EXPECT_EQ(S_OK, host.Call(kClose));
    EXPECT_EQ(4, host.Call(kGetState));
    EXPECT_EQ(nullptr, host.control->MuxSource());
    EXPECT_EQ(0, host.Call(kIsPreview));
    // The heads are free again.
    EXPECT_EQ(0u, session.Holder(kFakeCamLeft));
    EXPECT_EQ(0u, session.Holder(kFakeCamRight));
}

TEST_F(Camera, CameraSampleIsHandedOutWithItsTypeOnlyWhileRunning)
{
    ASSERT_EQ(S_OK, host.Call(kPreviewDuvoCamera,
                              {AxArgStr(left.c_str()), AxArgStr(right.c_str()), AxArgI2(0), AxArgR8(30.0)}));
    IUnknown *sample = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        EXPECT_EQ(S_OK, host.Call(kGetCameraSample, {AxArgRef(VT_UNKNOWN, &sample)}));
        return sample != nullptr;
    }));
    IMediaSample *media = nullptr;
    ASSERT_EQ(S_OK, sample->QueryInterface(IID_IMediaSample, reinterpret_cast<void **>(&media)));
    AM_MEDIA_TYPE *type = nullptr;
    ASSERT_EQ(S_OK, media->GetMediaType(&type));
    ASSERT_NE(nullptr, type);
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, type->majortype));
    DeleteMediaType(type);
    media->Release();
    sample->Release();

    EXPECT_EQ(S_OK, host.Call(kPause));
    EXPECT_EQ(1, host.Call(kGetState));
    sample = reinterpret_cast<IUnknown *>(1);
    EXPECT_EQ(S_OK, host.Call(kGetCameraSample, {AxArgRef(VT_UNKNOWN, &sample)}));
    EXPECT_EQ(nullptr, sample);
    EXPECT_EQ(S_OK, host.Call(kClose));
}

TEST_F(Camera, OneHeadPreviewCutsTheOneFrameByTheGivenLayout)
{
    host.Put(kFullscreen, AxArgI2(1));
    struct LayoutCase {
        long splitter;
        const GUID *layout;
    };
    // 6 and 12 have no layout of their own here: the multiplexer takes Separate.
    const LayoutCase layouts[] = {
        {StereoLayout_HLR, &GUID_StereoLayout_HLR},
        {StereoLayout_VRL, &GUID_StereoLayout_VRL},
        {StereoLayout_Separate, &GUID_StereoLayout_Separate},
        {StereoLayout_FrameSequential, &GUID_StereoLayout_Separate},
        {99, &GUID_StereoLayout_Separate},
    };
    for (const LayoutCase &c : layouts) {
        SCOPED_TRACE(c.splitter);
        ASSERT_EQ(S_OK, host.Call(kPreviewDuvoCameraSingle,
                                  {AxArgStr(left.c_str()), AxArgI4(c.splitter), AxArgR8(20.0)}));
        EXPECT_EQ(2, host.Call(kGetState));
        EXPECT_TRUE(HasFilter(host.control, "LeftSource"));
        EXPECT_FALSE(HasFilter(host.control, "RightSource"));
        IJovDuvoMuxSource *mux = host.control->MuxSource();
        ASSERT_NE(nullptr, mux);
        GUID layout = GUID_NULL;
        mux->GetInputLayout(&layout);
        EXPECT_TRUE(IsEqualGUID(*c.layout, layout));
        EXPECT_EQ(0, mux->IsStereoConnected());
    }
    // Both views come from the one head: side by side halves of one colour.
    ASSERT_EQ(S_OK, host.Call(kPreviewDuvoCameraSingle,
                              {AxArgStr(left.c_str()), AxArgI4(StereoLayout_HLR), AxArgR8(20.0)}));
    host.Put(kRenderer, AxArgI4(StereoOutput_AnaglyphRedCyan));
    Shot s;
    EXPECT_TRUE(PumpUntil([&] {
        s = host.Capture();
        return s.width > 0 && Near(s.At(0.5, 0.5), kLeftColour);
    })) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0);
    EXPECT_EQ(S_OK, host.Call(kClose));
}

TEST_F(Camera, VirtualCameraOpensTheHeadsItselfWithAndWithoutRendering)
{
    host.Put(kFullscreen, AxArgI2(1));
    for (short render : {1, 0}) {
        SCOPED_TRACE(render);
        ASSERT_EQ(S_OK, host.Call(kPreviewVirtualCamera, {AxArgI2(render)}));
        EXPECT_EQ(2, host.Call(kGetState));
        // The multiplexer added the heads it found by their product ids.
        EXPECT_TRUE(HasFilter(host.control, "LeftSource"));
        EXPECT_TRUE(HasFilter(host.control, "RightSource"));
        IJovDuvoMuxSource *mux = host.control->MuxSource();
        ASSERT_NE(nullptr, mux);
        short analyse = -1;
        mux->GetAnalyseFrames(&analyse);
        EXPECT_EQ(render, analyse);
        EXPECT_EQ(1, host.Call(kIsPreview));
        ExpectShowsBothHeads(host);
        // The multiplexer that holds the heads publishes what it makes.
        EXPECT_TRUE(PumpUntil([&] { return host.Call(kIsCameraSharing) == 1; }));
    }
    EXPECT_EQ(S_OK, host.Call(kClose));
    EXPECT_EQ(0, host.Call(kIsCameraSharing));
}

TEST_F(Camera, FindCamerasReportsTheKitHeads)
{
    EXPECT_EQ(0, host.Get(kFoundLeftCamera).iVal);
    EXPECT_EQ(1, host.Call(kFindCameras));
    EXPECT_EQ(1, host.Get(kFoundLeftCamera).iVal);
    EXPECT_EQ(1, host.Get(kFoundRightCamera).iVal);
    // Read-only: a set is refused and changes nothing.
    EXPECT_TRUE(FAILED(AxPutProperty(host.Disp(), kFoundLeftCamera, AxArgI2(0))));
    EXPECT_EQ(1, host.Get(kFoundLeftCamera).iVal);
}

// ---- the preferred media type per device

TEST_F(Camera, DefaultMediaTypeIsKeptPerDeviceUnderAKeyWithoutBackslashes)
{
    const std::string name = "@device:pnp:\\\\?\\usb#vid_0ac8&pid_2751#1\\global";
    const std::string key =
        "Software\\Quendara\\MediaPlayer\\Sources\\@device:pnp://?/usb#vid_0ac8&pid_2751#1/global";
    long n = 5;
    // Reading a device without a value answers -1 and makes its key.
    EXPECT_EQ(S_OK, host.Call(kGetDefaultMediaTypeForSource, {AxArgStr(name.c_str()), AxArgRef(VT_I4, &n)}));
    EXPECT_EQ(-1, n);
    EXPECT_TRUE(KeyExists(key));
    EXPECT_EQ(S_OK, host.Call(kSetDefaultMediaTypeForSource, {AxArgStr(name.c_str()), AxArgI4(2)}));
    EXPECT_EQ(S_OK, host.Call(kGetDefaultMediaTypeForSource, {AxArgStr(name.c_str()), AxArgRef(VT_I4, &n)}));
    EXPECT_EQ(2, n);
    EXPECT_EQ(2u, ReadDword(key, "DefaultMediaType"));

    // An empty name fails and leaves the out value alone.
    n = 5;
    EXPECT_EQ(E_FAIL, host.Call(kGetDefaultMediaTypeForSource, {AxArgStr(""), AxArgRef(VT_I4, &n)}));
    EXPECT_EQ(5, n);
    EXPECT_EQ(E_FAIL, host.Call(kSetDefaultMediaTypeForSource, {AxArgStr(""), AxArgI4(1)}));
    EXPECT_EQ(E_FAIL, host.control->GetDefaultMediaTypeForSource(name, nullptr));

    // Names that are not capture devices and sizes out of bounds never reach the registry.
    const std::string tooLong = "@device:pnp:" + std::string(300, 'x');
    struct Refused {
        const char *what;
        std::string name;
        long index;
    };
    const Refused refused[] = {
        {"a file", "C:\\windows\\win.ini", 1},
        {"a URL", "http://127.0.0.1/x", 1},
        {"a relative key", "..\\..\\Run", 1},
        {"a name longer than a key", tooLong, 1},
        {"a control character", std::string("@device:pnp:a\nb"), 1},
        {"an index below -1", name, -2},
        {"an index far past any pin's list", name, 100000},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(E_INVALIDARG, host.control->SetDefaultMediaTypeForSource(r.name, r.index));
        if (r.index == 1) {
            n = 5;
            EXPECT_EQ(E_INVALIDARG, host.control->GetDefaultMediaTypeForSource(r.name, &n));
            EXPECT_EQ(5, n);
        }
    }
    EXPECT_EQ(2u, ReadDword(key, "DefaultMediaType"));
    EXPECT_FALSE(KeyExists("Software\\Quendara\\MediaPlayer\\Sources\\C:"));
    EXPECT_FALSE(KeyExists("Software\\Quendara\\MediaPlayer\\Run"));

    // A value of the wrong type reads as none.
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_WRITE, &k));
    RegSetValueExA(k, "DefaultMediaType", 0, REG_SZ, reinterpret_cast<const BYTE *>("3"), 2);
    RegCloseKey(k);
    EXPECT_EQ(S_OK, host.control->GetDefaultMediaTypeForSource(name, &n));
    EXPECT_EQ(-1, n);
}

TEST_F(Camera, PreviewConnectsEachHeadWithItsStoredMediaType)
{
    // Index 2 of the heads' list: RGB32 160 x 120.
    EXPECT_EQ(S_OK, host.control->SetDefaultMediaTypeForSource(left, 2));
    // An index the device does not offer connects as if none were stored.
    EXPECT_EQ(S_OK, host.control->SetDefaultMediaTypeForSource(right, 50));
    ASSERT_EQ(S_OK, host.Call(kPreviewDuvoCamera,
                              {AxArgStr(left.c_str()), AxArgStr(right.c_str()), AxArgI2(0), AxArgR8(30.0)}));
    EXPECT_EQ((SIZE{160, 120}), ConnectedSize(host.control, "LeftSource"));
    EXPECT_EQ((SIZE{320, 240}), ConnectedSize(host.control, "RightSource"));
    EXPECT_EQ(S_OK, host.Call(kClose));
}

// ---- outside input and failures

TEST_F(Camera, OnlyCaptureDeviceMonikersAreBound)
{
    WCHAR clsid[64];
    StringFromGUID2(CLSID_AviDest, clsid, 64);
    const std::string classMoniker = "clsid:" + std::string(clsid + 1, clsid + 37) + ":";
    const std::string names[] = {
        media::PathOf("nothing.avi"),
        "file:///C:/windows/win.ini",
        "http://127.0.0.1:9/x.avi",
        classMoniker,
        "@device:sw:" + std::string(clsid, clsid + 38) + "!" + classMoniker,
        left + "!" + classMoniker,
    };
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(&graph)));
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        IBaseFilter *filter = reinterpret_cast<IBaseFilter *>(1);
        EXPECT_TRUE(FAILED(CJovMediaPlayerXCtrl::AddFilterByMonikerName(name.c_str(), graph, &filter, "x")));
        EXPECT_EQ(nullptr, filter);
        EXPECT_EQ(E_FAIL, host.Call(kPreviewDuvoCamera, {AxArgStr(name.c_str()), AxArgStr(right.c_str()),
                                                         AxArgI2(0), AxArgR8(30.0)}));
        EXPECT_EQ(E_FAIL,
                  host.Call(kPreviewDuvoCameraSingle, {AxArgStr(name.c_str()), AxArgI4(8), AxArgR8(30.0)}));
        EXPECT_EQ(4, host.Call(kGetState));
        EXPECT_EQ(nullptr, host.control->Graph());
    }
    IEnumFilters *e = nullptr;
    IBaseFilter *f = nullptr;
    ASSERT_EQ(S_OK, graph->EnumFilters(&e));
    EXPECT_EQ(S_FALSE, e->Next(1, &f, nullptr));
    e->Release();
    graph->Release();
    // An empty name adds nothing and fails at the pin.
    EXPECT_EQ(E_FAIL, host.Call(kPreviewDuvoCamera,
                                {AxArgStr(""), AxArgStr(right.c_str()), AxArgI2(0), AxArgR8(30.0)}));
    EXPECT_EQ(nullptr, host.control->Graph());
}

TEST_F(Camera, HeadsHeldByAnotherPreviewFailTheSecondOneWhichHoldsNoGraph)
{
    CameraHost other(40, 300);
    ASSERT_TRUE(other.Ok());
    ASSERT_EQ(S_OK, host.Call(kPreviewDuvoCamera,
                              {AxArgStr(left.c_str()), AxArgStr(right.c_str()), AxArgI2(0), AxArgR8(30.0)}));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(E_FAIL, other.Call(kPreviewDuvoCamera, {AxArgStr(left.c_str()), AxArgStr(right.c_str()),
                                                          AxArgI2(0), AxArgR8(30.0)}));
        EXPECT_EQ(E_FAIL,
                  other.Call(kPreviewDuvoCameraSingle, {AxArgStr(right.c_str()), AxArgI4(8), AxArgR8(30.0)}));
        EXPECT_EQ(4, other.Call(kGetState));
        EXPECT_EQ(nullptr, other.control->MuxSource());
        EXPECT_EQ(0, other.Call(kIsPreview));
        EXPECT_EQ(-1.0, other.Get(kExposure).dblVal);
    }
    // The first keeps running.
    EXPECT_EQ(2, host.Call(kGetState));
    EXPECT_EQ(S_OK, host.Call(kClose));
    EXPECT_EQ(S_OK, other.Call(kPreviewDuvoCamera,
                               {AxArgStr(left.c_str()), AxArgStr(right.c_str()), AxArgI2(0), AxArgR8(30.0)}));
    EXPECT_EQ(S_OK, other.Call(kClose));
}

// ---- the camera property frame

// What the property frame was given.
struct FrameCall {
    int calls = 0;
    HWND parent = nullptr;
    std::wstring caption;
    ULONG objects = 0;
    std::vector<CLSID> pages;
    LCID locale = 1;
};
FrameCall g_frame;

HRESULT WINAPI RecordFrame(HWND parent, UINT, UINT, LPCOLESTR caption, ULONG objects, IUnknown **objectList,
                           ULONG pages, CLSID *pageList, LCID locale, DWORD, void *)
{
    ++g_frame.calls;
    g_frame.parent = parent;
    g_frame.caption = caption ? caption : L"";
    g_frame.objects = objects && objectList && objectList[0] ? objects : 0;
    g_frame.pages.assign(pageList, pageList + pages);
    g_frame.locale = locale;
    return 0x00040321;
}

// Makes an AVI mux filter for the camera property component's class.
class PropertyObjectFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override
    {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown *outer, REFIID iid, void **ppv) override
    {
        return outer ? CLASS_E_NOAGGREGATION
                     : CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, iid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

TEST_F(Camera, CameraPropertiesShowsTheInstalledComponentsFrameAndFailsWithoutIt)
{
    CJovMediaPlayerXCtrl::SetCameraPropertyFrame(RecordFrame);
    g_frame = FrameCall();
    // Not installed (as under this run time).
    EXPECT_EQ(E_FAIL, host.Call(kCameraProperties));
    EXPECT_EQ(0, g_frame.calls);

    const CLSID component = {0x0fe871fe, 0xc1f8, 0x414b, {0x9a, 0xaf, 0x2b, 0xbe, 0x75, 0x9f, 0xe5, 0xf5}};
    PropertyObjectFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK,
              CoRegisterClassObject(component, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    EXPECT_EQ(0x00040321, host.Call(kCameraProperties));
    CoRevokeClassObject(cookie);
    CJovMediaPlayerXCtrl::SetCameraPropertyFrame(nullptr);

    EXPECT_EQ(1, g_frame.calls);
    EXPECT_EQ(host.Window(), g_frame.parent);
    EXPECT_EQ(L"Jov Duvo Camera Properties", g_frame.caption);
    EXPECT_EQ(1u, g_frame.objects);
    EXPECT_EQ(0u, g_frame.locale);
    const CLSID pages[] = {
        {0x23f7f7a7, 0xc6bb, 0x4660, {0x90, 0xf9, 0x07, 0x0a, 0x11, 0x8d, 0xcf, 0x51}},
        {0x146984c7, 0x07d9, 0x4620, {0x86, 0x77, 0x0f, 0xee, 0x61, 0x52, 0xba, 0x65}},
        {0xad1d21ab, 0xeaac, 0x4224, {0xb2, 0xe8, 0x6b, 0x26, 0xa0, 0x56, 0x02, 0x9c}},
    };
    ASSERT_EQ(3u, g_frame.pages.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(IsEqualGUID(pages[i], g_frame.pages[i])) << i;
}

// ---- camera sharing

TEST_F(Camera, CameraSharingIsReportedWhilePublishedWhateverTheHeartbeatsAge)
{
    EXPECT_EQ(0, host.Call(kIsCameraSharing));
    // A publisher whose last beat is long past still publishes.
    HANDLE mapping = nullptr;
    void *view = nullptr;
    ASSERT_EQ(S_OK, WriteTickHeartbeat(&mapping, &view, kShareTicksName));
    *static_cast<volatile DWORD *>(view) = GetTickCount() - 60000;
    EXPECT_EQ(1, host.Call(kIsCameraSharing));
    *static_cast<volatile DWORD *>(view) = GetTickCount();
    EXPECT_EQ(1, host.Call(kIsCameraSharing));
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    EXPECT_EQ(0, host.Call(kIsCameraSharing));
}

}  // namespace

// ---- camera sharing events

// The multiplexer that opens the heads broadcasts the sharing change while the
// preview is being built and started, on the control's own thread: a host
// whose handler closes the control must meet it only after the preview call
// has returned, never in the middle of building the graph.
TEST_F(Camera, AHandlerThatClosesOnASharingChangeRunsOnlyAfterThePreviewWasBuilt)
{
    int changes = 0;
    long stateAtFirst = -1, closed = -1;
    bool inCall = false, reentered = false;
    CAxEventSink *sink =
        new CAxEventSink(DIID_DJovMediaPlayerXEvents, [&](DISPID id, const std::vector<VARIANT> &) {
            if (id != kOnSharingChange)
                return;
            reentered |= inCall;
            if (++changes == 1) {
                stateAtFirst = host.Call(kGetState);
                closed = host.Call(kClose);
            }
        });
    sink->AddRef();
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, host.Advise(static_cast<IDispatch *>(sink), &cookie));
    for (short render : {1, 0}) {
        SCOPED_TRACE(render);
        changes = 0;
        inCall = true;
        const long hr = host.Call(kPreviewVirtualCamera, {AxArgI2(render)});
        inCall = false;
        EXPECT_EQ(S_OK, hr);
        EXPECT_TRUE(PumpUntil([&] { return changes > 0; }));
        EXPECT_FALSE(reentered);
        EXPECT_EQ(2, stateAtFirst);
        EXPECT_EQ(S_OK, closed);
        EXPECT_EQ(4, host.Call(kGetState));
        EXPECT_EQ(nullptr, host.control->MuxSource());
    }
    host.Unadvise(cookie);
    sink->Release();
}

// ---- the end of a camera graph

// Events the graph gets from a camera graph's filters: those that mean the
// camera went away or failed close the graph before the host hears of them.
TEST_F(Camera, ACameraGraphClosesOnTheEventsThatEndItBeforeTheHostHearsThem)
{
    struct EventCase {
        const char *what;
        long code;
        LONG_PTR param1, param2;
        bool closes;
    };
    const EventCase cases[] = {
        {"an aborting error", EC_ERRORABORT, E_FAIL, 0, true},
        {"a stream error that stopped it", EC_STREAM_ERROR_STOPPED, E_FAIL, 0, true},
        {"a device removed", EC_DEVICE_LOST, 0, 0, true},
        {"a device back again", EC_DEVICE_LOST, 0, 1, false},
        {"the end of the stream", EC_COMPLETE, S_OK, 0, true},
        {"an event of no weight", EC_USER + 7, 0, 0, false},
    };
    long heard = 0, stateWhenHeard = -1;
    CAxEventSink *sink =
        new CAxEventSink(DIID_DJovMediaPlayerXEvents, [&](DISPID id, const std::vector<VARIANT> &args) {
            if (id != kOnGraphEvent || args.size() != 3)
                return;
            const long code = args[0].lVal;
            if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_DEVICE_LOST ||
                code == EC_COMPLETE || code == EC_USER + 7) {
                heard = code;
                stateWhenHeard = host.Call(kGetState);
            }
        });
    sink->AddRef();
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, host.Advise(static_cast<IDispatch *>(sink), &cookie));
    for (const EventCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(S_OK, host.Call(kPreviewVirtualCamera, {AxArgI2(1)}));
        ASSERT_EQ(2, host.Call(kGetState));
        heard = 0;
        stateWhenHeard = -1;
        IMediaEventSink *events = nullptr;
        ASSERT_HRESULT_SUCCEEDED(
            host.control->Graph()->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&events)));
        events->Notify(c.code, c.param1, c.param2);
        events->Release();
        ASSERT_TRUE(PumpUntil([&] { return heard != 0; })) << "the event reaches the host";
        EXPECT_EQ(c.code, heard);
        EXPECT_EQ(c.closes ? 4 : 2, stateWhenHeard);
        EXPECT_EQ(c.closes ? 4 : 2, host.Call(kGetState));
        EXPECT_EQ(c.closes, host.control->MuxSource() == nullptr);
        EXPECT_EQ(S_OK, host.Call(kClose));
    }
    host.Unadvise(cookie);
    sink->Release();
}

// ---- automatic calibration

TEST_F(Camera, AutomaticCalibrationRunsInTheRenderingVirtualPreviewAndStaysRequestedInTheOthers)
{
    for (int head = 0; head < kFakeCamHeadCount; ++head)
        session.SetFormats(head, {{kFakeCamRGB32, 320, 240}});
    // The left target 10 pixels right of and 2 below the right one; the
    // target search wants a bright run wider than an eighth of the view.
    constexpr LONG dx = 10, dy = 2, side = 100, width = 320, height = 240;
    session.SetTargetPair(170, 122, dx, dy, side);
    auto status = [&] {
        long value = 9;
        host.Call(kGetAutoCalibrateStatus, {AxArgRef(VT_I4, &value)});
        return value;
    };
    // Frames flow but are not analysed: the request stays.
    struct Quiet {
        const char *what;
        DISPID member;
    };
    for (const Quiet &q :
         {Quiet{"two heads", kPreviewDuvoCamera}, Quiet{"virtual, not rendering", kPreviewVirtualCamera}}) {
        SCOPED_TRACE(q.what);
        const long hr = q.member == kPreviewDuvoCamera
                            ? host.Call(kPreviewDuvoCamera, {AxArgStr(left.c_str()), AxArgStr(right.c_str()),
                                                             AxArgI2(0), AxArgR8(30.0)})
                            : host.Call(kPreviewVirtualCamera, {AxArgI2(0)});
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(S_OK, host.Call(kAutoCalibrate));
        const LONG before = session.FramesDelivered(kFakeCamLeft);
        EXPECT_TRUE(PumpUntil([&] { return session.FramesDelivered(kFakeCamLeft) > before + 30; }));
        EXPECT_EQ(AutoCalibrate_Requested, status());
        EXPECT_EQ(S_OK, host.Call(kCancelAutoCalibrate));
        EXPECT_EQ(AutoCalibrate_Cancelled, status());
    }

    ASSERT_EQ(S_OK, host.Call(kPreviewVirtualCamera, {AxArgI2(1)}));
    EXPECT_EQ(S_OK, host.Call(kAutoCalibrate));
    EXPECT_NE(AutoCalibrate_Idle, status());
    ASSERT_TRUE(PumpUntil([&] { return status() == AutoCalibrate_Idle; }, 90000));
    double v[5] = {};
    EXPECT_EQ(S_OK, host.Call(kGetCameraCalibration,
                              {AxArgRef(VT_R8, &v[0]), AxArgRef(VT_R8, &v[1]), AxArgRef(VT_R8, &v[2]),
                               AxArgRef(VT_R8, &v[3]), AxArgRef(VT_R8, &v[4])}));
    // Half the disparity in percent of the view; the horizontal one less the
    // weighted target radius (at most half the side).
    EXPECT_NEAR(dy * 0.5 * 200.0 / height, v[1], 0.01);
    EXPECT_LT(v[0], dx * 0.5 * 200.0 / width - 0.1);
    EXPECT_GT(v[0], (dx - 1.8 * side / 2) * 0.5 * 200.0 / width);
    EXPECT_EQ(S_OK, host.Call(kClose));
}

// ---- another process's shared camera

namespace {

constexpr const char *kRoleVariable = "JOV_CAMCONSUMER_ROLE";
constexpr const char *kTagVariable = "JOV_CAMCONSUMER_TAG";

std::string Env(const char *name)
{
    char value[64] = "";
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? value : "";
}

// Named events between the test and its child, apart per test process.
HANDLE ConsumerEvent(const char *what)
{
    return CreateEventA(nullptr, TRUE, FALSE, ("JovCamConsumer." + Env(kTagVariable) + "." + what).c_str());
}

// Pumps this thread's messages until the handle is signalled or the time is up.
bool PumpWait(HANDLE h, DWORD timeoutMs = 60000) { return jovplay::PumpUntil(h, timeoutMs); }

// Pumps this thread's messages until one of the handles is signalled;
// answers its index (WAIT_OBJECT_0 + i) or WAIT_TIMEOUT.
DWORD PumpWaitAny(const HANDLE *handles, DWORD count, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return WAIT_TIMEOUT;
        const DWORD w = MsgWaitForMultipleObjects(count, handles, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
        if (w < WAIT_OBJECT_0 + count)
            return w;
        jovplay::PumpPending();
    }
}

// The consumer: previews the camera another process holds, without and with
// rendering, then outlives the owner's close.
TEST(CameraConsumerRole, Run)
{
    if (Env(kRoleVariable) != "consumer")
        GTEST_SKIP() << "runs as a child";
    Ole ole;
    HANDLE ready = ConsumerEvent("ready"), ownerClosed = ConsumerEvent("ownerClosed");
    CameraHost host(40, 300);
    ASSERT_TRUE(host.Ok());
    host.Put(kFullscreen, AxArgI2(1));
    EXPECT_EQ(1, host.Call(kIsCameraSharing));

    // The heads themselves are the owner's: opening them here fails cleanly.
    const std::string leftHead = HeadName(kFakeCamLeft), rightHead = HeadName(kFakeCamRight);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(E_FAIL,
                  host.Call(kPreviewDuvoCamera, {AxArgStr(leftHead.c_str()), AxArgStr(rightHead.c_str()),
                                                 AxArgI2(0), AxArgR8(30.0)}));
        EXPECT_EQ(E_FAIL, host.Call(kPreviewDuvoCameraSingle,
                                    {AxArgStr(leftHead.c_str()), AxArgI4(8), AxArgR8(30.0)}));
        EXPECT_EQ(4, host.Call(kGetState));
        EXPECT_EQ(nullptr, host.control->MuxSource());
    }

    // Without rendering the renderer draws the multiplexer's own inputs,
    // which a consumer never connects: frames flow, nothing is drawn.
    ASSERT_EQ(S_OK, host.Call(kPreviewVirtualCamera, {AxArgI2(0)}));
    EXPECT_EQ(2, host.Call(kGetState));
    EXPECT_FALSE(HasFilter(host.control, "LeftSource"));
    IJovDuvoMuxSource *mux = host.control->MuxSource();
    ASSERT_NE(nullptr, mux);
    EXPECT_TRUE(PumpUntil([&] {
        IMediaSample *s = nullptr;
        mux->GetOutputSample(&s);
        if (s)
            s->Release();
        return s != nullptr;
    }));
    IMediaSample *left = nullptr;
    EXPECT_TRUE(FAILED(mux->GetLeftSample(&left)) || !left);
    if (left)
        left->Release();
    EXPECT_EQ(0, mux->IsStereoConnected());

    // With rendering the owner's frames are drawn as they arrive.
    ASSERT_EQ(S_OK, host.Call(kPreviewVirtualCamera, {AxArgI2(1)}));
    EXPECT_FALSE(HasFilter(host.control, "LeftSource"));
    host.Put(kRenderer, AxArgI4(StereoOutput_AnaglyphRedCyan));
    Shot s;
    EXPECT_TRUE(PumpUntil([&] {
        s = host.Capture();
        return s.width > 0 && Near(s.At(0.5, 0.5), RedCyan(kLeftColour, kRightColour));
    })) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0);

    SetEvent(ready);
    ASSERT_TRUE(PumpWait(ownerClosed));
    // The owner is gone; the consumer's graph runs on.
    IMediaSample *sample = nullptr;
    EXPECT_TRUE(PumpUntil([&] {
        host.Call(kGetCameraSample, {AxArgRef(VT_UNKNOWN, &sample)});
        return sample != nullptr;
    }));
    if (sample)
        sample->Release();
    EXPECT_EQ(2, host.Call(kGetState));
    EXPECT_EQ(S_OK, host.Call(kClose));
    EXPECT_EQ(4, host.Call(kGetState));
    CloseHandle(ready);
    CloseHandle(ownerClosed);
}

TEST_F(Camera, AnotherProcessPreviewsTheSharedCameraAsAConsumerAndOutlivesTheOwner)
{
    // The owner opens the heads itself, so that it shares its settings too.
    ASSERT_EQ(S_OK, host.Call(kPreviewVirtualCamera, {AxArgI2(1)}));
    ASSERT_TRUE(PumpUntil([&] { return host.Call(kIsCameraSharing) == 1; }));
    const DWORD holder = session.Holder(kFakeCamLeft);
    EXPECT_EQ(GetCurrentProcessId(), holder);

    SetEnvironmentVariableA(kTagVariable, std::to_string(GetCurrentProcessId()).c_str());
    HANDLE ready = ConsumerEvent("ready"), ownerClosed = ConsumerEvent("ownerClosed");
    CRoleChild consumer("CameraConsumerRole.*", kRoleVariable, "consumer");
    ASSERT_NE(nullptr, consumer.Process());

    HANDLE readyOrGone[2] = {ready, consumer.Process()};
    EXPECT_EQ(WAIT_OBJECT_0, PumpWaitAny(readyOrGone, 2, 120000)) << "the consumer ended before it was ready";
    // The heads stayed with the owner all along.
    EXPECT_EQ(GetCurrentProcessId(), session.Holder(kFakeCamLeft));
    EXPECT_EQ(S_OK, host.Call(kClose));
    SetEvent(ownerClosed);

    PumpWait(consumer.Process(), 120000);
    EXPECT_EQ(0u, consumer.Join(0));
    CloseHandle(ready);
    CloseHandle(ownerClosed);
}

}  // namespace
