// The interlaced, anaglyph and page-flipping Direct3D outputs drawn into a
// real window with solid-colour eyes and read back from the screen.
#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "D3DModeChecks.h"
#include "pipeline/d3d/D3DPageFlippingRenderers.h"
#include "pipeline/d3d/VR920StereoSwitch.h"
#include "platform/iwrstdrv/IwrStandIn.h"
#include "D3DRendererTestSupport.h"
#include "SwitchLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Its own corner of the screen, apart from the other test programs' windows.
constexpr int X = 1000, Y = 700;

struct InterlaceCase {
    const char *name;
    bool columns;
    POINT origin;  // the window's client origin on screen, as the renderer is told it
    bool swap;
    // The window is given first and the target only once the device exists,
    // as a host that places its control before sizing it does.
    bool targetAfterDevice = false;
};

void PrintTo(const InterlaceCase &c, std::ostream *os) { *os << c.name; }

class D3DInterlacedModes : public testing::TestWithParam<InterlaceCase> {};

// With the swap flag clear the left eye is on the even screen rows (columns)
// wherever the window is, negative origins included; the flag exchanges them.
TEST_P(D3DInterlacedModes, KeepTheLeftEyeOnEvenScreenLines)
{
    const InterlaceCase &c = GetParam();
    std::unique_ptr<CBaseDirect3DStereoSampleRenderer> r;
    if (c.columns)
        r.reset(new CColumnInterlacedD3DStereoSampleRenderer);
    else
        r.reset(new CRowInterlacedD3DStereoSampleRenderer);
    r->SetSwapEyes(c.swap);
    // A window partly off screen cannot be read back, so one at a negative
    // origin is shown on screen and the renderer is told where it would be.
    const int wx = c.origin.x < 0 ? X : c.origin.x, wy = c.origin.y < 0 ? Y : c.origin.y;
    if (c.targetAfterDevice) {
        TestWindow &window = SharedTestWindow(wx, wy, W, H);
        ASSERT_TRUE(window.hwnd());
        r->SetWindow(window.hwnd());
        ASSERT_TRUE(WaitForDevice(r.get()));
        r->SetTargetRect(RECT{0, 0, W, H});
    } else {
        ASSERT_TRUE(ShowInWindow(r.get(), wx, wy, W, H));
    }
    r->SetScreenOrigin(c.origin);
    TestFrame left = SolidFrame(W, H, 32, L), right = SolidFrame(W, H, 32, R);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    Pixels p = DrawAndRead(r.get(), pair);

    // The first few misplaced pixels are named; the count tells a stray line
    // from a picture that is wrong throughout.
    std::string wrong;
    int misplaced = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const LONG sx = c.origin.x + x, sy = c.origin.y + y;
            const bool odd = ((c.columns ? sx : sy) & 1) != 0;
            const DWORD want = odd == c.swap ? L : R;
            if (p.at(x, y) == want)
                continue;
            ++misplaced;
            if (wrong.size() < 120)
                wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ")=" + Name(p.at(x, y)) + " ";
        }
    EXPECT_EQ(wrong, "") << misplaced << " of " << W * H << " pixels misplaced";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, D3DInterlacedModes,
    testing::Values(InterlaceCase{"RowsEvenOrigin", false, {X, Y}, false},
                    InterlaceCase{"RowsOddOrigin", false, {X, Y + 1}, false},
                    InterlaceCase{"RowsOddOriginSwapped", false, {X, Y + 1}, true},
                    InterlaceCase{"RowsEvenOriginSwapped", false, {X, Y}, true},
                    InterlaceCase{"RowsNegativeOddOrigin", false, {X, -1}, false},
                    InterlaceCase{"RowsNegativeOddOriginSwapped", false, {X, -3}, true},
                    InterlaceCase{"ColumnsEvenOrigin", true, {X, Y}, false},
                    InterlaceCase{"ColumnsOddOrigin", true, {X + 1, Y}, false},
                    InterlaceCase{"ColumnsOddOriginSwapped", true, {X + 1, Y}, true},
                    InterlaceCase{"ColumnsNegativeOddOrigin", true, {-1, Y}, false},
                    InterlaceCase{"RowsTargetAfterDevice", false, {X, Y + 1}, false, true},
                    InterlaceCase{"ColumnsTargetAfterDevice", true, {X + 1, Y}, false, true}),
    [](const testing::TestParamInfo<InterlaceCase> &i) { return std::string(i.param.name); });

constexpr DWORD kRedChannel = 0xFF0000, kGreenChannel = 0x00FF00, kBlueChannel = 0x0000FF;

struct AnaglyphCase {
    int scheme;
    DWORD first, second;  // channels of the first and second colour of the scheme's name
};

// Without the swap flag the left eye goes into the second colour of the
// scheme's name; with it (the renderer filter's default) into the first, so
// red-cyan shows the left eye in red.
TEST(D3DAnaglyphModes, WriteEachEyeIntoItsColours)
{
    const AnaglyphCase cases[] = {
        {1, kRedChannel, kGreenChannel | kBlueChannel},
        {2, kRedChannel, kBlueChannel},
        {3, kRedChannel, kGreenChannel},
        {4, kGreenChannel, kRedChannel | kBlueChannel},
        {5, kGreenChannel, kBlueChannel},
        {6, kBlueChannel, kRedChannel | kGreenChannel},
    };
    TestFrame left = SolidFrame(W, H, 32, L), right = SolidFrame(W, H, 32, R);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    // One renderer (one device) per scheme; the swap flag changes while it
    // draws, as a host's setting does.
    for (const AnaglyphCase &c : cases) {
        std::unique_ptr<CBaseDirect3DStereoSampleRenderer> r(new CBaseDirect3DStereoSampleRenderer(c.scheme));
        ASSERT_TRUE(ShowInWindow(r.get(), X, Y, W, H));
        for (bool swap : {false, true}) {
            r->SetSwapEyes(swap);
            Pixels p = DrawAndRead(r.get(), pair);
            const DWORD want = swap ? (L & c.first) | (R & c.second) : (L & c.second) | (R & c.first);
            EXPECT_EQ(Hex(p.at(W / 2, H / 2)), Hex(want)) << "scheme " << c.scheme << " swap " << swap;
            EXPECT_EQ(Hex(p.at(1, 1)), Hex(want)) << "scheme " << c.scheme << " swap " << swap;
            EXPECT_EQ(r->GetColorTransformType(), 3);
        }
    }
}

// A 24-bit stereo pair through the red-cyan output with the renderer filter's
// default swap flag: left eye in red, right eye in green and blue, over the
// whole window.
TEST(D3DAnaglyphModes, RedCyanFrom24BitEyes)
{
    TestFrame left = SolidFrame(W, H, 24, L), right = SolidFrame(W, H, 24, R);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    std::unique_ptr<CBaseDirect3DStereoSampleRenderer> r(new CBaseDirect3DStereoSampleRenderer(1));
    r->SetSwapEyes(true);
    ASSERT_TRUE(ShowInWindow(r.get(), X, Y, W, H));
    Pixels p = DrawAndRead(r.get(), pair);
    const DWORD want = (L & kRedChannel) | (R & (kGreenChannel | kBlueChannel));
    std::string wrong;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (p.at(x, y) != want && wrong.size() < 120)
                wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ")=" + Hex(p.at(x, y)) + " ";
    EXPECT_EQ(wrong, "") << "want " << Hex(want);
}

// The page-flipping outputs present each eye as a frame of its own; the screen
// shows the eye presented last. The VR920 tells its glasses which eye comes.
class D3DPageFlipping : public testing::Test {
protected:
    void SetUp() override
    {
        m_block = IwrStandIn::OpenBlock(&m_mapping);
        ASSERT_NE(m_block, nullptr);
        ZeroMemory(m_block, sizeof *m_block);
        ResetStereoSwitchBinding("iwrstdrv.dll");
        AttachPair(m_pair, m_left, m_right);
    }
    void TearDown() override
    {
        ResetStereoSwitchBinding("iwrstdrv.dll");
        if (m_block)
            UnmapViewOfFile(m_block);
        if (m_mapping)
            CloseHandle(m_mapping);
    }
    std::string Log() const { return SwitchLog(*m_block); }

    HANDLE m_mapping = nullptr;
    IwrStandIn::Block *m_block = nullptr;
    TestFrame m_left = SolidFrame(W, H, 32, L), m_right = SolidFrame(W, H, 32, R);
    CStereoSampleContainer m_pair;
};

struct FlipCase {
    const char *name;
    Make make;
    int fullScreenState;
    bool swap;
    DWORD shown;      // the eye presented last
    const char *log;  // how the switch conversation starts
};

void PrintTo(const FlipCase &c, std::ostream *os) { *os << c.name; }

class D3DPageFlippingModes : public D3DPageFlipping, public testing::WithParamInterface<FlipCase> {};

TEST_P(D3DPageFlippingModes, PresentTheEyesInTurn)
{
    const FlipCase &c = GetParam();
    std::unique_ptr<CBaseDirect3DStereoSampleRenderer> r(c.make());
    r->SetSwapEyes(c.swap);
    r->SetFullScreenState(c.fullScreenState);
    ASSERT_TRUE(ShowInWindow(r.get(), X, Y, W, H));
    EXPECT_TRUE(r->IsPageFlipping());
    EXPECT_EQ(
        Misplaced(DrawAndRead(r.get(), m_pair), c.shown == L ? kAll : kNone, c.shown == R ? kAll : kNone),
        "");
    EXPECT_EQ(Log().substr(0, strlen(c.log)), c.log);
}

Make Flip(int mode)
{
    return [mode] { return new CIWearVR920D3DStereoSampleRenderer(mode); };
}

INSTANTIATE_TEST_SUITE_P(Modes, D3DPageFlippingModes,
                         testing::Values(
                             // In a window only the right eye is drawn, and the glasses are left alone.
                             FlipCase{"SoftwareInAWindow", Flip(0), 2, true, R, ""},
                             FlipCase{"VR920InAWindow", Flip(1), 2, true, R, ""},
                             FlipCase{"Z800InAWindow", Of<CZ800D3DStereoSampleRenderer>(), 2, false, R, ""},
                             // Software flipping and the Z800 draw the left eye last when swapped.
                             FlipCase{"Software", Flip(0), 1, false, R, ""},
                             FlipCase{"SoftwareSwapped", Flip(0), 1, true, L, ""},
                             FlipCase{"Z800", Of<CZ800D3DStereoSampleRenderer>(), 1, false, R, ""},
                             FlipCase{"Z800Swapped", Of<CZ800D3DStereoSampleRenderer>(), 1, true, L, ""},
                             // The VR920 always presents left then right and names the eye each time.
                             FlipCase{"VR920", Flip(1), 1, false, R,
                                      "Open SetStereo(1) SetLR(0) WaitForAck(0) SetLR(1) WaitForAck(1)"},
                             FlipCase{"VR920Swapped", Flip(1), 1, true, R,
                                      "Open SetStereo(1) SetLR(1) WaitForAck(1) SetLR(0) WaitForAck(0)"}),
                         [](const testing::TestParamInfo<FlipCase> &i) { return std::string(i.param.name); });

TEST_F(D3DPageFlipping, VR920OpensTheSwitchInFullScreenAndClosesItOutside)
{
    std::unique_ptr<CIWearVR920D3DStereoSampleRenderer> r(new CIWearVR920D3DStereoSampleRenderer(1));
    ASSERT_TRUE(ShowInWindow(r.get(), X, Y, W, H));
    DrawAndRead(r.get(), m_pair);
    EXPECT_FALSE(r->IsSwitchOpen());
    EXPECT_EQ(Log(), "");

    r->SetFullScreenState(1);
    ASSERT_TRUE(WaitForDevice(r.get()));
    DrawAndRead(r.get(), m_pair);
    EXPECT_TRUE(r->IsSwitchOpen());
    EXPECT_EQ(GetStereoSwitchUsers(), 1);

    r->SetFullScreenState(2);
    ASSERT_TRUE(WaitForDevice(r.get()));
    DrawAndRead(r.get(), m_pair);
    EXPECT_FALSE(r->IsSwitchOpen());
    EXPECT_EQ(GetStereoSwitchUsers(), 0);
    const std::string log = Log();
    EXPECT_EQ(log.substr(log.size() - 18), "SetStereo(0) Close") << log;
}

TEST_F(D3DPageFlipping, DestroyingAFullScreenVR920ClosesTheSwitch)
{
    std::unique_ptr<CIWearVR920D3DStereoSampleRenderer> a(new CIWearVR920D3DStereoSampleRenderer(1));
    std::unique_ptr<CIWearVR920D3DStereoSampleRenderer> b(new CIWearVR920D3DStereoSampleRenderer(1));
    for (auto *r : {a.get(), b.get()}) {
        r->SetFullScreenState(1);
        ASSERT_TRUE(ShowInWindow(r, X, Y, W, H));
        DrawAndRead(r, m_pair);
    }
    EXPECT_EQ(GetStereoSwitchUsers(), 2);
    a.reset();
    EXPECT_EQ(GetStereoSwitchUsers(), 1);
    b.reset();
    EXPECT_EQ(GetStereoSwitchUsers(), 0);
    const std::string log = Log();
    EXPECT_EQ(log.substr(0, 4), "Open");
    EXPECT_EQ(log.find("Open", 1), std::string::npos) << log;  // one switch shared by both
    EXPECT_EQ(log.substr(log.size() - 5), "Close") << log;
}

// Without the head-mounted display's library the VR920 output still flips.
TEST_F(D3DPageFlipping, VR920WithoutItsLibraryKeepsPresenting)
{
    ResetStereoSwitchBinding("iwrstdrv_not_installed.dll");
    std::unique_ptr<CIWearVR920D3DStereoSampleRenderer> r(new CIWearVR920D3DStereoSampleRenderer(1));
    r->SetFullScreenState(1);
    ASSERT_TRUE(ShowInWindow(r.get(), X, Y, W, H));
    EXPECT_EQ(Misplaced(DrawAndRead(r.get(), m_pair), kNone, kAll), "");
    EXPECT_EQ(GetStereoSwitchState(), kStereoSwitchUnavailable);
    EXPECT_EQ(Log(), "");
}

}  // namespace
