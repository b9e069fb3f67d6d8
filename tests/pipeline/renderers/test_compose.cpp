// Rendering a pair into a frame buffer: every depth (16-bit YUY2, 24, 32 and
// mixed), guard bytes around the destination that no placement may touch,
// YUY2 pixel pairs that are never split, zero image sizes, interlaced and
// anaglyph frames, and the GDI+ path of RenderIntoSample.
#include "pipeline/BaseAnaglypRenderer.h"
#include "pipeline/InterlacedRenderers.h"
#include "pipeline/LayoutRenderers.h"
#include "RendererTestSupport.h"
#include <cstring>

namespace {

const size_t kGuard = 256;
const BYTE kGuardByte = 0xA5;
const BYTE kFillByte = 0x77;

// A destination frame with guard bytes on both sides.
struct GuardedFrame {
    BITMAPINFOHEADER bih = {};
    std::vector<BYTE> memory;
    LONG stride = 0, rows = 0;

    // padding: bytes added to each DWORD-aligned row, stated through biSizeImage.
    GuardedFrame(LONG width, LONG height, WORD bits, bool zeroSizeImage = false, LONG padding = 0)
    {
        bih.biSize = sizeof(bih);
        bih.biWidth = width;
        bih.biHeight = height;
        bih.biPlanes = 1;
        bih.biBitCount = bits;
        bih.biCompression = bits == 16 ? MAKEFOURCC('Y', 'U', 'Y', '2') : BI_RGB;
        stride = TestStride(width, bits) + padding;
        rows = height < 0 ? -height : height;
        bih.biSizeImage = zeroSizeImage ? 0 : static_cast<DWORD>(stride * rows);
        memory.assign(kGuard + static_cast<size_t>(stride) * rows + kGuard, kFillByte);
        std::memset(memory.data(), kGuardByte, kGuard);
        std::memset(memory.data() + memory.size() - kGuard, kGuardByte, kGuard);
    }
    BYTE *bits() { return memory.data() + kGuard; }
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (memory[i] != kGuardByte || memory[memory.size() - 1 - i] != kGuardByte)
                return false;
        return true;
    }
    // Pixel bytes at picture row y (from the top) and column x.
    const BYTE *At(LONG x, LONG y) const
    {
        const bool topDown = bih.biHeight < 0 || bih.biBitCount == 16;
        const LONG row = topDown ? y : rows - 1 - y;
        return memory.data() + kGuard + static_cast<size_t>(row) * stride + x * (bih.biBitCount / 8);
    }
    DWORD Rgb(LONG x, LONG y) const
    {
        const BYTE *p = At(x, y);
        return (DWORD(p[2]) << 16) | (DWORD(p[1]) << 8) | p[0];
    }
};

const DWORD kLeft = 0x102030;
const DWORD kRight = 0x405060;
// YUY2 groups (Y, U, Y, V) of each eye.
const DWORD kLeftYuv = 0x50206070;  // Y 0x50, U 0x60, V 0x70 (see MakeFrame)
const DWORD kRightYuv = 0xA0B0C0D0;

// The Y, U, Y, V bytes of the pair that holds pixel x, in memory order.
DWORD Group(const GuardedFrame &f, LONG x, LONG y)
{
    const BYTE *p = f.At(x & ~1L, y);
    return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3];
}
const DWORD kLeftGroup = 0x50605070;  // Y 0x50, U 0x60, Y 0x50, V 0x70
const DWORD kRightGroup = 0xA0C0A0D0;
const DWORD kFillGroup = 0x77777777;

struct DepthCase {
    WORD eyeBits, frameBits;
};

// A pair of 32 x 16 eyes side by side into a 64 x 16 frame.
TEST(ComposeDepths, EachEyeLandsInItsHalfAndNothingOutsideIsTouched)
{
    const DepthCase cases[] = {{24, 24}, {32, 32}, {24, 32}, {32, 24}, {16, 16}};
    for (const DepthCase &c : cases) {
        for (bool zeroSize : {false, true}) {
            SCOPED_TRACE(std::to_string(c.eyeBits) + " into " + std::to_string(c.frameBits) +
                         (zeroSize ? ", biSizeImage 0" : ""));
            const bool yuv = c.eyeBits == 16;
            TestFrame left = SolidFrame(32, 16, c.eyeBits, yuv ? kLeftYuv : kLeft);
            TestFrame right = SolidFrame(32, 16, c.eyeBits, yuv ? kRightYuv : kRight);
            CStereoSampleContainer pair;
            AttachPair(pair, left, right);
            CHLRStereoSampleRenderer r;
            r.SetTargetRect({0, 0, 64, 16});
            r.SetStereoContainer(&pair);
            GuardedFrame frame(64, 16, c.frameBits, zeroSize);
            r.ComposeIntoFrame(&frame.bih, frame.bits(), false);
            EXPECT_TRUE(frame.GuardsIntact());
            for (LONG y = 0; y < 16; ++y) {
                for (LONG x = 0; x < 64; ++x) {
                    if (yuv) {
                        ASSERT_EQ(x < 32 ? kLeftGroup : kRightGroup, Group(frame, x, y)) << x << ", " << y;
                    } else {
                        ASSERT_EQ(x < 32 ? kLeft : kRight, frame.Rgb(x, y)) << x << ", " << y;
                        if (c.frameBits == 32 && c.eyeBits == 24) {
                            ASSERT_EQ(kFillByte, frame.At(x, y)[3]) << "the fourth byte is kept";
                        }
                    }
                }
            }
        }
    }
}

// A frame whose rows are padded beyond the DIB row, as its image size says:
// every row starts where that size puts it, and the padding is left alone.
TEST(ComposeDepths, PaddedRowsFollowTheImageSize)
{
    for (WORD bits : {24, 32}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        TestFrame left = SolidFrame(32, 16, bits, kLeft), right = SolidFrame(32, 16, bits, kRight);
        CStereoSampleContainer pair;
        AttachPair(pair, left, right);
        CHLRStereoSampleRenderer r;
        r.SetTargetRect({0, 0, 64, 16});
        r.SetStereoContainer(&pair);
        const LONG padding = 16;
        GuardedFrame frame(64, 16, bits, false, padding);
        r.ComposeIntoFrame(&frame.bih, frame.bits(), false);
        EXPECT_TRUE(frame.GuardsIntact());
        for (LONG y = 0; y < 16; ++y) {
            for (LONG x = 0; x < 64; ++x)
                ASSERT_EQ(x < 32 ? kLeft : kRight, frame.Rgb(x, y)) << x << ", " << y;
            const BYTE *pad = frame.At(0, y) + TestStride(64, bits);
            for (LONG i = 0; i < padding; ++i)
                ASSERT_EQ(kFillByte, pad[i]) << "padding of row " << y;
        }
    }
}

// Placements that reach past the frame (zoom, a target larger than the
// frame, an eye wholly outside it) are clipped: no wrap into the next row,
// nothing outside the buffer.
TEST(ComposeClipping, OverhangingPlacementsStayInsideTheFrame)
{
    struct ClipCase {
        const char *name;
        double zoom;
        RECT target;
        LONG drawnFrom, drawnTo;  // columns of the frame the left eye covers
        bool rightDrawn;
    };
    const ClipCase cases[] = {
        {"right eye wholly right of the frame", 0, {0, 0, 128, 16}, 16, 48, false},
        {"zoomed past every edge, right eye over all", 300, {0, 0, 64, 16}, 0, 0, true},
    };
    for (WORD bits : {16, 24, 32}) {
        for (const ClipCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bits) + " bits");
            const bool yuv = bits == 16;
            TestFrame left = SolidFrame(32, 16, bits, yuv ? kLeftYuv : kLeft);
            TestFrame right = SolidFrame(32, 16, bits, yuv ? kRightYuv : kRight);
            CStereoSampleContainer pair;
            AttachPair(pair, left, right);
            CHLRStereoSampleRenderer r;
            r.m_bCentreViews = false;
            r.SetZoom(c.zoom);
            r.SetTargetRect(c.target);
            r.SetStereoContainer(&pair);
            GuardedFrame frame(64, 16, bits);
            r.ComposeIntoFrame(&frame.bih, frame.bits(), false);
            ASSERT_TRUE(frame.GuardsIntact());
            for (LONG y = 0; y < 16; ++y)
                for (LONG x = 0; x < 64; ++x) {
                    const bool inLeft = x >= c.drawnFrom && x < c.drawnTo;
                    if (yuv) {
                        const DWORD want = inLeft ? kLeftGroup : (c.rightDrawn ? kRightGroup : kFillGroup);
                        ASSERT_EQ(want, Group(frame, x, y)) << x << ", " << y;
                    } else {
                        const DWORD want = inLeft ? kLeft : (c.rightDrawn ? kRight : 0x777777u);
                        ASSERT_EQ(want, frame.Rgb(x, y)) << x << ", " << y;
                    }
                }
        }
    }
}

// A YUY2 eye placed at an odd column, copied row by row or scaled pixel by
// pixel: every pair of the frame is either untouched or a whole pair of the eye.
TEST(ComposeYuy2, PairsAreNeverSplit)
{
    for (double zoom : {100.0, 150.0, 90.0}) {
        SCOPED_TRACE(zoom);
        TestFrame left = SolidFrame(32, 16, 16, kLeftYuv);
        TestFrame right = SolidFrame(32, 16, 16, kRightYuv);
        CStereoSampleContainer pair;
        AttachPair(pair, left, right);
        CMonoLeftStereoSampleRenderer r;
        r.SetZoom(zoom);
        r.SetTargetRect({0, 0, 63, 16});
        r.SetStereoContainer(&pair);
        ASSERT_EQ(1, pair.GetLeft()->GetDestRect().left & 1) << "the placement starts at an odd column";
        GuardedFrame frame(64, 16, 16);
        r.ComposeIntoFrame(&frame.bih, frame.bits(), false);
        ASSERT_TRUE(frame.GuardsIntact());
        int written = 0;
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 64; x += 2) {
                const DWORD g = Group(frame, x, y);
                ASSERT_TRUE(g == kLeftGroup || g == kFillGroup)
                    << std::hex << g << " at " << std::dec << x << ", " << y;
                written += g == kLeftGroup;
            }
        EXPECT_GT(written, 0);
    }
}

// Each destination row takes the source row at the same relative height: a
// 32-row eye into a 16-row placement copies every second row.
TEST(ComposeRows, TallerSourceCopiesEverySecondRow)
{
    // Buffer row y of a bottom-up frame is picture row 31 - y.
    TestFrame left = MakeFrame(8, 32, 24, [](LONG y) { return static_cast<DWORD>(31 - y) * 0x010101u; });
    TestFrame right = SolidFrame(8, 32, 24, kRight);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    CVHalfLRStereoSampleRenderer r;  // left eye 8 x 16 in the top half of an 8 x 32 frame
    r.SetTargetRect({0, 0, 8, 32});
    r.SetStereoContainer(&pair);
    EXPECT_RECT(RECT({0, 0, 8, 16}), pair.GetLeft()->GetDestRect());
    GuardedFrame frame(8, 32, 24);
    r.ComposeIntoFrame(&frame.bih, frame.bits(), false);
    for (LONG y = 0; y < 16; ++y)
        EXPECT_EQ(static_cast<DWORD>(2 * y) * 0x010101u, frame.Rgb(3, y)) << "picture row " << y;
    for (LONG y = 16; y < 32; ++y)
        EXPECT_EQ(kRight, frame.Rgb(3, y)) << "picture row " << y;
}

TEST(ComposeInterlaced, RowsAndColumnsAlternateFromThePictureTop)
{
    for (bool rows : {true, false}) {
        for (bool swap : {false, true}) {
            for (LONG height : {24L, -24L}) {
                SCOPED_TRACE(std::string(rows ? "rows" : "columns") + (swap ? " swapped" : "") +
                             (height < 0 ? " top-down" : " bottom-up"));
                TestFrame left = SolidFrame(32, 24, 24, kLeft), right = SolidFrame(32, 24, 24, kRight);
                CStereoSampleContainer pair;
                AttachPair(pair, left, right);
                std::unique_ptr<CBaseStereoSampleRenderer> r;
                if (rows)
                    r.reset(new CRowInterlacedStereoSampleRenderer());
                else
                    r.reset(new CColumnInterlacedStereoSampleRenderer());
                r->SetSwapEyes(swap);
                r->SetScreenOrigin({1, 1});  // a frame has no screen position: ignored
                r->SetTargetRect({0, 0, 32, 24});
                r->SetStereoContainer(&pair);
                GuardedFrame frame(32, height, 24);
                r->ComposeIntoFrame(&frame.bih, frame.bits(), false);
                ASSERT_TRUE(frame.GuardsIntact());
                for (LONG y = 0; y < 24; ++y)
                    for (LONG x = 0; x < 32; ++x) {
                        const LONG i = rows ? y : x;
                        const bool leftHere = ((i & 1) == 0) != swap;
                        ASSERT_EQ(leftHere ? kLeft : kRight, frame.Rgb(x, y)) << x << ", " << y;
                    }
            }
        }
    }
}

TEST(ComposeAnaglyph, MixedPictureWithTheLeftEyesFourthByte)
{
    TestFrame left = SolidFrame(32, 16, 32, 0x111E140A), right = SolidFrame(32, 16, 32, 0x223C3228);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    for (bool swap : {false, true}) {
        CBaseAnaglypRenderer r(Anaglyph_RedCyan);
        r.SetColorTransformType(0);
        r.SetSwapEyes(swap);
        r.SetTargetRect({0, 0, 32, 16});
        r.SetStereoContainer(&pair);
        GuardedFrame frame(32, 16, 32);
        r.ComposeIntoFrame(&frame.bih, frame.bits(), false);
        ASSERT_TRUE(frame.GuardsIntact());
        EXPECT_EQ(swap ? 0x3C140Au : 0x1E3228u, frame.Rgb(7, 9));
        EXPECT_EQ(swap ? 0x22 : 0x11, frame.At(7, 9)[3]);
    }
}

// Mixing straight into the frame gives the picture that mixing into the
// renderer's own buffer and copying it out gives: every depth, both row
// orders of the frame, padded rows, an odd width, swapped and shifted eyes.
TEST(ComposeAnaglyph, OnePassIntoTheFrameEqualsTheMixedBuffer)
{
    const LONG w = 37, h = 11;
    for (WORD bits : {24, 32})
        for (bool topDown : {false, true})
            for (LONG padding : {0, 8})
                for (bool swap : {false, true})
                    for (double cross : {0.0, 12.0}) {
                        SCOPED_TRACE(testing::Message()
                                     << bits << " bits, top-down " << topDown << ", padding " << padding
                                     << ", swap " << swap << ", cross " << cross);
                        TestFrame left = SolidFrame(w, h, bits, 0), right = SolidFrame(w, h, bits, 0);
                        for (TestFrame *f : {&left, &right}) {
                            unsigned x = f == &left ? 17u : 91u;
                            BYTE *p = f->sample->data();
                            for (size_t i = 0; i < static_cast<size_t>(f->stride) * h; ++i) {
                                x = x * 1664525u + 1013904223u;
                                p[i] = static_cast<BYTE>(x >> 24);
                            }
                        }
                        CStereoSampleContainer pair;
                        AttachPair(pair, left, right);
                        CBaseAnaglypRenderer r(Anaglyph_RedCyan);
                        r.SetSwapEyes(swap);
                        r.SetCrossCorrection(cross);
                        r.SetTargetRect({0, 0, w, h});
                        r.SetStereoContainer(&pair);
                        GuardedFrame frame(w, topDown ? -h : h, bits, false, padding);
                        r.ComposeIntoFrame(&frame.bih, frame.bits(), false);
                        ASSERT_TRUE(frame.GuardsIntact());
                        r.BeginFrame(static_cast<HDC>(nullptr), false);
                        BYTE *mixed = nullptr;
                        ASSERT_EQ(S_OK, r.GetSampleBuffer(nullptr, &mixed));
                        const int bpp = bits / 8;
                        for (LONG y = 0; y < h; ++y)
                            for (LONG x = 0; x < w; ++x) {
                                // The eye frames are bottom-up: picture row y is buffer row h - 1 - y.
                                const BYTE *want =
                                    mixed + static_cast<size_t>(h - 1 - y) * left.stride + x * bpp;
                                ASSERT_EQ(0, std::memcmp(want, frame.At(x, y), bpp)) << x << "," << y;
                            }
                        // Padding bytes past each row are left alone.
                        if (padding) {
                            for (LONG y = 0; y < h; ++y)
                                ASSERT_EQ(kFillByte, frame.At(w, y)[0]);
                        }
                    }
}

// A flat picture made into a pair straight in the frame's pixels (no device
// context): the same strips as on a device context, each eye from the left
// picture, the last strip and everything no strip covers left alone.
TEST(ComposePseudoStereo, StripsGoStraightIntoThePixels)
{
    TestFrame left = MakeFrame(200, 40, 24, [](LONG) { return 0u; });
    for (LONG y = 0; y < 40; ++y)
        for (LONG x = 0; x < 200; ++x)
            left.sample->data()[y * left.stride + x * 3] = static_cast<BYTE>(x);
    TestFrame right = SolidFrame(200, 40, 24, kRight);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    CHLRStereoSampleRenderer r;
    r.SetTargetRect({0, 0, 400, 40});
    r.SetStereoContainer(&pair);
    for (LONG padding : {0, 4}) {
        GuardedFrame frame(400, 40, 24, false, padding);
        r.ComposePseudoStereo(nullptr, nullptr, &frame.bih, frame.bits(), false, true);
        ASSERT_TRUE(frame.GuardsIntact());
        for (LONG y : {0L, 20L, 39L}) {
            const DWORD l = frame.Rgb(105, y), rr = frame.Rgb(305, y);
            ASSERT_EQ(0u, l & 0xFFFF00) << "the left eye shows the picture";
            ASSERT_EQ(0u, rr & 0xFFFF00) << "the right eye shows the left picture too";
            EXPECT_GT(l & 0xFF, rr & 0xFF);
            EXPECT_NEAR(static_cast<int>(l & 0xFF), 105, 6);
            EXPECT_NEAR(static_cast<int>(rr & 0xFF), 105, 6);
            // Each eye's columns run left to right through the picture (the
            // left eye's first strip starts left of the picture: not drawn).
            for (LONG x = 11; x < 190; ++x) {
                ASSERT_GE(frame.Rgb(x, y) & 0xFF, frame.Rgb(x - 1, y) & 0xFF) << x;
                ASSERT_GE(frame.Rgb(200 + x, y) & 0xFF, frame.Rgb(199 + x, y) & 0xFF) << x;
            }
        }
        EXPECT_EQ(0x777777u, frame.Rgb(195, 20));  // the last strip ends on the map's edge
    }
}

TEST(ComposeRefusals, NothingIsWrittenWhenThePairOrFrameCannotBeComposed)
{
    TestFrame l24 = SolidFrame(32, 16, 24, kLeft), r24 = SolidFrame(32, 16, 24, kRight);
    TestFrame r32 = SolidFrame(32, 16, 32, kRight);
    CStereoSampleContainer good, mixed;
    AttachPair(good, l24, r24);
    AttachPair(mixed, l24, r32);
    auto untouched = [](const GuardedFrame &f) {
        for (size_t i = kGuard; i < f.memory.size() - kGuard; ++i)
            if (f.memory[i] != kFillByte)
                return false;
        return f.GuardsIntact();
    };
    CHLRStereoSampleRenderer r;
    r.SetTargetRect({0, 0, 64, 16});
    {
        r.SetStereoContainer(&mixed);  // a 24-bit left eye and a 32-bit right eye
        GuardedFrame frame(64, 16, 24);
        r.ComposeIntoFrame(&frame.bih, frame.bits(), false);
        EXPECT_TRUE(untouched(frame)) << "mixed eye depths";
    }
    r.SetStereoContainer(&good);
    {
        GuardedFrame frame(64, 16, 24);
        r.ComposeIntoFrame(&frame.bih, frame.bits(), true);
        EXPECT_TRUE(untouched(frame)) << "repaint";
        EXPECT_TRUE(r.IsRepaint());
    }
    {
        GuardedFrame frame(64, 16, 24);
        frame.bih.biHeight = 0;  // used to divide by zero
        r.ComposeIntoFrame(&frame.bih, frame.bits(), false);
        EXPECT_TRUE(untouched(frame)) << "height 0";
        frame.bih.biHeight = 16;
        frame.bih.biBitCount = 8;
        r.ComposeIntoFrame(&frame.bih, frame.bits(), false);
        EXPECT_TRUE(untouched(frame)) << "8 bits";
    }
}

// RenderIntoSample draws with GDI+ into the sample's own pixels unless
// composition is asked for (library 4) or a rotation or barrel is set.
TEST(RenderIntoSample, GdiPlusAndComposedPathsFillTheSample)
{
    TestFrame left = SolidFrame(32, 16, 24, kLeft), right = SolidFrame(32, 16, 24, kRight);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    for (int library : {DrawLibrary_GDI, DrawLibrary_Compose, DrawLibrary_Direct3D}) {
        SCOPED_TRACE(library);
        CHLRStereoSampleRenderer r;
        r.SetDrawLibrary(library);
        r.SetDrawLibraryQuality(5);
        r.SetTargetRect({0, 0, 64, 16});
        r.SetStereoContainer(&pair);
        TestFrame out = SolidFrame(64, 16, 24, 0x777777);
        r.RenderIntoSample(out.sample.get(), &out.mt, false);
        const BYTE *p = out.sample->data();
        auto rgb = [&](LONG x, LONG row) {
            const BYTE *px = p + row * out.stride + x * 3;
            return (DWORD(px[2]) << 16) | (DWORD(px[1]) << 8) | px[0];
        };
        EXPECT_EQ(kLeft, rgb(5, 3));
        EXPECT_EQ(kRight, rgb(60, 12));
    }
    // A sample shorter than its type says is left alone.
    CHLRStereoSampleRenderer r;
    r.SetDrawLibrary(DrawLibrary_Compose);
    r.SetTargetRect({0, 0, 64, 16});
    r.SetStereoContainer(&pair);
    TestFrame small = SolidFrame(64, 8, 24, 0x777777);
    CMediaType claims = MakeVideoType(64, 16, 24, true);
    r.RenderIntoSample(small.sample.get(), &claims, false);
    EXPECT_EQ(0x77, small.sample->data()[0]);
}

TEST(RenderIntoSample, AnaglyphThroughGdiPlus)
{
    TestFrame left = SolidFrame(32, 16, 24, 0x1E140A), right = SolidFrame(32, 16, 24, 0x3C3228);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    CBaseAnaglypRenderer r(Anaglyph_RedGreen);
    r.SetColorTransformType(0);
    r.SetDrawLibrary(DrawLibrary_GDI);
    r.SetDrawLibraryQuality(5);
    r.SetTargetRect({0, 0, 32, 16});
    r.SetStereoContainer(&pair);
    TestFrame out = SolidFrame(32, 16, 24, 0x777777);
    r.RenderIntoSample(out.sample.get(), &out.mt, false);
    const BYTE *px = out.sample->data() + 5 * out.stride + 9 * 3;
    EXPECT_EQ(0, px[0]);
    EXPECT_EQ(20, px[1]);
    EXPECT_EQ(60, px[2]);
}

// A flat picture made into a pair: both eyes are drawn from the left picture
// in 20 stretched strips, each eye warped the opposite way, with DrawDib.
TEST(ComposePseudoStereo, BothEyesFromTheLeftPictureWarpedApart)
{
    // Column x of the picture has blue = x.
    TestFrame left = MakeFrame(200, 40, 24, [](LONG) { return 0u; });
    for (LONG y = 0; y < 40; ++y)
        for (LONG x = 0; x < 200; ++x)
            left.sample->data()[y * left.stride + x * 3] = static_cast<BYTE>(x);
    TestFrame right = SolidFrame(200, 40, 24, kRight);
    TestFrame right2 = SolidFrame(200, 40, 24, kRight);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    pair.GetRight()->ReleaseSample();  // only the left picture is used
    CHLRStereoSampleRenderer r;
    r.SetDrawLibrary(DrawLibrary_GDI);
    r.SetTargetRect({0, 0, 400, 40});
    r.SetStereoContainer(&pair);
    DibCanvas canvas(400, 40, RGB(255, 0, 255));
    GuardedFrame frame(400, 40, 24);
    r.ComposePseudoStereo(canvas.dc(), nullptr, &frame.bih, frame.bits(), false, true);
    EXPECT_EQ(DrawLibrary_DrawDib, r.GetActiveDrawLibrary());
    const DWORD l = canvas.At(105, 20), rr = canvas.At(305, 20);
    ASSERT_EQ(0u, l & 0xFFFF00) << "the left eye shows the picture";
    ASSERT_EQ(0u, rr & 0xFFFF00) << "the right eye shows the left picture too";
    // In the middle the left eye reads about two columns further right than
    // the right eye (the shift and the two keystone exponents).
    EXPECT_GT(l & 0xFF, rr & 0xFF);
    EXPECT_NEAR(static_cast<int>(l & 0xFF), 105, 6);
    EXPECT_NEAR(static_cast<int>(rr & 0xFF), 105, 6);
    // The last strip ends on the edge of the map and is not drawn.
    EXPECT_EQ(0xFF00FFu, canvas.At(195, 20));
    EXPECT_TRUE(frame.GuardsIntact());

    // Without the synthesise flag it is the plain composition into the frame.
    CHLRStereoSampleRenderer plain;
    plain.SetTargetRect({0, 0, 400, 40});
    plain.SetStereoContainer(&pair);
    pair.GetRight()->SetSample(right2.sample.get());
    plain.ComposePseudoStereo(nullptr, nullptr, &frame.bih, frame.bits(), false, false);
    EXPECT_EQ(kRight, frame.Rgb(300, 20));
}

}  // namespace
