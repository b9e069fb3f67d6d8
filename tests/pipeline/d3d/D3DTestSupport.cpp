/*
 * Makes the test window and keeps it placed, pumps its messages, reads pixels back from the screen
 * or from a device's render target, and creates a windowed device and filled textures for the
 * Direct3D tests. SharedTestWindow keeps one window for the process and places it anew on each
 * call. Each window change is followed by Pump, so moves and shows are handled before the next
 * read. Both readbacks return an empty Pixels on failure, which Pixels::at reads as kNoPixel.
 */
#include "D3DTestSupport.h"

#include "tools/ScreenPixels.h"

namespace {

const char kClass[] = "JovD3DTestWindow";

LRESULT CALLBACK TestWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void RegisterOnce()
{
    // Registration happens once per process; every later window reuses the class.
    static bool done = false;
    if (done)
        return;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TestWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClass;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    done = true;
}

}  // namespace

TestWindow::TestWindow(int x, int y, int w, int h) : m_w(w), m_h(h)
{
    RegisterOnce();
    // A cold Wine server has been seen to refuse the first window of a process.
    for (int attempt = 0; attempt < 3 && !m_hwnd; ++attempt) {
        // WS_POPUP has no border or caption, so the window rectangle is the client area at (x, y,
        // w, h). WS_EX_TOPMOST keeps other windows from covering it while the screen is read.
        m_hwnd = CreateWindowExA(WS_EX_TOPMOST, kClass, "d3d test", WS_POPUP | WS_VISIBLE, x, y, w, h,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!m_hwnd)
            Sleep(200);
    }
    // Handles the creation and show messages before any caller draws or reads.
    Pump();
}

TestWindow::~TestWindow()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    Pump();
}

void TestWindow::MoveTo(int x, int y)
{
    SetWindowPos(m_hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
}

void TestWindow::Resize(int w, int h)
{
    m_w = w;
    m_h = h;
    SetWindowPos(m_hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
}

void TestWindow::Place(int x, int y, int w, int h)
{
    m_w = w;
    m_h = h;
    SetWindowPos(m_hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
}

TestWindow &SharedTestWindow(int x, int y, int w, int h)
{
    // Made on the first call with that caller's placement and never deleted, so its destructor
    // never runs. Each call, the first included, then places it with Place.
    static TestWindow *window = new TestWindow(x, y, w, h);
    window->Place(x, y, w, h);
    return *window;
}

void TestWindow::Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

Pixels ReadScreen(HWND hwnd)
{
    Pixels p;
    // A failed read resets the result to an empty Pixels with zero width and height.
    if (!jovtools::ReadClient(hwnd, &p.data, &p.width, &p.height))
        p = Pixels();
    return p;
}

Pixels ReadRenderTarget(IDirect3DDevice9 *device)
{
    Pixels p;
    IDirect3DSurface9 *target = nullptr, *copy = nullptr;
    if (FAILED(device->GetRenderTarget(0, &target)))
        return p;
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    // A render target cannot be locked directly, so it is copied into a system-memory surface of
    // the same size and format, and that copy is locked.
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                      &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            p.width = desc.Width;
            p.height = desc.Height;
            p.data.resize(static_cast<size_t>(p.width) * p.height);
            // Rows are copied one at a time because lr.Pitch may be wider than width * 4. For
            // example, 64 pixels copy 256 bytes per row. This assumes a 4-byte pixel format.
            for (int y = 0; y < p.height; ++y)
                memcpy(&p.data[static_cast<size_t>(y) * p.width],
                       static_cast<BYTE *>(lr.pBits) + y * lr.Pitch, p.width * 4);
            copy->UnlockRect();
        }
    }
    if (copy)
        copy->Release();
    target->Release();
    return p;
}

IDirect3DDevice9 *CreateTestDevice(HWND hwnd, IDirect3D9 **ppD3D)
{
    *ppD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!*ppD3D)
        return nullptr;
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    // In windowed mode, D3DFMT_UNKNOWN takes the current display format, and the zero width and
    // height take the window's client size.
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    IDirect3DDevice9 *device = nullptr;
    if (FAILED((*ppD3D)->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED |
                                          D3DCREATE_FPU_PRESERVE,
                                      &pp, &device)))
        return nullptr;
    return device;
}

IDirect3DTexture9 *CreateFilledTexture(IDirect3DDevice9 *device, int w, int h, DWORD (*colour)(int x, int y))
{
    IDirect3DTexture9 *texture = nullptr;
    // Creates one level with no mipmaps, in the managed pool.
    if (FAILED(device->CreateTexture(w, h, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(texture->LockRect(0, &lr, nullptr, 0))) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<DWORD *>(static_cast<BYTE *>(lr.pBits) + y * lr.Pitch)[x] = colour(x, y);
        texture->UnlockRect(0);
    }
    return texture;
}
