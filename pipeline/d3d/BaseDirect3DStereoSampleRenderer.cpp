#include "pipeline/d3d/BaseDirect3DStereoSampleRenderer.h"
#include "platform/com/ComPtr.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/RendererGeometry.h"
#include "pipeline/WindowHelpers.h"
#include "pipeline/StereoSampleContainer.h"
#include "pipeline/d3d/D3DDrawing.h"

#include <uuids.h>

#include <algorithm>

namespace {

constexpr UINT kSdkVersion = 32;
// Opaque black for cleared back buffers.
constexpr D3DCOLOR kBlack = 0xFF000000;
// A device release waits for the graphics processor; a lost device could keep
// the query pending for ever, so the wait gives up after this long.
constexpr DWORD kQueryWaitMs = 1000;
// How often the device thread looks at its window while a device exists, and
// the longest it waits for a frame to end before looking at the busy flag again.
constexpr DWORD kWindowWatchMs = 100;
constexpr DWORD kIdleWaitMs = 50;
// A creation that failed is tried again after this long, the wait doubling
// with each further failure up to the longest: nothing else would ask again
// while the window, its size and the frame stay as they are.
constexpr DWORD kFirstRetryMs = 100;
constexpr DWORD kLongestRetryMs = 2000;

bool IsTextureSubtype(const GUID &subtype)
{
    return subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32 || subtype == MEDIASUBTYPE_RGB24 ||
           subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_YUY2;
}

// Making the Direct3D object enumerates the adapters, which costs a GL
// context or more on some systems (and each of those X requests is a chance
// for the display connection to stall while another thread reads the
// screen). The renderers of a process share one object, made again only when
// the number of monitors has changed since. It lives until the process ends:
// releasing it while a module unloads would run the driver under the loader
// lock.
IDirect3D9 *AcquireDirect3D()
{
    static CRITICAL_SECTION *lock = [] {
        auto *cs = new CRITICAL_SECTION;
        InitializeCriticalSection(cs);
        return cs;
    }();
    static IDirect3D9 *shared = nullptr;
    static int monitors = 0;
    EnterCriticalSection(lock);
    const int now = GetSystemMetrics(SM_CMONITORS);
    if (shared && now != monitors) {
        shared->Release();
        shared = nullptr;
    }
    if (!shared) {
        shared = Direct3DCreate9(kSdkVersion);
        monitors = now;
    }
    if (shared)
        shared->AddRef();
    IDirect3D9 *answer = shared;
    LeaveCriticalSection(lock);
    return answer;
}

// Frame sizes keep the header's signed height; the texture is made for its magnitude.
SIZE TextureSizeOf(SIZE frame) { return SIZE{frame.cx, frame.cy < 0 ? -frame.cy : frame.cy}; }

void WaitForQuery(IDirect3DQuery9 *query)
{
    if (!query)
        return;
    query->Issue(D3DISSUE_END);
    DWORD start = GetTickCount();
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE && GetTickCount() - start < kQueryWaitMs)
        ;
}

}  // namespace

CBaseDirect3DStereoSampleRenderer::CBaseDirect3DStereoSampleRenderer(int colorScheme)
    : m_nColorScheme(colorScheme)
{
    m_hQuit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hCreate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hBusy = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hIdle = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    m_bParitySwapEnabled = true;
    m_bPresentPerEye = colorScheme == 0;
    if (colorScheme == 0)
        m_nColorTransformType = 0;
    if (m_hQuit && m_hCreate && m_hRelease && m_hBusy && m_hIdle)
        CAMThread::Create();
}

CBaseDirect3DStereoSampleRenderer::~CBaseDirect3DStereoSampleRenderer()
{
    StopDeviceThread();
    // Without a thread (it could not start) the device may still exist.
    ReleaseDevice();
    for (HANDLE h : {m_hQuit, m_hCreate, m_hRelease, m_hBusy, m_hIdle})
        if (h)
            CloseHandle(h);
}

// Device thread

// The busy flag is tested under the device lock, so no frame can start between
// the test and the work: a frame is never torn down half drawn.
template <class Work> void CBaseDirect3DStereoSampleRenderer::RunWhenIdle(Work work)
{
    for (;;) {
        {
            CAutoLock lock(&m_csDevice);
            if (!IsSet(m_hBusy)) {
                work();
                return;
            }
        }
        // The frame being drawn sets the idle event when it ends.
        WaitForSingleObject(m_hIdle, kIdleWaitMs);
    }
}

DWORD CBaseDirect3DStereoSampleRenderer::ThreadProc()
{
    m_bThreadRunning = true;
    DWORD retryMs = 0;  // after a failed creation: how long until the next try
    while (!IsSet(m_hQuit) || IsSet(m_hRelease)) {
        if (IsSet(m_hRelease))
            RunWhenIdle([this, &retryMs] {
                ResetEvent(m_hRelease);
                ReleaseDevice();
                retryMs = 0;
            });
        if (m_hWnd && IsSet(m_hCreate))
            RunWhenIdle([this, &retryMs] {
                ResetEvent(m_hCreate);
                ReleaseDevice();
                CreateDevice();
                CreateTextures();
                // Only a creation that was meant to make a device failed: a
                // full-screen change in progress asks again when it is done.
                if (m_pDevice || m_nFullScreenState < FullScreen_On || !IsWindow(m_hWnd))
                    retryMs = 0;
                else
                    retryMs = retryMs ? (std::min)(2 * retryMs, kLongestRetryMs) : kFirstRetryMs;
            });
        bool watching = false;
        {
            CAutoLock lock(&m_csDevice);
            watching = m_hWnd && m_pDevice;
            if (m_hWnd && m_pDevice) {
                HMONITOR monitor = GetWindowMonitor();
                if (monitor != m_hMonitor) {
                    // The first monitor seen after creation is only noted.
                    if (m_hMonitor)
                        SetEvent(m_hCreate);
                    m_hMonitor = monitor;
                }
                // Present would stretch a back buffer of the old size over the
                // new client area; the window may be resized after the caller
                // gave the new target, so the window itself is watched.
                if (ClientSizeDiffersFromDevice())
                    SetEvent(m_hCreate);
            } else {
                m_hMonitor = nullptr;
            }
        }
        // Asleep until there is work. A device's window is looked at a few
        // times a second (a move to another monitor, a resize that no caller
        // reported); a creation asked for before the window is known is
        // retried as often; with neither the thread waits for its events alone.
        HANDLE events[3] = {m_hQuit, m_hRelease, m_hCreate};
        const bool createPending = !m_hWnd && IsSet(m_hCreate);
        const DWORD count = createPending ? 2 : 3;
        const DWORD timeout = (watching || createPending) ? kWindowWatchMs : retryMs ? retryMs : INFINITE;
        if (WaitForMultipleObjects(count, events, FALSE, timeout) == WAIT_TIMEOUT && retryMs && !watching)
            SetEvent(m_hCreate);
    }
    ResetEvent(m_hQuit);
    {
        CAutoLock lock(&m_csDevice);
        ReleaseDevice();
    }
    m_bThreadRunning = false;
    return 0;
}

void CBaseDirect3DStereoSampleRenderer::StopDeviceThread()
{
    if (!ThreadExists())
        return;
    SetEvent(m_hQuit);
    // Creating or releasing a device may send to the window, whose thread is
    // often the one waiting here.
    while (m_bThreadRunning)
        AnswerSentMessages(10);
    CAMThread::Close();
}

UINT CBaseDirect3DStereoSampleRenderer::GetAdapterForWindow()
{
    CAutoLock lock(&m_csDevice);
    if (!m_pD3D)
        return 0;
    HMONITOR monitor = GetWindowMonitor();
    const UINT count = m_pD3D->GetAdapterCount();
    for (UINT i = 0; i < count; ++i)
        if (m_pD3D->GetAdapterMonitor(i) == monitor)
            return i;
    return 0;
}

void CBaseDirect3DStereoSampleRenderer::CreateDevice()
{
    CAutoLock lock(&m_csDevice);
    if (!m_hWnd || m_nFullScreenState < FullScreen_On)
        return;
    m_pD3D = AcquireDirect3D();
    if (!m_pD3D)
        return;
    UINT adapter = GetAdapterForWindow();
    ZeroMemory(&m_presentParams, sizeof m_presentParams);
    HRESULT hr = m_pD3D->GetAdapterDisplayMode(adapter, &m_displayMode);
    if (FAILED(hr) && adapter != 0) {
        adapter = 0;
        hr = m_pD3D->GetAdapterDisplayMode(adapter, &m_displayMode);
    }
    if (FAILED(hr)) {
        ReleaseDevice();
        return;
    }

    D3DPRESENT_PARAMETERS &pp = m_presentParams;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = m_hWnd;
    pp.Windowed = TRUE;
    pp.BackBufferWidth = 0;
    pp.BackBufferHeight = 0;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.EnableAutoDepthStencil = FALSE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    pp.Flags = 0;

    RECT client = {0, 0, 0, 0};
    GetClientRect(m_hWnd, &client);
    const SIZE clientSize = {client.right - client.left, client.bottom - client.top};
    if (m_nFullScreenState == FullScreen_On && m_bExclusiveFullScreenAllowed &&
        clientSize.cx == static_cast<LONG>(m_displayMode.Width) &&
        clientSize.cy == static_cast<LONG>(m_displayMode.Height)) {
        pp.Windowed = FALSE;
        pp.BackBufferFormat = m_displayMode.Format;
        pp.BackBufferWidth = m_displayMode.Width;
        pp.BackBufferHeight = m_displayMode.Height;
        pp.FullScreen_RefreshRateInHz = m_displayMode.RefreshRate;
    }

    hr = m_pD3D->CreateDevice(adapter, D3DDEVTYPE_HAL, m_hWnd,
                              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE |
                                  D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE,
                              &pp, &m_pDevice);
    if (FAILED(hr)) {
        m_pDevice = nullptr;
        ReleaseDevice();
        return;
    }
    m_pDevice->GetSwapChain(0, &m_pSwapChain);
    m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &m_pQuery);

    m_szDevice = clientSize;
    CreateResources();
    if (m_bUseClipRects)
        m_pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    m_pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);

    // Flush every back buffer to black so no stale picture shows.
    const UINT count = pp.BackBufferCount ? pp.BackBufferCount : 1;
    for (UINT i = 0; m_pSwapChain && i < 2 * count; ++i) {
        IDirect3DSurface9 *back = nullptr;
        if (SUCCEEDED(m_pDevice->GetBackBuffer(0, i % count, D3DBACKBUFFER_TYPE_MONO, &back))) {
            m_pDevice->SetRenderTarget(0, back);
            m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
            back->Release();
        }
        m_pSwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    }
    if (!m_pSwapChain)
        ReleaseDevice();
}

void CBaseDirect3DStereoSampleRenderer::ReleaseDevice()
{
    CAutoLock lock(&m_csDevice);
    WaitForQuery(m_pQuery);
    ReleaseTextures();
    SafeRelease(m_pLeftTexture);
    SafeRelease(m_pRightTexture);
    SafeRelease(m_pEvenStencil);
    SafeRelease(m_pOddStencil);
    SafeRelease(m_pSwapChain);
    if (m_pDevice)
        m_pDevice->EvictManagedResources();
    WaitForQuery(m_pQuery);
    SafeRelease(m_pQuery);
    SafeRelease(m_pDevice);
    SafeRelease(m_pD3D);
    m_szDevice = SIZE{0, 0};
    // The next device has no textures yet, whatever frame they were made for
    // last: the device thread makes them with the device only while the
    // renderer holds a pair, and otherwise the first frame drawn makes them.
    m_szTexturesFor[0] = m_szTexturesFor[1] = SIZE{0, 0};
}

bool CBaseDirect3DStereoSampleRenderer::HasDevice()
{
    CAutoLock lock(&m_csDevice);
    return m_pDevice != nullptr;
}

SIZE CBaseDirect3DStereoSampleRenderer::GetDeviceSize()
{
    CAutoLock lock(&m_csDevice);
    return m_szDevice;
}

bool CBaseDirect3DStereoSampleRenderer::IsRequestPending()
{
    return IsSet(m_hQuit) || IsSet(m_hCreate) || IsSet(m_hRelease);
}

// Textures

void CBaseDirect3DStereoSampleRenderer::CreateTextures()
{
    CAutoLock lock(&m_csDevice);
    if (!m_pDevice || !m_pContainer)
        return;
    m_szTexturesFor[0] = m_pContainer->GetLeft()->GetFrameSize();
    m_szTexturesFor[1] = m_pContainer->GetRight()->GetFrameSize();
    m_bTexturesForSingle = m_pContainer->IsSingleInput();
    CreateTexture(&m_pLeftTexture, m_pContainer->GetLeft(), &m_szLeftTexture);
    bool made = m_pLeftTexture != nullptr;
    if (!m_pContainer->IsSingleInput()) {
        CreateTexture(&m_pRightTexture, m_pContainer->GetRight(), &m_szRightTexture);
        made = made && m_pRightTexture;
    }
    if (!made)
        ReleaseTextures();
}

void CBaseDirect3DStereoSampleRenderer::CreateTexture(IDirect3DTexture9 **ppTexture, CSampleContainer *pView,
                                                      SIZE *pSize)
{
    CAutoLock lock(&m_csDevice);
    if (!m_pDevice || !pView)
        return;
    const SIZE size = TextureSizeOf(pView->GetFrameSize());
    if (*ppTexture) {
        if (pSize->cx == size.cx && pSize->cy == size.cy)
            return;
        ReleaseTexture(ppTexture, pSize);
    }
    CMediaType mt;
    if (FAILED(pView->GetMediaType(&mt)) || !IsTextureSubtype(*mt.Subtype()))
        return;
    HRESULT hr = m_pDevice->CreateTexture(size.cx, size.cy, 1, 0, m_displayMode.Format, D3DPOOL_MANAGED,
                                          ppTexture, nullptr);
    if (SUCCEEDED(hr) && *ppTexture)
        *pSize = size;
    else
        ReleaseTexture(ppTexture, pSize);
}

void CBaseDirect3DStereoSampleRenderer::ReleaseTextures()
{
    CAutoLock lock(&m_csDevice);
    ReleaseTexture(&m_pLeftTexture, &m_szLeftTexture);
    ReleaseTexture(&m_pRightTexture, &m_szRightTexture);
    m_bLastUploadSucceeded = false;
    if (m_pDevice)
        m_pDevice->EvictManagedResources();
}

void CBaseDirect3DStereoSampleRenderer::ReleaseTexture(IDirect3DTexture9 **ppTexture, SIZE *pSize)
{
    CAutoLock lock(&m_csDevice);
    SafeRelease(*ppTexture);
    *pSize = SIZE{0, 0};
}

// Textures are made with the device; a stream that starts, or changes its
// frame size, after the device exists gets them at its next frame.
bool CBaseDirect3DStereoSampleRenderer::TexturesMatchViews()
{
    const SIZE left = m_pContainer->GetLeft()->GetFrameSize();
    const SIZE right = m_pContainer->GetRight()->GetFrameSize();
    return left.cx == m_szTexturesFor[0].cx && left.cy == m_szTexturesFor[0].cy &&
           right.cx == m_szTexturesFor[1].cx && right.cy == m_szTexturesFor[1].cy &&
           m_pContainer->IsSingleInput() == m_bTexturesForSingle;
}

bool CBaseDirect3DStereoSampleRenderer::UploadSample(CSampleContainer *pView, IDirect3DTexture9 *pTexture,
                                                     SIZE texSize)
{
    CAutoLock lock(&m_csDevice);
    if (!pView || !pTexture)
        return false;
    const SIZE frame = pView->GetFrameSize();
    if (frame.cx < 1 || frame.cy == 0)
        return false;
    FrameGeometry geometry;
    if (FAILED(GetFrameGeometry(pView->GetBitmapHeader(), &geometry)))
        return false;
    IMediaSample *pSample = nullptr;
    pView->GetSample(&pSample);
    if (!pSample)
        return false;
    BYTE *pBits = nullptr;
    bool copied = false;
    // Never read past the sample's buffer, whatever the type claims.
    if (SUCCEEDED(GetSampleBuffer(pSample, &pBits)) && pBits && pSample->GetSize() >= 0 &&
        static_cast<DWORD>(pSample->GetSize()) >= geometry.imageSize)
        copied = UploadFrameRows(pTexture, texSize, pBits, geometry);
    pSample->Release();
    return copied;
}

// Drawing one eye

bool CBaseDirect3DStereoSampleRenderer::StretchBltRect(HDC, HDC, int, const RECT &, const RECT &, DWORD)
{
    return false;
}

bool CBaseDirect3DStereoSampleRenderer::DrawSampleToDC(HDC, const CMediaType *, IMediaSample *, int eye,
                                                       const RECT &rcSource, const RECT &rcDest, DWORD)
{
    CAutoLock lock(&m_csDevice);
    if (!m_pLeftTexture && !m_pRightTexture)
        return DrawWithoutTexture();
    if (!m_pDevice || !m_pContainer)
        return false;
    IDirect3DTexture9 *texture = eye == 0 ? m_pLeftTexture : m_pRightTexture;
    SIZE texSize = eye == 0 ? m_szLeftTexture : m_szRightTexture;
    CSampleContainer *pView = m_pContainer->GetView(eye);
    if (!texture) {
        texture = eye == 0 ? m_pRightTexture : m_pLeftTexture;
        texSize = eye == 0 ? m_szRightTexture : m_szLeftTexture;
    }

    RECT draw =
        RendererGeometry::IntersectOrEither(eye == 0 ? GetLeftDrawRect() : GetRightDrawRect(), rcDest);
    if (m_bComputeCommonArea)
        draw = RendererGeometry::IntersectOrEither(draw, m_rcCommon);
    if (RendererGeometry::IsEmpty(draw))
        return false;
    // An eye reaching past the back buffer of a window that has been resized
    // waits for the device of the new size rather than being drawn squeezed:
    // the device is asked for now (the window watch would see the new size
    // only later) and this frame is not presented, so the screen keeps the
    // last whole picture instead of one with an eye missing. When the back
    // buffer already has the window's size no other device is coming (the
    // target itself reaches past the window): the eye is drawn clipped to
    // the window, as the other families draw it.
    if (!ClampToBackBuffer(&draw, m_szDevice) && ClientSizeDiffersFromDevice()) {
        SetEvent(m_hCreate);
        m_bFrameAwaitsDevice = true;
        return false;
    }
    if (RendererGeometry::IsEmpty(draw))
        return false;
    m_pDevice->SetScissorRect(&draw);

    // The source rectangle counts rows in the frame's buffer order; the texture
    // holds the picture top row first, so a bottom-up frame's rows are turned
    // round here. Every family then shows the same part of the picture.
    RECT source = rcSource;
    const BITMAPINFOHEADER *pbih = pView->GetBitmapHeader();
    if (pbih && pbih->biHeight > 0) {
        source.top = texSize.cy - rcSource.bottom;
        source.bottom = texSize.cy - rcSource.top;
    }
    return SUCCEEDED(DrawTexturedQuad(m_pDevice, texture, texSize, source, rcDest));
}

void CBaseDirect3DStereoSampleRenderer::DrawViewAtTarget(CSampleContainer *pView, int eye, HDC hdc)
{
    CAutoLock lock(&m_csDevice);
    CBaseStereoSampleRenderer::DrawViewAtTarget(pView, eye, hdc);
}

// Frame sequence

void CBaseDirect3DStereoSampleRenderer::BeginFrame(HDC, bool repaint)
{
    CAutoLock lock(&m_csDevice);
    SetEvent(m_hBusy);
    ResetEvent(m_hIdle);
    m_bFrameAwaitsDevice = false;
    if (!m_pDevice)
        return;
    if (m_pContainer && !TexturesMatchViews())
        CreateTextures();
    if (!(repaint && m_bLastUploadSucceeded)) {
        if (m_pLeftTexture && !m_pRightTexture) {
            m_bLastUploadSucceeded = UploadSample(m_pContainer->GetLeft(), m_pLeftTexture, m_szLeftTexture);
        } else if (m_pLeftTexture && m_pRightTexture) {
            m_bLastUploadSucceeded = UploadSample(m_pContainer->GetLeft(), m_pLeftTexture, m_szLeftTexture);
            m_bLastUploadSucceeded =
                UploadSample(m_pContainer->GetRight(), m_pRightTexture, m_szRightTexture) &&
                m_bLastUploadSucceeded;
        }
    }
    if (!m_bPresentPerEye) {
        ClearBackBuffer();
        m_pDevice->BeginScene();
    }
}

void CBaseDirect3DStereoSampleRenderer::ClearBackBuffer()
{
    IDirect3DSurface9 *back = nullptr;
    if (SUCCEEDED(m_pDevice->GetBackBuffer(0, m_presentParams.BackBufferCount - 1, D3DBACKBUFFER_TYPE_MONO,
                                           &back))) {
        m_pDevice->SetRenderTarget(0, back);
        back->Release();
    }
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
}

void CBaseDirect3DStereoSampleRenderer::BeginEye(int eye)
{
    CAutoLock lock(&m_csDevice);
    if (!m_pDevice)
        return;
    if (m_bPresentPerEye)
        ClearBackBuffer();
    if (m_nColorScheme) {
        if (TakesLeftEyePlace(eye))
            SetLeftColorMask();
        else
            SetRightColorMask();
    }
    SelectEyeStencil(eye);
    if (m_bPresentPerEye)
        m_pDevice->BeginScene();
}

void CBaseDirect3DStereoSampleRenderer::PresentFrame(int eye)
{
    if (m_bFrameAwaitsDevice)
        return;
    if (!CanPresentToWindow(m_hWnd)) {
        Sleep(1);
        return;
    }
    if (eye == 0)
        BeforeLeftPresent();
    else if (eye == 1)
        BeforeRightPresent();
    GetPresentValue();
    if (m_pSwapChain && SUCCEEDED(m_pSwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0)))
        ++m_nPresents;
    if (eye == 0)
        AfterLeftPresent();
    else if (eye == 1)
        AfterRightPresent();
}

void CBaseDirect3DStereoSampleRenderer::EndEye(int eye)
{
    CAutoLock lock(&m_csDevice);
    if (!m_pDevice)
        return;
    if (m_bPresentPerEye) {
        m_pDevice->EndScene();
        PresentFrame(eye);
    }
    if (m_nColorScheme)
        SetAllColorsMask();
    ClearEyeStencil();
}

void CBaseDirect3DStereoSampleRenderer::BeginLeftEye(HDC) { BeginEye(0); }
void CBaseDirect3DStereoSampleRenderer::EndLeftEye(HDC) { EndEye(0); }
void CBaseDirect3DStereoSampleRenderer::BeginRightEye(HDC) { BeginEye(1); }
void CBaseDirect3DStereoSampleRenderer::EndRightEye(HDC) { EndEye(1); }

void CBaseDirect3DStereoSampleRenderer::EndFrame(HDC)
{
    CAutoLock lock(&m_csDevice);
    if (m_pDevice && !m_bPresentPerEye) {
        m_pDevice->EndScene();
        PresentFrame(-1);
    }
    if (m_pDevice && m_nColorScheme)
        SetAllColorsMask();
    ResetEvent(m_hBusy);
    SetEvent(m_hIdle);
}

HRESULT CBaseDirect3DStereoSampleRenderer::DrawFrame(HDC hdc, bool repaint)
{
    m_bRepaint = repaint;
    if (IsRequestPending())
        return S_FALSE;
    // Without a device, or with a window that cannot take a present, nothing
    // reached the screen: S_FALSE says so.
    const auto presents = [this] {
        CAutoLock lock(&m_csDevice);
        return m_nPresents;
    };
    const unsigned before = presents();
    const HRESULT hr = CBaseStereoSampleRenderer::DrawFrame(hdc, repaint);
    return hr == S_OK && presents() == before ? S_FALSE : hr;
}

// Stencils and colour masks

void CBaseDirect3DStereoSampleRenderer::CreateResources()
{
    CAutoLock lock(&m_csDevice);
    if (!m_pDevice || !IsInterlaced())
        return;
    D3DSURFACE_DESC desc = {};
    IDirect3DSurface9 *back = nullptr;
    if (FAILED(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return;
    back->GetDesc(&desc);
    back->Release();
    const SIZE size = {static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (FAILED(CreateStencilSurface(m_pDevice, size, &m_pEvenStencil)) ||
        FAILED(CreateStencilSurface(m_pDevice, size, &m_pOddStencil))) {
        SafeRelease(m_pEvenStencil);
        SafeRelease(m_pOddStencil);
        return;
    }
    // The masks cover the whole back buffer. The device thread may make the
    // device before the caller has given the target (still empty then), so
    // the lines are not clipped to the target's viewport: an empty one would
    // leave both masks blank, and every frame black, until the next device.
    SetViewportSize(size);
    m_pDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    m_pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    m_pDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    m_pDevice->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    m_pDevice->SetRenderState(D3DRS_STENCILREF, 1);
    m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    DrawLineStencil(m_pDevice, m_pEvenStencil, IsColumnInterlaced(), 0, size);
    DrawLineStencil(m_pDevice, m_pOddStencil, IsColumnInterlaced(), 1, size);
    m_pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    m_pDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    m_pDevice->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    m_pDevice->SetRenderState(D3DRS_STENCILREF, 1);
    m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, kD3DAllColorsMask);
    SetViewportSize(GetTargetSize());
}

void CBaseDirect3DStereoSampleRenderer::SetViewportSize(SIZE size)
{
    D3DVIEWPORT9 viewport = {0, 0, static_cast<DWORD>(size.cx), static_cast<DWORD>(size.cy), 0.0f, 1.0f};
    m_pDevice->SetViewport(&viewport);
}

void CBaseDirect3DStereoSampleRenderer::SelectEyeStencil(int eye)
{
    CAutoLock lock(&m_csDevice);
    if (!m_pDevice)
        return;
    if (!IsInterlaced()) {
        m_pDevice->SetDepthStencilSurface(nullptr);
        return;
    }
    m_pDevice->SetDepthStencilSurface(TakesLeftEyePlace(eye) ? m_pEvenStencil : m_pOddStencil);
}

void CBaseDirect3DStereoSampleRenderer::ClearEyeStencil()
{
    CAutoLock lock(&m_csDevice);
    if (m_pDevice)
        m_pDevice->SetDepthStencilSurface(nullptr);
}

void CBaseDirect3DStereoSampleRenderer::SetLeftColorMask()
{
    CAutoLock lock(&m_csDevice);
    if (m_pDevice)
        m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, GetLeftColorWriteMask(m_nColorScheme));
}

void CBaseDirect3DStereoSampleRenderer::SetRightColorMask()
{
    CAutoLock lock(&m_csDevice);
    if (m_pDevice)
        m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, GetRightColorWriteMask(m_nColorScheme));
}

void CBaseDirect3DStereoSampleRenderer::SetAllColorsMask()
{
    CAutoLock lock(&m_csDevice);
    if (m_pDevice)
        m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, kD3DAllColorsMask);
}

// Settings and layout

bool CBaseDirect3DStereoSampleRenderer::IsOddScreenPosition()
{
    if (!IsInterlaced())
        return false;
    return IsOddCoordinate(IsColumnInterlaced() ? m_ptScreenOrigin.x : m_ptScreenOrigin.y);
}

void CBaseDirect3DStereoSampleRenderer::Update()
{
    CBaseStereoSampleRenderer::Update();
    // The back buffer takes the client size, so that is what must match: a
    // target smaller than the client (letterboxing) needs no new device, and
    // a window resized after its target was given still gets one.
    if (ClientSizeDiffersFromDevice())
        SetEvent(m_hCreate);
}

void CBaseDirect3DStereoSampleRenderer::ForgetContainer()
{
    // Called on the window's thread, to which the device thread may be
    // sending while it holds the device lock.
    CAnsweringAutoLock lock(&m_csDevice);
    CBaseStereoSampleRenderer::ForgetContainer();
}

bool CBaseDirect3DStereoSampleRenderer::ClientSizeDiffersFromDevice()
{
    RECT client = {0, 0, 0, 0};
    if (!m_hWnd || !GetClientRect(m_hWnd, &client))
        return false;
    const SIZE size = {client.right - client.left, client.bottom - client.top};
    // A minimised window keeps its device: it comes back at the old size.
    if (size.cx < 1 || size.cy < 1)
        return false;
    const SIZE device = GetDeviceSize();
    return size.cx != device.cx || size.cy != device.cy;
}

int CBaseDirect3DStereoSampleRenderer::GetColorTransformType()
{
    return m_nColorScheme ? CBaseStereoSampleRenderer::GetColorTransformType() : 0;
}

void CBaseDirect3DStereoSampleRenderer::SetFullScreenState(int state)
{
    if (m_nFullScreenState == (state < 0 ? -state : state))
        return;
    m_nFullScreenState = state;
    if (state < 0) {
        SetEvent(m_hRelease);
        // The device is gone when this returns; a thread that is not running
        // would never answer.
        while (m_bThreadRunning && IsSet(m_hRelease))
            AnswerSentMessages(10);
    } else if (state > 0) {
        SetEvent(m_hCreate);
    }
}

void CBaseDirect3DStereoSampleRenderer::OnWindowChanged(HWND hwndOld, HWND hwndNew)
{
    CBaseStereoSampleRenderer::OnWindowChanged(hwndOld, hwndNew);
    SetEvent(m_hCreate);
}

void CBaseDirect3DStereoSampleRenderer::GetOutputSize(SIZE *pOut, SIZE video)
{
    ApplyLayoutOutputSize(kBothEyesWhole, pOut, video);
}

void CBaseDirect3DStereoSampleRenderer::ComputeLayout()
{
    CBaseStereoSampleRenderer::ComputeLayout();
    CAutoLock lock(&m_csDevice);
    if (m_pDevice)
        SetViewportSize(GetTargetSize());
}

void CBaseDirect3DStereoSampleRenderer::ComputeDestRects(RECT *pLeft, RECT *pRight)
{
    LayoutDestRects(kBothEyesWhole, true, pLeft, pRight);
}
