/*
 * Keeps a heartbeat in a named shared DWORD: a writer stores the current GetTickCount value, and a
 * reader opens the mapping by name to tell whether that value is older than a threshold.
 */
#include "pipeline/TickHeartbeat.h"
#include "platform/com/ComPtr.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

HRESULT WriteTickHeartbeat(HANDLE *mappingSlot, void **viewSlot, const char *name)
{
    if (!mappingSlot || !viewSlot || !name)
        return E_FAIL;
    // The caller's slots cache the mapping and view, so later calls only store a fresh tick; a
    // slot left null after a failure is retried on the next call.
    if (!*mappingSlot) {
        *mappingSlot =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), name);
        if (!*mappingSlot)
            return E_FAIL;
    }
    if (!*viewSlot) {
        *viewSlot = MapViewOfFile(*mappingSlot, FILE_MAP_WRITE, 0, 0, sizeof(DWORD));
        if (!*viewSlot)
            return E_FAIL;
    }
    *static_cast<volatile DWORD *>(*viewSlot) = GetTickCount();
    return S_OK;
}

HRESULT ReadTickHeartbeatValue(const char *name, DWORD *tick)
{
    if (!name || !tick)
        return E_FAIL;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (!mapping)
        return E_FAIL;
    void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD));
    if (!view) {
        CloseHandle(mapping);
        return E_FAIL;
    }
    *tick = *static_cast<volatile const DWORD *>(view);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return S_OK;
}

HRESULT ReadTickHeartbeat(const char *name, DWORD thresholdMs)
{
    DWORD stored = 0;
    if (FAILED(ReadTickHeartbeatValue(name, &stored)))
        return E_FAIL;
    // The tick wraps every 49.7 days: take the shorter way round.
    DWORD diff = GetTickCount() - stored;
    // A difference past half the range means the stored tick is ahead: now 100 with stored 150
    // gives 0xFFFFFFCE, which becomes 50.
    if (diff > 0x80000000u)
        diff = 0u - diff;
    return diff > thresholdMs ? 1 : 0;
}
