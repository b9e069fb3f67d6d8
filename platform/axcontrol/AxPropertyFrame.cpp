/*
 * Builds and runs a modal property frame in its own window class: it creates the first page's COM
 * object, sizes a popup from the page's reported size, adds OK, Cancel and Apply buttons and gives
 * the page a site object. The window procedure and the caller share a FrameState on the caller's
 * stack through the window's user data; buttons call into the page and set done, which ends a
 * local message loop. Teardown follows IPropertyPage order: Deactivate, clear objects and site,
 * destroy the window, release the page.
 */
#include "platform/axcontrol/AxPropertyFrame.h"

#include <string>

#include "platform/axcontrol/AxModule.h"

namespace {

constexpr char kFrameClass[] = "AxPropertyFrame";
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kApplyId = 0x3021;  // the id the system's frames give Apply

// The frame's page site: a page that changed enables Apply.
class CFrameSite : public CAxObjectRoot, public IPropertyPageSite {
public:
    explicit CFrameSite(HWND apply) : m_apply(apply) {}
    static const AxInterfaceEntry *Interfaces(size_t &count)
    {
        static const AxInterfaceEntry table[] = {AxEntry<CFrameSite, IPropertyPageSite>()};
        count = 1;
        return table;
    }
    AX_IMPLEMENT_IUNKNOWN(CFrameSite)
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        if (flags & PROPPAGESTATUS_DIRTY)
            EnableWindow(m_apply, TRUE);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID *id) override
    {
        if (!id)
            return E_POINTER;
        *id = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown **container) override
    {
        if (container)
            *container = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG *) override { return S_FALSE; }

private:
    HWND m_apply;
};

struct FrameState {
    IPropertyPage *page = nullptr;
    HWND apply = nullptr;
    bool done = false;
};

// Messages sent while CreateWindowExA is still running find no state, since the pointer is stored
// only after the buttons exist, so each branch checks it.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    FrameState *state = reinterpret_cast<FrameState *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_COMMAND:
        if (!state)
            break;
        switch (LOWORD(wp)) {
        case IDOK:
            // OK applies only a dirty page, then ends the loop; Cancel ends it without applying.
            if (state->page && state->page->IsPageDirty() == S_OK)
                state->page->Apply();
            state->done = true;
            return 0;
        case IDCANCEL:
            state->done = true;
            return 0;
        case kApplyId:
            if (state->page)
                state->page->Apply();
            EnableWindow(state->apply, FALSE);
            return 0;
        default:
            break;
        }
        break;
    // Closing only sets the done flag and never reaches DefWindowProcA, which would destroy the
    // window the caller's loop still uses; the caller destroys it itself.
    case WM_CLOSE:
        if (state)
            state->done = true;
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

bool RegisterFrameClass()
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExA(ax::ModuleInstance(), kFrameClass, &wc))
        return true;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = ax::ModuleInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kFrameClass;
    return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

std::string Narrow(const wchar_t *w)
{
    if (!w)
        return std::string();
    const int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 1, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
    // n counts the terminator, so s ends in a NUL; building the result from c_str() stops at that
    // NUL, so " Properties" follows the text directly.
    return s.c_str();
}

HWND Button(HWND parent, const char *text, int id, int x, int y, DWORD extra)
{
    return CreateWindowExA(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | extra, x, y, kButtonWidth,
                           kButtonHeight, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           ax::ModuleInstance(), nullptr);
}

}  // namespace

HRESULT AxShowPropertyFrame(HWND owner, const wchar_t *caption, IUnknown *object, const CLSID *pages,
                            ULONG count)
{
    if (!object || !pages || count == 0)
        return E_INVALIDARG;
    if (!RegisterFrameClass())
        return E_FAIL;
    // Only pages[0] is created; the other class ids are not read.
    IPropertyPage *page = nullptr;
    HRESULT hr = CoCreateInstance(pages[0], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                  reinterpret_cast<void **>(&page));
    if (FAILED(hr))
        return hr;
    PROPPAGEINFO info = {};
    info.cb = sizeof info;
    // Fallback when GetPageInfo fails; its strings are freed at once because only the size is
    // used.
    SIZE size = {250, 62};
    if (SUCCEEDED(page->GetPageInfo(&info))) {
        size = info.size;
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
    }
    // The client area fits the page plus margins but is never narrower than three buttons with
    // four gaps: for the default 250x62 page, width is max(266, 257) = 266 and height 62 + 24 + 23
    // = 109.
    const int clientWidth = size.cx + 2 * kMargin > 3 * kButtonWidth + 4 * kMargin
                                ? size.cx + 2 * kMargin
                                : 3 * kButtonWidth + 4 * kMargin;
    const int clientHeight = size.cy + 3 * kMargin + kButtonHeight;
    RECT frame = {0, 0, clientWidth, clientHeight};
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    std::string title = Narrow(caption) + " Properties";
    HWND hwnd = CreateWindowExA(WS_EX_DLGMODALFRAME, kFrameClass, title.c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner,
                                nullptr, ax::ModuleInstance(), nullptr);
    if (!hwnd) {
        page->Release();
        return E_FAIL;
    }
    const int y = size.cy + 2 * kMargin;
    // Buttons sit right-aligned below the page: with width 266 they start at x 17, 100 and 183,
    // and Apply ends at 258, one margin from the edge.
    Button(hwnd, "OK", IDOK, clientWidth - 3 * (kButtonWidth + kMargin), y, BS_DEFPUSHBUTTON);
    Button(hwnd, "Cancel", IDCANCEL, clientWidth - 2 * (kButtonWidth + kMargin), y, 0);
    HWND apply = Button(hwnd, "&Apply", kApplyId, clientWidth - (kButtonWidth + kMargin), y, WS_DISABLED);

    FrameState state;
    state.page = page;
    state.apply = apply;
    // The state lives on this function's stack, so the pointer is cleared again before
    // DestroyWindow below.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    // The site starts with one reference held here; SetPageSite adds the page's own, and
    // site->Release below drops this one.
    CFrameSite *site = new CFrameSite(apply);
    page->SetPageSite(site);
    hr = page->SetObjects(1, &object);
    RECT placed = {kMargin, kMargin, kMargin + size.cx, kMargin + size.cy};
    if (SUCCEEDED(hr))
        hr = page->Activate(hwnd, &placed, TRUE);
    if (SUCCEEDED(hr)) {
        page->Show(SW_SHOW);
        // Disabling the owner makes the frame modal; it is re-enabled before the frame is
        // destroyed, so activation can return to it.
        const bool ownerEnabled = owner && IsWindowEnabled(owner);
        if (ownerEnabled)
            EnableWindow(owner, FALSE);
        ShowWindow(hwnd, SW_SHOW);
        MSG msg;
        // The page's TranslateAccelerator sees each message first so the page dialog handles its
        // own keys; IsDialogMessageA then handles navigation and Enter or Esc for the frame's
        // buttons. WM_QUIT or a GetMessageA failure also ends the loop.
        while (!state.done && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (page->TranslateAccelerator(&msg) == S_OK || IsDialogMessageA(hwnd, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (ownerEnabled)
            EnableWindow(owner, TRUE);
        page->Deactivate();
    }
    // Also reached when SetObjects or Activate failed; hr then carries that failure to the caller.
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    site->Release();
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    page->Release();
    return hr;
}
