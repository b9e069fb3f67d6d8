// The camera multiplexer fed by the camera test kit's two fake heads, bound
// through the system device enumerator as a capture program binds cameras:
// the pair is found by its product ids, both heads' frames are composed on
// the graph clock, the automatic calibration finds the heads' disparity, and
// every object is gone after Stop and release. A multiplexer with its own
// sources takes the layout and heads its camera setup names, and writes its
// "Error" lines when a head cannot be connected.
#include <gtest/gtest.h>
#include "MuxTestSupport.h"
#include "FakeCameraControl.h"
#include "MuxDebugLines.h"
#include "mux/MuxCameraSettings.h"
#include "pipeline/StereoFormats.h"
#include "mux/StereoCameraFinder.h"
#include "pipeline/SharedHelpers.h"
#include "../filters/olesource/PixelSink.h"
#include <string>
#include <vector>

namespace {

constexpr DWORD Wait = 30000;

IBaseFilter *BindDevice(const char *displayName)
{
    IBindCtx *ctx = nullptr;
    if (FAILED(CreateBindCtx(0, &ctx)))
        return nullptr;
    WCHAR wide[1024] = L"";
    MultiByteToWideChar(CP_ACP, 0, displayName, -1, wide, 1024);
    IMoniker *moniker = nullptr;
    ULONG eaten = 0;
    IBaseFilter *filter = nullptr;
    if (SUCCEEDED(MkParseDisplayName(ctx, wide, &eaten, &moniker))) {
        moniker->BindToObject(ctx, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter));
        moniker->Release();
    }
    ctx->Release();
    return filter;
}

IPin *OutputPin(IBaseFilter *filter)
{
    IPin *pin = nullptr;
    FindPinByCategory(filter, &pin, PINDIR_OUTPUT, 0, GUID_NULL);
    return pin;
}

class MuxKitGraph : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    PrivateMachineKey m_machineKey;
    FakeCameraSession m_session;
};

}  // namespace

TEST_F(MuxKitGraph, FindCamerasStoresTheKitPair)
{
    ASSERT_TRUE(m_machineKey.ok());
    MuxHolder own(true, 0, 0, true);
    ASSERT_EQ(S_OK, own.source->FindCameras());
    char left[MuxSourceNameSize] = "", right[MuxSourceNameSize] = "";
    own.source->GetLeftSource(left);
    own.source->GetRightSource(right);
    EXPECT_NE(nullptr, strstr(left, "pid_2751")) << left;
    EXPECT_NE(nullptr, strstr(right, "pid_2750")) << right;
    // Saved with the setup: the next multiplexer starts with the pair.
    EXPECT_EQ(0u, own.Reset());
    MuxHolder next;
    char again[MuxSourceNameSize] = "";
    next.source->GetLeftSource(again);
    EXPECT_STREQ(left, again);
    // Without own sources the pair is not looked for.
    MuxHolder plain;
    plain.source->SetLeftSource("kept");
    ASSERT_EQ(S_OK, plain.source->FindCameras());
    plain.source->GetLeftSource(again);
    EXPECT_STREQ("kept", again);
}

TEST_F(MuxKitGraph, TwoFakeHeadsCalibrateThroughTheMultiplexer)
{
    ASSERT_TRUE(m_session.Ready());
    m_session.ResetHeads();
    for (int head = 0; head < kFakeCamHeadCount; ++head)
        m_session.SetFormats(head, {{kFakeCamRGB32, 320, 240}});
    // The whole-view search wants a bright run wider than an eighth of the
    // view on two scanned rows: the target's bright upper-left half is.
    m_session.SetTargetPair(170, 122, 10, 2, 100);

    const LONG objectsBefore = CBaseObject::ObjectsActive();
    CStereoCameraFinder finder;
    ASSERT_TRUE(finder.FindCameras());
    char leftName[CStereoCameraFinder::kNameSize], rightName[CStereoCameraFinder::kNameSize];
    finder.GetCameraNames(leftName, rightName);
    IBaseFilter *left = BindDevice(leftName);
    IBaseFilter *right = BindDevice(rightName);
    ASSERT_NE(nullptr, left);
    ASSERT_NE(nullptr, right);
    auto *sink = new CPixelSink();
    sink->NonDelegatingAddRef();
    MuxHolder mux;
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, graph.Add(left, L"LeftSource"));
        ASSERT_EQ(S_OK, graph.Add(right, L"RightSource"));
        ASSERT_EQ(S_OK, graph.Add(mux.Filter(), L"3D Multiplexer"));
        ASSERT_EQ(S_OK, graph.Add(sink, L"sink"));
        IPin *leftOut = OutputPin(left), *rightOut = OutputPin(right);
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(leftOut, mux.mux->GetPin(1), nullptr));
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(rightOut, mux.mux->GetPin(2), nullptr));
        leftOut->Release();
        rightOut->Release();
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(mux.mux->GetPin(0), sink->Pin(), nullptr));
        EXPECT_EQ(1, mux.source->IsStereoConnected());

        ASSERT_EQ(S_OK, mux.source->StartAutoCalibrate());
        ASSERT_EQ(S_OK, graph.Run());
        LONG status = 1;
        size_t frames = 0;
        while (status != 0) {
            frames = sink->Count() + 1;
            ASSERT_TRUE(sink->WaitForCount(frames, Wait)) << "status " << status;
            mux.source->GetAutoCalibrateStatus(&status);
            ASSERT_LT(frames, 400u);
        }
        double x = 0.0, y = 0.0;
        mux.source->GetHorizontalCorrection(&x);
        mux.source->GetVerticalCorrection(&y);
        EXPECT_NEAR(2 * 0.5 * 200.0 / 240, y, 0.01);
        EXPECT_NE(0.0, x);
        EXPECT_GT(m_session.FramesDelivered(kFakeCamLeft), 0);
        EXPECT_GT(m_session.FramesDelivered(kFakeCamRight), 0);
        ASSERT_EQ(S_OK, graph.Stop());
    }
    EXPECT_EQ(0u, mux.Reset());
    EXPECT_EQ(0u, sink->NonDelegatingRelease());
    EXPECT_EQ(0u, left->Release());
    EXPECT_EQ(0u, right->Release());
    EXPECT_EQ(objectsBefore, CBaseObject::ObjectsActive());
}

namespace {

// The camera setup a multiplexer with its own sources starts from, and what
// joining a graph then makes of it.
struct SourceCase {
    const char *what;
    bool stereo;
    bool singleSource;
    const GUID *splitterLayout;  // stored as "Splitter" (its index); null: none stored
    int unpluggedHead;           // -1: both heads work
    // Expected when the sources were added; null when they were not.
    const GUID *inputLayout;
    const GUID *outputMode;
    bool rightHead;
    std::vector<std::string> lines;  // debugger lines written
};

void PrintTo(const SourceCase &c, std::ostream *os) { *os << c.what; }

int LayoutIndex(REFGUID layout)
{
    for (int i = 0; i < 64; ++i)
        if (IsEqualGUID(StereoLayoutIndexToGuid(i), layout))
            return i;
    return -1;
}

void PutSetupDword(const char *name, DWORD value)
{
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, MuxSettingsKeyPath(MuxSettingsKey::VirtualCamera).c_str(),
                              0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &k, nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value));
    RegCloseKey(k);
}

class MuxKitSources : public ::testing::TestWithParam<SourceCase> {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    PrivateMachineKey m_machineKey;
    FakeCameraSession m_session;
};

bool Connected(IPin *pin)
{
    IPin *peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer)
        return false;
    peer->Release();
    return true;
}

}  // namespace

// One head, one stereo camera cut by its stored layout, and a pair whose
// head is unplugged: the layout and output mode the multiplexer takes, the
// heads it brings into the graph, and its debugger lines.
TEST_P(MuxKitSources, SetupDecidesLayoutAndHeads)
{
    const SourceCase &c = GetParam();
    ASSERT_TRUE(m_machineKey.ok());
    ASSERT_TRUE(m_session.Ready());
    m_session.ResetHeads();
    for (int head = 0; head < kFakeCamHeadCount; ++head)
        m_session.SetFormats(head, {{kFakeCamRGB32, 320, 240}});
    if (c.unpluggedHead >= 0)
        m_session.SetFault(c.unpluggedHead, kFakeCamUnplugged);
    PutSetupDword("IsSingleSource", c.singleSource ? 1 : 0);
    if (c.splitterLayout) {
        const int index = LayoutIndex(*c.splitterLayout);
        ASSERT_GE(index, 0);
        PutSetupDword("Splitter", static_cast<DWORD>(index));
    }
    MuxDebugLines lines;
    MuxHolder mux(c.stereo, 0, 0, true);
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, graph.Add(mux.Filter(), L"3D Camera"));
        for (const std::string &line : c.lines)
            EXPECT_TRUE(lines.Has(line)) << line;
        const bool added = c.inputLayout != nullptr;
        if (added) {
            for (const std::string &line : lines.Lines())
                EXPECT_EQ(std::string::npos, line.find("Error")) << line;
        }
        IBaseFilter *found = nullptr;
        EXPECT_EQ(added ? S_OK : VFW_E_NOT_FOUND, graph.Graph()->FindFilterByName(L"LeftSource", &found));
        if (found)
            found->Release();
        found = nullptr;
        EXPECT_EQ(added && c.rightHead ? S_OK : VFW_E_NOT_FOUND,
                  graph.Graph()->FindFilterByName(L"RightSource", &found));
        if (found)
            found->Release();
        EXPECT_EQ(added, Connected(mux.mux->GetPin(1)));
        EXPECT_EQ(added && c.rightHead, Connected(mux.mux->GetPin(2)));
        if (added) {
            GUID layout = GUID_NULL, mode = GUID_NULL;
            mux.source->GetInputLayout(&layout);
            mux.source->GetOutputMode(&mode);
            EXPECT_TRUE(IsEqualGUID(*c.inputLayout, layout));
            EXPECT_TRUE(IsEqualGUID(*c.outputMode, mode));
        }
    }
    EXPECT_EQ(0u, mux.Reset());
}

INSTANTIATE_TEST_SUITE_P(
    Setups, MuxKitSources,
    ::testing::Values(
        SourceCase{"one head",
                   false,
                   false,
                   nullptr,
                   -1,
                   &GUID_StereoLayout_MonoLeft,
                   &GUID_StereoOutput_MonoLeft,
                   false,
                   {}},
        SourceCase{"one stereo camera side by side",
                   true,
                   true,
                   &GUID_StereoLayout_HLR,
                   -1,
                   &GUID_StereoLayout_HLR,
                   &GUID_StereoOutput_VHalfLR,
                   false,
                   {}},
        SourceCase{"one stereo camera showing its left view",
                   true,
                   true,
                   &GUID_StereoLayout_MonoLeft,
                   -1,
                   &GUID_StereoLayout_MonoLeft,
                   &GUID_StereoOutput_MonoLeft,
                   false,
                   {}},
        SourceCase{"two heads",
                   true,
                   false,
                   nullptr,
                   -1,
                   &GUID_StereoLayout_Separate,
                   &GUID_StereoOutput_VHalfLR,
                   true,
                   {}},
        SourceCase{"right head unplugged",
                   true,
                   false,
                   nullptr,
                   kFakeCamRight,
                   nullptr,
                   nullptr,
                   true,
                   {"CPushMux::AddSourceFilters() Error 14\n", "CPushMux::AddSourceFilters() Error 50\n"}},
        SourceCase{"left head unplugged",
                   true,
                   false,
                   nullptr,
                   kFakeCamLeft,
                   nullptr,
                   nullptr,
                   true,
                   {"CPushMux::AddSourceFilters() Error 17\n", "CPushMux::AddSourceFilters() Error 50\n"}},
        SourceCase{"one head, unplugged",
                   false,
                   false,
                   nullptr,
                   kFakeCamLeft,
                   nullptr,
                   nullptr,
                   false,
                   {"CPushMux::AddSourceFilters() Error 17\n", "CPushMux::AddSourceFilters() Error 50\n"}}));
