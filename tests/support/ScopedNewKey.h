// One machine key a test may create, put back as it was: deleted at the end
// when it was not there at the start (a camera detection or a session wizard
// writes its setup there).
#pragma once
#include <windows.h>

#include <string>
#include <utility>

class ScopedNewKey {
public:
    ScopedNewKey(HKEY root, std::string path, REGSAM view)
        : m_root(root), m_path(std::move(path)), m_view(view)
    {
        HKEY k = nullptr;
        m_had = RegOpenKeyExA(root, m_path.c_str(), 0, KEY_READ | view, &k) == ERROR_SUCCESS;
        if (k)
            RegCloseKey(k);
    }
    ~ScopedNewKey()
    {
        if (!m_had)
            RegDeleteKeyExA(m_root, m_path.c_str(), m_view, 0);
    }
    ScopedNewKey(const ScopedNewKey &) = delete;
    ScopedNewKey &operator=(const ScopedNewKey &) = delete;

private:
    HKEY m_root;
    std::string m_path;
    REGSAM m_view;
    bool m_had = false;
};
