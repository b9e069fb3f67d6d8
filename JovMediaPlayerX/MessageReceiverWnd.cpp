#include "JovMediaPlayerX/MessageReceiverWnd.h"

#include <string>

#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "JovMediaPlayerX/JovMediaPlayerXIds.h"
#include "platform/axcontrol/AxModule.h"

namespace {

constexpr char kWindowClass[] = "JovMessageReceiverWnd";
// "QuendaraInc.a", the control's ProgID and "PreferencesUpate", spelled as
// every deployed instance spells it.
const std::string kPreferencesMessage = std::string("QuendaraInc.a") + kJovControlProgId + "PreferencesUpate";
constexpr char kCameraSharingMessage[] = "QuendaraInc.CameraSharingChange";
// The receiver's own note that a camera-sharing broadcast arrived.
constexpr UINT WM_JOV_SHARINGCHANGED = WM_APP + 16;

bool RegisterReceiverClass()
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExA(ax::ModuleInstance(), kWindowClass, &wc))
        return true;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = ax::ModuleInstance();
    wc.lpszClassName = kWindowClass;
    return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

const char *CMessageReceiverWnd::PreferencesMessageName() { return kPreferencesMessage.c_str(); }
const char *CMessageReceiverWnd::CameraSharingMessageName() { return kCameraSharingMessage; }

CMessageReceiverWnd::CMessageReceiverWnd(CJovMediaPlayerXCtrl *control) : m_control(control)
{
    m_preferencesMessage = RegisterWindowMessageA(kPreferencesMessage.c_str());
    m_cameraSharingMessage = RegisterWindowMessageA(kCameraSharingMessage);
    if (!RegisterReceiverClass())
        return;
    // Hidden, top-level (a message-only window gets no broadcasts).
    m_hwnd =
        CreateWindowExA(0, kWindowClass, "", 0, 1, 1, 1, 1, nullptr, nullptr, ax::ModuleInstance(), nullptr);
    if (!m_hwnd)
        return;
    SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StaticWindowProc));
}

CMessageReceiverWnd::~CMessageReceiverWnd()
{
    if (m_hwnd) {
        SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
}

void CMessageReceiverWnd::BroadcastPreferencesChanged()
{
    if (!m_hwnd)
        return;
    SendNotifyMessageA(HWND_BROADCAST, m_preferencesMessage, reinterpret_cast<WPARAM>(m_hwnd),
                       reinterpret_cast<LPARAM>(ax::ModuleInstance()));
}

LRESULT CMessageReceiverWnd::OnPreferencesChanged(WPARAM wp, LPARAM)
{
    if (m_control && reinterpret_cast<HWND>(wp) != m_hwnd)
        m_control->PreferencesChangedElsewhere();
    return 1;
}

LRESULT CMessageReceiverWnd::OnCameraSharingChange(WPARAM, LPARAM)
{
    // The sender may be a multiplexer of this very thread, inside its own
    // graph's locks; a host that closes the graph from the event would wait
    // on them. The event is fired from the receiver's own queue instead.
    if (m_control)
        PostMessageA(m_hwnd, WM_JOV_SHARINGCHANGED, 0, 0);
    return 1;
}

void CMessageReceiverWnd::OnSharingChangePosted()
{
    if (m_control)
        m_control->FireSharingChange();
}

LRESULT CALLBACK CMessageReceiverWnd::StaticWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto *self = reinterpret_cast<CMessageReceiverWnd *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self) {
        if (msg == self->m_preferencesMessage)
            return self->OnPreferencesChanged(wp, lp);
        if (msg == self->m_cameraSharingMessage)
            return self->OnCameraSharingChange(wp, lp);
        if (msg == WM_JOV_SHARINGCHANGED) {
            self->OnSharingChangePosted();
            return 0;
        }
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}
