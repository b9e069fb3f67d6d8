// Finds the two heads of the maker's stereo USB camera among the video input
// devices: each head is told apart by the USB product id in its device path
// ("pid_2751" the left head, "pid_2750" the right head), compared without
// regard to case; a friendly name can be required as well.
#pragma once
#include <string>
#include <vector>

#include "mux/FilterDeviceList.h"

// One alternative the finder tries. A null or empty name filter takes any
// friendly name; the ids are texts the display names must contain.
struct CameraPairEntry {
    const char *leftName;
    const char *leftId;
    const char *rightName;
    const char *rightId;
};

class CStereoCameraFinder {
public:
    // One entry: any names, "pid_2751" left and "pid_2750" right.
    CStereoCameraFinder();
    CStereoCameraFinder(const CameraPairEntry *entries, int count);

    // Frees the old entries and copies the new ones (none for a null array).
    void SetCameraIds(const CameraPairEntry *entries, int count);
    // Lists the video input devices and answers true when a left and a right
    // head were found.
    bool FindCameras();
    // The same search over a given list.
    bool FindCamerasIn(const CFilterDeviceList &devices);
    // Copies the found display names into the buffers given (each of at least
    // kNameSize bytes); a null buffer is skipped.
    void GetCameraNames(char *left, char *right) const;

    bool FoundLeft() const { return m_foundLeft; }
    bool FoundRight() const { return m_foundRight; }
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }

    // Fits every display name a device entry can hold.
    static constexpr size_t kNameSize = sizeof(FilterDeviceEntry::displayName);

private:
    struct Entry {
        bool anyLeftName = true;
        std::string leftName, leftId;
        bool anyRightName = true;
        std::string rightName, rightId;
    };

    std::vector<Entry> m_entries;
    char m_leftName[kNameSize] = "";
    char m_rightName[kNameSize] = "";
    bool m_foundLeft = false;
    bool m_foundRight = false;
};
