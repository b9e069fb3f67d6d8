// Sets the stereo renderer's machine-wide HKLM "Software\Quendara\Viewer"
// "LeftFirst" for a scope and puts back what was there: other programs of the
// suite, the player control among them, leave their own eye order in that key.
#pragma once
#include <windows.h>

class ScopedLeftFirst {
public:
    explicit ScopedLeftFirst(DWORD value)
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &m_key, nullptr);
        DWORD size = sizeof(m_old);
        m_had = m_key && RegQueryValueExA(m_key, "LeftFirst", nullptr, nullptr,
                                          reinterpret_cast<BYTE *>(&m_old), &size) == ERROR_SUCCESS;
        Set(value);
    }
    ~ScopedLeftFirst()
    {
        if (!m_key)
            return;
        if (m_had)
            Set(m_old);
        else
            RegDeleteValueA(m_key, "LeftFirst");
        RegCloseKey(m_key);
    }
    void Set(DWORD value)
    {
        if (m_key)
            RegSetValueExA(m_key, "LeftFirst", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                           sizeof(value));
    }
    DWORD Get() const
    {
        DWORD v = 0xFFFFFFFF, size = sizeof(v);
        if (m_key)
            RegQueryValueExA(m_key, "LeftFirst", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size);
        return v;
    }

private:
    HKEY m_key = nullptr;
    bool m_had = false;
    DWORD m_old = 0;
};
