// The Direct3D renderer's device thread and frame upload, seen through a real
// window: release and re-creation, resizing, monitor polling, frames it cannot
// upload, and frames in either row order.
#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "D3DRendererTestSupport.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace {

constexpr DWORD L = 0xE04020, R = 0x2060C0, K = 0;
// Its own corner of the screen, apart from the other test programs' windows.
constexpr int X = 1100, Y = 800, W = 64, H = 48;

class CountingMonoLeft : public CMonoLeftD3DStereoSampleRenderer {
public:
    // The device thread calls CreateDevice, so it must stop before this class goes.
    ~CountingMonoLeft() override { StopDeviceThread(); }
    void CreateDevice() override
    {
        InterlockedIncrement(&m_creates);
        CMonoLeftD3DStereoSampleRenderer::CreateDevice();
    }
    LONG Creates() const { return m_creates; }
    // Pretends the window went to another monitor (one display only under Xvfb).
    void MoveToOtherMonitor() { m_otherMonitor = true; }

protected:
    HMONITOR GetWindowMonitor() override
    {
        HMONITOR real = CMonoLeftD3DStereoSampleRenderer::GetWindowMonitor();
        return m_otherMonitor ? reinterpret_cast<HMONITOR>(reinterpret_cast<UINT_PTR>(real) + 1) : real;
    }

private:
    volatile LONG m_creates = 0;
    volatile bool m_otherMonitor = false;
};

class D3DDevice : public testing::Test {
protected:
    void SetUp() override
    {
        AttachPair(m_pair, m_left, m_right);
        ASSERT_TRUE(ShowInWindow(&m_r, X, Y, W, H));
    }
    // The colour at the middle of the window.
    DWORD Middle(const Pixels &p) const { return p.at(p.width / 2, p.height / 2); }

    // Frames a test gives the pair later; they must outlive the pair's references.
    TestFrame &Keep(TestFrame f)
    {
        m_kept.push_back(std::move(f));
        return m_kept.back();
    }

    std::list<TestFrame> m_kept;
    TestFrame m_left = SolidFrame(W, H, 32, L), m_right = SolidFrame(W, H, 32, R);
    CStereoSampleContainer m_pair;
    CountingMonoLeft m_r;
};

TEST_F(D3DDevice, ReleasedBeforeFullScreenChangeReturnsAndCreatedAgain)
{
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), L);

    m_r.SetFullScreenState(-1);
    EXPECT_FALSE(m_r.HasDevice());
    HDC hdc = GetDC(m_r.GetWindow());
    EXPECT_EQ(m_r.Draw(&m_pair, hdc, false), S_FALSE);  // nothing to draw with: nothing drawn, nothing fails
    ReleaseDC(m_r.GetWindow(), hdc);

    m_r.SetFullScreenState(2);
    ASSERT_TRUE(WaitForDevice(&m_r));
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), L);
}

TEST_F(D3DDevice, ResizingRecreatesTheDeviceAtTheNewSize)
{
    EXPECT_EQ(m_r.GetDeviceSize().cx, W);
    SharedTestWindow(X, Y, 80, 60);
    m_r.SetTargetRect(RECT{0, 0, 80, 60});
    ASSERT_TRUE(WaitForDevice(&m_r));
    EXPECT_EQ(m_r.GetDeviceSize().cx, 80);
    EXPECT_EQ(m_r.GetDeviceSize().cy, 60);
    Pixels p = DrawAndRead(&m_r, m_pair);
    EXPECT_EQ(p.at(2, 2), L);
    EXPECT_EQ(p.at(77, 57), L);
}

// A target that reaches past the window (a host's destination larger than
// its window) needs no other device: the back buffer already has the
// window's size. The eye is drawn, clipped to the window, as the GDI and
// OpenGL families draw it, not left out for a device that never comes.
TEST_F(D3DDevice, TargetLargerThanTheWindowIsDrawnClipped)
{
    m_r.SetTargetRect(RECT{0, 0, 2 * W, 2 * H});
    ASSERT_TRUE(WaitForDevice(&m_r));
    EXPECT_EQ(m_r.GetDeviceSize().cx, W);
    const Pixels p = DrawAndRead(&m_r, m_pair);
    EXPECT_EQ(p.at(2, 2), L);
    EXPECT_EQ(Middle(p), L);
    EXPECT_EQ(p.at(W - 3, H - 3), L);
}

// A window made larger after its target: until the device of the new size
// exists, a frame would show the eye left out (black). Such a frame is not
// presented, and the device is asked for at once; the next picture is whole.
// The device's thread watches the window too, so on a busy machine it may
// have made the new device before the draw: that frame is whole and shown.
TEST_F(D3DDevice, WindowGrownAfterItsTargetPresentsNoFrameWithoutItsEye)
{
    m_r.SetTargetRect(RECT{0, 0, 80, 60});
    ASSERT_TRUE(WaitForDevice(&m_r));
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), L);
    HWND hwnd = m_r.GetWindow();
    SetWindowPos(hwnd, nullptr, 0, 0, 80, 60, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HDC hdc = GetDC(hwnd);
    const bool newDeviceBefore = m_r.GetDeviceSize().cx == 80;
    const HRESULT drawn = m_r.Draw(&m_pair, hdc, true);
    ReleaseDC(hwnd, hdc);
    if (newDeviceBefore)
        EXPECT_EQ(drawn, S_OK) << "the device of the new size was there before the draw";
    else if (drawn != S_FALSE) {
        EXPECT_EQ(drawn, S_OK);
        EXPECT_EQ(m_r.GetDeviceSize().cx, 80) << "a frame was presented on the device of the old size";
    }
    EXPECT_TRUE(m_r.IsRequestPending() || m_r.GetDeviceSize().cx == 80);
    ASSERT_TRUE(WaitForDevice(&m_r));
    EXPECT_EQ(m_r.GetDeviceSize().cx, 80);
    const Pixels p = DrawAndRead(&m_r, m_pair);
    EXPECT_EQ(p.at(2, 2), L);
    EXPECT_EQ(p.at(77, 57), L);
}

// The monitor check runs every millisecond; the first monitor it sees after a
// creation must not cause another one.
TEST_F(D3DDevice, StayingOnOneMonitorKeepsTheDevice)
{
    DrawAndRead(&m_r, m_pair);
    const LONG creates = m_r.Creates();
    EXPECT_GE(creates, 1);
    Sleep(200);
    DrawAndRead(&m_r, m_pair);
    EXPECT_EQ(m_r.Creates(), creates);
}

TEST_F(D3DDevice, MovingToAnotherMonitorRecreatesTheDevice)
{
    DrawAndRead(&m_r, m_pair);
    const LONG creates = m_r.Creates();
    m_r.MoveToOtherMonitor();
    const DWORD start = GetTickCount();
    while (m_r.Creates() == creates && GetTickCount() - start < 5000)
        Sleep(1);
    EXPECT_EQ(m_r.Creates(), creates + 1);
    ASSERT_TRUE(WaitForDevice(&m_r));
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), L);
    Sleep(100);  // and it stays on the new monitor without further re-creation
    EXPECT_EQ(m_r.Creates(), creates + 1);
}

TEST_F(D3DDevice, FrameWithoutATextureFormatDrawsNothing)
{
    TestFrame &rgb565 = Keep(SolidFrame(W, H, 16, 0xFFFF));
    rgb565.mt.SetSubtype(&MEDIASUBTYPE_RGB565);
    AttachEye(m_pair.GetLeft(), rgb565, RECT{0, 0, W, H});
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), K);
}

// A 24-bit frame is widened to the 32-bit texture; a frame the texture cannot
// take as it is (16-bit YUY2 into 32-bit texels) leaves the last picture that fitted.
TEST_F(D3DDevice, FramesOfOtherPixelSizes)
{
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), L);
    TestFrame &rgb24 = Keep(SolidFrame(W, H, 24, R));
    AttachEye(m_pair.GetLeft(), rgb24, RECT{0, 0, W, H});
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), R);
    TestFrame &yuy2 = Keep(SolidFrame(W, H, 16, 0x50206070));
    AttachEye(m_pair.GetLeft(), yuy2, RECT{0, 0, W, H});
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), R);
}

// A frame that starts after the device exists, or changes size, is shown from its first draw.
TEST_F(D3DDevice, NewFrameSizeGetsNewTextures)
{
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), L);
    TestFrame &bigger = Keep(SolidFrame(2 * W, 2 * H, 32, R));
    AttachEye(m_pair.GetLeft(), bigger, RECT{0, 0, 2 * W, 2 * H});
    m_r.Update();
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), R);
}

// A device made while the renderer holds no pair (the filter's splitter was
// replaced, which makes the renderer forget the pair it drew last) has no
// textures yet: the next frame, of the size drawn before, gets them, rather
// than a black picture until the frame size changes.
TEST_F(D3DDevice, DeviceMadeWithoutAPairGetsTexturesAtTheNextFrame)
{
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), L);
    m_r.ForgetContainer();
    const LONG creates = m_r.Creates();
    m_r.MoveToOtherMonitor();
    const DWORD start = GetTickCount();
    while (m_r.Creates() == creates && GetTickCount() - start < 5000)
        Sleep(1);
    ASSERT_EQ(m_r.Creates(), creates + 1);
    ASSERT_TRUE(WaitForDevice(&m_r));
    EXPECT_EQ(Middle(DrawAndRead(&m_r, m_pair)), L);
}

// The picture's top is on top whether the frame is stored bottom-up or
// top-down, in 32 or 24 bits (each frame in colours of its own, so one that
// failed to upload cannot pass on the picture before it).
TEST_F(D3DDevice, BothRowOrdersShowThePictureUpright)
{
    for (WORD bits : {32, 24})
        for (bool topDown : {false, true}) {
            const DWORD shade = (bits == 24 ? 0x30 : 0) + (topDown ? 0x08 : 0);
            const DWORD top = 0x10C010 + shade, bottom = 0xC010C0 + shade;
            // Buffer row 0 is the picture's top row only in a top-down frame.
            TestFrame &f = Keep(MakeFrame(W, topDown ? -H : H, bits, [=](LONG row) {
                const bool upperHalf = topDown ? row < H / 2 : row >= H / 2;
                return upperHalf ? top : bottom;
            }));
            AttachEye(m_pair.GetLeft(), f, RECT{0, 0, W, H});
            m_r.Update();
            Pixels p = DrawAndRead(&m_r, m_pair);
            const std::string what = std::to_string(bits) + (topDown ? " bits top-down" : " bits bottom-up");
            EXPECT_EQ(p.at(W / 2, 4), top) << what;
            EXPECT_EQ(p.at(W / 2, H - 5), bottom) << what;
        }
}

// A device whose creation fails (the platform answers an error, perhaps only
// for the moment) leaves no device: the device thread tries again by itself,
// as nothing else would ask for one while the window, its size and the
// frame stay as they are, and every draw would present nothing, for ever.
class FailingFirstCreates : public CMonoLeftD3DStereoSampleRenderer {
public:
    explicit FailingFirstCreates(LONG failures) : m_failures(failures) {}
    ~FailingFirstCreates() override { StopDeviceThread(); }
    void CreateDevice() override
    {
        InterlockedIncrement(&m_attempts);
        if (InterlockedDecrement(&m_failures) >= 0)
            return;  // as a failed creation leaves it: no device
        CMonoLeftD3DStereoSampleRenderer::CreateDevice();
    }
    LONG Attempts() const { return m_attempts; }

private:
    volatile LONG m_failures;
    volatile LONG m_attempts = 0;
};

TEST(D3DDeviceCreation, AFailedCreationIsRetried)
{
    for (LONG failures : {1L, 3L}) {
        SCOPED_TRACE(std::to_string(failures) + " failed creations");
        TestFrame left = SolidFrame(W, H, 32, L), right = SolidFrame(W, H, 32, R);
        CStereoSampleContainer pair;
        AttachPair(pair, left, right);
        FailingFirstCreates r(failures);
        ASSERT_TRUE(ShowInWindow(&r, X, Y, W, H)) << "no device after " << r.Attempts() << " attempts";
        EXPECT_EQ(r.Attempts(), failures + 1);
        const Pixels p = DrawAndRead(&r, pair);
        EXPECT_EQ(p.at(p.width / 2, p.height / 2), L);
    }
}

struct ResizeCase {
    const char *name;
    bool targetFirst;  // the renderer is given the new target before the window changes size
};

// After the window changes size the back buffer follows it, whether the
// caller gives the new target after the resize (as the video window's size
// handler does) or before it: the picture fills the new client area with
// each eye in its own half, not an old-sized back buffer stretched over it.
TEST(D3DDeviceResize, BackBufferFollowsTheWindow)
{
    constexpr int W2 = 96, H2 = 72;  // the same shape, so the pair fills it
    const ResizeCase cases[] = {{"target after the resize", false}, {"target before the resize", true}};
    for (const ResizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame left = SolidFrame(W / 2, H, 32, L), right = SolidFrame(W / 2, H, 32, R);
        CStereoSampleContainer pair;
        AttachPair(pair, left, right);
        CHLRD3DStereoSampleRenderer r;
        ASSERT_TRUE(ShowInWindow(&r, X, Y, W, H));
        DrawAndRead(&r, pair);

        if (c.targetFirst) {
            r.SetTargetRect(RECT{0, 0, W2, H2});
            ASSERT_TRUE(WaitForDevice(&r));
        }
        SharedTestWindow(X, Y, W2, H2);
        if (!c.targetFirst)
            r.SetTargetRect(RECT{0, 0, W2, H2});
        const DWORD start = GetTickCount();
        while ((r.GetDeviceSize().cx != W2 || r.GetDeviceSize().cy != H2) && GetTickCount() - start < 5000) {
            TestWindow::Pump();
            Sleep(2);
        }
        ASSERT_EQ(r.GetDeviceSize().cx, W2);
        ASSERT_EQ(r.GetDeviceSize().cy, H2);
        ASSERT_TRUE(WaitForDevice(&r));
        Pixels p = DrawAndRead(&r, pair);
        ASSERT_EQ(p.width, W2);
        std::string wrong;
        for (int y = 2; y < H2 - 2; ++y)
            for (int x = 2; x < W2 - 2; ++x) {
                if (x >= W2 / 2 - 2 && x < W2 / 2 + 2)
                    continue;  // the seam may blend
                const DWORD want = x < W2 / 2 ? L : R;
                if (p.at(x, y) != want && wrong.size() < 120)
                    wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
            }
        EXPECT_EQ(wrong, "");
    }
}

}  // namespace
