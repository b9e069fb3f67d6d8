// The control's own playlist, filled from ASX XML or with a single location.
#pragma once
#include "common/WebRead.h"
#include <windows.h>
#include <msxml.h>

#include <string>

class CAsxPlaylist {
public:
    static constexpr int kMaxEntries = 512;

    CAsxPlaylist();

    void Clear();
    // false when the table is full (the entry is not added).
    bool AddEntry(const char *location, BYTE repeatFlag);
    void Reset() { m_current = 0; }
    int GetCount() const { return m_count; }
    void Next();
    bool IsPastEnd() const { return m_current < 0 || m_current >= m_count; }
    bool HasNetworkEntry() const;
    // A new string (SysFreeString); empty when the position is outside the table.
    BSTR GetCurrentUrl() const;
    // Reads an ASX playlist from a file path or URL. Any failure leaves the
    // playlist empty; the answer says whether the playlist was read. A web
    // playlist is read within webTimeoutMs, every wait for its server
    // included; past it the read has ended and answers its time-out. stop
    // (may be null) ends the read from another thread.
    static constexpr DWORD kWebReadMs = 10000;
    HRESULT Load(const char *location, DWORD webTimeoutMs = kWebReadMs, jov::WebReadStop *stop = nullptr);

    int GetCurrentIndex() const { return m_current; }
    int GetRepeatCount() const { return m_repeatCount; }
    int GetRepeatIndex() const { return m_repeatIndex; }
    const std::string &GetBaseUrl() const { return m_baseUrl; }
    const std::string &GetLocation(int index) const { return m_entries[index].location; }
    BYTE GetRepeatFlag(int index) const { return m_entries[index].repeat; }

private:
    struct Entry {
        std::string location;
        BYTE repeat = 0;
    };
    HRESULT ParseEntries(IXMLDOMNode *element, bool insideRepeat);
    // The entry with the playlist's BASE applied, as it will be opened.
    std::string ResolvedLocation(int index) const;

    Entry m_entries[kMaxEntries];
    int m_count = 0;
    int m_current = 0;
    int m_repeatCount = 1;
    int m_repeatIndex = 0;
    std::string m_baseUrl;
};

// First child of node whose name equals name without regard to case.
HRESULT FindChildElement(IXMLDOMNode *node, const char *name, IXMLDOMNode **child);
// Value of the attribute named name (case ignored) as 8-bit text; empty when absent.
std::string GetAttribute(IXMLDOMNode *node, const char *name);
