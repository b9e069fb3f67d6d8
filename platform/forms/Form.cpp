/*
 * Implements the top-level form. It registers its window class once, creates the window hidden,
 * makes an owning form's window its owner and registers with the application. ShowModal disables
 * the thread's other windows and pumps messages until a modal result stands, and CloseModal lets
 * OnCloseQuery and OnClose refuse that result. Close runs the same handlers outside a modal loop,
 * ends the program for the main form and otherwise hides or minimises. WndProc turns the close box
 * into Close and applies size limits and the set colour.
 */
#include "platform/forms/Form.h"

#include <algorithm>

#include "platform/forms/Action.h"
#include "platform/forms/Application.h"
#include "platform/forms/Menu.h"

namespace {

// Form messages reach WndProc through the subclassing that CControl sets up; the class procedure
// itself only does default handling.
LRESULT CALLBACK FormClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Disables the thread's other enabled top-level windows for a modal loop.
struct DisabledWindows {
    // The window left enabled: the form being shown modally.
    HWND keep;
    // Only windows that were visible and enabled are recorded, so windows already disabled stay
    // disabled after the modal loop.
    std::vector<HWND> windows;
    explicit DisabledWindows(HWND k) : keep(k)
    {
        EnumThreadWindows(GetCurrentThreadId(), &DisabledWindows::Collect, reinterpret_cast<LPARAM>(this));
        for (HWND w : windows)
            EnableWindow(w, FALSE);
    }
    ~DisabledWindows()
    {
        // A window destroyed during the modal loop is skipped.
        for (HWND w : windows)
            if (IsWindow(w))
                EnableWindow(w, TRUE);
    }
    static BOOL CALLBACK Collect(HWND w, LPARAM lp)
    {
        auto *self = reinterpret_cast<DisabledWindows *>(lp);
        if (w != self->keep && IsWindowVisible(w) && IsWindowEnabled(w))
            self->windows.push_back(w);
        return TRUE;
    }
};

}  // namespace

const char *CForm::FormClass()
{
    // A function-local static runs the lambda once, on the first call; the name is returned
    // whether or not RegisterClassExA succeeded.
    static const char *name = [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = FormClassProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        // A system colour index plus one, cast to a brush, is the WNDCLASS convention for a system
        // colour background.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = "JovFormsForm";
        RegisterClassExA(&wc);
        return "JovFormsForm";
    }();
    return name;
}

CForm::CForm(CComponent *owner) : CControl(owner, nullptr)
{
    Application().Initialize();
    // The handle is still null here, so CForm::SetVisible returns before firing OnHide; the form
    // starts hidden with no event.
    SetVisible(false);
    SetBounds(100, 100, 400, 300);
    CreateHandle();
    // Setting GWLP_HWNDPARENT on a top-level window sets its owner, which keeps the form above the
    // owning form.
    if (CForm *ownerForm = dynamic_cast<CForm *>(owner))
        if (ownerForm->Handle())
            SetWindowLongPtrA(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(ownerForm->Handle()));
    Application().AddForm(this);
}

CForm::~CForm()
{
    Application().RemoveForm(this);
    // Only the pointers are dropped; the action lists themselves are not freed here.
    m_actionLists.clear();
    if (m_hint) {
        DestroyWindow(m_hint);
        m_hint = nullptr;
    }
    if (m_brush)
        DeleteObject(m_brush);
}

void CForm::GetCreateParams(TCreateParams &params)
{
    params.className = FormClass();
    params.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    params.exStyle = WS_EX_CONTROLPARENT;
}

void CForm::SetDialogStyle(bool dialog)
{
    m_dialog = dialog;
    LONG style = GetWindowLongA(Handle(), GWL_STYLE);
    LONG ex = GetWindowLongA(Handle(), GWL_EXSTYLE);
    if (dialog) {
        // Removes the resizing border and all border icons and adds a fixed dialog frame.
        style = (style & ~(WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) | WS_DLGFRAME;
        ex |= WS_EX_DLGMODALFRAME;
    } else {
        style |= WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        ex &= ~WS_EX_DLGMODALFRAME;
    }
    SetWindowLongA(Handle(), GWL_STYLE, style);
    SetWindowLongA(Handle(), GWL_EXSTYLE, ex);
    // SWP_FRAMECHANGED makes Windows recompute the frame so the new styles show; the other flags
    // keep position, size and z-order.
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void CForm::SetColor(COLORREF color)
{
    // The previous brush is deleted first; the new one belongs to the form until the next SetColor
    // or the destructor.
    if (m_brush)
        DeleteObject(m_brush);
    m_color = color;
    m_brush = CreateSolidBrush(color);
    Invalidate();
}

void CForm::SetMenu(CMainMenu *menu)
{
    m_menu = menu;
    if (menu)
        menu->AttachTo(Handle());
    else
        ::SetMenu(Handle(), nullptr);
}

void CForm::SetVisible(bool visible)
{
    // Taken before the base call so OnShow and OnHide fire only on a real change: Show on a
    // visible form fires nothing.
    bool was = Visible();
    CControl::SetVisible(visible);
    if (was == visible || !Handle())
        return;
    if (visible && OnShow)
        OnShow(this);
    if (!visible && OnHide)
        OnHide(this);
}

int CForm::ShowModal()
{
    m_modalResult = mrNone;
    CForm *ownerForm = dynamic_cast<CForm *>(Owner());
    // Example: an owner window at (0,0)-(800,600) and a 400x300 form give left 0+(800-400)/2 = 200
    // and top 0+(600-300)/2 = 150.
    if (CenterOnOwner && ownerForm && ownerForm->Handle()) {
        RECT o;
        GetWindowRect(ownerForm->Handle(), &o);
        SetBounds(o.left + ((o.right - o.left) - Width()) / 2, o.top + ((o.bottom - o.top) - Height()) / 2,
                  Width(), Height());
    }
    // The guard lives for the whole loop; its destructor re-enables the windows on any exit from
    // ShowModal, an exception included.
    DisabledWindows disabled(Handle());
    // While the level is above zero, Close only sets mrCancel and leaves the closing to this loop.
    ++m_modalLevel;
    Show();
    SetForegroundWindow(Handle());
    // The loop ends when a result survives CloseModal, when the application terminates, or when
    // HandleMessage returns false.
    while (m_modalResult == mrNone && !Application().Terminated()) {
        if (!Application().HandleMessage())
            break;
        // CloseModal may reset the result to mrNone, and then the loop goes on.
        if (m_modalResult != mrNone)
            CloseModal();
    }
    --m_modalLevel;
    Hide();
    // A loop left without a result, by termination or a false HandleMessage, answers mrCancel.
    if (m_modalResult == mrNone)
        m_modalResult = mrCancel;
    return m_modalResult;
}

// A modal result was set: the form may refuse to close, then it stays.
void CForm::CloseModal()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    if (!canClose) {
        m_modalResult = mrNone;
        return;
    }
    // Only TCloseAction::None refuses the result; Hide, Free and Minimize all let the modal loop
    // end.
    TCloseAction action = TCloseAction::Hide;
    if (OnClose)
        OnClose(this, action);
    if (action == TCloseAction::None)
        m_modalResult = mrNone;
}

void CForm::Close()
{
    // Closing a modal form (the close box included) just sets mrCancel; ShowModal's loop then runs
    // OnCloseQuery and OnClose through CloseModal.
    if (m_modalLevel > 0) {
        m_modalResult = mrCancel;
        return;
    }
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    if (!canClose)
        return;
    TCloseAction action = TCloseAction::Hide;
    if (OnClose)
        OnClose(this, action);
    if (action == TCloseAction::None)
        return;
    // For the main form any accepted action, Minimize included, hides the form and ends the
    // program.
    if (Application().MainForm() == this) {
        Hide();
        Application().Terminate();
        return;
    }
    // Free is handled like Hide here; nothing in this method frees the form.
    if (action == TCloseAction::Minimize)
        ShowWindow(Handle(), SW_MINIMIZE);
    else
        Hide();
}

void CForm::DoKey(bool down, WORD &key, TShiftState shift)
{
    // A reference to the chosen member, so the check and the call use the same handler.
    TKeyEvent &handler = down ? OnKeyDown : OnKeyUp;
    if (handler)
        handler(this, key, shift);
}

void CForm::DoKeyPress(char &key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void CForm::AddActionList(CActionList *list) { m_actionLists.push_back(list); }

void CForm::RemoveActionList(CActionList *list)
{
    m_actionLists.erase(std::remove(m_actionLists.begin(), m_actionLists.end(), list), m_actionLists.end());
}

void CForm::UpdateActions()
{
    // Iterates a copy so an update handler that adds or removes action lists does not invalidate
    // the loop.
    std::vector<CActionList *> lists = m_actionLists;
    for (CActionList *l : lists)
        l->UpdateActions();
}

HWND CForm::HintWindow()
{
    if (!m_hint) {
        // Created on the first request, owned by the form's window and destroyed in the
        // destructor.
        m_hint =
            CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr,
                            GetModuleHandleA(nullptr), nullptr);
        // Setting a maximum tip width makes the tooltip wrap long hints onto several lines at 400
        // pixels.
        SendMessageA(m_hint, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    return m_hint;
}

LRESULT CForm::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_CLOSE:
        // Not passed on, so default handling never destroys the window; Close alone decides what
        // happens.
        Close();
        return 0;
    case WM_GETMINMAXINFO: {
        auto *mmi = reinterpret_cast<MINMAXINFO *>(lp);
        // A zero limit leaves the value Windows filled in.
        if (MinWidth)
            mmi->ptMinTrackSize.x = MinWidth;
        if (MinHeight)
            mmi->ptMinTrackSize.y = MinHeight;
        if (MaxWidth)
            mmi->ptMaxTrackSize.x = MaxWidth;
        if (MaxHeight)
            mmi->ptMaxTrackSize.y = MaxHeight;
        return 0;
    }
    case WM_ERASEBKGND:
        // Returning 1 tells Windows the background is erased; without a set colour the message
        // goes on to the base handling.
        if (m_brush) {
            RECT rc;
            GetClientRect(Handle(), &rc);
            FillRect(reinterpret_cast<HDC>(wp), &rc, m_brush);
            return 1;
        }
        break;
    case WM_CTLCOLORSTATIC:
        if (m_brush) {
            // Returning the brush makes static children paint their background with the form
            // colour; SetBkColor does the same behind their text.
            SetBkColor(reinterpret_cast<HDC>(wp), m_color);
            return reinterpret_cast<LRESULT>(m_brush);
        }
        break;
    case WM_ACTIVATE:
        // Both WA_ACTIVE and WA_CLICKACTIVE fire OnActivate; deactivation does not.
        if (LOWORD(wp) != WA_INACTIVE && OnActivate)
            OnActivate(this);
        break;
    default:
        break;
    }
    return CControl::WndProc(msg, wp, lp);
}
