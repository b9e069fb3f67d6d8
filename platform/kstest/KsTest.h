// Control and inspection side of the kernel stand-in, for test programs only.
// Everything the stand-in notices that would crash or hang a real machine
// (a wait or a paged allocation at dispatch level, a spin lock released by a
// thread that does not hold it, a double free, a write into freed pool, an
// unbounded wait that never ends) is recorded as a violation; a test fails
// when any violation is left over.
#pragma once
#include "platform/kstest/KsTestKernel.h"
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
// Stops the virtual clock (true) and lets it run on from there (false).
// While it is held no bounded wait, delay or timer ends by time, so a test
// can race a request against an event without racing the clock.
void HoldTime(bool hold);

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

// ---- kernel streaming: the driver's devices, filters and pins as ks.sys
// drives them. Every call comes from a test thread at passive level.

// The device descriptor that DriverEntry handed to KsInitializeDriver.
const KSDEVICE_DESCRIPTOR* DriverDescriptor();
// PnP: add (object bag, descriptor, device mutex), start, stop, surprise
// removal, and removal (frees the device's bag and factories).
NTSTATUS AddDevice(PKSDEVICE device);
NTSTATUS StartDevice(PKSDEVICE device);
void StopDevice(PKSDEVICE device);
void SurpriseRemoveDevice(PKSDEVICE device);
void RemoveDevice(PKSDEVICE device);
// Factories the driver created (reference string filter, or all); and one
// for a static filter descriptor of the device descriptor.
std::vector<PKSFILTERFACTORY> FilterFactories(PKSDEVICE device, const wchar_t* reference = nullptr);
PKSFILTERFACTORY StaticFilterFactory(PKSDEVICE device, ULONG index);

PKSFILTER CreateFilter(PKSFILTERFACTORY factory, NTSTATUS* status);
void CloseFilter(PKSFILTER filter);
// Data intersection of a client's range with the pin's ranges, range by range.
NTSTATUS IntersectFormat(PKSFILTER filter, ULONG pinId, const KSDATARANGE* clientRange, std::vector<UCHAR>* format);
// Creates a pin with a connection format: SetDataFormat is tried with each
// matching range until one succeeds, then the pin's Create runs.
PKSPIN CreatePin(PKSFILTER filter, ULONG pinId, const KSDATAFORMAT* format, NTSTATUS* status);
void ClosePin(PKSPIN pin);
// Moves the pin to the target state one step at a time (stops at a failure).
NTSTATUS SetPinState(PKSPIN pin, KSSTATE target);
// Whether the pin's graph has a reference clock (virtual system time).
void SetPinClock(PKSPIN pin, bool hasClock);
long LiveClocks();

// The client's buffers: queued empty, handed back with what the driver wrote.
struct CompletedFrame {
  ULONG dataUsed = 0;
  ULONG advanced = 0;
  ULONG options = 0;
  LONGLONG time = 0;
  LONGLONG duration = 0;
  LONGLONG completedAt = 0;  // when the processing call that handed it back began
  std::vector<UCHAR> data;
};
void QueueFrameBuffer(PKSPIN pin, ULONG size);
size_t QueuedFrameBuffers(PKSPIN pin);
std::vector<CompletedFrame> TakeCompletedFrames(PKSPIN pin);
// Process calls the stand-in made for the filter.
unsigned ProcessCount(PKSFILTER filter);

// Property requests routed through the object's automation table with the
// size checks and basic support of ks.sys.
NTSTATUS FilterProperty(PKSFILTER filter, void* request, ULONG requestSize, void* data, ULONG dataSize,
                        ULONG* returned);
NTSTATUS PinProperty(PKSPIN pin, void* request, ULONG requestSize, void* data, ULONG dataSize, ULONG* returned);

// Resets all of the above between tests (does not touch live objects).
void Reset();

}  // namespace kstest
