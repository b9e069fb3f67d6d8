// One value of the machine-wide viewing preferences set for a while and put
// back as it was (deleted when it was not there) when the object goes.
#pragma once
#include <windows.h>

class ScopedViewerValue {
public:
    // A negative value leaves the preference as it is.
    ScopedViewerValue(const char *name, long value) : m_name(name)
    {
        if (value < 0 || RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer", 0, nullptr, 0,
                                         KEY_READ | KEY_WRITE, nullptr, &m_key, nullptr) != ERROR_SUCCESS) {
            m_key = nullptr;
            return;
        }
        DWORD size = sizeof m_old;
        m_had = RegQueryValueExA(m_key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&m_old), &size) ==
                ERROR_SUCCESS;
        const DWORD v = static_cast<DWORD>(value);
        RegSetValueExA(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
    }
    ~ScopedViewerValue()
    {
        if (!m_key)
            return;
        if (m_had)
            RegSetValueExA(m_key, m_name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&m_old), sizeof m_old);
        else
            RegDeleteValueA(m_key, m_name);
        RegCloseKey(m_key);
    }
    ScopedViewerValue(const ScopedViewerValue &) = delete;
    ScopedViewerValue &operator=(const ScopedViewerValue &) = delete;

private:
    const char *m_name;
    HKEY m_key = nullptr;
    bool m_had = false;
    DWORD m_old = 0;
};
