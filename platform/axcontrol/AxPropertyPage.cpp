/*
 * Implements IPropertyPage over a dialog resource: Activate creates the dialog as a child of the
 * frame and calls the derived OnLoadPage, edits call SetDirty which reports through the site, and
 * Apply calls OnApplyPage. SetObjects keeps an IDispatch for each object, which GetObjectProperty
 * and SetObjectProperty use.
 */
#include "platform/axcontrol/AxPropertyPage.h"
#include "platform/axcontrol/AxDispatch.h"

CAxPropertyPage::CAxPropertyPage(UINT dialogId, UINT titleId) : m_dialogId(dialogId), m_titleId(titleId) {}

CAxPropertyPage::~CAxPropertyPage()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    ReleaseObjects();
    if (m_site)
        m_site->Release();
}

const AxInterfaceEntry *CAxPropertyPage::Interfaces(size_t &count)
{
    static const AxInterfaceEntry table[] = {AxEntry<CAxPropertyPage, IPropertyPage>()};
    count = 1;
    return table;
}

void CAxPropertyPage::ReleaseObjects()
{
    for (IDispatch *d : m_objects)
        d->Release();
    m_objects.clear();
}

STDMETHODIMP CAxPropertyPage::SetPageSite(IPropertyPageSite *site)
{
    if (site)
        site->AddRef();
    if (m_site)
        m_site->Release();
    m_site = site;
    return S_OK;
}

STDMETHODIMP CAxPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL)
{
    // A page has one dialog at a time; a second Activate before Deactivate fails.
    if (m_hwnd)
        return E_UNEXPECTED;
    m_hwnd = CreateDialogParamA(ax::ModuleInstance(), MAKEINTRESOURCEA(m_dialogId), parent, DialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (!m_hwnd)
        return E_FAIL;
    if (rect)
        Move(rect);
    // Filling controls in OnLoadPage can raise change notifications that call SetDirty; the flag
    // makes them ignored, and the page starts clean.
    m_loading = true;
    OnLoadPage(m_hwnd);
    m_loading = false;
    m_dirty = false;
    return S_OK;
}

STDMETHODIMP CAxPropertyPage::Deactivate()
{
    if (m_hwnd) {
        DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CAxPropertyPage::GetPageInfo(PROPPAGEINFO *info)
{
    if (!info)
        return E_POINTER;
    char title[256];
    int n = LoadStringA(ax::ModuleInstance(), m_titleId, title, sizeof title);
    // LoadStringA answers 0 for a missing string, giving an empty title; with a 256-byte buffer n
    // is at most 255, so the index stays in range.
    title[n > 0 ? n : 0] = 0;
    int wn = MultiByteToWideChar(CP_ACP, 0, title, -1, nullptr, 0);
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(wchar_t) * (wn > 0 ? wn : 1)));
    if (!info->pszTitle)
        return E_OUTOFMEMORY;
    info->pszTitle[0] = 0;
    if (wn > 0)
        MultiByteToWideChar(CP_ACP, 0, title, -1, info->pszTitle, wn);
    // The page's size is the dialog template's, in pixels.
    info->size = {250, 62};
    // A throwaway copy of the dialog measures the template; it is created with lParam 0, so
    // DialogProc stores no page and forwards no commands from it.
    HWND probe = CreateDialogParamA(ax::ModuleInstance(), MAKEINTRESOURCEA(m_dialogId), GetDesktopWindow(),
                                    DialogProc, 0);
    if (probe) {
        RECT rc;
        GetWindowRect(probe, &rc);
        info->size = {rc.right - rc.left, rc.bottom - rc.top};
        DestroyWindow(probe);
    }
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CAxPropertyPage::SetObjects(ULONG count, IUnknown **objects)
{
    // Previous objects are released first, so SetObjects(0, nullptr) just empties the list;
    // objects that are null or lack IDispatch are skipped without an error.
    ReleaseObjects();
    if (count && !objects)
        return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
        IDispatch *d = nullptr;
        if (objects[i] && SUCCEEDED(objects[i]->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&d))))
            m_objects.push_back(d);
    }
    return S_OK;
}

STDMETHODIMP CAxPropertyPage::Show(UINT cmd)
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    ShowWindow(m_hwnd, cmd);
    return S_OK;
}

STDMETHODIMP CAxPropertyPage::Move(LPCRECT rect)
{
    if (!rect)
        return E_POINTER;
    if (m_hwnd)
        MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CAxPropertyPage::IsPageDirty() { return m_dirty ? S_OK : S_FALSE; }

STDMETHODIMP CAxPropertyPage::Apply()
{
    if (m_hwnd && m_dirty)
        OnApplyPage(m_hwnd);
    // Cleared even when nothing was written, so IsPageDirty answers S_FALSE after any Apply.
    m_dirty = false;
    return S_OK;
}

STDMETHODIMP CAxPropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP CAxPropertyPage::TranslateAccelerator(MSG *msg)
{
    if (!msg || !m_hwnd)
        return S_FALSE;
    return IsDialogMessageA(m_hwnd, msg) ? S_OK : S_FALSE;
}

void CAxPropertyPage::SetDirty(bool dirty)
{
    // Ignored while OnLoadPage runs; otherwise the site hears DIRTY with VALIDATE, or 0 when the
    // page turns clean.
    if (m_loading)
        return;
    m_dirty = dirty;
    if (m_site)
        m_site->OnStatusChange(dirty ? PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE : 0);
}

HRESULT CAxPropertyPage::GetObjectProperty(DISPID id, VARIANT *value)
{
    if (!value || m_objects.empty())
        return E_FAIL;
    // Reads from the first object only, while writes go to every object.
    return AxGetProperty(m_objects[0], id, value);
}

HRESULT CAxPropertyPage::SetObjectProperty(DISPID id, const VARIANT &value)
{
    if (m_objects.empty())
        return E_FAIL;
    HRESULT last = S_OK;
    // Every object is written even after a failure; the result is the HRESULT of the last failing
    // write, or S_OK.
    for (IDispatch *d : m_objects) {
        HRESULT hr = AxPutProperty(d, id, value);
        if (FAILED(hr))
            last = hr;
    }
    return last;
}

INT_PTR CALLBACK CAxPropertyPage::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_INITDIALOG) {
        // lp is the page pointer passed to CreateDialogParamA; messages sent before WM_INITDIALOG
        // find no page.
        SetWindowLongPtrA(hwnd, DWLP_USER, lp);
        return TRUE;
    }
    CAxPropertyPage *self = reinterpret_cast<CAxPropertyPage *>(GetWindowLongPtrA(hwnd, DWLP_USER));
    if (self && msg == WM_COMMAND)
        return self->OnCommand(hwnd, wp, lp);
    // FALSE leaves every other message to the default dialog handling.
    return FALSE;
}
