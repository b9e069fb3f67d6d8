// Pin and graph helpers on Wine's real filter graph, with AVI files that the
// build makes with ffmpeg in this test's working directory:
//   video.avi        one 64x48 BGR24 stream
//   two-streams.avi  a 64x48 BGR24 stream, then a 32x24 FFV1 stream that no
//                    installed DirectShow decoder takes
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "pipeline/GraphHelpers.h"
#include "pipeline/PinHelpers.h"

namespace {

// Owning holder for one COM interface pointer. The destructor releases it. `operator&` releases
// any interface already held before it hands out the slot, so a `Ref` can be reused as an out
// parameter, as `pin` is across several lookups, without leaking the earlier one. It also means
// `&graph` yields the inner `T**` that `CoCreateInstance` fills.
template <class T> struct Ref {
    T *p = nullptr;
    ~Ref() { Reset(); }
    void Reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    T **operator&()
    {
        Reset();
        return &p;
    }
    T *operator->() const { return p; }
    operator T *() const { return p; }
};

// True only when `ConnectedTo` succeeds and also hands back a peer. The peer's reference is
// released by the `Ref` on return.
bool IsConnected(IPin *pin)
{
    Ref<IPin> peer;
    return SUCCEEDED(pin->ConnectedTo(&peer)) && peer.p;
}

// Returns the filter's pins of one direction, each with one reference that the caller owns and
// must give back with `ReleaseAll`. Pins of the other direction are released at once. If
// `EnumPins` fails, the vector is empty.
std::vector<IPin *> Pins(IBaseFilter *filter, PIN_DIRECTION direction)
{
    std::vector<IPin *> pins;
    Ref<IEnumPins> e;
    if (FAILED(filter->EnumPins(&e)))
        return pins;
    IPin *p;
    // `Next` returns `S_FALSE` at the end, so comparing with `S_OK` stops the loop both at the end
    // and on any error.
    while (e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        if (d == direction)
            pins.push_back(p);
        else
            p->Release();
    }
    return pins;
}

void ReleaseAll(std::vector<IPin *> &pins)
{
    for (IPin *p : pins)
        p->Release();
    pins.clear();
}

// Each test gets a fresh COM initialisation and filter graph. `TearDown` releases source and
// splitter, then the graph, and only then calls `CoUninitialize`, so no interface outlives the COM
// initialisation.
class RealGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void **>(&graph)));
    }
    void TearDown() override
    {
        source.Reset();
        splitter.Reset();
        graph.Reset();
        CoUninitialize();
    }

    // The file's async source and Wine's AVI splitter, both in the graph and
    // not yet connected.
    void AddSourceAndSplitter(const char *file)
    {
        // The name is widened with the ANSI code page and made absolute against the working
        // directory before `AddSourceFilter` gets it. The existence check fails with a clearer
        // message than the graph would give for a missing file.
        WCHAR path[MAX_PATH];
        WCHAR name[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, file, -1, name, MAX_PATH);
        ASSERT_NE(0u, GetFullPathNameW(name, MAX_PATH, path, nullptr));
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path)) << file << " was not made by the build";
        ASSERT_EQ(S_OK, graph->AddSourceFilter(path, L"Source", &source));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         reinterpret_cast<void **>(&splitter)));
        ASSERT_EQ(S_OK, graph->AddFilter(splitter, L"Splitter"));
    }

    // Counts the filters now in the graph, or 0 if enumeration fails. Tests compare counts before
    // and after a helper to see that it added or removed nothing.
    int FilterCount()
    {
        Ref<IEnumFilters> e;
        int n = 0;
        if (SUCCEEDED(graph->EnumFilters(&e))) {
            IBaseFilter *f;
            while (e->Next(1, &f, nullptr) == S_OK) {
                ++n;
                f->Release();
            }
        }
        return n;
    }

    Ref<IGraphBuilder> graph;
    Ref<IBaseFilter> source;
    Ref<IBaseFilter> splitter;
};

TEST_F(RealGraph, FindUnconnectedPinAndConnectFilters)
{
    AddSourceAndSplitter("video.avi");
    int index = 0;
    Ref<IPin> pin;
    ASSERT_EQ(S_OK, FindUnconnectedPin(source, PINDIR_OUTPUT, &index, &pin));
    ASSERT_NE(nullptr, pin.p);
    EXPECT_EQ(0, index);
    // Past the last pin the lookup still returns `S_OK`, with a null pin. "Not found" is not a
    // failure; only a null index or out parameter gives `E_FAIL` (checked at the end of this
    // test).
    index = 1;  // the source has only one output
    EXPECT_EQ(S_OK, FindUnconnectedPin(source, PINDIR_OUTPUT, &index, &pin));
    EXPECT_EQ(nullptr, pin.p);
    index = 0;
    EXPECT_EQ(S_OK, FindUnconnectedPin(source, PINDIR_INPUT, &index, &pin));
    EXPECT_EQ(nullptr, pin.p);

    // Checked from both sides: the source's one output and the splitter's one input must each
    // report a peer.
    ASSERT_EQ(S_OK, ConnectFilters(graph, source, splitter));
    std::vector<IPin *> outs = Pins(source, PINDIR_OUTPUT);
    std::vector<IPin *> ins = Pins(splitter, PINDIR_INPUT);
    ASSERT_EQ(1u, outs.size());
    ASSERT_EQ(1u, ins.size());
    EXPECT_TRUE(IsConnected(outs[0]));
    EXPECT_TRUE(IsConnected(ins[0]));
    ReleaseAll(outs);
    ReleaseAll(ins);

    // Nothing left to join: still S_OK, graph unchanged.
    const int filters = FilterCount();
    // A second call with no free pins on either filter is not an error and must not add a filter.
    EXPECT_EQ(S_OK, ConnectFilters(graph, source, splitter));
    EXPECT_EQ(filters, FilterCount());
    index = 0;
    EXPECT_EQ(S_OK, FindUnconnectedPin(source, PINDIR_OUTPUT, &index, &pin));
    EXPECT_EQ(nullptr, pin.p);

    EXPECT_EQ(E_FAIL, ConnectFilters(nullptr, source, splitter));
    EXPECT_EQ(E_FAIL, ConnectFilters(graph, nullptr, splitter));
    EXPECT_EQ(E_FAIL, ConnectFilters(graph, source, nullptr));
    EXPECT_EQ(E_FAIL, FindUnconnectedPin(source, PINDIR_OUTPUT, nullptr, &pin));
    EXPECT_EQ(E_FAIL, FindUnconnectedPin(source, PINDIR_OUTPUT, &index, nullptr));
}

TEST_F(RealGraph, PinLookupAndMediaTypes)
{
    AddSourceAndSplitter("video.avi");
    ASSERT_EQ(S_OK, ConnectFilters(graph, source, splitter));

    Ref<IPin> out;
    // `GUID_NULL` as the category matches any pin of the direction. Index 1 is past the splitter's
    // single video output, so it yields `S_OK` and a null pin.
    ASSERT_EQ(S_OK, FindPinByCategory(splitter, &out, PINDIR_OUTPUT, 0, GUID_NULL));
    ASSERT_NE(nullptr, out.p);
    Ref<IPin> none;
    EXPECT_EQ(S_OK, FindPinByCategory(splitter, &none, PINDIR_OUTPUT, 1, GUID_NULL));
    EXPECT_EQ(nullptr, none.p);
    // The splitter's pins report no category.
    EXPECT_EQ(S_OK, FindPinByCategory(splitter, &none, PINDIR_OUTPUT, 0, PIN_CATEGORY_CAPTURE));
    EXPECT_EQ(nullptr, none.p);
    Ref<IPin> in;
    ASSERT_EQ(S_OK, FindPinByCategory(splitter, &in, PINDIR_INPUT, 0, GUID_NULL));
    EXPECT_TRUE(IsConnected(in));
    EXPECT_EQ(E_FAIL, FindPinByCategory(nullptr, &in, PINDIR_INPUT, 0, GUID_NULL));
    EXPECT_EQ(E_FAIL, FindPinByCategory(splitter, nullptr, PINDIR_INPUT, 0, GUID_NULL));

    CMediaType mt;
    // Type 0 is the first type the pin offers. Its height is compared through `abs` because a
    // top-down format stores a negative `biHeight`.
    ASSERT_EQ(S_OK, GetPinMediaType(out, 0, &mt));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, mt.majortype));
    ASSERT_TRUE(IsEqualGUID(FORMAT_VideoInfo, mt.formattype));
    ASSERT_GE(mt.cbFormat, sizeof(VIDEOINFOHEADER));
    const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat);
    EXPECT_EQ(64, vih->bmiHeader.biWidth);
    EXPECT_EQ(48, std::abs(vih->bmiHeader.biHeight));

    CMediaType sized;
    // The height is passed with its sign as offered. With no matching size the result is `E_FAIL`,
    // and `sized` is still left holding the first offered type.
    EXPECT_EQ(S_OK, FindPinVideoMediaTypeBySize(out, 64, vih->bmiHeader.biHeight, &sized));
    EXPECT_TRUE(sized == mt);
    EXPECT_EQ(E_FAIL, FindPinVideoMediaTypeBySize(out, 640, 480, &sized));
    EXPECT_TRUE(sized == mt);  // the first offered type

    // The splitter's own type converts and converts back unchanged.
    CMediaType copy(mt);
    // Converting to `VIDEOINFOHEADER2` and back must reproduce the pin's own media type exactly,
    // compared with `CMediaType`'s equality.
    ASSERT_EQ(S_OK, ConvertVideoInfoToVideoInfo2(&copy));
    ASSERT_EQ(S_OK, ConvertVideoInfo2ToVideoInfo(&copy));
    EXPECT_TRUE(copy == mt);
}

TEST_F(RealGraph, RenderDisconnectAndRemove)
{
    AddSourceAndSplitter("video.avi");
    ASSERT_EQ(S_OK, ConnectFilters(graph, source, splitter));
    const int before = FilterCount();
    // The third argument `true` asks for strict rendering. `FilterCount` must grow because
    // rendering the output adds at least a renderer.
    ASSERT_EQ(S_OK, RenderOutputPins(graph, splitter, true));
    EXPECT_GT(FilterCount(), before);  // a renderer at least

    std::vector<IPin *> outs = Pins(splitter, PINDIR_OUTPUT);
    ASSERT_EQ(1u, outs.size());
    Ref<IPin> downstream;
    // The downstream input pin is kept so that, after disconnecting, the test can see it was freed
    // too and connect it again.
    ASSERT_EQ(S_OK, outs[0]->ConnectedTo(&downstream));

    // All outputs connected: nothing is rendered and that is a failure.
    const int rendered = FilterCount();
    // Lenient rendering with every output already connected renders nothing, and that counts as a
    // failure. The source has no output left to render either, and a null filter is refused.
    EXPECT_EQ(E_FAIL, RenderOutputPins(graph, splitter, false));
    EXPECT_EQ(rendered, FilterCount());
    EXPECT_EQ(E_FAIL, RenderOutputPins(graph, source, false));
    EXPECT_EQ(E_FAIL, RenderOutputPins(graph, nullptr, false));

    // Both ends come apart: the downstream input must be free to connect again.
    ASSERT_EQ(S_OK, DisconnectOutputPins(graph, splitter));
    EXPECT_FALSE(IsConnected(outs[0]));
    EXPECT_FALSE(IsConnected(downstream));
    // `ConnectDirect` succeeding proves both ends were really disconnected, not just one side of
    // the link.
    EXPECT_EQ(S_OK, graph->ConnectDirect(outs[0], downstream, nullptr));
    EXPECT_EQ(E_FAIL, DisconnectOutputPins(nullptr, splitter));
    // Wine's splitter frees its output pins when its input is disconnected,
    // references or not: let go of them before it leaves the graph.
    ReleaseAll(outs);

    // Exactly one filter leaves the graph. The splitter's links on both sides are broken: the
    // renderer's input stays free and the source's output is unconnected again.
    ASSERT_EQ(S_OK, RemoveFilterFromGraph(graph, splitter));
    EXPECT_EQ(rendered - 1, FilterCount());
    EXPECT_FALSE(IsConnected(downstream));
    std::vector<IPin *> sourceOuts = Pins(source, PINDIR_OUTPUT);
    ASSERT_EQ(1u, sourceOuts.size());
    EXPECT_FALSE(IsConnected(sourceOuts[0]));
    // No longer in the graph.
    EXPECT_TRUE(FAILED(RemoveFilterFromGraph(graph, splitter)));
    EXPECT_EQ(E_FAIL, RemoveFilterFromGraph(graph, nullptr));
    ReleaseAll(sourceOuts);
}

TEST_F(RealGraph, RenderWithAnUndecodableStream)
{
    // Lenient: the BGR24 stream renders, the FFV1 one does not; one success
    // is enough.
    AddSourceAndSplitter("two-streams.avi");
    ASSERT_EQ(S_OK, ConnectFilters(graph, source, splitter));
    std::vector<IPin *> outs = Pins(splitter, PINDIR_OUTPUT);
    ASSERT_EQ(2u, outs.size());
    // Outputs come in stream order. Output 0 (BGR24) gets rendered and output 1 (FFV1) stays free;
    // one rendered output is enough for `S_OK` in lenient mode.
    EXPECT_EQ(S_OK, RenderOutputPins(graph, splitter, false));
    EXPECT_TRUE(IsConnected(outs[0]));
    EXPECT_FALSE(IsConnected(outs[1]));
    // A free output pin among them is no failure.
    EXPECT_EQ(S_OK, DisconnectOutputPins(graph, splitter));
    EXPECT_FALSE(IsConnected(outs[0]));
    ReleaseAll(outs);
}

TEST_F(RealGraph, StrictRenderUndoesEverything)
{
    AddSourceAndSplitter("two-streams.avi");
    ASSERT_EQ(S_OK, ConnectFilters(graph, source, splitter));
    std::vector<IPin *> outs = Pins(splitter, PINDIR_OUTPUT);
    ASSERT_EQ(2u, outs.size());
    // In strict mode the FFV1 output's failure also undoes the BGR24 output's rendering, leaving
    // both outputs unconnected.
    EXPECT_EQ(E_FAIL, RenderOutputPins(graph, splitter, true));
    EXPECT_FALSE(IsConnected(outs[0]));
    EXPECT_FALSE(IsConnected(outs[1]));
    ReleaseAll(outs);
}

TEST_F(RealGraph, CaptureCrossbarsOfAFilterWithoutOne)
{
    AddSourceAndSplitter("video.avi");
    Ref<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICaptureGraphBuilder2, reinterpret_cast<void **>(&builder)));
    ASSERT_EQ(S_OK, builder->SetFiltergraph(graph));
    const int before = FilterCount();
    // The file source has no crossbar upstream. The search must fail and leave the graph's filter
    // count unchanged.
    EXPECT_TRUE(FAILED(FindCaptureCrossbars(builder, source)));
    EXPECT_EQ(before, FilterCount());
}

}  // namespace
