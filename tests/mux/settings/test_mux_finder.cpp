// The camera pair finder and the device list under it: the matching rules as
// a table over made-up device lists, and the real device enumerator with the
// camera kit's heads registered in the prefix.
#include <gtest/gtest.h>
#include "FakeCameraKit.h"
#include "mux/FilterDeviceList.h"
#include "mux/StereoCameraFinder.h"

#include <string>
#include <vector>

namespace {

// Starts COM on the test thread as multithreaded and ends it when the object leaves scope; each
// test makes one before it builds a device list or a finder.
class Com {
public:
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

// A category no device is registered in: the list starts empty.
const GUID kEmptyCategory = {0x5c1e7a30, 0x7d2b, 0x4e0c, {0x9a, 0x61, 0x3f, 0x0b, 0x7c, 0x2d, 0x1a, 0x7f}};

// Builds a device entry from two strings; each strncpy copies at most the field size minus one and
// the next line writes the terminator, so a longer string is cut and still ends in a null
// character.
FilterDeviceEntry Device(const char *friendly, const std::string &display)
{
    FilterDeviceEntry e;
    strncpy(e.friendlyName, friendly, sizeof e.friendlyName - 1);
    e.friendlyName[sizeof e.friendlyName - 1] = '\0';
    strncpy(e.displayName, display.c_str(), sizeof e.displayName - 1);
    e.displayName[sizeof e.displayName - 1] = '\0';
    return e;
}

struct Listed {
    const char *friendly;
    const char *display;
};

// One row of the matching table: the devices are added in the order given and the id entries go to
// SetCameraIds.
struct FinderCase {
    const char *what;
    std::vector<Listed> devices;
    std::vector<CameraPairEntry> ids;  // empty: the default entry
    // found needs both heads: the "two left heads" row expects found false while foundLeft is
    // true.
    bool found, foundLeft, foundRight;
    // A null name skips that check, since a head that was not found has no name worth comparing.
    const char *left, *right;  // expected names when found
};

TEST(StereoCameraFinder, MatchingRules)
{
    Com com;
    // With the default entry, "pid_2751" marks the left head and "pid_2750" the right, in either
    // letter case; the first match in list order wins, and a device taken as left is not looked at
    // again for the right.
    const std::vector<FinderCase> kCases = {
        {"lower-case ids",
         {{"Cam", "@device:pnp:\\\\?\\usb#vid_1&pid_2751#a"},
          {"Cam", "@device:pnp:\\\\?\\usb#vid_1&pid_2750#b"}},
         {},
         true,
         true,
         true,
         "@device:pnp:\\\\?\\usb#vid_1&pid_2751#a",
         "@device:pnp:\\\\?\\usb#vid_1&pid_2750#b"},
        {"upper-case ids, right listed first",
         {{"Cam", "USB#VID_1&PID_2750#R"}, {"Cam", "USB#VID_1&PID_2751#L"}},
         {},
         true,
         true,
         true,
         "USB#VID_1&PID_2751#L",
         "USB#VID_1&PID_2750#R"},
        {"two left heads and no right one",
         {{"A", "x&pid_2751#1"}, {"B", "x&pid_2751#2"}},
         {},
         false,
         true,
         false,
         "x&pid_2751#1",
         nullptr},
        {"only the right head", {{"A", "x&pid_2750#1"}}, {}, false, false, true, nullptr, "x&pid_2750#1"},
        {"the first of several matches wins",
         {{"A", "other"},
          {"B", "pid_2751#first"},
          {"C", "pid_2751#second"},
          {"D", "pid_2750#first"},
          {"E", "pid_2750#second"}},
         {},
         true,
         true,
         true,
         "pid_2751#first",
         "pid_2750#first"},
        {"a device taken as left is not also the right",
         {{"A", "pid_2751&pid_2750"}},
         {},
         false,
         true,
         false,
         "pid_2751&pid_2750",
         nullptr},
        {"nothing listed", {}, {}, false, false, false, nullptr, nullptr},
        {"friendly name filter",
         {{"Other", "pid_2751#wrong"}, {"Left Cam", "pid_2751#right-name"}, {"Right Cam", "pid_2750#r"}},
         {{"Left Cam", "pid_2751", "Right Cam", "pid_2750"}},
         true,
         true,
         true,
         "pid_2751#right-name",
         "pid_2750#r"},
        {"an empty name filter takes any name",
         {{"X", "pid_2751"}, {"Y", "pid_2750"}},
         {{"", "pid_2751", "", "pid_2750"}},
         true,
         true,
         true,
         "pid_2751",
         "pid_2750"},
        {"a later entry finds the pair",
         {{"X", "vid_9&pid_0001"}, {"Y", "vid_9&pid_0002"}},
         {{nullptr, "pid_2751", nullptr, "pid_2750"}, {nullptr, "PID_0001", nullptr, "pid_0002"}},
         true,
         true,
         true,
         "vid_9&pid_0001",
         "vid_9&pid_0002"},
    };
    // Each row gets a fresh list over a category with no registered devices, so only the entries
    // added below are in it.
    for (const FinderCase &c : kCases) {
        CFilterDeviceList list(kEmptyCategory);
        ASSERT_EQ(0, list.GetCount());
        for (const Listed &d : c.devices)
            list.Add(Device(d.friendly, d.display));
        CStereoCameraFinder finder;
        // An empty ids vector leaves the finder's default entry in place.
        if (!c.ids.empty())
            finder.SetCameraIds(c.ids.data(), static_cast<int>(c.ids.size()));
        EXPECT_EQ(c.found, finder.FindCamerasIn(list)) << c.what;
        EXPECT_EQ(c.foundLeft, finder.FoundLeft()) << c.what;
        EXPECT_EQ(c.foundRight, finder.FoundRight()) << c.what;
        // Both buffers start empty, so a head that was not found leaves an empty string rather
        // than stale text.
        char left[CStereoCameraFinder::kNameSize] = "", right[CStereoCameraFinder::kNameSize] = "";
        finder.GetCameraNames(left, right);
        if (c.left) {
            EXPECT_STREQ(c.left, left) << c.what;
        }
        if (c.right) {
            EXPECT_STREQ(c.right, right) << c.what;
        }
    }
}

TEST(StereoCameraFinder, NamesAsLongAsADeviceEntryHoldsComeBackWhole)
{
    Com com;
    // The prefix "@device:pnp:pid_2751#" is 21 characters, so padding with 1023 - 21 fill
    // characters gives a name of exactly 1023.
    const std::string longLeft = "@device:pnp:pid_2751#" + std::string(1023 - 21, 'L');
    const std::string longRight = "@device:pnp:pid_2750#" + std::string(1023 - 21, 'R');
    ASSERT_EQ(1023u, longLeft.size());
    CFilterDeviceList list(kEmptyCategory);
    list.Add(Device("L", longLeft));
    list.Add(Device("R", longRight));
    CStereoCameraFinder finder;
    ASSERT_TRUE(finder.FindCamerasIn(list));
    // Both buffers are 8 bytes longer than kNameSize and filled with 'x', so a write past the name
    // size would change the byte at index kNameSize, which the last check reads.
    std::vector<char> left(CStereoCameraFinder::kNameSize + 8, 'x'),
        right(CStereoCameraFinder::kNameSize + 8, 'x');
    // Passing null for one side fetches only the other name.
    finder.GetCameraNames(left.data(), nullptr);
    finder.GetCameraNames(nullptr, right.data());
    EXPECT_EQ(longLeft, std::string(left.data()));
    EXPECT_EQ(longRight, std::string(right.data()));
    EXPECT_EQ('x', left[CStereoCameraFinder::kNameSize]) << "wrote past the name size";
}

TEST(StereoCameraFinder, NoIdsFindNothing)
{
    Com com;
    CFilterDeviceList list(kEmptyCategory);
    list.Add(Device("X", "pid_2751"));
    list.Add(Device("Y", "pid_2750"));
    // A null entry array with a count of 3 gives zero entries, and then not even the default ids
    // are tried.
    CStereoCameraFinder finder(nullptr, 3);
    EXPECT_EQ(0, finder.GetEntryCount());
    EXPECT_FALSE(finder.FindCamerasIn(list));
    EXPECT_FALSE(finder.FoundLeft());
    EXPECT_FALSE(finder.FoundRight());
}

TEST(FilterDeviceList, AddGetRemoveCompact)
{
    Com com;
    CFilterDeviceList list(kEmptyCategory);
    for (const char *n : {"a", "b", "c"})
        list.Add(Device(n, std::string("display ") + n));
    ASSERT_EQ(3, list.GetCount());
    // Get returns null for an index equal to the count and for a negative one, and Remove ignores
    // an index out of range; removing index 1 moves "c" down to index 1.
    EXPECT_EQ(nullptr, list.Get(3)) << "an index equal to the count";
    EXPECT_EQ(nullptr, list.Get(-1));
    list.Remove(3);  // ignored
    EXPECT_EQ(3, list.GetCount());
    list.Remove(1);
    ASSERT_EQ(2, list.GetCount());
    EXPECT_STREQ("a", list.Get(0)->friendlyName);
    EXPECT_STREQ("c", list.Get(1)->friendlyName);
    EXPECT_STREQ("display c", list.Get(1)->displayName);
    list.Compact();
    EXPECT_EQ(2, list.GetCount());
    list.Clear();
    EXPECT_EQ(0, list.GetCount());
    EXPECT_EQ(nullptr, list.Get(0));
}

// A category of this test's own for the devices it adds: the registry is
// machine-wide, and Wine's device enumerator can list an entry twice while
// another process adds one to the category it walks.
// {5C1E7A30-7D2B-4E0C-9A61-3F0B7C2D1A7E}
const GUID kTestCategory = {0x5c1e7a30, 0x7d2b, 0x4e0c, {0x9a, 0x61, 0x3f, 0x0b, 0x7c, 0x2d, 0x1a, 0x7e}};

// Builds the registry path CLSID\{category}\Instance\<name> under HKEY_CLASSES_ROOT; 40 characters
// hold the 38-character braced GUID and its terminator.
std::wstring InstanceKey(const wchar_t *instance)
{
    WCHAR cat[40];
    StringFromGUID2(kTestCategory, cat, 40);
    return std::wstring(L"CLSID\\") + cat + L"\\Instance\\" + instance;
}

// Registers a made-up device in the test's own category for as long as the object lives; when the
// key cannot be created the constructor returns early and Made stays false.
class ExtraDevice {
public:
    // A device entry with the given class id and, when given, friendly name.
    ExtraDevice(const wchar_t *instance, const GUID &clsid, const wchar_t *friendly)
        : m_key(InstanceKey(instance))
    {
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, m_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr) != ERROR_SUCCESS)
            return;
        WCHAR text[40];
        StringFromGUID2(clsid, text, 40);
        // GUID_NULL writes no CLSID value, which gives the entry without a class id.
        if (!IsEqualGUID(clsid, GUID_NULL))
            RegSetValueExW(k, L"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                           static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR)));
        // A null friendly name leaves FriendlyName unset, which gives the nameless entry.
        if (friendly)
            RegSetValueExW(k, L"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE *>(friendly),
                           static_cast<DWORD>((wcslen(friendly) + 1) * sizeof(WCHAR)));
        RegCloseKey(k);
        m_made = true;
    }
    // The tree is deleted even when creation failed; RegDeleteKeyW cannot delete a key that still
    // has subkeys, so the Instance and category keys go only when the last ExtraDevice is
    // destroyed.
    ~ExtraDevice()
    {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, m_key.c_str());
        // The category's key goes with its last device.
        const std::wstring category = m_key.substr(0, m_key.rfind(L"\\Instance\\"));
        RegDeleteKeyW(HKEY_CLASSES_ROOT, (category + L"\\Instance").c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, category.c_str());
    }
    bool Made() const { return m_made; }

private:
    std::wstring m_key;
    bool m_made = false;
};

// True when any display name contains part; the tests pass instance names, which they expect to
// appear in the display name.
bool ListHas(const CFilterDeviceList &list, const std::string &part)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (std::string(list.Get(i)->displayName).find(part) != std::string::npos)
            return true;
    return false;
}

// Keeps only the low byte of each wide character, which is enough for the ASCII names these tests
// compare.
std::string Narrow(const std::wstring &w)
{
    std::string s;
    for (wchar_t c : w)
        s.push_back(static_cast<char>(c));
    return s;
}

TEST(FilterDeviceList, SkipsTheMultiplexerAndNamelessDevices)
{
    Com com;
    // {1A711D9B-19CD-496D-A4A4-5698B98E7DA9}: the multiplexer's own entry.
    const GUID stereoCamera = {0x1a711d9b, 0x19cd, 0x496d, {0xa4, 0xa4, 0x56, 0x98, 0xb9, 0x8e, 0x7d, 0xa9}};
    // This class id marks the multiplexer's own entry, which the list must leave out although the
    // enumerator returns it.
    ExtraDevice muxEntry(L"3D Camera", stereoCamera, L"3D Camera");
    ExtraDevice nameless(L"nameless pid_2751", CLSID_JovFakeCameraLeft, nullptr);
    // 1500 characters is more than an entry holds, so the check near the end sees the name cut to
    // 1023.
    const std::wstring longName(1500, L'n');
    ExtraDevice plain(L"plain pid_2750", CLSID_JovFakeCameraRight, longName.c_str());
    ExtraDevice noClass(L"no class id", GUID_NULL, L"No class");
    ASSERT_TRUE(muxEntry.Made() && nameless.Made() && plain.Made() && noClass.Made());
    // The system enumerator lists them all...
    ASSERT_EQ(4u, ListDevices(kTestCategory).size());

    // ...the list keeps the named ones that are not the multiplexer.
    CFilterDeviceList list(kTestCategory);
    EXPECT_TRUE(IsEqualGUID(kTestCategory, list.Category()));
    // Of the four entries, the multiplexer's and the nameless one are dropped, and the one without
    // a class id is kept.
    EXPECT_EQ(2, list.GetCount());
    EXPECT_FALSE(ListHas(list, "3D Camera"));
    EXPECT_FALSE(ListHas(list, "nameless"));
    EXPECT_TRUE(ListHas(list, "plain pid_2750"));
    EXPECT_TRUE(ListHas(list, "no class id"));
    // A friendly name longer than an entry holds is cut to 1,023 characters.
    for (int i = 0; i < list.GetCount(); ++i)
        if (std::string(list.Get(i)->displayName).find("plain") != std::string::npos) {
            EXPECT_EQ(std::string(1023, 'n'), list.Get(i)->friendlyName);
        }
}

// Every kit head registered as a video input device must appear with its friendly name; the inner
// loop does not stop at the first hit, so every matching entry is checked.
TEST(FilterDeviceList, ListsTheKitHeadsAmongTheVideoInputDevices)
{
    Com com;
    CFilterDeviceList list(CLSID_VideoInputDeviceCategory);
    for (int h = 0; h < kFakeCamHeadCount; ++h) {
        const std::string display =
            Narrow(FakeCamDisplayName(kFakeCamHeads[h], CLSID_VideoInputDeviceCategory));
        ASSERT_FALSE(display.empty());
        bool seen = false;
        for (int i = 0; i < list.GetCount(); ++i)
            if (display == list.Get(i)->displayName) {
                seen = true;
                EXPECT_EQ(Narrow(kFakeCamHeads[h].friendlyName), list.Get(i)->friendlyName);
            }
        EXPECT_TRUE(seen) << display;
    }
}

TEST(StereoCameraFinder, FindsTheKitHeadsThroughTheDeviceEnumerator)
{
    Com com;
    const std::string left =
        Narrow(FakeCamDisplayName(kFakeCamHeads[kFakeCamLeft], CLSID_VideoInputDeviceCategory));
    const std::string right =
        Narrow(FakeCamDisplayName(kFakeCamHeads[kFakeCamRight], CLSID_VideoInputDeviceCategory));
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());

    // By the default product ids: some pair of heads is found.
    CStereoCameraFinder finder;
    // FindCameras walks the machine's real video input devices; any pair with the default ids may
    // win, so only the id parts are checked.
    ASSERT_TRUE(finder.FindCameras());
    char foundLeft[CStereoCameraFinder::kNameSize], foundRight[CStereoCameraFinder::kNameSize];
    finder.GetCameraNames(foundLeft, foundRight);
    EXPECT_NE(nullptr, strstr(foundLeft, "pid_2751"));
    EXPECT_NE(nullptr, strstr(foundRight, "pid_2750"));

    // By ids only the kit's heads carry: exactly those, and the names bind.
    const CameraPairEntry kit = {nullptr, "JOVFAKECAM-LEFT", nullptr, "jovfakecam-right"};
    CStereoCameraFinder kitFinder(&kit, 1);
    ASSERT_TRUE(kitFinder.FindCameras());
    kitFinder.GetCameraNames(foundLeft, foundRight);
    EXPECT_EQ(left, foundLeft);
    EXPECT_EQ(right, foundRight);
    IBaseFilter *f = nullptr;
    // The display name is widened one character at a time, the inverse of Narrow, and bound to the
    // filter it names; its class id must be the kit's left head.
    ASSERT_HRESULT_SUCCEEDED(BindDevice(std::wstring(left.begin(), left.end()), &f));
    CLSID clsid;
    f->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualGUID(CLSID_JovFakeCameraLeft, clsid));
    // Releases the reference that BindDevice handed back in f.
    f->Release();
}

}  // namespace
