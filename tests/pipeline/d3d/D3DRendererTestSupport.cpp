#include "D3DRendererTestSupport.h"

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

Pixels DrawAndRead(CBaseDirect3DStereoSampleRenderer *r, CStereoSampleContainer &pair, bool repaint)
{
    HWND hwnd = r->GetWindow();
    HDC hdc = GetDC(hwnd);
    const DWORD start = GetTickCount();
    while (r->Draw(&pair, hdc, repaint) != S_OK && GetTickCount() - start < 5000) {
        TestWindow::Pump();
        Sleep(2);
    }
    // The screen shows a presented frame one present later under Wine; the
    // renderer filter redraws continuously, so present a few more (a draw
    // that presented nothing, S_FALSE, does not count) and give the last
    // one a moment to reach the screen.
    for (int presented = 0; presented < 3 && GetTickCount() - start < 10000;) {
        TestWindow::Pump();
        if (r->Draw(&pair, hdc, true) == S_OK)
            ++presented;
    }
    ReleaseDC(hwnd, hdc);
    Sleep(20);
    TestWindow::Pump();
    return ReadScreen(hwnd);
}
