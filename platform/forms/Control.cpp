/*
 * Ties each control object to a window it creates from GetCreateParams. The window carries a
 * property pointing back at the object and is subclassed, so its messages pass through
 * SubclassProc and Dispatch to WindowProc or WndProc, with exceptions sent to the application's
 * error handling. A parent reflects WM_COMMAND, WM_NOTIFY and scroll messages to the child control
 * that sent them. m_bounds follows the window's rectangle in parent coordinates, and Realign lays
 * out the aligned children in the parent's client area.
 */
#include "platform/forms/Control.h"

#include <windowsx.h>

#include <algorithm>

#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/forms/Menu.h"
#include "platform/forms/Screen.h"

namespace {

// The window property that holds the CControl pointer; FromHandle reads it.
constexpr char kControlProp[] = "JovForms.Control";

LRESULT CALLBACK ContainerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Windows of this class get their real handling from the subclass that CreateHandle installs.
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

CControl::CControl(CComponent *owner, CControl *parent) : CComponent(owner), m_parent(parent)
{
    // The order of m_controls is the order Realign places children of the same alignment.
    if (m_parent)
        m_parent->m_controls.push_back(this);
}

CControl::~CControl()
{
    // The window goes first; DestroyHandle destroys the child windows before this one.
    DestroyHandle();
    // Children are not deleted here, since their owner does that; they only lose their parent
    // pointer.
    for (CControl *child : m_controls)
        child->m_parent = nullptr;
    m_controls.clear();
    if (m_parent) {
        auto &siblings = m_parent->m_controls;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

const char *CControl::ContainerClass()
{
    // The lambda runs once, on the first call; the result of RegisterClassExA is not checked.
    static const char *name = [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ContainerProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = "JovFormsContainer";
        RegisterClassExA(&wc);
        return "JovFormsContainer";
    }();
    return name;
}

void CControl::CreateHandle()
{
    if (m_handle)
        return;
    TCreateParams cp;
    GetCreateParams(cp);
    DWORD style = cp.style;
    HWND parentWnd = m_parent ? m_parent->m_handle : nullptr;
    // With no parent window, the control becomes a top-level window and is never created with
    // WS_VISIBLE.
    if (parentWnd)
        style |= WS_CHILD | WS_CLIPSIBLINGS;
    if (m_visible && parentWnd)
        style |= WS_VISIBLE;
    if (!m_enabled)
        style |= WS_DISABLED;
    int w = Width(), h = Height();
    m_handle = CreateWindowExA(cp.exStyle, cp.className, "", style, m_bounds.left, m_bounds.top, w, h,
                               parentWnd, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!m_handle)
        throw std::runtime_error("cannot create a window of class " + std::string(cp.className));
    SendMessageA(m_handle, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // After this point SubclassProc can find the object for the window's messages.
    SetPropA(m_handle, kControlProp, this);
    // The previous window procedure is kept for DefaultHandler and put back by DestroyHandle.
    m_defProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(m_handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CControl::SubclassProc)));
    HandleCreated();
    if (m_parent)
        m_parent->Realign();
}

void CControl::DestroyHandle()
{
    if (!m_handle)
        return;
    for (CControl *child : m_controls)
        child->DestroyHandle();
    HWND hwnd = m_handle;
    RemovePropA(hwnd, kControlProp);
    // Removing the property and the subclass before DestroyWindow keeps the destroy messages away
    // from the object.
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_defProc));
    m_handle = nullptr;
    DestroyWindow(hwnd);
}

CControl *CControl::FromHandle(HWND hwnd)
{
    return hwnd ? static_cast<CControl *>(GetPropA(hwnd, kControlProp)) : nullptr;
}

CControl *CControl::FindControl(HWND hwnd)
{
    // Answers the nearest ancestor that is a control; for example, the edit window inside a combo
    // box maps to the combo box control.
    for (; hwnd; hwnd = GetParent(hwnd))
        if (CControl *c = FromHandle(hwnd))
            return c;
    return nullptr;
}

CForm *CControl::ParentForm() const
{
    const CControl *c = this;
    // The result is null when the top of the parent chain is not a form.
    while (c->m_parent)
        c = c->m_parent;
    return dynamic_cast<CForm *>(const_cast<CControl *>(c));
}

LRESULT CALLBACK CControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    CControl *self = FromHandle(hwnd);
    // Covers messages that arrive before the property is set or after it is removed.
    if (!self)
        return DefWindowProcA(hwnd, msg, wp, lp);
    try {
        return self->Dispatch(msg, wp, lp);
    } catch (const std::exception &e) {
        Application().HandleException(self, e.what());
    } catch (...) {
        Application().HandleException(self, "Unknown error");
    }
    // A message whose handler threw an exception answers 0.
    return 0;
}

LRESULT CControl::Dispatch(UINT msg, WPARAM wp, LPARAM lp)
{
    // When set, WindowProc replaces WndProc for every message.
    if (WindowProc)
        return WindowProc(msg, wp, lp);
    return WndProc(msg, wp, lp);
}

LRESULT CControl::Perform(UINT msg, WPARAM wp, LPARAM lp)
{
    if (m_handle)
        return SendMessageA(m_handle, msg, wp, lp);
    // Without a window, the message goes straight to Dispatch.
    return Dispatch(msg, wp, lp);
}

LRESULT CControl::DefaultHandler(UINT msg, WPARAM wp, LPARAM lp)
{
    if (!m_handle || !m_defProc)
        return 0;
    return CallWindowProcA(m_defProc, m_handle, msg, wp, lp);
}

LRESULT CControl::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_COMMAND:
        // A non-zero lp means a child control's notification; zero lp with a zero high word is a
        // menu command.
        if (lp) {
            if (CControl *child = FromHandle(reinterpret_cast<HWND>(lp))) {
                child->CommandNotify(HIWORD(wp));
                return 0;
            }
        } else if (HIWORD(wp) == 0) {
            if (CMenuItem *item = CMenuItem::FromCommand(LOWORD(wp))) {
                item->Click();
                return 0;
            }
        }
        break;
    case WM_NOTIFY: {
        NMHDR *header = reinterpret_cast<NMHDR *>(lp);
        if (CControl *child = FromHandle(header->hwndFrom))
            if (child != this)
                return child->NotifyReflect(header);
        break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (CControl *child = FromHandle(reinterpret_cast<HWND>(lp))) {
            child->ScrollNotify(LOWORD(wp));
            return 0;
        }
        break;
    case WM_SIZE:
        Realign();
        if (OnResize)
            OnResize(this);
        break;
    case WM_MOVE:
    case WM_WINDOWPOSCHANGED: {
        // The default handler runs first so the window has finished moving; the screen rectangle
        // is then mapped into the parent's client coordinates for child windows.
        LRESULT r = DefaultHandler(msg, wp, lp);
        RECT rc;
        GetWindowRect(m_handle, &rc);
        HWND parentWnd = GetParent(m_handle);
        if (parentWnd && (GetWindowLongA(m_handle, GWL_STYLE) & WS_CHILD))
            MapWindowPoints(nullptr, parentWnd, reinterpret_cast<POINT *>(&rc), 2);
        m_bounds = rc;
        return r;
    }
    case WM_CONTEXTMENU:
        if (PopupMenu) {
            POINT pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            // The point (-1,-1) comes from the keyboard, and the menu then opens at the control's
            // top-left corner.
            if (pt.x == -1 && pt.y == -1) {
                pt = {0, 0};
                ClientToScreen(m_handle, &pt);
            }
            PopupMenu->Popup(pt.x, pt.y);
            return 0;
        }
        break;
    case WM_INITMENUPOPUP:
        if (CMenu::InitPopup(reinterpret_cast<HMENU>(wp)))
            return 0;
        break;
    case WM_SETCURSOR:
        // A screen-wide cursor wins over any control cursor everywhere; a control's own cursor
        // applies only over its client area.
        if (Screen().Cursor() != TCursor::Default) {
            ::SetCursor(Screen().CursorHandle());
            return TRUE;
        }
        if (Cursor != TCursor::Default && LOWORD(lp) == HTCLIENT) {
            ::SetCursor(CursorHandleOf(Cursor));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return DefaultHandler(msg, wp, lp);
}

void CControl::SetBounds(int left, int top, int width, int height)
{
    // RECT stores edges, so (10,20,75,25) becomes {10,20,85,45}.
    m_bounds = {left, top, left + width, top + height};
    if (m_handle)
        SetWindowPos(m_handle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Only aligned controls cause the parent to lay out again.
    if (m_parent && m_align != TAlign::None)
        m_parent->Realign();
}

RECT CControl::ClientRect() const
{
    // Without a window, the client rectangle is the full size.
    RECT rc = {0, 0, Width(), Height()};
    if (m_handle)
        GetClientRect(m_handle, &rc);
    return rc;
}

void CControl::SetAlign(TAlign align)
{
    m_align = align;
    if (m_parent)
        m_parent->Realign();
}

void CControl::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (m_handle)
        ShowWindow(m_handle, visible ? SW_SHOW : SW_HIDE);
    if (m_parent && m_align != TAlign::None)
        m_parent->Realign();
}

void CControl::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_handle)
        EnableWindow(m_handle, enabled);
}

void CControl::SetCaption(const std::string &text)
{
    if (m_handle)
        SetWindowTextA(m_handle, text.c_str());
}

std::string CControl::Caption() const
{
    if (!m_handle)
        return std::string();
    int n = GetWindowTextLengthA(m_handle);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    n = GetWindowTextA(m_handle, &text[0], n + 1);
    // GetWindowTextA can copy fewer characters than the length it reported, and a negative count
    // is treated as zero.
    text.resize(static_cast<size_t>(std::max(n, 0)));
    return text;
}

void CControl::SetHint(const std::string &hint)
{
    m_hint = hint;
    UpdateTool();
}

void CControl::SetShowHint(bool show)
{
    m_showHint = show;
    UpdateTool();
}

void CControl::UpdateTool()
{
    CForm *form = ParentForm();
    // Forms themselves get no tool, and a control without a window waits until UpdateTool runs
    // again.
    if (!form || !m_handle || form == this)
        return;
    HWND tip = form->HintWindow();
    TOOLINFOA ti = {};
    ti.cbSize = sizeof(ti);
    // TTF_IDISHWND makes uId the control's window, and TTF_SUBCLASS lets the tooltip see that
    // window's mouse messages.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = form->Handle();
    ti.uId = reinterpret_cast<UINT_PTR>(m_handle);
    ti.lpszText = const_cast<char *>(m_hint.c_str());
    // An empty hint, or ShowHint off, removes the tool.
    bool wanted = !m_hint.empty() && m_showHint;
    if (!wanted) {
        if (m_toolAdded)
            SendMessageA(tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
        m_toolAdded = false;
    } else if (m_toolAdded) {
        SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    } else {
        // m_toolAdded is only set when TTM_ADDTOOLA succeeds, so a failed add is tried again on
        // the next update.
        m_toolAdded = SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
    }
}

void CControl::SetFocus()
{
    if (m_handle)
        ::SetFocus(m_handle);
}

bool CControl::Focused() const { return m_handle && GetFocus() == m_handle; }

void CControl::Invalidate()
{
    if (m_handle)
        InvalidateRect(m_handle, nullptr, TRUE);
}

void CControl::Realign()
{
    // The flag makes any nested call made during the layout do nothing.
    if (!m_handle || m_realigning)
        return;
    m_realigning = true;
    RECT area;
    GetClientRect(m_handle, &area);
    auto place = [](CControl *c, const RECT &r) {
        c->m_bounds = r;
        if (c->m_handle)
            SetWindowPos(c->m_handle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // Each alignment is placed as a pass in this order. For a 400x300 client area, a Top child of
    // height 30 gets {0,0,400,30}, a Left child of width 100 then gets {0,30,100,300}, and a
    // Client child gets {100,30,400,300}.
    constexpr TAlign kOrder[] = {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client};
    for (TAlign a : kOrder) {
        for (CControl *c : m_controls) {
            // Children with no alignment are not moved, and hidden children take no space.
            if (c->m_align != a || !c->m_visible)
                continue;
            RECT r = area;
            switch (a) {
            case TAlign::Top:
                // The clamp keeps a control taller than the remaining area inside that area.
                r.bottom = std::min(area.bottom, area.top + c->Height());
                area.top = r.bottom;
                break;
            case TAlign::Bottom:
                r.top = std::max(area.top, area.bottom - c->Height());
                area.bottom = r.top;
                break;
            case TAlign::Left:
                r.right = std::min(area.right, area.left + c->Width());
                area.left = r.right;
                break;
            case TAlign::Right:
                r.left = std::max(area.left, area.right - c->Width());
                area.right = r.left;
                break;
            default:
                // A Client child takes the whole remaining area without shrinking it, so several
                // Client children overlap one another.
                break;
            }
            place(c, r);
        }
    }
    m_realigning = false;
}
