// The build's files as a test program finds them, and the build's paths as
// Wine shows them.
#pragma once
#include <windows.h>

#include <map>
#include <mutex>
#include <string>

// The test's working folder, which holds the fixtures the build made for it.
inline std::string TestFolder()
{
    char dir[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, dir);
    return dir;
}

// A file of the build as a Unix path, found from the test program's own
// folder: the build gives each test the path relative to that folder
// (jov_test_built_file), so compile lines hold no checkout path and a clone
// at another path builds from the compiler cache. The text lives as long as
// the program.
inline const char *BuiltFile(const char *fromTestFolder)
{
    static std::mutex lock;
    static std::map<std::string, std::string> found;
    std::lock_guard<std::mutex> guard(lock);
    auto it = found.find(fromTestFolder);
    if (it != found.end())
        return it->second.c_str();
    wchar_t exe[MAX_PATH * 4] = L"";
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    std::wstring joined(exe, n < MAX_PATH * 4 ? n : 0);
    joined.erase(joined.find_last_of(L"\\/") + 1);
    for (const char *c = fromTestFolder; *c; ++c)
        joined += *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
    wchar_t full[MAX_PATH * 4] = L"";
    if (!GetFullPathNameW(joined.c_str(), MAX_PATH * 4, full, nullptr))
        wcscpy(full, joined.c_str());
    // Wine names the Unix file behind a Windows path; the build's files are
    // on its Z: drive either way.
    using UnixName = char *(CDECL *)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    std::string path;
    if (char *name = unixName ? unixName(full) : nullptr) {
        path = name;
        HeapFree(GetProcessHeap(), 0, name);
    } else {
        const wchar_t *w = full[0] && full[1] == L':' ? full + 2 : full;
        for (; *w; ++w)
            path += *w == L'\\' ? '/' : static_cast<char>(*w);
    }
    return found.emplace(fromTestFolder, path).first->second.c_str();
}

#ifdef JOV_CONTROL_FROM_TEST
#define JOV_CONTROL_PATH BuiltFile(JOV_CONTROL_FROM_TEST)
#endif
#ifdef JOV_TEST_CONTROL_FROM_TEST
#define JOV_TEST_CONTROL_PATH BuiltFile(JOV_TEST_CONTROL_FROM_TEST)
#endif
#ifdef JOV_CENTER_FROM_TEST
#define JOV_CENTER_PATH BuiltFile(JOV_CENTER_FROM_TEST)
#endif
#ifdef JOV_FAKECAM_FROM_TEST
#define JOV_FAKECAM_PATH BuiltFile(JOV_FAKECAM_FROM_TEST)
#endif
#ifdef JOV_YUV_CODEC_FROM_TEST
#define JOV_YUV_CODEC_PATH BuiltFile(JOV_YUV_CODEC_FROM_TEST)
#endif

// A path of the build (a Unix path) on Wine's Z: drive.
inline std::string WinPath(const std::string &unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}
