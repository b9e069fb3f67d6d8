// Shared between the stand-in's source files; not for tests or the driver.
#pragma once
#include "platform/kstest/KsTest.h"

namespace kstest {
KIRQL CurrentIrql();
void SetIrql(KIRQL irql);
PKTHREAD CurrentThread();
void RequirePassive(const char* service);
void* PoolAllocate(POOL_TYPE type, SIZE_T size, ULONG tag);
void PoolFree(void* p);
void ResetRegistry();
void ResetKs();
void ResetStreaming();
// Runs a filter's processing at dispatch level (stand-in filters only).
void QueueProcessing(PKSFILTER filter);
}  // namespace kstest
