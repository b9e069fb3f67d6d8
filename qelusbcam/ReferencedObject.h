// Reference-counted driver object; the count changes only under the object's
// own control lock.
#pragma once
#include "qelusbcam/ControlledObject.h"

class CReferencedObject : public CControlledObject {
 public:
  CReferencedObject() = default;
  ~CReferencedObject() override;

  virtual ULONG AddRef();
  virtual ULONG Release();
  virtual ULONG GetRefCount();

 private:
  USHORT m_refCount = 1;
};

// Releases a held object at scope exit (getters hand objects out referenced).
template <class T>
class CHeldRef {
 public:
  explicit CHeldRef(T* object = nullptr) : m_object(object) {}
  ~CHeldRef() {
    if (m_object) m_object->Release();
  }
  CHeldRef(const CHeldRef&) = delete;
  CHeldRef& operator=(const CHeldRef&) = delete;
  T* operator->() const { return m_object; }
  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object;
};
