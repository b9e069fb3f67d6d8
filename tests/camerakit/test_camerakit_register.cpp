// Registers the camera test kit in this prefix (the fixture every kit test
// depends on) and checks the registration, so a broken kit fails here first.
// Unregistration is checked too: the kit is taken out and registered again
// while this fixture holds the video input category's lock, and every test
// that uses the kit runs after the fixture.
#include <gtest/gtest.h>
#include "FakeCameraKit.h"

namespace {

bool ClassKeyExists(REFGUID clsid)
{
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + text).c_str(), 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

}  // namespace

// regsvr32 /u takes every class and device entry of the kit out of the
// prefix and succeeds; a new registration brings them all back.
TEST(CameraKitRegistration, UnregistersCleanlyAndRegistersAgain)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_TRUE(EnsureFakeCamRegistered()) << FakeCamDllPath();
    for (const FakeCamListedDevice &d : kFakeCamDevices)
        ASSERT_NE(L"", FakeCamDisplayName(*d.name, *d.category)) << d.name->friendlyName;

    EXPECT_EQ(0u, FakeCamRegsvr32(true));
    EXPECT_FALSE(FakeCamRegistered());
    for (const FakeCamListedDevice &d : kFakeCamDevices) {
        EXPECT_EQ(L"", FakeCamDisplayName(*d.name, *d.category)) << d.name->friendlyName;
        EXPECT_FALSE(ClassKeyExists(*d.name->clsid)) << d.name->friendlyName;
    }

    ASSERT_EQ(0u, FakeCamRegsvr32(false));
    EXPECT_TRUE(FakeCamRegistered());
    for (const FakeCamListedDevice &d : kFakeCamDevices)
        EXPECT_NE(L"", FakeCamDisplayName(*d.name, *d.category)) << d.name->friendlyName;
    CoUninitialize();
}

TEST(CameraKitRegistration, RegisteredInThePrefix)
{
    ASSERT_TRUE(EnsureFakeCamRegistered()) << FakeCamDllPath();
}
