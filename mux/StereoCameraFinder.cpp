/*
 * Picks the two heads of a stereo camera from a device list by trying the configured entries in
 * order. For each entry it takes the first device, optionally with the required friendly name,
 * whose upper-cased display name contains the entry's upper-cased left id. It then searches for
 * the right head the same way, never reusing the left head's index. The found flags accumulate
 * across entries, and the search stops once both are set.
 */
#include "mux/StereoCameraFinder.h"

#include <cstring>
#include <uuids.h>

namespace {

const CameraPairEntry kDefaultPair = {nullptr, "pid_2751", nullptr, "pid_2750"};

std::string Upper(const char *text)
{
    // A null text becomes empty, and only ASCII lowercase letters change, so "pid_2751" becomes
    // "PID_2751".
    std::string s = text ? text : "";
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The first device (from the start of the list) with the name, when one is
// required, whose display name holds the id, other than `skip`; -1 for none.
int FindHead(const CFilterDeviceList &devices, bool anyName, const std::string &name,
             const std::string &upperId, int skip)
{
    for (int i = 0; i < devices.GetCount(); ++i) {
        // The index to skip keeps the right head off the left head's device; -1 skips none.
        if (i == skip)
            continue;
        const FilterDeviceEntry *d = devices.Get(i);
        if (!d)
            continue;
        if (!anyName && name != d->friendlyName)
            continue;
        if (Upper(d->displayName).find(upperId) != std::string::npos)
            return i;
    }
    return -1;
}

void CopyName(char *to, const char *from)
{
    // At most kNameSize - 1 bytes are copied and then terminated, so the copy always ends in a
    // terminator.
    const size_t n = strnlen(from, CStereoCameraFinder::kNameSize - 1);
    memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

CStereoCameraFinder::CStereoCameraFinder() { SetCameraIds(&kDefaultPair, 1); }

CStereoCameraFinder::CStereoCameraFinder(const CameraPairEntry *entries, int count)
{
    SetCameraIds(entries, count);
}

void CStereoCameraFinder::SetCameraIds(const CameraPairEntry *entries, int count)
{
    m_entries.clear();
    if (!entries)
        return;
    for (int i = 0; i < count; ++i) {
        Entry e;
        // A null or empty name filter matches any friendly name.
        e.anyLeftName = !entries[i].leftName || !entries[i].leftName[0];
        e.leftName = e.anyLeftName ? "" : entries[i].leftName;
        e.leftId = Upper(entries[i].leftId);
        e.anyRightName = !entries[i].rightName || !entries[i].rightName[0];
        e.rightName = e.anyRightName ? "" : entries[i].rightName;
        e.rightId = Upper(entries[i].rightId);
        m_entries.push_back(e);
    }
}

bool CStereoCameraFinder::FindCameras()
{
    CFilterDeviceList devices(CLSID_VideoInputDeviceCategory);
    return FindCamerasIn(devices);
}

bool CStereoCameraFinder::FindCamerasIn(const CFilterDeviceList &devices)
{
    m_foundLeft = m_foundRight = false;
    for (const Entry &e : m_entries) {
        if (m_foundLeft && m_foundRight)
            break;
        const int left = FindHead(devices, e.anyLeftName, e.leftName, e.leftId, -1);
        if (left >= 0)
            CopyName(m_leftName, devices.Get(left)->displayName);
        const int right = FindHead(devices, e.anyRightName, e.rightName, e.rightId, left);
        if (right >= 0)
            CopyName(m_rightName, devices.Get(right)->displayName);
        // If entry 1 finds only the left head and entry 2 finds both, the left name is overwritten
        // with entry 2's.
        m_foundLeft = m_foundLeft || left >= 0;
        m_foundRight = m_foundRight || right >= 0;
    }
    return m_foundLeft && m_foundRight;
}

void CStereoCameraFinder::GetCameraNames(char *left, char *right) const
{
    if (left)
        CopyName(left, m_leftName);
    if (right)
        CopyName(right, m_rightName);
}
