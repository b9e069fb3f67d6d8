// The devices of one DirectShow category as the system device enumerator
// lists them now: friendly name, moniker display name and class id. Names
// come from drivers and the registry, so the list keeps only entries whose
// names fit the limits below and at most kMaxDevices of them. Binding a
// listed device later may still fail (it can disappear meanwhile); that
// answers an HRESULT, never a crash. Tests replace the system's list with
// SetDeviceListSource.
#pragma once
#include <windows.h>
#include <strmif.h>

#include <functional>
#include <string>
#include <vector>

struct TDeviceEntry {
    std::string friendlyName;
    std::string displayName;
    CLSID clsid = GUID_NULL;
};

class TDeviceList {
public:
    // Longest display name kept: it must fit a camera setup's binary text.
    static constexpr size_t kMaxDisplayName = 1024;
    static constexpr size_t kMaxFriendlyName = 256;
    static constexpr size_t kMaxDevices = 256;

    explicit TDeviceList(const GUID &category);
    const GUID &Category() const { return m_category; }
    const std::vector<TDeviceEntry> &Devices() const { return m_devices; }
    // Binds the device of that display name in the category (as listed by
    // the system now) to a filter. A name no longer present answers
    // VFW_E_NOT_FOUND.
    static HRESULT BindFilter(const GUID &category, const std::string &displayName, IBaseFilter **filter);

private:
    GUID m_category;
    std::vector<TDeviceEntry> m_devices;
};

// The system device enumerator's devices of a category (checked as above).
std::vector<TDeviceEntry> ListSystemDevices(const GUID &category);
using TDeviceListSource = std::function<std::vector<TDeviceEntry>(const GUID &category)>;
// Replaces where device lists come from; an empty source puts the system's back.
void SetDeviceListSource(TDeviceListSource source);
