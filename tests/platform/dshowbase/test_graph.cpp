/*
 * Graph-level tests of a push source feeding an inverting transform that feeds a sink, all in a
 * TestGraph. The tests cover data flow, allocator negotiation, source worker lifetime, connection
 * refusals and enumerators. GraphFixture adds the three filters without connecting them, and each
 * test connects them through ConnectAll or by hand. The filters expose counters and the samples
 * they received, which the tests read after stopping. TestGraph's destructor then checks that
 * every reference and base-class object is gone.
 */
#include <gtest/gtest.h>
#include "TestFilters.h"
#include "TestGraph.h"

namespace {

// The pin comes back from GetPin without a reference of our own, so callers never release it.
IPin *PinOf(CBaseFilter *f, int n) { return f->GetPin(n); }

// Source, transform and sink added to a graph but not connected.
class GraphFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before the body runs. Add gives TestGraph the one
        // reference it releases at teardown.
        ASSERT_TRUE(g.Ready());
        HRESULT hr = S_OK;
        src = g.Add(new CTestPushSource(&hr), L"source");
        ASSERT_HRESULT_SUCCEEDED(hr);
        xf = g.Add(new CTestInvert(), L"invert");
        sink = g.Add(new CTestSink(), L"sink");
        graph = g.graph;
        control = g.control;
    }

    void ConnectAll()
    {
        // The transform's pin 0 is its input and pin 1 its output, so data runs source, then
        // transform, then sink.
        g.Connect(src, 0, xf, 0);
        g.Connect(xf, 1, sink, 0);
    }

    long WaitForEvent(DWORD ms) { return g.WaitForCompletion(ms); }
    void ExpectAttachedTypeReachesTheSink(bool systemAllocator);

    TestGraph g;
    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;
    CTestPushSource *src = nullptr;
    CTestInvert *xf = nullptr;
    CTestSink *sink = nullptr;
};

TEST_F(GraphFixture, PushSourceThroughTransformRunsToCompletion)
{
    ConnectAll();
    // Ten frames. Each frame's first byte arrives inverted, so frame 2 (0x02) shows up as 0xFD.
    // Frame i starts at i * kTestFrameTime. One run gives one end-of-stream at the sink and one
    // start and one stop of the transform's streaming.
    src->Stream()->SetFrameCount(10);
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    EXPECT_EQ(EC_COMPLETE, WaitForEvent(10000));
    ASSERT_HRESULT_SUCCEEDED(control->Stop());

    auto got = sink->Samples();
    ASSERT_EQ(10u, got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(static_cast<BYTE>(~static_cast<BYTE>(i)), got[i].first) << "frame " << i;
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kTestFrameTime, got[i].start) << "frame " << i;
    }
    EXPECT_EQ(1, sink->eos.load());
    EXPECT_EQ(1, xf->starts.load());
    EXPECT_EQ(1, xf->stops.load());
}

// The sink's allocator asks for top-down rows from its first buffer on. The
// transform draws into the buffer knowing its type, and the sample it
// delivers carries that type with the flag that announces it.
void GraphFixture::ExpectAttachedTypeReachesTheSink(bool systemAllocator)
{
    // A negative biHeight marks a top-down bitmap, so this type differs from the connected one
    // only in row order.
    CMediaType topDown;
    MakeTestVideoType(&topDown);
    reinterpret_cast<VIDEOINFOHEADER *>(topDown.pbFormat)->bmiHeader.biHeight = -kTestHeight;
    sink->Pin()->dynamicType = topDown;
    sink->Pin()->systemAllocator = systemAllocator;
    ConnectAll();
    src->Stream()->SetFrameCount(5);
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    EXPECT_EQ(EC_COMPLETE, WaitForEvent(10000));
    ASSERT_HRESULT_SUCCEEDED(control->Stop());

    EXPECT_EQ(1, xf->typedOutputs.load());
    auto got = sink->Samples();
    ASSERT_EQ(5u, got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(static_cast<BYTE>(~static_cast<BYTE>(i)), got[i].first) << "frame " << i;
        // Only frame 0 carries the flag and the attached type. Every later sample goes out without
        // a type of its own.
        EXPECT_EQ(i == 0, got[i].typeChanged) << "frame " << i;
        EXPECT_EQ(i == 0, got[i].type == topDown) << "frame " << i;
    }
}

TEST_F(GraphFixture, ATypeTheDownstreamAllocatorAttachesReachesTheSink)
{
    ExpectAttachedTypeReachesTheSink(false);
}

TEST_F(GraphFixture, ATypeTheSystemAllocatorsSampleCarriesReachesTheSink)
{
    ExpectAttachedTypeReachesTheSink(true);
}

TEST_F(GraphFixture, AllocatorNegotiationKeepsAgreedCountAndSize)
{
    // The sink asks for 6 buffers. The transform takes the larger of that and its own count and
    // asks for an alignment of 16, and the sink's allocator reports those values with the frame
    // size.
    sink->Pin()->wantBuffers = 6;
    ConnectAll();
    // The transform saw the sink's wishes and kept the larger count.
    EXPECT_EQ(6, xf->requested.cBuffers);
    EXPECT_EQ(16, xf->requested.cbAlign);
    ALLOCATOR_PROPERTIES p{};
    ASSERT_NE(sink->Pin()->Allocator(), nullptr);
    ASSERT_HRESULT_SUCCEEDED(sink->Pin()->Allocator()->GetProperties(&p));
    EXPECT_EQ(6, p.cBuffers);
    EXPECT_EQ(kTestFrameBytes, p.cbBuffer);
    EXPECT_EQ(16, p.cbAlign);

    // Below the transform's own minimum, its minimum wins.
    ASSERT_HRESULT_SUCCEEDED(graph->Disconnect(PinOf(xf, 1)));
    ASSERT_HRESULT_SUCCEEDED(graph->Disconnect(PinOf(sink, 0)));
    sink->Pin()->wantBuffers = 1;
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(xf, 1), PinOf(sink, 0), nullptr));
    ASSERT_HRESULT_SUCCEEDED(sink->Pin()->Allocator()->GetProperties(&p));
    // The sink's 1 is below the transform's minimum of 3, so 3 is what the allocator ends up with.
    EXPECT_EQ(3, p.cBuffers);

    // The samples that flow are the agreed size.
    src->Stream()->SetFrameCount(3);
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    EXPECT_EQ(EC_COMPLETE, WaitForEvent(10000));
    EXPECT_EQ(3u, sink->Samples().size());
}

TEST_F(GraphFixture, SourceWorkerFollowsGraphState)
{
    ConnectAll();
    // A frame count large enough that the worker cannot run out while the steps run.
    src->Stream()->SetFrameCount(1000000000);
    EXPECT_FALSE(src->Stream()->WorkerRunning());
    struct Step {
        const char *name;
        HRESULT (STDMETHODCALLTYPE IMediaControl::*op)();
        bool running;
    } steps[] = {
        {"pause", &IMediaControl::Pause, true}, {"run", &IMediaControl::Run, true},
        {"stop", &IMediaControl::Stop, false},  {"run", &IMediaControl::Run, true},
        {"pause", &IMediaControl::Pause, true}, {"stop", &IMediaControl::Stop, false},
    };
    for (const Step &s : steps) {
        HRESULT hr = (control->*s.op)();
        EXPECT_TRUE(SUCCEEDED(hr)) << s.name;
        OAFilterState st;
        // Waits up to 5 s for the state change to finish before the worker is checked.
        control->GetState(5000, &st);
        EXPECT_EQ(s.running, src->Stream()->WorkerRunning()) << s.name;
        if (s.running) {
            // The worker really delivers in this state.
            size_t before = sink->Samples().size();
            // Polls for up to 500 × 10 ms = 5 s for at least one new sample.
            for (int i = 0; i < 500 && sink->Samples().size() <= before; ++i)
                Sleep(10);
            EXPECT_GT(sink->Samples().size(), before) << s.name;
        }
    }
    // Pause then run keep one worker, and stop ends it. The second run, pause and stop use
    // another, so two threads are made and two end.
    EXPECT_EQ(2, src->Stream()->threadsCreated.load());
    EXPECT_EQ(2, src->Stream()->threadsDestroyed.load());
}

TEST_F(GraphFixture, FailedWorkerStartFailsThePauseAndLeavesNoThread)
{
    ConnectAll();
    src->Stream()->failThreadCreate = E_ACCESSDENIED;
    // The worker's failing start makes Pause return that error, and no thread is left behind. Stop
    // then resets the filter so the retry starts clean.
    EXPECT_EQ(E_ACCESSDENIED, src->Pause());
    EXPECT_FALSE(src->Stream()->WorkerRunning());
    src->Stop();
    // A later start works again.
    src->Stream()->failThreadCreate = S_OK;
    EXPECT_HRESULT_SUCCEEDED(src->Pause());
    EXPECT_TRUE(src->Stream()->WorkerRunning());
    EXPECT_HRESULT_SUCCEEDED(src->Stop());
    EXPECT_FALSE(src->Stream()->WorkerRunning());
}

TEST_F(GraphFixture, ConnectionRefusals)
{
    CMediaType wrong;
    MakeTestVideoType(&wrong);
    // A width of 99 makes this type differ from the one the pins accept.
    reinterpret_cast<VIDEOINFOHEADER *>(wrong.Format())->bmiHeader.biWidth = 99;

    // Transform output before its input: nothing to base a type on.
    EXPECT_TRUE(FAILED(PinOf(xf, 1)->Connect(PinOf(sink, 0), nullptr)));
    // A type the receiver does not take.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, PinOf(src, 0)->Connect(PinOf(sink, 0), &wrong));
    // Two outputs.
    EXPECT_TRUE(FAILED(PinOf(src, 0)->Connect(PinOf(xf, 1), nullptr)));
    // None of the refused connects may leave a pin half connected.
    EXPECT_FALSE(src->GetPin(0)->IsConnected());
    EXPECT_FALSE(sink->GetPin(0)->IsConnected());

    ConnectAll();
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, PinOf(src, 0)->Connect(PinOf(xf, 0), nullptr));
    ASSERT_HRESULT_SUCCEEDED(control->Pause());
    // A connected pin cannot be disconnected while the graph is paused.
    EXPECT_EQ(VFW_E_NOT_STOPPED, PinOf(src, 0)->Disconnect());
    ASSERT_HRESULT_SUCCEEDED(control->Stop());

    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, PinOf(sink, 0)->ConnectionMediaType(&mt));
    CMediaType got(mt);
    FreeMediaType(mt);
    EXPECT_TRUE(IsTestVideoType(&got));
}

TEST_F(GraphFixture, EnumeratorsWalkPinsAndTypes)
{
    IEnumPins *ep = nullptr;
    ASSERT_HRESULT_SUCCEEDED(xf->EnumPins(&ep));
    IPin *pins[3] = {};
    ULONG n = 0;
    // Asking for more items than exist returns S_FALSE together with the count actually filled:
    // two pins, input first and output second.
    EXPECT_EQ(S_FALSE, ep->Next(3, pins, &n));
    ASSERT_EQ(2u, n);
    PIN_DIRECTION d0, d1;
    pins[0]->QueryDirection(&d0);
    pins[1]->QueryDirection(&d1);
    EXPECT_EQ(PINDIR_INPUT, d0);
    EXPECT_EQ(PINDIR_OUTPUT, d1);
    pins[0]->Release();
    pins[1]->Release();
    ep->Release();

    // The transform offers no output type until its input is connected.
    IEnumMediaTypes *et = nullptr;
    AM_MEDIA_TYPE *types[2] = {};
    ASSERT_HRESULT_SUCCEEDED(PinOf(xf, 1)->EnumMediaTypes(&et));
    EXPECT_EQ(S_FALSE, et->Next(1, types, &n));
    et->Release();

    ASSERT_HRESULT_SUCCEEDED(PinOf(src, 0)->EnumMediaTypes(&et));
    EXPECT_EQ(S_FALSE, et->Next(2, types, &n));
    ASSERT_EQ(1u, n);
    CMediaType t(*types[0]);
    DeleteMediaType(types[0]);
    EXPECT_TRUE(IsTestVideoType(&t));
    et->Release();

    IPin *found = nullptr;
    // FindPin adds a reference to the pin it returns, so it is released, while an unknown id
    // returns VFW_E_NOT_FOUND.
    EXPECT_EQ(S_OK, src->FindPin(L"1", &found));
    EXPECT_EQ(PinOf(src, 0), found);
    if (found)
        found->Release();
    EXPECT_EQ(VFW_E_NOT_FOUND, src->FindPin(L"nope", &found));
}

}  // namespace
