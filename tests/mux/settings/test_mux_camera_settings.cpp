// The multiplexer's camera settings in the registry, as tables: value names,
// types, defaults for absent or unusable values, the inverted exposure switch,
// out-of-range and non-finite values, names without their terminating zero.
// HKEY_LOCAL_MACHINE is redirected to a key of this test for the program's
// life, so the machine's camera keys stay untouched.
#include <gtest/gtest.h>
#include "mux/MuxCameraSettings.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// For each test, redirects this process's HKEY_LOCAL_MACHINE to a fresh key under
// HKEY_CURRENT_USER. TearDown removes the override before it deletes that key.
class RedirectedMachineKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = "Software\\JovMuxSettingsTest\\" + std::to_string(GetCurrentProcessId());
        // The process id keeps concurrent test programs from sharing a key.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &m_root, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_root));
    }
    void TearDown() override
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (m_root)
            RegCloseKey(m_root);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    }

    // Creates the settings key under the redirected root in the 32-bit view. It returns null on
    // failure, which Put asserts against.
    HKEY Open(MuxSettingsKey which)
    {
        HKEY k = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, MuxSettingsKeyPath(which).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &k, nullptr);
        return k;
    }
    void Put(MuxSettingsKey which, const char *name, DWORD type, const void *data, DWORD size)
    {
        HKEY k = Open(which);
        ASSERT_TRUE(k);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(k, name, 0, type, static_cast<const BYTE *>(data), size));
        RegCloseKey(k);
    }
    // Numbers are stored as REG_DWORD.
    void PutDword(MuxSettingsKey which, const char *name, DWORD v)
    {
        Put(which, name, REG_DWORD, &v, sizeof v);
    }
    // Doubles are stored as their 8 raw bytes in a REG_BINARY value.
    void PutDouble(MuxSettingsKey which, const char *name, double v)
    {
        Put(which, name, REG_BINARY, &v, sizeof v);
    }
    // Removes both settings keys so each table case starts with nothing stored.
    void Clear()
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, MuxSettingsKeyPath(MuxSettingsKey::VirtualCamera).c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, MuxSettingsKeyPath(MuxSettingsKey::SharedCamera).c_str());
    }
    // The raw value: type and bytes; type 0 when absent.
    std::vector<BYTE> Raw(MuxSettingsKey which, const char *name, DWORD *type)
    {
        // Values larger than 2048 bytes fail the query and read as absent: empty, with type 0.
        std::vector<BYTE> data(2048);
        DWORD size = static_cast<DWORD>(data.size());
        *type = 0;
        HKEY k = Open(which);
        if (!k || RegQueryValueExA(k, name, nullptr, type, data.data(), &size) != ERROR_SUCCESS) {
            *type = 0;
            size = 0;
        }
        if (k)
            RegCloseKey(k);
        data.resize(size);
        return data;
    }

    std::string m_path;
    HKEY m_root = nullptr;
};

// The paths name the Wow6432Node branch explicitly.
TEST_F(RedirectedMachineKey, KeyPathsReachThe32BitView)
{
    EXPECT_EQ("Software\\Wow6432Node\\Quendara\\Virtual Camera",
              MuxSettingsKeyPath(MuxSettingsKey::VirtualCamera));
    EXPECT_EQ("Software\\Wow6432Node\\Quendara\\Shared Camera",
              MuxSettingsKeyPath(MuxSettingsKey::SharedCamera));
}

// The stale width of 5 must be replaced with the -1 default. leftSource is not checked, since
// haveLeftSource is false.
TEST_F(RedirectedMachineKey, SetupDefaultsWhenNothingIsStored)
{
    MuxCameraSetup s;
    strcpy(s.leftSource, "stale");
    s.inputWidth = 5;
    ReadMuxCameraSetup(&s);
    EXPECT_FALSE(s.haveLeftSource);
    EXPECT_FALSE(s.haveRightSource);
    EXPECT_EQ(-1, s.inputWidth);
    EXPECT_EQ(-1, s.inputHeight);
    EXPECT_FALSE(s.needsDeinterlace);
    EXPECT_FALSE(s.isSingleSource);
    EXPECT_EQ(-1, s.splitter);
}

// Both names are read the same way and the stored type does not matter. A name ends at its first
// zero or at the value's end. Up to 260 bytes without a zero are accepted, 261 make the name
// absent, and an empty value is present and empty.
TEST_F(RedirectedMachineKey, SourceNamesOfEveryShape)
{
    struct Case {
        const char *what;
        DWORD type;
        std::string bytes;  // as stored
        bool read;
        std::string expected;
    };
    const std::string longest(260, 'n');
    const std::vector<Case> kCases = {
        {"binary with its zero, as written", REG_BINARY, std::string("@device:pnp:pid_2751", 21), true,
         "@device:pnp:pid_2751"},
        {"a string value", REG_SZ, std::string("cam\0", 4), true, "cam"},
        {"no terminating zero", REG_BINARY, "abcd", true, "abcd"},
        {"260 bytes without a zero", REG_BINARY, longest, true, longest},
        {"longer than 260 bytes", REG_BINARY, longest + "x", false, ""},
        {"text after the zero is not part of it", REG_BINARY, std::string("ab\0cd", 5), true, "ab"},
        {"empty value", REG_BINARY, "", true, ""},
    };
    for (const Case &c : kCases) {
        Clear();
        Put(MuxSettingsKey::VirtualCamera, "LeftSource", c.type, c.bytes.data(),
            static_cast<DWORD>(c.bytes.size()));
        Put(MuxSettingsKey::VirtualCamera, "RightSource", c.type, c.bytes.data(),
            static_cast<DWORD>(c.bytes.size()));
        MuxCameraSetup s;
        ReadMuxCameraSetup(&s);
        EXPECT_EQ(c.read, s.haveLeftSource) << c.what;
        EXPECT_EQ(c.read, s.haveRightSource) << c.what;
        if (c.read) {
            EXPECT_EQ(c.expected, std::string(s.leftSource)) << c.what;
            EXPECT_EQ(c.expected, std::string(s.rightSource)) << c.what;
        }
    }
}

// Any nonzero DWORD counts as true, so 5 reads as true.
TEST_F(RedirectedMachineKey, SetupNumbersAndFlags)
{
    PutDword(MuxSettingsKey::VirtualCamera, "InputWidth", 320);
    PutDword(MuxSettingsKey::VirtualCamera, "InputHeight", 240);
    PutDword(MuxSettingsKey::VirtualCamera, "NeedsDeinterlace", 5);
    PutDword(MuxSettingsKey::VirtualCamera, "IsSingleSource", 1);
    PutDword(MuxSettingsKey::VirtualCamera, "Splitter", 7);
    // The same names under the other key are not the setup.
    PutDword(MuxSettingsKey::SharedCamera, "InputWidth", 999);
    MuxCameraSetup s;
    ReadMuxCameraSetup(&s);
    EXPECT_EQ(320, s.inputWidth);
    EXPECT_EQ(240, s.inputHeight);
    EXPECT_TRUE(s.needsDeinterlace);
    EXPECT_TRUE(s.isSingleSource);
    EXPECT_EQ(7, s.splitter);

    // A number stored with another type counts as absent.
    Clear();
    const double wrong = 320.0;
    Put(MuxSettingsKey::VirtualCamera, "InputWidth", REG_BINARY, &wrong, sizeof wrong);
    PutDword(MuxSettingsKey::VirtualCamera, "NeedsDeinterlace", 0);
    // s is reused, so this read also shows that absent values reset fields to their defaults:
    // inputWidth goes from 320 back to -1.
    ReadMuxCameraSetup(&s);
    EXPECT_EQ(-1, s.inputWidth);
    EXPECT_FALSE(s.needsDeinterlace);
}

// Names are written as REG_BINARY including their zero: "left name" is 9 characters plus the zero,
// so 10 bytes. Only the two names and the two sizes are written.
TEST_F(RedirectedMachineKey, SetupWritesTheFourValues)
{
    WriteMuxCameraSetup("left name", "right", 800, 600);
    DWORD type = 0;
    std::vector<BYTE> left = Raw(MuxSettingsKey::VirtualCamera, "LeftSource", &type);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    EXPECT_EQ(std::string("left name", 10), std::string(left.begin(), left.end())) << "text and its zero";
    std::vector<BYTE> right = Raw(MuxSettingsKey::VirtualCamera, "RightSource", &type);
    EXPECT_EQ(std::string("right", 6), std::string(right.begin(), right.end()));
    std::vector<BYTE> w = Raw(MuxSettingsKey::VirtualCamera, "InputWidth", &type);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    ASSERT_EQ(4u, w.size());
    EXPECT_EQ(800u, *reinterpret_cast<DWORD *>(w.data()));
    for (const char *notWritten : {"NeedsDeinterlace", "IsSingleSource", "Splitter"}) {
        Raw(MuxSettingsKey::VirtualCamera, notWritten, &type);
        EXPECT_EQ(0u, type) << notWritten;
    }
    MuxCameraSetup s;
    ReadMuxCameraSetup(&s);
    EXPECT_STREQ("left name", s.leftSource);
    EXPECT_EQ(600, s.inputHeight);
}

// Both keys give the same defaults even with the custom size read enabled. The stale customWidth
// of 5 returns to -1.
TEST_F(RedirectedMachineKey, CameraSettingsDefaults)
{
    for (MuxSettingsKey which : {MuxSettingsKey::VirtualCamera, MuxSettingsKey::SharedCamera}) {
        MuxCameraSettings s;
        s.customWidth = 5;
        ReadMuxCameraSettings(which, true, &s);
        EXPECT_FALSE(s.haveRenderer);
        EXPECT_EQ(1, s.exposureAuto);
        EXPECT_EQ(30.0, s.exposure);
        EXPECT_EQ(0.0, s.frameRate);
        EXPECT_EQ(0.0, s.barrelCorrection);
        EXPECT_EQ(0.0, s.thetaCorrection);
        EXPECT_EQ(0.0, s.hCorrection);
        EXPECT_EQ(0.0, s.vCorrection);
        EXPECT_EQ(-1, s.customWidth);
        EXPECT_EQ(-1, s.customHeight);
        EXPECT_EQ(-1, s.interpolationMode);
        EXPECT_FALSE(s.useOpenGL);
        EXPECT_EQ(2, s.colorTransformType);
    }
}

// A stored 0 reads as 1 and a stored 1 reads as 0. Any other value, or none, reads as 1. Writing
// stores 1 - exposureAuto, as the second loop checks.
TEST_F(RedirectedMachineKey, ExposureSwitchIsStoredInverted)
{
    struct Case {
        bool present;
        DWORD stored;
        SHORT read;
    };
    constexpr Case kCases[] = {
        {false, 0, 1}, {true, 0, 1}, {true, 1, 0}, {true, 2, 1}, {true, 0xFFFFFFFF, 1}};
    for (const Case &c : kCases) {
        Clear();
        if (c.present)
            PutDword(MuxSettingsKey::VirtualCamera, "ExposureAuto", c.stored);
        MuxCameraSettings s;
        ReadMuxCameraSettings(MuxSettingsKey::VirtualCamera, false, &s);
        EXPECT_EQ(c.read, s.exposureAuto) << "stored " << c.stored << (c.present ? "" : " (absent)");
    }
    for (SHORT on : {0, 1}) {
        MuxCameraSettings s;
        s.exposureAuto = on;
        WriteMuxCameraSettings(MuxSettingsKey::SharedCamera, s);
        DWORD type = 0;
        std::vector<BYTE> raw = Raw(MuxSettingsKey::SharedCamera, "ExposureAuto", &type);
        EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
        ASSERT_EQ(4u, raw.size());
        EXPECT_EQ(static_cast<DWORD>(1 - on), *reinterpret_cast<DWORD *>(raw.data()));
    }
}

// Exposure is kept only within 0 to 100 inclusive. Outside that range, or NaN, it falls back to
// 30. The other doubles only need to be finite, or they fall back to 0.
TEST_F(RedirectedMachineKey, DoublesOutOfRangeOrNotFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        double stored;
        double MuxCameraSettings::*field;
        double read;
    };
    const Case kCases[] = {
        {"Exposure", 150.0, &MuxCameraSettings::exposure, 30.0},
        {"Exposure", -0.5, &MuxCameraSettings::exposure, 30.0},
        {"Exposure", 100.0, &MuxCameraSettings::exposure, 100.0},
        {"Exposure", 0.0, &MuxCameraSettings::exposure, 0.0},
        {"Exposure", 55.5, &MuxCameraSettings::exposure, 55.5},
        {"Exposure", nan, &MuxCameraSettings::exposure, 30.0},
        {"FrameRate", 25.0, &MuxCameraSettings::frameRate, 25.0},
        {"FrameRate", nan, &MuxCameraSettings::frameRate, 0.0},
        {"FrameRate", inf, &MuxCameraSettings::frameRate, 0.0},
        {"BarrelCorrection", 0.25, &MuxCameraSettings::barrelCorrection, 0.25},
        {"BarrelCorrection", -inf, &MuxCameraSettings::barrelCorrection, 0.0},
        {"ThetaCorrection", -1.5, &MuxCameraSettings::thetaCorrection, -1.5},
        {"ThetaCorrection", nan, &MuxCameraSettings::thetaCorrection, 0.0},
        {"HCorrection", 1.25, &MuxCameraSettings::hCorrection, 1.25},
        {"HCorrection", inf, &MuxCameraSettings::hCorrection, 0.0},
        {"VCorrection", -3.0, &MuxCameraSettings::vCorrection, -3.0},
        {"VCorrection", nan, &MuxCameraSettings::vCorrection, 0.0},
    };
    for (const Case &c : kCases) {
        Clear();
        PutDouble(MuxSettingsKey::SharedCamera, c.name, c.stored);
        MuxCameraSettings s;
        ReadMuxCameraSettings(MuxSettingsKey::SharedCamera, false, &s);
        EXPECT_EQ(c.read, s.*c.field) << c.name << " stored " << c.stored;
    }
    // A double of the wrong size counts as absent.
    Clear();
    // Four bytes instead of eight, so the value reads as absent and Exposure keeps 30.
    const float shortValue = 50.0f;
    Put(MuxSettingsKey::SharedCamera, "Exposure", REG_BINARY, &shortValue, sizeof shortValue);
    MuxCameraSettings s;
    ReadMuxCameraSettings(MuxSettingsKey::SharedCamera, false, &s);
    EXPECT_EQ(30.0, s.exposure);
}

// A 16-byte Renderer value is read as the GUID, and UseOpenGL 3 counts as true.
TEST_F(RedirectedMachineKey, ReadOnlyValuesAndTheRenderer)
{
    const GUID mode = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    Put(MuxSettingsKey::VirtualCamera, "Renderer", REG_BINARY, &mode, sizeof mode);
    PutDword(MuxSettingsKey::VirtualCamera, "CustomWidth", 1024);
    PutDword(MuxSettingsKey::VirtualCamera, "CustomHeight", 768);
    PutDword(MuxSettingsKey::VirtualCamera, "InterpolationMode", 5);
    PutDword(MuxSettingsKey::VirtualCamera, "UseOpenGL", 3);
    PutDword(MuxSettingsKey::VirtualCamera, "ColorTransformType", 1);
    MuxCameraSettings s;
    ReadMuxCameraSettings(MuxSettingsKey::VirtualCamera, true, &s);
    EXPECT_TRUE(s.haveRenderer);
    EXPECT_TRUE(IsEqualGUID(mode, s.renderer));
    EXPECT_EQ(1024, s.customWidth);
    EXPECT_EQ(768, s.customHeight);
    EXPECT_EQ(5, s.interpolationMode);
    EXPECT_TRUE(s.useOpenGL);
    EXPECT_EQ(1, s.colorTransformType);
    // The custom size is read only while the filter has none of its own.
    ReadMuxCameraSettings(MuxSettingsKey::VirtualCamera, false, &s);
    EXPECT_EQ(-1, s.customWidth);
    EXPECT_EQ(-1, s.customHeight);
    // A renderer value that is not 16 bytes long is absent; the consumers'
    // key is another key.
    Put(MuxSettingsKey::VirtualCamera, "Renderer", REG_BINARY, &mode, 15);
    ReadMuxCameraSettings(MuxSettingsKey::VirtualCamera, false, &s);
    EXPECT_FALSE(s.haveRenderer);
    // Nothing is stored under the shared key, so interpolationMode returns to -1.
    ReadMuxCameraSettings(MuxSettingsKey::SharedCamera, true, &s);
    EXPECT_EQ(-1, s.interpolationMode);
}

// customWidth is set to 640 but must not be written. Exact equality holds because each value
// survives the byte-for-byte storage unchanged, including the float-rounded 1.1.
TEST_F(RedirectedMachineKey, WrittenSettingsRoundTripAndOnlyTheWrittenOnes)
{
    MuxCameraSettings out;
    out.renderer = {0xAABBCCDD, 1, 2, {9, 8, 7, 6, 5, 4, 3, 2}};
    out.exposureAuto = 0;
    out.exposure = 42.5;
    out.frameRate = 15.0;
    out.barrelCorrection = 0.5;
    out.thetaCorrection = -2.0;
    out.hCorrection = static_cast<double>(1.1f);  // the filter keeps floats
    out.vCorrection = -0.75;
    out.customWidth = 640;
    out.interpolationMode = 7;
    out.useOpenGL = true;
    out.colorTransformType = 1;
    WriteMuxCameraSettings(MuxSettingsKey::VirtualCamera, out);

    struct Written {
        const char *name;
        DWORD type;
        DWORD size;
    };
    // Only these eight values are written: the GUID as 16 bytes, the switch as a DWORD and the
    // doubles as 8 bytes each.
    constexpr Written kWritten[] = {{"Renderer", REG_BINARY, 16},        {"ExposureAuto", REG_DWORD, 4},
                                    {"Exposure", REG_BINARY, 8},         {"FrameRate", REG_BINARY, 8},
                                    {"BarrelCorrection", REG_BINARY, 8}, {"ThetaCorrection", REG_BINARY, 8},
                                    {"HCorrection", REG_BINARY, 8},      {"VCorrection", REG_BINARY, 8}};
    for (const Written &w : kWritten) {
        DWORD type = 0;
        const std::vector<BYTE> raw = Raw(MuxSettingsKey::VirtualCamera, w.name, &type);
        EXPECT_EQ(w.type, type) << w.name;
        EXPECT_EQ(w.size, raw.size()) << w.name;
    }
    for (const char *readOnly :
         {"CustomWidth", "CustomHeight", "InterpolationMode", "UseOpenGL", "ColorTransformType"}) {
        DWORD type = 0;
        Raw(MuxSettingsKey::VirtualCamera, readOnly, &type);
        EXPECT_EQ(0u, type) << readOnly << " is never written";
    }
    MuxCameraSettings in;
    ReadMuxCameraSettings(MuxSettingsKey::VirtualCamera, true, &in);
    EXPECT_TRUE(in.haveRenderer);
    EXPECT_TRUE(IsEqualGUID(out.renderer, in.renderer));
    EXPECT_EQ(0, in.exposureAuto);
    EXPECT_EQ(42.5, in.exposure);
    EXPECT_EQ(15.0, in.frameRate);
    EXPECT_EQ(0.5, in.barrelCorrection);
    EXPECT_EQ(-2.0, in.thetaCorrection);
    EXPECT_EQ(static_cast<double>(1.1f), in.hCorrection);
    EXPECT_EQ(-0.75, in.vCorrection);
    // Nothing went to the consumers' key.
    DWORD type = 0;
    // Writing to the virtual-camera key leaves the shared key untouched.
    Raw(MuxSettingsKey::SharedCamera, "Exposure", &type);
    EXPECT_EQ(0u, type);
}

}  // namespace
