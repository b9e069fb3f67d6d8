// A folder walker: fires BeforeDirectory, OnProcessFile for every file that
// matches FileFilter, then (when Recursive) walks each subfolder the same
// way, then AfterDirectory. A folder link that leads back into a folder of
// the walk (a junction to a parent) is not followed.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Component.h"

using tFileProcessor = std::function<void(CComponent *sender, const std::string &name)>;

class tDirectoryProcessor : public CComponent {
public:
    explicit tDirectoryProcessor(CComponent *owner) : CComponent(owner) {}

    // A folder path ending with a path delimiter.
    std::string Directory;
    std::string FileFilter = "*.*";
    bool Recursive = false;
    tFileProcessor OnProcessFile;
    tFileProcessor BeforeDirectory;
    tFileProcessor AfterDirectory;

    void Execute() { ProcessDirectory(Directory, Recursive); }
    void ProcessDirectory(const std::string &folder, bool recursive);

private:
    struct FolderId {
        unsigned long volume = 0, high = 0, low = 0;
        bool operator==(const FolderId &o) const
        {
            return volume == o.volume && high == o.high && low == o.low;
        }
    };
    static bool IdentifyFolder(const std::string &folder, FolderId &id);
    void Walk(const std::string &folder, bool recursive);

    // The folders of the walk from its start to the current one.
    std::vector<FolderId> m_path;
};
