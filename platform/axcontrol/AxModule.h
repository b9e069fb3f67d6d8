// Module-wide state of an ActiveX control server: its instance handle, the
// object and lock counts behind DllCanUnloadNow, and the class factories.
#pragma once
#include <windows.h>
#include <ole2.h>

namespace ax {

HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);
// Full path of the module (the DLL when running inside one).
bool ModulePath(char *path, DWORD size);

void ObjectCreated();
void ObjectDestroyed();
void LockModule();
void UnlockModule();
HRESULT CanUnloadNow();

}  // namespace ax

// One per creatable class. Instances are static objects of the module; each
// adds itself to the module's list so that DllGetClassObject and the
// registration entry points find every class.
class CAxClassFactory : public IClassFactory {
public:
    explicit CAxClassFactory(const CLSID &clsid);
    virtual ~CAxClassFactory();
    CAxClassFactory(const CAxClassFactory &) = delete;
    CAxClassFactory &operator=(const CAxClassFactory &) = delete;

    const CLSID &ClassId() const { return m_clsid; }
    // Creates a new object of the class and queries it for iid.
    virtual HRESULT CreateObject(REFIID iid, void **ppv) = 0;
    // Writes (reg true) or removes (false) the class's registry entries.
    virtual HRESULT UpdateRegistry(bool reg) = 0;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IClassFactory
    STDMETHODIMP CreateInstance(IUnknown *outer, REFIID iid, void **ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

    // Every factory of the module, in order of construction.
    static HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void **ppv);
    // Stops at the first factory that fails and answers its error.
    static HRESULT UpdateRegistryAll(bool reg);

private:
    CLSID m_clsid;
    CAxClassFactory *m_next = nullptr;
    static CAxClassFactory *&Head();
};

// Reference count and table-driven QueryInterface for objects that implement
// several interfaces by multiple inheritance.
struct AxInterfaceEntry {
    const IID *iid;
    ptrdiff_t offset;  // from the object's start to the interface's vtable
};

template <class Class, class Iface> inline AxInterfaceEntry AxEntry(const IID &iid = __uuidof(Iface))
{
    Class *probe = reinterpret_cast<Class *>(0x1000);
    return {&iid, reinterpret_cast<char *>(static_cast<Iface *>(probe)) - reinterpret_cast<char *>(probe)};
}

class CAxObjectRoot {
public:
    CAxObjectRoot() { ax::ObjectCreated(); }
    virtual ~CAxObjectRoot() { ax::ObjectDestroyed(); }
    CAxObjectRoot(const CAxObjectRoot &) = delete;
    CAxObjectRoot &operator=(const CAxObjectRoot &) = delete;

protected:
    // self is the most-derived object the offsets of the table are taken from.
    static HRESULT TableQueryInterface(void *self, const AxInterfaceEntry *table, size_t count, REFIID iid,
                                       void **ppv);
    ULONG InternalAddRef() { return InterlockedIncrement(&m_refs); }
    ULONG InternalRelease()
    {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) {
            // A destructor that fires an event or calls a member takes and
            // drops a reference of its own: the count must not reach zero a
            // second time and delete the object again.
            m_refs = 1;
            delete this;
        }
        return refs;
    }

private:
    LONG m_refs = 1;
};

// IUnknown for a class deriving from CAxObjectRoot whose static
// Interfaces(size_t&) answers its table; the first entry answers IUnknown.
#define AX_IMPLEMENT_IUNKNOWN(Class)                                                                         \
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override                                             \
    {                                                                                                        \
        size_t count = 0;                                                                                    \
        const AxInterfaceEntry *table = Class::Interfaces(count);                                            \
        return TableQueryInterface(this, table, count, iid, ppv);                                            \
    }                                                                                                        \
    STDMETHODIMP_(ULONG) AddRef() override { return InternalAddRef(); }                                      \
    STDMETHODIMP_(ULONG) Release() override { return InternalRelease(); }
