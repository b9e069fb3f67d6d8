#include <gtest/gtest.h>
#include "TestFilters.h"
#include "TestGraph.h"

namespace {

// Push source -> invert transform -> video renderer, connected.
class RendererGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g.Ready());
        HRESULT hr = S_OK;
        src = g.Add(new CTestPushSource(&hr), L"source");
        xf = g.Add(new CTestInvert(), L"invert");
        ren = g.Add(new CTestVideoRenderer(&hr), L"renderer");
        ASSERT_HRESULT_SUCCEEDED(hr);
        g.Connect(src, 0, xf, 0);
        g.Connect(xf, 1, ren, 0);
    }

    TestGraph g;
    CTestPushSource *src = nullptr;
    CTestInvert *xf = nullptr;
    CTestVideoRenderer *ren = nullptr;
};

BYTE Inverted(int frame) { return static_cast<BYTE>(~static_cast<BYTE>(frame)); }

TEST_F(RendererGraph, RunsOnTheClockToCompletion)
{
    src->Stream()->SetFrameCount(10);  // 200 ms of frames
    DWORD t0 = GetTickCount();
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    EXPECT_EQ(EC_COMPLETE, g.WaitForCompletion(10000));
    DWORD elapsed = GetTickCount() - t0;
    // The last frame is due at 180 ms: finishing much sooner means the
    // renderer did not wait for the clock.
    EXPECT_GE(elapsed, 120u);

    auto frames = ren->Frames();
    ASSERT_EQ(10u, frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(Inverted(static_cast<int>(i)), frames[i].first) << "frame " << i;
        // Never drawn before its time (the clock has a few ms of grain).
        EXPECT_GE(frames[i].streamTime, frames[i].start - 20000) << "frame " << i;
    }
    int drawn = 0;
    IQualProp *qp = nullptr;
    ASSERT_HRESULT_SUCCEEDED(ren->QueryInterface(IID_IQualProp, reinterpret_cast<void **>(&qp)));
    qp->get_FramesDrawn(&drawn);
    qp->Release();
    EXPECT_EQ(10, drawn);
}

TEST_F(RendererGraph, PauseHoldsTheFirstFrame)
{
    src->Stream()->SetFrameCount(100000);
    HRESULT hr = g.control->Pause();
    ASSERT_TRUE(SUCCEEDED(hr));
    OAFilterState st = State_Stopped;
    EXPECT_EQ(S_OK, g.control->GetState(5000, &st));
    EXPECT_EQ(State_Paused, st);
    EXPECT_EQ(1, ren->firstSamples.load());
    EXPECT_EQ(Inverted(0), ren->firstSampleByte.load());

    // Held, not drawn, and the source is held back by the full pipeline.
    Sleep(300);
    EXPECT_EQ(0u, ren->Frames().size());
    EXPECT_EQ(1, ren->firstSamples.load());
    EXPECT_LT(src->Stream()->filled.load(), 20);

    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    ASSERT_TRUE(
        ren->WaitFrames(5000, [](const std::vector<CTestVideoRenderer::Frame> &f) { return f.size() >= 5; }));
    EXPECT_EQ(Inverted(0), ren->Frames()[0].first) << "the held frame is the first one drawn";

    // Paused again mid-stream: drawing stops, the graph settles.
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    EXPECT_EQ(S_OK, g.control->GetState(5000, &st));
    size_t n = ren->Frames().size();
    Sleep(200);
    EXPECT_LE(ren->Frames().size(), n + 1);
    ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
    EXPECT_FALSE(src->Stream()->WorkerRunning());
}

TEST_F(RendererGraph, SeekFlushesAndStartsANewSegment)
{
    src->Stream()->SetFrameCount(100000);
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    ASSERT_TRUE(
        ren->WaitFrames(5000, [](const std::vector<CTestVideoRenderer::Frame> &f) { return f.size() >= 3; }));

    int flushesBefore = xf->flushes.load();
    int segmentsBefore = xf->segments.load();
    LONGLONG pos = 50 * kTestFrameTime;  // frame 50
    ASSERT_HRESULT_SUCCEEDED(
        g.seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    EXPECT_GE(src->Stream()->startChanges.load(), 1);
    EXPECT_GT(xf->flushes.load(), flushesBefore) << "flush reached the transform";
    // The restarted worker announces the new segment before its first frame.
    for (int i = 0; i < 500 && ren->GetPin(0)->CurrentStartTime() != pos; ++i)
        Sleep(10);
    EXPECT_GT(xf->segments.load(), segmentsBefore) << "a new segment followed";
    EXPECT_EQ(pos, ren->GetPin(0)->CurrentStartTime()) << "the segment start reached the renderer";

    // Frames after the seek start at 50 and count from zero again.
    ASSERT_TRUE(ren->WaitFrames(5000, [](const std::vector<CTestVideoRenderer::Frame> &f) {
        for (const auto &x : f)
            if (x.first == Inverted(52))
                return true;
        return false;
    }));
    auto frames = ren->Frames();
    size_t at = 0;
    while (at < frames.size() && frames[at].first != Inverted(50))
        ++at;
    ASSERT_LT(at, frames.size()) << "frame 50 was drawn after the seek";
    EXPECT_EQ(0, frames[at].start);
    for (size_t i = at + 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i - 1].first - 1, frames[i].first) << "no gaps after the seek";

    LONGLONG dur = 0;
    EXPECT_EQ(S_OK, g.seeking->GetDuration(&dur));
    EXPECT_EQ(100000 * kTestFrameTime, dur);
    ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
}

TEST_F(RendererGraph, MediaPositionDispatchesThroughQuartzTypeLibrary)
{
    src->Stream()->SetFrameCount(150);  // 3 s
    IMediaPosition *mp = nullptr;
    ASSERT_HRESULT_SUCCEEDED(ren->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&mp)));
    REFTIME d = 0;
    EXPECT_EQ(S_OK, mp->get_Duration(&d));
    EXPECT_DOUBLE_EQ(3.0, d);

    // IMediaPosition is itself the dispatch interface scripts call.
    IDispatch *disp = mp;
    LPOLESTR name = const_cast<LPOLESTR>(L"Duration");
    DISPID id = 0;
    ASSERT_EQ(S_OK, disp->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    DISPPARAMS none{};
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(S_OK, disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &v, nullptr,
                                 nullptr));
    EXPECT_EQ(VT_R8, v.vt);
    EXPECT_DOUBLE_EQ(3.0, v.dblVal);
    mp->Release();
}

TEST_F(RendererGraph, StopReleasesAWaitingStreamingThread)
{
    // Frames far in the future: the renderer waits on the clock in Receive.
    src->Stream()->SetFrameCount(100000);
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    ASSERT_TRUE(
        ren->WaitFrames(5000, [](const std::vector<CTestVideoRenderer::Frame> &f) { return !f.empty(); }));
    DWORD t0 = GetTickCount();
    ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
    EXPECT_LT(GetTickCount() - t0, 3000u);
    EXPECT_FALSE(src->Stream()->WorkerRunning());
    EXPECT_FALSE(ren->HaveCurrentSample());

    // And it runs again from the start.
    ren->ClearFrames();
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    ASSERT_TRUE(
        ren->WaitFrames(5000, [](const std::vector<CTestVideoRenderer::Frame> &f) { return !f.empty(); }));
    EXPECT_EQ(Inverted(0), ren->Frames()[0].first);
}

}  // namespace

namespace {

TEST_F(RendererGraph, EndOfStreamWhilePausedCompletesThePauseButNotTheStream)
{
    src->Stream()->SetFrameCount(0);  // end of stream at once
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    OAFilterState st;
    EXPECT_EQ(S_OK, g.control->GetState(5000, &st))
        << "no frame will come: the pause completes on end of stream";
    // Give a wrong EC_COMPLETE time to arrive, then look at the queue.
    Sleep(300);
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (g.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        g.events->FreeEventParams(code, p1, p2);
        EXPECT_NE(EC_COMPLETE, code) << "no EC_COMPLETE before running";
    }
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    EXPECT_EQ(EC_COMPLETE, g.WaitForCompletion(5000));
    EXPECT_TRUE(ren->Frames().empty());
}

}  // namespace
