// Changes while a movie plays: output mode, drawing library and input layout
// swap under the running draw thread, the fallbacks take over for unknown
// GUIDs, and the draw thread keeps redrawing a renderer that asks for it,
// never above 150 draws a second.
#include "StereoRendererTestSupport.h"
#include "pipeline/StereoFormats.h"

using namespace stereotest;

namespace {

class LiveChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(S_OK, g.Create());
        g.jov->SetDrawLibrary(5);
        g.jov->SetOutputMode(GUID_StereoOutput_HLR);
        g.jov->SetInputLayout(GUID_StereoLayout_HLR);
        ASSERT_EQ(S_OK, g.Render(Fixture("sbs-long.avi").c_str()));
        MoveToPlace(g, 700, 420);
        drawsAtRun = g.renderer->DrawCount();
        runStart = GetTickCount();
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    }
    void TearDown() override
    {
        g.Close();
        CoUninitialize();
    }

    ScopedLeftFirst leftFirst{1};
    jovplay::PlaybackGraph g;
    LONG drawsAtRun = 0;
    DWORD runStart = 0;
};

TEST_F(LiveChanges, ModeLibraryAndLayoutSwapWhilePlaying)
{
    struct Step {
        const char *name;
        const GUID *mode;  // null: unchanged
        int library;       // -1: unchanged
        const GUID *layout;
        double fx, fy;
        DWORD colour;
    };
    const GUID unknown = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    // OpenGL comes last: once OpenGL has drawn, the window carries an OpenGL
    // pixel format, and Wine's Direct3D then re-creates the window's X
    // drawable at every present (see the README).
    const Step steps[] = {
        {"start", nullptr, -1, nullptr, 0.25, 0.5, kLeft},
        {"to VLR", &GUID_StereoOutput_VLR, -1, nullptr, 0.5, 0.25, kLeft},
        {"layout read right first", nullptr, -1, &GUID_StereoLayout_HRL, 0.5, 0.25, kRight},
        {"to MonoLeft, layout left first", &GUID_StereoOutput_MonoLeft, -1, &GUID_StereoLayout_HLR, 0.5, 0.5,
         kLeft},
        // An unknown layout reads the frame as HRL: the left view is the right half.
        {"unknown layout", nullptr, -1, &unknown, 0.5, 0.5, kRight},
        {"to OpenGL, VLR", &GUID_StereoOutput_VLR, 3, &GUID_StereoLayout_HLR, 0.5, 0.75, kRight},
        {"OpenGL, layout read right first", nullptr, -1, &GUID_StereoLayout_HRL, 0.5, 0.25, kRight},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        if (s.mode) {
            EXPECT_EQ(S_OK, g.jov->SetOutputMode(*s.mode));
        }
        if (s.library >= 0) {
            EXPECT_EQ(S_OK, g.jov->SetDrawLibrary(s.library));
        }
        if (s.layout) {
            EXPECT_EQ(S_OK, g.jov->SetInputLayout(*s.layout));
        }
        const Shot shot = WaitForColour(g, s.fx, s.fy, s.colour);
        ASSERT_GT(shot.width, 0) << shot.seen;
        // The steps build on each other: a wrong picture ends the case.
        ASSERT_TRUE(Near(s.colour, shot.At(s.fx, s.fy))) << "instead of " << Hex(s.colour) << ": " << shot.seen;
    }
}

TEST_F(LiveChanges, UnknownOutputModeFallsBackToRowInterlaced)
{
    const GUID unknown = {0x76543210, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(S_OK, g.jov->SetOutputMode(unknown));
    EXPECT_TRUE(RowsAlternate(WaitForRows(g)));
    // The stored mode is row interlaced now: asking for it again changes nothing.
    BYTE stereo = 0xFF;
    EXPECT_EQ(S_OK, g.jov->IsStereoOutput(&stereo));
}

// Direct3D renderers ask for continuous redraw: the draw thread keeps drawing
// after the stream paused, at no more than 150 draws a second over its rate
// window. The window starts with the first sample after Run, so the draws
// since Run may not outrun 150 a second of the time since Run; within the
// last stretch alone they may, spending what the slower playback left over.
TEST_F(LiveChanges, ContinuousRedrawIsCappedAt150DrawsASecond)
{
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    // While paused nothing new arrives: only continuous redraw draws on. A
    // starved machine may take long for the first few draws, so they are
    // waited for on their own; then the draws are watched until a second's
    // worth at the cap (an uncapped draw thread gets there much sooner than
    // the cap allows) or five seconds, whichever comes first.
    const LONG before = g.renderer->DrawCount();
    const DWORD start = GetTickCount();
    for (DWORD elapsed = 0; g.renderer->DrawCount() - before < 5 && elapsed < 30000;
         elapsed = GetTickCount() - start)
        jovplay::PumpUntil(g.renderer->DrawnEvent(), 30000 - elapsed);
    EXPECT_GE(g.renderer->DrawCount() - before, 5) << "no continuous redraw";
    for (DWORD elapsed = GetTickCount() - start; g.renderer->DrawCount() - before < 150 && elapsed < 5000;
         elapsed = GetTickCount() - start)
        jovplay::PumpUntil(g.renderer->DrawnEvent(), 5000 - elapsed);
    const LONG sinceRun = g.renderer->DrawCount() - drawsAtRun;
    const DWORD elapsed = GetTickCount() - runStart;
    EXPECT_LE(sinceRun, static_cast<LONG>(150.0 * (elapsed + 100) / 1000.0))
        << sinceRun << " draws in " << elapsed << " ms since Run";
}

// Row interlaced: neighbouring rows carry different eyes, and the eye order
// ("LeftFirst") exchanges them.
TEST(PlaybackInterlaced, RowsAlternateAndLeftFirstExchangesThem)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DWORD evenRow[2] = {0, 0};
    for (DWORD order : {0u, 1u}) {
        SCOPED_TRACE(order);
        ScopedLeftFirst leftFirst(order);
        jovplay::PlaybackGraph g;
        ASSERT_EQ(S_OK, g.Create());
        g.jov->SetDrawLibrary(5);
        g.jov->SetOutputMode(GUID_StereoOutput_RowInterlaced);
        g.jov->SetInputLayout(GUID_StereoLayout_HLR);
        ASSERT_EQ(S_OK, g.Render(Fixture("sbs-full.avi").c_str()));
        MoveToPlace(g, 300, 420);
        ASSERT_EQ(S_OK, g.RunToCompletion(60000));
        g.jov->Repaint();
        Shot s = WaitForRows(g);
        DWORD upper = 0;
        EXPECT_TRUE(RowsAlternate(s, &upper))
            << Hex(s.Pixel(s.width / 2, (s.height / 2) & ~1)) << " "
            << Hex(s.Pixel(s.width / 2, ((s.height / 2) & ~1) + 1)) << " size " << s.width << "x" << s.height;
        evenRow[order] = upper;
        HWND hwnd = g.VideoWindow();
        g.Close();
        jovplay::Pump(100);
        EXPECT_FALSE(IsWindow(hwnd)) << "the filter outlived its graph";
    }
    EXPECT_FALSE(Near(evenRow[0], evenRow[1])) << "the eye order changed nothing";
    CoUninitialize();
}

}  // namespace
