// A named 4-byte heartbeat holding a GetTickCount value, shared between
// processes.
#pragma once
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <cstddef>
#include "platform/dshowbase/streams.h"

// Named 4-byte heartbeat holding a GetTickCount value. The writer keeps the
// mapping handle and view in the caller's slots and creates them on first use.
HRESULT WriteTickHeartbeat(HANDLE *mappingSlot, void **viewSlot, const char *name);
// 1 when the stored tick is more than thresholdMs away from now (stale), 0 when
// fresh, E_FAIL when no such heartbeat exists.
HRESULT ReadTickHeartbeat(const char *name, DWORD thresholdMs);
// The stored tick itself, for readers that wait for the writer's next beat.
// E_FAIL when no such heartbeat exists.
HRESULT ReadTickHeartbeatValue(const char *name, DWORD *tick);
