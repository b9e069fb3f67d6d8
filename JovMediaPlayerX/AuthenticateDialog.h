// Asks the user for a user name and password for a Windows Media site.
#pragma once
#include <windows.h>

#include <string>

class CAuthenticateDialog {
public:
    static constexpr int kMaxField = 25;

    CAuthenticateDialog(const std::string &site, const std::string &realm) : m_site(site), m_realm(realm) {}
    // IDOK or IDCANCEL; on IDOK both fields hold text.
    INT_PTR DoModal(HWND parent);

    std::string m_userName;
    std::string m_password;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void UpdateOk(HWND hwnd);
    bool Exchange(HWND hwnd);

    std::string m_site;
    std::string m_realm;
};
