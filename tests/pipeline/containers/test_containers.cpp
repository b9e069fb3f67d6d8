// The per-eye and per-pair containers: exact reference counting of the held
// sample, media-type intake with conversion and bad-format rejection, and the
// rectangle bookkeeping the splitters and renderers rely on.
#include "pipeline/StereoSampleContainer.h"
#include "FakeMediaSample.h"
#include "TestVideoTypes.h"
#include <gtest/gtest.h>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

namespace {

// RECT has no equality operator, so the four edges are compared one by one.
bool SameRect(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(SampleContainer, NewEyeIsEmpty)
{
    CSampleContainer eye;
    // The out value starts null here, so this only shows that no sample came back; the sentinel
    // test below shows the value is left alone.
    IMediaSample *out = nullptr;
    EXPECT_EQ(S_FALSE, eye.GetSample(&out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(nullptr, eye.GetDirectBuffer());
    EXPECT_EQ(0, eye.GetFrameSize().cx);
    EXPECT_EQ(0, eye.GetOutputSize().cy);
    EXPECT_TRUE(SameRect({0, 0, 0, 0}, eye.GetSourceRect()));
    EXPECT_EQ(nullptr, eye.GetBitmapHeader());
}

TEST(SampleContainer, HoldsExactlyOneReferenceWhileSet)
{
    FakeMediaSample a, b;
    {
        CSampleContainer eye;
        eye.SetSample(&a);
        // The fake starts with one reference of its own, so 2 means the container added exactly
        // one.
        EXPECT_EQ(2, a.refs());
        eye.SetSample(&b);  // replacing drops the old reference
        EXPECT_EQ(1, a.refs());
        EXPECT_EQ(2, b.refs());
        eye.SetSample(nullptr);
        EXPECT_EQ(1, b.refs());
        // This last reference is the one the destructor must give back, which brings a to its own
        // 1 without freeing it.
        eye.SetSample(&a);
    }  // destruction releases
    EXPECT_EQ(1, a.refs());
    EXPECT_FALSE(a.wasFreed());
    EXPECT_FALSE(b.wasFreed());
}

// The container may be the sample's only owner when the same sample comes
// again; the count must never touch zero on the way.
TEST(SampleContainer, SettingTheHeldSampleAgainNeverFreesIt)
{
    FakeMediaSample s;
    CSampleContainer eye;
    eye.SetSample(&s);
    s.Release();  // the creator lets go: the container owns the only reference
    ASSERT_EQ(1, s.refs());
    // Passing the pointer the container already holds, with a count of 1: the container must not
    // drop the old reference before taking the new one, or the count would hit zero and free the
    // sample.
    eye.SetSample(&s);
    EXPECT_FALSE(s.wasFreed());
    EXPECT_FALSE(s.usedAfterFree());
    EXPECT_EQ(1, s.refs());
    // The container's reference is the only one, so releasing it frees the sample; usedAfterFree
    // shows nothing touched it afterwards.
    eye.ReleaseSample();
    EXPECT_TRUE(s.wasFreed());
    EXPECT_FALSE(s.usedAfterFree());
}

TEST(SampleContainer, GetSampleAddsReferenceAndLeavesOutValueWhenEmpty)
{
    FakeMediaSample s;
    CSampleContainer eye;
    // A non-null pointer that is only compared, never dereferenced, so any write by GetSample
    // would show.
    auto *sentinel = reinterpret_cast<IMediaSample *>(static_cast<uintptr_t>(0x1234));
    IMediaSample *out = sentinel;
    EXPECT_EQ(S_FALSE, eye.GetSample(&out));
    EXPECT_EQ(sentinel, out);
    // A null out pointer is an error even when the eye holds nothing.
    EXPECT_EQ(E_FAIL, eye.GetSample(nullptr));

    eye.SetSample(&s);
    out = nullptr;
    EXPECT_EQ(S_OK, eye.GetSample(&out));
    EXPECT_EQ(&s, out);
    // Three references: the fake's own, the container's, and the one GetSample added for out.
    EXPECT_EQ(3, s.refs());
    out->Release();
    eye.ReleaseSample();
    EXPECT_EQ(1, s.refs());
}

TEST(SampleContainer, SampleAndDirectBufferExcludeEachOther)
{
    FakeMediaSample s;
    CSampleContainer eye;
    HDC frame = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x5678));
    // The HDC is never used, only compared.
    eye.SetDirectBuffer(frame);
    EXPECT_EQ(frame, eye.GetDirectBuffer());
    // Setting a sample clears the direct buffer; the next steps show that ReleaseSample clears
    // both.
    eye.SetSample(&s);
    EXPECT_EQ(nullptr, eye.GetDirectBuffer());
    eye.SetDirectBuffer(frame);
    eye.ReleaseSample();
    EXPECT_EQ(nullptr, eye.GetDirectBuffer());
    // ReleaseSample returned the container's reference, leaving only the fake's own.
    EXPECT_EQ(1, s.refs());
}

// vih2 chooses the input format block; frame is the expected frame size, whose height has no sign.
struct MediaTypeCase {
    const char *name;
    LONG width, height;
    WORD bits;
    bool vih2;
    SIZE frame;
};

TEST(SampleContainer, SetMediaTypeKeepsVideoInfo2AndFrameSize)
{
    // Negative heights (top-down) give a positive frame height, and a zero height is still taken.
    const MediaTypeCase cases[] = {
        {"VIH bottom-up RGB32", 640, 480, 32, false, {640, 480}},
        {"VIH2 bottom-up RGB24", 641, 481, 24, true, {641, 481}},
        {"VIH top-down RGB32", 320, -240, 32, false, {320, 240}},
        {"VIH2 top-down YUY2", 720, -576, 16, true, {720, 576}},
        {"zero height", 64, 0, 32, false, {64, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CSampleContainer eye;
        CMediaType in = MakeVideoType(c.width, c.height, c.bits, c.vih2);
        ASSERT_EQ(S_OK, eye.SetMediaType(in));
        EXPECT_EQ(c.frame.cx, eye.GetFrameSize().cx);
        EXPECT_EQ(c.frame.cy, eye.GetFrameSize().cy);
        CMediaType out;
        ASSERT_EQ(S_OK, eye.GetMediaType(&out));
        // The output is always VIDEOINFOHEADER2, even when the input was a plain VIDEOINFOHEADER.
        ASSERT_TRUE(out.formattype == FORMAT_VideoInfo2);
        ASSERT_EQ(sizeof(VIDEOINFOHEADER2), out.cbFormat);
        const auto *v2 = reinterpret_cast<const VIDEOINFOHEADER2 *>(out.pbFormat);
        EXPECT_EQ(0, memcmp(&v2->bmiHeader, HeaderOf(in), sizeof(BITMAPINFOHEADER)));
        // In 100-ns units this is 40 ms per frame.
        EXPECT_EQ(400000, v2->AvgTimePerFrame);
        // The picture aspect is the stored width and height, sign included.
        EXPECT_EQ(static_cast<DWORD>(c.width), v2->dwPictAspectRatioX);
        EXPECT_EQ(static_cast<DWORD>(c.height), v2->dwPictAspectRatioY);
        EXPECT_TRUE(out.majortype == MEDIATYPE_Video);
        EXPECT_TRUE(out.subtype == in.subtype);
    }
}

TEST(SampleContainer, ConversionKeepsTheBytesBehindTheBitmapHeader)
{
    // The last argument leaves 12 bytes after the VIDEOINFOHEADER, which the three DWORD masks
    // below fill.
    CMediaType in = MakeVideoType(16, 16, 32, false, -1, 12);
    auto *masks = reinterpret_cast<DWORD *>(in.pbFormat + sizeof(VIDEOINFOHEADER));
    masks[0] = 0xFF0000;
    masks[1] = 0x00FF00;
    masks[2] = 0x0000FF;
    CSampleContainer eye;
    ASSERT_EQ(S_OK, eye.SetMediaType(in));
    CMediaType out;
    ASSERT_EQ(S_OK, eye.GetMediaType(&out));
    // The block grows to the VIH2 header size, and the same 12-byte tail moves behind the larger
    // header.
    ASSERT_EQ(sizeof(VIDEOINFOHEADER2) + 12, out.cbFormat);
    EXPECT_EQ(0, memcmp(out.pbFormat + sizeof(VIDEOINFOHEADER2), masks, 12));
}

TEST(SampleContainer, TypeWithoutMajorTypeEmptiesTheFrameSize)
{
    CSampleContainer eye;
    ASSERT_EQ(S_OK, eye.SetMediaType(MakeVideoType(640, 480, 32)));
    // A default CMediaType carries no major type; SetMediaType still succeeds but clears the frame
    // size and the bitmap header.
    CMediaType empty;
    EXPECT_EQ(S_OK, eye.SetMediaType(empty));
    EXPECT_EQ(0, eye.GetFrameSize().cx);
    EXPECT_EQ(0, eye.GetFrameSize().cy);
    EXPECT_EQ(nullptr, eye.GetBitmapHeader());
}

// A video type whose block cannot hold its header is refused and the eye keeps
// what it had.
TEST(SampleContainer, MalformedFormatBlocksAreRefused)
{
    struct BadCase {
        const char *name;
        GUID format;
        ULONG length;
    };
    // Each block is too short for the header its format names, or the format is not a video header
    // at all.
    const BadCase cases[] = {
        {"VIH one byte short", FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER) - 1},
        {"VIH2 one byte short", FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2) - 1},
        {"VIH2 as long as a VIH", FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER)},
        {"VIH no block", FORMAT_VideoInfo, 0},
        {"no video format", FORMAT_None, 0},
        {"wave format", FORMAT_WaveFormatEx, sizeof(WAVEFORMATEX)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CSampleContainer eye;
        ASSERT_EQ(S_OK, eye.SetMediaType(MakeVideoType(320, 240, 32)));
        // The major type stays video, so any refusal comes from the format block alone.
        CMediaType bad(&MEDIATYPE_Video);
        bad.SetFormatType(&c.format);
        // A length of 0 leaves the type without any format buffer.
        if (c.length)
            bad.AllocFormatBuffer(c.length);
        EXPECT_EQ(E_FAIL, eye.SetMediaType(bad));
        // The refused type leaves the earlier 320x240 state untouched.
        EXPECT_EQ(320, eye.GetFrameSize().cx);
        EXPECT_EQ(240, eye.GetFrameSize().cy);
        ASSERT_NE(nullptr, eye.GetBitmapHeader());
        EXPECT_EQ(320, eye.GetBitmapHeader()->biWidth);
    }
}

// Headers whose sizes cannot describe a frame are refused the same way.
TEST(SampleContainer, ImpossibleFrameSizesAreRefused)
{
    // A negative width, a height whose absolute value does not fit in a LONG, and both problems
    // together.
    const SIZE sizes[] = {{-640, 480}, {640, LONG_MIN}, {LONG_MIN, -1}};
    for (const SIZE &sz : sizes) {
        CSampleContainer eye;
        ASSERT_EQ(S_OK, eye.SetMediaType(MakeVideoType(320, 240, 32)));
        // Each type is sent as a full VIH2 block, so the refusal comes from the sizes and not from
        // the block length.
        EXPECT_EQ(E_FAIL, eye.SetMediaType(MakeVideoType(sz.cx, sz.cy, 32, true))) << sz.cx << "x" << sz.cy;
        EXPECT_EQ(320, eye.GetFrameSize().cx);
        EXPECT_EQ(240, eye.GetFrameSize().cy);
    }
}

TEST(SampleContainer, SourceRectSetsTargetAndOutputSize)
{
    CSampleContainer eye;
    eye.SetSourceRect({320, 10, 641, 250});
    EXPECT_TRUE(SameRect({320, 10, 641, 250}, eye.GetSourceRect()));
    // The source size is right − left and bottom − top: 641 − 320 = 321, 250 − 10 = 240.
    EXPECT_EQ(321, eye.GetSourceSize().cx);
    EXPECT_EQ(240, eye.GetSourceSize().cy);
    // The target rectangle starts at the origin and is as large as the source, and the output size
    // follows it.
    EXPECT_TRUE(SameRect({0, 0, 321, 240}, eye.GetTargetRect()));
    EXPECT_EQ(321, eye.GetOutputSize().cx);

    // A new output size resizes the target rectangle but leaves the source rectangle as it was.
    EXPECT_EQ(S_OK, eye.SetOutputSize({642, 480}));
    EXPECT_TRUE(SameRect({0, 0, 642, 480}, eye.GetTargetRect()));
    EXPECT_TRUE(SameRect({320, 10, 641, 250}, eye.GetSourceRect()));
}

TEST(StereoSampleContainer, NewPairDefaults)
{
    CStereoSampleContainer pair;
    EXPECT_FALSE(pair.IsSingleInput());
    EXPECT_EQ(0, pair.GetViewsPresent());
    EXPECT_EQ(0.0, pair.GetBaseRotation());
    // GetView(0) and GetView(1) return the same eye objects as GetLeft and GetRight.
    EXPECT_EQ(pair.GetLeft(), pair.GetView(0));
    EXPECT_EQ(pair.GetRight(), pair.GetView(1));
}

TEST(StereoSampleContainer, ViewsPresentReleasesTheMissingEye)
{
    struct Case {
        int views;
        LONG leftRefs, rightRefs;  // the test's own reference plus the eye's
    };
    // 0 drops the right eye and 1 drops the left; 2 and any other value, such as 7 or −1, keep
    // both.
    const Case cases[] = {{0, 2, 1}, {1, 1, 2}, {2, 2, 2}, {7, 2, 2}, {-1, 2, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.views);
        FakeMediaSample left, right;
        {
            CStereoSampleContainer pair;
            pair.GetLeft()->SetSample(&left);
            pair.GetRight()->SetSample(&right);
            pair.SetViewsPresent(c.views);
            // The count is stored exactly as given, even when it is out of range.
            EXPECT_EQ(c.views, pair.GetViewsPresent());
            EXPECT_EQ(c.leftRefs, left.refs());
            EXPECT_EQ(c.rightRefs, right.refs());
        }
        // Destroying the pair gives back whatever eye references remain.
        EXPECT_EQ(1, left.refs());
        EXPECT_EQ(1, right.refs());
    }
}

// One sample in both eyes (the single-input case): dropping one eye leaves
// the other eye's reference alone.
TEST(StereoSampleContainer, SharedSampleCountsOncePerEye)
{
    FakeMediaSample s;
    CStereoSampleContainer pair;
    pair.GetRight()->SetSample(&s);
    pair.GetLeft()->SetSample(&s);
    // Three references: the fake's own plus one for each eye.
    EXPECT_EQ(3, s.refs());
    pair.SetViewsPresent(1);
    // Only the left eye's reference went; the right eye still holds the sample and can hand it
    // out.
    EXPECT_EQ(2, s.refs());
    IMediaSample *out = nullptr;
    EXPECT_EQ(S_OK, pair.GetRight()->GetSample(&out));
    out->Release();
    // ReleaseSamples drops the right eye's reference as well, leaving the fake's own.
    pair.ReleaseSamples();
    EXPECT_EQ(1, s.refs());
}

// A stream thread replaces samples while a draw thread takes and drops them:
// every reference taken is given back, and nothing is released twice.
TEST(StereoSampleContainer, ConcurrentReplaceAndTakeKeepCountsExact)
{
    FakeMediaSample a, b;
    CStereoSampleContainer pair;
    std::atomic<bool> stop{false};
    std::thread drawer([&] {
        while (!stop.load()) {
            IMediaSample *got = nullptr;
            if (pair.GetLeft()->GetSample(&got) == S_OK) {
                // The drawer may only ever see one of the two samples the stream thread sets.
                EXPECT_TRUE(got == &a || got == &b);
                got->Release();
            }
        }
    });
    // Even i sets b and odd i sets a, so the last pass (i = 19999) leaves a in the left eye.
    for (int i = 0; i < 20000; ++i)
        pair.GetLeft()->SetSample((i & 1) ? &a : &b);
    stop = true;
    drawer.join();
    // After the join no thread is left, so the remaining eye reference is dropped and the counts
    // must be exactly the fakes' own.
    pair.ReleaseSamples();
    EXPECT_EQ(1, a.refs());
    EXPECT_EQ(1, b.refs());
    EXPECT_FALSE(a.usedAfterFree());
    EXPECT_FALSE(b.usedAfterFree());
}

}  // namespace
