/*
 * The capture page of the camera wizard. It fills its lists from the system device lists, prefills
 * them from the setup record in SetSetup, and writes them back in Commit. IsNextEnabled decides
 * from the active tab which fields must be set. ConfigureCompressor keeps one private filter graph
 * in m_graph holding the chosen compressor while its dialog shows. ClearGraph tears that graph
 * down before each new one and in the destructor.
 */
#include "mediacenter/DuvoCaptureFrame.h"

#include <dshow.h>

#include <vector>

#include "mediacenter/DeviceList.h"
#include "mediacenter/SessionPageLists.h"
#include "platform/forms/SystemDialogs.h"

using namespace SessionPages;

// The name this page's class is registered under, so frames can be created from it.
const char kDuvoCaptureCameraPage[] = "TframeDuvoCaptureCamera";

namespace {
// Runs during static initialization of this file; the bool exists only to give the registration a
// namespace-scope initializer.
const bool g_registered = [] {
    CFrame::RegisterClass(kDuvoCaptureCameraPage,
                          [](CComponent *o, CControl *p) { return new TframeDuvoCaptureCamera(o, p); });
    return true;
}();
constexpr char kSelectFromList[] = "< Select from list >";
constexpr char kSaveFilter[] =
    "AVI File|*.AVI|WMV|*.WMV|MPG|*.MPG;*.MPEG;*.MP4|MP4|*.MP4|MOV|*.MOV|ASF|*.ASF|All Files|*.*";
// Save dialog filter indexes start at 1, so 7 is the seventh pair, "All Files".
constexpr DWORD kSaveFilterIndex = 7;
}  // namespace

TframeDuvoCaptureCamera::TframeDuvoCaptureCamera(CComponent *owner, CControl *parent)
    : TframeSessionPage(owner, parent)
{
    AddLabel(this, "Select an audio capture device:", 8, 8);
    cmbAudioDevice = AddList(this, "cmbAudioDevice", 8, 26);

    // The tab tags 0 and 1 are the values stored in the setup's CaptureType.
    pcCaptureType = new CPageControl(this, this);
    pcCaptureType->Name = "pcCaptureType";
    pcCaptureType->SetBounds(8, 56, 360, 150);
    tsWME = new CTabSheet(this, pcCaptureType);
    tsWME->SetCaption("Windows Media Encoder");
    tsWME->Tag = 0;
    tsCustom = new CTabSheet(this, pcCaptureType);
    tsCustom->SetCaption("Custom");
    tsCustom->Tag = 1;
    // The active tab changes which fields IsNextEnabled checks, so a switch calls Changed.
    pcCaptureType->OnChange = [this](CComponent *) { Changed(); };

    AddLabel(tsWME, "Windows Media Encoder Profile (PRX File)", 8, 8);
    cmbWMEProfileFileName = AddList(tsWME, "cmbWMEProfileFileName", 8, 26);
    btnWMEProfileFileName = AddBrowse(tsWME, "btnWMEProfileFileName", "...", 272, 26);
    btnWMEProfileFileName->OnClick = [this](CComponent *) { BrowseProfile(Handle(), cmbWMEProfileFileName); };

    AddLabel(tsCustom, "Select a video compressor", 8, 8);
    cmbVideoCompressor = AddList(tsCustom, "cmbVideoCompressor", 8, 26);
    btnVideoCompressor = AddBrowse(tsCustom, "btnVideoCompressor", "...", 272, 26);
    btnVideoCompressor->OnClick = [this](CComponent *) {
        ConfigureCompressor(kVideoCompressorCategory, SelectedText(cmbVideoCompressor));
    };
    AddLabel(tsCustom, "Select a audio compressor", 8, 56);
    cmbAudioCompressor = AddList(tsCustom, "cmbAudioCompressor", 8, 74);
    btnAudioCompressor = AddBrowse(tsCustom, "btnAudioCompressor", "...", 272, 74);
    btnAudioCompressor->OnClick = [this](CComponent *) {
        ConfigureCompressor(kAudioCompressorCategory, SelectedText(cmbAudioCompressor));
    };

    AddLabel(this, "Capture File:", 8, 214);
    edtCaptureFilename = new CEdit(this, this);
    edtCaptureFilename->Name = "edtCaptureFilename";
    edtCaptureFilename->SetBounds(8, 232, 300, 21);
    edtCaptureFilename->OnChange = [this](CComponent *) { Changed(); };
    btnCaptureFilename = AddBrowse(this, "btnCaptureFilename", "...", 312, 232);
    btnCaptureFilename->OnClick = [this](CComponent *) { BrowseCaptureFile(); };

    // Custom is the default; SetSetup switches to the tab whose tag matches the stored
    // CaptureType.
    pcCaptureType->SetActivePage(tsCustom);
}

// Stops and releases any graph a compressor dialog left, with its filters.
TframeDuvoCaptureCamera::~TframeDuvoCaptureCamera() { ClearGraph(); }

void TframeDuvoCaptureCamera::SetSetup(TJovCameraSetup *setup)
{
    TframeSessionPage::SetSetup(setup);
    // With no setup every list is emptied; the capture file text is left as it was.
    if (!setup) {
        cmbAudioDevice->Clear();
        cmbWMEProfileFileName->Clear();
        cmbVideoCompressor->Clear();
        cmbAudioCompressor->Clear();
        Changed();
        return;
    }
    edtCaptureFilename->SetText(setup->CaptureFilename);
    // Each list is filled before its stored value is selected, since selection needs the entries
    // present.
    FillDevices(cmbAudioDevice, kAudioCaptureCategory, "< none >");
    cmbAudioDevice->SelectValue(TVariantValue(setup->AudioSource));
    FillDevices(cmbVideoCompressor, kVideoCompressorCategory, kSelectFromList);
    cmbVideoCompressor->SelectValue(TVariantValue(setup->Compressor));
    FillDevices(cmbAudioCompressor, kAudioCompressorCategory, kSelectFromList);
    cmbAudioCompressor->SelectValue(TVariantValue(setup->AudioCompressor));
    FillProfiles(cmbWMEProfileFileName);
    SelectProfile(cmbWMEProfileFileName, setup->WMEProfileFileName);
    // A CaptureType with no tab of that tag leaves the current tab active.
    if (CTabSheet *page = pcCaptureType->PageWithTag(setup->CaptureType))
        pcCaptureType->SetActivePage(page);
    Changed();
}

bool TframeDuvoCaptureCamera::IsNextEnabled()
{
    if (!m_setup || edtCaptureFilename->Text().empty())
        return false;
    CTabSheet *page = pcCaptureType->ActivePage();
    if (!page)
        return false;
    // On the encoder tab only a profile is needed. On Custom a video compressor is always needed,
    // but an audio compressor only when an audio device is chosen: for example, an audio device
    // with no audio compressor gives false.
    if (page->Tag == 0)
        return !SelectedText(cmbWMEProfileFileName).empty();
    if (SelectedText(cmbVideoCompressor).empty())
        return false;
    return SelectedText(cmbAudioDevice).empty() || !SelectedText(cmbAudioCompressor).empty();
}

void TframeDuvoCaptureCamera::Commit()
{
    if (!m_setup)
        return;
    m_setup->AudioSource = SelectedText(cmbAudioDevice);
    m_setup->CaptureFilename = edtCaptureFilename->Text();
    CTabSheet *page = pcCaptureType->ActivePage();
    // With no active tab the page counts as Custom, tag 1.
    const long tag = page ? page->Tag : 1;
    m_setup->CaptureType = static_cast<unsigned char>(tag);
    // Only the active tab's fields are written; the other tab's stored values stay as they were.
    if (tag == 0)
        m_setup->WMEProfileFileName = SelectedText(cmbWMEProfileFileName);
    else {
        m_setup->Compressor = SelectedText(cmbVideoCompressor);
        m_setup->AudioCompressor = SelectedText(cmbAudioCompressor);
    }
}

void TframeDuvoCaptureCamera::BrowseCaptureFile()
{
    TFileDialogOptions options;
    options.filter = kSaveFilter;
    options.defaultExt = "*.*";
    options.fileName = edtCaptureFilename->Text();
    options.flags = OFN_OVERWRITEPROMPT;
    options.filterIndex = kSaveFilterIndex;
    // The edit changes only when the dialog reports success; OFN_OVERWRITEPROMPT asks before an
    // existing file is chosen.
    if (SystemDialogs().SaveFileDialog(Handle(), options))
        edtCaptureFilename->SetText(options.fileName);
}

void TframeDuvoCaptureCamera::ClearGraph()
{
    if (!m_graph)
        return;
    IMediaControl *control = nullptr;
    if (SUCCEEDED(m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control)))) {
        control->Stop();
        control->Release();
    }
    // Filters are collected first and removed afterwards, since changing a graph while its
    // enumerator is in use puts the enumerator out of sync. Each filter from Next carries a
    // reference, released after removal.
    IEnumFilters *e = nullptr;
    if (SUCCEEDED(m_graph->EnumFilters(&e)) && e) {
        IBaseFilter *f = nullptr;
        std::vector<IBaseFilter *> filters;
        while (e->Next(1, &f, nullptr) == S_OK)
            filters.push_back(f);
        e->Release();
        for (IBaseFilter *x : filters) {
            m_graph->RemoveFilter(x);
            x->Release();
        }
    }
    m_graph->Release();
    m_graph = nullptr;
}

HRESULT TframeDuvoCaptureCamera::ConfigureCompressor(const GUID &category, const std::string &displayName)
{
    // One graph at a time: the previous one is torn down even when binding then fails.
    ClearGraph();
    IBaseFilter *filter = nullptr;
    HRESULT hr = TDeviceList::BindFilter(category, displayName, &filter);
    // A compressor that has gone since listing answers its failure here, before any graph is made.
    if (FAILED(hr))
        return hr;
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void **>(&m_graph));
    if (SUCCEEDED(hr))
        hr = m_graph->AddFilter(filter, L"Compressor");
    if (SUCCEEDED(hr)) {
        IMediaControl *control = nullptr;
        if (SUCCEEDED(m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control)))) {
            control->Run();
            control->Release();
        }
        IAMVfwCompressDialogs *dialogs = nullptr;
        // The interface is asked for only to learn whether the filter has dialogs; the reference
        // is dropped at once.
        if (SUCCEEDED(
                filter->QueryInterface(IID_IAMVfwCompressDialogs, reinterpret_cast<void **>(&dialogs)))) {
            dialogs->Release();
            hr = SystemDialogs().CompressorDialog(Handle(), filter);
        } else {
            hr = S_FALSE;  // it offers no dialog: nothing to show
        }
    }
    // After AddFilter the graph holds its own reference, so the filter stays in m_graph until
    // ClearGraph.
    filter->Release();
    return hr;
}
