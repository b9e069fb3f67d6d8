/*
 * Keeps the module-wide state of the COM server: the instance handle, counts of live objects and
 * of server locks that decide CanUnloadNow, and a linked list of static class factories. Each
 * factory appends itself to the list when constructed and unlinks itself on destruction.
 * GetClassObject and UpdateRegistryAll walk that list in declaration order. TableQueryInterface
 * resolves interfaces through offset tables relative to an object's base address.
 */
#include "platform/axcontrol/AxModule.h"

namespace {
HINSTANCE g_instance = nullptr;
// These counts change only through interlocked calls; CanUnloadNow answers S_OK only when both are
// zero.
LONG g_objects = 0;
LONG g_locks = 0;
}  // namespace

namespace ax {

HINSTANCE ModuleInstance()
{
    if (g_instance)
        return g_instance;
    // Linked into an executable (tests, hosts) the module is the executable, unless
    // code asks from inside a DLL that recorded its own handle.
    return GetModuleHandleA(nullptr);
}

void SetModuleInstance(HINSTANCE instance) { g_instance = instance; }

bool ModulePath(char *path, DWORD size)
{
    DWORD n = GetModuleFileNameA(ModuleInstance(), path, size);
    // n equal to size means the path was truncated, so that counts as failure.
    return n > 0 && n < size;
}

void ObjectCreated() { InterlockedIncrement(&g_objects); }
void ObjectDestroyed() { InterlockedDecrement(&g_objects); }
void LockModule() { InterlockedIncrement(&g_locks); }
void UnlockModule() { InterlockedDecrement(&g_locks); }

HRESULT CanUnloadNow() { return (g_objects == 0 && g_locks == 0) ? S_OK : S_FALSE; }

}  // namespace ax

HRESULT CAxObjectRoot::TableQueryInterface(void *self, const AxInterfaceEntry *table, size_t count,
                                           REFIID iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (count == 0)
        return E_NOINTERFACE;
    const AxInterfaceEntry *hit = nullptr;
    // IUnknown maps to the first entry, so every IUnknown query on one object returns the same
    // pointer, as COM identity requires.
    if (IsEqualIID(iid, IID_IUnknown))
        hit = &table[0];
    for (size_t i = 0; !hit && i < count; ++i)
        if (IsEqualIID(iid, *table[i].iid))
            hit = &table[i];
    if (!hit)
        return E_NOINTERFACE;
    // Each offset is the distance from self to an interface's vtable pointer, and the AddRef goes
    // through that interface.
    IUnknown *unk = reinterpret_cast<IUnknown *>(static_cast<char *>(self) + hit->offset);
    unk->AddRef();
    *ppv = unk;
    return S_OK;
}

CAxClassFactory *&CAxClassFactory::Head()
{
    static CAxClassFactory *head = nullptr;
    return head;
}

CAxClassFactory::CAxClassFactory(const CLSID &clsid) : m_clsid(clsid)
{
    // Appended so that registration runs in the order the module declares.
    CAxClassFactory **link = &Head();
    while (*link)
        link = &(*link)->m_next;
    *link = this;
}

CAxClassFactory::~CAxClassFactory()
{
    // Walking pointers to links removes the head without a special case.
    for (CAxClassFactory **link = &Head(); *link; link = &(*link)->m_next)
        if (*link == this) {
            *link = m_next;
            break;
        }
}

STDMETHODIMP CAxClassFactory::QueryInterface(REFIID iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The factories are static objects: a reference held by a client keeps the module loaded.
STDMETHODIMP_(ULONG) CAxClassFactory::AddRef()
{
    ax::LockModule();
    // The fixed answers carry no count; the module lock does the counting instead.
    return 2;
}

STDMETHODIMP_(ULONG) CAxClassFactory::Release()
{
    ax::UnlockModule();
    return 1;
}

STDMETHODIMP CAxClassFactory::CreateInstance(IUnknown *outer, REFIID iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Aggregation is refused, so outer is never kept.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return CreateObject(iid, ppv);
}

STDMETHODIMP CAxClassFactory::LockServer(BOOL lock)
{
    if (lock)
        ax::LockModule();
    else
        ax::UnlockModule();
    return S_OK;
}

HRESULT CAxClassFactory::GetClassObject(REFCLSID clsid, REFIID iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (CAxClassFactory *f = Head(); f; f = f->m_next)
        if (IsEqualCLSID(clsid, f->m_clsid))
            return f->QueryInterface(iid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CAxClassFactory::UpdateRegistryAll(bool reg)
{
    for (CAxClassFactory *f = Head(); f; f = f->m_next) {
        // Stops at the first failure; factories already processed keep their registry changes.
        HRESULT hr = f->UpdateRegistry(reg);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
