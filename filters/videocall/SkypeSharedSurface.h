// One named shared-memory object of the video-call program's surface protocol
// ("skypekit-surface-<key>"), held by this process: a frame surface or the
// 128-byte control block.
#pragma once
#include <windows.h>
#include <cstdint>

class CSkypeSharedSurface {
public:
    CSkypeSharedSurface() = default;
    ~CSkypeSharedSurface();
    CSkypeSharedSurface(const CSkypeSharedSurface &) = delete;
    CSkypeSharedSurface &operator=(const CSkypeSharedSurface &) = delete;

    // Creates a new page-file mapping of the size under the first free key
    // (1, 2, 3, ...).
    bool Create(uint64_t size);
    // Opens the mapping another process made. The size is what the system
    // really mapped, never what the peer claims.
    bool Open(uint32_t key);
    bool Close();
    bool Destroy() { return Close(); }

    uint32_t GetKey() const { return m_key; }
    BYTE *GetView() const { return m_pView; }
    uint64_t GetSize() const { return m_size; }
    static const char *GetPlatformName() { return "Win"; }
    // The mapping's name for a key.
    static void FormatName(char (&name)[80], uint32_t key);

private:
    HANDLE m_hMapping = nullptr;
    BYTE *m_pView = nullptr;
    uint32_t m_key = 0;
    uint64_t m_size = 0;
};
