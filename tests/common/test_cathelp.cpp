// Component categories written and removed through the system's manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/Cathelp.h"

namespace {

constexpr CLSID kClass = {0x5e0c1a11, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x01}};
constexpr CATID kCategory = {0x5e0c1a11, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x02}};

std::string Guid(const GUID &g)
{
    char text[40];
    snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
             g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool KeyExists(const std::string &key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

TEST(Cathelp, ClassEntersAndLeavesACategory)
{
    CoInitialize(nullptr);
    const std::string classKey = "CLSID\\" + Guid(kClass);
    const std::string implemented = classKey + "\\Implemented Categories\\" + Guid(kCategory);
    ASSERT_EQ(S_OK, CreateComponentCategory(kCategory, L"Test category"));
    EXPECT_TRUE(KeyExists("Component Categories\\" + Guid(kCategory)));
    ASSERT_EQ(S_OK, RegisterClassInCategory(kClass, kCategory));
    EXPECT_TRUE(KeyExists(implemented));
    EXPECT_EQ(S_OK, UnregisterClassInCategory(kClass, kCategory));
    EXPECT_FALSE(KeyExists(implemented));
    // Removing it again is harmless; the caller decides whether to report it.
    UnregisterClassInCategory(kClass, kCategory);
    EXPECT_FALSE(KeyExists(implemented));
    RegDeleteTreeA(HKEY_CLASSES_ROOT, classKey.c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("Component Categories\\" + Guid(kCategory)).c_str());
    CoUninitialize();
}

}  // namespace
