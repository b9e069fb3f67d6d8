// Component categories written and removed through the system's manager.
#include <gtest/gtest.h>

#include "RegistryProbe.h"

#include <string>

#include "common/Cathelp.h"

namespace {

// The class and category identifiers differ only in their last byte, so the keys they produce are
// easy to tell apart.
constexpr CLSID kClass = {0x5e0c1a11, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x01}};
constexpr CATID kCategory = {0x5e0c1a11, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0x02}};

TEST(Cathelp, ClassEntersAndLeavesACategory)
{
    CoInitialize(nullptr);
    // Paths are relative to HKEY_CLASSES_ROOT, which is the root the cleanup below deletes from.
    const std::string classKey = "CLSID\\" + GuidText(kClass);
    const std::string implemented = classKey + "\\Implemented Categories\\" + GuidText(kCategory);
    // The category is created first, so the class is registered into a category that already
    // exists.
    ASSERT_EQ(S_OK, CreateComponentCategory(kCategory, L"Test category"));
    EXPECT_TRUE(ClassesKeyExists("Component Categories\\" + GuidText(kCategory)));
    ASSERT_EQ(S_OK, RegisterClassInCategory(kClass, kCategory));
    EXPECT_TRUE(ClassesKeyExists(implemented));
    EXPECT_EQ(S_OK, UnregisterClassInCategory(kClass, kCategory));
    EXPECT_FALSE(ClassesKeyExists(implemented));
    // Removing it again is harmless; the caller decides whether to report it.
    UnregisterClassInCategory(kClass, kCategory);
    EXPECT_FALSE(ClassesKeyExists(implemented));
    // Cleanup deletes both trees outright, whatever the unregistration left under the class key.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, classKey.c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("Component Categories\\" + GuidText(kCategory)).c_str());
    CoUninitialize();
}

}  // namespace
