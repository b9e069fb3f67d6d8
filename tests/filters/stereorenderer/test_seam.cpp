// A movie whose eyes have an odd width plays through DirectShow's RenderFile
// into the stereo renderer filter, and the seam between the eyes stays
// clean with every drawing library.
#include "StereoRendererTestSupport.h"
#include "pipeline/StereoFormats.h"

using namespace stereotest;

namespace {

// A 321-column MJPEG pair through the real splitter and decoder, each view
// magnified to twice its size: the column at the seam shows its own eye with
// every drawing library (filtering must not bring in the other eye), and the
// right view starts with the right eye's first column.
struct SeamCase {
    int library;
    bool rightView;
};

class OddWidthSeam : public ::testing::TestWithParam<SeamCase> {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

TEST_P(OddWidthSeam, TheColumnAtTheSeamShowsItsOwnEye)
{
    const SeamCase &c = GetParam();
    ScopedLeftFirst leftFirst(1);
    jovplay::PlaybackGraph g;
    ASSERT_EQ(S_OK, g.Create());
    g.jov->SetDrawLibrary(c.library);
    g.jov->SetOutputMode(c.rightView ? GUID_StereoOutput_MonoRight : GUID_StereoOutput_MonoLeft);
    g.jov->SetInputLayout(GUID_StereoLayout_HLR);
    ASSERT_EQ(S_OK, g.Render(Fixture("sbs-odd.avi").c_str()));
    long w = 0, h = 0;
    g.window->get_Width(&w);
    g.window->get_Height(&h);
    ASSERT_EQ(S_OK, g.window->SetWindowPosition(300, 420, 2 * w, 2 * h));
    SetWindowPos(g.VideoWindow(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_EQ(S_OK, g.RunToCompletion(60000));
    const DWORD want = c.rightView ? kRight : kLeft;
    g.jov->Repaint();
    Shot s = WaitForColour(g, 0.5, 0.5, want);
    ASSERT_GT(s.width, 0);
    // The view's edge at the seam: the first (right view) or last (left view)
    // column that is not the black background, in the middle row.
    const int y = s.height / 2;
    auto lit = [&](int x) {
        const DWORD p = s.Pixel(x, y);
        return Channel(p, 0) > 48 || Channel(p, 8) > 48 || Channel(p, 16) > 48;
    };
    int edge = c.rightView ? 0 : s.width - 1;
    const int step = c.rightView ? 1 : -1;
    while (edge >= 0 && edge < s.width && !lit(edge))
        edge += step;
    ASSERT_TRUE(edge >= 0 && edge < s.width) << "no view in the middle row";
    for (int i = 0; i < 2; ++i) {
        const DWORD p = s.Pixel(edge + i * step, y);
        EXPECT_TRUE(Near(p, want, 20))
            << "column " << edge + i * step << ": " << Hex(p) << " instead of " << Hex(want);
    }
    g.Close();
}

INSTANTIATE_TEST_SUITE_P(Libraries, OddWidthSeam,
                         ::testing::Values(SeamCase{0, true}, SeamCase{0, false}, SeamCase{1, true},
                                           SeamCase{2, true}, SeamCase{2, false}, SeamCase{3, true},
                                           SeamCase{3, false}, SeamCase{5, true}, SeamCase{5, false}),
                         [](const ::testing::TestParamInfo<SeamCase> &i) {
                             return std::string("library") + std::to_string(i.param.library) +
                                    (i.param.rightView ? "Right" : "Left");
                         });

}  // namespace
