#include "D3DRendererTestSupport.h"

#include "SettledPicture.h"

#include <gtest/gtest.h>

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

bool TimeLeft(DWORD deadline) { return static_cast<LONG>(deadline - GetTickCount()) > 0; }

// What the screen shows in the window; false, with the test failed, when the
// screen cannot be read at all. That is no picture: taken for one, it would
// wait out every check's time and then name a colour no renderer drew.
bool ReadWindow(HWND hwnd, Pixels *p)
{
    *p = ReadScreen(hwnd);
    if (!p->data.empty())
        return true;
    const DWORD error = GetLastError();
    ADD_FAILURE() << "the screen could not be read back (error " << error << ")";
    return false;
}

// Paints the client area with kUndrawn through GDI and waits until the
// screen shows it.
bool ShowUndrawn(HWND hwnd, DWORD deadline)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH brush = CreateSolidBrush(RGB((kUndrawn >> 16) & 0xFF, (kUndrawn >> 8) & 0xFF, kUndrawn & 0xFF));
    bool read = true;
    Pixels p;
    do {
        HDC hdc = GetDC(hwnd);
        FillRect(hdc, &rc, brush);
        GdiFlush();
        ReleaseDC(hwnd, hdc);
        TestWindow::Pump();
        read = ReadWindow(hwnd, &p);
        if (!read || AllUndrawn(p))
            break;
        Sleep(5);
    } while (TimeLeft(deadline));
    DeleteObject(brush);
    return read;
}

// Reads the window until two reads 50 ms apart agree: a page-flipping output
// presents both eyes in each draw, and once drawing stops the screen settles
// on the eye presented last.
bool Settled(HWND hwnd, DWORD deadline, Pixels *p)
{
    bool read = true;
    jovtest::ReadUntilSettled(
        p,
        [hwnd, &read](Pixels *out) {
            read = ReadWindow(hwnd, out);
            return read;
        },
        [](const Pixels &a, const Pixels &b) { return a.data == b.data; },
        [&read](const Pixels &) { return !read; },
        [](DWORD ms) {
            Sleep(ms);
            TestWindow::Pump();
        },
        deadline);
    return read;
}

}  // namespace

Pixels DrawAndRead(CBaseDirect3DStereoSampleRenderer *r, CStereoSampleContainer &pair, bool repaint)
{
    HWND hwnd = r->GetWindow();
    const DWORD deadline = GetTickCount() + 30000;
    if (!ShowUndrawn(hwnd, deadline))
        return Pixels();
    HDC hdc = GetDC(hwnd);
    bool presented = false;
    while (!(presented = r->Draw(&pair, hdc, repaint) == S_OK) && TimeLeft(deadline)) {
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
    bool presentedBefore = false, settled = false;
    while (presented && TimeLeft(deadline)) {
        TestWindow::Pump();
        const bool presentedNow = r->Draw(&pair, hdc, true) == S_OK;
        if (!Settled(hwnd, deadline, &p))
            break;
        if (presentedNow && presentedBefore && !AnyUndrawn(p) && p.data == last.data) {
            settled = true;
            break;
        }
        last = p;
        presentedBefore = presentedNow;
    }
    ReleaseDC(hwnd, hdc);
    if (!presented)
        ADD_FAILURE() << "the renderer presented no frame within 30 s";
    else if (!settled && !p.data.empty())
        ADD_FAILURE() << "the picture did not settle within 30 s";
    return p;
}
