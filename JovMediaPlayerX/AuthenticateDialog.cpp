/*
 * Shows a modal dialog that names a site and realm and asks for a user name and password, keeping
 * OK enabled only while both fields hold text. DoModal passes the object itself as the dialog's
 * init parameter, and DialogProc stores it in the window's user data on WM_INITDIALOG and reads it
 * back for every later message. Both fields are limited to kMaxField characters, and on OK
 * Exchange copies them into m_userName and m_password only when neither is empty.
 */
#include "JovMediaPlayerX/AuthenticateDialog.h"

#include "JovMediaPlayerX/resource.h"
#include "platform/axcontrol/AxModule.h"

namespace {

std::string ItemText(HWND hwnd, int id)
{
    // The buffer holds kMaxField characters, the terminator and one spare byte; GetDlgItemTextA
    // cuts longer text to fit.
    char text[CAuthenticateDialog::kMaxField + 2] = "";
    GetDlgItemTextA(hwnd, id, text, sizeof text);
    return text;
}

}  // namespace

INT_PTR CAuthenticateDialog::DoModal(HWND parent)
{
    return DialogBoxParamA(ax::ModuleInstance(), MAKEINTRESOURCEA(IDD_AUTHENTICATE), parent, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void CAuthenticateDialog::UpdateOk(HWND hwnd)
{
    const bool both = GetWindowTextLengthA(GetDlgItem(hwnd, IDC_AUTH_USER)) > 0 &&
                      GetWindowTextLengthA(GetDlgItem(hwnd, IDC_AUTH_PASSWORD)) > 0;
    EnableWindow(GetDlgItem(hwnd, IDOK), both);
}

bool CAuthenticateDialog::Exchange(HWND hwnd)
{
    std::string user = ItemText(hwnd, IDC_AUTH_USER);
    std::string password = ItemText(hwnd, IDC_AUTH_PASSWORD);
    if (user.empty() || password.empty())
        return false;
    m_userName = user;
    m_password = password;
    return true;
}

INT_PTR CALLBACK CAuthenticateDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Messages that arrive before WM_INITDIALOG find no pointer stored yet, so self is null;
    // WM_COMMAND checks for that.
    CAuthenticateDialog *self = reinterpret_cast<CAuthenticateDialog *>(GetWindowLongPtrA(hwnd, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        self = reinterpret_cast<CAuthenticateDialog *>(lp);
        SetWindowLongPtrA(hwnd, DWLP_USER, lp);
        SendDlgItemMessageA(hwnd, IDC_AUTH_USER, EM_LIMITTEXT, kMaxField, 0);
        SendDlgItemMessageA(hwnd, IDC_AUTH_PASSWORD, EM_LIMITTEXT, kMaxField, 0);
        // Prefilled text is cut to kMaxField so it agrees with the edit limits set just above.
        SetDlgItemTextA(hwnd, IDC_AUTH_USER, self->m_userName.substr(0, kMaxField).c_str());
        SetDlgItemTextA(hwnd, IDC_AUTH_PASSWORD, self->m_password.substr(0, kMaxField).c_str());
        SetDlgItemTextA(hwnd, IDC_AUTH_SITE, self->m_site.c_str());
        SetDlgItemTextA(hwnd, IDC_AUTH_REALM, self->m_realm.c_str());
        self->UpdateOk(hwnd);
        return TRUE;
    case WM_COMMAND:
        if (!self)
            break;
        switch (LOWORD(wp)) {
        case IDC_AUTH_USER:
        case IDC_AUTH_PASSWORD:
            if (HIWORD(wp) == EN_CHANGE)
                self->UpdateOk(hwnd);
            return TRUE;
        case IDOK:
            // When either field is empty, Exchange returns false and the dialog stays open.
            if (self->Exchange(hwnd))
                EndDialog(hwnd, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(hwnd, IDCANCEL);
            return TRUE;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return FALSE;
}
