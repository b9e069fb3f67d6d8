#include "D3DRendererTestSupport.h"

#include "SettledPicture.h"

bool WaitForDevice(CBaseDirect3DStereoSampleRenderer *r, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        TestWindow::Pump();
        if (r->HasDevice() && !r->IsRequestPending())
            return true;
        Sleep(2);
    }
    return false;
}

bool ShowInWindow(CBaseDirect3DStereoSampleRenderer *r, int x, int y, int w, int h)
{
    TestWindow &window = SharedTestWindow(x, y, w, h);
    if (!window.hwnd())
        return false;
    r->SetWindow(window.hwnd());
    r->SetScreenOrigin(POINT{x, y});
    r->SetTargetRect(RECT{0, 0, w, h});
    return WaitForDevice(r);
}

namespace {

// A colour no test frame or renderer border uses: the window shows it before
// each draw, so a read can tell a presented frame from what was there before.
constexpr DWORD kUndrawn = 0x5A1F6B;

bool AnyUndrawn(const Pixels &p)
{
    for (DWORD c : p.data)
        if ((c & 0xFFFFFF) == kUndrawn)
            return true;
    return false;
}

bool AllUndrawn(const Pixels &p)
{
    if (p.data.empty())
        return false;
    for (DWORD c : p.data)
        if ((c & 0xFFFFFF) != kUndrawn)
            return false;
    return true;
}

// Paints the client area with kUndrawn through GDI and waits until the
// screen shows it.
void ShowUndrawn(HWND hwnd, DWORD deadline)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH brush = CreateSolidBrush(RGB((kUndrawn >> 16) & 0xFF, (kUndrawn >> 8) & 0xFF, kUndrawn & 0xFF));
    do {
        HDC hdc = GetDC(hwnd);
        FillRect(hdc, &rc, brush);
        GdiFlush();
        ReleaseDC(hwnd, hdc);
        TestWindow::Pump();
        if (AllUndrawn(ReadScreen(hwnd)))
            break;
        Sleep(5);
    } while (static_cast<LONG>(deadline - GetTickCount()) > 0);
    DeleteObject(brush);
}

// Reads the window until two reads 50 ms apart agree: a page-flipping output
// presents both eyes in each draw, and once drawing stops the screen settles
// on the eye presented last.
Pixels Settled(HWND hwnd, DWORD deadline)
{
    Pixels p;
    jovtest::ReadUntilSettled(
        &p,
        [hwnd](Pixels *out) {
            *out = ReadScreen(hwnd);
            return true;
        },
        [](const Pixels &a, const Pixels &b) { return a.data == b.data; }, [](const Pixels &) { return false; },
        [](DWORD ms) {
            Sleep(ms);
            TestWindow::Pump();
        },
        deadline);
    return p;
}

}  // namespace

Pixels DrawAndRead(CBaseDirect3DStereoSampleRenderer *r, CStereoSampleContainer &pair, bool repaint)
{
    HWND hwnd = r->GetWindow();
    const DWORD deadline = GetTickCount() + 30000;
    ShowUndrawn(hwnd, deadline);
    HDC hdc = GetDC(hwnd);
    while (r->Draw(&pair, hdc, repaint) != S_OK && static_cast<LONG>(deadline - GetTickCount()) > 0) {
        TestWindow::Pump();
        Sleep(2);
    }
    // The screen shows a presented frame one present later under Wine, and
    // later still on a loaded machine, so what it shows after one draw may
    // be an earlier present (a cleared back buffer, or the window as it was
    // before). The renderer filter redraws continuously; so does this, until
    // the screen, once settled, shows the same after two draws in a row and
    // no pixel of the window is left as it was before the first. A draw that
    // presented nothing (skipped while a device is being made, whose own
    // presents show black) does not count as one of the two.
    Pixels p, last;
    bool presentedBefore = false;
    while (static_cast<LONG>(deadline - GetTickCount()) > 0) {
        TestWindow::Pump();
        const bool presented = r->Draw(&pair, hdc, true) == S_OK;
        p = Settled(hwnd, deadline);
        if (presented && presentedBefore && !AnyUndrawn(p) && p.data == last.data)
            break;
        last = p;
        presentedBefore = presented;
    }
    ReleaseDC(hwnd, hdc);
    return p;
}
