// What the session wizard pages share: filling a lookup list with the
// devices of a category (a placeholder with an empty value first), the
// profile list from the program's folder, choosing a profile, and the port
// edit, whose number must be a TCP port (1-65535).
#pragma once
#include <windows.h>

#include <string>

#include "mediacenter/FormatEdit.h"
#include "mediacenter/LookupComboBox.h"

namespace SessionPages {

extern const GUID kAudioCaptureCategory;
extern const GUID kVideoCompressorCategory;
extern const GUID kAudioCompressorCategory;
extern const GUID kLegacyFilterCategory;
constexpr int kPortMin = 1;
constexpr int kPortMax = 65535;
constexpr char kProfileFilter[] = "Windows Media Encoder Profile|*.PRX";

// Placeholder, then the category's devices (friendly name, display name).
void FillDevices(TLookupComboBox *list, const GUID &category, const std::string &placeholder);
// "< Select from list >", then every *.PRX file of the profile folder.
void FillProfiles(TLookupComboBox *list);
// Selects the profile when it names an existing file (adding it, shown by
// its full path, when missing); otherwise the placeholder.
void SelectProfile(TLookupComboBox *list, const std::string &path);
// Asks for a profile file and selects it; the placeholder when cancelled.
void BrowseProfile(HWND owner, TLookupComboBox *list);
// The selected item's value as text ("" for the placeholder or none).
std::string SelectedText(const TLookupComboBox *list);
bool FileExists(const std::string &path);

// The folder the profiles are listed from (the program's own by default).
std::string ProfileFolder();
void SetProfileFolder(const std::string &folder);

// Sets up a port edit: fixed-point, no decimals, limited to the port range.
void InitPortEdit(TFormatEdit *edit);
// The port the edit's text holds now, or 0 when it is empty, no number or
// outside the port range.
int PortOf(const TFormatEdit *edit);

}  // namespace SessionPages
