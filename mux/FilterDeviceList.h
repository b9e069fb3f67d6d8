// The devices of one DirectShow device category (video input devices, audio
// capture devices...) as the system device enumerator lists them: each with
// its friendly name and its moniker display name, as 8-bit text.
#pragma once
#include <windows.h>

// One listed device (a fixed record).
struct FilterDeviceEntry {
    char friendlyName[1024];
    char displayName[1024];
};

class CFilterDeviceList {
public:
    // Lists the category's devices at once.
    explicit CFilterDeviceList(const GUID &category);
    ~CFilterDeviceList();
    CFilterDeviceList(const CFilterDeviceList &) = delete;
    CFilterDeviceList &operator=(const CFilterDeviceList &) = delete;

    // Walks the category again, appending every device found.
    void Enumerate();
    // Appends a copy of the entry (the list grows by one).
    void Add(const FilterDeviceEntry &entry);
    // The entry, or null for an index at or beyond the count.
    const FilterDeviceEntry *Get(int index) const;
    int GetCount() const { return m_count; }
    // Deletes that entry and compacts; an index at or beyond the count is ignored.
    void Remove(int index);
    // Drops empty slots.
    void Compact();
    // Deletes every entry and the array.
    void Clear();
    const GUID &Category() const { return m_category; }

private:
    FilterDeviceEntry **m_entries = nullptr;
    int m_count = 0;
    GUID m_category;
};
