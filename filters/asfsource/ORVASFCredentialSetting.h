// The fallback credentials of the Windows Media reader source filter, for
// servers that ask when the owner of the filter gave no answer of its own.
//
// They are a setting: registry values under the system's key, with the
// historical account as the default when the values are absent. The password
// is only ever read as a blob protected with the Windows data protection API
// (CryptProtectData), so it is never kept in clear text; nothing here logs.
#pragma once
#include <windows.h>

class CORVASFCredentialSetting {
public:
    static constexpr const char *kDefaultKey = "Software\\Quendara\\ASF Source";
    static constexpr const char *kUserNameValue = "UserName";      // REG_SZ
    static constexpr const char *kPasswordValue = "PasswordBlob";  // REG_BINARY, CryptProtectData output

    explicit CORVASFCredentialSetting(HKEY root = HKEY_LOCAL_MACHINE, const char *subKey = kDefaultKey);

    // Copies the user name, and the password when wantPassword is set, into the
    // caller's buffers (sizes in characters, terminator included), cutting what
    // does not fit. Missing or unreadable values give the defaults.
    void Fill(WCHAR *user, DWORD userLen, WCHAR *password, DWORD passwordLen, bool wantPassword) const;

    // Writes both values (the password protected); for set-up programs and tests.
    HRESULT Store(const WCHAR *user, const WCHAR *password) const;

private:
    bool ReadUser(WCHAR *out, DWORD outLen) const;
    bool ReadPassword(WCHAR *out, DWORD outLen) const;

    HKEY m_root;
    char m_subKey[260] = {};
};
