// The stereo format transform in real graphs: a pattern source whose frames
// carry a left eye of one colour and a right eye of another in a given
// layout, the transform, and a sink that keeps every output frame.
#include <gtest/gtest.h>
#include "filters/transform/OrvFormatTransformBaseFilter.h"
#include "filters/olesource/OrvOleSource.h"
#include "../olesource/TestOleObject.h"
#include "pipeline/StereoFormats.h"
#include "../olesource/PixelSink.h"
#include "PatternSource.h"
#include "pipeline/PinHelpers.h"
#include <dvdmedia.h>
#include <functional>

namespace {

// The two eye colours as 0xRRGGBB, the form PatternFn returns and PixelFrame pixels are compared
// in; red-heavy for the left eye, blue-heavy for the right, so any sample names its eye.
const DWORD L = 0xC83232;  // left eye
const DWORD R = 0x3232C8;  // right eye

// Where the left eye lies in an input picture (viewer's orientation).
PatternFn InputPattern(int layout, LONG w, LONG h)
{
    // Full and half layouts split the picture at the same place, w / 2 or h / 2, since only the
    // frame size passed in differs between them.
    switch (layout) {
    case StereoLayout_HLR:
    case StereoLayout_HHalfLR:
        return [w](LONG x, LONG, int) { return x < w / 2 ? L : R; };
    case StereoLayout_HRL:
    case StereoLayout_HHalfRL:
        return [w](LONG x, LONG, int) { return x < w / 2 ? R : L; };
    case StereoLayout_VLR:
    case StereoLayout_VHalfLR:
        // PatternFn counts y from the top, so for VLR the top half is the left eye.
        return [h](LONG, LONG y, int) { return y < h / 2 ? L : R; };
    case StereoLayout_VRL:
    case StereoLayout_VHalfRL:
        return [h](LONG, LONG y, int) { return y < h / 2 ? R : L; };
    case StereoLayout_FrameSequential:
        // Frame 0 is left and frame 1 right, so frames pair up as (0, 1), (2, 3) and so on.
        return [](LONG, LONG, int n) { return n % 2 == 0 ? L : R; };
    default:
        // Any other layout, such as MonoLeft, paints the whole picture in the left eye's colour.
        return [](LONG, LONG, int) { return L; };
    }
}

class FormatTransformTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override
    {
        // The test holds its own reference, so the transform survives the graph releasing it and
        // is freed only by TearDown.
        transform = new COrvFormatTransformBaseFilter();
        transform->NonDelegatingAddRef();
    }
    void TearDown() override
    {
        // The graph goes first so it releases and disconnects its filters before the test drops
        // its own references to them.
        graph.reset();
        if (sink)
            sink->Release();
        if (source)
            source->Release();
        transform->NonDelegatingRelease();
    }
    // Lets one test run several cases, each with a fresh transform, source and sink; the pointers
    // are cleared so TearDown never releases them twice and Connect makes a new sink.
    void Reset()
    {
        TearDown();
        source = nullptr;
        sink = nullptr;
        SetUp();
    }
    // Source -> transform -> sink, connected but not running.
    void Connect(int layout, LONG w, LONG h, int frames, WORD bits = 32)
    {
        source = new CPatternSource(w, h, bits, frames, InputPattern(layout, w, h));
        source->AddRef();
        // A sink the test made beforehand is kept, so a sink configured before Connect, as with
        // SetDynamicType, is the one that gets connected.
        if (!sink) {
            sink = new CPixelSink();
            sink->AddRef();
        }
        graph = std::make_unique<CTestGraph>();
        ASSERT_EQ(S_OK, graph->Add(source, L"source"));
        ASSERT_EQ(S_OK, graph->Add(transform, L"transform"));
        ASSERT_EQ(S_OK, graph->Add(sink, L"sink"));
        ASSERT_EQ(S_OK, graph->ConnectChain(source, transform));
        ASSERT_EQ(S_OK, graph->ConnectChain(transform, sink));
    }
    // Runs the graph until the end of the source's stream: every frame that
    // passed the transform has arrived by then.
    std::vector<PixelFrame> Play(size_t expected)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(SUCCEEDED(graph->Run()));
        EXPECT_TRUE(sink->WaitForEnd(10000));
        EXPECT_EQ(expected, sink->Count());
        graph->Stop();
        // The frames are read after Stop, so no delivery can still be adding to them.
        return sink->Frames();
    }

    COrvFormatTransformBaseFilter *transform = nullptr;
    CPatternSource *source = nullptr;
    CPixelSink *sink = nullptr;
    std::unique_ptr<CTestGraph> graph;
};

// Colours at the centres of the left and right (or top and bottom) halves.
struct Halves {
    DWORD first, second;
};

Halves Horizontal(const PixelFrame &f)
{
    // Top-down frames carry a negative height; the absolute value gives the row count. For 128 x
    // 48 the samples are (32, 24) and (96, 24).
    const LONG h = f.height < 0 ? -f.height : f.height;
    return {f.Pixel(f.width / 4, h / 2), f.Pixel(3 * f.width / 4, h / 2)};
}

Halves Vertical(const PixelFrame &f)
{
    const LONG h = f.height < 0 ? -f.height : f.height;
    // For 64 x 96 the samples are (32, 24) and (32, 72).
    return {f.Pixel(f.width / 2, h / 4), f.Pixel(f.width / 2, 3 * h / 4)};
}

TEST_F(FormatTransformTest, EachInputLayoutIsCutIntoItsEyes)
{
    struct Case {
        int layout;
        LONG w, h;
    } cases[] = {
        {StereoLayout_HLR, 128, 48},    {StereoLayout_HRL, 128, 48},    {StereoLayout_HHalfLR, 64, 48},
        {StereoLayout_HHalfRL, 64, 48}, {StereoLayout_VLR, 64, 96},     {StereoLayout_VRL, 64, 96},
        {StereoLayout_VHalfLR, 64, 48}, {StereoLayout_VHalfRL, 64, 48},
    };
    for (const Case &c : cases) {
        // Labels any failure with the layout's index, since all cases share one test.
        SCOPED_TRACE(c.layout);
        Reset();
        // The format is set before Connect so that the negotiated output type follows it.
        ASSERT_EQ(S_OK, transform->SetFormat(c.layout, StereoOutput_HLR, 0.0, 0.0, 0.0));
        Connect(c.layout, c.w, c.h, 2);
        std::vector<PixelFrame> frames = Play(2);
        // Play only expects the count, so this assertion is what keeps the index below in range.
        ASSERT_EQ(2u, frames.size());
        const Halves got = Horizontal(frames[1]);
        EXPECT_EQ(L, got.first) << std::hex << got.first;
        EXPECT_EQ(R, got.second) << std::hex << got.second;
    }
}

// One 128 x 48 HLR pair into each mode: the vertical modes are sampled at the top and bottom, the
// mono modes show the same eye in both halves.
TEST_F(FormatTransformTest, APairIsLaidIntoEachOutputMode)
{
    struct Case {
        int mode;
        bool vertical;
        DWORD first, second;
    } cases[] = {
        {StereoOutput_HLR, false, L, R},      {StereoOutput_HRL, false, R, L},
        {StereoOutput_HHalfLR, false, L, R},  {StereoOutput_HHalfRL, false, R, L},
        {StereoOutput_VLR, true, L, R},       {StereoOutput_VRL, true, R, L},
        {StereoOutput_MonoLeft, false, L, L}, {StereoOutput_MonoRight, false, R, R},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Reset();
        ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_HLR, c.mode, 0.0, 0.0, 0.0));
        Connect(StereoLayout_HLR, 128, 48, 1);
        std::vector<PixelFrame> frames = Play(1);
        ASSERT_EQ(1u, frames.size());
        const Halves got = c.vertical ? Vertical(frames[0]) : Horizontal(frames[0]);
        EXPECT_EQ(c.first, got.first) << std::hex << got.first;
        EXPECT_EQ(c.second, got.second) << std::hex << got.second;
    }
}

// The interlaced outputs take the eyes row by row (column by column), the
// left eye on the picture's even rows (columns): composed into the frame, not
// drawn one eye over the other. A layout narrower than the frame leaves the
// rest black, whatever the recycled buffer held.
TEST_F(FormatTransformTest, InterlacedOutputsAlternateTheEyes)
{
    for (int mode : {StereoOutput_RowInterlaced, StereoOutput_ColumnInterlaced}) {
        SCOPED_TRACE(mode);
        Reset();
        ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_HLR, mode, 0.0, 0.0, 0.0));
        // RGB24 input here, unlike the 32-bit default of the other cases.
        Connect(StereoLayout_HLR, 128, 48, 2, 24);
        std::vector<PixelFrame> frames = Play(2);
        ASSERT_EQ(2u, frames.size());
        const PixelFrame &f = frames[1];
        // Both interlaced outputs keep one eye's size: a 128-wide HLR pair gives 64 columns.
        ASSERT_EQ(64, f.width);
        // Steps of 7 rows and 5 columns are odd, so the sampled index alternates even and odd:
        // rows 0, 7, 14 are left, right, left.
        for (LONG y = 0; y < 48; y += 7)
            for (LONG x = 0; x < 64; x += 5) {
                const LONG index = mode == StereoOutput_RowInterlaced ? y : x;
                ASSERT_EQ(index % 2 == 0 ? L : R, f.Pixel(x, y)) << x << "," << y;
            }
    }
}

// No SetFormat here: the test relies on the transform's default format.
TEST_F(FormatTransformTest, FrameSequentialInputHalvesTheFrameCount)
{
    // The default format: frame-sequential input, half-width side by side.
    Connect(StereoLayout_FrameSequential, 64, 48, 6);
    // Six input frames pair into three output frames.
    std::vector<PixelFrame> frames = Play(3);
    ASSERT_EQ(3u, frames.size());
    for (const PixelFrame &f : frames) {
        const Halves got = Horizontal(f);
        EXPECT_EQ(L, got.first) << std::hex << got.first;
        EXPECT_EQ(R, got.second) << std::hex << got.second;
    }
    // Each output frame carries the time of the frame that completed its pair.
    EXPECT_EQ(400000, frames[0].start);
    EXPECT_EQ(1200000, frames[1].start);
}

TEST_F(FormatTransformTest, MonoLeftBecomesAPseudoStereoPair)
{
    // A 64 x 48 single view into HLR should give 128 x 48 with the view in both halves.
    ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_MonoLeft, StereoOutput_HLR, 0.0, 0.0, 0.0));
    Connect(StereoLayout_MonoLeft, 64, 48, 3, 24);
    std::vector<PixelFrame> frames = Play(3);
    ASSERT_EQ(3u, frames.size());  // one output frame per input frame
    EXPECT_EQ(128, frames[0].width);
    EXPECT_EQ(48, frames[0].height);
    // Both halves show the single view.
    const Halves got = Horizontal(frames[2]);
    EXPECT_EQ(L, got.first) << std::hex << got.first;
    EXPECT_EQ(L, got.second) << std::hex << got.second;
}

// If the MonoLeft format stuck, the HLR input would be taken as one view and the right half could
// not show the right eye's colour.
TEST_F(FormatTransformTest, APseudoStereoFormatDoesNotStickToTheNextOne)
{
    ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_MonoLeft, StereoOutput_HLR, 0.0, 0.0, 0.0));
    ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_HLR, StereoOutput_HLR, 0.0, 0.0, 0.0));
    Connect(StereoLayout_HLR, 128, 48, 1);
    std::vector<PixelFrame> frames = Play(1);
    ASSERT_EQ(1u, frames.size());
    const Halves got = Horizontal(frames[0]);
    EXPECT_EQ(L, got.first) << std::hex << got.first;
    EXPECT_EQ(R, got.second) << std::hex << got.second;
}

TEST_F(FormatTransformTest, DownstreamBuffersOfAWiderTypeAreDrawnInThatType)
{
    ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_HLR, StereoOutput_HLR, 0.0, 0.0, 0.0));
    // Zero frames: the graph is only connected, to read the type the sink was given.
    Connect(StereoLayout_HLR, 128, 48, 0);
    // The negotiated output is 128 x 48; the sink's buffers get 160-pixel rows.
    CMediaType wide = sink->ConnectedType();
    ASSERT_EQ(FORMAT_VideoInfo2, wide.formattype);
    auto *v = reinterpret_cast<VIDEOINFOHEADER2 *>(wide.pbFormat);
    ASSERT_EQ(128, v->bmiHeader.biWidth);
    v->bmiHeader.biWidth = 160;
    // 160 pixels x 4 bytes x 48 rows is 30720 bytes, so the edited size stays consistent with the
    // wider rows.
    v->bmiHeader.biSizeImage = 160 * 4 * 48;
    wide.SetSampleSize(v->bmiHeader.biSizeImage);

    // Reset releases and clears the old sink, so the sink made next, carrying the wider type, is
    // the one Connect keeps.
    Reset();
    ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_HLR, StereoOutput_HLR, 0.0, 0.0, 0.0));
    sink = new CPixelSink();
    sink->AddRef();
    sink->SetDynamicType(wide);
    Connect(StereoLayout_HLR, 128, 48, 2);
    std::vector<PixelFrame> frames = Play(2);
    ASSERT_EQ(2u, frames.size());
    for (const PixelFrame &f : frames) {
        EXPECT_EQ(160, f.width);
        // Every row in its place: the picture fills the first 128 columns.
        for (LONG y : {0L, 24L, 47L}) {
            EXPECT_EQ(L, f.Pixel(10, y)) << y;
            // Column 100 falls inside the right eye's columns 64 to 127, column 10 inside the left
            // eye's 0 to 63.
            EXPECT_EQ(R, f.Pixel(100, y)) << y;
        }
    }
}

TEST_F(FormatTransformTest, CheckTransformAcceptsOnlyCompatibleOutputTypes)
{
    ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_HLR, StereoOutput_HLR, 0.0, 0.0, 0.0));
    Connect(StereoLayout_HLR, 128, 48, 0);
    CMediaType in;
    // FirstPin hands back a reference, released once the connection type is copied.
    IPin *inPin = FirstPin(transform, PINDIR_INPUT);
    ASSERT_EQ(S_OK, inPin->ConnectionMediaType(&in));
    inPin->Release();
    const CMediaType stored = sink->ConnectedType();
    // The type the sink actually connected with must itself pass.
    EXPECT_EQ(S_OK, transform->CheckTransform(&in, &stored));

    struct Case {
        const char *what;
        std::function<void(CMediaType &, VIDEOINFOHEADER2 &)> change;
        HRESULT expected;
    } cases[] = {
        {"wider rows",
         [](CMediaType &mt, VIDEOINFOHEADER2 &v) {
             v.bmiHeader.biWidth = 160;
             v.bmiHeader.biSizeImage = 160 * 4 * 48;
             mt.SetSampleSize(v.bmiHeader.biSizeImage);
         },
         S_OK},
        {"top-down rows", [](CMediaType &, VIDEOINFOHEADER2 &v) { v.bmiHeader.biHeight = -48; }, S_OK},
        {"narrower", [](CMediaType &, VIDEOINFOHEADER2 &v) { v.bmiHeader.biWidth = 100; }, E_FAIL},
        {"smaller image", [](CMediaType &, VIDEOINFOHEADER2 &v) { v.bmiHeader.biSizeImage -= 4; }, E_FAIL},
        {"other depth", [](CMediaType &, VIDEOINFOHEADER2 &v) { v.bmiHeader.biBitCount = 24; }, E_FAIL},
        {"other frame time", [](CMediaType &, VIDEOINFOHEADER2 &v) { v.AvgTimePerFrame += 1; }, E_FAIL},
        {"interlaced",
         [](CMediaType &, VIDEOINFOHEADER2 &v) { v.dwInterlaceFlags = AMINTERLACE_IsInterlaced; }, E_FAIL},
        {"other subtype", [](CMediaType &mt, VIDEOINFOHEADER2 &) { mt.SetSubtype(&MEDIASUBTYPE_RGB24); },
         E_FAIL},
        {"VIDEOINFOHEADER", [](CMediaType &mt, VIDEOINFOHEADER2 &) { ConvertVideoInfo2ToVideoInfo(&mt); },
         E_FAIL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of the stored type, so only its own change is tested.
        CMediaType out(stored);
        c.change(out, *reinterpret_cast<VIDEOINFOHEADER2 *>(out.pbFormat));
        EXPECT_EQ(c.expected, transform->CheckTransform(&in, &out));
    }
    // A YUY2 input is refused both as a pairing and as an input on its own, and a null type gives
    // E_POINTER.
    CMediaType yuy2(in);
    yuy2.SetSubtype(&MEDIASUBTYPE_YUY2);
    EXPECT_EQ(E_FAIL, transform->CheckTransform(&yuy2, &stored));
    EXPECT_EQ(E_INVALIDARG, transform->CheckInputType(&yuy2));
    EXPECT_EQ(E_POINTER, transform->CheckInputType(nullptr));
}

TEST_F(FormatTransformTest, OutputTypeAndPictureAspectRatio)
{
    struct Ratio {
        LONG w, h;
        DWORD x, y;
    } ratios[] = {{1920, 1080, 16, 9}, {1440, 1080, 4, 3}, {1000, 700, 1000, 700},  {-1920, 1080, 16, 9},
                  {1280, 720, 16, 9},  {640, 480, 4, 3},   {1921, 1080, 1921, 1080}};
    for (const Ratio &r : ratios) {
        DWORD x = 0, y = 0;
        COrvFormatTransformBaseFilter::PictureAspectRatio(r.w, r.h, &x, &y);
        EXPECT_EQ(r.x, x) << r.w << "x" << r.h;
        EXPECT_EQ(r.y, y) << r.w << "x" << r.h;
    }

    CMediaType mt;
    // No input is connected yet, so there is no output type to offer.
    EXPECT_EQ(E_UNEXPECTED, transform->GetMediaType(0, &mt));  // input not connected
    // A 960 x 1080 single view laid out side by side gives 1920 x 1080.
    ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_MonoLeft, StereoOutput_HLR, 0.0, 0.0, 0.0));
    // 24-bit input with zero frames: only the negotiated types are looked at.
    Connect(StereoLayout_MonoLeft, 960, 1080, 0, 24);
    EXPECT_EQ(E_INVALIDARG, transform->GetMediaType(-1, &mt));
    // Only index 0 exists; -1 is invalid and 1 is past the end.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, transform->GetMediaType(1, &mt));
    EXPECT_EQ(E_POINTER, transform->GetMediaType(0, nullptr));
    ASSERT_EQ(S_OK, transform->GetMediaType(0, &mt));
    ASSERT_EQ(FORMAT_VideoInfo2, mt.formattype);
    const auto *v = reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat);
    EXPECT_EQ(1920, v->bmiHeader.biWidth);
    EXPECT_EQ(1080, v->bmiHeader.biHeight);
    EXPECT_EQ(16u, v->dwPictAspectRatioX);
    EXPECT_EQ(9u, v->dwPictAspectRatioY);
    EXPECT_EQ(MEDIASUBTYPE_RGB24, mt.subtype);
    // 1920 pixels x 3 bytes x 1080 rows is 6220800 bytes.
    EXPECT_EQ(static_cast<DWORD>(1920 * 3 * 1080), v->bmiHeader.biSizeImage);
}

TEST_F(FormatTransformTest, FormatStereoInformationAndPages)
{
    int in = -1, out = -1;
    double hc = 1, vc = 1, th = 1;
    ASSERT_EQ(S_OK, transform->GetFormat(&in, &out, &hc, &vc, &th));
    EXPECT_EQ(StereoLayout_FrameSequential, in);
    EXPECT_EQ(StereoOutput_HHalfLR, out);
    // GetFormat accepts null for every out pointer.
    EXPECT_EQ(S_OK, transform->GetFormat(nullptr, nullptr, nullptr, nullptr, nullptr));

    IStereoSourceInfo *info = nullptr;
    ASSERT_EQ(S_OK, transform->QueryInterface(IID_IStereoSourceInfo, reinterpret_cast<void **>(&info)));
    struct Case {
        int mode;
        short stereo;
        GUID layout;
    } cases[] = {
        {StereoOutput_MonoLeft, 0, GUID_StereoLayout_MonoLeft},
        {StereoOutput_MonoRight, 0, GUID_StereoLayout_MonoRight},
        {StereoOutput_HLR, 1, GUID_StereoLayout_HLR},
        {StereoOutput_VRL, 1, GUID_StereoLayout_VRL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The corrections 1.5, -2 and 3 are kept by the filter, as GetFormat shows further down,
        // yet the stereo info reports a horizontal correction of 0.
        ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_HLR, c.mode, 1.5, -2.0, 3.0));
        short stereo = -1;
        GUID layout = GUID_NULL;
        EXPECT_EQ(S_OK, info->GetIsStereo(&stereo));
        EXPECT_EQ(c.stereo, stereo);
        EXPECT_EQ(S_OK, info->GetStereoLayout(&layout));
        // The reported layout is the output mode's own layout, so the mono modes report a mono
        // layout and not stereo.
        EXPECT_EQ(StereoOutputToLayoutGuid(StereoOutputIndexToGuid(c.mode)), layout);
        double value = 9.0;
        EXPECT_EQ(S_OK, info->GetHorizontalCorrection(&value));
        EXPECT_EQ(0.0, value);
    }
    // Null out pointers return S_OK here rather than E_POINTER.
    EXPECT_EQ(S_OK, info->GetIsStereo(nullptr));
    EXPECT_EQ(S_OK, info->GetThetaCorrection(nullptr));
    info->Release();
    ASSERT_EQ(S_OK, transform->GetFormat(&in, &out, &hc, &vc, &th));
    EXPECT_EQ(StereoLayout_HLR, in);
    EXPECT_EQ(StereoOutput_VRL, out);
    EXPECT_EQ(1.5, hc);
    EXPECT_EQ(-2.0, vc);
    EXPECT_EQ(3.0, th);
    // Indices the factories do not know leave the format as it was.
    EXPECT_EQ(E_INVALIDARG, transform->SetFormat(99, StereoOutput_HLR, 0, 0, 0));
    EXPECT_EQ(E_INVALIDARG, transform->SetFormat(StereoLayout_HLR, 20, 0, 0, 0));
    // Only the output is read back: VRL, from the last call that succeeded.
    ASSERT_EQ(S_OK, transform->GetFormat(&in, &out, nullptr, nullptr, nullptr));
    EXPECT_EQ(StereoOutput_VRL, out);

    ISpecifyPropertyPages *pages = nullptr;
    ASSERT_EQ(S_OK, transform->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void **>(&pages)));
    CAUUID ids = {};
    ASSERT_EQ(S_OK, pages->GetPages(&ids));
    // Two property pages; the GUID array is the caller's to free with CoTaskMemFree.
    ASSERT_EQ(2u, ids.cElems);
    CoTaskMemFree(ids.pElems);
    pages->Release();
    EXPECT_EQ(E_POINTER, transform->NonDelegatingQueryInterface(IID_IStereoSourceInfo, nullptr));
}

TEST_F(FormatTransformTest, SetFormatOnAConnectedFilterDisconnectsAndKeepsTheNewFormat)
{
    ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_HLR, StereoOutput_HLR, 0.0, 0.0, 0.0));
    Connect(StereoLayout_HLR, 128, 48, 0);
    IPin *outPin = FirstPin(transform, PINDIR_OUTPUT);
    IPin *peer = nullptr;
    // ConnectedTo adds a reference to the peer, released straight away.
    ASSERT_EQ(S_OK, outPin->ConnectedTo(&peer));
    peer->Release();
    // Changing the output mode while connected breaks the output connection, but the new format is
    // still stored.
    EXPECT_EQ(S_OK, transform->SetFormat(StereoLayout_HLR, StereoOutput_VLR, 0.0, 0.0, 0.0));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, outPin->ConnectedTo(&peer));
    outPin->Release();
    int out = -1;
    transform->GetFormat(nullptr, &out, nullptr, nullptr, nullptr);
    EXPECT_EQ(StereoOutput_VLR, out);
}

TEST_F(FormatTransformTest, AFlashObjectBecomesASideBySidePair)
{
    // The chain the control builds for a flat Flash movie: OLE source,
    // MonoLeft into HLR, renderer.
    HRESULT hr = S_OK;
    auto *ole = new COrvOleSource(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    ole->NonDelegatingAddRef();
    IOrvOleSource *control = nullptr;
    ASSERT_EQ(S_OK, ole->QueryInterface(IID_IOrvOleSource, reinterpret_cast<void **>(&control)));
    auto *object = new CTestViewObject(CTestViewObject::Flash);
    PaintPattern pattern;
    pattern.fill = RGB(0xC8, 0x32, 0x32);
    // RGB() builds a COLORREF, whose byte order is the reverse of 0xRRGGBB; red C8 with green and
    // blue 32 is the same colour as L.
    object->SetPattern(pattern);
    ASSERT_EQ(S_OK, control->SetObject(object));
    // A 64 x 48 view, so the HLR output should be 128 x 48.
    ASSERT_EQ(S_OK, control->SetRect({0, 0, 64, 48}));
    ASSERT_EQ(S_OK, transform->SetFormat(StereoLayout_MonoLeft, StereoOutput_HLR, 0.0, 0.0, 0.0));
    sink = new CPixelSink();
    sink->AddRef();
    graph = std::make_unique<CTestGraph>();
    ASSERT_EQ(S_OK, graph->Add(ole, L"ole"));
    ASSERT_EQ(S_OK, graph->Add(transform, L"transform"));
    ASSERT_EQ(S_OK, graph->Add(sink, L"sink"));
    ASSERT_EQ(S_OK, graph->ConnectChain(ole, transform));
    ASSERT_EQ(S_OK, graph->ConnectChain(transform, sink));
    ASSERT_TRUE(SUCCEEDED(graph->Run()));
    for (size_t i = 1; i <= 3; ++i) {
        // The OLE source sends a frame only when asked; each one is waited for, up to 30 s, before
        // the next is asked for.
        ASSERT_EQ(S_OK, control->DeliverFrame());
        ASSERT_TRUE(sink->WaitForCount(i, 30000));
    }
    graph->Stop();
    std::vector<PixelFrame> frames = sink->Frames();
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(128, frames[2].width);
    EXPECT_EQ(48, frames[2].height);
    const Halves got = Horizontal(frames[2]);
    EXPECT_EQ(L, got.first) << std::hex << got.first;
    EXPECT_EQ(L, got.second) << std::hex << got.second;
    // The graph is released first, then the object is taken back from the control before the
    // references are dropped; sink and transform are left for TearDown, and source is still null
    // so TearDown skips it.
    graph.reset();
    control->SetObject(nullptr);
    control->Release();
    object->Release();
    ole->NonDelegatingRelease();
}

}  // namespace
