// The camera setup record against the registry: the three loading cases
// (no key, a key without values, values of a wrong type or size), the exact
// value types written, the 32-bit view, round trips of every value and the
// output mode through its GUID, and texts that reach the end of their buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mediacenter/JovCameraSetup.h"
#include "mediacenter/ZephalInterfaces.h"
#include "pipeline/StereoFormats.h"

namespace {

// The record takes the key with a leading backslash, while the registry calls take kSub, the same
// path without it.
const std::string kKey = "\\Software\\Quendara\\Jov Media Player\\Test Setup h29";
const std::string kSub = "Software\\Quendara\\Jov Media Player\\Test Setup h29";

struct Registry : ::testing::Test {
    void SetUp() override { Delete(); }
    void TearDown() override { Delete(); }
    // This deletes only the test key itself, in the 32-bit view; a missing key is simply left
    // missing.
    static void Delete() { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kSub.c_str(), KEY_WOW64_32KEY, 0); }
    // Open creates the key if it does not exist, which is how the test makes a key without values.
    static HKEY Open()
    {
        HKEY k = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSub.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &k, nullptr));
        return k;
    }
    static void Put(const char *name, DWORD type, const void *data, DWORD size)
    {
        HKEY k = Open();
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(k, name, 0, type, static_cast<const BYTE *>(data), size));
        RegCloseKey(k);
    }
    // A DWORD is written as 4 bytes, and a double as 8 raw bytes of REG_BINARY, the forms the
    // record itself writes for these values.
    static void PutDword(const char *name, DWORD v) { Put(name, REG_DWORD, &v, 4); }
    static void PutDouble(const char *name, double v) { Put(name, REG_BINARY, &v, 8); }
    // The size is queried first, then the data is read. A missing key or value gives empty data; a
    // missing key also gives REG_NONE.
    static std::vector<BYTE> Get(const char *name, DWORD &type)
    {
        HKEY k = nullptr;
        std::vector<BYTE> data;
        type = REG_NONE;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSub.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &k) !=
            ERROR_SUCCESS)
            return data;
        DWORD size = 0;
        if (RegQueryValueExA(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            data.resize(size);
            RegQueryValueExA(k, name, nullptr, &type, data.data(), &size);
        }
        RegCloseKey(k);
        return data;
    }
};

// The numeric fields and the session name are gathered here, so that one call can compare a whole
// record.
struct Numbers {
    double frameRate, exposure, h, v, theta, barrel;
    int splitter, port, interpolation, renderer, preferSize, customW, customH, inputW, inputH;
    unsigned char captureType;
    bool single, deinterlace, opengl, exposureAuto;
    std::string session;
};

// Aggregate initialisation fills the fields by position, so this list must follow the field order
// of Numbers.
Numbers Of(const TJovCameraSetup &s)
{
    return {s.FrameRate,         s.Exposure,         s.HCorrection, s.VCorrection,
            s.ThetaCorrection,   s.BarrelCorrection, s.Splitter,    s.Port,
            s.InterpolationMode, s.Renderer,         s.PreferSize,  s.CustomWidth,
            s.CustomHeight,      s.InputWidth,       s.InputHeight, s.CaptureType,
            s.IsSingleSource,    s.NeedsDeinterlace, s.UseOpenGL,   s.ExposureAuto,
            s.SessionName};
}

void ExpectNumbers(const Numbers &e, const TJovCameraSetup &s, const char *what)
{
    Numbers a = Of(s);
    EXPECT_EQ(e.frameRate, a.frameRate) << what;
    EXPECT_EQ(e.exposure, a.exposure) << what;
    EXPECT_EQ(e.h, a.h) << what;
    EXPECT_EQ(e.v, a.v) << what;
    EXPECT_EQ(e.theta, a.theta) << what;
    EXPECT_EQ(e.barrel, a.barrel) << what;
    EXPECT_EQ(e.splitter, a.splitter) << what;
    EXPECT_EQ(e.port, a.port) << what;
    EXPECT_EQ(e.interpolation, a.interpolation) << what;
    EXPECT_EQ(e.renderer, a.renderer) << what;
    EXPECT_EQ(e.preferSize, a.preferSize) << what;
    EXPECT_EQ(e.customW, a.customW) << what;
    EXPECT_EQ(e.customH, a.customH) << what;
    EXPECT_EQ(e.inputW, a.inputW) << what;
    EXPECT_EQ(e.inputH, a.inputH) << what;
    EXPECT_EQ(e.captureType, a.captureType) << what;
    EXPECT_EQ(e.single, a.single) << what;
    EXPECT_EQ(e.deinterlace, a.deinterlace) << what;
    EXPECT_EQ(e.opengl, a.opengl) << what;
    EXPECT_EQ(e.exposureAuto, a.exposureAuto) << what;
    EXPECT_EQ(e.session, a.session) << what;
}

TEST_F(Registry, TheThreeLoadingCases)
{
    // No key: the construction values.
    {
        TJovCameraSetup s(kKey);
        // With no key, the record keeps its construction values: frame rate 20, exposure 17,
        // splitter -1, port 8080 and the session "3D Conference".
        ExpectNumbers({20.0, 17.0, 0, 0,     0,     0,     -1,    8080,           0, 0, 0, 0, 0,
                       0,    0,    0, false, false, false, false, "3D Conference"},
                      s, "no key");
        EXPECT_EQ(kKey, s.RegistryKey);
        EXPECT_TRUE(s.LeftSource.empty() && s.RightSource.empty() && s.AudioSource.empty() &&
                    s.HostName.empty());
    }
    // A key without values: the per-value fallbacks.
    RegCloseKey(Open());
    {
        TJovCameraSetup s(kKey);
        // With a key that has no values, each value falls back separately. These fallbacks differ
        // from the construction values: splitter 0, port 0, interpolation 5, renderer 5 and an
        // empty session name.
        ExpectNumbers({20.0, 17.0, 0, 0, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0, false, false, false, false, ""},
                      s, "empty key");
    }
    // Values of a wrong type or size: the replacements, each value alone.
    PutDword("FrameRate", 30);
    // The replacements are as follows: FrameRate as a DWORD reads as 15.0, and Exposure as a text
    // keeps 17.0. An HCorrection of 16 bytes reads as 0.
    Put("Exposure", REG_SZ, "12", 3);
    double big[2] = {1, 2};
    Put("HCorrection", REG_BINARY, big, 16);
    // This is the one correct value in the set, and it must read as 1.5 among its broken
    // neighbours.
    PutDouble("VCorrection", 1.5);
    Put("Splitter", REG_BINARY, "\x02\0\0\0", 4);
    Put("Port", REG_SZ, "2001", 5);
    Put("InterpolationMode", REG_QWORD, big, 8);
    // These are only 8 bytes of a GUID, so Renderer falls back to 5.
    Put("Renderer", REG_BINARY, &GUID_StereoOutput_AnaglyphRedCyan, 8);
    Put("CaptureType", REG_SZ, "1", 2);
    Put("UseOpenGL", REG_SZ, "1", 2);
    // A non-zero DWORD such as 7 reads as true.
    PutDword("ExposureAuto", 7);
    PutDword("SessionName", 3);
    // LeftSource is stored as binary text, so a REG_SZ value there reads as empty.
    Put("LeftSource", REG_SZ, "cam", 4);
    {
        TJovCameraSetup s(kKey);
        ExpectNumbers({15.0, 17.0, 0, 1.5, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0, false, false, false, true, ""},
                      s, "wrong types");
        EXPECT_EQ("", s.LeftSource);
    }
    // "Exposure" of a wrong type leaves FrameRate alone.
    PutDouble("FrameRate", 25.0);
    {
        TJovCameraSetup s(kKey);
        // A correct FrameRate is read as it stands, while the broken Exposure still falls back,
        // which shows that each value is read on its own.
        EXPECT_EQ(25.0, s.FrameRate);
        EXPECT_EQ(17.0, s.Exposure);
    }
}

TEST_F(Registry, SavedValuesHaveTheirExactTypesInThe32BitView)
{
    TJovCameraSetup s;
    s.LeftSource = "@device:pnp:\\\\?\\usb#vid_0ac8&pid_2751#left";
    s.RightSource = "right";
    s.FrameRate = 25.0;
    // The mode is stored as its GUID, which is checked byte for byte further down.
    s.Renderer = StereoOutput_HHalfLR;
    s.Port = 2001;
    s.UseOpenGL = true;
    s.HostName = "host";
    s.SaveTo(kKey);

    struct Expect {
        const char *name;
        DWORD type;
        DWORD size;
    };
    // A stored text is its bytes plus one terminating zero.
    const DWORD leftSize = static_cast<DWORD>(s.LeftSource.size() + 1);
    // The table sizes follow from the texts: an empty AudioSource is 1 byte, "right" is 6 and
    // "host" is 5. The default "3D Conference" is 14, and the Renderer GUID is 16 bytes. Doubles
    // are 8 bytes of REG_BINARY.
    const Expect table[] = {
        {"AudioSource", REG_BINARY, 1},
        {"LeftSource", REG_BINARY, leftSize},
        {"RightSource", REG_BINARY, 6},
        {"FrameRate", REG_BINARY, 8},
        {"Splitter", REG_DWORD, 4},
        {"CustomHeight", REG_DWORD, 4},
        {"CustomWidth", REG_DWORD, 4},
        {"InputHeight", REG_DWORD, 4},
        {"InputWidth", REG_DWORD, 4},
        {"HCorrection", REG_BINARY, 8},
        {"VCorrection", REG_BINARY, 8},
        {"ThetaCorrection", REG_BINARY, 8},
        {"BarrelCorrection", REG_BINARY, 8},
        {"InterpolationMode", REG_DWORD, 4},
        {"NeedsDeinterlace", REG_DWORD, 4},
        {"IsSingleSource", REG_DWORD, 4},
        {"UseOpenGL", REG_DWORD, 4},
        {"ExposureAuto", REG_DWORD, 4},
        {"Exposure", REG_BINARY, 8},
        {"PreferSize", REG_DWORD, 4},
        {"Renderer", REG_BINARY, 16},
        {"CaptureType", REG_DWORD, 4},
        {"Port", REG_DWORD, 4},
        {"HostName", REG_SZ, 5},
        {"SessionName", REG_SZ, 14},
        {"WMEProfileFileName", REG_SZ, 1},
        {"Compressor", REG_SZ, 1},
        {"AudioCompressor", REG_SZ, 1},
        {"CaptureFilename", REG_SZ, 1},
    };
    for (const Expect &e : table) {
        DWORD type = 0;
        std::vector<BYTE> data = Get(e.name, type);
        EXPECT_EQ(e.type, type) << e.name;
        EXPECT_EQ(e.size, data.size()) << e.name;
    }
    DWORD type = 0;
    std::vector<BYTE> left = Get("LeftSource", type);
    // The comparison covers left.size() bytes, which include the terminating zero.
    EXPECT_EQ(0, std::memcmp(left.data(), s.LeftSource.c_str(), left.size())) << "text bytes and one zero";
    std::vector<BYTE> renderer = Get("Renderer", type);
    EXPECT_EQ(0, std::memcmp(renderer.data(), &GUID_StereoOutput_HHalfLR, 16));
    std::vector<BYTE> frameRate = Get("FrameRate", type);
    double fr = 0;
    std::memcpy(&fr, frameRate.data(), 8);
    EXPECT_EQ(25.0, fr);

    // The key lies in the 32-bit view, where the camera multiplexer reads it.
    HKEY k = nullptr;
    // Seen through the 64-bit view, the key written in the 32-bit view shows up under Wow6432Node,
    // and the plain path does not exist there.
    std::string wow = "Software\\Wow6432Node\\Quendara\\Jov Media Player\\Test Setup h29";
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, wow.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k));
    RegCloseKey(k);
    EXPECT_NE(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSub.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k))
        << "nothing in the 64-bit view";
}

TEST_F(Registry, EveryValueRoundTrips)
{
    // Every field is set away from its default, so a value that is not saved or not loaded shows
    // up as a mismatch.
    TJovCameraSetup s;
    s.PreferSize = 3;
    s.InterpolationMode = 7;
    s.HostName = "http://host";
    s.LeftSource = "left";
    s.RightSource = "right";
    s.AudioSource = "mic";
    s.AudioCompressor = "mp3";
    s.CaptureFilename = "C:\\out.avi";
    s.SessionName = "Session";
    s.WMEProfileFileName = "a.prx";
    s.Port = 2001;
    s.Compressor = "cinepak";
    s.FrameRate = 29.97;
    s.Splitter = 9;
    s.NeedsDeinterlace = true;
    s.IsSingleSource = true;
    s.UseOpenGL = true;
    s.CustomWidth = 1280;
    s.CustomHeight = 720;
    s.HCorrection = -1.25;
    s.VCorrection = 0.5;
    s.ThetaCorrection = 0.003;
    s.BarrelCorrection = 0.1;
    s.CaptureType = 1;
    s.ExposureAuto = true;
    s.Exposure = 42.5;
    s.InputWidth = 1024;
    s.InputHeight = 768;
    s.Renderer = 16;
    s.SaveTo(kKey);
    TJovCameraSetup r(kKey);
    ExpectNumbers(Of(s), r, "round trip");
    EXPECT_EQ(s.HostName, r.HostName);
    EXPECT_EQ(s.LeftSource, r.LeftSource);
    EXPECT_EQ(s.RightSource, r.RightSource);
    EXPECT_EQ(s.AudioSource, r.AudioSource);
    EXPECT_EQ(s.AudioCompressor, r.AudioCompressor);
    EXPECT_EQ(s.CaptureFilename, r.CaptureFilename);
    EXPECT_EQ(s.WMEProfileFileName, r.WMEProfileFileName);
    EXPECT_EQ(s.Compressor, r.Compressor);

    // The output mode through its GUID, for every index of the table.
    const int stored[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24};
    for (int mode : stored) {
        TJovCameraSetup m;
        m.Renderer = mode;
        m.SaveTo(kKey);
        EXPECT_EQ(mode, TJovCameraSetup(kKey).Renderer) << "mode " << mode;
    }
    // Outside the table (and a foreign GUID) the mode reads back as 0.
    TJovCameraSetup odd;
    odd.Renderer = 26;
    odd.SaveTo(kKey);
    // The mode 26 is outside the table, so it is saved as a GUID that reads back as mode 0.
    EXPECT_EQ(0, TJovCameraSetup(kKey).Renderer);
    GUID g = GUID_StereoOutput_Z800;
    OutputModeToGuid(20, g);
    EXPECT_TRUE(IsEqualGUID(GUID_StereoOutput_Z800, g)) << "unknown index leaves the GUID";
}

TEST_F(Registry, TextsAtTheEndOfTheirBufferStayInside)
{
    // A binary text of the full 1025 bytes with no zero, and a REG_SZ
    // without its terminator: both end inside their data.
    std::string full(1025, 'L');
    // This is 1025 bytes with no zero, which reads as the first 1024 characters. The 1026 bytes
    // written next are past the buffer and read as empty.
    Put("LeftSource", REG_BINARY, full.data(), 1025);
    std::string tooLong(1026, 'R');
    Put("RightSource", REG_BINARY, tooLong.data(), 1026);
    // The text ends at the first zero, so the junk after it is dropped.
    Put("AudioSource", REG_BINARY, "mic\0junk", 8);
    Put("HostName", REG_SZ, "hostname", 8);  // no terminating zero
    TJovCameraSetup s(kKey);
    EXPECT_EQ(std::string(1024, 'L'), s.LeftSource) << "a text holds at most 1024 characters";
    EXPECT_EQ("", s.RightSource) << "longer than the buffer fails";
    EXPECT_EQ("mic", s.AudioSource) << "ends at the first zero";
    EXPECT_EQ("hostname", s.HostName);

    // What was read is written back and reads back the same.
    s.SaveTo(kKey);
    const TJovCameraSetup again(kKey);
    EXPECT_EQ(s.LeftSource, again.LeftSource);
    EXPECT_EQ(s.AudioSource, again.AudioSource);

    // A text longer than 1024 characters is cut on saving, so it reads back.
    TJovCameraSetup w;
    w.LeftSource = std::string(3000, 'x');
    w.SaveTo(kKey);
    DWORD type = 0;
    // On saving, the 3000 characters are cut to 1024 plus the zero, 1025 bytes in all.
    EXPECT_EQ(1025u, Get("LeftSource", type).size());
    EXPECT_EQ(std::string(1024, 'x'), TJovCameraSetup(kKey).LeftSource);
}

TEST_F(Registry, UnboundRecordWritesNothing)
{
    TJovCameraSetup s;
    EXPECT_TRUE(s.RegistryKey.empty());
    // A record without a key saves nothing, so the test key that SetUp deleted must still be
    // missing.
    s.Save();
    HKEY k = nullptr;
    EXPECT_NE(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSub.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &k));
}

}  // namespace
