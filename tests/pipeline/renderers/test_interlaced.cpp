// Row- and column-interlaced output: with the swap flag clear the left eye is
// on even screen rows (columns) wherever the window is, negative and odd
// origins included; the swap flag exchanges them; only the HDC path
// interlaces; rows outside the common area show the background.
#include "pipeline/InterlacedRenderers.h"
#include "RendererTestSupport.h"
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

namespace {

// Two distinct solid colours, so each pixel read back shows which eye drew it.
const DWORD kLeft = 0xD02000;
const DWORD kRight = 0x0030E0;
// Every parity check runs once per draw library.
const int kLibraries[] = {DrawLibrary_GDI, DrawLibrary_DrawDib, DrawLibrary_GdiPlus};

// Even screen coordinates get the left eye unless swap is set. Bitwise & keeps negative values
// right: -3 & 1 is 1 (odd, right eye) and -2 & 1 is 0 (even, left eye), whereas -3 % 2 would give
// -1.
DWORD EyeFor(LONG screen, bool swap) { return ((screen & 1) == 0) != swap ? kLeft : kRight; }

// Each test gets fresh 64x48 frames, the same size as the 64x48 target and canvases used below.
struct InterlaceFixture : ::testing::Test {
    TestFrame left = SolidFrame(64, 48, 24, kLeft);
    TestFrame right = SolidFrame(64, 48, 24, kRight);
    CStereoSampleContainer pair;
    // Runs after the member initialisers, so both frames exist when they are attached.
    void SetUp() override { AttachPair(pair, left, right); }
};

TEST_F(InterlaceFixture, RowsFollowTheScreenParityAtEveryOrigin)
{
    // The list mixes even and odd origins, a large odd one, and negatives on both parities (-2 is
    // even; -1 and -3 are odd).
    for (LONG originY : {0L, 1L, 2L, 101L, -1L, -2L, -3L}) {
        for (bool swap : {false, true}) {
            for (int library : kLibraries) {
                SCOPED_TRACE("y " + std::to_string(originY) + (swap ? " swapped" : "") + " library " +
                             std::to_string(library));
                CRowInterlacedStereoSampleRenderer r;
                r.SetDrawLibrary(library);
                r.SetDrawLibraryQuality(5);
                r.SetSwapEyes(swap);
                r.SetTargetRect({0, 0, 64, 48});
                // The x part stays fixed, so the row pattern must come from originY alone.
                r.SetScreenOrigin({13, originY});
                DibCanvas canvas(64, 48);
                ASSERT_EQ(S_OK, r.Draw(&pair, canvas.dc(), false));
                // For example, with originY -1 and no swap, window row 0 lies on screen row -1
                // (odd, right eye) and window row 1 lies on screen row 0 (left eye).
                for (LONG y = 0; y < 48; ++y)
                    ASSERT_EQ(EyeFor(originY + y, swap), canvas.At(32, y)) << "window row " << y;
            }
        }
    }
}

TEST_F(InterlaceFixture, ColumnsFollowTheScreenParityAtEveryOrigin)
{
    // The list covers positive odd, negative odd (-1, -3) and negative even (-4) origins.
    for (LONG originX : {0L, 1L, 7L, -1L, -3L, -4L}) {
        for (bool swap : {false, true}) {
            for (int library : kLibraries) {
                SCOPED_TRACE("x " + std::to_string(originX) + (swap ? " swapped" : "") + " library " +
                             std::to_string(library));
                CColumnInterlacedStereoSampleRenderer r;
                r.SetDrawLibrary(library);
                r.SetDrawLibraryQuality(5);
                r.SetSwapEyes(swap);
                r.SetTargetRect({0, 0, 64, 48});
                // The y part stays fixed, so the column pattern must come from originX alone.
                r.SetScreenOrigin({originX, 9});
                DibCanvas canvas(64, 48);
                ASSERT_EQ(S_OK, r.Draw(&pair, canvas.dc(), false));
                // Row 24 sits mid-canvas. Each of the 64 columns is checked against its own screen
                // column.
                for (LONG x = 0; x < 64; ++x)
                    ASSERT_EQ(EyeFor(originX + x, swap), canvas.At(x, 24)) << "window column " << x;
            }
        }
    }
}

TEST_F(InterlaceFixture, ParityIsTheLowBitOfTheOrigin)
{
    // The row renderer reads parity from y and the column renderer from x. Each one is given the
    // tested value on its own axis and 0 on the other.
    CRowInterlacedStereoSampleRenderer rows;
    CColumnInterlacedStereoSampleRenderer cols;
    for (LONG v : {-3L, -1L, 1L, 101L}) {
        rows.SetScreenOrigin({0, v});
        cols.SetScreenOrigin({v, 0});
        EXPECT_TRUE(rows.IsOddScreenPosition()) << v;
        EXPECT_TRUE(cols.IsOddScreenPosition()) << v;
    }
    for (LONG v : {-4L, -2L, 0L, 100L}) {
        rows.SetScreenOrigin({0, v});
        cols.SetScreenOrigin({v, 0});
        EXPECT_FALSE(rows.IsOddScreenPosition()) << v;
        EXPECT_FALSE(cols.IsOddScreenPosition()) << v;
    }
    // Row interlacing reports stereo output even though it draws into a single picture.
    EXPECT_TRUE(rows.IsStereoOutput());
}

// On a GDI+ Graphics there are no eye regions: both eyes are drawn whole,
// the right one over the left.
TEST_F(InterlaceFixture, GraphicsPathDoesNotInterlace)
{
    // No draw library is set, because this test draws through DrawToGraphics.
    CRowInterlacedStereoSampleRenderer r;
    r.SetDrawLibraryQuality(5);
    r.SetTargetRect({0, 0, 64, 48});
    DibCanvas canvas(64, 48);
    {
        // The Graphics lives in its own block, so it is released from the DC before the pixels are
        // read.
        Gdiplus::Graphics graphics(canvas.dc());
        ASSERT_EQ(S_OK, r.DrawToGraphics(&pair, &graphics, false));
    }
    // Every row holds the right eye, with no alternation, because the right eye is drawn whole
    // over the left.
    for (LONG y = 0; y < 48; ++y)
        ASSERT_EQ(kRight, canvas.At(32, y)) << y;
}

TEST_F(InterlaceFixture, RowsOutsideTheCommonAreaShowTheBackground)
{
    CRowInterlacedStereoSampleRenderer r;
    r.SetDrawLibrary(DrawLibrary_GDI);
    // Green sits in the middle byte, so RGB(0, 0x80, 0) and the pixel read back both come out as
    // 0x008000.
    r.SetBackgroundColor(RGB(0, 0x80, 0));
    r.SetTargetRect({0, 0, 64, 48});
    r.SetCrossCorrection(10.0);
    DibCanvas canvas(64, 48);
    r.Draw(&pair, canvas.dc(), false);
    // Both eyes are fitted with room for the shift and moved two pixels apart,
    // so the common area is {5, 2, 59, 46}.
    EXPECT_RECT(RECT({5, 2, 59, 46}), r.GetCommonArea());
    // The four probes lie just outside each edge of {5, 2, 59, 46}: above the top, on the
    // exclusive bottom row, left of 5, and on or past the exclusive right edge.
    EXPECT_EQ(0x008000u, canvas.At(32, 0));
    EXPECT_EQ(0x008000u, canvas.At(32, 47));
    EXPECT_EQ(0x008000u, canvas.At(2, 20));
    EXPECT_EQ(0x008000u, canvas.At(61, 21));
    // Inside the common area, even row 20 shows the left eye and odd row 21 the right.
    EXPECT_EQ(kLeft, canvas.At(32, 20));
    EXPECT_EQ(kRight, canvas.At(32, 21));
}

// A real window at odd and negative screen positions: the renderer is told
// the client origin and the rows on screen are read back from the window.
LRESULT CALLBACK PlainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Reporting the background as erased keeps the system from painting over the drawn rows before
    // they are read back.
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Drains the thread's queue, so moves, paints and destruction are handled before the next step.
void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

TEST_F(InterlaceFixture, RealWindowAtNegativeAndOddOrigins)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "InterlaceTestWindow";
    RegisterClassA(&wc);
    // A topmost popup keeps other windows from covering the pixels that BitBlt reads back from the
    // window DC.
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "InterlaceTestWindow", "", WS_POPUP | WS_VISIBLE, 40, 101, 64,
                                48, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, hwnd);
    // The positions include an odd y (101), a y above the screen (-1), and both parts negative and
    // odd (-3, -3).
    const POINT positions[] = {{40, 101}, {41, -1}, {-3, -3}, {20, 50}};
    for (const POINT &pos : positions) {
        SCOPED_TRACE("window at " + std::to_string(pos.x) + ", " + std::to_string(pos.y));
        SetWindowPos(hwnd, nullptr, pos.x, pos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        Pump();
        POINT origin = {0, 0};
        // Parity is taken from the client area's screen position, which is the origin the renderer
        // is told about.
        ClientToScreen(hwnd, &origin);
        for (bool rowsMode : {true, false}) {
            std::unique_ptr<CBaseStereoSampleRenderer> r;
            if (rowsMode)
                r.reset(new CRowInterlacedStereoSampleRenderer());
            else
                r.reset(new CColumnInterlacedStereoSampleRenderer());
            r->SetDrawLibrary(DrawLibrary_GDI);
            r->SetWindow(hwnd);
            r->SetTargetRect({0, 0, 64, 48});
            r->SetScreenOrigin(origin);
            HDC hdc = GetDC(hwnd);
            ASSERT_EQ(S_OK, r->Draw(&pair, hdc, false));
            // Completes any batched GDI drawing before the pixels are copied out.
            GdiFlush();
            DibCanvas copy(64, 48);
            BitBlt(copy.dc(), 0, 0, 64, 48, hdc, 0, 0, SRCCOPY);
            ReleaseDC(hwnd, hdc);
            // Only the part of the window that lies on the screen can be read.
            for (LONG i = 0; i < (rowsMode ? 48 : 64); ++i) {
                const LONG screen = (rowsMode ? origin.y : origin.x) + i;
                // Skips off-screen pixels: the screen row or column itself, and also the sampled
                // column 32 (or row 24) if that lies off-screen. At (-3, -3), rows 0 to 2 are
                // skipped and row 3 lands on screen row 0.
                if (screen < 0 || (rowsMode ? origin.x + 32 : origin.y + 24) < 0)
                    continue;
                const DWORD got = rowsMode ? copy.At(32, i) : copy.At(i, 24);
                // No swap is set, so even screen positions must show the left eye.
                ASSERT_EQ(EyeFor(screen, false), got) << (rowsMode ? "row " : "column ") << i;
            }
        }
    }
    // Pumping after DestroyWindow handles the destruction messages before the test ends.
    DestroyWindow(hwnd);
    Pump();
}

}  // namespace
