/*
 * Runs the program's message loop through one application object. HandleMessage takes one message
 * and passes it to ProcessMessage. There, WM_QUIT ends the loop, accelerator hooks get first
 * refusal, and keys for a forms control outside hosted windows go to the form's key preview and
 * then the Tab handling. Anything left is translated and dispatched. When the queue is empty, Idle
 * runs OnIdle and the action updates of visible forms, then WaitMessage blocks until something
 * arrives.
 */
#include "platform/forms/Application.h"

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>

#include "platform/forms/Form.h"
#include "platform/forms/SystemDialogs.h"

CApplication &Application()
{
    // A function-local static, created on the first call and shared by every later one.
    static CApplication app;
    return app;
}

TShiftState CurrentShiftState()
{
    TShiftState s = 0;
    // GetKeyState sets the high bit for a key that is down, which makes the SHORT negative.
    if (GetKeyState(VK_SHIFT) < 0)
        s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0)
        s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0)
        s |= ssAlt;
    return s;
}

void CApplication::Initialize()
{
    if (m_initialized)
        return;
    m_initialized = true;
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
}

void CApplication::Run()
{
    if (m_mainForm)
        m_mainForm->Show();
    // The loop ends when Terminate sets the flag or when a WM_QUIT reaches ProcessMessage.
    while (!m_terminated && HandleMessage()) {
    }
}

void CApplication::Terminate()
{
    m_terminated = true;
    // The posted WM_QUIT also wakes a loop that is blocked in WaitMessage.
    PostQuitMessage(0);
}

bool CApplication::HandleMessage()
{
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        return ProcessMessage(msg);
    Idle();
    // Returns once any message is queued; the next call removes and handles it.
    WaitMessage();
    return !m_terminated;
}

void CApplication::ProcessMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!ProcessMessage(msg))
            break;
}

bool CApplication::ProcessMessage(MSG &msg)
{
    // WM_QUIT is never dispatched, and the false result stops both HandleMessage and
    // ProcessMessages.
    if (msg.message == WM_QUIT) {
        m_terminated = true;
        return false;
    }
    // Hooks are asked in the order they were added, and the first one that answers true swallows
    // the message.
    for (auto &hook : m_accelerators)
        if (hook.second(msg))
            return true;
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        // Keys bound for a hosted control's window are previewed by that
        // window's own procedure, which also sees keys sent to it directly.
        CControl *target = CControl::FindControl(msg.hwnd);
        if (target && !InsideHostedControl(msg.hwnd)) {
            // The preview may rewrite msg.wParam through its reference, so the Tab check and the
            // window see the key the form left.
            if (PreviewKey(target->ParentForm(), msg.message, msg.wParam))
                return true;
            if (IsDialogKey(msg))
                return true;
        }
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

bool CApplication::PreviewKey(CForm *form, UINT msg, WPARAM &wp)
{
    if (!form || !form->KeyPreview)
        return false;
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYUP) {
        WORD key = static_cast<WORD>(wp);
        bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        form->DoKey(down, key, CurrentShiftState());
        // When key is zero after DoKey, the message stops here; otherwise wp takes the key's
        // value, so any change DoKey made reaches the window.
        if (key == 0)
            return true;
        wp = key;
    } else if (msg == WM_CHAR) {
        char c = static_cast<char>(wp);
        form->DoKeyPress(c);
        if (c == 0)
            return true;
        // The trip through unsigned char keeps high characters positive, so 0xE9, which is -23 as
        // a char, goes back as 233 rather than a sign-extended value.
        wp = static_cast<unsigned char>(c);
    }
    return false;
}

// Tab and Shift+Tab move the focus between the form's controls; Enter and
// Escape stay keys of the focused control (no default or cancel button).
bool CApplication::IsDialogKey(MSG &msg)
{
    // Ctrl+Tab and Alt+Tab are left to the control and to the system.
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB || (CurrentShiftState() & (ssCtrl | ssAlt)))
        return false;
    // A control that answers WM_GETDLGCODE with DLGC_WANTTAB or DLGC_WANTALLKEYS keeps Tab as an
    // ordinary key.
    if (SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) &
        (DLGC_WANTTAB | DLGC_WANTALLKEYS))
        return false;
    CControl *target = CControl::FindControl(msg.hwnd);
    CForm *form = target ? target->ParentForm() : nullptr;
    if (!form || !form->Handle())
        return false;
    // The search walks the form's WS_TABSTOP controls, backwards when Shift is held. Tab is
    // consumed even when no next control is found.
    HWND next = GetNextDlgTabItem(form->Handle(), msg.hwnd, (CurrentShiftState() & ssShift) != 0);
    if (next)
        ::SetFocus(next);
    return true;
}

bool CApplication::InsideHostedControl(HWND hwnd)
{
    // The walk stops at the nearest window that is either marked as hosted or is a forms control,
    // so only the closest of the two decides.
    for (; hwnd; hwnd = GetParent(hwnd)) {
        if (GetPropA(hwnd, kHostedWindowProp))
            return true;
        if (CControl::FromHandle(hwnd))
            return false;
    }
    return false;
}

void CApplication::Idle()
{
    try {
        if (OnIdle)
            OnIdle(nullptr);
        // Works on a copy and re-checks membership, because an action update can close a form and
        // remove it from m_forms during the loop.
        std::vector<CForm *> forms = m_forms;
        for (CForm *f : forms)
            if (std::find(m_forms.begin(), m_forms.end(), f) != m_forms.end() && f->Handle() &&
                IsWindowVisible(f->Handle()))
                f->UpdateActions();
    } catch (const std::exception &e) {
        // Only std::exception is caught here; other exceptions leave Idle.
        HandleException(nullptr, e.what());
    }
}

void CApplication::HandleException(CComponent *sender, const std::string &message)
{
    if (OnException) {
        OnException(sender, message);
        return;
    }
    HWND owner = nullptr;
    // A null sender, or one that is not a control on a form, leaves the error box without an owner
    // window.
    if (CControl *c = dynamic_cast<CControl *>(sender))
        if (CForm *f = c->ParentForm())
            owner = f->Handle();
    SystemDialogs().MessageBox(owner, message, Title.empty() ? "Error" : Title, MB_OK | MB_ICONERROR);
}

void CApplication::AddForm(CForm *form) { m_forms.push_back(form); }

void CApplication::RemoveForm(CForm *form)
{
    m_forms.erase(std::remove(m_forms.begin(), m_forms.end(), form), m_forms.end());
    // Forgetting the main form keeps MainForm from returning a form that is being destroyed.
    if (m_mainForm == form)
        m_mainForm = nullptr;
}

void CApplication::AddAcceleratorHook(void *key, TAcceleratorHook hook)
{
    // The key only identifies the hook for removal; RemoveAcceleratorHook drops every hook added
    // under the same key.
    m_accelerators.emplace_back(key, std::move(hook));
}

void CApplication::RemoveAcceleratorHook(void *key)
{
    m_accelerators.erase(std::remove_if(m_accelerators.begin(), m_accelerators.end(),
                                        [key](const auto &h) { return h.first == key; }),
                         m_accelerators.end());
}
