/*
 * Wraps one named page-file mapping that two processes share. Create picks the first unused name
 * under a positive key and maps it for full access. Open maps a mapping another process named and
 * measures how much of it is really readable. Close unmaps and resets every field, and the
 * destructor calls it. Both sides derive the mapping's name from a key through FormatName.
 */
#include "filters/videocall/SkypeSharedSurface.h"
#include <cstdio>

namespace {

// Bytes readable from the start of a view: the run of committed pages of the
// same allocation. A view of a smaller mapping is never longer than this.
uint64_t MappedSize(const void *view)
{
    // A failed query or an uncommitted start means nothing can be read, so the size is 0.
    MEMORY_BASIC_INFORMATION info = {};
    if (VirtualQuery(view, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT)
        return 0;
    const BYTE *base = static_cast<const BYTE *>(view);
    // The first region counts from the view to its end; a view 0x1000 bytes into a 0x3000-byte
    // region gives 0x2000.
    uint64_t size =
        info.RegionSize - static_cast<uint64_t>(base - static_cast<const BYTE *>(info.BaseAddress));
    // Views may report their committed pages as several regions.
    for (;;) {
        MEMORY_BASIC_INFORMATION next = {};
        const BYTE *at = base + size;
        // Following regions are added while they belong to the same allocation and are committed.
        if (VirtualQuery(at, &next, sizeof next) != sizeof next ||
            next.AllocationBase != info.AllocationBase || next.State != MEM_COMMIT || next.RegionSize == 0)
            break;
        size += next.RegionSize;
    }
    return size;
}

}  // namespace

CSkypeSharedSurface::~CSkypeSharedSurface() { Close(); }

void CSkypeSharedSurface::FormatName(char (&name)[80], uint32_t key)
{
    // The peer formats the key as a signed decimal.
    snprintf(name, sizeof name, "skypekit-surface-%i", static_cast<int>(key));
}

bool CSkypeSharedSurface::Create(uint64_t size)
{
    Close();
    // Keys stop below 0x80000000, so each stays positive when formatted as a signed number.
    // Positive keys are the ones the transport opens rather than creates.
    for (uint32_t key = 1; key != 0x80000000u; ++key) {
        char name[80];
        FormatName(name, key);
        HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                      static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), name);
        if (!h)
            return false;
        // An existing name still returns a handle to that mapping, so the handle is closed and the
        // next key is tried.
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(h);
            continue;
        }
        void *view = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        if (!view) {
            CloseHandle(h);
            return false;
        }
        m_hMapping = h;
        m_pView = static_cast<BYTE *>(view);
        m_key = key;
        // The size recorded is the one asked for; Open measures it instead.
        m_size = size;
        return true;
    }
    return false;
}

bool CSkypeSharedSurface::Open(uint32_t key)
{
    Close();
    char name[80];
    FormatName(name, key);
    HANDLE h = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
    if (!h)
        return false;
    void *view = MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!view) {
        CloseHandle(h);
        return false;
    }
    m_hMapping = h;
    m_pView = static_cast<BYTE *>(view);
    m_key = key;
    m_size = MappedSize(view);
    return true;
}

bool CSkypeSharedSurface::Close()
{
    if (m_pView)
        UnmapViewOfFile(m_pView);
    if (m_hMapping)
        CloseHandle(m_hMapping);
    m_hMapping = nullptr;
    m_pView = nullptr;
    m_key = 0;
    m_size = 0;
    return true;
}
