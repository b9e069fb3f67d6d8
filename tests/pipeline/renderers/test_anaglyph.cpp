// The GDI anaglyph: exact pixel values of the six colour pairs with each
// colour treatment and with the eyes swapped, drawn through every library;
// repaints reuse the mixed picture; the alignment shift leaves uncovered
// columns black; the warped path agrees with the plain one.
#include "pipeline/BaseAnaglypRenderer.h"
#include "RendererTestSupport.h"
#include <cstring>

namespace {

// Left pixel (B, G, R) = (10, 20, 30), right pixel (40, 50, 60).
const DWORD kLeftPixel = 0x1E140A;  // 0xRRGGBB
const DWORD kRightPixel = 0x3C3228;

struct AnaglyphCase {
    int scheme, treatment;
    bool swap;
    BYTE b, g, r;  // expected
};

const AnaglyphCase kCases[] = {
    // scheme, treatment, swap, expected blue, green, red
    {1, 0, false, 40, 50, 30},  // red/cyan: left red, right green and blue
    {2, 0, false, 40, 0, 30},   // red/blue
    {3, 0, false, 0, 20, 60},   // red/green: right red, left green
    {4, 0, false, 10, 50, 30},  // green/purple
    {5, 0, false, 10, 50, 0},   // green/blue
    {6, 0, false, 40, 20, 30},  // blue/yellow
    {1, 1, false, 51, 51, 21},  // grey: left (120 + 1160 + 900) / 100 = 21, right 51
    {3, 1, false, 0, 21, 51},
    {5, 1, false, 21, 51, 0},
    {1, 2, false, 40, 50, 21},  // red replaced by the grey value
    {4, 2, false, 10, 50, 21},
    {1, 3, false, 40, 50, 17},  // red from 30 % blue and 70 % green: (300 + 1400) / 100
    {6, 3, false, 40, 20, 17},
    {2, 3, false, 40, 0, 17},
    {1, 7, false, 40, 50, 30},  // an unknown treatment leaves the pixels alone
    {1, 0, true, 10, 20, 60},   // swapped: the right eye gives red
    {3, 0, true, 0, 50, 30},
};

const int kLibraries[] = {DrawLibrary_GDI, DrawLibrary_DrawDib, DrawLibrary_GdiPlus};

struct AnaglyphFixture : ::testing::Test {
    TestFrame left = SolidFrame(32, 24, 24, kLeftPixel);
    TestFrame right = SolidFrame(32, 24, 24, kRightPixel);
    CStereoSampleContainer pair;
    void SetUp() override { AttachPair(pair, left, right); }
};

TEST_F(AnaglyphFixture, EverySchemeAndTreatmentGivesTheExactColour)
{
    for (const AnaglyphCase &c : kCases) {
        for (int library : kLibraries) {
            SCOPED_TRACE("scheme " + std::to_string(c.scheme) + " treatment " + std::to_string(c.treatment) +
                         (c.swap ? " swapped" : "") + " library " + std::to_string(library));
            CBaseAnaglypRenderer r(c.scheme);
            r.SetColorTransformType(c.treatment);
            r.SetSwapEyes(c.swap);
            r.SetDrawLibrary(library);
            r.SetDrawLibraryQuality(5);
            r.SetTargetRect({0, 0, 32, 24});
            DibCanvas canvas(32, 24);
            ASSERT_EQ(S_OK, r.Draw(&pair, canvas.dc(), false));
            const DWORD expected = (DWORD(c.r) << 16) | (DWORD(c.g) << 8) | c.b;
            EXPECT_EQ(expected, canvas.At(16, 12));
            EXPECT_EQ(expected, canvas.At(0, 0));
            EXPECT_EQ(expected, canvas.At(31, 23));
        }
    }
}

TEST_F(AnaglyphFixture, RepaintShowsTheLastPictureAndANewFrameRemixes)
{
    CBaseAnaglypRenderer r(Anaglyph_RedCyan);
    r.SetColorTransformType(0);
    r.SetDrawLibrary(DrawLibrary_GDI);
    r.SetTargetRect({0, 0, 32, 24});
    DibCanvas canvas(32, 24);
    r.Draw(&pair, canvas.dc(), false);
    BYTE *first = nullptr;
    ASSERT_EQ(S_OK, r.GetSampleBuffer(nullptr, &first));
    EXPECT_EQ(0x1E3228u, canvas.At(5, 5));

    std::memset(left.sample->data(), 0xFF, left.sample->GetSize());  // the next frame's left eye is white
    r.Draw(&pair, canvas.dc(), true);
    EXPECT_EQ(0x1E3228u, canvas.At(5, 5)) << "a repaint must not remix";
    r.Draw(&pair, canvas.dc(), false);
    EXPECT_EQ(0xFF3228u, canvas.At(5, 5));
    BYTE *second = nullptr;
    ASSERT_EQ(S_OK, r.GetSampleBuffer(nullptr, &second));
    EXPECT_EQ(first, second) << "frames of one size reuse the buffer";

    r.SetCrossCorrection(2.0);  // every update drops the buffer
    EXPECT_EQ(0u, r.GetBufferSize());
    EXPECT_EQ(E_FAIL, r.GetSampleBuffer(nullptr, &second));
    r.Draw(&pair, canvas.dc(), false);
    EXPECT_EQ(32u * 3 * 24, r.GetBufferSize());
}

TEST_F(AnaglyphFixture, ShiftedEyesLeaveUncoveredColumnsBlack)
{
    CBaseAnaglypRenderer r(Anaglyph_RedCyan);
    r.SetColorTransformType(0);
    r.SetDrawLibrary(DrawLibrary_GDI);
    r.SetTargetRect({0, 0, 32, 24});
    r.SetCrossCorrection(25.0);  // 32 * 25 / 200 = 4 pixels per eye
    DibCanvas canvas(32, 24);
    r.Draw(&pair, canvas.dc(), false);
    EXPECT_EQ(4, r.GetEyeShift().cx);
    for (LONG x = 0; x < 32; ++x) {
        const bool covered = x >= 4 && x < 28;  // the left eye reads x + 4, the right eye x - 4
        EXPECT_EQ(covered ? 0x1E3228u : 0u, canvas.At(x, 12)) << x;
    }
}

TEST(AnaglyphShift, HalfThePercentageOfTheEyeSizeTruncated)
{
    CStereoSampleContainer pair;
    pair.GetLeft()->SetSourceRect({0, 0, 640, 480});
    pair.GetRight()->SetSourceRect({0, 0, 640, 480});
    CBaseAnaglypRenderer r(Anaglyph_RedBlue);
    r.SetStereoContainer(&pair);
    r.SetCrossCorrection(10.0);
    r.SetVerticalCorrection(-4.0);
    EXPECT_EQ(32, r.GetEyeShift().cx);
    EXPECT_EQ(-9, r.GetEyeShift().cy);
    // The layout itself does not move the mixed picture.
    EXPECT_RECT(RECT({0, 0, 0, 0}), pair.GetRight()->GetDestRect());
    EXPECT_EQ(10.0, r.GetCrossCorrection());
}

// A frame with a different colour on every row and column, so a wrong source
// pixel shows.
TestFrame Gradient(WORD bits, int seed)
{
    TestFrame f = SolidFrame(48, 40, bits, 0);
    BYTE *p = f.sample->data();
    for (LONG y = 0; y < 40; ++y)
        for (LONG x = 0; x < 48; ++x) {
            BYTE *px = p + y * f.stride + x * (bits / 8);
            px[0] = static_cast<BYTE>(x * 5 + seed);
            px[1] = static_cast<BYTE>(y * 6 + seed);
            px[2] = static_cast<BYTE>(x * 3 + y * 2);
        }
    return f;
}

// The warped path (taken while a rotation is set) must mix the same pixels
// as the plain move when the rotation is too small to move any pixel.
TEST(AnaglyphPaths, WarpedAndPlainPathsAgree)
{
    for (WORD bits : {24, 32}) {
        TestFrame left = Gradient(bits, 1), right = Gradient(bits, 90);
        CStereoSampleContainer pair;
        AttachPair(pair, left, right);
        std::vector<BYTE> results[2];
        for (int warped = 0; warped < 2; ++warped) {
            CBaseAnaglypRenderer r(Anaglyph_GreenPurple);
            r.SetColorTransformType(3);
            r.SetCrossCorrection(10.0);
            r.SetVerticalCorrection(-10.0);
            r.SetThetaCorrection(warped ? 1e-7 : 0.0);
            r.SetTargetRect({0, 0, 48, 40});
            r.SetStereoContainer(&pair);
            r.BeginFrame(static_cast<HDC>(nullptr), false);
            BYTE *buffer = nullptr;
            ASSERT_EQ(S_OK, r.GetSampleBuffer(nullptr, &buffer));
            results[warped].assign(buffer, buffer + r.GetBufferSize());
        }
        // Covered: columns 2 to 45 and rows 2 to 37. Their outermost pixels sit
        // on the source edge, where float rounding in the warp may drop them.
        const LONG stride = TestStride(48, bits);
        const int bpp = bits / 8;
        for (LONG y = 3; y < 37; ++y)
            for (LONG x = 3; x < 45; ++x)
                for (int k = 0; k < bpp; ++k) {
                    const size_t i = y * stride + x * bpp + k;
                    ASSERT_EQ(results[0][i], results[1][i]) << bits << " bits, x " << x << " y " << y;
                }
        // Something was mixed, and the uncovered border stayed black.
        EXPECT_NE(0, results[0][20 * stride + 24 * (bits / 8)]);
        EXPECT_EQ(0, results[0][20 * stride + 47 * (bits / 8) + 1]);
    }
}

TEST(AnaglyphDepths, OtherDepthsStayBlackAndMismatchedDepthsMixNothing)
{
    TestFrame yuvLeft = SolidFrame(32, 24, 16, 0x80808080), yuvRight = SolidFrame(32, 24, 16, 0x40404040);
    CStereoSampleContainer yuv;
    AttachPair(yuv, yuvLeft, yuvRight);
    CBaseAnaglypRenderer r(Anaglyph_RedCyan);
    r.SetTargetRect({0, 0, 32, 24});
    r.SetStereoContainer(&yuv);
    r.BeginFrame(static_cast<HDC>(nullptr), false);
    BYTE *buffer = nullptr;
    ASSERT_EQ(S_OK, r.GetSampleBuffer(nullptr, &buffer));
    for (UINT i = 0; i < r.GetBufferSize(); ++i)
        ASSERT_EQ(0, buffer[i]) << i;

    TestFrame l24 = SolidFrame(32, 24, 24, kLeftPixel), r32 = SolidFrame(32, 24, 32, kRightPixel);
    CStereoSampleContainer mixed;
    AttachPair(mixed, l24, r32);
    CBaseAnaglypRenderer m(Anaglyph_RedCyan);
    m.SetTargetRect({0, 0, 32, 24});
    m.SetStereoContainer(&mixed);
    m.BeginFrame(static_cast<HDC>(nullptr), false);
    EXPECT_EQ(E_FAIL, m.GetSampleBuffer(nullptr, &buffer));
}

}  // namespace
