// The splitters cut an input frame into rectangles per eye; the renderers
// trust those rectangles to lie inside the frame and to show the right eye.
#include "pipeline/FrameSequentialStereoSampleSplitter.h"
#include "pipeline/SeparateStereoSampleSplitter.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleSplitterFactory.h"
#include "pipeline/StereoSampleSplitters.h"
#include "FakeMediaSample.h"
#include "TestVideoTypes.h"
#include <gtest/gtest.h>
#include <memory>
#include <typeinfo>

namespace {

using SplitterPtr = std::unique_ptr<CBaseStereoSampleSplitter>;

// Wraps the factory's raw pointer so each splitter is deleted when the test's scope ends; the
// pointer is null for a GUID the factory does not know, which is why callers assert on it before
// use.
SplitterPtr Create(REFGUID layout) { return SplitterPtr(CreateStereoSampleSplitter(layout)); }

// Formats a rectangle as "{left,top,right,bottom}" so one string comparison checks all four fields
// and a failure prints the whole rectangle rather than a single mismatched member.
std::string Str(const RECT &r)
{
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

// Same idea for a size, printed as "(cx,cy)".
std::string Str(const SIZE &s) { return "(" + std::to_string(s.cx) + "," + std::to_string(s.cy) + ")"; }

// One row of expected geometry: a layout GUID, the input frame size, and what each eye of the
// resulting pair must report after the splitter lays it out.
struct LayoutCase {
    const char *name;
    const GUID *layout;
    LONG width, height;  // height < 0: a top-down frame
    // Source rectangles for each eye, in buffer-row coordinates as the table's comment says; an
    // absent eye has the empty rectangle {0,0,0,0}.
    RECT left, right;
    // Output sizes. In every Half row the output is twice the right eye's cut extent on the halved
    // axis, for example HHalfLR 641 wide: right eye 641 - 320 = 321 columns, so 642; VHalfRL 481
    // high: right eye 481 - 240 = 241 rows, so 482.
    SIZE leftOut, rightOut;
    // The value GetViewsPresent must return: 2 for the stereo rows, 0 for MonoLeft and 1 for
    // MonoRight.
    int views;
    // The expected GetBaseRotation; only the TriDefBB row expects a nonzero value, 90.
    double rotation;
};

// Expected geometry, written out by hand. Odd sizes: 641 / 2 = 320 and
// 641 - 320 = 321; 481 / 2 = 240 and 481 - 240 = 241. Rows count from the
// first buffer row in either row order.
const LayoutCase kLayouts[] = {
    {"HLR odd",
     &GUID_StereoLayout_HLR,
     641,
     481,
     {0, 0, 320, 481},
     {320, 0, 641, 481},
     {320, 481},
     {321, 481},
     2,
     0},
    {"HLR even",
     &GUID_StereoLayout_HLR,
     3840,
     1080,
     {0, 0, 1920, 1080},
     {1920, 0, 3840, 1080},
     {1920, 1080},
     {1920, 1080},
     2,
     0},
    {"HLR top-down",
     &GUID_StereoLayout_HLR,
     641,
     -480,
     {0, 0, 320, 480},
     {320, 0, 641, 480},
     {320, 480},
     {321, 480},
     2,
     0},
    {"HRL odd",
     &GUID_StereoLayout_HRL,
     641,
     481,
     {320, 0, 641, 481},
     {0, 0, 320, 481},
     {321, 481},
     {320, 481},
     2,
     0},
    {"HHalfLR odd",
     &GUID_StereoLayout_HHalfLR,
     641,
     481,
     {0, 0, 320, 481},
     {320, 0, 641, 481},
     {642, 481},
     {642, 481},
     2,
     0},
    {"HHalfRL odd",
     &GUID_StereoLayout_HHalfRL,
     641,
     481,
     {320, 0, 641, 481},
     {0, 0, 320, 481},
     {640, 481},
     {640, 481},
     2,
     0},
    {"VLR odd",
     &GUID_StereoLayout_VLR,
     641,
     481,
     {0, 240, 641, 481},
     {0, 0, 641, 240},
     {641, 241},
     {641, 240},
     2,
     0},
    {"VLR top-down",
     &GUID_StereoLayout_VLR,
     640,
     -480,
     {0, 240, 640, 480},
     {0, 0, 640, 240},
     {640, 240},
     {640, 240},
     2,
     0},
    {"VRL odd",
     &GUID_StereoLayout_VRL,
     641,
     481,
     {0, 0, 641, 240},
     {0, 240, 641, 481},
     {641, 240},
     {641, 241},
     2,
     0},
    {"VHalfLR odd",
     &GUID_StereoLayout_VHalfLR,
     641,
     481,
     {0, 240, 641, 481},
     {0, 0, 641, 240},
     {641, 480},
     {641, 480},
     2,
     0},
    {"VHalfRL even",
     &GUID_StereoLayout_VHalfRL,
     640,
     480,
     {0, 0, 640, 240},
     {0, 240, 640, 480},
     {640, 480},
     {640, 480},
     2,
     0},
    {"VHalfRL odd",
     &GUID_StereoLayout_VHalfRL,
     641,
     481,
     {0, 0, 641, 240},
     {0, 240, 641, 481},
     {641, 482},
     {641, 482},
     2,
     0},
    {"VHalfRL top-down",
     &GUID_StereoLayout_VHalfRL,
     640,
     -481,
     {0, 0, 640, 240},
     {0, 240, 640, 481},
     {640, 482},
     {640, 482},
     2,
     0},
    {"TriDefBB odd",
     &GUID_StereoLayout_TriDefBB,
     641,
     481,
     {320, 0, 641, 481},
     {0, 0, 320, 481},
     {320, 481},
     {320, 481},
     2,
     90.0},
    {"MonoLeft",
     &GUID_StereoLayout_MonoLeft,
     641,
     481,
     {0, 0, 641, 481},
     {0, 0, 0, 0},
     {641, 481},
     {0, 0},
     0,
     0},
    {"MonoRight top-down",
     &GUID_StereoLayout_MonoRight,
     641,
     -481,
     {0, 0, 0, 0},
     {0, 0, 641, 481},
     {0, 0},
     {641, 481},
     1,
     0},
    {"FrameSequential",
     &GUID_StereoLayout_FrameSequential,
     641,
     481,
     {0, 0, 641, 481},
     {0, 0, 641, 481},
     {641, 481},
     {641, 481},
     2,
     0},
    // Row-interlaced 641 x 481 is seen as 1282 x 240: the right eye on the
    // first row of each pair, the left eye on the second.
    {"Interlaced odd",
     &GUID_StereoLayout_Interlaced,
     641,
     481,
     {641, 0, 1282, 240},
     {0, 0, 641, 240},
     {1282, 240},
     {1282, 240},
     2,
     0},
    {"Interlaced top-down",
     &GUID_StereoLayout_Interlaced,
     640,
     -480,
     {640, 0, 1280, 240},
     {0, 0, 640, 240},
     {1280, 240},
     {1280, 240},
     2,
     0},
};

// Checks one eye: its source rectangle and output size must match, and its target rectangle must
// always be the output size anchored at the origin.
void ExpectEye(CSampleContainer *eye, const RECT &src, const SIZE &out)
{
    EXPECT_EQ(Str(src), Str(eye->GetSourceRect()));
    EXPECT_EQ(Str(out), Str(eye->GetOutputSize()));
    EXPECT_EQ(Str(RECT{0, 0, out.cx, out.cy}), Str(eye->GetTargetRect()));
}

// Every table row is laid out from a 32-bit media type; each of these layouts must also report a
// single shared input.
TEST(Splitters, LayoutFromInputTypeForEveryLayout)
{
    for (const auto &c : kLayouts) {
        SCOPED_TRACE(c.name);
        SplitterPtr s = Create(*c.layout);
        ASSERT_TRUE(s);
        ASSERT_EQ(S_OK, s->SetInputType(MakeVideoType(c.width, c.height, 32)));
        CStereoSampleContainer *pair = s->GetContainer();
        ExpectEye(pair->GetLeft(), c.left, c.leftOut);
        ExpectEye(pair->GetRight(), c.right, c.rightOut);
        EXPECT_EQ(c.views, pair->GetViewsPresent());
        EXPECT_EQ(c.rotation, pair->GetBaseRotation());
        EXPECT_TRUE(pair->IsSingleInput());
    }
}

// Raw frames carry no media type; apart from the interlaced layout (which
// then lays out exactly as HHalfRL) the rectangles are those of the type.
TEST(Splitters, LayoutFromRawFrameSize)
{
    // An arbitrary handle value that the test only compares by identity against what each eye
    // stores.
    HDC frame = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x4321));
    for (const auto &c : kLayouts) {
        // Interlaced is checked separately below, because without a type it lays out differently.
        // FrameSequential is checked in its own test, because a single raw frame fills only one
        // eye there.
        if (c.layout == &GUID_StereoLayout_Interlaced || c.layout == &GUID_StereoLayout_FrameSequential)
            continue;
        SCOPED_TRACE(c.name);
        SplitterPtr s = Create(*c.layout);
        // For these layouts one raw frame completes the pair, so SetRawFrame returns true.
        EXPECT_TRUE(s->SetRawFrame({c.width, c.height}, frame));
        CStereoSampleContainer *pair = s->GetContainer();
        ExpectEye(pair->GetLeft(), c.left, c.leftOut);
        ExpectEye(pair->GetRight(), c.right, c.rightOut);
        // A mono layout feeds only its own eye; the absent eye's direct buffer must stay null.
        const bool leftFed = c.layout != &GUID_StereoLayout_MonoRight;
        const bool rightFed = c.layout != &GUID_StereoLayout_MonoLeft;
        EXPECT_EQ(leftFed ? frame : nullptr, pair->GetLeft()->GetDirectBuffer());
        EXPECT_EQ(rightFed ? frame : nullptr, pair->GetRight()->GetDirectBuffer());
        // The stored frame size is the magnitude of the given size, so a top-down height of -481
        // is kept as 481.
        EXPECT_EQ(c.width, pair->GetLeft()->GetFrameSize().cx);
        EXPECT_EQ(c.height < 0 ? -c.height : c.height, pair->GetRight()->GetFrameSize().cy);
    }
    // Without a type the interlaced splitter falls back to the HHalfRL geometry: 641 wide gives
    // right {0,320}, left {320,641}, and both outputs are 2 x 320 = 640.
    SplitterPtr interlaced = Create(GUID_StereoLayout_Interlaced);
    interlaced->SetFrameSize({641, 481});
    ExpectEye(interlaced->GetContainer()->GetLeft(), {320, 0, 641, 481}, {640, 481});
    ExpectEye(interlaced->GetContainer()->GetRight(), {0, 0, 320, 481}, {640, 481});
}

TEST(Splitters, InterlacedEyesGetTheRowPairType)
{
    SplitterPtr s = Create(GUID_StereoLayout_Interlaced);
    ASSERT_EQ(S_OK, s->SetInputType(MakeVideoType(641, 481, 24)));
    const LONG stride = 1924;  // 641 x 3 rounded up to whole DWORDs
    for (CSampleContainer *eye : {s->GetContainer()->GetLeft(), s->GetContainer()->GetRight()}) {
        const BITMAPINFOHEADER *bih = eye->GetBitmapHeader();
        ASSERT_NE(nullptr, bih);
        // The eyes see the frame as row pairs: width 641 x 2 = 1282 and height 481 / 2 = 240, so
        // the odd last row is dropped.
        EXPECT_EQ(1282, bih->biWidth);
        EXPECT_EQ(240, bih->biHeight);
        // Only whole row pairs: the stride a renderer derives stays 2 x 1924.
        EXPECT_EQ(static_cast<DWORD>(2 * stride * 240), bih->biSizeImage);
        // A renderer derives the stride as biSizeImage / biHeight; here 2 x 1924 x 240 / 240 =
        // 3848, two real rows per pair row.
        EXPECT_EQ(2 * stride, static_cast<LONG>(bih->biSizeImage / bih->biHeight));
        EXPECT_EQ(1282, eye->GetFrameSize().cx);
        EXPECT_EQ(240, eye->GetFrameSize().cy);
    }
}

// A zero image size is legal for uncompressed RGB: the pair type then still
// gets the stride of the real rows.
TEST(Splitters, InterlacedWithZeroImageSizeDerivesTheStride)
{
    SplitterPtr s = Create(GUID_StereoLayout_Interlaced);
    // A 3 x 4 RGB24 type with a zero image size. Its row is 3 x 3 = 9 bytes, rounded up to 12. The
    // pair type is then 6 wide and 2 high, with 2 x 12 bytes per pair row over 2 rows, which is 48
    // bytes.
    ASSERT_EQ(S_OK, s->SetInputType(MakeVideoType(3, 4, 24, false, 0)));
    const BITMAPINFOHEADER *bih = s->GetContainer()->GetLeft()->GetBitmapHeader();
    ASSERT_NE(nullptr, bih);
    EXPECT_EQ(6, bih->biWidth);
    EXPECT_EQ(2, bih->biHeight);
    EXPECT_EQ(2u * 12u * 2u, bih->biSizeImage);  // a 3-pixel RGB24 row is 12 bytes
}

// Whatever the size, every rectangle lies inside the frame, so a renderer
// that trusts it never reads outside the buffer.
TEST(Splitters, RectanglesStayInsideTheFrameForDegenerateSizes)
{
    // Sizes that stress the clamping: zero, single pixels, odd splits, negative values in either
    // axis, LONG_MIN (whose magnitude does not fit in a LONG), and a zero height with a nonzero
    // width.
    const SIZE sizes[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}, {-5, 7}, {7, -5}, {-1, -1}, {LONG_MIN, LONG_MIN},
                          {1, 0}};
    for (const auto &c : kLayouts) {
        for (const SIZE &sz : sizes) {
            SCOPED_TRACE(std::string(c.name) + " " + Str(sz));
            SplitterPtr s = Create(*c.layout);
            s->SetFrameSize(sz);
            // Whatever was passed, the reported frame size must come back nonnegative.
            SIZE frame = s->GetFrameSize();
            EXPECT_GE(frame.cx, 0);
            EXPECT_GE(frame.cy, 0);
            // For every eye, both spans must be ordered and lie within [0, frame], and output
            // sizes must not go negative.
            for (CSampleContainer *eye : {s->GetContainer()->GetLeft(), s->GetContainer()->GetRight()}) {
                RECT r = eye->GetSourceRect();
                EXPECT_TRUE(0 <= r.left && r.left <= r.right && r.right <= frame.cx) << Str(r);
                EXPECT_TRUE(0 <= r.top && r.top <= r.bottom && r.bottom <= frame.cy) << Str(r);
                EXPECT_GE(eye->GetOutputSize().cx, 0);
                EXPECT_GE(eye->GetOutputSize().cy, 0);
            }
        }
    }
}

TEST(Splitters, InputTypeWithoutMajorTypeChangesNothing)
{
    SplitterPtr fresh = Create(GUID_StereoLayout_HLR);
    // A media type with no major type is answered with S_FALSE and leaves a fresh splitter
    // untouched: frame width 0, no views, and an empty left rectangle.
    EXPECT_EQ(S_FALSE, fresh->SetInputType(CMediaType()));
    EXPECT_EQ(0, fresh->GetFrameSize().cx);
    EXPECT_EQ(0, fresh->GetContainer()->GetViewsPresent());
    EXPECT_EQ(Str(RECT{0, 0, 0, 0}), Str(fresh->GetContainer()->GetLeft()->GetSourceRect()));

    SplitterPtr s = Create(GUID_StereoLayout_VRL);
    ASSERT_EQ(S_OK, s->SetInputType(MakeVideoType(640, 480, 32)));
    // After a valid 640 x 480 VRL layout, the empty type must keep the earlier right rectangle
    // {0,240,640,480}, its output and its bitmap header.
    EXPECT_EQ(S_FALSE, s->SetInputType(CMediaType()));
    ExpectEye(s->GetContainer()->GetRight(), {0, 240, 640, 480}, {640, 240});
    EXPECT_EQ(640, s->GetContainer()->GetRight()->GetBitmapHeader()->biWidth);
}

TEST(Splitters, MalformedInputTypeIsRefusedAndChangesNothing)
{
    // One layout from each path that builds geometry: a plain side-by-side split, the interlaced
    // row-pair type, and the frame-sequential splitter.
    const GUID layouts[] = {GUID_StereoLayout_HLR, GUID_StereoLayout_Interlaced,
                            GUID_StereoLayout_FrameSequential};
    for (const GUID &layout : layouts) {
        SplitterPtr s = Create(layout);
        ASSERT_EQ(S_OK, s->SetInputType(MakeVideoType(640, 480, 32)));
        const RECT before = s->GetContainer()->GetLeft()->GetSourceRect();
        const LONG widthBefore = s->GetContainer()->GetLeft()->GetFrameSize().cx;
        CMediaType shortBlock(&MEDIATYPE_Video);
        shortBlock.SetFormatType(&FORMAT_VideoInfo);
        // A VideoInfo format block four bytes shorter than VIDEOINFOHEADER must be refused with
        // E_FAIL.
        shortBlock.AllocFormatBuffer(sizeof(VIDEOINFOHEADER) - 4);
        EXPECT_EQ(E_FAIL, s->SetInputType(shortBlock));
        CMediaType noBlock(&MEDIATYPE_Video);
        // A VideoInfo2 format with no format buffer at all is refused the same way.
        noBlock.SetFormatType(&FORMAT_VideoInfo2);
        EXPECT_EQ(E_FAIL, s->SetInputType(noBlock));
        // Neither refusal may disturb the earlier layout: the left source rectangle and frame
        // width keep their previous values.
        EXPECT_EQ(Str(before), Str(s->GetContainer()->GetLeft()->GetSourceRect()));
        EXPECT_EQ(widthBefore, s->GetContainer()->GetLeft()->GetFrameSize().cx);
    }
}

TEST(Splitters, SingleInputSampleGoesToThePresentEyes)
{
    struct Case {
        const GUID *layout;
        LONG leftRefs, rightRefs;  // the test's reference plus each eye's
    };
    const Case cases[] = {
        {&GUID_StereoLayout_HLR, 2, 2},        {&GUID_StereoLayout_VHalfRL, 2, 2},
        {&GUID_StereoLayout_Interlaced, 2, 2}, {&GUID_StereoLayout_MonoLeft, 2, 1},
        {&GUID_StereoLayout_MonoRight, 1, 2},
    };
    for (const auto &c : cases) {
        // The sample is declared outside the splitter's scope so its reference count can be
        // checked after the splitter is deleted.
        FakeMediaSample sample;
        {
            SplitterPtr s = Create(*c.layout);
            ASSERT_EQ(S_OK, s->SetInputType(MakeVideoType(64, 48, 32)));
            EXPECT_TRUE(s->SetSample(&sample));
            // The count is the test's own reference plus one per eye that holds the sample. For
            // example, HLR gives 2 + 2 - 1 = 3 and MonoLeft gives 2 + 1 - 1 = 2.
            EXPECT_EQ(c.leftRefs + c.rightRefs - 1, sample.refs());
            IMediaSample *got = nullptr;
            // GetSample succeeds only for an eye that received the sample; for MonoRight the left
            // eye answers S_FALSE.
            EXPECT_EQ(c.leftRefs == 2 ? S_OK : S_FALSE, s->GetContainer()->GetLeft()->GetSample(&got));
            // GetSample hands back a reference that the caller must release; otherwise the later
            // count of 1 would fail.
            if (got)
                got->Release();
            // Releasing the samples must drop every eye's reference, leaving only the test's.
            s->ReleaseSamples();
            EXPECT_EQ(1, sample.refs());
            // The sample is set again and left in place, so that the destructor's release path is
            // the one being tested.
            EXPECT_TRUE(s->SetSample(&sample));
        }  // deleting the splitter drops its references
        EXPECT_EQ(1, sample.refs());
        // The fake's own usedAfterFree check must also stay false.
        EXPECT_FALSE(sample.usedAfterFree());
    }
}

// Re-laying out a mono splitter drops what the absent eye held.
TEST(Splitters, MonoLayoutReleasesTheAbsentEye)
{
    FakeMediaSample sample;
    SplitterPtr s = Create(GUID_StereoLayout_MonoLeft);
    // The sample is placed directly in the right eye, which MonoLeft does not use; the re-layout
    // that follows must release it, bringing the count back to 1.
    s->GetContainer()->GetRight()->SetSample(&sample);
    s->SetFrameSize({64, 48});
    EXPECT_EQ(1, sample.refs());
}

struct SequenceStep {
    bool timed;
    LONGLONG start;
    bool toRight;  // which eye takes it, and the result (true = pair complete)
};

TEST(Splitters, FrameSequentialParity)
{
    struct Case {
        const char *name;
        std::vector<SequenceStep> steps;
    };
    // Untimed samples alternate, starting with the left eye. Timed samples go by the parity of
    // their start time: odd to the right, even to the left, including -3. Repeated even times all
    // go left, so the pair never completes.
    const Case cases[] = {
        {"untimed alternate from left",
         {{false, 0, false}, {false, 0, true}, {false, 0, false}, {false, 0, true}}},
        {"timed 7 then 8", {{true, 7, true}, {true, 8, false}}},
        {"timed 8 then 7", {{true, 8, false}, {true, 7, true}}},
        {"timed negative odd", {{true, -3, true}, {true, -2, false}}},
        {"timed repeats even", {{true, 4, false}, {true, 4, false}, {true, 6, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CFrameSequentialStereoSampleSplitter s;
        ASSERT_EQ(S_OK, s.SetInputType(MakeVideoType(64, 48, 32)));
        std::vector<std::unique_ptr<FakeMediaSample>> samples;
        for (const auto &step : c.steps) {
            samples.push_back(std::make_unique<FakeMediaSample>());
            FakeMediaSample *sample = samples.back().get();
            if (step.timed)
                sample->setMediaTime(step.start, step.start + 1);
            EXPECT_EQ(step.toRight, s.SetSample(sample));
            IMediaSample *got = nullptr;
            // Whichever eye the step names must hold exactly this sample.
            CSampleContainer *eye = step.toRight ? s.GetContainer()->GetRight() : s.GetContainer()->GetLeft();
            ASSERT_EQ(S_OK, eye->GetSample(&got));
            EXPECT_EQ(sample, got);
            got->Release();
            if (step.timed) {
                // The splitter records the start time of the last timed sample each eye received.
                EXPECT_EQ(step.start, step.toRight ? s.GetLastRightFrame() : s.GetLastLeftFrame());
            }
        }
        // After release, only the test's vector holds each sample.
        s.ReleaseSamples();
        for (const auto &sample : samples)
            EXPECT_EQ(1, sample->refs());
    }
}

TEST(Splitters, FrameSequentialRawFramesAlternate)
{
    CFrameSequentialStereoSampleSplitter s;
    // Two arbitrary handle values, compared only by identity.
    HDC a = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x10));
    HDC b = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x20));
    // The first raw frame goes to the left eye and does not complete the pair; the second goes to
    // the right eye and completes it.
    EXPECT_FALSE(s.SetRawFrame({320, 240}, a));
    EXPECT_TRUE(s.SetRawFrame({320, 240}, b));
    EXPECT_EQ(a, s.GetContainer()->GetLeft()->GetDirectBuffer());
    EXPECT_EQ(b, s.GetContainer()->GetRight()->GetDirectBuffer());
    // The right eye is laid out over the whole 320 x 240 raw frame.
    ExpectEye(s.GetContainer()->GetRight(), {0, 0, 320, 240}, {320, 240});
    EXPECT_FALSE(s.SetSample(nullptr));  // no sample: the left eye is emptied, no crash
    EXPECT_EQ(nullptr, s.GetContainer()->GetLeft()->GetDirectBuffer());
}

TEST(Splitters, SeparateInputsFeedEachEye)
{
    // Both separate-input layouts must produce the separate splitter class and report two inputs,
    // not one.
    for (const GUID *layout : {&GUID_StereoLayout_Separate, &GUID_StereoLayout_SeparateInterlaced}) {
        SplitterPtr base = Create(*layout);
        auto *s = dynamic_cast<CSeparateStereoSampleSplitter *>(base.get());
        ASSERT_NE(nullptr, s);
        EXPECT_FALSE(s->GetContainer()->IsSingleInput());
        FakeMediaSample left, right, single;
        EXPECT_TRUE(s->SetSample(&single));  // the single-input path is ignored
        EXPECT_EQ(1, single.refs());
        // With two inputs, each sample goes to its own eye, and each eye must hand back exactly
        // its own sample.
        s->SetSamples(&left, &right);
        IMediaSample *got = nullptr;
        ASSERT_EQ(S_OK, s->GetContainer()->GetLeft()->GetSample(&got));
        EXPECT_EQ(&left, got);
        got->Release();
        ASSERT_EQ(S_OK, s->GetContainer()->GetRight()->GetSample(&got));
        EXPECT_EQ(&right, got);
        got->Release();

        HDC first = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x100));
        HDC second = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x200));
        // As checked below, the first handle lands in the right eye and the second in the left.
        s->SetRawFrames(first, second);
        EXPECT_EQ(first, s->GetContainer()->GetRight()->GetDirectBuffer());
        EXPECT_EQ(second, s->GetContainer()->GetLeft()->GetDirectBuffer());
        // A raw frame only lays out, which leaves the left eye alone.
        EXPECT_TRUE(s->SetRawFrame({320, 240}, first));
        // After the raw frame, no views are present and the right sample has been released (count
        // 1), while the left eye still holds its sample (count 2).
        EXPECT_EQ(0, s->GetContainer()->GetViewsPresent());
        EXPECT_EQ(1, right.refs());
        EXPECT_EQ(2, left.refs());
    }
}

TEST(Splitters, SeparateInputTypes)
{
    struct Case {
        const char *name;
        const GUID *layout;
        bool leftSet, rightSet;
        int views;
        RECT left, right;
        SIZE leftOut, rightOut;
    };
    // Left input 640 x 480, right input 320 x 241.
    const Case cases[] = {
        {"both",
         &GUID_StereoLayout_Separate,
         true,
         true,
         2,
         {0, 0, 640, 480},
         {0, 0, 320, 241},
         {640, 480},
         {320, 241}},
        {"left only",
         &GUID_StereoLayout_Separate,
         true,
         false,
         0,
         {0, 0, 640, 480},
         {0, 0, 0, 0},
         {640, 480},
         {0, 0}},
        {"right only",
         &GUID_StereoLayout_Separate,
         false,
         true,
         1,
         {0, 0, 0, 0},
         {0, 0, 320, 241},
         {0, 0},
         {320, 241}},
        // Interlaced inputs: each eye shows the first field (every other row)
        // stretched to full height; 241 rows make 120 pairs.
        {"interlaced both",
         &GUID_StereoLayout_SeparateInterlaced,
         true,
         true,
         2,
         {0, 0, 640, 240},
         {0, 0, 320, 120},
         {640, 480},
         {320, 240}},
    };
    // Samples are set first and types second, so the reference counts afterwards show which eyes
    // kept their samples through the re-layout.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SplitterPtr base = Create(*c.layout);
        auto *s = dynamic_cast<CSeparateStereoSampleSplitter *>(base.get());
        ASSERT_NE(nullptr, s);
        FakeMediaSample left, right;
        s->SetSamples(&left, &right);
        CMediaType lt = c.leftSet ? MakeVideoType(640, 480, 32) : CMediaType();
        // The right input is 320 wide and 241 rows top-down, in 24-bit.
        CMediaType rt = c.rightSet ? MakeVideoType(320, -241, 24, true) : CMediaType();
        ASSERT_EQ(S_OK, s->SetInputTypes(lt, rt));
        EXPECT_EQ(c.views, s->GetContainer()->GetViewsPresent());
        ExpectEye(s->GetContainer()->GetLeft(), c.left, c.leftOut);
        ExpectEye(s->GetContainer()->GetRight(), c.right, c.rightOut);
        // As with the mono layouts, views 1 means only the right eye is present and views 0 only
        // the left. So the left sample is dropped only when views is 1, and the right sample only
        // when views is 0.
        EXPECT_EQ(c.views == 1 ? 1 : 2, left.refs());
        EXPECT_EQ(c.views == 0 ? 1 : 2, right.refs());
    }
}

// An interlaced eye given no type keeps the one it had.
TEST(Splitters, SeparateInterlacedKeepsThePreviousTypeOfAnUnsetEye)
{
    CSeparateInterlacedStereoSampleSplitter s;
    ASSERT_EQ(S_OK, s.SetInputTypes(MakeVideoType(640, 480, 32), MakeVideoType(640, 480, 32)));
    // The right type is left empty. The right eye keeps its earlier 640 x 480 pair type: width
    // 1280, source {0,0,640,240}, output 640 x 480. The left eye takes the new 320 x 240 type,
    // giving 120 pairs stretched to 240.
    ASSERT_EQ(S_OK, s.SetInputTypes(MakeVideoType(320, 240, 32), CMediaType()));
    EXPECT_EQ(1280, s.GetContainer()->GetRight()->GetBitmapHeader()->biWidth);
    ExpectEye(s.GetContainer()->GetRight(), {0, 0, 640, 240}, {640, 480});
    ExpectEye(s.GetContainer()->GetLeft(), {0, 0, 320, 120}, {320, 240});
    EXPECT_EQ(0, s.GetContainer()->GetViewsPresent());
}

TEST(Splitters, SeparateInputTypesRefuseAMalformedPairWhole)
{
    CSeparateStereoSampleSplitter s;
    ASSERT_EQ(S_OK, s.SetInputTypes(MakeVideoType(640, 480, 32), MakeVideoType(640, 480, 32)));
    CMediaType shortBlock(&MEDIATYPE_Video);
    shortBlock.SetFormatType(&FORMAT_VideoInfo2);
    // A VideoInfo2 block one byte short on the right input. The whole pair must be refused, so
    // even the valid left type is not applied: the left width stays 640 and the views count stays
    // 2.
    shortBlock.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2) - 1);
    EXPECT_EQ(E_FAIL, s.SetInputTypes(MakeVideoType(320, 240, 32), shortBlock));
    EXPECT_EQ(640, s.GetContainer()->GetLeft()->GetFrameSize().cx);
    EXPECT_EQ(2, s.GetContainer()->GetViewsPresent());
}

// Each layout GUID must map to exactly one splitter class. Indices 0 to 12 must map to the same
// class as the matching GUID; the last two layouts have no index.
TEST(SplitterFactory, EveryLayoutGuidAndIndex)
{
    struct Case {
        const GUID *layout;
        int index;  // -1: no Splitter index
        const std::type_info &type;
    };
    const Case cases[] = {
        {&GUID_StereoLayout_VHalfRL, 0, typeid(CVHalfRLStereoSampleSplitter)},
        {&GUID_StereoLayout_VRL, 1, typeid(CVRLStereoSampleSplitter)},
        {&GUID_StereoLayout_HRL, 2, typeid(CHRLStereoSampleSplitter)},
        {&GUID_StereoLayout_MonoLeft, 3, typeid(CMonoLeftStereoSampleSplitter)},
        {&GUID_StereoLayout_HHalfRL, 4, typeid(CHHalfRLStereoSampleSplitter)},
        {&GUID_StereoLayout_Interlaced, 5, typeid(CInterlacedStereoSampleSplitter)},
        {&GUID_StereoLayout_Separate, 6, typeid(CSeparateStereoSampleSplitter)},
        {&GUID_StereoLayout_TriDefBB, 7, typeid(CTriDefBBStereoSampleSplitter)},
        {&GUID_StereoLayout_HLR, 8, typeid(CHLRStereoSampleSplitter)},
        {&GUID_StereoLayout_HHalfLR, 9, typeid(CHHalfLRStereoSampleSplitter)},
        {&GUID_StereoLayout_VLR, 10, typeid(CVLRStereoSampleSplitter)},
        {&GUID_StereoLayout_VHalfLR, 11, typeid(CVHalfLRStereoSampleSplitter)},
        {&GUID_StereoLayout_FrameSequential, 12, typeid(CFrameSequentialStereoSampleSplitter)},
        {&GUID_StereoLayout_MonoRight, -1, typeid(CMonoRightStereoSampleSplitter)},
        {&GUID_StereoLayout_SeparateInterlaced, -1, typeid(CSeparateInterlacedStereoSampleSplitter)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type.name());
        SplitterPtr byGuid = Create(*c.layout);
        ASSERT_TRUE(byGuid);
        // typeid on the dereferenced polymorphic pointer yields the object's dynamic class, so
        // this checks the concrete splitter type and not just the base type.
        EXPECT_TRUE(typeid(*byGuid) == c.type);
        if (c.index >= 0) {
            SplitterPtr byIndex(CreateStereoSampleSplitterByIndex(c.index));
            ASSERT_TRUE(byIndex);
            EXPECT_TRUE(typeid(*byIndex) == c.type);
        }
    }
}

TEST(SplitterFactory, UnknownLayoutsGiveNull)
{
    EXPECT_EQ(nullptr, CreateStereoSampleSplitter(GUID_NULL));
    EXPECT_EQ(nullptr, CreateStereoSampleSplitter(GUID_StereoOutput_HRL));  // an output mode, not a layout
    EXPECT_EQ(nullptr, CreateStereoSampleSplitter(MEDIATYPE_Video));
    // Indices outside the 0 to 12 range used above, negative or too large, must yield null.
    for (int index : {-1, 13, 20, 1000})
        EXPECT_EQ(nullptr, CreateStereoSampleSplitterByIndex(index)) << index;
}

}  // namespace
