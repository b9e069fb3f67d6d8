// The little C++ run time a kernel-mode image needs: allocation from
// non-paged pool (null when the pool is exhausted; the image is built with
// -fcheck-new so that new-expressions test for it) and the handler for a pure
// virtual call. Only in the .sys; the test program uses the normal run time.
#include "qelusbcam/QelDebug.h"

void* operator new(size_t size) { return ExAllocatePoolWithTag(NonPagedPool, size, kQelPoolTag); }
void* operator new[](size_t size) { return ExAllocatePoolWithTag(NonPagedPool, size, kQelPoolTag); }
void operator delete(void* p) {
  if (p) ExFreePoolWithTag(p, kQelPoolTag);
}
void operator delete[](void* p) {
  if (p) ExFreePoolWithTag(p, kQelPoolTag);
}
void operator delete(void* p, size_t) {
  if (p) ExFreePoolWithTag(p, kQelPoolTag);
}
void operator delete[](void* p, size_t) {
  if (p) ExFreePoolWithTag(p, kQelPoolTag);
}

extern "C" void __cxa_pure_virtual() { KeBugCheckEx(0xDEADC0DE, 0, 0, 0, 0); }
