// The user's proxy settings as Internet Options stores them (the connection
// settings blob that WinHttpGetIEProxyConfigForCurrentUser reads), in a user
// key of a test's own: while a UserProxySettings lives, HKEY_CURRENT_USER of
// the process is that key, so no other program sharing the prefix sees them.
#pragma once
#include <windows.h>

#include <string>

class UserProxySettings {
public:
    // Flags: 2 a fixed proxy, 4 a configuration script, 8 automatic detection.
    enum : DWORD { kFixedProxy = 2, kScript = 4, kDetect = 8 };

    UserProxySettings()
    {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kUser, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_user, nullptr) ==
            ERROR_SUCCESS)
            m_ok = RegOverridePredefKey(HKEY_CURRENT_USER, m_user) == ERROR_SUCCESS;
    }
    ~UserProxySettings()
    {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (m_user)
            RegCloseKey(m_user);
        RegDeleteTreeA(HKEY_CURRENT_USER, kUser);
    }
    UserProxySettings(const UserProxySettings &) = delete;
    UserProxySettings &operator=(const UserProxySettings &) = delete;
    bool Ok() const { return m_ok; }

    bool Set(DWORD flags, const std::string &proxy, const std::string &bypass, const std::string &script)
    {
        std::string blob;
        const auto number = [&blob](DWORD v) { blob.append(reinterpret_cast<const char *>(&v), 4); };
        const auto text = [&](const std::string &s) {
            number(static_cast<DWORD>(s.size()));
            blob += s;
        };
        number(0x46);  // the layout's version
        number(1);     // its change counter
        number(flags | 1);
        text(proxy);
        text(bypass);
        text(script);
        for (int i = 0; i < 8; ++i)
            number(0);
        HKEY key = nullptr;
        if (RegCreateKeyExA(m_user, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        const bool ok = RegSetValueExA(key, "DefaultConnectionSettings", 0, REG_BINARY,
                                       reinterpret_cast<const BYTE *>(blob.data()),
                                       static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }

private:
    static constexpr char kUser[] = "Software\\JovTestProxyUser";
    HKEY m_user = nullptr;
    bool m_ok = false;
};
