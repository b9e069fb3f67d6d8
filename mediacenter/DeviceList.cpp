/*
 * Lists and binds the devices of one DirectShow category. Walk drives the system device enumerator
 * and turns each moniker into an entry through ReadEntry and Narrow. It either collects the
 * entries (ListSystemDevices) or hands back the moniker whose display name matches
 * (TDeviceList::BindFilter). The TDeviceList constructor takes its entries from the source set by
 * SetDeviceListSource when there is one, else from the system, and applies the same size checks to
 * both.
 */
#include "mediacenter/DeviceList.h"

#include <dshow.h>
#include <uuids.h>
#include <vfwmsgs.h>

namespace {

// A function-local static, so it exists on first use by any constructor; it stays empty, meaning
// the system list, until SetDeviceListSource fills it.
TDeviceListSource &Source()
{
    static TDeviceListSource source;
    return source;
}

// Releases the held interface when the scope ends, so the early returns of ReadEntry and Walk leak
// no reference.
template <class T> struct Releaser {
    T *p = nullptr;
    ~Releaser()
    {
        if (p)
            p->Release();
    }
};

// A wide text from a driver as ANSI; false when it is empty or too long.
bool Narrow(const wchar_t *wide, size_t maxChars, std::string &out)
{
    if (!wide)
        return false;
    // Scanning at most maxChars + 1 characters is enough to tell an over-long text: with a limit
    // of 1024, a 1025-character name stops the scan at 1025 and is refused.
    const size_t len = wcsnlen(wide, maxChars + 1);
    if (len == 0 || len > maxChars)
        return false;
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    // In a multibyte code page the ANSI text can be longer than the wide one, so the limit is
    // checked again on the converted size.
    if (n <= 0 || static_cast<size_t>(n) > maxChars)
        return false;
    // The length is passed explicitly, so no terminating null ends up inside out.
    out.assign(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(len), &out[0], n, nullptr, nullptr);
    return true;
}

bool ReadEntry(IMoniker *moniker, TDeviceEntry &entry)
{
    LPOLESTR display = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &display)) || !display)
        return false;
    const bool ok = Narrow(display, TDeviceList::kMaxDisplayName, entry.displayName);
    CoTaskMemFree(display);
    if (!ok)
        return false;
    // Only the display name is required: a missing friendly name falls back to it below, and clsid
    // keeps GUID_NULL when the bag has no text CLSID.
    Releaser<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag.p))))
        return false;
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(bag.p->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
        Narrow(v.bstrVal, TDeviceList::kMaxFriendlyName, entry.friendlyName);
    VariantClear(&v);
    VariantInit(&v);
    if (SUCCEEDED(bag.p->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR)
        CLSIDFromString(v.bstrVal, &entry.clsid);
    VariantClear(&v);
    if (entry.friendlyName.empty())
        entry.friendlyName = entry.displayName;
    return true;
}

// Walks the category; answers the moniker of the display name when asked.
HRESULT Walk(const GUID &category, std::vector<TDeviceEntry> *list, const std::string *wanted,
             IMoniker **found)
{
    Releaser<ICreateDevEnum> devenum;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  reinterpret_cast<void **>(&devenum.p));
    if (FAILED(hr))
        return hr;
    Releaser<IEnumMoniker> e;
    hr = devenum.p->CreateClassEnumerator(category, &e.p, 0);
    if (hr != S_OK || !e.p)
        return wanted ? VFW_E_NOT_FOUND : S_OK;  // S_FALSE: an empty category
    IMoniker *m = nullptr;
    size_t seen = 0;
    // kMaxDevices bounds the monikers looked at, including those ReadEntry refuses; a wanted name
    // beyond them answers VFW_E_NOT_FOUND.
    while (seen < TDeviceList::kMaxDevices && e.p->Next(1, &m, nullptr) == S_OK) {
        ++seen;
        TDeviceEntry entry;
        const bool ok = ReadEntry(m, entry);
        // The matching moniker goes to the caller with its reference, which BindFilter releases
        // after binding.
        if (ok && wanted && entry.displayName == *wanted) {
            *found = m;
            return S_OK;
        }
        if (ok && list)
            list->push_back(std::move(entry));
        m->Release();
    }
    return wanted ? VFW_E_NOT_FOUND : S_OK;
}

}  // namespace

// Walk's HRESULT is dropped: when the enumerator cannot be created, the list is simply empty.
std::vector<TDeviceEntry> ListSystemDevices(const GUID &category)
{
    std::vector<TDeviceEntry> list;
    Walk(category, &list, nullptr, nullptr);
    return list;
}

void SetDeviceListSource(TDeviceListSource source) { Source() = std::move(source); }

TDeviceList::TDeviceList(const GUID &category) : m_category(category)
{
    std::vector<TDeviceEntry> listed = Source() ? Source()(category) : ListSystemDevices(category);
    // The same checks whatever listed them: a name that cannot be stored or
    // bound again is left out, an over-long friendly name is cut.
    for (TDeviceEntry &d : listed) {
        if (m_devices.size() >= kMaxDevices)
            break;
        if (d.displayName.empty() || d.displayName.size() > kMaxDisplayName ||
            d.displayName.find('\0') != std::string::npos)
            continue;
        if (d.friendlyName.empty())
            d.friendlyName = d.displayName;
        if (d.friendlyName.size() > kMaxFriendlyName)
            d.friendlyName.resize(kMaxFriendlyName);
        m_devices.push_back(std::move(d));
    }
}

HRESULT TDeviceList::BindFilter(const GUID &category, const std::string &displayName, IBaseFilter **filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    if (displayName.empty() || displayName.size() > kMaxDisplayName)
        return E_INVALIDARG;
    IMoniker *moniker = nullptr;
    HRESULT hr = Walk(category, nullptr, &displayName, &moniker);
    if (FAILED(hr))
        return hr;
    hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(filter));
    moniker->Release();
    if (FAILED(hr))
        *filter = nullptr;
    return hr;
}
