// Reading back what registration wrote under HKEY_CLASSES_ROOT.
#pragma once
#include <windows.h>

#include <string>

#include "platform/axcontrol/AxRegistry.h"

inline std::string GuidText(const GUID &g)
{
    char text[40];
    ax::GuidToString(g, text);
    return text;
}

// True only when the key can be opened for reading; the handle is closed at once.
inline bool ClassesKeyExists(const std::string &key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// The string value, or "<missing>".
inline std::string ClassesValue(const std::string &key, const char *name = nullptr)
{
    // Only REG_SZ data of up to 512 bytes is read; another type, a missing value or a longer
    // string all give "<missing>", and a null name reads the key's default value.
    char data[512] = "";
    DWORD size = sizeof data;
    if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return "<missing>";
    return data;
}
