/*
 * Wraps the ANSI Win32 file calls into path helpers. Both listing functions go through
 * ForEachEntry. It takes the folder from the mask with ExtractFilePath, returns with no entries
 * when DirectoryExists rejects that folder, and passes each FindFirstFile/FindNextFile entry to a
 * callback that keeps only files or only folders.
 */
#include "mediacenter/HalvsUtils.h"

#include <windows.h>

std::string ExtractFilePath(const std::string &path)
{
    // A colon counts as a delimiter, so "C:x.avi" gives "C:" and "movie.avi" gives "".
    size_t p = path.find_last_of("\\/:");
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

bool DirectoryExists(const std::string &path)
{
    std::string p = path;
    // Trailing delimiters are dropped, except one right after a drive colon: "C:\Video\\" becomes
    // "C:\Video", while "C:\" stays as it is.
    while (p.size() > 1 && (p.back() == '\\' || p.back() == '/') && p[p.size() - 2] != ':')
        p.pop_back();
    // An empty folder, as from a mask with no path, stands for the current folder.
    if (p.empty())
        p = ".";
    DWORD attr = GetFileAttributesA(p.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Runs f for every entry of the mask; names and paths are std::string, so
// no name length overflows a buffer (a path Windows cannot list gives none).
template <class F> void ForEachEntry(const std::string &mask, F f)
{
    std::string folder = ExtractFilePath(mask);
    if (!DirectoryExists(folder))
        return;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(mask.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        f(folder, fd);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

}  // namespace

void GetFileList(const std::string &mask, std::vector<std::string> &list, bool withFolder,
                 bool withoutExtension)
{
    list.clear();
    ForEachEntry(mask, [&](const std::string &folder, const WIN32_FIND_DATAA &fd) {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return;
        std::string name = fd.cFileName;
        // Cuts exactly 4 characters, which fits a three-letter extension with its dot: "clip.avi"
        // gives "clip", "clip.mpeg" gives "clip.", and a name of 4 characters or fewer becomes
        // empty.
        if (withoutExtension)
            name.resize(name.size() > 4 ? name.size() - 4 : 0);
        list.push_back(withFolder ? folder + name : name);
    });
}

void GetDirectoryList(const std::string &mask, std::vector<std::string> &list)
{
    list.clear();
    ForEachEntry(mask, [&](const std::string &folder, const WIN32_FIND_DATAA &fd) {
        // Any name starting with a dot is skipped, which drops "." and ".." along with every other
        // dot-named folder.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || fd.cFileName[0] == '.')
            return;
        list.push_back(folder + fd.cFileName + "\\");
    });
}

bool FileExists(const std::string &name)
{
    // An embedded zero would cut the name short at c_str(), so such a name is refused rather than
    // testing a shorter path.
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    DWORD attr = GetFileAttributesA(name.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ExtractFileExt(const std::string &name)
{
    // Delimiters are searched too, so a dot inside a folder name is not taken as an extension:
    // "C:\a.b\clip" has none.
    size_t p = name.find_last_of(".\\/:");
    return p == std::string::npos || name[p] != '.' ? std::string() : name.substr(p);
}

std::string ChangeFileExt(const std::string &name, const std::string &ext)
{
    // Removes the old extension's length from the end, then appends: "clip.avi" with ".jps" gives
    // "clip.jps", and "clip" with ".jps" also gives "clip.jps".
    return name.substr(0, name.size() - ExtractFileExt(name).size()) + ext;
}
