// Camera auto-detection: the heads found by their product ids (any letter
// case), a head listed twice under one name, the microphone names in their
// order, what is written to the virtual camera key and what is kept, the
// frame-rate and output-mode rules; then the real device enumerator finding
// the camera kit's heads and microphone that regsvr32 registered.
#include <gtest/gtest.h>

#include "FakeCameraKit.h"
#include "FormsTestSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "mediacenter/CameraAutoSetupForm.h"
#include "mediacenter/DeviceList.h"
#include "platform/forms/Forms.h"

namespace {

const GUID kVideo = kFakeCamVideoInputCategory;
const GUID kAudio = kFakeCamAudioInputCategory;
// The tests use a company name of their own, so the tree that is deleted before and after each
// test holds nothing but their own keys.
constexpr char kCompany[] = "JovTestAutoSetup";
// The record's form of the key has a leading backslash; KeyExists turns it into a registry subkey
// through CameraSetupSubKey.
const std::string kKey = std::string("\\Software\\") + kCompany + "\\Virtual Camera";

// The left head carries pid_2751 and the right head pid_2750, and kOther matches neither. The rows
// below show that the list order of the heads does not matter.
const char kLeft[] = "@device:pnp:\\\\?\\usb#vid_0ac8&pid_2751&mi_00#6&1#{65e8773d}\\global";
const char kRight[] = "@device:pnp:\\\\?\\usb#vid_0ac8&pid_2750&mi_00#6&2#{65e8773d}\\global";
const char kOther[] = "@device:pnp:\\\\?\\usb#vid_046d&pid_0825&mi_00#7&1#{65e8773d}\\global";

// This removes the whole company tree in the 32-bit view. If Software cannot be opened with full
// access, nothing is deleted and no failure is reported.
void DeleteCompany()
{
    HKEY soft = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &soft) ==
        ERROR_SUCCESS) {
        RegDeleteTreeA(soft, kCompany);
        RegCloseKey(soft);
    }
}

// It answers whether the virtual camera key exists in the 32-bit view; the tests use it to prove
// that a failed detection wrote nothing.
bool KeyExists()
{
    HKEY k = nullptr;
    const std::string sub = CameraSetupSubKey(kKey);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// Run as a program of its own (the child of the test below): detect the
// camera as the desktop programs do at start-up, then end with 0 on success.
constexpr char kChildVariable[] = "JOV_AUTOSETUP_CHILD";
constexpr char kChildCompany[] = "JovTestAutoSetupChild";
// This runs during static initialisation, before any test. In a process started with the variable
// set, it detects the camera and ends the process there. In any other process it yields false and
// the tests run as usual.
const bool g_childRun = [] {
    char flag[8] = "";
    if (!GetEnvironmentVariableA(kChildVariable, flag, sizeof flag))
        return false;
    CoInitialize(nullptr);
    UINT code = 2;
    {
        // Frame rate 12 and preset 3 give the 12.0 and 1024 x 768 that the parent test reads back,
        // and mode 16 gives its Renderer of 16.
        TfrmAutoSetup form(nullptr, kChildCompany, 12, 3);
        // An answer of 1 exits with 0 and any other answer exits with 1. The form is destroyed at
        // the closing brace, before ExitProcess runs.
        code = form.AutoSetupCameras(16) == 1 ? 0 : 1;
    }
    ExitProcess(code);
}();

struct AutoSetup : ::testing::Test {
    std::vector<TDeviceEntry> video, audio;
    void SetUp() override
    {
        DeleteCompany();
        // The device list reads from the fixture's vectors: the video category gets `video` and
        // any other category gets `audio`, so each test fills them before it starts detection.
        SetDeviceListSource([this](const GUID &category) { return category == kVideo ? video : audio; });
    }
    void TearDown() override
    {
        // The source is cleared before the kit tests below, which list the system's own devices.
        SetDeviceListSource(nullptr);
        DeleteCompany();
    }
    static TDeviceEntry Dev(const std::string &name, const std::string &display)
    {
        // An entry is a friendly name, a device path and a null GUID; detection matches the heads
        // on the path.
        return {name, display, GUID_NULL};
    }
};

TEST_F(AutoSetup, HeadsByProductIdInAnyCase)
{
    struct Row {
        const char *what;
        std::vector<std::string> videos;
        int answer;
        std::string left, right;
    };
    const std::string upperLeft = "@device:pnp:\\\\?\\USB#VID_0AC8&PID_2751&MI_00#8&1#{65E8773D}\\GLOBAL";
    const std::string twin = kRight;
    // In order, the rows show that both heads are found wherever they sit in the list and that an
    // upper-case path matches. One head alone answers 0, as does an empty list or a single name
    // carrying both ids. When an id shows up twice, the earlier entry is kept.
    const Row rows[] = {
        {"both heads", {kOther, kRight, kLeft}, 1, kLeft, kRight},
        {"upper-case product id", {upperLeft, kRight}, 1, upperLeft, kRight},
        {"only the right head", {kOther, kRight}, 0, "", ""},
        {"only the left head", {kLeft, kOther}, 0, "", ""},
        {"no camera", {}, 0, "", ""},
        // A device that answers to both ids under one name cannot be both heads.
        {"one name for both ids", {"usb#pid_2751&pid_2750#x", "usb#pid_2751&pid_2750#x"}, 0, "", ""},
        {"first match wins",
         {kLeft, "usb#vid_0ac8&pid_2751#second", kRight, "usb#pid_2750#second"},
         1,
         kLeft,
         kRight},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from a deleted key and an empty list, so no row sees what an earlier row
        // stored.
        DeleteCompany();
        video.clear();
        for (const std::string &d : r.videos)
            video.push_back(Dev("Camera", d));
        // Frame rate 20 and preset 0 are used, and 23 is passed as the output mode.
        TfrmAutoSetup form(nullptr, kCompany, 20, 0);
        EXPECT_EQ(r.answer, form.AutoSetupCameras(23));
        // The key exists exactly when the answer is 1, which shows that a failed detection leaves
        // the registry untouched.
        EXPECT_EQ(r.answer == 1, KeyExists()) << "nothing is written without both heads";
        if (r.answer) {
            TJovCameraSetup stored(kKey);
            EXPECT_EQ(r.left, stored.LeftSource);
            EXPECT_EQ(r.right, stored.RightSource);
        }
    }
}

TEST_F(AutoSetup, MicrophoneNamesInTheirOrder)
{
    // The heads stay fixed, so only the microphone list changes from row to row.
    video = {Dev("L", kLeft), Dev("R", kRight)};
    struct Row {
        const char *what;
        std::vector<std::string> audios;
        std::string want;
    };
    // The rows show that an unrelated entry is passed over and that the first matching entry in
    // list order is kept. In the fourth row, "usb audio device (2)" wins over the later "USB Emp
    // Audio Device", and names match in upper and lower case.
    const Row rows[] = {
        {"none", {}, ""},
        {"no match", {"@device:cm:{33D9A762}\\Line In"}, ""},
        {"emp after an unrelated one",
         {"@device:cm:{33D9A762}\\Line In", "@device:cm:{33D9A762}\\USB Emp Audio Device"},
         "@device:cm:{33D9A762}\\USB Emp Audio Device"},
        {"an earlier match wins",
         {"@device:cm:{33D9A762}\\usb audio device (2)", "@device:cm:{33D9A762}\\USB Emp Audio Device"},
         "@device:cm:{33D9A762}\\usb audio device (2)"},
        {"qel",
         {"@device:cm:{33D9A762}\\USB QEL AUDIO DEVICE"},
         "@device:cm:{33D9A762}\\USB QEL AUDIO DEVICE"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        audio.clear();
        for (const std::string &d : r.audios)
            audio.push_back(Dev("Mic", d));
        TfrmAutoSetup form(nullptr, kCompany, 20, 0);
        ASSERT_EQ(1, form.AutoSetupCameras(23));
        EXPECT_EQ(r.want, TJovCameraSetup(kKey).AudioSource);
    }
}

TEST_F(AutoSetup, WhatIsWrittenAndWhatIsKept)
{
    video = {Dev("L", kLeft), Dev("R", kRight)};
    {
        // Non-default values are saved first, so that the rows show which of them detection
        // overwrites and which it leaves alone.
        TJovCameraSetup before;
        before.Renderer = 11;
        before.HCorrection = 1.5;
        before.BarrelCorrection = -0.25;
        before.Splitter = 3;
        before.CaptureType = 1;
        before.SessionName = "Kept";
        before.Exposure = 42.0;
        before.IsSingleSource = true;
        before.CustomWidth = 320;
        before.UseOpenGL = true;
        before.InterpolationMode = 2;
        before.SaveTo(kKey);
    }
    struct Row {
        int frameRate;
        unsigned char preset;
        int mode;
        double wantRate;
        int wantRenderer, width, height;
    };
    // The rows run in order on one key. A mode of 29 keeps the stored mode: 11 from the saved
    // record in the first row, and 23 in the third row, because the second row stored 23. Frame
    // rates 0 and 40 become 25.0, while 1, 15 and 30 are kept. Presets 0 to 3 give 640 x 480, 800
    // x 600, 960 x 720 and 1024 x 768. Preset 9 gives 640 x 480, but 9 is still stored as
    // PreferSize.
    const Row rows[] = {
        {0, 0, 29, 25.0, 11, 640, 480},  // 29 keeps the stored mode
        {40, 1, 23, 25.0, 23, 800, 600},
        {15, 2, 29, 15.0, 23, 960, 720},  // kept: 23 was stored by the row before
        {30, 3, 16, 30.0, 16, 1024, 768},
        {1, 9, 22, 1.0, 22, 640, 480},  // an unknown preset is 640 x 480
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.frameRate) + "/" + std::to_string(r.preset) + "/" +
                     std::to_string(r.mode));
        TfrmAutoSetup form(nullptr, kCompany, r.frameRate, r.preset);
        // The preset's width is already in memory before anything is detected or saved.
        EXPECT_EQ(r.width, form.Setup()->InputWidth) << "the preset's size is set in memory at creation";
        ASSERT_EQ(1, form.AutoSetup(r.mode));
        TJovCameraSetup s(kKey);
        EXPECT_EQ(r.wantRate, s.FrameRate);
        EXPECT_EQ(r.wantRenderer, s.Renderer);
        EXPECT_EQ(r.width, s.InputWidth);
        EXPECT_EQ(r.height, s.InputHeight);
        EXPECT_EQ(r.preset, s.PreferSize);
        // Detection always writes these values: a dual source, no custom size, no deinterlacing,
        // interpolation 5, no OpenGL and the two heads found. AudioSource is empty because the
        // audio list is.
        EXPECT_FALSE(s.IsSingleSource);
        EXPECT_EQ(0, s.CustomWidth);
        EXPECT_EQ(0, s.CustomHeight);
        EXPECT_FALSE(s.NeedsDeinterlace);
        EXPECT_EQ(5, s.InterpolationMode);
        EXPECT_FALSE(s.UseOpenGL);
        EXPECT_EQ(kLeft, s.LeftSource);
        EXPECT_EQ(kRight, s.RightSource);
        EXPECT_EQ("", s.AudioSource);
        // The key's corrections, exposure, splitter, capture type and texts stay.
        EXPECT_EQ(1.5, s.HCorrection);
        EXPECT_EQ(-0.25, s.BarrelCorrection);
        EXPECT_EQ(3, s.Splitter);
        EXPECT_EQ(1, s.CaptureType);
        EXPECT_EQ("Kept", s.SessionName);
        EXPECT_EQ(42.0, s.Exposure);
    }
}

TEST_F(AutoSetup, SetExposureWritesOnlyTheExposure)
{
    video = {Dev("L", kLeft), Dev("R", kRight)};
    TfrmAutoSetup form(nullptr, kCompany, 20, 0);
    ASSERT_EQ(1, form.AutoSetupCameras(23));
    {
        // Another record changes the host name after detection. If SetExposure saved its own copy
        // without reloading, that change would be overwritten.
        TJovCameraSetup other(kKey);  // someone else changes the key meanwhile
        other.HostName = "changed";
        other.Save();
    }
    form.SetExposure(false, 63.0);
    TJovCameraSetup s(kKey);
    EXPECT_FALSE(s.ExposureAuto);
    EXPECT_EQ(63.0, s.Exposure);
    EXPECT_EQ("changed", s.HostName) << "the record was reloaded before saving";
}

TEST_F(AutoSetup, DefaultConstructionUsesTheMakersKeyAndDefaults)
{
    TfrmAutoSetup form(nullptr);
    // With no arguments, the form uses the Quendara company key and a 640 x 480 input, and it is
    // built without showing its window.
    EXPECT_EQ("Quendara", form.Company());
    EXPECT_EQ("\\Software\\Quendara\\Virtual Camera", form.Setup()->RegistryKey);
    EXPECT_EQ(640, form.InputWidth());
    EXPECT_EQ(480, form.InputHeight());
    EXPECT_FALSE(IsWindowVisible(form.Handle()));
}

// Names come from drivers: entries that could not be stored or bound again
// are left out, friendly names are cut, and the list has a bound.
TEST_F(AutoSetup, DeviceNamesAndCountsAreChecked)
{
    // The x's alone fill the length bound, and the prefix pushes the path past it. The path
    // contains pid_2751, so it would become the left head if it were kept.
    const std::string longLeft = "usb#pid_2751#" + std::string(TDeviceList::kMaxDisplayName, 'x');
    std::string withZero = "usb#pid_2751#a";
    // A zero byte inside the path cannot be stored and bound again as the same name.
    withZero[5] = '\0';
    // Three entries have broken paths: one too long, one with a zero and one empty. They must be
    // dropped, which leaves kLeft first, with its 1000-character friendly name cut to the bound.
    // kRight comes second, and since it has no friendly name its path is shown instead.
    video = {Dev("too long", longLeft), Dev("zero", withZero), Dev("empty", ""),
             Dev(std::string(1000, 'F'), kLeft), Dev("", kRight)};
    // Another 400 entries push the list past kMaxDevices, so the list must stop at its bound.
    for (int i = 0; i < 400; ++i)
        video.push_back(Dev("filler", "usb#vid_1234&pid_0001#" + std::to_string(i)));
    TDeviceList list(kVideo);
    ASSERT_EQ(TDeviceList::kMaxDevices, list.Devices().size());
    EXPECT_EQ(kLeft, list.Devices()[0].displayName);
    EXPECT_EQ(TDeviceList::kMaxFriendlyName, list.Devices()[0].friendlyName.size());
    EXPECT_EQ(kRight, list.Devices()[1].friendlyName) << "a device without a friendly name shows its path";

    // Detection through the same list still takes kLeft, not the over-long path that also carries
    // the left id.
    TfrmAutoSetup form(nullptr, kCompany, 20, 0);
    ASSERT_EQ(1, form.AutoSetupCameras(23));
    EXPECT_EQ(kLeft, TJovCameraSetup(kKey).LeftSource) << "the over-long and broken names were passed over";
}

// The real system device enumerator in this process finds the kit's devices
// that regsvr32 registered from another process.
TEST(AutoSetupKit, FindsTheKitsHeadsAndMicrophone)
{
    // The fake kit's filters must be registered with the system before the real enumerator can
    // list them.
    ASSERT_TRUE(EnsureFakeCamRegistered());
    DeleteCompany();
    // Frame rate 15 with preset 1 gives the 15.0 and 800 width checked below, and mode 22 gives a
    // Renderer of 22.
    TfrmAutoSetup form(nullptr, kCompany, 15, 1);
    ASSERT_EQ(1, form.AutoSetupCameras(22));
    TJovCameraSetup s(kKey);
    // The key is deleted before the checks, so a failed expectation still leaves no key behind.
    DeleteCompany();
    EXPECT_NE(std::string::npos, s.LeftSource.find("jovfakecam-left")) << s.LeftSource;
    EXPECT_NE(std::string::npos, s.RightSource.find("jovfakecam-right")) << s.RightSource;
    EXPECT_NE(std::string::npos, s.AudioSource.find("USB Qel Audio Device")) << s.AudioSource;
    EXPECT_EQ(15.0, s.FrameRate);
    EXPECT_EQ(22, s.Renderer);
    EXPECT_EQ(800, s.InputWidth);

    // What was found binds; a name no longer listed answers the failure.
    IBaseFilter *filter = nullptr;
    // A name that was found binds to a filter that the test then releases. A missing name gives
    // VFW_E_NOT_FOUND and nulls the filter, a 2000-character name gives E_INVALIDARG, and a null
    // out-pointer gives E_POINTER.
    ASSERT_EQ(S_OK, TDeviceList::BindFilter(kVideo, s.LeftSource, &filter));
    ASSERT_NE(nullptr, filter);
    filter->Release();
    EXPECT_EQ(VFW_E_NOT_FOUND, TDeviceList::BindFilter(kVideo, s.LeftSource + "gone", &filter));
    EXPECT_EQ(nullptr, filter);
    EXPECT_EQ(E_INVALIDARG, TDeviceList::BindFilter(kVideo, std::string(2000, 'x'), &filter));
    EXPECT_EQ(E_POINTER, TDeviceList::BindFilter(kVideo, s.LeftSource, nullptr));
}

// A program of its own (a separate process, as the desktop programs are)
// finds the kit's devices and writes the setup that this process reads back.
TEST(AutoSetupKit, DetectionInAProgramOfItsOwn)
{
    ASSERT_TRUE(EnsureFakeCamRegistered());
    const std::string key = std::string("\\Software\\") + kChildCompany + "\\Virtual Camera";
    // This lambda works like DeleteCompany, but on the child's company tree.
    auto drop = [] {
        HKEY soft = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &soft) ==
            ERROR_SUCCESS) {
            RegDeleteTreeA(soft, kChildCompany);
            RegCloseKey(soft);
        }
    };
    drop();
    char exe[MAX_PATH] = "";
    // The child is this same test program. With the variable set, g_childRun takes the detection
    // path and ends the child before any test runs.
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    SetEnvironmentVariableA(kChildVariable, "1");
    // The child has up to 120 s, and its exit code must be 0, which means its detection answered
    // 1.
    const DWORD code = RunChildProcess(std::string("\"") + exe + "\"", 120000);
    // The variable is removed again, so no later child of this process takes the detection path.
    SetEnvironmentVariableA(kChildVariable, nullptr);
    ASSERT_EQ(0u, code);
    TJovCameraSetup s(key);
    drop();
    EXPECT_NE(std::string::npos, s.LeftSource.find("jovfakecam-left")) << s.LeftSource;
    EXPECT_NE(std::string::npos, s.RightSource.find("jovfakecam-right")) << s.RightSource;
    EXPECT_NE(std::string::npos, s.AudioSource.find("USB Qel Audio Device")) << s.AudioSource;
    // These are the values from the child's frame rate 12, mode 16 and preset 3.
    EXPECT_EQ(12.0, s.FrameRate);
    EXPECT_EQ(16, s.Renderer);
    EXPECT_EQ(1024, s.InputWidth);
    EXPECT_EQ(768, s.InputHeight);
    EXPECT_EQ(3, s.PreferSize);
}

}  // namespace
