#include "qelusbcam/ReferencedObject.h"
#include "qelusbcam/QelDebug.h"

CReferencedObject::~CReferencedObject() {
  if (m_refCount != 0) QelTrace("CReferencedObject being destroyed with bad refcount = %d\n", m_refCount);
}

ULONG CReferencedObject::AddRef() {
  CControlGuard guard(this, "CReferencedObject::AddRef");
  return ++m_refCount;
}

ULONG CReferencedObject::Release() {
  ULONG count;
  {
    // The lock lives inside this object: it must be free again before the
    // object (and with it the lock) is destroyed.
    CControlGuard guard(this, "CReferencedObject::Release");
    count = --m_refCount;
  }
  if (count == 0) delete this;
  return count;
}

ULONG CReferencedObject::GetRefCount() { return m_refCount; }
