// Root of every long-lived driver object: a spin lock that the owning thread
// may take again without dead-locking. Objects live in non-paged pool.
#pragma once
#include "qelusbcam/QelKernel.h"

class CControlledObject {
 public:
  // Token returned when the lock was not taken (already held by this thread,
  // or locking disabled); releasing with it does nothing.
  static constexpr KIRQL kNotTaken = 0xFF;

  CControlledObject() = default;
  virtual ~CControlledObject() = default;
  CControlledObject(const CControlledObject&) = delete;
  CControlledObject& operator=(const CControlledObject&) = delete;

  virtual KIRQL AcquireControl(const char* caller);
  virtual void ReleaseControl(KIRQL token, const char* caller);

  void SetLockingDisabled(bool disabled) { m_lockingDisabled = disabled ? 1 : 0; }
  void SetTrace(bool trace) { m_trace = trace ? 1 : 0; }

  // Null when the pool is exhausted (noexcept makes new-expressions check).
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);

 private:
  PKTHREAD Owner() const { return __atomic_load_n(&m_ownerThread, __ATOMIC_ACQUIRE); }

  PKTHREAD m_ownerThread = nullptr;
  KSPIN_LOCK m_spinLock = 0;
  UCHAR m_lockingDisabled = 0;
  UCHAR m_trace = 0;
};

// Scoped holder of an object's control lock.
class CControlGuard {
 public:
  CControlGuard(CControlledObject* object, const char* caller)
      : m_object(object), m_caller(caller), m_token(object->AcquireControl(caller)) {}
  ~CControlGuard() { m_object->ReleaseControl(m_token, m_caller); }
  CControlGuard(const CControlGuard&) = delete;
  CControlGuard& operator=(const CControlGuard&) = delete;

 private:
  CControlledObject* m_object;
  const char* m_caller;
  KIRQL m_token;
};
