// Folder listing helpers: the files or the subfolders that match a mask.
#pragma once
#include <string>
#include <vector>

// Clears list, then adds every plain file (read-only, hidden, system and
// archive files too; no folders) matching mask when the mask's folder
// exists: the name, without its last 4 characters when withoutExtension,
// and prefixed by the folder and a delimiter when withFolder.
void GetFileList(const std::string &mask, std::vector<std::string> &list, bool withFolder,
                 bool withoutExtension);
// Clears list, then adds every folder matching mask whose name does not
// begin with ".", as the mask's path + name + a delimiter.
void GetDirectoryList(const std::string &mask, std::vector<std::string> &list);
// The folder part of a path, with its trailing delimiter ("" for none).
std::string ExtractFilePath(const std::string &path);
bool DirectoryExists(const std::string &path);
// A plain file (not a folder) of that name exists. A name holding a zero
// byte names nothing.
bool FileExists(const std::string &name);
// The extension of a file name with its dot ("" for none).
std::string ExtractFileExt(const std::string &name);
// The name with its extension replaced by ext (appended when it has none).
std::string ChangeFileExt(const std::string &name, const std::string &ext);
