/*
 * Fills the list by walking the category's monikers from the system device enumerator and reading
 * each device's property bag. It skips the multiplexer's own registration by its CLSID and keeps
 * only devices with a text friendly name and a display name. Entries are separate heap copies held
 * through a pointer array that is rebuilt one larger on each Add; Remove deletes an entry and
 * Compact closes the gap in order.
 */
#include "mux/FilterDeviceList.h"

#include <dshow.h>
#include <new>

namespace {

// The multiplexer itself, which the filter library registers as a video
// input device ("3D Camera"): never one of the devices it looks for.
// {1A711D9B-19CD-496D-A4A4-5698B98E7DA9}
const CLSID kStereoCameraClsid = {
    0x1a711d9b, 0x19cd, 0x496d, {0xa4, 0xa4, 0x56, 0x98, 0xb9, 0x8e, 0x7d, 0xa9}};

// Wide text to 8-bit text, cut to what the field holds and always terminated.
void CopyNarrow(char *to, size_t size, const wchar_t *from)
{
    // Terminated first, so each early return leaves the empty text.
    to[0] = '\0';
    if (!from)
        return;
    // With a length of -1 the terminating zero is converted too; 0 means the text and its zero did
    // not fit in size bytes, or the conversion failed.
    const int n = WideCharToMultiByte(CP_ACP, 0, from, -1, to, static_cast<int>(size), nullptr, nullptr);
    if (n <= 0) {
        // Too long for the field: take the longest prefix that fits.
        const int need = WideCharToMultiByte(CP_ACP, 0, from, -1, nullptr, 0, nullptr, nullptr);
        if (need <= 0)
            return;
        char *all = new (std::nothrow) char[need];
        if (!all)
            return;
        WideCharToMultiByte(CP_ACP, 0, from, -1, all, need, nullptr, nullptr);
        // The first size - 1 bytes of the full conversion; the zero goes in after.
        memcpy(to, all, size - 1);
        delete[] all;
    }
    to[size - 1] = '\0';
}

// Holds a VARIANT read from the property bag and clears it on scope exit, which frees any BSTR on
// every path.
class BagValue {
public:
    BagValue() { VariantInit(&v); }
    ~BagValue() { VariantClear(&v); }
    VARIANT v;
};

}  // namespace

CFilterDeviceList::CFilterDeviceList(const GUID &category) : m_category(category) { Enumerate(); }

CFilterDeviceList::~CFilterDeviceList() { Clear(); }

void CFilterDeviceList::Enumerate()
{
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void **>(&devices))))
        return;
    IEnumMoniker *monikers = nullptr;
    // S_FALSE: the category is empty, and there is no enumerator.
    if (devices->CreateClassEnumerator(m_category, &monikers, 0) != S_OK || !monikers) {
        devices->Release();
        return;
    }
    monikers->Reset();
    IMoniker *moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag *bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                             reinterpret_cast<void **>(&bag)))) {
            bool skip = false;
            {
                // Scoped so that the CLSID text is freed before the friendly name is read.
                BagValue clsid;
                CLSID id;
                if (SUCCEEDED(bag->Read(L"CLSID", &clsid.v, nullptr)) && clsid.v.vt == VT_BSTR &&
                    SUCCEEDED(CLSIDFromString(clsid.v.bstrVal, &id)) && IsEqualCLSID(id, kStereoCameraClsid))
                    skip = true;
            }
            BagValue friendly;
            LPOLESTR display = nullptr;
            // An entry needs both names; a device whose friendly name is not text, or whose
            // display name cannot be had, is left out.
            if (!skip && SUCCEEDED(bag->Read(L"FriendlyName", &friendly.v, nullptr)) &&
                friendly.v.vt == VT_BSTR && SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &display)) &&
                display) {
                FilterDeviceEntry entry;
                CopyNarrow(entry.friendlyName, sizeof entry.friendlyName, friendly.v.bstrVal);
                CopyNarrow(entry.displayName, sizeof entry.displayName, display);
                Add(entry);
            }
            // The COM-allocated display name is freed whether or not the entry was added.
            if (display)
                CoTaskMemFree(display);
            bag->Release();
        }
        moniker->Release();
    }
    monikers->Release();
    devices->Release();
}

void CFilterDeviceList::Add(const FilterDeviceEntry &entry)
{
    // If either allocation fails, the entry is dropped and the list stays as it was.
    auto *copy = new (std::nothrow) FilterDeviceEntry(entry);
    if (!copy)
        return;
    auto **grown = new (std::nothrow) FilterDeviceEntry *[m_count + 1];
    if (!grown) {
        delete copy;
        return;
    }
    for (int i = 0; i < m_count; ++i)
        grown[i] = m_entries[i];
    grown[m_count] = copy;
    // Only the pointers move to the new array, so entries keep their addresses and pointers from
    // Get stay valid across Add.
    delete[] m_entries;
    m_entries = grown;
    ++m_count;
}

const FilterDeviceEntry *CFilterDeviceList::Get(int index) const
{
    if (index < 0 || index >= m_count)
        return nullptr;
    return m_entries[index];
}

void CFilterDeviceList::Remove(int index)
{
    if (index < 0 || index >= m_count)
        return;
    delete m_entries[index];
    // Nulled so that Compact sees the gap.
    m_entries[index] = nullptr;
    Compact();
}

void CFilterDeviceList::Compact()
{
    // Slides the kept pointers down in their order; the array keeps its size, and slots past the
    // new count are not cleared.
    int kept = 0;
    for (int i = 0; i < m_count; ++i)
        if (m_entries[i])
            m_entries[kept++] = m_entries[i];
    m_count = kept;
}

void CFilterDeviceList::Clear()
{
    for (int i = 0; i < m_count; ++i)
        delete m_entries[i];
    delete[] m_entries;
    m_entries = nullptr;
    m_count = 0;
}
