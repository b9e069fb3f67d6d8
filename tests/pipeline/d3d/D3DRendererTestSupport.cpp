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
    // renderer filter redraws continuously, so draw a few more.
    for (int i = 0; i < 3; ++i) {
        TestWindow::Pump();
        r->Draw(&pair, hdc, true);
    }
    ReleaseDC(hwnd, hdc);
    Sleep(20);
    TestWindow::Pump();
    return ReadScreen(hwnd);
}
