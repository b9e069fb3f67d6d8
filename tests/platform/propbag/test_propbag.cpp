// The in-memory media property bag: values written come back by name and in
// order, a second write replaces, typed reads convert, and the factory falls
// back to the project's bag where the system has none.
#include <gtest/gtest.h>
#include "platform/propbag/MediaPropertyBag.h"

#include <uuids.h>

namespace {

// Keeps COM initialized, multithreaded, for the whole test. Declared first, it is destroyed last,
// after the bag has been released.
struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

// Returns a VT_BSTR variant that owns a newly allocated string, which the caller must free with
// VariantClear.
VARIANT Text(const wchar_t *s)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(s);
    return v;
}

TEST(MediaPropertyBag, ValuesComeBackByNameAndInTheOrderFirstWritten)
{
    Com com;
    IMediaPropertyBag *bag = nullptr;
    ASSERT_EQ(S_OK, CreateMediaPropertyBag(&bag));
    VARIANT splt = Text(L"{1D8E8341-7D18-4D67-AE55-E46BF7F7332D}");
    VARIANT name = Text(L"stereo clip");
    VARIANT number;
    VariantInit(&number);
    V_VT(&number) = VT_I4;
    V_I4(&number) = 42;
    EXPECT_EQ(S_OK, bag->Write(L"INFO/SPLT", &splt));
    EXPECT_EQ(S_OK, bag->Write(L"INFO/INAM", &name));
    EXPECT_EQ(S_OK, bag->Write(L"count", &number));
    VARIANT again = Text(L"replaced");
    EXPECT_EQ(S_OK, bag->Write(L"INFO/INAM", &again));  // keeps its place

    const wchar_t *names[] = {L"INFO/SPLT", L"INFO/INAM", L"count"};
    // Enumeration goes by index in the order names were first written, so the rewrite of INFO/INAM
    // stays in second place.
    for (ULONG i = 0; i < 3; ++i) {
        VARIANT n, v;
        VariantInit(&n);
        VariantInit(&v);
        ASSERT_EQ(S_OK, bag->EnumProperty(i, &n, &v));
        ASSERT_EQ(VT_BSTR, V_VT(&n));
        EXPECT_STREQ(names[i], V_BSTR(&n));
        VariantClear(&n);
        VariantClear(&v);
    }
    VARIANT n, v;
    VariantInit(&n);
    VariantInit(&v);
    // One index past the last property is rejected rather than returning an empty pair.
    EXPECT_EQ(E_INVALIDARG, bag->EnumProperty(3, &n, &v));

    VARIANT read;
    VariantInit(&read);
    ASSERT_EQ(S_OK, bag->Read(L"INFO/INAM", &read, nullptr));
    EXPECT_STREQ(L"replaced", V_BSTR(&read));
    VariantClear(&read);
    // A typed read converts; a value that cannot be converted leaves nothing.
    V_VT(&read) = VT_BSTR;
    // Setting the type before the read asks for that type. The stored VT_I4 value 42 comes back as
    // the text "42".
    ASSERT_EQ(S_OK, bag->Read(L"count", &read, nullptr));
    EXPECT_STREQ(L"42", V_BSTR(&read));
    VariantClear(&read);
    V_VT(&read) = VT_I4;
    // Text that cannot become a VT_I4 makes the read fail and leaves the variant VT_EMPTY rather
    // than half filled.
    EXPECT_NE(S_OK, bag->Read(L"INFO/SPLT", &read, nullptr));
    EXPECT_EQ(VT_EMPTY, V_VT(&read));
    EXPECT_EQ(E_INVALIDARG, bag->Read(L"missing", &read, nullptr));
    // An empty name is an invalid argument, while a null name is a bad pointer.
    EXPECT_EQ(E_INVALIDARG, bag->Write(L"", &number));
    EXPECT_EQ(E_POINTER, bag->Write(nullptr, &number));

    VariantClear(&splt);
    VariantClear(&name);
    VariantClear(&again);
    // A count of zero shows that the test held the only reference and that all the writes left
    // none behind.
    EXPECT_EQ(0u, bag->Release());
}

TEST(MediaPropertyBag, TheProjectsBagStandsInWhereThePlatformHasNone)
{
    Com com;
    IMediaPropertyBag *system = nullptr;
    // When the platform can create its own bag the fallback is never used, so there is nothing to
    // check.
    if (SUCCEEDED(CoCreateInstance(CLSID_MediaPropertyBag, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IMediaPropertyBag, reinterpret_cast<void **>(&system)))) {
        system->Release();
        GTEST_SKIP() << "the platform has its own bag";
    }
    IMediaPropertyBag *bag = nullptr;
    ASSERT_EQ(S_OK, CreateMediaPropertyBag(&bag));
    IPropertyBag *plain = nullptr;
    // The project's bag also answers as a plain IPropertyBag.
    EXPECT_EQ(S_OK, bag->QueryInterface(IID_IPropertyBag, reinterpret_cast<void **>(&plain)));
    if (plain)
        plain->Release();
    EXPECT_EQ(0u, bag->Release());
}

}  // namespace
