/*
 * Reads and writes the fallback user name and password in the registry key chosen at construction,
 * and uses built-in defaults when a value is missing or unreadable. The user name is plain REG_SZ
 * text. The password is kept as a CryptProtectData blob without a terminator and is decrypted on
 * each read. Every read opens and closes the key itself, so no handle or clear text stays in the
 * object between calls.
 */
#include "filters/asfsource/ORVASFCredentialSetting.h"
#include <wincrypt.h>
#include <cstring>
#include <vector>

namespace {

// The account the reader has always fallen back to; kept as the default so
// existing servers keep working when no setting is made.
const WCHAR kDefaultUser[] = L"tvarrow";
const WCHAR kDefaultPassword[] = L"qovin7";

// Copies at most dstLen-1 characters and always ends with a terminator, so dstLen 4 with src
// "abcdef" gives "abc". A null or zero-length dst is left alone, but src must not be null.
void CopyCut(WCHAR *dst, DWORD dstLen, const WCHAR *src)
{
    if (!dst || dstLen == 0)
        return;
    DWORD i = 0;
    for (; i + 1 < dstLen && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
}

void Wipe(void *p, size_t n) { SecureZeroMemory(p, n); }

}  // namespace

CORVASFCredentialSetting::CORVASFCredentialSetting(HKEY root, const char *subKey) : m_root(root)
{
    lstrcpynA(m_subKey, subKey ? subKey : kDefaultKey, sizeof(m_subKey));
}

bool CORVASFCredentialSetting::ReadUser(WCHAR *out, DWORD outLen) const
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(m_root, m_subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::vector<WCHAR> text(257, 0);
    DWORD type = 0;
    // Keeps the last of the 257 slots for a terminator, which allows 256 characters or 512 bytes.
    // A longer value makes the query fail, so the default is used.
    DWORD cb = static_cast<DWORD>((text.size() - 1) * sizeof(WCHAR));
    LONG rc = RegQueryValueExW(key, L"UserName", nullptr, &type, reinterpret_cast<BYTE *>(text.data()), &cb);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || cb < sizeof(WCHAR))
        return false;
    // Registry strings need not end in a terminator. A stored "ab" with its terminator gives cb 6,
    // so text[3] is set to 0.
    text[cb / sizeof(WCHAR)] = 0;
    if (!text[0])
        return false;
    CopyCut(out, outLen, text.data());
    return true;
}

bool CORVASFCredentialSetting::ReadPassword(WCHAR *out, DWORD outLen) const
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(m_root, m_subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD cb = 0;
    // Queries the size first so the blob buffer fits. An empty value, or one over 4096 bytes, is
    // refused before anything is allocated.
    LONG rc = RegQueryValueExA(key, kPasswordValue, nullptr, &type, nullptr, &cb);
    if (rc != ERROR_SUCCESS || type != REG_BINARY || cb == 0 || cb > 4096) {
        RegCloseKey(key);
        return false;
    }
    std::vector<BYTE> blob(cb);
    rc = RegQueryValueExA(key, kPasswordValue, nullptr, &type, blob.data(), &cb);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return false;
    DATA_BLOB in = {cb, blob.data()};
    DATA_BLOB plain = {0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain))
        return false;
    bool ok = plain.cbData >= sizeof(WCHAR) && plain.cbData % sizeof(WCHAR) == 0;
    if (ok) {
        // Adds one extra zeroed slot, because the stored plaintext carries no terminator.
        std::vector<WCHAR> text(plain.cbData / sizeof(WCHAR) + 1, 0);
        memcpy(text.data(), plain.pbData, plain.cbData);
        CopyCut(out, outLen, text.data());
        Wipe(text.data(), text.size() * sizeof(WCHAR));
    }
    Wipe(plain.pbData, plain.cbData);
    LocalFree(plain.pbData);
    return ok;
}

void CORVASFCredentialSetting::Fill(WCHAR *user, DWORD userLen, WCHAR *password, DWORD passwordLen,
                                    bool wantPassword) const
{
    if (!ReadUser(user, userLen))
        CopyCut(user, userLen, kDefaultUser);
    // When wantPassword is false, the password buffer is left untouched.
    if (wantPassword && !ReadPassword(password, passwordLen))
        CopyCut(password, passwordLen, kDefaultPassword);
}

HRESULT CORVASFCredentialSetting::Store(const WCHAR *user, const WCHAR *password) const
{
    if (!user || !password)
        return E_FAIL;
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(m_root, m_subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    rc = RegSetValueExW(key, L"UserName", 0, REG_SZ, reinterpret_cast<const BYTE *>(user),
                        static_cast<DWORD>((lstrlenW(user) + 1) * sizeof(WCHAR)));
    if (rc == ERROR_SUCCESS) {
        // Protects the password without its terminator, which ReadPassword adds back after
        // decryption.
        DATA_BLOB in = {static_cast<DWORD>(lstrlenW(password) * sizeof(WCHAR)),
                        reinterpret_cast<BYTE *>(const_cast<WCHAR *>(password))};
        DATA_BLOB out = {0, nullptr};
        // Machine scope: the key is machine-wide, so every account that plays
        // must be able to read it back.
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                              CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE, &out)) {
            rc = static_cast<LONG>(GetLastError());
        } else {
            rc = RegSetValueExA(key, kPasswordValue, 0, REG_BINARY, out.pbData, out.cbData);
            LocalFree(out.pbData);
        }
    }
    RegCloseKey(key);
    // If writing the user name fails, the password is not written and that error code is returned.
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}
