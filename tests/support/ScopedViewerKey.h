// The whole machine-wide viewing preferences key (HKLM
// "Software\Quendara\Viewer") for a scope, put back value by value as it was:
// the control saves every viewing choice there and other programs of the
// suite read it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class ScopedViewerKey {
public:
    ScopedViewerKey()
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &m_key, nullptr);
        m_values = Values();
    }
    ~ScopedViewerKey()
    {
        if (!m_key)
            return;
        for (const Value &v : Values())
            RegDeleteValueA(m_key, v.name.c_str());
        for (const Value &v : m_values)
            RegSetValueExA(m_key, v.name.c_str(), 0, v.type, v.data.data(),
                           static_cast<DWORD>(v.data.size()));
        RegCloseKey(m_key);
    }
    ScopedViewerKey(const ScopedViewerKey &) = delete;
    ScopedViewerKey &operator=(const ScopedViewerKey &) = delete;

private:
    struct Value {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Value> Values() const
    {
        std::vector<Value> out;
        for (DWORD i = 0; m_key; ++i) {
            char name[256];
            DWORD nameSize = sizeof name, type = 0, size = 0;
            if (RegEnumValueA(m_key, i, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
                break;
            Value v{name, type, std::vector<BYTE>(size)};
            nameSize = sizeof name;
            RegEnumValueA(m_key, i, name, &nameSize, nullptr, &type, v.data.data(), &size);
            out.push_back(v);
        }
        return out;
    }
    HKEY m_key = nullptr;
    std::vector<Value> m_values;
};
