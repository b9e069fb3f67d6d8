// The video-call source in a running graph, fed by a second process that
// plays the video-call program: it writes frames, flips the control word,
// changes surface keys and sends a descriptor no honest peer would.
#include <gtest/gtest.h>
#include "filters/videocall/OrvSkypeSource.h"
#include "filters/videocall/OrvSkypeSourceStream.h"
#include "filters/videocall/SkypeSharedSurface.h"
#include "../olesource/PixelSink.h"
#include "PeerProcess.h"
#include <cstring>
#include <string>

namespace {

class VideoCallSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }
    void SetUp() override
    {
        HRESULT hr = S_OK;
        filter = new COrvSkypeSource(nullptr, &hr);
        ASSERT_EQ(S_OK, hr);
        filter->NonDelegatingAddRef();
        ASSERT_EQ(S_OK, filter->QueryInterface(IID_IOrvSkypeSource, reinterpret_cast<void **>(&source)));
        IPin *out = FirstPin(filter, PINDIR_OUTPUT);
        ASSERT_NE(nullptr, out);
        stream = static_cast<COrvSkypeSourceStream *>(out);
        out->Release();
    }
    void TearDown() override
    {
        graph.reset();
        if (sink)
            sink->Release();
        source->Release();
        filter->NonDelegatingRelease();
    }

    COrvSkypeSource *filter = nullptr;
    IOrvSkypeSource *source = nullptr;
    COrvSkypeSourceStream *stream = nullptr;
    CPixelSink *sink = nullptr;
    std::unique_ptr<CTestGraph> graph;
};

std::string Cmd(const char *format, ...)
{
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Reads the control block as another process would.
struct BlockView {
    HANDLE handle = nullptr;
    BYTE *view = nullptr;
    explicit BlockView(ULONG key)
    {
        char name[80];
        CSkypeSharedSurface::FormatName(name, key);
        handle = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
        view = handle ? static_cast<BYTE *>(MapViewOfFile(handle, FILE_MAP_READ, 0, 0, 128)) : nullptr;
    }
    ~BlockView()
    {
        if (view)
            UnmapViewOfFile(view);
        if (handle)
            CloseHandle(handle);
    }
    LONG Word() const { return *reinterpret_cast<volatile const LONG *>(view); }
};

TEST_F(VideoCallSourceTest, PinStartsWithItsOwnBlockAndRequestsItsFormat)
{
    ULONG first = 0;
    ASSERT_EQ(S_OK, source->GetKey(&first));
    EXPECT_GE(first, 1u);
    EXPECT_EQ(S_OK, source->GetKey(nullptr));
    ASSERT_EQ(S_OK, source->SetKey(0));
    ULONG key = 0;
    ASSERT_EQ(S_OK, source->GetKey(&key));
    BlockView block(key);
    ASSERT_NE(nullptr, block.view);
    EXPECT_EQ(1, block.Word());
    EXPECT_EQ(1u, *reinterpret_cast<const uint32_t *>(block.view + 84));
    EXPECT_EQ(0, std::memcmp(block.view + 88, "BI24", 4));

    // Default format, and the size floor of 20 pixels.
    EXPECT_EQ(24, stream->GetBitDepth());
    CMediaType mt;
    ASSERT_EQ(S_OK, stream->GetMediaType(0, &mt));
    EXPECT_EQ(E_INVALIDARG, stream->GetMediaType(1, &mt));
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt.Format());
    EXPECT_EQ(1280, vih->bmiHeader.biWidth);
    EXPECT_EQ(960, vih->bmiHeader.biHeight);
    EXPECT_EQ(MEDIASUBTYPE_RGB24, *mt.Subtype());
    EXPECT_EQ(S_OK, stream->CheckMediaType(&mt));
    vih->bmiHeader.biWidth = 19;
    EXPECT_EQ(E_INVALIDARG, stream->CheckMediaType(&mt));

    // A live source cannot cue while paused.
    FILTER_STATE state;
    ASSERT_EQ(S_OK, filter->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);

    IKsPropertySet *props = nullptr;
    ASSERT_EQ(S_OK, stream->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&props)));
    GUID category = GUID_NULL;
    DWORD returned = 0;
    EXPECT_EQ(S_OK,
              props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16, &returned));
    EXPECT_EQ(PIN_CATEGORY_PREVIEW, category);
    props->Release();
}

TEST_F(VideoCallSourceTest, FramesFromAnotherProcessArriveScaledAndInOrder)
{
    ASSERT_EQ(S_OK, source->SetKey(0));
    ULONG key = 0;
    ASSERT_EQ(S_OK, source->GetKey(&key));
    CPeerProcess peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.Command(Cmd("open %lu", key)));

    // First frame: 160 x 120, 24 bits; the unconnected pin takes its format.
    const unsigned s1 = 8101, s2 = 8102, s3 = 8103, s4 = 8104;
    ASSERT_TRUE(peer.Command(Cmd("surface %u %u", s1, 160 * 120 * 3)));
    ASSERT_TRUE(peer.Command(Cmd("fill %u 160 120 24 200 10 10", s1)));
    ASSERT_TRUE(peer.Command(Cmd("desc 2 %u 160 120 24", s1)));
    ASSERT_TRUE(peer.Command("word 2"));
    ASSERT_EQ(S_OK, source->SetKey(key));
    EXPECT_EQ(160, stream->GetFrameSize().cx);
    EXPECT_EQ(120, stream->GetFrameSize().cy);
    EXPECT_EQ(24, stream->GetBitDepth());

    sink = new CPixelSink();
    sink->AddRef();
    graph = std::make_unique<CTestGraph>();
    ASSERT_EQ(S_OK, graph->Add(filter, L"call"));
    ASSERT_EQ(S_OK, graph->Add(sink, L"sink"));
    ASSERT_EQ(S_OK, graph->ConnectChain(filter, sink));
    ASSERT_TRUE(SUCCEEDED(graph->Pause()));
    FILTER_STATE state;
    EXPECT_EQ(VFW_S_CANT_CUE, filter->GetState(0, &state));  // a live source cues nothing
    EXPECT_EQ(State_Paused, state);
    ASSERT_TRUE(SUCCEEDED(graph->Run()));

    const DWORD red = 0xC80A0A, green = 0x0AC80A, blue = 0x0A0AC8, white = 0xF0F0F0;
    PixelFrame f;
    ASSERT_TRUE(sink->WaitForPixel(120, 60, red, 5000, &f));
    EXPECT_EQ(160, f.width);
    EXPECT_EQ(0u, f.Pixel(20, 60));
    EXPECT_EQ(red, f.Pixel(159, 0));
    EXPECT_EQ(red, f.Pixel(80, 119));
    EXPECT_EQ(0u, f.Pixel(79, 119));
    EXPECT_FALSE(f.hasTime);
    EXPECT_TRUE(f.syncPoint);

    // Half the size and 32 bits into the 24-bit output: scaled by two, read
    // with the frame's own depth.
    ASSERT_TRUE(peer.Command(Cmd("surface %u %u", s2, 80 * 60 * 4)));
    ASSERT_TRUE(peer.Command(Cmd("fill %u 80 60 32 10 200 10", s2)));
    ASSERT_TRUE(peer.Command(Cmd("desc 1 %u 80 60 32", s2)));
    ASSERT_TRUE(peer.Command("word 1"));
    ASSERT_TRUE(sink->WaitForPixel(120, 60, green, 5000, &f));
    EXPECT_EQ(0u, f.Pixel(78, 60));
    EXPECT_EQ(green, f.Pixel(80, 0));
    EXPECT_EQ(green, f.Pixel(159, 119));

    // A descriptor no honest peer writes: the stream keeps going.
    ASSERT_TRUE(peer.Command(Cmd("desc 2 %u 100000 100000 32", s1)));
    ASSERT_TRUE(peer.Command("word 2"));
    Sleep(200);
    ASSERT_TRUE(peer.Command(Cmd("desc 2 %u -160 120 24", s1)));
    Sleep(100);

    // A new surface key in the second descriptor; the word moves through 0,
    // which only the reader turns into 2.
    ASSERT_TRUE(peer.Command("word 1"));
    ASSERT_TRUE(peer.Command(Cmd("surface %u %u", s3, 160 * 120 * 3)));
    ASSERT_TRUE(peer.Command(Cmd("fill %u 160 120 24 10 10 200", s3)));
    ASSERT_TRUE(peer.Command(Cmd("desc 2 %u 160 120 24", s3)));
    ASSERT_TRUE(peer.Command("word 0"));
    ASSERT_TRUE(sink->WaitForPixel(120, 60, blue, 5000));
    BlockView block(key);
    ASSERT_NE(nullptr, block.view);
    EXPECT_EQ(2, block.Word() & 3);

    // The first descriptor's surface grows: the peer drops the old one and
    // makes a larger one under a new key; the word moves through 3.
    ASSERT_TRUE(peer.Command(Cmd("close %u", s2)));
    ASSERT_TRUE(peer.Command(Cmd("surface %u %u", s4, 320 * 240 * 4)));
    ASSERT_TRUE(peer.Command(Cmd("fill %u 320 240 32 240 240 240", s4)));
    ASSERT_TRUE(peer.Command(Cmd("desc 1 %u 320 240 32", s4)));
    ASSERT_TRUE(peer.Command("word 3"));
    ASSERT_TRUE(sink->WaitForPixel(120, 60, white, 5000, &f));
    EXPECT_EQ(0u, f.Pixel(79, 60));
    EXPECT_EQ(1, block.Word() & 3);
    graph->Stop();

    // In order: once a colour has been replaced it never comes back.
    const DWORD order[] = {red, green, blue, white};
    int last = 0;
    for (const PixelFrame &frame : sink->Frames()) {
        const DWORD c = frame.Pixel(120, 60);
        int at = -1;
        for (int i = 0; i < 4; ++i)
            if (order[i] == c)
                at = i;
        ASSERT_GE(at, 0) << std::hex << c;
        EXPECT_GE(at, last);
        last = at;
    }
    EXPECT_EQ(3, last);
}

}  // namespace
