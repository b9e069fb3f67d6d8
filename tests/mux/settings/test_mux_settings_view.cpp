// The multiplexer (a 64-bit process) and the 32-bit desktop programs meet in
// the same camera setup values: what a program writes in its view under
// "Software\Quendara\Virtual Camera" the multiplexer reads, and the other way
// round. Runs on the machine's real keys under the registry lock of the test
// suite and puts back what was there.
#include <gtest/gtest.h>
#include "mux/MuxCameraSettings.h"

#include <string>
#include <vector>

namespace {

constexpr const char *kProgramKey = "Software\\Quendara\\Virtual Camera";

// The values a test touches, kept and put back.
class SavedValues {
public:
    explicit SavedValues(std::vector<std::string> names) : m_names(std::move(names))
    {
        HKEY k = Program();
        for (const std::string &n : m_names) {
            Value v;
            v.data.resize(4096);
            DWORD size = static_cast<DWORD>(v.data.size());
            v.present =
                k && RegQueryValueExA(k, n.c_str(), nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
            v.data.resize(v.present ? size : 0);
            m_values.push_back(v);
        }
        if (k)
            RegCloseKey(k);
    }
    ~SavedValues()
    {
        HKEY k = Program();
        if (!k)
            return;
        for (size_t i = 0; i < m_names.size(); ++i) {
            if (m_values[i].present)
                RegSetValueExA(k, m_names[i].c_str(), 0, m_values[i].type, m_values[i].data.data(),
                               static_cast<DWORD>(m_values[i].data.size()));
            else
                RegDeleteValueA(k, m_names[i].c_str());
        }
        RegCloseKey(k);
    }

    // The program's key, in the 32-bit view.
    static HKEY Program()
    {
        HKEY k = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                        nullptr, &k, nullptr);
        return k;
    }

private:
    struct Value {
        bool present = false;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    std::vector<std::string> m_names;
    std::vector<Value> m_values;
};

TEST(MuxSettingsView, ProgramsAndMultiplexerShareTheSetupValues)
{
    SavedValues saved({"LeftSource", "RightSource", "InputWidth", "InputHeight"});
    HKEY k = SavedValues::Program();
    ASSERT_TRUE(k);
    const char name[] = "@device:pnp:\\\\?\\usb#vid_0ac8&pid_2751#view-test";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(k, "LeftSource", 0, REG_BINARY,
                                            reinterpret_cast<const BYTE *>(name), sizeof name));
    const DWORD width = 1280;
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(k, "InputWidth", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&width), 4));

    MuxCameraSetup setup;
    ReadMuxCameraSetup(&setup);
    EXPECT_TRUE(setup.haveLeftSource);
    EXPECT_STREQ(name, setup.leftSource);
    EXPECT_EQ(1280, setup.inputWidth);

    WriteMuxCameraSetup("left from the multiplexer", "right from the multiplexer", 640, 480);
    char back[300] = "";
    DWORD size = sizeof back;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(k, "RightSource", nullptr, nullptr, reinterpret_cast<BYTE *>(back), &size));
    EXPECT_STREQ("right from the multiplexer", back);
    RegCloseKey(k);

    // The 64-bit view of the same name is another key: nothing was written there.
    HKEY native = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProgramKey, 0, KEY_READ | KEY_WOW64_64KEY, &native) ==
        ERROR_SUCCESS) {
        char other[300] = "";
        size = sizeof other;
        const LONG r =
            RegQueryValueExA(native, "RightSource", nullptr, nullptr, reinterpret_cast<BYTE *>(other), &size);
        EXPECT_TRUE(r != ERROR_SUCCESS || std::string(other) != "right from the multiplexer");
        RegCloseKey(native);
    }
}

}  // namespace
