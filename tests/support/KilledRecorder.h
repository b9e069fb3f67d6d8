// A recording process killed while it writes. The test starts this program
// again in a role that records until it is ended (CRoleChild); the role
// counts the frames and sound buffers it hands to its writer in memory the
// two processes share, and the test ends it once a given frame went out:
// what the file then holds is what a crash at that moment leaves.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "ChildProcess.h"

struct KillCounts {
    volatile LONG frames;  // handed to the writer
    volatile LONG soundBuffers;
    LONG killAt;  // the frame after which the test ends the process
};

// The shared memory's and the event's names, of the role's value (the file
// it records into): test programs running side by side keep apart.
inline std::string KillObjectName(const char *what, const std::string &value)
{
    return std::string("JovKilledRecorder") + what + std::to_string(std::hash<std::string>()(value));
}

// The recording role's side: counts what it hands over. Made from the
// variable the test sets to the file to record into; where it is not set
// this process is not the role.
class CKillCounter {
public:
    explicit CKillCounter(const char *variable)
        : m_value(RoleValue(variable)),
          m_map(m_value.empty() ? nullptr
                                : OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE,
                                                   KillObjectName("Counts", m_value).c_str())),
          m_event(m_value.empty()
                      ? nullptr
                      : OpenEventA(EVENT_MODIFY_STATE, FALSE, KillObjectName("Frame", m_value).c_str()))
    {
        if (m_map)
            m_counts = static_cast<KillCounts *>(
                MapViewOfFile(m_map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(KillCounts)));
    }
    ~CKillCounter()
    {
        if (m_counts)
            UnmapViewOfFile(m_counts);
        if (m_map)
            CloseHandle(m_map);
        if (m_event)
            CloseHandle(m_event);
    }
    CKillCounter(const CKillCounter &) = delete;
    CKillCounter &operator=(const CKillCounter &) = delete;
    bool InRole() const { return !m_value.empty(); }
    bool Ok() const { return m_counts && m_event; }
    // The file to record into.
    std::wstring File() const { return std::wstring(m_value.begin(), m_value.end()); }
    void Frame()
    {
        if (m_counts && InterlockedIncrement(&m_counts->frames) == m_counts->killAt)
            SetEvent(m_event);
    }
    void SoundBuffer()
    {
        if (m_counts)
            InterlockedIncrement(&m_counts->soundBuffers);
    }

private:
    static std::string RoleValue(const char *variable)
    {
        char value[MAX_PATH] = "";
        return GetEnvironmentVariableA(variable, value, MAX_PATH) ? value : "";
    }

    std::string m_value;
    HANDLE m_map;
    HANDLE m_event;
    KillCounts *m_counts = nullptr;
};

// The test's side: deletes `file` and starts the role (the gtest filter,
// with the variable set to the file's full path, also answered in
// `fullPath`), ends it once `frames` frames went out and answers what had
// gone out by then. `stalled` tells of a role that ended or stalled first.
inline KillCounts RecordAndKill(const char *gtestFilter, const char *variable, const char *file, LONG frames,
                                bool *stalled, std::wstring *fullPath = nullptr)
{
    DeleteFileA(file);
    char full[MAX_PATH];
    GetFullPathNameA(file, MAX_PATH, full, nullptr);
    const std::string value(full);
    if (fullPath)
        fullPath->assign(value.begin(), value.end());
    KillCounts out = {};
    HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(KillCounts),
                                    KillObjectName("Counts", value).c_str());
    auto *counts =
        map ? static_cast<KillCounts *>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(KillCounts)))
            : nullptr;
    HANDLE kill = CreateEventA(nullptr, TRUE, FALSE, KillObjectName("Frame", value).c_str());
    *stalled = true;
    if (!counts || !kill) {
        if (map)
            CloseHandle(map);
        if (kill)
            CloseHandle(kill);
        return out;
    }
    ResetEvent(kill);
    counts->frames = counts->soundBuffers = 0;
    counts->killAt = frames;
    {
        CRoleChild child(gtestFilter, variable, value);
        if (child.Process()) {
            HANDLE either[2] = {kill, child.Process()};
            *stalled = WaitForMultipleObjects(2, either, FALSE, 60000) != WAIT_OBJECT_0;
        }
        child.Kill();
    }
    out.frames = counts->frames;
    out.soundBuffers = counts->soundBuffers;
    out.killAt = frames;
    UnmapViewOfFile(counts);
    CloseHandle(map);
    CloseHandle(kill);
    return out;
}
