/*
 * Implements a COM object that paints a known pattern through IViewObject and holds the reference
 * count for the face objects it creates. The faces forward QueryInterface, AddRef and Release to
 * it, so one count covers them all, and its QueryInterface hands them out by interface.
 */
#include "TestOleObject.h"

CTestViewObject::CTestViewObject(Kind kind) : m_kind(kind)
{
    // Only the matching kind gets an automation face. The window face is made for every kind but
    // is handed out only once a window is set.
    if (kind == Flash)
        m_flash = new CTestFlashFace(this);
    if (kind == Browser)
        m_browser = new CTestBrowserFace(this);
    m_oleWindow = new CTestOleWindowFace(this);
}

CTestViewObject::~CTestViewObject()
{
    // The fields are typed IUnknown *, so each is cast back to its class for the right destructor;
    // deleting null does nothing.
    delete static_cast<CTestFlashFace *>(m_flash);
    delete static_cast<CTestBrowserFace *>(m_browser);
    delete static_cast<CTestOleWindowFace *>(m_oleWindow);
}

STDMETHODIMP_(ULONG) CTestViewObject::Release()
{
    LONG n = InterlockedDecrement(&m_refs);
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

STDMETHODIMP CTestViewObject::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IViewObject)
        *ppv = static_cast<IViewObject *>(this);
    else if (riid == IID_IShockwaveFlash && m_flash)
        *ppv = m_flash;
    else if (riid == IID_IWebBrowser2 && m_browser)
        *ppv = m_browser;
    else if (riid == IID_IOleWindow && m_window)
        *ppv = m_oleWindow;
    if (!*ppv)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP CTestViewObject::Draw(DWORD dwDrawAspect, LONG, void *, DVTARGETDEVICE *, HDC, HDC hdcDraw,
                                   LPCRECTL lprcBounds, LPCRECTL, BOOL(STDMETHODCALLTYPE *)(ULONG_PTR),
                                   ULONG_PTR)
{
    if (dwDrawAspect != DVASPECT_CONTENT || !hdcDraw || !lprcBounds)
        return E_INVALIDARG;
    InterlockedIncrement(&m_draws);
    m_lastBounds = *lprcBounds;
    RECT all = {lprcBounds->left, lprcBounds->top, lprcBounds->right, lprcBounds->bottom};
    HBRUSH fill = CreateSolidBrush(m_pattern.fill);
    FillRect(hdcDraw, &all, fill);
    DeleteObject(fill);
    // The marker is offset from the bounds' top-left corner: with bounds from (10, 20) and marker
    // (4, 6), it fills (14, 26) to (22, 34).
    RECT marker = {all.left + m_pattern.markerX, all.top + m_pattern.markerY,
                   all.left + m_pattern.markerX + 8, all.top + m_pattern.markerY + 8};
    HBRUSH mark = CreateSolidBrush(m_pattern.marker);
    FillRect(hdcDraw, &marker, mark);
    DeleteObject(mark);
    return S_OK;
}
