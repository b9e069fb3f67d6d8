/*
 * Implements a spin lock that the owning thread can take again. AcquireControl records the calling
 * thread as owner and returns the old IRQL as the token. A nested call by the owner, or any call
 * while locking is disabled, returns kNotTaken. ReleaseControl does nothing for that token, so
 * only the outermost CControlGuard unlocks. The pool operators put each object in non-paged pool
 * under the driver's tag.
 */
#include "qelusbcam/ControlledObject.h"
#include "qelusbcam/QelDebug.h"

namespace {
// GCC 12 takes the gs-relative read inside KeGetCurrentThread for an access
// through a null pointer and warns; the read is what the kernel intends.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
PKTHREAD CurrentThread() { return KeGetCurrentThread(); }
#pragma GCC diagnostic pop
}  // namespace

KIRQL CControlledObject::AcquireControl(const char* caller) {
  if (m_lockingDisabled) return kNotTaken;
  PKTHREAD self = CurrentThread();
  PKTHREAD owner = Owner();
  // The owner is read without the lock; only a match with the current thread matters, and only the
  // owner itself can have stored that value.
  if (owner == self) return kNotTaken;
  if (m_trace && owner)
    QelTrace("AcquireControl about to WAIT %s THIS=%x thread=%x  current=%x  equal=%d\n", caller, this, owner, self, 0);
  KIRQL old;
  KeAcquireSpinLock(&m_spinLock, &old);
  // The owner is published only after the spin lock is held, so at most one thread is ever
  // recorded.
  __atomic_store_n(&m_ownerThread, self, __ATOMIC_RELEASE);
  if (m_trace) QelTrace("AcquireDDDDControl %s THIS=%x thread=%x  current=%x  equal=%d\n", caller, this, self, self, 1);
  return old;
}

void CControlledObject::ReleaseControl(KIRQL token, const char* caller) {
  // Locking may be disabled between acquire and release; in that case a real token is dropped and
  // the lock stays held.
  if (token == kNotTaken || m_lockingDisabled) return;
  PKTHREAD self = CurrentThread();
  PKTHREAD owner = Owner();
  if (m_trace)
    QelTrace("ReleaseINGControl %s THIS=%x thread=%x  current=%x irql=%d  equal=%d\n", caller, this, owner, self, token,
             owner == self);
  // The owner is cleared before unlocking; otherwise this thread's next AcquireControl would see
  // itself as owner and skip the lock.
  if (owner == self) __atomic_store_n(&m_ownerThread, static_cast<PKTHREAD>(nullptr), __ATOMIC_RELEASE);
  KeReleaseSpinLock(&m_spinLock, token);
  if (m_trace)
    QelTrace("ReleaseDDDControl %s THIS=%x thread=%x  current=%x irql=%d  equal=%d\n", caller, this, owner, self, token,
             owner == self);
}

void* CControlledObject::operator new(size_t size) noexcept {
  return ExAllocatePoolWithTag(NonPagedPool, size, kQelPoolTag);
}

void CControlledObject::operator delete(void* p) {
  if (p) ExFreePoolWithTag(p, kQelPoolTag);
}
