/*
 * Rebuilds a setup record and both device lists before each search. It picks the two heads and the
 * microphone by case-insensitive substring tests on device display names, and saves the record
 * only when both heads are found. The record's registry key is built from the company name, and
 * the capture size comes from the size preset given at construction.
 */
#include "mediacenter/CameraAutoSetupForm.h"

#include <algorithm>
#include <cctype>

namespace {

const GUID kVideoInputCategory = {
    0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
const GUID kAudioInputCategory = {
    0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

constexpr char kLeftProductId[] = "2751";
constexpr char kRightProductId[] = "2750";
// The camera's microphone under the names its drivers gave it, in the order tested.
constexpr const char *kAudioNames[] = {"USB Audio Device", "USB Emp Audio Device", "USB Qel Audio Device"};

struct PresetSize {
    int width, height;
};
constexpr PresetSize kPresetSizes[] = {{640, 480}, {800, 600}, {960, 720}, {1024, 768}};

PresetSize SizeOfPreset(unsigned char preset)
{
    // Presets 0 to 3 index the table and any other falls back to the first: preset 2 gives 960 x
    // 720, preset 9 gives 640 x 480.
    return preset < sizeof kPresetSizes / sizeof kPresetSizes[0] ? kPresetSizes[preset] : kPresetSizes[0];
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool ContainsNoCase(const std::string &text, const std::string &part)
{
    // Both sides are lowercased, so "PID_2751" in a display name matches "pid_2751".
    return Lower(text).find(Lower(part)) != std::string::npos;
}

}  // namespace

TfrmAutoSetup::TfrmAutoSetup(CComponent *owner, const std::string &company, int frameRate,
                             unsigned char sizePreset)
    : CForm(owner), m_company(company), m_frameRate(frameRate), m_sizePreset(sizePreset)
{
    FormCreate();
}

TfrmAutoSetup::TfrmAutoSetup(CComponent *owner, int frameRate, unsigned char sizePreset)
    : TfrmAutoSetup(owner, "Quendara", frameRate, sizePreset)
{
}

TfrmAutoSetup::TfrmAutoSetup(CComponent *owner) : TfrmAutoSetup(owner, 20, 0) {}

TfrmAutoSetup::~TfrmAutoSetup() { FormDestroy(); }

void TfrmAutoSetup::FormCreate()
{
    m_setup.reset(new TJovCameraSetup("\\Software\\" + m_company + "\\Virtual Camera"));
    m_videoInputs.reset(new TDeviceList(kVideoInputCategory));
    m_audioInputs.reset(new TDeviceList(kAudioInputCategory));
    m_leftId = kLeftProductId;
    m_rightId = kRightProductId;
    const PresetSize size = SizeOfPreset(m_sizePreset);
    m_inputWidth = size.width;
    m_inputHeight = size.height;
    m_setup->InputWidth = m_inputWidth;
    m_setup->InputHeight = m_inputHeight;
    m_defaultFrameRate = 25.0;
}

void TfrmAutoSetup::FormDestroy()
{
    m_videoInputs.reset();
    m_audioInputs.reset();
    m_setup.reset();
}

void TfrmAutoSetup::Reset()
{
    FormDestroy();
    FormCreate();
}

int TfrmAutoSetup::AutoSetupCameras(int outputMode)
{
    Reset();
    const auto &videos = m_videoInputs->Devices();
    const TDeviceEntry *left = nullptr;
    const TDeviceEntry *right = nullptr;
    for (const TDeviceEntry &d : videos)
        if (ContainsNoCase(d.displayName, "pid_" + m_leftId)) {
            left = &d;
            break;
        }
    for (const TDeviceEntry &d : videos) {
        // A device with the same display name as the left head is skipped, so one head cannot fill
        // both sides.
        if (left && d.displayName == left->displayName)
            continue;
        if (ContainsNoCase(d.displayName, "pid_" + m_rightId)) {
            right = &d;
            break;
        }
    }
    const TDeviceEntry *audio = nullptr;
    // Devices are the outer loop, so the first device that matches any of the names wins, not the
    // device matching the first name.
    for (const TDeviceEntry &d : m_audioInputs->Devices()) {
        for (const char *name : kAudioNames)
            if (ContainsNoCase(d.displayName, name)) {
                audio = &d;
                break;
            }
        if (audio)
            break;
    }
    // Nothing in the record changes unless both heads were found; the microphone is optional, and
    // without it AudioSource is left empty.
    if (!left || !right)
        return 0;

    TJovCameraSetup &s = *m_setup;
    if (outputMode != kKeepOutputMode)
        s.Renderer = outputMode;
    s.IsSingleSource = false;
    s.CustomWidth = 0;
    s.CustomHeight = 0;
    s.NeedsDeinterlace = false;
    s.InterpolationMode = 5;
    s.UseOpenGL = false;
    s.FrameRate = m_defaultFrameRate;
    s.LeftSource = left->displayName;
    s.RightSource = right->displayName;
    s.AudioSource = audio ? audio->displayName : std::string();
    s.InputWidth = m_inputWidth;
    s.InputHeight = m_inputHeight;
    // The default 25 stays unless the requested rate lies in 1 to 30: a request of 20 is used,
    // while 0 or 60 leaves 25.
    if (m_frameRate >= 1 && m_frameRate <= 30)
        s.FrameRate = m_frameRate;
    s.PreferSize = m_sizePreset;
    try {
        s.Save();
    } catch (const ERegistryException &) {
        return 0;  // a setup that was not written is no success
    }
    return 1;
}

void TfrmAutoSetup::SetExposure(bool automatic, double exposure)
{
    if (!m_setup)
        return;
    // The record is reloaded first, so only the two exposure values change against what the
    // registry now holds.
    m_setup->Load(m_setup->RegistryKey);
    m_setup->ExposureAuto = automatic;
    m_setup->Exposure = exposure;
    m_setup->Save();
}
