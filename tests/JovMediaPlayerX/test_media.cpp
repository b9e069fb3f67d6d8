// The control opening real media in a container: ffmpeg-made AVI, MP4 and WMV
// files and an ASX playlist become a running graph that ends in the stereo
// renderer, each file's own stereo metadata sets its layout, the picture is
// read back from the screen, view properties change it while it plays, and
// closing releases the graph. Also the checks on outside input: corrupt
// metadata, network playlists, device monikers and script values.
#include "LoopbackHttpServer.h"  // winsock2.h before windows.h

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ControlTestHost.h"
#include "PeerProcess.h"
#include "MediaFixtures.h"
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "common/UrlAllowList.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "pipeline/StereoFormats.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/axhost/AxHost.h"
#include "platform/axhost/AxPropertyBag.h"
#include "tools/jovplay/PlaybackGraph.h"

namespace {

using media::kLeft;
using media::kRight;
using media::PathOf;

// Dispatch ids of the members used here.
enum : DISPID {
    kRate = 7,
    kOpenFile = 8,
    kOpenURL = 9,
    kClose = 10,
    kIsOpen = 11,
    kSize = 12,
    kRenderer = 15,
    kFlipped = 16,
    kGetState = 17,
    kVerticalCorrection = 32,
    kCrossCorrection = 33,
    kSplitter = 34,
    kDrawLibrary = 70,
    kDrawLibraryQuality = 71,
    kSrc = 76,
    kThetaCorrection = 84,
    kBarrelCorrection = 87,
    kGammaRed = 100,
    kColorTransformType = 104,
    kAllow3D = 99,
    kSharedKey = 113,
};

constexpr long kRowInterlaced = 0;
constexpr long kRedCyan = 11;
constexpr long kDirect3D = 5;
constexpr DISPID kFullscreen = 20;

using controltest::Hex;
using controltest::Near;
using controltest::Ole;
using controltest::PumpUntil;
using controltest::RedCyan;
using controltest::Shot;

std::string GuidText(const GUID &g)
{
    WCHAR w[64];
    StringFromGUID2(g, w, 64);
    return std::string(w, w + wcslen(w));
}

// The machine-wide preferences start from nothing in every test here.
void DeletePreferences() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer"); }

// Derived fixtures, written once into the test's folder.
class Fixtures : public ::testing::Environment {
public:
    void SetUp() override
    {
        using namespace media;
        ASSERT_TRUE(WriteAviWithLayout("sbs.avi", "sbs-hlr.avi", GuidText(GUID_StereoLayout_HLR)));
        ASSERT_TRUE(WriteAviWithLayout("tb.avi", "tb-vlr.avi", GuidText(GUID_StereoLayout_VLR)));
        ASSERT_TRUE(WriteAsfWithDescriptors("sbs.wmv", "sbs-dword.wmv",
                                            {AsfDword(L"splitter", 8), AsfDword(L"hcorr", 3)}));
        ASSERT_TRUE(WriteAsfWithDescriptors("sbs.wmv", "sbs-word.wmv",
                                            {AsfWord(L"splitter", 8), AsfText(L"vcorr", L"2.5")}));
        std::ofstream(PathOf("list.asx")) << "<ASX version=\"3.0\"><Entry><Ref href=\"sbs-hlr.avi\"/></Entry>"
                                             "<Entry><Ref href=\"tb-vlr.avi\"/></Entry></ASX>\n";
        // Cut and corrupted copies of each kind of fixture.
        WriteCut("sbs-hlr.avi", "cut.avi", 0.6);
        std::vector<BYTE> avi = ReadAll("sbs-hlr.avi");
        const size_t info = FindAviChunk(avi, "LIST", "INFO");
        ASSERT_NE(0u, info);
        WritePatched("sbs-hlr.avi", "bad-info.avi", info + 16, 0x7FFFFFF0);  // "SPLT" longer than its list
        WriteCut("sbs-dword.wmv", "cut.wmv", 0.6);
        std::vector<BYTE> wmv = ReadAll("sbs-dword.wmv");
        const size_t descriptors = FindAsfDescriptors(wmv);
        ASSERT_NE(0u, descriptors);
        WritePatched("sbs-dword.wmv", "bad-descriptors.wmv", descriptors + 24, 0xFFF0FFFF);
    }
};
::testing::Environment *const g_fixtures = ::testing::AddGlobalTestEnvironment(new Fixtures);

// One control from the control's library, in place in a shown window of its
// own at a place of the screen this program keeps to itself.
class Hosted : public controltest::ControlHost {
public:
    explicit Hosted(int x = 700, int y = 60, IUnknown *state = nullptr) : ControlHost(Place(x, y, state)) {}
    HRESULT Move(const RECT &rc) { return m_host.Move(rc); }
    long Open(const std::string &name) { return Call(kOpenFile, {AxArgStr(PathOf(name).c_str())}); }

private:
    static controltest::Placement Place(int x, int y, IUnknown *state)
    {
        controltest::Placement p;
        p.title = "media";
        p.x = x;
        p.y = y;
        p.state = state;
        return p;
    }
};

// Neighbouring rows around the middle carry the two eyes.
bool RowsAlternate(const Shot &s) { return controltest::RowsAlternate(s, kLeft, kRight); }

// Waits until the middle of the control shows the colour; answers the last capture.
Shot WaitForMiddle(Hosted &h, DWORD expected)
{
    Shot s;
    PumpUntil([&] {
        s = h.Capture();
        return s.width > 0 && Near(s.At(0.5, 0.5), expected);
    });
    return s;
}

std::wstring Wide(const char *s) { return std::wstring(s, s + strlen(s)); }

// The filter of the control's graph with this name, with a reference; null when absent.
IBaseFilter *FilterNamed(CJovMediaPlayerXCtrl *control, const char *name)
{
    IBaseFilter *f = nullptr;
    if (control->Graph())
        control->Graph()->FindFilterByName(Wide(name).c_str(), &f);
    return f;
}

class Media : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeletePreferences();
        ASSERT_TRUE(host.Ok());
        // The default drawing library (Direct3D), no colour treatment.
        host.Put(kDrawLibrary, AxArgI4(kDirect3D));
        host.Put(kColorTransformType, AxArgI4(0));
    }
    Ole ole;
    Hosted host;
};

struct MediaCase {
    const char *file;
    long splitter;  // the layout the file's metadata gives (2 without any)
    DWORD leftEye;  // the colour that layout makes the left eye
    double cross;   // corrections the file carries
    double vertical;
};
const MediaCase kMedia[] = {
    {"sbs-hlr.avi", StereoLayout_HLR, kLeft, 0.0, 0.0},    // MJPEG, INFO "SPLT"
    {"tb-vlr.avi", StereoLayout_VLR, kLeft, 0.0, 0.0},     // raw BGR24, INFO "SPLT"
    {"sbs.mp4", StereoLayout_HRL, kRight, 0.0, 0.0},       // no metadata
    {"sbs.wmv", StereoLayout_HLR, kLeft, 0.0, 0.0},        // "splitter" as text
    {"sbs-dword.wmv", StereoLayout_HLR, kLeft, 3.0, 0.0},  // DWORD "splitter" and "hcorr"
    {"sbs-word.wmv", StereoLayout_HLR, kLeft, 0.0, 2.5},   // WORD "splitter", text "vcorr"
    {"list.asx", StereoLayout_HLR, kLeft, 0.0, 0.0},       // its first entry
};

TEST_F(Media, EachFileOpensInTheLayoutOfItsOwnMetadataAndShowsItInStereo)
{
    host.Put(kFullscreen, AxArgI2(1));
    for (const MediaCase &c : kMedia) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(S_OK, host.Open(c.file));
        EXPECT_EQ(2, host.Call(kGetState));
        EXPECT_EQ(1, host.Call(kIsOpen));
        EXPECT_EQ(c.splitter, host.GetI4(kSplitter));
        EXPECT_EQ(c.cross, host.GetR8(kCrossCorrection));
        EXPECT_EQ(c.vertical, host.GetR8(kVerticalCorrection));
        // The project's reader opens AVI and MP4 files as well under this run time.
        IBaseFilter *source = FilterNamed(host.control, "ASF Source");
        EXPECT_NE(nullptr, source);
        if (source)
            source->Release();

        host.Put(kRenderer, AxArgI4(kRedCyan));
        const DWORD rightEye = c.leftEye == kLeft ? kRight : kLeft;
        const DWORD expected = RedCyan(c.leftEye, rightEye);
        Shot s = WaitForMiddle(host, expected);
        ASSERT_GT(s.width, 0);
        EXPECT_TRUE(Near(s.At(0.5, 0.5), expected)) << Hex(s.At(0.5, 0.5)) << " for " << Hex(expected);

        host.Put(kRenderer, AxArgI4(kRowInterlaced));
        EXPECT_TRUE(PumpUntil([&] { return RowsAlternate(s = host.Capture()); })) << Hex(s.At(0.5, 0.5));
    }
    EXPECT_EQ(S_OK, host.Call(kClose));
    EXPECT_EQ(4, host.Call(kGetState));
    EXPECT_EQ(0, host.Call(kIsOpen));
}

TEST_F(Media, ViewPropertiesChangeThePictureWhilePlaying)
{
    host.Put(kFullscreen, AxArgI2(1));
    ASSERT_EQ(S_OK, host.Open("sbs-hlr.avi"));
    host.Put(kRenderer, AxArgI4(kRedCyan));
    const DWORD normal = RedCyan(kLeft, kRight), swapped = RedCyan(kRight, kLeft);
    struct Step {
        const char *what;
        DISPID id;
        long value;
        DWORD middle;
    };
    // A new layout keeps the viewer's eye order.
    const Step steps[] = {
        {"anaglyph as opened", kFlipped, 0, normal},
        {"flipped", kFlipped, 1, swapped},
        {"layout right-left, still flipped", kSplitter, StereoLayout_HRL, normal},
        {"flipped back", kFlipped, 0, swapped},
        {"layout left-right", kSplitter, StereoLayout_HLR, normal},
        {"3-D off shows the left eye", kAllow3D, 0, kLeft},
        {"3-D on", kAllow3D, 1, normal},
    };
    short flipped = 0;
    for (const Step &st : steps) {
        host.Put(st.id, st.id == kSplitter ? AxArgI4(st.value) : AxArgI2(static_cast<short>(st.value)));
        if (st.id == kFlipped)
            flipped = static_cast<short>(st.value);
        EXPECT_EQ(flipped, host.Get(kFlipped).iVal) << st.what;
        Shot s = WaitForMiddle(host, st.middle);
        ASSERT_GT(s.width, 0) << st.what;
        EXPECT_TRUE(Near(s.At(0.5, 0.5), st.middle)) << st.what << ": " << Hex(s.At(0.5, 0.5));
    }
    // 3-D off keeps the chosen output.
    EXPECT_EQ(kRedCyan, host.GetI4(kRenderer));
    host.Put(kRenderer, AxArgI4(kRowInterlaced));
    Shot s;
    EXPECT_TRUE(PumpUntil([&] { return RowsAlternate(s = host.Capture()); })) << Hex(s.At(0.5, 0.5));
}

TEST_F(Media, ClosingReleasesTheGraphAndItsFiltersButKeepsTheRenderer)
{
    ASSERT_EQ(S_OK, host.Open("sbs-hlr.avi"));
    IGraphBuilder *graph = host.control->Graph();
    ASSERT_NE(nullptr, graph);
    graph->AddRef();
    IBaseFilter *source = FilterNamed(host.control, "ASF Source");
    IBaseFilter *converter = FilterNamed(host.control, "Color Converter DMO");
    ASSERT_NE(nullptr, source);
    ASSERT_NE(nullptr, converter);
    IJovStereoRenderer *renderer = host.control->StereoRenderer();
    ASSERT_NE(nullptr, renderer);
    auto refs = [renderer] {
        renderer->AddRef();
        return renderer->Release();
    };
    const ULONG whileOpen = refs();

    EXPECT_EQ(S_OK, host.Call(kClose));
    EXPECT_EQ(nullptr, host.control->Graph());
    EXPECT_EQ(4, host.Call(kGetState));
    // The last references are the test's own.
    EXPECT_EQ(0u, graph->Release());
    EXPECT_EQ(0u, source->Release());
    EXPECT_EQ(0u, converter->Release());
    // The renderer object lives on with the window, without the graph's hold.
    EXPECT_EQ(renderer, host.control->StereoRenderer());
    const ULONG closed = refs();
    EXPECT_LT(closed, whileOpen);
    // The next graph gets the same object and gives it back the same way.
    ASSERT_EQ(S_OK, host.Open("sbs.mp4"));
    EXPECT_EQ(renderer, host.control->StereoRenderer());
    EXPECT_EQ(S_OK, host.Call(kClose));
    EXPECT_EQ(closed, refs());
}

TEST_F(Media, TheVideoWindowFillsTheControlAboveTheToolbarAsItIsResized)
{
    ASSERT_EQ(S_OK, host.Open("sbs.mp4"));
    HWND video =
        static_cast<CJovStereoRenderer *>(host.control->StereoRenderer())->GetVideo()->GetWindowHWND();
    ASSERT_NE(nullptr, video);
    EXPECT_EQ(host.Window(), GetAncestor(video, GA_PARENT));
    HWND toolbar = host.control->ToolbarWindow();
    ASSERT_NE(nullptr, toolbar);
    for (const RECT &r : {RECT{0, 0, 200, 150}, RECT{10, 20, 310, 220}}) {
        ASSERT_EQ(S_OK, host.Move(r));
        RECT client = {0, 0, 0, 0}, placed = {0, 0, 0, 0}, bar = {0, 0, 0, 0};
        GetClientRect(host.Window(), &client);
        GetWindowRect(video, &placed);
        MapWindowPoints(nullptr, host.Window(), reinterpret_cast<POINT *>(&placed), 2);
        GetWindowRect(toolbar, &bar);
        MapWindowPoints(nullptr, host.Window(), reinterpret_cast<POINT *>(&bar), 2);
        EXPECT_EQ(r.right - r.left, client.right);
        EXPECT_EQ(0, placed.left);
        EXPECT_EQ(0, placed.top);
        EXPECT_EQ(client.right, placed.right);
        // The toolbar's strip along the bottom edge, the video right above it.
        EXPECT_GT(bar.bottom - bar.top, 0);
        EXPECT_EQ(client.bottom, bar.bottom);
        EXPECT_EQ(bar.top, placed.bottom);
    }
    // Without the toolbar the video takes the whole control.
    host.Put(21, AxArgI2(0));
    RECT client = {0, 0, 0, 0}, placed = {0, 0, 0, 0};
    GetClientRect(host.Window(), &client);
    GetWindowRect(video, &placed);
    MapWindowPoints(nullptr, host.Window(), reinterpret_cast<POINT *>(&placed), 2);
    EXPECT_FALSE(IsWindowVisible(toolbar));
    EXPECT_EQ(client.bottom, placed.bottom);
}

// Metadata that is malformed is no metadata: the movie opens in the layout
// the control falls back to and plays what it has. A movie cut short (or
// still downloading) whose metadata lies whole before the cut keeps its
// layout, though the file's RIFF form or ASF "written size" runs past its end.
TEST_F(Media, CutMoviesKeepWholeMetadataAndCorruptMetadataIsIgnored)
{
    host.Put(kFullscreen, AxArgI2(1));
    host.Put(kRenderer, AxArgI4(kRedCyan));
    struct Case {
        const char *file;
        long layout;
        DWORD middle;
    };
    const Case cases[] = {
        {"cut.avi", StereoLayout_HLR, RedCyan(kLeft, kRight)},
        {"cut.wmv", StereoLayout_HLR, RedCyan(kLeft, kRight)},
        // A left-first movie in the right-first fallback: the eyes change places.
        {"bad-info.avi", StereoLayout_HRL, RedCyan(kRight, kLeft)},
        {"bad-descriptors.wmv", StereoLayout_HRL, RedCyan(kRight, kLeft)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(S_OK, host.Open(c.file));
        EXPECT_EQ(2, host.Call(kGetState));
        ASSERT_EQ(c.layout, host.GetI4(kSplitter));  // a wrong layout fails here, not after a wait
        Shot s = WaitForMiddle(host, c.middle);
        ASSERT_GT(s.width, 0);
        EXPECT_TRUE(Near(s.At(0.5, 0.5), c.middle)) << Hex(s.At(0.5, 0.5));
    }
}

// A host that opens a movie as soon as its window shows: the control's first
// paint comes while the graph is being built, and the graph and the file it
// reads are let go all the same when the movie closes (the file can be
// replaced then).
TEST_F(Media, AMovieOpenedBeforeTheFirstPaintIsLetGoWhenItCloses)
{
    const std::string movie = PathOf("first-paint.avi");
    ASSERT_TRUE(CopyFileA(PathOf("sbs-hlr.avi").c_str(), movie.c_str(), FALSE));
    controltest::Placement p;
    p.title = "first paint";
    p.y = 320;
    p.waitForVideo = false;
    controltest::ControlHost early(p);
    ASSERT_TRUE(early.Ok());
    ASSERT_EQ(S_OK, early.Call(kOpenFile, {AxArgStr(movie.c_str())}));
    IGraphBuilder *graph = early.control->Graph();
    ASSERT_NE(nullptr, graph);
    graph->AddRef();
    EXPECT_EQ(S_OK, early.Call(kClose));
    EXPECT_EQ(0u, graph->Release()) << "the closed movie's graph is still held";
    EXPECT_TRUE(CopyFileA(PathOf("tb-vlr.avi").c_str(), movie.c_str(), FALSE))
        << "the closed movie's file is still open, error " << GetLastError();
}

TEST_F(Media, SrcOpensOnlyAfterTheFirstDrawAndAPersistedSrcOpensThere)
{
    // Set after the first draw: routed to the opening members by its name.
    host.Put(kSrc, AxArgStr(PathOf("sbs-hlr.avi").c_str()));
    EXPECT_EQ(2, host.Call(kGetState));
    VARIANT src = host.Get(kSrc);
    EXPECT_EQ(PathOf("sbs-hlr.avi"), AxBstrToString(src.bstrVal));
    VariantClear(&src);

    // Set before any window: refused.
    CJovMediaPlayerXCtrl *loose = new CJovMediaPlayerXCtrl();
    loose->SetSrc(PathOf("sbs-hlr.avi"));
    EXPECT_EQ("", loose->GetSrc());
    EXPECT_EQ(4, loose->GetState());
    loose->Release();

    // Loaded with the control's properties: opened by the first draw.
    CAxPropertyBag *bag = new CAxPropertyBag();
    VARIANT value = AxArgStr(PathOf("sbs.wmv").c_str());
    bag->Write(L"Src", &value);
    VariantClear(&value);
    {
        Hosted second(700, 320, bag);
        ASSERT_TRUE(second.Ok());
        long state = 0;
        EXPECT_TRUE(PumpUntil([&] { return (state = second.Call(kGetState)) == 2; }))
            << "state " << state << ", open \"" << second.control->CurrentUrl() << "\"";
        EXPECT_EQ(StereoLayout_HLR, second.GetI4(kSplitter));
    }
    bag->Release();
}

TEST_F(Media, PlaylistsNeverReachTheNetworkThroughOpenFile)
{
    LoopbackHttpServer server;
    server.Add("/clip.avi",
               std::string(reinterpret_cast<const char *>(media::ReadAll("sbs-hlr.avi").data()),
                           media::ReadAll("sbs-hlr.avi").size()),
               "video/avi");
    // A relative entry under a network BASE is a network location.
    std::ofstream(PathOf("netbase.asx")) << "<ASX version=\"3.0\"><BASE HREF=\"" << server.Url("/")
                                         << "\"/><Entry><Ref href=\"clip.avi\"/></Entry></ASX>\n";
    EXPECT_EQ(E_ACCESSDENIED, host.Open("netbase.asx"));
    EXPECT_EQ(4, host.Call(kGetState));
    EXPECT_EQ(0, server.Requests());
    VARIANT src = host.Get(kSrc);
    EXPECT_EQ(std::string(), AxBstrToString(src.bstrVal));
    VariantClear(&src);
}

// The entries of a playlist read over the network open one after the other
// as each plays to its end: an entry on an allowed host through the own file
// source, a local file, and never an entry on a host that is not allowed.
// This run time's graph does not play the playlist itself, so the host opens
// its first entry.
TEST_F(Media, EntriesOfAPlaylistReadOverTheNetworkOpenOnlyWhenLocalOrAllowed)
{
    LoopbackHttpServer server, other;
    const std::vector<BYTE> clip = media::ReadAll("sbs-hlr.avi");
    for (const char *name : {"/Clip.avi", "/Second.avi"})
        server.Add(name, std::string(clip.begin(), clip.end()), "video/avi");
    other.Add("/Clip.avi", std::string(clip.begin(), clip.end()), "video/avi");
    const std::string first = server.Url("/Clip.avi"), second = server.Url("/Second.avi");
    const auto entry = [](const std::string &href) { return "<Entry><Ref href=\"" + href + "\"/></Entry>"; };
    // The server tells names apart by case: the playlist must be asked for as given.
    server.Add("/Lists/Mixed.asx",
               "<ASX version=\"3.0\">" + entry(first) + entry(second) + entry(PathOf("tb-vlr.avi")) + "</ASX>",
               "video/x-ms-asf");
    server.Add("/Lists/Refused.asx",
               "<ASX version=\"3.0\">" + entry(first) +
                   entry("http://localhost:" + std::to_string(other.Port()) + "/Clip.avi") + "</ASX>",
               "video/x-ms-asf");
    SetExtraAllowedSite("127.0.0.1");
    const auto openList = [&](const char *list, int entries) {
        // The playlist itself is no media: the open fails, and its entries are kept.
        host.Call(kOpenURL, {AxArgStr(server.Url(list).c_str())});
        ASSERT_EQ(entries, host.control->Playlist().GetCount());
        ASSERT_EQ(S_OK, host.Call(kOpenURL, {AxArgStr(first.c_str())}));
    };
    const auto current = [&] { return host.control->CurrentUrl(); };

    openList("/Lists/Mixed.asx", 3);
    // Each clip lasts 3 s: a control that does not move on fails well before the run's limit.
    ASSERT_TRUE(PumpUntil([&] { return current() == second; }, 30000)) << current();
    EXPECT_EQ(2, host.Call(kGetState));
    IBaseFilter *async = FilterNamed(host.control, "Vistrel File Source (Async.)");
    EXPECT_NE(nullptr, async);
    if (async)
        async->Release();
    ASSERT_TRUE(PumpUntil([&] { return current() == PathOf("tb-vlr.avi"); }, 30000)) << current();
    EXPECT_EQ(2, host.Call(kGetState));
    EXPECT_EQ(StereoLayout_VLR, host.GetI4(kSplitter));

    // localhost is not allowed: the entry is refused without a request and
    // nothing stays open.
    openList("/Lists/Refused.asx", 2);
    ASSERT_TRUE(PumpUntil([&] { return host.Call(kGetState) == 4; }, 30000));
    EXPECT_EQ("", current());
    EXPECT_EQ(0, other.Requests());
    SetExtraAllowedSite("");
}

// A video-call URL is opened neither by OpenURL (its host "key" is no
// allowed site) nor by OpenFile (no network names); it reaches the control as a
// later entry of a playlist read over the network, when the entry before it
// plays to its end. The graph then holds the video-call source on the host's
// control block, and what the video-call program, a process of its own, writes
// into its shared surfaces is what the screen shows.
TEST_F(Media, AVideoCallUrlPlaysOnlyAsALaterPlaylistEntryAndShowsTheCallersFrames)
{
    EXPECT_EQ(E_FAIL, host.Call(kOpenURL, {AxArgStr("skype-client://key/5")}));
    EXPECT_EQ(E_ACCESSDENIED, host.Call(kOpenFile, {AxArgStr("skype-client://key/5")}));
    EXPECT_EQ(nullptr, host.control->Graph());

    host.Put(kSharedKey, AxArgI4(0));
    const long key = host.GetI4(kSharedKey);
    ASSERT_GE(key, 1);
    LoopbackHttpServer server;
    const std::vector<BYTE> clip = media::ReadAll("sbs-hlr.avi");
    server.Add("/Clip.avi", std::string(clip.begin(), clip.end()), "video/avi");
    const std::string clipUrl = server.Url("/Clip.avi");
    server.Add("/Call.asx",
               "<ASX version=\"3.0\"><Entry><Ref href=\"" + clipUrl + "\"/></Entry><Entry><Ref href=\"SKYPE-CLIENT://KEY/" +
                   std::to_string(key) + "\"/></Entry></ASX>",
               "video/x-ms-asf");
    SetExtraAllowedSite("127.0.0.1");
    // The playlist is read; this run time's graph does not play the playlist
    // itself, so the host opens its first entry, which plays to its end.
    host.Call(kOpenURL, {AxArgStr(server.Url("/Call.asx").c_str())});
    ASSERT_EQ(2, host.control->Playlist().GetCount());
    const auto holdsCall = [&] {
        IBaseFilter *source = FilterNamed(host.control, "Skype");
        if (source)
            source->Release();
        return source != nullptr;
    };
    ASSERT_EQ(S_OK, host.Call(kOpenURL, {AxArgStr(clipUrl.c_str())}));
    EXPECT_EQ(2, host.Call(kGetState));
    EXPECT_FALSE(holdsCall());
    // The clip's end (3 s) opens the next entry: the call. A control that does
    // not move on fails here, well before the run's limit.
    ASSERT_TRUE(PumpUntil(holdsCall, 30000));

    // The video-call program's first frame: left half black, right half grey.
    CPeerProcess peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.Command("open " + std::to_string(key)));
    const unsigned surface = 4116;
    ASSERT_TRUE(peer.Command("surface " + std::to_string(surface) + " " + std::to_string(160 * 120 * 3)));
    ASSERT_TRUE(peer.Command("fill " + std::to_string(surface) + " 160 120 24 200 200 200"));
    ASSERT_TRUE(peer.Command("desc 2 " + std::to_string(surface) + " 160 120 24"));
    ASSERT_TRUE(peer.Command("word 2"));

    // Side by side, one eye sees black and the other grey: red and cyan then
    // show one of the two, whichever eye order is in force.
    host.Put(kFullscreen, AxArgI2(1));
    host.Put(kRenderer, AxArgI4(kRedCyan));
    Shot s;
    const DWORD one = 0x00C8C8, other = 0xC80000;
    EXPECT_TRUE(PumpUntil([&] {
        s = host.Capture();
        return s.width > 0 && (Near(s.At(0.5, 0.5), one) || Near(s.At(0.5, 0.5), other));
    })) << Hex(s.width > 0 ? s.At(0.5, 0.5) : 0);
    host.Put(kFullscreen, AxArgI2(0));
    EXPECT_EQ(S_OK, host.Call(kClose));
    EXPECT_FALSE(holdsCall());
    SetExtraAllowedSite("");
}

}  // namespace
