/*
 * Writes and removes the HKEY_CLASSES_ROOT entries of COM classes and registers, unregisters and
 * loads the module's type library. Each registration step runs only if all earlier ones succeeded,
 * so a failure keeps the entries written so far and answers its error.
 */
#include "platform/axcontrol/AxRegistry.h"
#include "platform/axcontrol/AxModule.h"

#include <cstdio>
#include <string>

namespace ax {

void GuidToString(const GUID &g, char (&text)[40])
{
    // Eight, four, four, four and twelve uppercase hex digits with dashes in braces make 38
    // characters plus the terminator, within the 40-byte buffer.
    snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
             g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
             g.Data4[7]);
}

namespace {

HRESULT SetValue(HKEY root, const std::string &key, const char *name, const std::string &value)
{
    HKEY k = nullptr;
    LONG rc = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    // The size counts the terminating NUL, as REG_SZ data includes it.
    rc = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

HRESULT DeleteTree(HKEY root, const std::string &key)
{
    LONG rc = RegDeleteTreeA(root, key.c_str());
    // A key that is already gone counts as removed, so unregistering twice succeeds.
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
        return S_OK;
    return HRESULT_FROM_WIN32(rc);
}

}  // namespace

HRESULT RegisterServerClass(const ControlRegistration &reg)
{
    char path[MAX_PATH];
    // Without a class id, a type name or the module's path nothing is written.
    if (!reg.clsid || !reg.typeName || !ModulePath(path, sizeof path))
        return E_FAIL;
    char clsid[40];
    GuidToString(*reg.clsid, clsid);
    const std::string key = std::string("CLSID\\") + clsid;
    HRESULT hr = SetValue(HKEY_CLASSES_ROOT, key, nullptr, reg.typeName);
    if (SUCCEEDED(hr))
        hr = SetValue(HKEY_CLASSES_ROOT, key + "\\InprocServer32", nullptr, path);
    if (SUCCEEDED(hr))
        hr = SetValue(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel", "Apartment");
    // The class key and the ProgID key point at each other: the class's ProgID subkey names the
    // ProgID, and ProgID\CLSID holds the class id text.
    if (SUCCEEDED(hr) && reg.progId) {
        hr = SetValue(HKEY_CLASSES_ROOT, key + "\\ProgID", nullptr, reg.progId);
        if (SUCCEEDED(hr))
            hr = SetValue(HKEY_CLASSES_ROOT, reg.progId, nullptr, reg.typeName);
        if (SUCCEEDED(hr))
            hr = SetValue(HKEY_CLASSES_ROOT, std::string(reg.progId) + "\\CLSID", nullptr, clsid);
    }
    // A class that is not a control stops after the server and ProgID entries.
    if (FAILED(hr) || !reg.control)
        return hr;
    hr = SetValue(HKEY_CLASSES_ROOT, key + "\\Control", nullptr, "");
    // ToolboxBitmap32 names the module file and a resource id, so id 101 gives the path followed
    // by ", 101".
    if (SUCCEEDED(hr) && reg.toolboxBitmapId)
        hr = SetValue(HKEY_CLASSES_ROOT, key + "\\ToolboxBitmap32", nullptr,
                      std::string(path) + ", " + std::to_string(reg.toolboxBitmapId));
    if (SUCCEEDED(hr))
        hr = SetValue(HKEY_CLASSES_ROOT, key + "\\MiscStatus", nullptr, "0");
    // The status is written as decimal text, so 0x80 becomes "128".
    if (SUCCEEDED(hr))
        hr = SetValue(HKEY_CLASSES_ROOT, key + "\\MiscStatus\\1", nullptr, std::to_string(reg.miscStatus));
    if (SUCCEEDED(hr) && reg.typeLib) {
        char lib[40];
        GuidToString(*reg.typeLib, lib);
        hr = SetValue(HKEY_CLASSES_ROOT, key + "\\TypeLib", nullptr, lib);
        // Version is major.minor in decimal, so 1 and 0 give "1.0".
        if (SUCCEEDED(hr))
            hr = SetValue(HKEY_CLASSES_ROOT, key + "\\Version", nullptr,
                          std::to_string(reg.typeLibMajor) + "." + std::to_string(reg.typeLibMinor));
    }
    return hr;
}

HRESULT UnregisterServerClass(const CLSID &clsidValue, const char *progId)
{
    char clsid[40];
    GuidToString(clsidValue, clsid);
    HRESULT hr = DeleteTree(HKEY_CLASSES_ROOT, std::string("CLSID\\") + clsid);
    if (SUCCEEDED(hr) && progId)
        hr = DeleteTree(HKEY_CLASSES_ROOT, progId);
    return hr;
}

HRESULT RegisterModuleTypeLib()
{
    char path[MAX_PATH];
    if (!ModulePath(path, sizeof path))
        return E_FAIL;
    wchar_t wpath[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wpath, MAX_PATH))
        return E_FAIL;
    ITypeLib *lib = nullptr;
    // REGKIND_NONE loads the library from the module file without registering it, so
    // RegisterTypeLib below can be given the help directory.
    HRESULT hr = LoadTypeLibEx(wpath, REGKIND_NONE, &lib);
    if (FAILED(hr))
        return hr;
    // The help folder is the module's own folder.
    wchar_t dir[MAX_PATH];
    lstrcpyW(dir, wpath);
    wchar_t *slash = nullptr;
    // Cuts at the last separator: a module path C:\ctl\ctl.dll gives the help directory C:\ctl.
    for (wchar_t *p = dir; *p; ++p)
        if (*p == L'\\' || *p == L'/')
            slash = p;
    if (slash)
        *slash = 0;
    hr = ::RegisterTypeLib(lib, wpath, dir);
    lib->Release();
    return hr;
}

HRESULT UnregisterTypeLib(const GUID &libid, WORD major, WORD minor)
{
    // Removes the registration for LCID 0 and the 64-bit syskind only.
    return ::UnRegisterTypeLib(libid, major, minor, 0, SYS_WIN64);
}

HRESULT LoadTypeLib(const GUID &libid, WORD major, WORD minor, LCID lcid, ITypeLib **lib)
{
    if (!lib)
        return E_POINTER;
    *lib = nullptr;
    HRESULT hr = LoadRegTypeLib(libid, major, minor, lcid, lib);
    if (SUCCEEDED(hr))
        return hr;
    char path[MAX_PATH];
    wchar_t wpath[MAX_PATH];
    if (!ModulePath(path, sizeof path) || !MultiByteToWideChar(CP_ACP, 0, path, -1, wpath, MAX_PATH))
        return hr;
    return LoadTypeLibEx(wpath, REGKIND_NONE, lib);
}

}  // namespace ax
