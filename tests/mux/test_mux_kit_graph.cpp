// The camera multiplexer fed by the camera test kit's two fake heads, bound
// through the system device enumerator as a capture program binds cameras:
// the pair is found by its product ids, both heads' frames are composed on
// the graph clock, the automatic calibration finds the heads' disparity, and
// every object is gone after Stop and release.
#include <gtest/gtest.h>
#include "MuxTestSupport.h"
#include "FakeCameraControl.h"
#include "mux/StereoCameraFinder.h"
#include "pipeline/SharedHelpers.h"
#include "../filters/olesource/PixelSink.h"
#include <string>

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
