// Control and inspection side of the kernel stand-in, for test programs only.
// Everything the stand-in notices that would crash or hang a real machine
// (a wait or a paged allocation at dispatch level, a spin lock released by a
// thread that does not hold it, a double free, a write into freed pool, an
// unbounded wait that never ends) is recorded as a violation; a test fails
// when any violation is left over.
#pragma once
#include "qelusbcam/QelKernel.h"
#include <string>
#include <vector>

namespace kstest {

// Faults the stand-in found since the last ClearViolations. Test doubles of
// lower drivers report theirs here too.
std::vector<std::string> Violations();
void Violation(const std::string& what);
void ClearViolations();

// Pool: blocks still allocated, and whether every freed block kept the fill
// pattern it got at free time (a write after free changes it).
size_t OutstandingPoolBlocks();
std::string DescribeOutstandingPool();
bool FreedPoolUntouched();
void ForgetFreedPool();
// The next n allocations succeed, later ones fail until reset with -1.
void FailPoolAllocationsAfter(long n);

// Virtual time runs `scale` times faster than real time for waits, timers
// and KeQuerySystemTime; 3 s of driver timeout then passes in a few ms.
void SetTimeScale(unsigned scale);
LONGLONG Now();

// DbgPrint output, one entry per call.
std::vector<std::string> DebugLines();
bool DebugContains(const char* text);
void ClearDebugLines();

// Blocks until queued work items and DPCs have run (false on timeout).
bool WaitIdle(unsigned realMilliseconds = 5000);

// Registry of a device (the key that IoOpenDeviceRegistryKey hands out for
// the driver key of `pdo`). Paths are backslash separated below that key.
bool RegGetDword(PDEVICE_OBJECT pdo, const char* path, const char* name, ULONG* value);
void RegSetDword(PDEVICE_OBJECT pdo, const char* path, const char* name, ULONG value);
void RegSetBinary(PDEVICE_OBJECT pdo, const char* path, const char* name, const void* data, ULONG size);
bool RegDeleteValue(PDEVICE_OBJECT pdo, const char* path, const char* name);
std::vector<std::string> RegValueNames(PDEVICE_OBJECT pdo, const char* path);
void RegForget(PDEVICE_OBJECT pdo);
int OpenRegistryHandles();

// KsFilterAttemptProcessing calls seen for a filter.
unsigned AttemptProcessingCount(PKSFILTER filter);

// Resets all of the above between tests (does not touch live objects).
void Reset();

}  // namespace kstest
