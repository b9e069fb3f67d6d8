/*
 * Exercises the window, image allocator, image drawing and display-format helpers on their own,
 * with no running graph. CTestWindow fixes the window class styles and default size and counts
 * OnSize calls. The window tests create, activate, close and destroy it, either at once or through
 * a posted message that Pump drains. ImageFixture builds a CImageAllocator hosted by a renderer
 * filter, so its samples are DIB sections. The drawing test fills one with a known picture and
 * blits it into a memory DC to read pixels back. The display test checks which RGB formats
 * CImageDisplay accepts.
 */
#include <gtest/gtest.h>
#include "TestFilters.h"
#include "TestGraph.h"

namespace {

class CTestWindow : public CBaseWindow {
public:
    // postToDestroy picks whether DoneWithWindow destroys the window directly or posts a message
    // for the pump to handle; the two CBaseWindow tests below cover each choice.
    explicit CTestWindow(bool postToDestroy = false) : CBaseWindow(TRUE, postToDestroy) {}
    // The returned string is the window class name; CS_OWNDC is not set here, yet the first test
    // expects it on the class, so the base must add it when a kept DC is asked for.
    LPTSTR GetClassWindowStyles(DWORD *cls, DWORD *style, DWORD *ex) override
    {
        *cls = CS_HREDRAW | CS_VREDRAW;
        *style = WS_POPUP | WS_CLIPCHILDREN;
        *ex = 0;
        return const_cast<LPTSTR>(TEXT("JovDShowBaseTestWindow"));
    }
    // Count first, then defer, so the base's own size handling still runs; GetWindowWidth is
    // checked against the default rectangle after activation.
    BOOL OnSize(LONG w, LONG h) override
    {
        ++sizes;
        return CBaseWindow::OnSize(w, h);
    }
    // Four times the frame in each dimension; activation sizes the client area to this, and the
    // first test checks right and bottom against it.
    RECT GetDefaultRect() override { return RECT{0, 0, kTestWidth * 4, kTestHeight * 4}; }
    int sizes = 0;
};

// Removes and dispatches every message queued for this thread without waiting; the
// posted-destruction test needs it to deliver the destroy message.
void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

TEST(CBaseWindow, KeepsItsDCAndDestroysAsAsked)
{
    CTestWindow w;
    ASSERT_HRESULT_SUCCEEDED(w.PrepareWindow());
    HWND hwnd = w.GetWindowHWND();
    ASSERT_TRUE(IsWindow(hwnd));
    HDC dc = w.GetWindowHDC();
    ASSERT_NE(nullptr, dc);
    // Without CS_OWNDC each GetDC would hand out a fresh DC, and the equality check on the next
    // line would fail.
    EXPECT_TRUE(GetClassLongPtrA(hwnd, GCL_STYLE) & CS_OWNDC) << "a kept DC is the window's own";
    EXPECT_EQ(dc, GetDC(hwnd));
    EXPECT_NE(nullptr, w.GetMemoryHDC());

    // Activation sizes the client area to the default rectangle.
    ASSERT_HRESULT_SUCCEEDED(w.ActivateWindow());
    RECT rc;
    GetClientRect(hwnd, &rc);
    EXPECT_EQ(kTestWidth * 4, rc.right);
    EXPECT_EQ(kTestHeight * 4, rc.bottom);
    EXPECT_EQ(kTestWidth * 4, w.GetWindowWidth());
    EXPECT_GT(w.sizes, 0);
    EXPECT_EQ(dc, w.GetWindowHDC()) << "the DC is kept for the window's life";

    // Closing hides the window; only its owner destroys it.
    w.DoShowWindow(SW_SHOWNORMAL);
    // Sent, not posted, so the close is handled before the checks that follow.
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(1, SendMessageA(hwnd, w.ShowStageMessage(), FALSE, 0));

    ASSERT_HRESULT_SUCCEEDED(w.DoneWithWindow());
    // With postToDestroy false the window must be gone on return, with no Pump call in between.
    EXPECT_FALSE(IsWindow(hwnd)) << "destroyed at once, not through a posted message";
    EXPECT_EQ(nullptr, w.GetWindowHWND());
}

TEST(CBaseWindow, PostedDestructionHappensOnThePump)
{
    CTestWindow w(true);
    ASSERT_HRESULT_SUCCEEDED(w.PrepareWindow());
    HWND hwnd = w.GetWindowHWND();
    ASSERT_HRESULT_SUCCEEDED(w.DoneWithWindow());
    EXPECT_TRUE(IsWindow(hwnd)) << "still there until the message is handled";
    // Only here is the posted destroy message dispatched.
    Pump();
    EXPECT_FALSE(IsWindow(hwnd));
}

// Bottom-up RGB32 frame: the top picture row red, the rest blue.
void FillTopRowRed(BYTE *p)
{
    // In a bottom-up DIB memory row 0 is the bottom picture row, so memory row kTestHeight - 1 is
    // the top; in the 0x00RRGGBB layout 0x00FF0000 is red and 0x000000FF is blue.
    auto *px = reinterpret_cast<DWORD *>(p);
    for (int y = 0; y < kTestHeight; ++y)
        for (int x = 0; x < kTestWidth; ++x)
            px[y * kTestWidth + x] = (y == kTestHeight - 1) ? 0x00FF0000 : 0x000000FF;
}

// A host filter for allocator tests (it owns the allocator's references).
class ImageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        HRESULT hr = S_OK;
        host = new CTestVideoRenderer(&hr);
        // This is the fixture's only reference; TearDown expects Release to return 0, which holds
        // only if the allocator and its samples have dropped theirs.
        host->NonDelegatingAddRef();
        alloc = new CImageAllocator(host, TEXT("image allocator"), &hr);
        MakeTestVideoType(&mt);
    }
    void TearDown() override
    {
        delete alloc;
        EXPECT_EQ(0u, host->Release());
    }
    CTestVideoRenderer *host = nullptr;
    CImageAllocator *alloc = nullptr;
    CMediaType mt;
};

TEST_F(ImageFixture, BuffersAreDibSectionsOfTheImageSize)
{
    // Asks for 3 buffers of 1 byte, align 16, prefix 8; the allocator keeps the count but takes
    // the size from the format and forces align 1 and prefix 0, as the checks below show.
    ALLOCATOR_PROPERTIES req{3, 1, 16, 8}, actual{};
    EXPECT_EQ(VFW_E_NOT_CONNECTED, alloc->SetProperties(&req, &actual)) << "no format yet";
    alloc->NotifyMediaType(&mt);
    ASSERT_EQ(S_OK, alloc->SetProperties(&req, &actual));
    EXPECT_EQ(3, actual.cBuffers);
    EXPECT_EQ(kTestFrameBytes, actual.cbBuffer);
    EXPECT_EQ(1, actual.cbAlign);
    EXPECT_EQ(0, actual.cbPrefix);

    // AddRef returns the new count, so before already includes this extra reference, which the
    // final Release undoes.
    ULONG before = host->AddRef();
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample *s = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    // The sample adds one reference: AddRef now returns before + 2, minus 1 gives before + 1; the
    // Release below undoes this probe.
    EXPECT_EQ(before + 1, host->AddRef() - 1) << "a sample on loan holds the filter";
    host->Release();
    // The downcast holds because this allocator hands out CImageSample objects; the DIB bits and
    // the sample's buffer pointer must be the same memory.
    DIBDATA *dib = static_cast<CImageSample *>(s)->GetDIBData();
    ASSERT_NE(nullptr, dib);
    BYTE *p = nullptr;
    s->GetPointer(&p);
    EXPECT_EQ(dib->pBase, p);
    EXPECT_EQ(kTestWidth, dib->DibSection.dsBm.bmWidth);
    EXPECT_EQ(kTestHeight, dib->DibSection.dsBm.bmHeight);
    EXPECT_EQ(32, dib->DibSection.dsBm.bmBitsPixel);
    s->Release();
    alloc->Decommit();
    host->Release();
}

TEST_F(ImageFixture, DrawImagePutsTheFrameTheRightWayUp)
{
    alloc->NotifyMediaType(&mt);
    // One buffer, with size and prefix 0 and align 1; the allocator derives the buffer size from
    // the media type given above.
    ALLOCATOR_PROPERTIES req{1, 0, 1, 0}, actual{};
    ASSERT_EQ(S_OK, alloc->SetProperties(&req, &actual));
    ASSERT_EQ(S_OK, alloc->Commit());
    IMediaSample *s = nullptr;
    ASSERT_EQ(S_OK, alloc->GetBuffer(&s, nullptr, nullptr, 0));
    BYTE *p = nullptr;
    s->GetPointer(&p);
    FillTopRowRed(p);

    // A memory DC stands in for the window so pixels can be read back.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // Twice the frame in each dimension so the stretched case fits.
    HBITMAP target = CreateCompatibleBitmap(screen, kTestWidth * 2, kTestHeight * 2);
    HGDIOBJ old = SelectObject(mem, target);

    // CDrawImage is built over a window, so one is prepared even though drawing goes to the memory
    // DC.
    CTestWindow w;
    ASSERT_HRESULT_SUCCEEDED(w.PrepareWindow());
    CDrawImage draw(&w);
    draw.SetDrawContext();
    draw.NotifyMediaType(&mt);
    // red and blue are target pixels where the top picture row and the row below it should land;
    // red.x of -1 marks a case whose source excludes the top row. Example, stretched x2: the top
    // row doubles to target rows 0 and 1, so (5,1) is red and (5,2) blue.
    struct Case {
        const char *name;
        RECT src, dst;
        POINT red, blue;
    } cases[] = {
        {"whole frame 1:1", {0, 0, kTestWidth, kTestHeight}, {0, 0, kTestWidth, kTestHeight}, {3, 0}, {3, 1}},
        {"stretched x2",
         {0, 0, kTestWidth, kTestHeight},
         {0, 0, kTestWidth * 2, kTestHeight * 2},
         {5, 1},
         {5, 2}},
        {"upper half moved down",
         {0, 0, kTestWidth, kTestHeight / 2},
         {0, kTestHeight / 2, kTestWidth, kTestHeight},
         {2, kTestHeight / 2},
         {2, kTestHeight / 2 + 1}},
        {"lower half only",
         {0, kTestHeight / 2, kTestWidth, kTestHeight},
         {0, 0, kTestWidth, kTestHeight / 2},
         {-1, -1},
         {2, 0}},
    };
    for (const Case &c : cases) {
        RECT clear = {0, 0, kTestWidth * 2, kTestHeight * 2};
        // Reset to white so a pixel the current case fails to draw cannot keep a colour from the
        // previous case.
        FillRect(mem, &clear, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        RECT src = c.src, dst = c.dst;
        ASSERT_TRUE(draw.DrawVideoImageHere(mem, s, &src, &dst)) << c.name;
        // For the lower-half case the last drawn target row, kTestHeight / 2 - 1, comes from the
        // picture's middle, so it must not be red.
        if (c.red.x >= 0)
            EXPECT_EQ(RGB(255, 0, 0), GetPixel(mem, c.red.x, c.red.y)) << c.name;
        else
            EXPECT_NE(RGB(255, 0, 0), GetPixel(mem, 2, kTestHeight / 2 - 1)) << c.name << ": no red row";
        EXPECT_EQ(RGB(0, 0, 255), GetPixel(mem, c.blue.x, c.blue.y)) << c.name;
    }

    // The window path takes the DIB section straight from the sample.
    draw.NotifyAllocator(TRUE);
    RECT whole = {0, 0, kTestWidth, kTestHeight};
    draw.SetSourceRect(&whole);
    draw.SetTargetRect(&whole);
    EXPECT_TRUE(draw.DrawImage(s));
    EXPECT_TRUE(draw.UsingImageAllocator());

    w.DoneWithWindow();
    // The target bitmap is selected out before it is deleted, since GDI does not delete a bitmap
    // still selected into a DC.
    SelectObject(mem, old);
    DeleteObject(target);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    s->Release();
    alloc->Decommit();
}

TEST(CImageDisplay, AcceptsRgbTypesItCanShow)
{
    CImageDisplay display;
    // Whatever the desktop mode, the display is expected to run at 8 bits per pixel or more and
    // report a positive width.
    EXPECT_GE(display.GetDisplayDepth(), 8);
    EXPECT_GT(display.GetDisplayFormat()->bmiHeader.biWidth, 0);

    struct Case {
        const char *name;
        WORD bits;
        DWORD compression;
        const GUID *subtype;
        LONG width;
        HRESULT hr;
    } cases[] = {
        {"rgb32", 32, BI_RGB, &MEDIASUBTYPE_RGB32, 16, S_OK},
        {"rgb24", 24, BI_RGB, &MEDIASUBTYPE_RGB24, 16, S_OK},
        {"rgb565", 16, BI_BITFIELDS, &MEDIASUBTYPE_RGB565, 16, S_OK},
        {"subtype disagrees with depth", 24, BI_RGB, &MEDIASUBTYPE_RGB32, 16, E_INVALIDARG},
        {"compressed", 16, MAKEFOURCC('Y', 'U', 'Y', '2'), &MEDIASUBTYPE_YUY2, 16, E_INVALIDARG},
        {"no width", 32, BI_RGB, &MEDIASUBTYPE_RGB32, 0, E_INVALIDARG},
    };
    // Each case starts from the test type and changes only subtype, bit count, compression and
    // width, so a refusal is tied to the field that case alters.
    for (const Case &c : cases) {
        CMediaType t;
        MakeTestVideoType(&t);
        t.SetSubtype(c.subtype);
        auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(t.Format());
        vih->bmiHeader.biBitCount = c.bits;
        vih->bmiHeader.biCompression = c.compression;
        vih->bmiHeader.biWidth = c.width;
        EXPECT_EQ(c.hr, display.CheckMediaType(&t)) << c.name;
    }
}

}  // namespace
