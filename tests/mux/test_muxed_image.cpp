// The multiplexer's composition object: the bright-pixel rule, the circle
// probe and the whole-view target search on synthetic targets at known
// places, the running-mean calibration on a real splitter and renderer, and
// the eye labels drawn into a composed frame.
#include <gtest/gtest.h>
#include "mux/MuxedImage.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/SeparateStereoSampleSplitter.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleContainer.h"
#include "pipeline/factory/StereoSampleRendererFactory.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include "FakeMediaSample.h"
#include "TargetFrames.h"
#include "TestVideoTypes.h"
#include "FakeCameraPattern.h"
#include <cstring>
#include <memory>

namespace {

// Builds a view covering the whole frame. The header is written through pbih into a variable the
// caller keeps, and a DescribeFrame failure is recorded with EXPECT_TRUE, so the caller still gets
// the view back and carries on.
ViewPixels ViewOf(TestFrame &f, BITMAPINFOHEADER *pbih)
{
    *pbih = f.Header();
    ViewPixels v;
    EXPECT_TRUE(DescribeFrame(pbih, f.data.data(), &v.frame));
    // Right and bottom are exclusive, so a W x H frame gives {0, 0, W, H}; the bright-pixel test
    // below relies on this edge rule.
    v.rect = {0, 0, f.width, f.height};
    return v;
}

}  // namespace

TEST(MuxedImageBrightPixel, ThresholdsOfTheRule)
{
    struct Case {
        int r, g, b;
        bool bright;
    };
    // Most pairs differ by one unit in one channel, which pins the boundary: blue 141 passes with
    // full red and green but 140 fails, and grey 217 passes while dropping red to 216 fails. Pure
    // red and pure blue are never bright.
    constexpr Case cases[] = {
        {255, 255, 141, true}, {255, 255, 140, false}, {217, 217, 217, true}, {216, 217, 217, false},
        {255, 255, 255, true}, {255, 0, 0, false},     {0, 0, 255, false},    {255, 200, 196, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.bright, CMuxedImage::IsBrightColour(c.r, c.g, c.b)) << c.r << "," << c.g << "," << c.b;

    // The right and bottom edges of the rectangle are outside it.
    TestFrame f = MakeFrame(8, 6, 32, false, TargetBright);
    BITMAPINFOHEADER bih;
    ViewPixels v = ViewOf(f, &bih);
    // The rectangle covers x 1 to 4 and y 1 to 3. So (4,3) is its last pixel, (5,3) lies on the
    // excluded right edge, (4,4) on the excluded bottom edge and (0,2) left of it.
    const RECT rc = {1, 1, 5, 4};
    EXPECT_TRUE(CMuxedImage::IsBrightPixel(v, 1, 1, rc));
    EXPECT_TRUE(CMuxedImage::IsBrightPixel(v, 4, 3, rc));
    EXPECT_FALSE(CMuxedImage::IsBrightPixel(v, 5, 3, rc));
    EXPECT_FALSE(CMuxedImage::IsBrightPixel(v, 4, 4, rc));
    EXPECT_FALSE(CMuxedImage::IsBrightPixel(v, 0, 2, rc));
}

TEST(MuxedImageSearch, FindsTheCentreWithinOnePixel)
{
    struct Case {
        LONG w, h;
        WORD bits;
        bool topDown;
        LONG cx, cy, side;
    };
    // The cases vary size, bit depth (24 or 32), row order and position, including targets well
    // off centre. Side is the target size passed to DrawTarget.
    constexpr Case cases[] = {
        {320, 240, 32, false, 160, 120, 64}, {320, 240, 32, false, 90, 70, 60},
        {320, 240, 24, false, 230, 170, 72}, {320, 240, 32, true, 120, 150, 64},
        {640, 480, 24, true, 400, 200, 120}, {160, 120, 32, false, 60, 60, 40},
    };
    for (const Case &c : cases) {
        TestFrame f = MakeFrame(c.w, c.h, c.bits, c.topDown);
        DrawTarget(f, c.cx, c.cy, c.side);
        BITMAPINFOHEADER bih;
        ViewPixels v = ViewOf(f, &bih);
        // SearchView scans the whole view with no hint. A hit within one pixel of the drawn centre
        // in both axes, with a radius of at least 1, counts as correct.
        const TargetHit hit = CMuxedImage::SearchView(v);
        ASSERT_TRUE(hit.Found()) << c.w << "x" << c.h << " at " << c.cx << "," << c.cy;
        EXPECT_LE(std::labs(hit.x - c.cx), 1) << c.cx;
        EXPECT_LE(std::labs(hit.y - c.cy), 1) << c.cy;
        EXPECT_GE(hit.radius, 1);
        // Tracking from the hit with its radius finds the same centre.
        const TargetHit again = CMuxedImage::FindTargetIn(v, hit.x, hit.y, hit.radius);
        ASSERT_TRUE(again.Found());
        EXPECT_LE(std::labs(again.x - c.cx), 1);
        EXPECT_LE(std::labs(again.y - c.cy), 1);
    }
}

TEST(MuxedImageSearch, TrackingFollowsAMovedTarget)
{
    TestFrame f = MakeFrame(320, 240);
    DrawTarget(f, 163, 118, 64);
    BITMAPINFOHEADER bih;
    ViewPixels v = ViewOf(f, &bih);
    // Expected where the target was a frame ago, a few pixels off.
    const TargetHit hit = CMuxedImage::ProbeCircle(v, 160, 120, 8);
    ASSERT_TRUE(hit.Found());
    EXPECT_LE(std::labs(hit.x - 163), 1);
    EXPECT_LE(std::labs(hit.y - 118), 1);
}

TEST(MuxedImageSearch, NoTargetAnswersMinusOne)
{
    TestFrame plain = MakeFrame(320, 240);
    BITMAPINFOHEADER bih;
    ViewPixels v = ViewOf(plain, &bih);
    // A miss is reported as x = y = -1, which is what Found() tests against.
    TargetHit hit = CMuxedImage::SearchView(v);
    EXPECT_EQ(-1, hit.x);
    EXPECT_EQ(-1, hit.y);
    // A plain bright square: a circle inside it crosses nothing.
    TestFrame solid = MakeFrame(320, 240);
    // An 80 x 80 fully bright block has no edges inside it. A probe circle placed there crosses no
    // bright/dark change, so the search finds nothing.
    for (LONG y = 80; y < 160; ++y)
        for (LONG x = 120; x < 200; ++x)
            solid.Set(x, y, TargetBright);
    v = ViewOf(solid, &bih);
    EXPECT_FALSE(CMuxedImage::SearchView(v).Found());
    // Yellow does not count as bright.
    TestFrame yellow = MakeFrame(320, 240);
    DrawTarget(yellow, 160, 120, 64);
    // Every bright pixel of a real target becomes 0xFFFF00. Blue 0 fails the bright rule, like
    // (255,255,140) above, so the target vanishes for the search.
    for (LONG y = 0; y < 240; ++y)
        for (LONG x = 0; x < 320; ++x)
            if (yellow.Get(x, y) == TargetBright)
                yellow.Set(x, y, 0xFFFF00);
    v = ViewOf(yellow, &bih);
    EXPECT_FALSE(CMuxedImage::SearchView(v).Found());
}

TEST(MuxedImageSearch, ViewsUnderSixtyFourPixelsAreSearched)
{
    // The grid step of a 40 x 30 view rounds to 0: the search must still
    // move on (and end).
    TestFrame empty = MakeFrame(40, 30);
    BITMAPINFOHEADER bih;
    ViewPixels v = ViewOf(empty, &bih);
    // A 40 x 30 view with nothing in it must still return not-found, which shows that the search
    // loop ends even with a zero grid step.
    EXPECT_FALSE(CMuxedImage::SearchView(v).Found());

    TestFrame f = MakeFrame(40, 30);
    // A side-16 target in a 40 x 30 view must be found within one pixel.
    DrawTarget(f, 20, 16, 16);
    v = ViewOf(f, &bih);
    const TargetHit hit = CMuxedImage::SearchView(v);
    ASSERT_TRUE(hit.Found());
    EXPECT_LE(std::labs(hit.x - 20), 1);
    EXPECT_LE(std::labs(hit.y - 16), 1);
}

namespace {

// A splitter and renderer pair as the multiplexer holds them, fed with two
// synthetic camera frames.
class CalibrationRig {
public:
    // Both eyes get the same 32-bit w x h type on a separate-layout splitter. The renderer reads
    // the splitter's container, and its target rect is set to its full output size, which is
    // stored for OutputSize.
    CalibrationRig(LONG w, LONG h) : m_w(w), m_h(h)
    {
        m_splitter.reset(CreateStereoSampleSplitter(GUID_StereoLayout_Separate));
        auto *separate = dynamic_cast<CSeparateStereoSampleSplitter *>(m_splitter.get());
        const CMediaType mt = MakeVideoType(w, h, 32);
        separate->SetInputTypes(mt, mt);
        m_renderer.reset(
            CreateStereoSampleRenderer(GUID_StereoOutput_VHalfLR, DrawLibrary_Direct3D, true, false));
        m_renderer->SetStereoContainer(m_splitter->GetContainer());
        SIZE out = {0, 0};
        m_renderer->GetOutputSize(&out);
        m_renderer->SetTargetRect({0, 0, out.cx, out.cy});
        m_out = out;
    }
    // The destructor body runs before any member is destroyed. So the container's samples are
    // released while m_left and m_right still exist, after the renderer has let go of the
    // container.
    ~CalibrationRig()
    {
        m_renderer->ClearStereoContainer();
        m_splitter->GetContainer()->ReleaseSamples();
    }
    // Places the two frames' pixels into fresh samples in the views.
    void Feed(TestFrame &left, TestFrame &right)
    {
        // Assigning here destroys the previous samples. Callers therefore Drop between feeds, as
        // every test does, so the container never points at a freed sample.
        m_left = std::make_unique<FakeMediaSample>(left.data.size());
        m_right = std::make_unique<FakeMediaSample>(right.data.size());
        std::memcpy(m_left->data(), left.data.data(), left.data.size());
        std::memcpy(m_right->data(), right.data.data(), right.data.size());
        CStereoSampleContainer *pair = m_splitter->GetContainer();
        pair->GetLeft()->SetSample(m_left.get());
        pair->GetRight()->SetSample(m_right.get());
    }
    // After Drop, the left sample's reference count is expected back at 1. The calibration test
    // checks this each frame to show that analysis keeps no reference.
    void Drop() { m_splitter->GetContainer()->ReleaseSamples(); }
    CBaseStereoSampleRenderer *Renderer() { return m_renderer.get(); }
    SIZE OutputSize() const { return m_out; }
    FakeMediaSample *Left() { return m_left.get(); }

private:
    LONG m_w, m_h;
    SIZE m_out = {0, 0};
    std::unique_ptr<CBaseStereoSampleSplitter> m_splitter;
    std::unique_ptr<CBaseStereoSampleRenderer> m_renderer;
    std::unique_ptr<FakeMediaSample> m_left, m_right;
};

}  // namespace

TEST(MuxedImageCalibration, ReadyOnTheHundredAndTwentiethAgreeingFrame)
{
    const LONG w = 320, h = 240;
    CalibrationRig rig(w, h);
    TestFrame left = MakeFrame(w, h), right = MakeFrame(w, h);
    // The left target sits 10 pixels right and 2 pixels below the right one, at (170,122) against
    // (160,120).
    DrawTarget(left, 170, 122, 64);
    DrawTarget(right, 160, 120, 64);
    CMuxedImage image(rig.OutputSize().cx, rig.OutputSize().cy);
    image.StartCalibration();
    int readyAt = 0;
    // The loop stops at the first ready frame. Since every frame agrees, readiness must come
    // exactly on frame 120, and before that the image must still report that it is calibrating.
    for (int frame = 1; frame <= 200 && !readyAt; ++frame) {
        rig.Feed(left, right);
        image.AnalyseCalibration(rig.Renderer());
        rig.Drop();
        EXPECT_EQ(1, rig.Left()->refs()) << "frame " << frame;
        if (image.IsResultReady())
            readyAt = frame;
        else
            EXPECT_TRUE(image.IsCalibrating());
    }
    EXPECT_EQ(120, readyAt);
    EXPECT_FALSE(image.IsCalibrating());
    double x = 0.0, y = 0.0;
    image.GetCalibrationResult(&x, &y);
    // Half the disparity in percent of the view; the horizontal term also
    // weighs the target's size, which makes it smaller than the plain shift.
    EXPECT_NEAR(2 * 0.5 * 200.0 / h, y, 0.01);
    EXPECT_LT(x, 10 * 0.5 * 200.0 / w);
    EXPECT_GT(x, -20.0);

    // A reset clears the ready flag and sets the stored result back to 0, 0.
    image.ResetCalibration();
    EXPECT_FALSE(image.IsResultReady());
    image.GetCalibrationResult(&x, &y);
    EXPECT_EQ(0.0, x);
    EXPECT_EQ(0.0, y);
}

TEST(MuxedImageCalibration, CorrectionsBeyondTwentyPercentNeverCount)
{
    const LONG w = 320, h = 240;
    CalibrationRig rig(w, h);
    TestFrame left = MakeFrame(w, h), right = MakeFrame(w, h);
    // 90 pixels of vertical disparity: 37.5 % of the view height.
    DrawTarget(left, 160, 170, 56);
    // At 90 / 240 = 37.5 %, no frame is accepted. After 150 frames the sample count is 0 and
    // calibration is still running with no result.
    DrawTarget(right, 160, 80, 56);
    CMuxedImage image(w, h);
    image.StartCalibration();
    for (int frame = 0; frame < 150; ++frame) {
        rig.Feed(left, right);
        image.AnalyseCalibration(rig.Renderer());
        rig.Drop();
    }
    EXPECT_EQ(0, image.GetSampleCount());
    EXPECT_TRUE(image.IsCalibrating());
    EXPECT_FALSE(image.IsResultReady());
}

TEST(MuxedImageCompose, LabelsEachEyeInYellow)
{
    const LONG w = 320, h = 240;
    CalibrationRig rig(w, h);
    // Colours are 0xRRGGBB: dark blue for the left eye and dark green for the right. Neither is
    // close to yellow, so each eye's own colour can be told apart from a label.
    TestFrame left = MakeFrame(w, h, 32, false, 0x000080), right = MakeFrame(w, h, 32, false, 0x008000);
    rig.Feed(left, right);
    const SIZE out = rig.OutputSize();
    ASSERT_GT(out.cx, 0);
    ASSERT_GT(out.cy, 0);
    TestFrame frame = MakeFrame(out.cx, out.cy, 32, false, 0);
    FakeMediaSample sample(frame.data.size());
    const CMediaType mt = MakeVideoType(out.cx, out.cy, 32);
    CMuxedImage image(out.cx, out.cy);
    // The last argument true asks Compose to draw the eye labels into the output.
    ASSERT_EQ(S_OK, image.Compose(&sample, &mt, rig.Renderer(), true));
    std::memcpy(frame.data.data(), sample.data(), frame.data.size());

    CStereoSampleContainer *pair = rig.Renderer()->GetStereoContainer();
    // Each eye's target rect in the composed output limits the count to that eye's view.
    const RECT views[2] = {pair->GetLeft()->GetTargetRect(), pair->GetRight()->GetTargetRect()};
    const DWORD eyeColour[2] = {0x000080, 0x008000};
    for (int eye = 0; eye < 2; ++eye) {
        int yellow = 0, own = 0;
        for (LONG y = views[eye].top; y < views[eye].bottom; ++y) {
            for (LONG x = views[eye].left; x < views[eye].right; ++x) {
                const DWORD c = frame.Get(x, y);
                // Yellow here means red and green above 200 with blue below 60. Each view needs
                // more than 50 such pixels, but fewer than pixels of its own eye colour.
                if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) < 60)
                    ++yellow;
                else if (c == eyeColour[eye])
                    ++own;
            }
        }
        EXPECT_GT(yellow, 50) << "eye " << eye;
        EXPECT_GT(own, yellow) << "eye " << eye;
    }
    // Without the test pattern no yellow at all.
    FakeMediaSample plain(frame.data.size());
    // With false, not a single pixel may be exactly 0xFFFF00.
    ASSERT_EQ(S_OK, image.Compose(&plain, &mt, rig.Renderer(), false));
    std::memcpy(frame.data.data(), plain.data(), frame.data.size());
    int yellow = 0;
    for (LONG y = 0; y < out.cy; ++y)
        for (LONG x = 0; x < out.cx; ++x)
            yellow += frame.Get(x, y) == 0xFFFF00;
    EXPECT_EQ(0, yellow);

    // A missing sample or type gives E_FAIL. A missing renderer is still expected to return S_OK.
    EXPECT_EQ(E_FAIL, image.Compose(nullptr, &mt, rig.Renderer(), false));
    EXPECT_EQ(E_FAIL, image.Compose(&plain, nullptr, rig.Renderer(), false));
    EXPECT_EQ(S_OK, image.Compose(&plain, &mt, nullptr, false));
    // The rig's samples are released before the rig is destroyed.
    rig.Drop();
}

TEST(MuxedImageSearch, FindsTheCameraKitTarget)
{
    struct Case {
        LONG subtype, w, h, x, y, side;
    };
    constexpr Case cases[] = {
        {kFakeCamRGB32, 320, 240, 170, 122, 100},
        {kFakeCamRGB24, 640, 480, 300, 260, 180},
    };
    for (const Case &c : cases) {
        FakeCamHeadConfig config;
        // The head starts from the kit's default left-head settings, switched to the target
        // pattern at the case's position and side. FakeCamDrawFrame fills a buffer of exactly
        // FakeCamFrameBytes.
        FakeCamDefaultHead(kFakeCamLeft, &config);
        config.pattern = kFakeCamTarget;
        config.targetX = c.x;
        config.targetY = c.y;
        config.targetSide = c.side;
        const FakeCamFormat format = {c.subtype, c.w, c.h};
        std::vector<BYTE> bits(FakeCamFrameBytes(format));
        ASSERT_TRUE(FakeCamDrawFrame(config, format, bits.data(), static_cast<LONG>(bits.size())));
        // The header is built by hand with a positive height, so the frame is read bottom-up. The
        // bit count comes from the subtype: 32 for RGB32 and 24 for RGB24.
        BITMAPINFOHEADER bih = {};
        bih.biSize = sizeof bih;
        bih.biWidth = c.w;
        bih.biHeight = c.h;
        bih.biPlanes = 1;
        bih.biBitCount = FakeCamBitCount(c.subtype);
        ViewPixels v;
        ASSERT_TRUE(DescribeFrame(&bih, bits.data(), &v.frame));
        v.rect = {0, 0, c.w, c.h};
        const TargetHit hit = CMuxedImage::SearchView(v);
        ASSERT_TRUE(hit.Found()) << c.w;
        EXPECT_LE(std::labs(hit.x - c.x), 1) << c.w << ": " << hit.x << "," << hit.y << " r " << hit.radius;
        EXPECT_LE(std::labs(hit.y - c.y), 1) << c.w << ": " << hit.x << "," << hit.y << " r " << hit.radius;
        const TargetHit tracked = CMuxedImage::FindTargetIn(v, hit.x, hit.y, hit.radius);
        ASSERT_TRUE(tracked.Found()) << "radius " << hit.radius;
        EXPECT_LE(std::labs(tracked.x - c.x), 1);
        EXPECT_LE(std::labs(tracked.y - c.y), 1);
    }
}

// A frame is composed only when every buffer holds what its type says: an eye
// sample shorter than its view's type, an output buffer shorter than the
// composed frame, or an output type of another size than the one the
// composition was made for leave the output untouched with an error.
TEST(MuxedImageCompose, BuffersThatDoNotFitTheirTypesAreRefused)
{
    // At 32 bits a row of 161 pixels is 644 bytes, already a multiple of 4, so an eye buffer has
    // no row padding.
    const LONG w = 161, h = 121;
    CalibrationRig rig(w, h);
    const SIZE out = rig.OutputSize();
    const size_t eyeBytes = MakeFrame(w, h, 32, false, 0).data.size();
    const size_t outBytes = MakeFrame(out.cx, out.cy, 32, false, 0).data.size();
    struct Case {
        const char *what;
        size_t leftBytes, rightBytes, outputBytes;
        LONG typeWidth;
        HRESULT want;
    };
    // Each failing case breaks one buffer only: the left eye is halved, the right eye is one byte
    // short, the output is one pixel short, or the type is twice as wide with an output buffer
    // sized to match it.
    const Case cases[] = {
        {"buffers that fit", eyeBytes, eyeBytes, outBytes, out.cx, S_OK},
        {"short left eye", eyeBytes / 2, eyeBytes, outBytes, out.cx, VFW_E_SAMPLE_REJECTED},
        {"short right eye", eyeBytes, eyeBytes - 1, outBytes, out.cx, VFW_E_SAMPLE_REJECTED},
        {"short output", eyeBytes, eyeBytes, outBytes - 4, out.cx, VFW_E_BUFFER_OVERFLOW},
        {"type of another size", eyeBytes, eyeBytes, outBytes * 2, out.cx * 2, VFW_E_TYPE_NOT_ACCEPTED},
    };
    CMuxedImage image(out.cx, out.cy);
    for (const Case &c : cases) {
        FakeMediaSample left(c.leftBytes), right(c.rightBytes), output(c.outputBytes);
        std::memset(left.data(), 0x40, c.leftBytes);
        std::memset(right.data(), 0x80, c.rightBytes);
        // The output is pre-filled with 0x11. A success must overwrite more than half of it, and
        // any error must leave every byte as it was.
        std::memset(output.data(), 0x11, c.outputBytes);
        CStereoSampleContainer *pair = rig.Renderer()->GetStereoContainer();
        pair->GetLeft()->SetSample(&left);
        pair->GetRight()->SetSample(&right);
        const CMediaType mt = MakeVideoType(c.typeWidth, out.cy, 32);
        EXPECT_EQ(c.want, image.Compose(&output, &mt, rig.Renderer(), false)) << c.what;
        size_t untouched = 0;
        for (size_t i = 0; i < c.outputBytes; ++i)
            untouched += output.data()[i] == 0x11;
        if (c.want == S_OK)
            EXPECT_LT(untouched, c.outputBytes / 2) << c.what;
        else
            EXPECT_EQ(c.outputBytes, untouched) << c.what;
        // The container lets go of left and right here, before those samples go out of scope at
        // the end of the iteration.
        rig.Drop();
    }
}
