/*
 * Implements one fake camera head as a capture filter. The constructor creates its stream and
 * counts the instance in the head's shared state. The destructor deletes the pins, drops any hold
 * and uncounts the instance. Acquire and ReleaseHead take and give up the head through a
 * session-named mutex, and finding that the mutex already exists means another holder has it. The
 * IKsPropertySet methods look the property up in the head's configured table, apply the configured
 * results and ranges, and log each call into the control block through Record.
 */
#include "FakeCameraHead.h"
#include "FakeCameraStream.h"
#include <new>

CFakeCameraHead::CFakeCameraHead(LPUNKNOWN outer, HRESULT *phr, int head)
    : CFakeLiveSource(head == kFakeCamLeft ? TEXT("Fake camera left") : TEXT("Fake camera right"), outer,
                      *kFakeCamHeads[head].clsid, phr),
      m_head(head)
{
    // On allocation failure phr reports E_OUTOFMEMORY, but construction still finishes with
    // m_stream null.
    m_stream = new (std::nothrow) CFakeCameraStream(phr, this);
    if (!m_stream && phr)
        *phr = E_OUTOFMEMORY;
    // Block() can be null, so the instance count is kept only when the control block is available;
    // the destructor applies the same test before decrementing.
    if (Block())
        InterlockedIncrement(&State()->instances);
}

CFakeCameraHead::~CFakeCameraHead()
{
    // The pin and its worker use this head: they go before it.
    while (m_iPins > 0)
        delete m_paStreams[m_iPins - 1];
    m_stream = nullptr;
    // Releases any hold the pin did not give up, so the named mutex closes and holderProcessId is
    // cleared.
    ReleaseHead();
    if (Block())
        InterlockedDecrement(&State()->instances);
}

CUnknown *CALLBACK CFakeCameraHead::CreateLeft(LPUNKNOWN outer, HRESULT *phr)
{
    return new (std::nothrow) CFakeCameraHead(outer, phr, kFakeCamLeft);
}

CUnknown *CALLBACK CFakeCameraHead::CreateRight(LPUNKNOWN outer, HRESULT *phr)
{
    return new (std::nothrow) CFakeCameraHead(outer, phr, kFakeCamRight);
}

STDMETHODIMP CFakeCameraHead::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IKsPropertySet)
        return GetInterface(static_cast<IKsPropertySet *>(this), ppv);
    return CFakeLiveSource::NonDelegatingQueryInterface(riid, ppv);
}

bool CFakeCameraHead::Acquire()
{
    // Serializes Acquire and ReleaseHead on this instance so two threads cannot both create a
    // handle.
    CAutoLock lock(&m_holdLock);
    // Repeated Acquire calls are idempotent and never open a second handle.
    if (m_hold)
        return true;
    if (!Block())
        return false;
    const std::string name =
        FakeCamObjectName(FakeCamSessionName(), m_head == kFakeCamLeft ? "BusyLeft" : "BusyRight");
    // The head is held by whoever created the named object: it exists exactly
    // as long as the holder keeps its handle (or its process lives).
    HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!h)
        return false;
    // CreateMutexA still returns a handle to an existing object. Closing that handle leaves the
    // other holder's hold intact. Because m_hold is per instance, a second instance in the same
    // process is refused this way too.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        InterlockedIncrement(&State()->busyRefusals);
        return false;
    }
    m_hold = h;
    InterlockedExchange(&State()->holderProcessId, static_cast<LONG>(GetCurrentProcessId()));
    return true;
}

void CFakeCameraHead::ReleaseHead()
{
    CAutoLock lock(&m_holdLock);
    if (!m_hold)
        return;
    InterlockedExchange(&State()->holderProcessId, 0);
    CloseHandle(m_hold);
    m_hold = nullptr;
}

void CFakeCameraHead::Record(LONG kind, REFGUID set, DWORD id, const void *instance, DWORD instanceSize,
                             const void *data, DWORD dataSize, LONG value, HRESULT result, DWORD returned)
{
    FakeCamControlBlock *b = Block();
    // InterlockedIncrement returns the new count, so subtracting one reserves a unique slot; the
    // first call gets 0. Calls past kFakeCamMaxCalls still raise callCount but are not stored.
    const LONG index = InterlockedIncrement(&b->callCount) - 1;
    if (index < 0 || index >= kFakeCamMaxCalls)
        return;
    FakeCamPropertyCall &c = b->calls[index];
    c.head = m_head;
    c.kind = kind;
    c.set = set;
    c.id = id;
    c.instanceSize = instanceSize;
    c.dataSize = dataSize;
    c.value = value;
    c.result = result;
    c.returned = returned;
    c.processId = GetCurrentProcessId();
    // Zeroing first means bytes past a truncated copy read as zero rather than stale data.
    memset(c.instance, 0, sizeof c.instance);
    memset(c.data, 0, sizeof c.data);
    if (instance)
        memcpy(c.instance, instance, instanceSize < sizeof c.instance ? instanceSize : sizeof c.instance);
    if (data)
        memcpy(c.data, data, dataSize < sizeof c.data ? dataSize : sizeof c.data);
    // The barrier ensures that a reader seeing complete == 1 also sees every field written above.
    MemoryBarrier();
    InterlockedExchange(&c.complete, 1);
}

// The value travels in the camera-control layout (40 bytes, the value at
// offset 24) or, for shorter data, as a plain LONG at the start.
static LONG *ValueSlot(void *data, DWORD size)
{
    if (!data)
        return nullptr;
    // 28 is offset 24 plus one LONG. For example, 40-byte data uses offset 24, sizes 4 to 27 use
    // the first LONG, and anything smaller yields no slot.
    if (size >= 28)
        return reinterpret_cast<LONG *>(static_cast<BYTE *>(data) + 24);
    if (size >= sizeof(LONG))
        return static_cast<LONG *>(data);
    return nullptr;
}

STDMETHODIMP CFakeCameraHead::Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                                  DWORD dataSize)
{
    CAutoLock lock(&m_propertyLock);
    LONG *slot = ValueSlot(data, dataSize);
    const LONG value = slot ? *slot : 0;
    HRESULT hr = S_OK;
    // When no item matches, hr stays as FakeCamFindItem left it, nothing is changed, and the call
    // is still recorded.
    FakeCamPropertyItem *item = FakeCamFindItem(Config(), set, id, &hr);
    if (item) {
        // The checks run in a fixed order: pointer, configured failure, then an inclusive range.
        // With a range of 0..10, a value of 11 gives E_INVALIDARG and the item is left unchanged.
        if (!slot)
            hr = E_POINTER;
        else if (FAILED(item->setResult))
            hr = item->setResult;
        else if (value < item->minValue || value > item->maxValue)
            hr = E_INVALIDARG;
        else
            item->value = value;
    }
    // Records the requested value even when it was rejected.
    Record(kFakeCamSet, set, id, instance, instanceSize, data, dataSize, value, hr, 0);
    return hr;
}

STDMETHODIMP CFakeCameraHead::Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                                  DWORD dataSize, DWORD *returned)
{
    CAutoLock lock(&m_propertyLock);
    LONG *slot = ValueSlot(data, dataSize);
    LONG value = 0;
    DWORD bytes = 0;
    HRESULT hr = S_OK;
    FakeCamPropertyItem *item = FakeCamFindItem(Config(), set, id, &hr);
    if (item) {
        if (!slot || !returned)
            hr = E_POINTER;
        else if (FAILED(item->getResult))
            hr = item->getResult;
        else {
            // readBackFixed makes Get return readBackValue whatever Set stored.
            value = item->readBackFixed ? item->readBackValue : item->value;
            *slot = value;
            // Reports the whole dataSize as returned even though only the LONG slot was written.
            bytes = dataSize;
            *returned = bytes;
        }
    }
    // On any failure, value and bytes are recorded as 0.
    Record(kFakeCamGet, set, id, instance, instanceSize, data, dataSize, value, hr, bytes);
    return hr;
}

STDMETHODIMP CFakeCameraHead::QuerySupported(REFGUID set, DWORD id, DWORD *support)
{
    CAutoLock lock(&m_propertyLock);
    HRESULT hr = S_OK;
    FakeCamPropertyItem *item = FakeCamFindItem(Config(), set, id, &hr);
    DWORD flags = 0;
    if (item) {
        // Support is derived from the configured results: GET is reported only while getResult
        // succeeds, and SET only while setResult succeeds.
        if (SUCCEEDED(item->getResult))
            flags |= KSPROPERTY_SUPPORT_GET;
        if (SUCCEEDED(item->setResult))
            flags |= KSPROPERTY_SUPPORT_SET;
        // A null support pointer gives E_POINTER, but the computed flags are still recorded.
        if (support)
            *support = flags;
        else
            hr = E_POINTER;
    }
    Record(kFakeCamQuerySupported, set, id, nullptr, 0, nullptr, 0, static_cast<LONG>(flags), hr, 0);
    return hr;
}
