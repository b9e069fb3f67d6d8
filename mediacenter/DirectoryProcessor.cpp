/*
 * Walks a folder tree and fires the component's handlers for each folder and for each file that
 * matches. Walk calls itself for each subfolder. m_path holds the volume and file-index identity
 * of every folder on the current branch, so a subfolder that resolves to one of them is skipped.
 * ProcessDirectory empties m_path around each walk.
 */
#include "mediacenter/DirectoryProcessor.h"

#include <windows.h>

#include <algorithm>

#include "mediacenter/HalvsUtils.h"

namespace {
std::string WithDelimiter(const std::string &folder)
{
    // An empty folder stays empty, so the patterns below become relative to the current folder.
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder;
    return folder + "\\";
}
}  // namespace

bool tDirectoryProcessor::IdentifyFolder(const std::string &folder, FolderId &id)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder. Zero access is enough to
    // read its identity, and a link is followed, so a junction yields its target's identity.
    HANDLE h = CreateFileA(folder.empty() ? "." : folder.c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return false;
    // Volume serial plus file index names the folder whatever path spelled it.
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

void tDirectoryProcessor::ProcessDirectory(const std::string &folder, bool recursive)
{
    // Cleared on both sides so a walk never starts with identities left from another.
    m_path.clear();
    Walk(folder, recursive);
    m_path.clear();
}

void tDirectoryProcessor::Walk(const std::string &folder, bool recursive)
{
    if (BeforeDirectory)
        BeforeDirectory(this, folder);
    std::string path = WithDelimiter(folder);
    std::vector<std::string> folders, files;
    GetDirectoryList(path + "*.*", folders);
    GetFileList(path + FileFilter, files, true, false);
    for (const std::string &f : files)
        if (OnProcessFile)
            OnProcessFile(this, f);
    if (recursive) {
        FolderId self;
        // A folder that cannot be identified is not put on m_path, so only identified ancestors
        // take part in the loop check below.
        bool known = IdentifyFolder(path, self);
        if (known)
            m_path.push_back(self);
        for (const std::string &sub : folders) {
            // A link back into the walk (a junction or a symbolic link to a
            // parent) would never end: it is passed over, as is a link whose
            // target cannot be told apart.
            FolderId id;
            bool identified = IdentifyFolder(sub, id);
            if (identified && std::find(m_path.begin(), m_path.end(), id) != m_path.end())
                continue;
            DWORD attr = GetFileAttributesA(sub.c_str());
            if (!identified && attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT))
                continue;
            Walk(sub, recursive);
        }
        if (known)
            m_path.pop_back();
    }
    if (AfterDirectory)
        AfterDirectory(this, folder);
}
