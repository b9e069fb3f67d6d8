/*
 * The broadcast wizard page. Its constructor lays out the port edit, the audio device list, the
 * profile list with its browse button and the camera setup button. SetSetup fills the lists and
 * shows the setup's values, IsNextEnabled checks them, and Commit writes the chosen values back to
 * m_setup. ShowCameraProperties finds the camera property filter among the legacy filters and
 * shows its pages.
 */
#include "mediacenter/WMEConferenceCameraFrame.h"

#include <dshow.h>

#include <cmath>

#include "mediacenter/DeviceList.h"
#include "mediacenter/SessionPageLists.h"
#include "platform/forms/SystemDialogs.h"

using namespace SessionPages;

const char kWMEConferenceCameraPage[] = "TframeWMEConferenceCamera";

namespace {
// The camera property filter whose pages the control's CameraProperties shows.
const CLSID kCameraPropertyFilter = {
    0x0FE871FE, 0xC1F8, 0x414B, {0x9A, 0xAF, 0x2B, 0xBE, 0x75, 0x9F, 0xE5, 0xF5}};

// Runs during static initialisation and registers a factory under kWMEConferenceCameraPage, so the
// page can be created by that name.
const bool g_registered = [] {
    CFrame::RegisterClass(kWMEConferenceCameraPage,
                          [](CComponent *o, CControl *p) { return new TframeWMEConferenceCamera(o, p); });
    return true;
}();
}  // namespace

TframeWMEConferenceCamera::TframeWMEConferenceCamera(CComponent *owner, CControl *parent)
    : TframeSessionPage(owner, parent)
{
    AddLabel(this, "Port", 8, 8, 80);
    edtPort = AddPortEdit(this, 8, 26);
    AddLabel(this, "Select an audio capture device:", 8, 56);
    cmbAudioDevice = AddList(this, "cmbAudioDevice", 8, 74);
    AddLabel(this, "Windows Media Encoder Profile (PRX File)", 8, 104);
    cmbWMEProfileFileName = AddList(this, "cmbWMEProfileFileName", 8, 122);
    btnWMEProfileFileName = AddBrowse(this, "btnWMEProfileFileName", "...", 272, 122);
    btnWMEProfileFileName->OnClick = [this](CComponent *) { BrowseProfile(Handle(), cmbWMEProfileFileName); };
    btnSetupCamera = AddBrowse(this, "btnSetupCamera", "Setup Virtual Camera...", 8, 160, 150);
    btnSetupCamera->OnClick = [this](CComponent *) { ShowCameraProperties(); };
}

void TframeWMEConferenceCamera::SetSetup(TJovCameraSetup *setup)
{
    TframeSessionPage::SetSetup(setup);
    // Without a setup, the lists are left as they are. Each list is filled before its selection
    // call, since a selection can only pick an existing item.
    if (!setup)
        return;
    FillDevices(cmbAudioDevice, kAudioCaptureCategory, "< No Audio >");
    cmbAudioDevice->SelectValue(TVariantValue(setup->AudioSource));
    edtPort->SetValue(setup->Port);
    FillProfiles(cmbWMEProfileFileName);
    SelectProfile(cmbWMEProfileFileName, setup->WMEProfileFileName);
    Changed();
}

bool TframeWMEConferenceCamera::IsNextEnabled()
{
    const std::string profile = SelectedText(cmbWMEProfileFileName);
    // The audio placeholder's value is empty, so a device is required. The profile is checked on
    // disk again because the file may have gone since it was selected.
    return !SelectedText(cmbAudioDevice).empty() && PortOf(edtPort) > 0 && !profile.empty() &&
           FileExists(profile);
}

void TframeWMEConferenceCamera::Commit()
{
    if (!m_setup)
        return;
    m_setup->Port = PortOf(edtPort);
    m_setup->AudioSource = SelectedText(cmbAudioDevice);
    m_setup->WMEProfileFileName = SelectedText(cmbWMEProfileFileName);
}

HRESULT TframeWMEConferenceCamera::ShowCameraProperties()
{
    std::string display;
    TDeviceList filters(kLegacyFilterCategory);
    // Matches entries by CLSID and keeps the first match's display name, which BindFilter uses to
    // create the filter.
    for (const TDeviceEntry &d : filters.Devices())
        if (IsEqualCLSID(d.clsid, kCameraPropertyFilter)) {
            display = d.displayName;
            break;
        }
    if (display.empty())
        return VFW_E_NOT_FOUND;
    IBaseFilter *filter = nullptr;
    HRESULT hr = TDeviceList::BindFilter(kLegacyFilterCategory, display, &filter);
    if (FAILED(hr))
        return hr;
    IGraphBuilder *graph = nullptr;
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void **>(&graph));
    if (SUCCEEDED(hr))
        hr = graph->AddFilter(filter, L"Camera Properties");
    ISpecifyPropertyPages *spp = nullptr;
    if (SUCCEEDED(hr))
        hr = filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void **>(&spp));
    if (SUCCEEDED(hr)) {
        CAUUID pages = {0, nullptr};
        hr = spp->GetPages(&pages);
        if (SUCCEEDED(hr))
            hr =
                SystemDialogs().PropertyFrame(Handle(), "Virtual Camera", filter, pages.pElems, pages.cElems);
        CoTaskMemFree(pages.pElems);
        spp->Release();
    }
    if (graph) {
        // The filter leaves the temporary graph before both are released. The reference from
        // BindFilter is released on every path past a successful bind.
        graph->RemoveFilter(filter);
        graph->Release();
    }
    filter->Release();
    return hr;
}
