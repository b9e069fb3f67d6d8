/*
 * Helpers for the session wizard pages' lists and port edit. Each list begins with a placeholder
 * whose value is an empty string, so SelectedText gives "" for it and callers test for emptiness.
 * FillProfiles lists the folder from ProfileFolder, which SetProfileFolder can override.
 * SelectProfile and BrowseProfile then find or add a path. PortOf turns any unusable port text
 * into 0.
 */
#include "mediacenter/SessionPageLists.h"

#include <cmath>
#include <vector>

#include "mediacenter/DeviceList.h"
#include "mediacenter/DirectoryProcessor.h"
#include "mediacenter/HalvsUtils.h"
#include "platform/forms/SystemDialogs.h"

namespace SessionPages {

const GUID kAudioCaptureCategory = {
    0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
const GUID kVideoCompressorCategory = {
    0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
const GUID kAudioCompressorCategory = {
    0x33D9A761, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
const GUID kLegacyFilterCategory = {
    0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

namespace {
std::string &FolderOverride()
{
    // Function-local static that is empty until SetProfileFolder sets it; empty means there is no
    // override.
    static std::string folder;
    return folder;
}
constexpr char kSelectFromList[] = "< Select from list >";
}  // namespace

std::string ProfileFolder()
{
    if (!FolderOverride().empty())
        return FolderOverride();
    char path[MAX_PATH] = "";
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the name was cut short. The empty result then makes FillProfiles
    // list only the placeholder.
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    return ExtractFilePath(path);
}

void SetProfileFolder(const std::string &folder)
{
    FolderOverride() = folder;
    // An empty folder clears the override. Any other folder is made to end with a separator, so
    // "Profiles" becomes "Profiles\".
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        FolderOverride() += '\\';
}

void FillDevices(TLookupComboBox *list, const GUID &category, const std::string &placeholder)
{
    list->Clear();
    list->AddItem(placeholder, TVariantValue(std::string()));
    TDeviceList devices(category);
    for (const TDeviceEntry &d : devices.Devices())
        if (list->AddItem(d.friendlyName, TVariantValue(d.displayName)) < 0)
            break;  // the list's value table is full
}

void FillProfiles(TLookupComboBox *list)
{
    list->Clear();
    list->AddItem(kSelectFromList, TVariantValue(std::string()));
    const std::string folder = ProfileFolder();
    if (folder.empty())
        return;
    tDirectoryProcessor walker(nullptr);
    walker.Directory = folder;
    walker.FileFilter = "*.PRX";
    walker.Recursive = false;
    walker.OnProcessFile = [list](CComponent *, const std::string &file) {
        // The item shows only the part after the last slash or backslash, while its value keeps
        // the whole string for SelectProfile to match.
        const size_t slash = file.find_last_of("\\/");
        list->AddItem(slash == std::string::npos ? file : file.substr(slash + 1), TVariantValue(file));
    };
    walker.Execute();
}

bool FileExists(const std::string &path)
{
    if (path.empty())
        return false;
    const DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

void SelectProfile(TLookupComboBox *list, const std::string &path)
{
    // A missing or empty path, or one that names a folder, selects the placeholder at index 0.
    if (!FileExists(path)) {
        list->SetItemIndex(0);
        return;
    }
    int index = list->IndexOfValue(TVariantValue(path));
    // A path not found among the listed files is added and shown by its full path; if adding
    // fails, the placeholder is selected.
    if (index < 0)
        index = list->AddItem(path, TVariantValue(path));
    list->SetItemIndex(index < 0 ? 0 : index);
}

void BrowseProfile(HWND owner, TLookupComboBox *list)
{
    TFileDialogOptions options;
    options.filter = kProfileFilter;
    options.defaultExt = "*.PRX";
    if (!SystemDialogs().OpenFileDialog(owner, options) || options.fileName.empty()) {
        list->SetItemIndex(0);
        return;
    }
    int index = list->IndexOfValue(TVariantValue(options.fileName));
    if (index < 0)
        index = list->AddItem(options.fileName, TVariantValue(options.fileName));
    list->SetItemIndex(index < 0 ? 0 : index);
}

std::string SelectedText(const TLookupComboBox *list)
{
    if (list->ItemIndex() < 0)
        return std::string();
    return list->GetSelectedValue().AsText();
}

void InitPortEdit(TFormatEdit *edit)
{
    edit->SetFormat(ffFixed);
    edit->SetDigits(0);
    edit->SetValueMin(kPortMin);
    edit->SetValueMax(kPortMax);
    edit->SetValue(2001);
}

int PortOf(const TFormatEdit *edit)
{
    if (edit->Text().empty())
        return 0;
    double value = 0.0;
    try {
        value = ParseFloatText(edit->Text());
    } catch (const EConvertError &) {
        return 0;
    }
    if (!std::isfinite(value))
        return 0;
    // The value is rounded before the range check: "80.6" gives 81, while "0.4" rounds to 0 and
    // "65535.5" to 65536, which are both outside 1-65535 and so give 0.
    const double port = std::round(value);
    return port >= kPortMin && port <= kPortMax ? static_cast<int>(port) : 0;
}

}  // namespace SessionPages
