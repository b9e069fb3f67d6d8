// The OLE source in a real graph: objects standing in for the Flash player
// and the web browser are drawn into frames on the caller's thread and the
// stream thread delivers them.
#include <gtest/gtest.h>
#include "filters/olesource/OrvOleSource.h"
#include "filters/olesource/OrvOleSourceStream.h"
#include "PixelSink.h"
#include "TestOleObject.h"

namespace {

class OleSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override
    {
        HRESULT hr = S_OK;
        // The filter is built with no outer unknown, and its constructor reports failure only
        // through hr, so hr is checked before anything else touches the filter.
        filter = new COrvOleSource(nullptr, &hr);
        ASSERT_EQ(S_OK, hr);
        // The test holds its own non-delegating reference, which NonDelegatingRelease in TearDown
        // balances as the last step.
        filter->NonDelegatingAddRef();
        ASSERT_EQ(S_OK, filter->QueryInterface(IID_IOrvOleSource, reinterpret_cast<void **>(&source)));
    }
    void TearDown() override
    {
        // The graph is destroyed before the test drops its sink, interface and filter references.
        graph.reset();
        if (sink)
            sink->Release();
        if (source)
            source->Release();
        filter->NonDelegatingRelease();
    }
    // Object area (x, y, w, h), a sink and a running graph.
    void BuildGraph(IUnknown *object, RECT rc, int minBuffers = 0)
    {
        // The object and rectangle are set before connecting, because the output type is built
        // from the rectangle: with neither, GetMediaType answers E_INVALIDARG.
        ASSERT_EQ(S_OK, source->SetObject(object));
        ASSERT_EQ(S_OK, source->SetRect(rc));
        sink = new CPixelSink(minBuffers);
        sink->AddRef();
        graph = std::make_unique<CTestGraph>();
        ASSERT_EQ(S_OK, graph->Add(filter, L"ole"));
        ASSERT_EQ(S_OK, graph->Add(sink, L"sink"));
        ASSERT_EQ(S_OK, graph->ConnectChain(filter, sink));
        // Run may answer S_FALSE while the graph is still changing state, so any success is
        // accepted.
        ASSERT_TRUE(SUCCEEDED(graph->Run()));
    }

    COrvOleSource *filter = nullptr;
    IOrvOleSource *source = nullptr;
    CPixelSink *sink = nullptr;
    std::unique_ptr<CTestGraph> graph;
};

// A COLORREF keeps red in its low byte, while frame pixels are 0x00RRGGBB; for example, RGB(200,
// 0, 0) is 0x0000C8 and comes back as 0xC80000.
DWORD Rgb(COLORREF c)
{
    return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
}

TEST_F(OleSourceTest, DrawsTheObjectAtTheSourceRectangleIntoDeliveredFrames)
{
    auto *object = new CTestViewObject(CTestViewObject::Flash);
    PaintPattern p;
    p.markerX = 10;  // the source rectangle's origin within the object's area
    p.markerY = 20;
    object->SetPattern(p);
    // Rectangle {10, 20, 74, 68} gives a 64 x 48 frame whose origin is the object's (10, 20).
    BuildGraph(object, {10, 20, 10 + 64, 20 + 48});

    ASSERT_EQ(S_OK, source->DeliverFrame());
    ASSERT_TRUE(sink->WaitForCount(1, 30000));
    PixelFrame f = sink->Frames()[0];
    EXPECT_EQ(64, f.width);
    EXPECT_EQ(48, f.height);
    // The marker at (10, 20) of the object lands on the frame's top-left.
    EXPECT_EQ(Rgb(p.marker), f.Pixel(0, 0));
    // The checks expect the marker to cover (0..7, 0..7) and the fill to start at (8, 8).
    EXPECT_EQ(Rgb(p.marker), f.Pixel(7, 7));
    EXPECT_EQ(Rgb(p.fill), f.Pixel(8, 8));
    EXPECT_EQ(Rgb(p.fill), f.Pixel(63, 47));
    RECTL b = object->LastBounds();
    // The draw bounds are shifted by minus the rectangle's origin and sized as the frame, so the
    // object's (10, 20) lands on the frame's (0, 0).
    EXPECT_EQ(-10, b.left);
    EXPECT_EQ(-20, b.top);
    EXPECT_EQ(64, b.right);
    EXPECT_EQ(48, b.bottom);
    EXPECT_TRUE(f.hasTime);
    // The frame is stamped with a start and stop of zero and marked as a sync point.
    EXPECT_EQ(0, f.start);
    EXPECT_EQ(0, f.stop);
    EXPECT_TRUE(f.syncPoint);
    graph->Stop();
    object->Release();
}

TEST_F(OleSourceTest, OnlyReadyObjectsAreDrawnButEverySampleIsDelivered)
{
    struct Case {
        CTestViewObject::Kind kind;
        long readyState;
        bool drawn;
    } cases[] = {
        {CTestViewObject::Flash, 0, false},  // still loading
        {CTestViewObject::Flash, 1, true},
        {CTestViewObject::Flash, 4, true},
        {CTestViewObject::Browser, READYSTATE_UNINITIALIZED, false},
        {CTestViewObject::Browser, READYSTATE_LOADING, true},
        {CTestViewObject::Browser, READYSTATE_COMPLETE, true},
        {CTestViewObject::Plain, 4, false},  // answers neither automation interface
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " ready " << c.readyState);
        // TearDown leaves the sink and source pointers as they were, so they are cleared here, or
        // the next TearDown would release them a second time.
        TearDown();
        sink = nullptr;
        source = nullptr;
        SetUp();
        auto *object = new CTestViewObject(c.kind);
        object->SetReadyState(c.readyState);
        BuildGraph(object, {0, 0, 32, 32});
        ASSERT_EQ(S_OK, source->DeliverFrame());
        ASSERT_TRUE(sink->WaitForCount(1, 30000));
        // The sample arrives even when nothing was drawn; only the draw count differs between
        // cases.
        EXPECT_EQ(c.drawn ? 1 : 0, object->Draws());
        if (c.drawn) {
            EXPECT_EQ(Rgb(PaintPattern().fill), sink->Frames()[0].Pixel(20, 20));
        }
        graph->Stop();
        object->Release();
    }
}

TEST_F(OleSourceTest, APendingSampleIsReplacedNotQueued)
{
    auto *object = new CTestViewObject(CTestViewObject::Flash);
    // Enough buffers that three frames can be drawn while the first is held.
    BuildGraph(object, {0, 0, 32, 32}, 4);
    const COLORREF colours[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)};
    // The sink blocks on the first arrival, so later frames have to wait in the source.
    sink->Hold();
    PaintPattern p;
    p.fill = colours[0];
    object->SetPattern(p);
    ASSERT_EQ(S_OK, source->DeliverFrame());
    // Polls for up to five seconds, in 10 ms steps, until the first frame is held.
    for (int i = 0; i < 500 && sink->Arrivals() < 1; ++i)
        Sleep(10);
    ASSERT_EQ(1, sink->Arrivals());
    // Green and then blue are delivered while red is held; only the last of them should survive.
    for (int i = 1; i < 3; ++i) {
        p.fill = colours[i];
        object->SetPattern(p);
        ASSERT_EQ(S_OK, source->DeliverFrame());
    }
    sink->ReleaseHold();
    // Once released, the sink sees red and then a single waiting frame.
    ASSERT_TRUE(sink->WaitForCount(2, 30000));
    // A marker frame after them: a second frame queued behind the held one
    // would arrive before it.
    const COLORREF marker = RGB(200, 200, 0);
    p.fill = marker;
    object->SetPattern(p);
    ASSERT_EQ(S_OK, source->DeliverFrame());
    ASSERT_TRUE(sink->WaitForPixel(20, 20, Rgb(marker), 5000));
    std::vector<PixelFrame> frames = sink->Frames();
    // Exactly three frames show that green was replaced rather than queued.
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(Rgb(colours[0]), frames[0].Pixel(20, 20));
    EXPECT_EQ(Rgb(colours[2]), frames[1].Pixel(20, 20));
    EXPECT_EQ(Rgb(marker), frames[2].Pixel(20, 20));
    graph->Stop();
    object->Release();
}

TEST_F(OleSourceTest, DeliverFrameOnAStoppedFilterDrawsNothing)
{
    auto *object = new CTestViewObject(CTestViewObject::Flash);
    BuildGraph(object, {0, 0, 32, 32});
    graph->Stop();
    // Once stopped, the filter's DeliverFrame fails, while the pin's answers S_OK; neither draws
    // or sends a sample.
    EXPECT_EQ(E_FAIL, source->DeliverFrame());
    IPin *out = FirstPin(filter, PINDIR_OUTPUT);
    IOrvOleSource *pin = nullptr;
    ASSERT_EQ(S_OK, out->QueryInterface(IID_IOrvOleSource, reinterpret_cast<void **>(&pin)));
    EXPECT_EQ(S_OK, pin->DeliverFrame());
    pin->Release();
    out->Release();
    EXPECT_EQ(0, object->Draws());
    EXPECT_EQ(0u, sink->Count());
    object->Release();
}

TEST_F(OleSourceTest, GetObjectHandsOutItsOwnReference)
{
    auto *object = new CTestViewObject(CTestViewObject::Flash);
    ASSERT_EQ(S_OK, source->SetObject(object));
    const ULONG held = object->Refs();
    IUnknown *got = nullptr;
    ASSERT_EQ(S_OK, source->GetObject(&got));
    EXPECT_EQ(static_cast<IUnknown *>(object), got);
    // GetObject adds one reference for the caller.
    EXPECT_EQ(held + 1, object->Refs());
    got->Release();
    // A null out pointer is accepted and answers S_OK.
    EXPECT_EQ(S_OK, source->GetObject(nullptr));
    ASSERT_EQ(S_OK, source->SetObject(nullptr));
    // After SetObject(nullptr), only the reference the test created remains.
    EXPECT_EQ(1u, object->Refs());  // the source let go of the old object
    object->Release();
}

TEST_F(OleSourceTest, RectangleFormatAndPinProperties)
{
    IPin *out = FirstPin(filter, PINDIR_OUTPUT);
    ASSERT_NE(nullptr, out);
    // The output pin is the stream object itself, so the cast reaches its drawing bounds and media
    // types.
    auto *stream = static_cast<COrvOleSourceStream *>(out);
    CMediaType mt;
    // With no object set there is no rectangle, so no type is offered.
    EXPECT_EQ(E_INVALIDARG, stream->GetMediaType(0, &mt));  // no object, no rectangle

    // The object's window gives the first rectangle.
    HWND hwnd =
        CreateWindowExA(0, "STATIC", "", WS_POPUP, 30, 40, 120, 90, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hwnd);
    auto *object = new CTestViewObject(CTestViewObject::Flash);
    object->SetWindow(hwnd);
    ASSERT_EQ(S_OK, source->SetObject(object));
    RECT rc = {};
    // The window at (30, 40) sized 120 x 90 gives the rectangle {30, 40, 150, 130}.
    ASSERT_EQ(S_OK, source->GetRect(&rc));
    EXPECT_EQ(30, rc.left);
    EXPECT_EQ(40, rc.top);
    EXPECT_EQ(150, rc.right);
    EXPECT_EQ(130, rc.bottom);

    ASSERT_EQ(S_OK, source->SetRect({10, 20, 650, 500}));
    // The rectangle {10, 20, 650, 500} gives bounds of (-10, -20) to (640, 480): a 640 x 480
    // frame.
    RECT b = stream->GetDrawingBounds();
    EXPECT_EQ(-10, b.left);
    EXPECT_EQ(-20, b.top);
    EXPECT_EQ(640, b.right);
    EXPECT_EQ(480, b.bottom);
    ASSERT_EQ(S_OK, stream->GetMediaType(0, &mt));
    // Only index 0 exists.
    EXPECT_EQ(E_INVALIDARG, stream->GetMediaType(1, &mt));
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt.Format());
    EXPECT_EQ(640, vih->bmiHeader.biWidth);
    EXPECT_EQ(480, vih->bmiHeader.biHeight);
    EXPECT_TRUE(vih->bmiHeader.biBitCount == 24 || vih->bmiHeader.biBitCount == 32);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, mt.GetSampleSize());
    EXPECT_EQ(S_OK, stream->CheckMediaType(&mt));

    // Types that do not match the frame, or are smaller than 20 pixels.
    ASSERT_EQ(S_OK, source->SetRect({0, 0, 19, 40}));
    ASSERT_EQ(S_OK, stream->GetMediaType(0, &mt));
    // A 19-pixel-wide rectangle yields a type that CheckMediaType rejects, even though the stream
    // produced it itself.
    EXPECT_EQ(E_INVALIDARG, stream->CheckMediaType(&mt));
    ASSERT_EQ(S_OK, source->SetRect({0, 0, 40, 40}));
    ASSERT_EQ(S_OK, stream->GetMediaType(0, &mt));
    EXPECT_EQ(S_OK, stream->CheckMediaType(&mt));
    ASSERT_EQ(S_OK, source->SetRect({0, 0, 41, 40}));
    // The 40 x 40 type no longer matches the 41 x 40 frame, so it is refused.
    EXPECT_EQ(E_INVALIDARG, stream->CheckMediaType(&mt));

    LONG period = 0;
    EXPECT_EQ(S_OK, source->GetFramePeriod(&period));
    // The frame period starts at 15 and reads back whatever was set.
    EXPECT_EQ(15, period);
    EXPECT_EQ(S_OK, source->SetFramePeriod(40));
    EXPECT_EQ(S_OK, source->GetFramePeriod(&period));
    EXPECT_EQ(40, period);

    IKsPropertySet *props = nullptr;
    ASSERT_EQ(S_OK, out->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&props)));
    GUID category = GUID_NULL;
    DWORD returned = 0;
    EXPECT_EQ(S_OK, props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                               sizeof category, &returned));
    EXPECT_EQ(PIN_CATEGORY_PREVIEW, category);
    EXPECT_EQ(sizeof(GUID), returned);
    // A buffer of 8 bytes is smaller than a GUID, so the category cannot be written.
    EXPECT_EQ(E_UNEXPECTED,
              props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 8, nullptr));
    EXPECT_EQ(E_POINTER,
              props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED, props->Get(AMPROPSETID_Pin, 1, nullptr, 0, &category, 16, nullptr));
    EXPECT_EQ(E_PROP_SET_UNSUPPORTED, props->Get(GUID_NULL, 0, nullptr, 0, &category, 16, nullptr));
    EXPECT_EQ(E_NOTIMPL, props->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16));
    DWORD support = 0;
    EXPECT_EQ(S_OK, props->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support));
    // The pin category can be read but not set.
    EXPECT_EQ(static_cast<DWORD>(KSPROPERTY_SUPPORT_GET), support);
    props->Release();

    IAMStreamConfig *config = nullptr;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&config)));
    AM_MEDIA_TYPE *pmt = nullptr;
    // The test expects GetFormat on the filter's IAMStreamConfig to fail with E_FAIL.
    EXPECT_EQ(E_FAIL, config->GetFormat(&pmt));
    config->Release();

    out->Release();
    // The source lets go of the object before the test releases it and destroys its window.
    source->SetObject(nullptr);
    object->Release();
    DestroyWindow(hwnd);
}

}  // namespace
